#pragma once

// A per-host budget of the bytes a server sends in answer to datagrams that
// belong to no connection (challenges, errors, listing queries), so that a
// forged source address cannot turn the server into an amplifier: each
// host earns bytesPerSecond up to a burst, and an answer it cannot pay for
// is not sent. The table of hosts is bounded; the least recently seen host
// gives way.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class ReplyBudget
{
public:
    ReplyBudget(uint32_t bytesPerSecond, uint32_t burst, size_t maxHosts = 4096)
        : rate(bytesPerSecond), burst(burst), maxHosts(maxHosts)
    {
    }
    // True (and the bytes are spent) when the host may be sent n bytes now.
    bool Spend(uint32_t host, uint32_t n, uint32_t nowMs);
    size_t Hosts() const { return hosts.size(); }

private:
    struct Entry
    {
        double tokens;
        uint32_t last;
    };
    uint32_t rate;
    uint32_t burst;
    size_t maxHosts;
    std::unordered_map<uint32_t, Entry> hosts;
};

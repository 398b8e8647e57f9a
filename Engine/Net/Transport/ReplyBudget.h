#pragma once

// A per-host budget of the bytes a server sends in answer to datagrams that
// belong to no connection (challenges, errors, listing queries), so that a
// forged source address cannot turn the server into an amplifier: each
// host earns bytesPerSecond up to a burst, and an answer it cannot pay for
// is not sent. The table of hosts is bounded; the least recently seen host
// gives way. The hosts are kept in the order they were last seen, so that
// finding the one to drop takes the same few steps however full the table
// is (a flood of forged sources costs each datagram a lookup, not a scan).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class ReplyBudget
{
public:
    ReplyBudget(uint32_t bytesPerSecond, uint32_t burst, size_t maxHosts = 4096)
        : rate(bytesPerSecond), burst(burst), maxHosts(maxHosts ? maxHosts : 1)
    {
    }
    // True (and the bytes are spent) when the host may be sent n bytes now.
    bool Spend(uint32_t host, uint32_t n, uint32_t nowMs);
    size_t Hosts() const { return index.size(); }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Entry
    {
        uint32_t host;
        double tokens;
        uint32_t last;
        // The neighbours in the order of last sight (slots of `entries`).
        uint32_t older, newer;
    };
    void Unlink(uint32_t slot);
    void LinkNewest(uint32_t slot);

    uint32_t rate;
    uint32_t burst;
    size_t maxHosts;
    std::vector<Entry> entries;
    std::unordered_map<uint32_t, uint32_t> index; // host -> slot
    uint32_t oldest = kNone, newest = kNone;
};

#pragma once

// The banned host addresses of a server (IpAddress::Host() of each): adding
// a ban and looking an address up take the same few steps however long the
// list is, since every GetChallenge looks its sender up and a server may
// start with a long list. The key comparisons made are counted, so that
// the tests can hold both to that.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

class BanList
{
public:
    // False when the host was banned already.
    bool Add(uint32_t host) { return hosts.insert(host).second; }
    bool Contains(uint32_t host) const { return hosts.count(host) != 0; }
    size_t Size() const { return hosts.size(); }
    void Clear() { hosts.clear(); }
    // The key comparisons made so far by adding and looking up.
    uint64_t Comparisons() const { return *comparisons; }

private:
    struct CountingEqual
    {
        uint64_t* count;
        bool operator()(uint32_t a, uint32_t b) const
        {
            ++*count;
            return a == b;
        }
    };
    // Held apart, so that the set's comparator keeps pointing at it when the
    // list is moved.
    std::unique_ptr<uint64_t> comparisons = std::make_unique<uint64_t>(0);
    std::unordered_set<uint32_t, std::hash<uint32_t>, CountingEqual> hosts{16, std::hash<uint32_t>{},
                                                                            CountingEqual{comparisons.get()}};
};

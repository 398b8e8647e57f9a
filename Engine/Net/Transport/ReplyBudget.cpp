/*
 * Keeps a refillable byte allowance for each host in a pool of slots that grows to maxHosts,
 * threaded into a list by last sight. Spend finds or makes the host's slot, moves it to the newest
 * end, refills it for the time passed and then tries to pay. Unlink and LinkNewest keep both ends
 * of the list right.
 */
#include "Net/Transport/ReplyBudget.h"

void ReplyBudget::Unlink(uint32_t slot)
{
    Entry& e = entries[slot];
    if (e.older != kNone)
        entries[e.older].newer = e.newer;
    else
        oldest = e.newer;
    if (e.newer != kNone)
        entries[e.newer].older = e.older;
    else
        newest = e.older;
    e.older = e.newer = kNone;
}

void ReplyBudget::LinkNewest(uint32_t slot)
{
    Entry& e = entries[slot];
    e.older = newest;
    e.newer = kNone;
    if (newest != kNone)
        entries[newest].newer = slot;
    else
        oldest = slot;
    newest = slot;
}

bool ReplyBudget::Spend(uint32_t host, uint32_t n, uint32_t now)
{
    uint32_t slot;
    auto it = index.find(host);
    if (it != index.end())
    {
        slot = it->second;
        if (slot != newest)
        {
            Unlink(slot);
            LinkNewest(slot);
        }
    }
    else
    {
        if (index.size() >= maxHosts)
        {
            // The least recently seen host gives its place.
            slot = oldest;
            Unlink(slot);
            index.erase(entries[slot].host);
        }
        else
        {
            slot = uint32_t(entries.size());
            entries.push_back({});
        }
        entries[slot] = Entry{host, double(burst), now, kNone, kNone};
        LinkNewest(slot);
        index.emplace(host, slot);
    }
    Entry& e = entries[slot];
    // Unsigned subtraction stays right when the millisecond clock wraps. At a rate of 2000, 500 ms
    // earn 1000 bytes.
    const uint32_t elapsed = now - e.last;
    e.last = now;
    e.tokens += double(elapsed) * rate / 1000.0;
    if (e.tokens > burst)
        e.tokens = burst;
    if (e.tokens < n)
        return false;
    e.tokens -= n;
    return true;
}

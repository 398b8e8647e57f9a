#include "Net/Transport/ReplyBudget.h"

bool ReplyBudget::Spend(uint32_t host, uint32_t n, uint32_t now)
{
    auto it = hosts.find(host);
    if (it == hosts.end())
    {
        if (hosts.size() >= maxHosts)
        {
            auto oldest = hosts.begin();
            for (auto h = hosts.begin(); h != hosts.end(); ++h)
                if (int32_t(h->second.last - oldest->second.last) < 0)
                    oldest = h;
            hosts.erase(oldest);
        }
        it = hosts.emplace(host, Entry{double(burst), now}).first;
    }
    Entry& e = it->second;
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

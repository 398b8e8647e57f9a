// The server browser's fill and sort: 1,000 recorded answers taken by a
// browser page (rows made, texts formatted) and the list sorted by each of
// its seven columns (rows rebuilt each time), beside the same answers
// parsed into plain records and sorted by the same seven keys with
// std::stable_sort. The ratio is the browser's own cost: its rows, their
// texts and the row rebuild after each sort.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemServerList.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
constexpr int kServers = 1000;
// The draw in Answers takes next() % 5, so its divisor must match the number of names here.
char const* const kTypes[] = {"Free For All", "Team Deathmatch", "Capture The Flag", "Duelist", "Pillow Fight"};

struct Recorded
{
    std::vector<uint8_t> body; // the key section, after the answer header
    Ipv4Bytes from;
    uint16_t port;
};

// The seed is fixed, so both benchmarks work on the same 1,000 answers in the same order.
std::vector<Recorded> Answers()
{
    std::vector<Recorded> out;
    uint32_t seed = 7;
    // The shift binds tighter than the mask, so a draw is bits 16 to 30 of the new seed, 0 to
    // 32767.
    auto next = [&] { return (seed = seed * 214013u + 2531011u) >> 16 & 0x7FFF; };
    for (int i = 0; i < kServers; ++i)
    {
        Recorded r;
        // Each string is stored with a terminating zero, so keys and values simply alternate in
        // the body.
        auto put = [&](std::string const& s) {
            r.body.insert(r.body.end(), s.begin(), s.end());
            r.body.push_back(0);
        };
        put("hostname"), put("Server " + std::to_string(next() % 5000));
        put("gamever"), put("1.4");
        put("mapname"), put("DM_Map" + std::to_string(next() % 40));
        put("gametype"), put(kTypes[next() % 5]);
        put("numplayers"), put(std::to_string(next() % 17));
        put("maxplayers"), put("16");
        put("password"), put(next() % 4 == 0 ? "1" : "0");
        // An empty key ends the section; the plain parser's loop stops on this byte.
        r.body.push_back(0);
        // The index is spread over the low bytes, so no two servers share an address: server 999
        // ends in 3 and 231, as 3 * 256 + 231 = 999.
        r.from = Ipv4Bytes{10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        r.port = uint16_t(3455 + i % 11);
        out.push_back(std::move(r));
    }
    return out;
}

void BrowserFillAndSort(benchmark::State& state)
{
    const std::vector<Recorded> answers = Answers();
    ScreenVertex::FX = 1024.0f;
    ScreenVertex::FY = 768.0f;
    GScript.Init();
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    // The script must create ServerList before FindItem looks it up. The cast below is unchecked,
    // so the item under that name has to be a MenuItemServerList.
    GScript.DoString("TXT = { Menu = {} } KilnMenu = {} KMENU.AddTextButton('Join', 'J', '') "
                     "KMENU.AddTextButton('AddToFavorites', 'A', '') KMENU.AddServerList('ServerList', '', '', true)");
    auto* browser = static_cast<MenuItemServerList*>(GEngine->graphics->menu->screen.FindItem("ServerList"));
    std::vector<uint8_t> datagram;
    for (auto _ : state)
    {
        browser->Refresh();
        // The query is fetched after Refresh, and its id is read for each datagram, so the answers
        // carry the id in force for this pass.
        ServerQuery* q = browser->Query();
        for (Recorded const& a : answers)
        {
            // The datagram is one zero byte, the four id bytes, then the key section from offset
            // 5. Reusing the vector avoids an allocation per answer.
            datagram.assign({0x00});
            datagram.insert(datagram.end(), q->InstanceId(), q->InstanceId() + 4);
            datagram.insert(datagram.end(), a.body.begin(), a.body.end());
            q->Receive(datagram.data(), int(datagram.size()), a.from, a.port);
        }
        for (int column = 0; column < 7; ++column)
            browser->Sort(column, false);
        benchmark::DoNotOptimize(browser->Row(1));
    }
    // Row 0 is not counted as a server, which is also why the loop reads Row(1).
    state.counters["rows"] = double(browser->RowCount() - 1);
    // The graphics object is reached through GEngine, so it is deleted first.
    delete GEngine->graphics;
    delete GEngine;
    GEngine = nullptr;
    GScript.Release();
}
BENCHMARK(BrowserFillAndSort)->Unit(benchmark::kMillisecond);

// The recorded answers hold no ping, so it stays 0 in every record and the sort by ping leaves the
// order as it was.
struct Plain
{
    std::string name, version, map, type, password;
    int players = 0, maxPlayers = 0, ping = 0;
    Ipv4Bytes address;
    uint16_t port = 0;
};

void PlainRecordsStableSort(benchmark::State& state)
{
    const std::vector<Recorded> answers = Answers();
    std::vector<Plain> records;
    for (auto _ : state)
    {
        // Clearing keeps the vector's capacity, so later passes don't pay for its growth.
        records.clear();
        for (Recorded const& a : answers)
        {
            Plain p;
            char const* s = reinterpret_cast<char const*>(a.body.data());
            // Each turn steps over one key and one value with their zeros: "hostname" moves s on
            // by 9 bytes to its value. Only the key is tested for the end, so an empty value
            // doesn't stop the loop.
            while (*s)
            {
                char const* key = s;
                s += std::strlen(s) + 1;
                char const* value = s;
                s += std::strlen(s) + 1;
                if (!std::strcmp(key, "hostname")) p.name = value;
                else if (!std::strcmp(key, "gamever")) p.version = value;
                else if (!std::strcmp(key, "mapname")) p.map = value;
                else if (!std::strcmp(key, "gametype")) p.type = value;
                else if (!std::strcmp(key, "numplayers")) p.players = std::atoi(value);
                else if (!std::strcmp(key, "maxplayers")) p.maxPlayers = std::atoi(value);
                else if (!std::strcmp(key, "password")) p.password = value;
            }
            p.address = a.from;
            p.port = a.port;
            records.push_back(std::move(p));
        }
        // Names that differ only in case compare as equal, so the stable sort leaves them in their
        // earlier order.
        auto text = [](std::string const& a, std::string const& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
        // The seven sorts run one after another over the same records, each starting from the
        // order the last one left. Stability makes the latest key the strongest: at the end the
        // records with password "0" come before those with "1", and within each group the address
        // order from the sort before remains.
        std::stable_sort(records.begin(), records.end(), [&](Plain const& a, Plain const& b) { return text(a.name, b.name); });
        std::stable_sort(records.begin(), records.end(), [&](Plain const& a, Plain const& b) { return text(a.map, b.map); });
        std::stable_sort(records.begin(), records.end(), [](Plain const& a, Plain const& b) { return a.players < b.players; });
        std::stable_sort(records.begin(), records.end(), [&](Plain const& a, Plain const& b) { return text(a.type, b.type); });
        std::stable_sort(records.begin(), records.end(), [](Plain const& a, Plain const& b) { return a.ping < b.ping; });
        std::stable_sort(records.begin(), records.end(), [](Plain const& a, Plain const& b) { return a.address < b.address; });
        std::stable_sort(records.begin(), records.end(), [&](Plain const& a, Plain const& b) { return text(a.password, b.password); });
        benchmark::DoNotOptimize(records.front());
    }
}
BENCHMARK(PlainRecordsStableSort)->Unit(benchmark::kMillisecond);
GH_BENCH_PEER(BrowserFillAndSort, PlainRecordsStableSort);
} // namespace

// The listing master answering 10,000 list requests (1,000 askers, ten
// each, every one with its right challenge) over 100 listed servers of two
// versions, beside a plain loop doing the same work: split the request at
// its backslashes, check the challenge with the same keyed hash, pick the
// servers of the asked game and version from a flat array and write the
// same answer bytes. The ratio is the master's own cost: its checks of
// each text and its budgets (it keeps its listed servers as ready answer
// entries, made again only when one is listed, changes or goes, so its
// ordered table is not walked per request).

#include "BenchPeers.h"
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Net/Listing/ListingMaster.h"
#include "Net/Listing/MasterProtocol.h"

namespace
{
constexpr int kAskers = 1000;
constexpr int kRequests = 10000;
constexpr int kServers = 100;

IpAddress Asker(int i)
{
    IpAddress a;
    a.bytes[0] = 172, a.bytes[1] = 16, a.bytes[2] = uint8_t(i >> 8), a.bytes[3] = uint8_t(i);
    a.port = 27000;
    return a;
}

struct Fixture
{
    uint32_t now = 600000;
    size_t sentBytes = 0;
    uint8_t lastQuery[4] = {};
    ListingMaster master{ListingMaster::Settings{}, [this](const IpAddress&, const uint8_t* b, int n) {
                             sentBytes += size_t(n);
                             if (n == 7)
                                 std::memcpy(lastQuery, b + 3, 4);
                         },
                         [](const std::string&) {}};
    std::vector<std::string> requests;
    std::vector<IpAddress> from;

    void Challenges()
    {
        for (int i = 0; i < kRequests; ++i)
            requests[size_t(i)] = MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0,
                                                              master.ChallengeFor(from[size_t(i)], now / 60000));
    }

    Fixture()
    {
        for (int i = 0; i < kServers; ++i)
        {
            IpAddress s;
            s.bytes[0] = 10, s.bytes[1] = 1, s.bytes[2] = 0, s.bytes[3] = uint8_t(i + 1);
            s.port = 40000;
            const std::string hb = "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying\\gamever\\" +
                                   std::string(i % 2 ? "1.4" : "1.3") + "\\challenge\\" +
                                   master.ChallengeFor(s, now / 60000);
            master.Receive(reinterpret_cast<const uint8_t*>(hb.data()), int(hb.size()), s, now);
            std::string answer(1, '\x09');
            answer.append(reinterpret_cast<const char*>(lastQuery), 4);
            answer.append("12345678", 9); // with its terminating zero
            s.port = 3455;
            master.Receive(reinterpret_cast<const uint8_t*>(answer.data()), int(answer.size()), s, now);
        }
        for (int i = 0; i < kRequests; ++i)
        {
            const IpAddress a = Asker(i % kAskers);
            from.push_back(a);
            requests.push_back(
                MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0, master.ChallengeFor(a, now / 60000)));
        }
    }
};

void MasterAnswersListRequests(benchmark::State& state)
{
    Fixture f;
    if (f.master.Listed() != kServers)
        state.SkipWithError("the servers were not listed");
    for (auto _ : state)
    {
        // Ten requests an asker fit its burst; the clock moves on between
        // runs so that the budgets fill again, and the challenges follow it.
        f.now += 4000;
        if (f.now / 60000 != (f.now - 4000) / 60000)
        {
            state.PauseTiming();
            f.Challenges();
            state.ResumeTiming();
        }
        f.sentBytes = 0;
        for (int i = 0; i < kRequests; ++i)
            f.master.Receive(reinterpret_cast<const uint8_t*>(f.requests[size_t(i)].data()),
                             int(f.requests[size_t(i)].size()), f.from[size_t(i)], f.now);
        benchmark::DoNotOptimize(f.sentBytes);
    }
    state.counters["bytes"] = double(f.sentBytes);
}
BENCHMARK(MasterAnswersListRequests)->Unit(benchmark::kMillisecond);

void PlainListAnswers(benchmark::State& state)
{
    Fixture f;
    struct Plain
    {
        uint8_t address[4];
        uint16_t port;
        std::string game, version;
    };
    std::vector<Plain> servers;
    for (int i = 0; i < kServers; ++i)
        servers.push_back({{10, 1, 0, uint8_t(i + 1)}, 3455, "grimholdpc", i % 2 ? "1.4" : "1.3"});
    uint8_t key[16];
    randombytes_buf(key, sizeof(key));
    size_t sent = 0;
    std::vector<std::string> texts;
    for (auto _ : state)
    {
        sent = 0;
        for (int i = 0; i < kRequests; ++i)
        {
            const std::string& r = f.requests[size_t(i)];
            const IpAddress& a = f.from[size_t(i)];
            texts.clear();
            size_t start = 1;
            for (size_t p = 1; p <= r.size(); ++p)
                if (p == r.size() || r[p] == '\\')
                {
                    texts.emplace_back(r, start, p - start);
                    start = p + 1;
                }
            uint8_t in[10];
            std::memcpy(in, a.bytes, 4);
            in[4] = uint8_t(a.port >> 8), in[5] = uint8_t(a.port);
            const uint32_t minute = 10;
            std::memcpy(in + 6, &minute, 4);
            uint8_t tag[crypto_shorthash_BYTES];
            crypto_shorthash(tag, in, sizeof(in), key);
            char hex[17];
            for (int k = 0; k < 8; ++k)
                std::snprintf(hex + 2 * k, 3, "%02x", tag[k]);
            benchmark::DoNotOptimize(texts.back() == hex);
            std::string out = "\\servers\\" + texts[1] + "\\";
            out.append(reinterpret_cast<const char*>(a.bytes), 4);
            out += char(a.port >> 8), out += char(a.port);
            out.append(5, '\0');
            int count = 0;
            for (const Plain& s : servers)
                if (s.game == texts[3] && s.version == texts[5])
                {
                    out.append(reinterpret_cast<const char*>(s.address), 4);
                    out += char(s.port >> 8), out += char(s.port);
                    out.append(7, '\0'); // not behind a router
                    ++count;
                }
            out[out.size() - size_t(13 * count) - 1] = char(count);
            sent += out.size();
        }
        benchmark::DoNotOptimize(sent);
    }
    state.counters["bytes"] = double(sent);
}
BENCHMARK(PlainListAnswers)->Unit(benchmark::kMillisecond);
} // namespace

GH_BENCH_PEER(MasterAnswersListRequests, PlainListAnswers);

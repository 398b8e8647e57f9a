// The entity frames' costs.
// - DownstreamFrame16x200: one downstream frame for each of 16 clients with
//   200 synchronised entities, 50 of which moved since the acknowledged
//   frame (the 16 made in one still world, as the server's tick makes
//   them), beside EncodeFloor16x200: the same update records (key, flags,
//   position, rotation) encoded into a buffer with no bookkeeping, and
//   its peer DeltaFloor16x200: those records found by comparing all 200
//   entities with what each client acknowledged, each client's new states
//   kept in plain arrays. DownstreamOverDeltaFloor runs the two in turn
//   each iteration (their ratio is its own figure).
// - ServerTick16x200: the server's network work per 45 Hz frame (PreTick
//   and PostTick over loopback) with 16 playing clients, 200 synchronised
//   entities and 16 of them (the players) moving every frame; goal: under
//   5 % of the 22.2 ms frame. Its counter BytesPerClientSecond is the
//   server's traffic to one client per second (goal: at most 25,000).
//   Clients acknowledge every frame (their upstream frames are stood in for
//   by an action added to each server peer every frame).
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Core/Object/ObjectPackage.h"
#include "Entities/Entity.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int kClients = 16;
constexpr int kEntities = 200;
// The scene's item package, named for this process: two runs at once must
// not save over, or remove, each other's package. Its name is relative (in
// the working folder): the server sends it to its clients, which load no
// resource by an absolute name, and a client that cannot make the entities
// refuses the world.
const std::string kItemsName = "bench_sync_items_" + std::to_string(getpid()) + ".dat";
char const* const kItems = kItemsName.c_str();

uint32_t gNow = 2000000;
uint32_t Now() { return gNow; }

struct Scene
{
    std::unique_ptr<NetworkDevice2> server;
    std::vector<std::unique_ptr<NetworkDevice2>> clients;
    std::vector<Entity*> entities;

    // sockets: a real server over loopback with real clients; otherwise
    // a server device with peers that are never sent to.
    explicit Scene(bool sockets)
    {
        GNetClockMs = Now;
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        {
            ObjectPackage package(kItems);
            package.SetOwnsObjects(true);
            static_cast<WorldMesh*>(package.CreateObject("WorldMesh", "crate"))->RecomputeBox();
            package.Save(kItems);
        }
        GEngine->world = new World;
        server = std::make_unique<NetworkDevice2>();
        if (sockets)
        {
            // The clients load the server's map (a client that cannot is
            // dropped): the scripts' load names the level in the world.
            if (!GScript.Initialized())
            {
                GScript.Init();
                GScript.RegisterFunction("BenchLevelLoaded", [](lua_State* L) {
                    GEngine->world->MapFileName = String(lua_tostring(L, 1));
                    return 0;
                });
                GScript.DoString("Cfg = {} Game = {} function Game:LoadLevel(name) BenchLevelLoaded(name) return true end");
            }
            const int probe = SocketsUdpOpen("127.0.0.1", 0);
            Ipv4Bytes a{};
            uint16_t port = 0;
            SocketsBoundAddress(probe, a, port);
            SocketsClose(probe);
            server->reportInfo.maxPlayers = kClients;
            server->NetworkServer(String("DM_Bench"), String(""), String(""), port);
            for (int i = 0; i < kClients; ++i)
            {
                clients.push_back(std::make_unique<NetworkDevice2>());
                clients.back()->NetworkClientAndConnect("127.0.0.1", String(""), port, false);
            }
            for (int f = 0; f < 2000 && int(server->peers.size()) < kClients; ++f)
                Frame();
        }
        else
        {
            server->state = DeviceServer;
            for (int i = 0; i < kClients; ++i)
            {
                IpAddress a;
                a.bytes[0] = 127;
                a.port = uint16_t(5000 + i);
                server->peers.push_back(std::make_unique<NetworkPeer2>(server.get(), a, SessionKey{}));
                server->peers.back()->clientId = uint8_t(i);
            }
        }
        GEngine->network = server.get();
        World* w = GEngine->world;
        for (int i = 0; i < kEntities; ++i)
        {
            Entity* e = w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0);
            if (!e)
                break;
            w->AddEntity(e);
            e->SetPosition(Vector(float(i % 20) * 4.0f, 1.0f, float(i / 20) * 4.0f));
            e->SetSynchroState(1);
            entities.push_back(e);
        }
        for (auto& p : server->peers)
        {
            server->SendWorldSnapshot(p.get());
            p->state = EStatePlaying;
        }
    }
    ~Scene()
    {
        GEngine->network = nullptr;
        clients.clear();
        server.reset();
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::remove(kItems);
    }
    bool Ready() const { return int(server->peers.size()) == kClients && int(entities.size()) == kEntities; }

    void Clients()
    {
        for (auto& c : clients)
            c->PreTick(0);
        for (auto& c : clients)
            c->PostTick();
    }
    void Frame()
    {
        Clients();
        server->PreTick(0);
        server->PostTick();
        gNow += 22;
    }
    // Moves the first n entities a little.
    void Move(int n, int frame)
    {
        for (int i = 0; i < n && i < int(entities.size()); ++i)
        {
            Entity* e = entities[size_t(i)];
            const float a = 0.05f * float(frame + i);
            e->SetPosition(e->GetPosition() + Vector(0.02f * std::cos(a), 0.0f, 0.02f * std::sin(a)));
        }
    }
    // Every client acknowledged the newest frame and sent a new action.
    void Actions()
    {
        for (auto& p : server->peers)
        {
            uint32_t acked = 0;
            for (auto& f : p->actionFrames)
                if (f->snapshot)
                    acked = f->number;
            auto f = std::make_unique<ActionFrame>();
            f->number = p->nextActionFrameNumber++;
            f->actionsSinceAck = uint16_t(f->number - acked);
            f->time = gNow;
            p->actionFrames.push_back(std::move(f));
        }
    }
};

void DownstreamFrame16x200(benchmark::State& state)
{
    Scene scene(false);
    if (!scene.Ready())
    {
        state.SkipWithError("the scene could not be made");
        return;
    }
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    int frame = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.Move(50, ++frame);
        scene.Actions();
        gNow += 40;
        state.ResumeTiming();
        // The world stands still while the frames are made, as in the
        // server's tick.
        NetworkDevice2::StillWorld still(*scene.server);
        for (auto& p : scene.server->peers)
        {
            if (scene.server->BuildDownstreamFrame(p.get(), gNow, m) != NetworkDevice2::FrameBuilt)
            {
                state.SkipWithError("a frame was not built");
                return;
            }
            bytes += m.GetSize();
        }
    }
    state.SetBytesProcessed(bytes);
}

void EncodeFloor16x200(benchmark::State& state)
{
    std::vector<Vector> positions;
    std::vector<Quaternion> rotations;
    for (int i = 0; i < 50; ++i)
    {
        positions.push_back(Vector(float(i % 20) * 4.0f, 1.0f, float(i / 20) * 4.0f));
        rotations.push_back(Quaternion(1, 0, 0, 0));
    }
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    int64_t bytes = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < kClients; ++c)
        {
            m.SeekToBegin();
            for (int i = 0; i < 50; ++i)
            {
                m.WriteULongOptimized(uint32_t(i + 1) * 4);
                m.WriteByte(0x10);
                m.WritePositionOptimized(positions[size_t(i)]);
                m.WriteQuaternionOptimized(rotations[size_t(i)]);
            }
            benchmark::DoNotOptimize(m.GetBuffer());
            bytes += m.GetPos();
        }
    }
    state.SetBytesProcessed(bytes);
}

// The floor with the downstream frame's bookkeeping: for each client, all
// 200 entities are compared with the state that client acknowledged, the 50
// that moved are encoded, and every entity's new state is kept for the
// client (what a delta against an acknowledged frame needs at the least:
// plain arrays, no lists, no lookups).
// The floor's state: the entities' states and what each client
// acknowledged and was last sent.
struct DeltaFloor
{
    struct Kept
    {
        Vector position;
        Quaternion rotation;
    };
    std::vector<Vector> positions;
    std::vector<Quaternion> rotations;
    std::vector<std::vector<Kept>> acked, sent;
    UdpMessage m{MAX_UDP_PACKET_SIZE};
    int64_t bytes = 0;
    int frame = 0;

    DeltaFloor()
    {
        for (int i = 0; i < kEntities; ++i)
        {
            positions.push_back(Vector(float(i % 20) * 4.0f, 1.0f, float(i / 20) * 4.0f));
            rotations.push_back(Quaternion(1, 0, 0, 0));
        }
        acked.assign(kClients, std::vector<Kept>(kEntities));
        sent = acked;
        for (auto& a : acked)
            for (int i = 0; i < kEntities; ++i)
                a[size_t(i)] = {positions[size_t(i)], rotations[size_t(i)]};
    }
    // The first 50 entities moved, as the scene moves them.
    void Move()
    {
        ++frame;
        for (int i = 0; i < 50; ++i)
        {
            const float a = 0.05f * float(frame + i);
            positions[size_t(i)] += Vector(0.02f * std::cos(a), 0.0f, 0.02f * std::sin(a));
        }
    }
    // The 16 clients' update records.
    void Frames()
    {
        for (int c = 0; c < kClients; ++c)
        {
            m.SeekToBegin();
            const std::vector<Kept>& base = acked[size_t(c)];
            std::vector<Kept>& next = sent[size_t(c)];
            for (int i = 0; i < kEntities; ++i)
            {
                const Vector& p = positions[size_t(i)];
                const Quaternion& q = rotations[size_t(i)];
                next[size_t(i)] = {p, q};
                const Kept& b = base[size_t(i)];
                const bool moved = p.x != b.position.x || p.y != b.position.y || p.z != b.position.z;
                const bool turned = q.w != b.rotation.w || q.x != b.rotation.x || q.y != b.rotation.y ||
                                    q.z != b.rotation.z;
                if (!moved && !turned)
                    continue;
                m.WriteULongOptimized(uint32_t(i + 1) * 4);
                m.WriteByte(uint8_t((moved ? 0x10 : 0) | (turned ? 0x20 : 0)));
                if (moved)
                    m.WritePositionOptimized(p);
                if (turned)
                {
                    Quaternion r = q;
                    m.WriteQuaternionOptimized(r);
                }
            }
            benchmark::DoNotOptimize(m.GetBuffer());
            bytes += m.GetPos();
        }
        std::swap(acked, sent);
    }
};

void DeltaFloor16x200(benchmark::State& state)
{
    DeltaFloor floor;
    for (auto _ : state)
    {
        state.PauseTiming();
        floor.Move();
        state.ResumeTiming();
        floor.Frames();
    }
    state.SetBytesProcessed(floor.bytes);
}

// The server's 16 frames and the floor's in turn, each iteration (the
// steadiest figure on a busy machine: both see the same moment's load); the
// moves and the clients' actions between frames are outside both times.
void DownstreamOverDeltaFloor(benchmark::State& state)
{
    Scene scene(false);
    if (!scene.Ready())
    {
        state.SkipWithError("the scene could not be made");
        return;
    }
    DeltaFloor floor;
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    int frame = 0;
    bool built = true;
    bench::TimeEngineOverPeer(
        state,
        [&] {
            ++frame;
            scene.Move(50, frame);
            scene.Actions();
            gNow += 40;
            floor.Move();
        },
        [&] { floor.Frames(); },
        [&] {
            NetworkDevice2::StillWorld still(*scene.server);
            for (auto& p : scene.server->peers)
                built = scene.server->BuildDownstreamFrame(p.get(), gNow, m) == NetworkDevice2::FrameBuilt && built;
        });
    if (!built)
        state.SkipWithError("a frame was not built");
}

void ServerTick16x200(benchmark::State& state)
{
    Scene scene(true);
    if (!scene.Ready())
    {
        state.SkipWithError("the clients did not all connect");
        return;
    }
    // Let the world snapshots go out first.
    for (int i = 0; i < 100; ++i)
        scene.Frame();
    const uint32_t before = scene.server->peers.front()->totals.bytesSent;
    const uint32_t start = gNow;
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.Clients();
        scene.Move(kClients, ++frame);
        scene.Actions();
        gNow += 22;
        state.ResumeTiming();
        scene.server->PreTick(0);
        scene.server->PostTick();
    }
    const double seconds = double(gNow - start) / 1000.0;
    state.counters["BytesPerClientSecond"] =
        seconds > 0 ? double(scene.server->peers.front()->totals.bytesSent - before) / seconds : 0.0;
}
} // namespace

BENCHMARK(DownstreamFrame16x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeFloor16x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeltaFloor16x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerTick16x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DownstreamOverDeltaFloor)->Unit(benchmark::kMicrosecond);

// Each engine benchmark beside its peer (same arguments).
// Its floor keeps what each client was sent and compares every entity with
// it, as a delta against an acknowledged frame must; the bare encoding of
// the moved entities (EncodeFloor16x200) stays as its own row.
GH_BENCH_PEER(DownstreamFrame16x200, DeltaFloor16x200);
// The server's whole tick has no peer: it is measured against its frame.
GH_BENCH_BUDGET(ServerTick16x200, 22.0e6, "the 22 ms frame");

// One movement step of 32 multiplayer pawns (a 25 ms command each: unstick
// test, floor probe, slide move with its trial, over a bumpy level mesh)
// beside raw Bullet making the very same box casts: the casts of one step
// forward and one step back are recorded from the engine's controller (its
// physics layer tells a recorder each cast), and the peer makes each of them
// as the layer does, a contact test of the box where it starts and, when it
// is free, a closest-hit sweep to where it ends. The engine's pawns walk
// forward and back in turn, so every pair of its steps makes those casts
// again.

#include "BenchPeers.h"
#include "Entities/Entity.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int kGrid = 64;
constexpr float kHalf = 60.0f;
constexpr int kPawns = 32;

struct Level
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    Level()
    {
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                vertices.insert(vertices.end(), {-kHalf + 2 * kHalf * float(x) / kGrid,
                                                 0.1f * float((x * 7 + z * 3) % 5),
                                                 -kHalf + 2 * kHalf * float(z) / kGrid, 0, 1, 0, 0, 0});
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                const uint16_t a = uint16_t(z * (kGrid + 1) + x), b = uint16_t(a + 1),
                               c = uint16_t(a + kGrid + 1), d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
};

const Level& TheLevel()
{
    static Level level;
    return level;
}

Vector Start(int i) { return Vector(float(i % 8) * 6.0f - 24.0f, 1.0f, float(i / 8) * 6.0f - 12.0f); }

struct Ours
{
    PhysicsEngine engine;
    PhysicsWorld* world;
    Entity floorOwner{EntityKindWorldMesh};
    std::vector<std::unique_ptr<Entity>> pawns;
    Ours()
    {
        engine.stateWithoutEngine = 4;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        const Level& l = TheLevel();
        LevelMesh m;
        m.owner = &floorOwner;
        m.name = "bench_mp_floor";
        m.vertices = l.vertices.data();
        m.vertexCount = int(l.vertices.size() / 8);
        m.indices = l.indices.data();
        m.indexCount = int(l.indices.size());
        world->ReloadWorld({m});
        world->Start(true);
        for (int i = 0; i < kPawns; ++i)
        {
            auto e = std::make_unique<Entity>();
            e->SetPosition(Start(i));
            e->Id = i + 1;
            e->PO[0] = world->CreatePhysicsObject(Start(i), Quaternion(1, 0, 0, 0), 100, e.get(), 1.0f, -1, false);
            pawns.push_back(std::move(e));
        }
        // Settle on the floor.
        for (int k = 0; k < 20; ++k)
            Step(0);
    }
    // One command for every pawn; back turns them round.
    void Step(uint32_t buttons, bool back = false)
    {
        for (auto& e : pawns)
        {
            PlayerInput in;
            in.msec = 25;
            in.buttons = buttons;
            in.yaw = int16_t(uint16_t(e->Id * 2000 + (back ? 32768 : 0)));
            e->PO[0]->MultiPlayerActionNonPhysic(&in, true, false);
        }
    }
    ~Ours()
    {
        for (auto& e : pawns)
        {
            delete e->PO[0];
            e->PO[0] = nullptr;
        }
    }
};

struct Raw
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    btTriangleIndexVertexArray mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    btCollisionObject floor;
    btBoxShape box{btVector3(0.4f, 1.1f, 0.4f)};
    Raw()
    {
        const Level& l = TheLevel();
        btIndexedMesh part;
        part.m_numTriangles = int(l.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(l.indices.data());
        part.m_triangleIndexStride = 6;
        part.m_numVertices = int(l.vertices.size() / 8);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(l.vertices.data());
        part.m_vertexStride = 32;
        part.m_indexType = PHY_SHORT;
        part.m_vertexType = PHY_FLOAT;
        mesh.addIndexedMesh(part, PHY_SHORT);
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true, true);
        floor.setCollisionShape(floorShape.get());
        world.addCollisionObject(&floor);
        world.updateAabbs();
    }
};

struct RecordedCast
{
    btVector3 half, from, to;
};

void Record(void* user, kit::Vec3 h, kit::Vec3 from, kit::Vec3 to)
{
    static_cast<std::vector<RecordedCast>*>(user)->push_back(
        {btVector3(h.x, h.y, h.z), btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z)});
}

// The walk: 32 pawns, a step forward along their own yaw, then one back.
void BM_ControllerStep32(benchmark::State& state)
{
    Ours ours;
    bool back = false;
    for (auto _ : state)
    {
        ours.Step(0x02, back);
        back = !back;
    }
    state.SetItemsProcessed(state.iterations() * kPawns);
}
BENCHMARK(BM_ControllerStep32)->Unit(benchmark::kMicrosecond);

// The casts of the engine's two steps (forward, back), made with raw Bullet
// against the same floor: a step of the peer is the casts of one step.
void BM_RawControllerCasts32(benchmark::State& state)
{
    Raw raw;
    std::vector<RecordedCast> steps[2];
    {
        Ours settled;
        for (int k = 0; k < 2; ++k)
        {
            kit::SetBoxCastRecorder(Record, &steps[k]);
            settled.Step(0x02, k == 1);
        }
        kit::SetBoxCastRecorder(nullptr, nullptr);
    }
    if (steps[0].empty() || steps[1].empty())
    {
        state.SkipWithError("the controller made no casts to record");
        return;
    }
    struct Deepest : btCollisionWorld::ContactResultCallback
    {
        btScalar depth = 0;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            depth = std::min(depth, cp.getDistance());
            return 0;
        }
    };
    int k = 0;
    int64_t sweeps = 0;
    for (auto _ : state)
    {
        for (const RecordedCast& c : steps[k])
        {
            // As the physics layer does: a box for the cast, a contact test
            // where it starts, a sweep when it starts free and moves.
            btBoxShape box(c.half);
            box.setMargin(std::min(btScalar(0.04), std::min(c.half.x(), std::min(c.half.y(), c.half.z())) / 4));
            btCollisionObject probe;
            probe.setCollisionShape(&box);
            btTransform t0;
            t0.setIdentity();
            t0.setOrigin(c.from);
            probe.setWorldTransform(t0);
            Deepest deepest;
            raw.world.contactPairTest(&probe, &raw.floor, deepest);
            // The depth decides the branch below and needs no DoNotOptimize:
            // with one on this float member, the release build read back a
            // depth that was not the contact test's (the bits 0x00000001
            // where the test left 0), and the peer skipped the sweeps the
            // controller makes (SweepsPerStep counts them).
            if (deepest.depth < -btScalar(kit::kPenetrationTolerance) || (c.to - c.from).length() <= btScalar(1e-6))
                continue;
            ++sweeps;
            btTransform t1 = t0;
            t1.setOrigin(c.to);
            btCollisionWorld::ClosestConvexResultCallback cb(c.from, c.to);
            btCollisionWorld::objectQuerySingle(&box, t0, t1, &raw.floor, raw.floor.getCollisionShape(),
                                                raw.floor.getWorldTransform(), cb, 0);
            bool hit = cb.hasHit();
            benchmark::DoNotOptimize(hit);
        }
        k ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kPawns);
    state.counters["CastsPerStep"] = double(steps[0].size() + steps[1].size()) / 2.0;
    state.counters["SweepsPerStep"] = double(sweeps) / double(state.iterations());
}
BENCHMARK(BM_RawControllerCasts32)->Unit(benchmark::kMicrosecond);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_ControllerStep32, BM_RawControllerCasts32);

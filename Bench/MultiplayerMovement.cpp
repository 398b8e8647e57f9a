// One movement step of 32 multiplayer pawns (a 25 ms command each: unstick
// test, floor probe, slide move with its trial, over a bumpy level mesh)
// beside 32 raw Bullet convex sweeps of the same pawn box from where the
// pawns stand along their paths, in the same run. Report the ratio: a
// controller step runs a contact test and a sweep for each of its casts
// (free test, floor probe, one to four slide bumps, a second trial after a
// step), so about 3 to 8 cast pairs a pawn stand against one sweep.

#include "BenchPeers.h"
#include "Entities/Entity.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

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
    void Step(uint32_t buttons)
    {
        for (auto& e : pawns)
        {
            PlayerInput in;
            in.msec = 25;
            in.buttons = buttons;
            in.yaw = int16_t(e->Id * 2000);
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

// The same walk: 32 pawns, forward along their own yaw.
void BM_ControllerStep32(benchmark::State& state)
{
    Ours ours;
    for (auto _ : state)
        ours.Step(0x02);
    state.SetItemsProcessed(state.iterations() * kPawns);
}
BENCHMARK(BM_ControllerStep32)->Unit(benchmark::kMicrosecond);

// One closest-hit sweep a pawn from where the controller's pawns stand on
// the bumpy floor, along a 25 ms walk at 9 m/s with a little fall.
void BM_RawConvexSweeps32(benchmark::State& state)
{
    Raw raw;
    std::vector<btTransform> from(kPawns), to(kPawns);
    {
        Ours settled;
        for (int i = 0; i < kPawns; ++i)
        {
            const Float4 p = settled.pawns[size_t(i)]->PO[0]->GetPawnController()->move.position;
            const float a = float(int16_t((i + 1) * 2000)) * (3.14159265f / 32767.0f);
            from[size_t(i)].setIdentity();
            from[size_t(i)].setOrigin(btVector3(p.x, p.y, p.z));
            to[size_t(i)].setIdentity();
            to[size_t(i)].setOrigin(btVector3(p.x + 0.225f * std::sin(a), p.y - 0.02f, p.z + 0.225f * std::cos(a)));
        }
    }
    for (auto _ : state)
        for (int i = 0; i < kPawns; ++i)
        {
            btCollisionWorld::ClosestConvexResultCallback cb(from[size_t(i)].getOrigin(), to[size_t(i)].getOrigin());
            raw.world.convexSweepTest(&raw.box, from[size_t(i)], to[size_t(i)], cb);
            benchmark::DoNotOptimize(cb.m_closestHitFraction);
        }
    state.SetItemsProcessed(state.iterations() * kPawns);
}
BENCHMARK(BM_RawConvexSweeps32)->Unit(benchmark::kMicrosecond);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_ControllerStep32, BM_RawConvexSweeps32);

// The physics layer beside raw Bullet doing the same work in the same run:
// - stepping 100 and 1,000 boxes on a level of about 100,000 triangles
//   (goal: at most 1.10 times raw stepSimulation);
// - closest-hit line traces (goal: at most 1.2 times rayTest with a
//   closest-hit callback);
// - a level mesh's collision tree read from its cache file against building
//   the tree fresh (the cache must pay; compare the two times).

#include "BenchPeers.h"
#include "Entities/Entity.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kGrid = 224; // 2 x 224 x 224 = 100,352 triangles
constexpr float kHalf = 200.0f;
constexpr int kSteps = 200;

struct Level
{
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<uint16_t> indices;
    Level()
    {
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                vertices.insert(vertices.end(), {-kHalf + 2 * kHalf * float(x) / kGrid,
                                                 0.2f * float((x * 7 + z * 3) % 5),
                                                 -kHalf + 2 * kHalf * float(z) / kGrid, 0, 1, 0, 0, 0});
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                const uint16_t a = uint16_t(z * (kGrid + 1) + x), b = uint16_t(a + 1),
                               c = uint16_t(a + kGrid + 1), d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    LevelMesh Mesh(Entity* owner) const
    {
        LevelMesh m;
        m.owner = owner;
        m.name = "bench_floor";
        m.vertices = vertices.data();
        m.vertexCount = int(vertices.size() / 8);
        m.indices = indices.data();
        m.indexCount = int(indices.size());
        return m;
    }
    kit::MeshArrays Arrays() const
    {
        return kit::MeshArrays{vertices.data(), 32, int(vertices.size() / 8), indices.data(), int(indices.size() / 3)};
    }
};

const Level& TheLevel()
{
    static Level level;
    return level;
}

Vector BoxPlace(int i) { return Vector(float(i % 32) * 3.0f - 48.0f, 3.0f + float(i / 1024), float(i / 32 % 32) * 3.0f - 48.0f); }

// ---------------------------------------------------------------- ours
struct Ours
{
    PhysicsEngine engine;
    PhysicsWorld* world;
    Entity floorOwner{EntityKindWorldMesh};
    std::vector<std::unique_ptr<Entity>> boxes;
    explicit Ours(int n)
    {
        engine.stateWithoutEngine = 3;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        world->ReloadWorld({TheLevel().Mesh(&floorOwner)});
        world->Start(true);
        for (int i = 0; i < n; ++i)
        {
            auto e = std::make_unique<Entity>();
            e->SetPosition(BoxPlace(i));
            world->CreateBoxPhysicsObject(e.get(), Vector(1, 1, 1), 3)->SetCollisionGroup(3);
            boxes.push_back(std::move(e));
        }
    }
    ~Ours()
    {
        for (auto& e : boxes)
            e->RemovePhysicsObject();
    }
};

// ---------------------------------------------------------------- raw Bullet
struct Raw
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btTriangleIndexVertexArray mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    std::unique_ptr<btRigidBody> floor;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    explicit Raw(int n)
    {
        world.setGravity(btVector3(0, -19.62f, 0));
        world.getSolverInfo().m_numIterations = 4;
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
        floorShape->setMargin(0.05f);
        floor = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape.get()));
        floor->setFriction(0.5f);
        floor->setRestitution(0.5f);
        world.addRigidBody(floor.get());
        btVector3 inertia;
        box.calculateLocalInertia(1, inertia);
        for (int i = 0; i < n; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &box, inertia);
            info.m_friction = 0.5f;
            info.m_restitution = 0.4f;
            auto b = std::make_unique<btRigidBody>(info);
            const Vector p = BoxPlace(i);
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(p.x, p.y, p.z));
            b->setWorldTransform(t);
            b->setDamping(0, 0.05f);
            world.addRigidBody(b.get());
            boxes.push_back(std::move(b));
        }
    }
    ~Raw()
    {
        for (auto& b : boxes)
            world.removeRigidBody(b.get());
        world.removeRigidBody(floor.get());
    }
};

void BM_StepOurs(benchmark::State& state)
{
    Ours ours(int(state.range(0)));
    for (auto _ : state)
        ours.world->Tick(1.0f / 45.0f);
}
BENCHMARK(BM_StepOurs)->Arg(100)->Arg(1000)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

void BM_StepRawBullet(benchmark::State& state)
{
    Raw raw(int(state.range(0)));
    for (auto _ : state)
        raw.world.stepSimulation(1.0f / 45.0f, 0, 1.0f / 45.0f);
}
BENCHMARK(BM_StepRawBullet)->Arg(100)->Arg(1000)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// Rays down onto the level, among 100 boxes, in a fixed pattern.
Vector RayStart(int i) { return Vector(float(i * 37 % 300) - 150.0f, 20.0f, float(i * 53 % 300) - 150.0f); }

void BM_LineTraceOurs(benchmark::State& state)
{
    Ours ours(100);
    int i = 0;
    HitData hit;
    for (auto _ : state)
    {
        const Vector a = RayStart(i++);
        benchmark::DoNotOptimize(ours.world->LineTrace(a, a - Vector(0.3f, 40.0f, 0.2f), hit));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LineTraceOurs);

void BM_LineTraceRawBullet(benchmark::State& state)
{
    Raw raw(100);
    int i = 0;
    for (auto _ : state)
    {
        const Vector a = RayStart(i++), b = a - Vector(0.3f, 40.0f, 0.2f);
        btCollisionWorld::ClosestRayResultCallback cb(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z));
        raw.world.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
        benchmark::DoNotOptimize(cb.hasHit());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LineTraceRawBullet);

void BM_LevelTreeFromCache(benchmark::State& state)
{
    const kit::MeshArrays arrays = TheLevel().Arrays();
    kit::MeshCode* built = kit::BuildMeshCode(arrays);
    const std::vector<uint8_t> file = CollisionCodeCache::Encode(built);
    kit::FreeMeshCode(built);
    for (auto _ : state)
    {
        kit::MeshCode* code = CollisionCodeCache::Decode(file.data(), file.size(), arrays);
        benchmark::DoNotOptimize(code);
        kit::FreeMeshCode(code);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LevelTreeFromCache)->Unit(benchmark::kMillisecond);

void BM_LevelTreeBuiltFresh(benchmark::State& state)
{
    const kit::MeshArrays arrays = TheLevel().Arrays();
    for (auto _ : state)
    {
        kit::MeshCode* code = kit::BuildMeshCode(arrays);
        benchmark::DoNotOptimize(code);
        kit::FreeMeshCode(code);
    }
}
BENCHMARK(BM_LevelTreeBuiltFresh)->Unit(benchmark::kMillisecond);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_StepOurs, BM_StepRawBullet);
GH_BENCH_PEER(BM_LineTraceOurs, BM_LineTraceRawBullet);
GH_BENCH_PEER(BM_LevelTreeFromCache, BM_LevelTreeBuiltFresh);

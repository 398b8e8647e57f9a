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
// Vertices number (kGrid + 1) squared, 225 x 225 = 50,625, and Level numbers them with uint16_t.
// 255 is the largest grid that still fits (65,536 vertices); beyond it the indices would wrap and
// join the wrong corners.
constexpr int kGrid = 224; // 2 x 224 x 224 = 100,352 triangles
constexpr float kHalf = 200.0f;
// Fixed, because each step moves the simulation on: the boxes fall, bounce and settle, and the
// cost of a step changes with them. Both sides must time the same 200 / 45 = 4.4 simulated
// seconds.
constexpr int kSteps = 200;

// Mesh and Arrays hand out pointers into these two vectors, not copies, so the Level must outlive
// whatever uses them and the vectors must not change after construction.
struct Level
{
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<uint16_t> indices;
    Level()
    {
        // Heights run from 0 to 0.8 in steps of 0.2, so the floor is bumpy without being random: x
        // = 1, z = 0 gives 7 % 5 = 2, a height of 0.4.
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                vertices.insert(vertices.end(), {-kHalf + 2 * kHalf * float(x) / kGrid,
                                                 0.2f * float((x * 7 + z * 3) % 5),
                                                 -kHalf + 2 * kHalf * float(z) / kGrid, 0, 1, 0, 0, 0});
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                // The corners of one cell, in rows of 225 vertices: x = 2, z = 1 gives a = 227, b
                // = 228, c = 452, d = 453. The last cell ends at d = 50,624, the last vertex.
                const uint16_t a = uint16_t(z * (kGrid + 1) + x), b = uint16_t(a + 1),
                               c = uint16_t(a + kGrid + 1), d = uint16_t(c + 1);
                // Both triangles are wound so that their normals point up.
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
    // The same arrays with a stride of 32 bytes (8 floats). The last count is in triangles, where
    // Mesh gives the number of indices.
    kit::MeshArrays Arrays() const
    {
        return kit::MeshArrays{vertices.data(), 32, int(vertices.size() / 8), indices.data(), int(indices.size() / 3)};
    }
};

// Built on the first call and shared from then on. The benchmarks call it during their setup, so
// building the arrays is not timed.
const Level& TheLevel()
{
    static Level level;
    return level;
}

// Rows of 32, 3 units apart, 32 rows to a layer: box 33 stands at (-45, 3, -45). The divisions are
// integer ones, so the height rises by 1 per 1,024 boxes and all of 1,000 boxes start at 3, clear
// of the floor.
Vector BoxPlace(int i) { return Vector(float(i % 32) * 3.0f - 48.0f, 3.0f + float(i / 1024), float(i / 32 % 32) * 3.0f - 48.0f); }

// ---------------------------------------------------------------- ours
struct Ours
{
    // Declared first and so destroyed last, after the floor's owner and the boxes.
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
            // The physics object is given the entity's bare address. Moving the unique_ptr into
            // the vector, or the vector growing, leaves the entity where it is.
            auto e = std::make_unique<Entity>();
            e->SetPosition(BoxPlace(i));
            world->CreateBoxPhysicsObject(e.get(), Vector(1, 1, 1), 3)->SetCollisionGroup(3);
            boxes.push_back(std::move(e));
        }
    }
    // The physics objects are removed here, while the engine and its world still exist; the
    // members go after this body has run.
    ~Ours()
    {
        for (auto& e : boxes)
            e->RemovePhysicsObject();
    }
};

// ---------------------------------------------------------------- raw Bullet
struct Raw
{
    // The world keeps pointers to the four members above it, so it has to be declared after them
    // to be destroyed before them. The shapes and bodies below it go earlier still, which is why
    // the destructor takes the bodies out first.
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
        // Bullet's default is 10 iterations. The count directly sets the cost of a step, so
        // changing it shifts the baseline the engine is compared with.
        world.getSolverInfo().m_numIterations = 4;
        const Level& l = TheLevel();
        // Describes the level's arrays in place, with strides in bytes: 6 is three 16-bit indices,
        // 32 is eight floats.
        btIndexedMesh part;
        part.m_numTriangles = int(l.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(l.indices.data());
        part.m_triangleIndexStride = 6;
        part.m_numVertices = int(l.vertices.size() / 8);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(l.vertices.data());
        part.m_vertexStride = 32;
        part.m_indexType = PHY_SHORT;
        part.m_vertexType = PHY_FLOAT;
        // The index type has to be passed here too: addIndexedMesh writes its argument over the
        // part's own, and the default is 32-bit. Bullet reads PHY_SHORT as unsigned, so indices
        // above 32,767 work.
        mesh.addIndexedMesh(part, PHY_SHORT);
        // The last argument builds the triangle tree at once, within the untimed setup.
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true, true);
        floorShape->setMargin(0.05f);
        // Mass 0 makes the body static. Bullet multiplies the two bodies' factors at a contact, so
        // a box on this floor gets friction 0.5 x 0.5 = 0.25 and restitution 0.5 x 0.4 = 0.2.
        floor = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape.get()));
        floor->setFriction(0.5f);
        floor->setRestitution(0.5f);
        world.addRigidBody(floor.get());
        btVector3 inertia;
        // One result serves every box, as they share the shape and the mass: for a unit cube of
        // mass 1 it is 1/6 on each axis.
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
            // Without a motion state the place is set on the body itself, before it is added,
            // since adding it enters its bounds at that place into the broadphase.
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
    // With 0 substeps Bullet takes exactly one step of the time given, with no accumulator or
    // interpolation, so one iteration is one step.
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
        // The world is never stepped here, so the boxes hang at their starting places. Each ray
        // drops from y = 20 to -20 with a slight slant; the starts repeat after 300 rays.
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
        // A new callback for each ray: it keeps the closest hit fraction found so far, and a
        // reused one would ignore hits farther away than an earlier ray's.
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
    // Encoded once into memory, so the loop times decoding and freeing but no disk read. The
    // source tree can go at once, as the bytes are held in their own vector.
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
        // Freeing is timed on both sides, so it does not favour either.
        kit::FreeMeshCode(code);
    }
}
BENCHMARK(BM_LevelTreeBuiltFresh)->Unit(benchmark::kMillisecond);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_StepOurs, BM_StepRawBullet);
GH_BENCH_PEER(BM_LineTraceOurs, BM_LineTraceRawBullet);
GH_BENCH_PEER(BM_LevelTreeFromCache, BM_LevelTreeBuiltFresh);

// ---------------------------------------------------------------- tanks
// 1, 16 and 64 tanks driving on a flat level mesh at 45 steps a second:
// PhysicsWorld::Tick (the vehicle action with its driver input, engine,
// gearbox, brakes, aerodynamics and damper, and our fixed-body raycaster)
// against raw btRaycastVehicle with btDefaultVehicleRaycaster, the same
// chassis, wheels and the engine force ours gives at the start (goal: at
// most 1.3 times).
#include "Entities/Models/Model.h"
#include "Script/Script.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

namespace
{
// W makes one wheel from its place and a steering flag; wheels that do not steer are on the
// handbrake. RawTanks repeats the masses, sizes, suspension, friction and roll values as literals,
// so a change here must be made there too.
constexpr char kTankTable[] =
    "local function W(x, z, s) return { Axle = 0, Radius = 0.5, Width = 0.4, Mass = 40, Friction = 1.6, "
    "ViscosityFriction = 0.25, DoesSteer = s, TorqueRatio = 0.25, MaxBrakingTorque = 1500, MinPedalInputToBlock = 0.9, "
    "IsConnectedToHandbrake = not s, Length = 0.4, Strength = 30, DampingCompression = 4.4, DampingRelaxation = 2.3, "
    "HardPointX = x, HardPointY = -0.3, HardPointZ = z, DirectionX = 0, DirectionY = -1, DirectionZ = 0 } end "
    "TankDefinitions = { WheelsCount = 4, GearsCount = 1, RenderWheels = true, SimpleShape = true, "
    "SimpleShapeXSize = 1.2, SimpleShapeYSize = 0.5, SimpleShapeZSize = 2.0, SimpleShapeXBumper = 0.8, "
    "SimpleShapeYBumper = 0.9, SimpleShapeZBumper = 1.2, ChassisConvexShape = 'chassis', Chassis = { Mass = 1500 }, "
    "Wheels = { MinTimeToBlock = 1, Wheel0 = W(-1.1, 1.5, true), Wheel1 = W(1.1, 1.5, true), "
    "Wheel2 = W(-1.1, -1.5, false), Wheel3 = W(1.1, -1.5, false) }, "
    "Steering = { MaxSteeringAngle = 0.6, MaxSpeedFullSteeringAngle = 5, SlopeChangePointX = 0.5, InitialSlope = 0.7, "
    "DeadZone = 0, AutoReverse = true }, "
    "Engine = { Torque = 600, MinRPM = 1000, OptRPM = 4000, MaxRPM = 6000, TorqueFactorAtMinRPM = 0.8, "
    "TorqueFactorAtMaxRPM = 0.8, ResistanceFactorAtMinRPM = 0, ResistanceFactorAtOptRPM = 0, "
    "ResistanceFactorAtMaxRPM = 0 }, "
    "Transmission = { DownshiftRPM = 0, UpshiftRPM = 1e9, PrimaryTransmissionRatio = 3, ClutchDelayTime = 0, "
    "ReverseGearRatio = 2 }, Gears = { GearRatio0 = 2.5 }, "
    "AeroDynamics = { AirDensity = 0, FrontalArea = 3, DragCoefficient = 0.7, LiftCoefficient = 0, ExtraGravityY = 0 }, "
    "AngularVelocityDamper = { NormalSpinDamping = 0, CollisionSpinDamping = 0, CollisionThreshold = 1.5 }, "
    "RaycastVehicle = { FrictionEqualizer = 0.5, TorqueRollFactor = 0.3, TorquePitchFactor = 0.3, "
    "TorqueYawFactor = 0.3, ExtraTorqueFactor = 0, ChassisUnitInertiaYaw = 1, ChassisUnitInertiaRoll = 0.6, "
    "ChassisUnitInertiaPitch = 0.8 } }";
// At the minimum RPM: 600 x 0.8 x 2.5 x 3 x 0.25 / 0.5.
constexpr float kWheelForce = 1800.0f;
// Three seconds. Four wheels at 1,800 push 1,500 of mass at 4.8 units per second squared, about
// 21.6 units of travel before losses, well short of the floor's edge at 300.
constexpr int kTankSteps = 135;

struct FlatFloor
{
    std::vector<float> vertices{-300, 0, -300, 0, 1, 0, 0, 0, 300, 0, -300, 0, 1, 0, 0, 0,
                                300,  0, 300,  0, 1, 0, 0, 0, -300, 0, 300, 0, 1, 0, 0, 0};
    std::vector<uint16_t> indices{0, 2, 1, 0, 3, 2};
};

// Rows of 8, so tank 9 starts at (-24, 1, -30). At height 1 the wheel mounts are 0.7 above the
// floor, within the 0.9 of suspension and wheel radius, so the wheels touch from the first step.
Vector TankPlace(int i) { return Vector(float(i % 8) * 8.0f - 32.0f, 1.0f, float(i / 8) * 10.0f - 40.0f); }

struct OurTanks
{
    PhysicsEngine engine;
    PhysicsWorld* world;
    FlatFloor floor;
    Entity floorOwner{EntityKindWorldMesh};
    std::vector<std::unique_ptr<Model>> tanks;
    explicit OurTanks(int n)
    {
        GScript.Init();
        GScript.DoBuffer(kTankTable, "TankDefinitions");
        engine.stateWithoutEngine = 3;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        LevelMesh m;
        m.owner = &floorOwner;
        m.name = "bench_flat";
        m.vertices = floor.vertices.data();
        m.vertexCount = 4;
        m.indices = floor.indices.data();
        m.indexCount = 6;
        world->ReloadWorld({m});
        world->Start(true);
        for (int i = 0; i < n; ++i)
        {
            auto t = std::make_unique<Model>();
            PhysicsObject* po =
                world->CreatePhysicsObject(TankPlace(i), Quaternion(1, 0, 0, 0), 16, t.get(), 1, -1, false);
            po->SetVehicleSteringRates(0, 1, false, 1);
            tanks.push_back(std::move(t));
        }
    }
    // GScript is shared by the whole process and released here, so two OurTanks must not be alive
    // at once. The tanks give up their physics objects before the script goes.
    ~OurTanks()
    {
        for (auto& t : tanks)
            t->RemovePhysicsObject();
        GScript.Release();
    }
};

struct RawTanks
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    FlatFloor floor;
    btTriangleIndexVertexArray mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    std::unique_ptr<btRigidBody> floorBody;
    btConvexHullShape hull;
    btCompoundShape chassisShape{true};
    // Holds a pointer to the world, so it is declared after it. The vehicles likewise come after
    // the chassis they point to.
    btDefaultVehicleRaycaster raycaster{&world};
    std::vector<std::unique_ptr<btRigidBody>> chassis;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    explicit RawTanks(int n)
    {
        world.setGravity(btVector3(0, -19.62f, 0));
        world.getSolverInfo().m_numIterations = 4;
        world.getSolverInfo().m_splitImpulse = 1;
        btIndexedMesh part;
        part.m_numTriangles = 2;
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(floor.indices.data());
        part.m_triangleIndexStride = 6;
        part.m_numVertices = 4;
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(floor.vertices.data());
        part.m_vertexStride = 32;
        part.m_indexType = PHY_SHORT;
        part.m_vertexType = PHY_FLOAT;
        mesh.addIndexedMesh(part, PHY_SHORT);
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true, true);
        floorBody = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape.get()));
        world.addRigidBody(floorBody.get());
        for (int i = 0; i < 12; ++i)
        {
            // Points 0 to 7 are the corners of the lower box, one bit of i for each axis: 5 gives
            // (1.2, -0.5, 2.0). Points 8 to 11 are the smaller top at 0.9: 10 gives (-0.8, 0.9,
            // 1.2).
            const float x = i < 8 ? ((i & 1) ? 1.2f : -1.2f) : ((i & 1) ? 0.8f : -0.8f);
            const float y = i < 8 ? ((i & 2) ? 0.5f : -0.5f) : 0.9f;
            const float z = i < 8 ? ((i & 4) ? 2.0f : -2.0f) : ((i & 2) ? 1.2f : -1.2f);
            hull.addPoint(btVector3(x, y, z), false);
        }
        // addPoint was told not to update the bounds for each point, so they are computed once
        // here.
        hull.recalcLocalAabb();
        // The default margin would make the chassis larger than its points.
        hull.setMargin(0);
        btTransform id;
        id.setIdentity();
        chassisShape.addChildShape(id, &hull);
        for (int i = 0; i < n; ++i)
        {
            // The inertia is the mass times the table's unit values for pitch, yaw and roll: 1,500
            // x 0.8, 1 and 0.6.
            btRigidBody::btRigidBodyConstructionInfo info(1500, nullptr, &chassisShape, btVector3(1200, 1500, 900));
            info.m_friction = 0.1f;
            info.m_restitution = 0.001f;
            auto b = std::make_unique<btRigidBody>(info);
            btTransform t;
            t.setIdentity();
            const Vector p = TankPlace(i);
            t.setOrigin(btVector3(p.x, p.y, p.z));
            b->setWorldTransform(t);
            // Keeps Bullet from putting a chassis to sleep, which would drop its cost from the
            // timing.
            b->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(b.get());
            btRaycastVehicle::btVehicleTuning tuning;
            auto v = std::make_unique<btRaycastVehicle>(tuning, b.get(), &raycaster);
            v->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w)
            {
                // Wheels 0 and 1 are the front pair and steer, odd ones are on the +x side, as in
                // the table. The reference is used only within this pass, since adding another
                // wheel may move the array.
                btWheelInfo& info2 = v->addWheel(btVector3((w & 1) ? 1.1f : -1.1f, -0.3f, w < 2 ? 1.5f : -1.5f),
                                                 btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.4f, 0.5f, tuning, w < 2);
                info2.m_suspensionStiffness = 30;
                info2.m_wheelsDampingCompression = 4.4f;
                info2.m_wheelsDampingRelaxation = 2.3f;
                info2.m_frictionSlip = 1.6f;
                info2.m_rollInfluence = 0.3f;
                // In centimetres, unlike the lengths above: 40 is the 0.4 of the rest length.
                info2.m_maxSuspensionTravelCm = 40;
                // In effect no limit. At rest each wheel carries 1,500 x 19.62 / 4 = 7,357.5, more
                // than Bullet's default cap of 6,000, under which the chassis would sink.
                info2.m_maxSuspensionForce = 1e30f;
                // The force stays on the wheel until it is changed, so setting it once drives the
                // whole run.
                v->applyEngineForce(kWheelForce, w);
            }
            // As an action the vehicle is updated inside stepSimulation, so its ray casts and
            // wheel forces are part of the timed step.
            world.addAction(v.get());
            chassis.push_back(std::move(b));
            vehicles.push_back(std::move(v));
        }
    }
    ~RawTanks()
    {
        for (auto& v : vehicles)
            world.removeAction(v.get());
        for (auto& b : chassis)
            world.removeRigidBody(b.get());
        world.removeRigidBody(floorBody.get());
    }
};

void BM_TanksOurs(benchmark::State& state)
{
    OurTanks ours(int(state.range(0)));
    for (auto _ : state)
        ours.world->Tick(1.0f / 45.0f);
}
BENCHMARK(BM_TanksOurs)->Arg(1)->Arg(16)->Arg(64)->Iterations(kTankSteps)->Unit(benchmark::kMicrosecond);

void BM_TanksRawBullet(benchmark::State& state)
{
    RawTanks raw(int(state.range(0)));
    for (auto _ : state)
        raw.world.stepSimulation(1.0f / 45.0f, 0, 1.0f / 45.0f);
}
BENCHMARK(BM_TanksRawBullet)->Arg(1)->Arg(16)->Arg(64)->Iterations(kTankSteps)->Unit(benchmark::kMicrosecond);
} // namespace

GH_BENCH_PEER(BM_TanksOurs, BM_TanksRawBullet);

// Fixture geometry of the physics fuzz targets: a bumpy grid in the level's
// vertex layout, the same in every run so that cache files made from it in
// the seed corpus stay valid.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace fuzz
{
struct GridMesh
{
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<uint16_t> indices;

    explicit GridMesh(int n = 6, float h = 5.0f)
    {
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                vertices.insert(vertices.end(), {-h + 2 * h * float(x) / float(n), 0.05f * float((x * 7 + z * 3) % 5),
                                                 -h + 2 * h * float(z) / float(n), 0, 1, 0, 0, 0});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                const uint16_t a = uint16_t(z * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    kit::MeshArrays Arrays() const
    {
        return kit::MeshArrays{vertices.data(), 32, int(vertices.size() / 8), indices.data(), int(indices.size() / 3)};
    }
};
} // namespace fuzz

// ---------------------------------------------------------------- step state
// The fuzz targets keep one physics world for the whole run (making a kit
// world per input cost more than the input). Before each input the world's
// step bookkeeping goes back to that of a new world, so that how many kit
// steps an input's ticks make never depends on the inputs before it.
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

namespace fuzz
{
inline void RestartSteps(PhysicsWorld* world)
{
    HavokWorld& hw = *world->havokWorld;
    hw.tickPart = 0.0f;
    hw.physicsFrame = 0;
    hw.lastStepLength = 0.1f;
    hw.deactivator->highTimer = 0.0f;
    hw.deactivator->lowTimer = 0.0f;
}
} // namespace fuzz

// ---------------------------------------------------------------- save games
// A small level world for the physics save readers: a floor, a breakable
// wall with two pieces, a loose box and a pawn, built the same way each
// time so that saves written from it (the seed corpus) fit it.
#include <memory>
#include <string>

#include "Entities/Entity.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

namespace fuzz
{
struct SaveLevel
{
    struct Mesh
    {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        Entity owner{EntityKindWorldMesh};
        LevelMesh Level(const char* name, bool phys)
        {
            LevelMesh l;
            l.owner = &owner;
            l.name = name;
            l.packageName = "fuzzsave";
            l.vertices = vertices.data();
            l.vertexCount = int(vertices.size() / 8);
            l.indices = indices.data();
            l.indexCount = int(indices.size());
            l.phys = phys;
            return l;
        }
    };
    static Mesh* Square(float h, float y)
    {
        Mesh* m = new Mesh;
        const float c[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        for (auto& p : c)
            m->vertices.insert(m->vertices.end(), {p[0], y, p[1], 0, 1, 0, 0, 0});
        m->indices = {0, 2, 1, 0, 3, 2};
        return m;
    }
    // A small pyramid piece above the wall.
    static Mesh* Piece(float x)
    {
        Mesh* m = Square(0.2f, 8.0f);
        for (size_t i = 0; i < m->vertices.size(); i += 8)
            m->vertices[i] += x;
        m->vertices.insert(m->vertices.end(), {x, 8.5f, 0, 0, 1, 0, 0, 0});
        m->indices.insert(m->indices.end(), {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4});
        return m;
    }

    // In a world of its own, or (a fuzz run) in a world the run keeps:
    // ClearLevel empties that one before the next level is built in it.
    SaveLevel() : SaveLevel(nullptr) {}
    explicit SaveLevel(PhysicsWorld* shared) : engine(shared ? *shared->engine : ownEngine)
    {
        if (shared)
            world = shared;
        else
        {
            engine.stateWithoutEngine = 4;
            world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        }
        meshes.emplace_back(Square(20, 0));
        meshes.emplace_back(Square(2, 3));
        meshes.emplace_back(Piece(-0.5f));
        meshes.emplace_back(Piece(0.5f));
        world->ReloadWorld({meshes[0]->Level("floor", false), meshes[1]->Level("wall_statdestShape2", false),
                            meshes[2]->Level("physdest2_a", true), meshes[3]->Level("physdest2_b", true)});
        world->Start(true);
        box.SetPosition(Vector(1, 2, 1));
        world->CreateBoxPhysicsObject(&box, Vector(1, 1, 1), 3);
        pawn.PO[0] = world->CreatePhysicsObject(Vector(-3, 6, 0), Quaternion(1, 0, 0, 0), 100, &pawn, 5.0f, -1, false);
    }
    // What a level and a save loaded into it leave in a kept world and its
    // engine (the level's entities, gone with the last level, took their
    // objects).
    static void ClearLevel(PhysicsWorld* w)
    {
        HavokWorld& hw = *w->havokWorld;
        w->ReleaseStaticMeshes();
        hw.activeMeshes.clear();
        hw.pendingFragments.clear();
        hw.activationSettings.clear();
        hw.initialActiveMeshCount = 0;
        hw.bodiesToRemove.clear();
        hw.maxRecursiveActivationDistance = 3000.0f;
        if (!hw.physicsObjects.empty() || !hw.allObjects.empty())
            __builtin_trap(); // an object outlived its entity
        RestartSteps(w);
        // A save's movement values are the engine's; a new engine has these.
        PhysicsEngine& e = *w->engine;
        static_cast<MovementTweaks&>(e) = MovementTweaks{};
        e.lastAppliedPlayerSpeed = 9.0f;
        e.playerActionRan = false;
        e.stepsPerSecond = 45;
    }
    // Each entity deletes its own object, which leaves the world first.
    PhysicsEngine ownEngine;
    PhysicsEngine& engine;
    PhysicsWorld* world = nullptr;
    std::vector<std::unique_ptr<Mesh>> meshes;
    Entity box, pawn;
};
} // namespace fuzz

// ---------------------------------------------------------------- ragdolls
// A model with a vertical chain of joints (root, upper, lower, hand, tail)
// and the scene of a three-limb ragdoll on it, the same in every run so
// that ragdoll records written from it (the seed corpus) fit it.
#include <fstream>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Platform/PhysicsKit/SceneFile.h"

namespace fuzz
{
struct ChainModel
{
    AnimatedMesh mesh;
    Model model;
    ChainModel()
    {
        const char* names[] = {"root", "upper", "lower", "hand", "tail"};
        const int children[] = {2, 1, 1, 0, 0};
        const float heights[] = {0, 1, 1, 1, -1};
        mesh.skeleton.rootCount = 1;
        for (int i = 0; i < 5; ++i)
        {
            SkeletonJoint j;
            j.name = String(names[i]);
            j.childCount = int8_t(children[i]);
            j.local.SetTranslation(Vector(0, heights[i], 0));
            mesh.skeleton.joints.Add(j);
        }
        mesh.modelName = String("fuzzchain");
        mesh.scale = 1.0f;
        model.mesh = &mesh;
        model.ResourceName = String("fuzzchain");
        model.ragdollSkeleton.Resize(5); // not constructed: set as a model's load does
        for (int j = 0; j < 5; ++j)
            model.ragdollSkeleton[j] = RagdollJointInfo{};
    }
    ~ChainModel() { model.mesh = nullptr; }

    static kit::SceneBody Box(const char* name, kit::Vec3 at)
    {
        kit::SceneBody b;
        b.name = name;
        b.position = at;
        for (int i = 0; i < 8; ++i)
            b.vertices.push_back(kit::Vec3{(i & 1) ? 0.1f : -0.1f, (i & 2) ? 0.1f : -0.1f, (i & 4) ? 0.1f : -0.1f});
        return b;
    }
    // Every constraint and action kind the descriptions know.
    static kit::Scene Scene()
    {
        kit::Scene s;
        s.bodies = {Box("upper", {0, 1, 0}), Box("lower", {0, 2, 0}), Box("hand", {0, 3, 0})};
        const char* kinds[] = {"Ragdoll", "Hinge", "PointToPoint", "StiffSpring", "Prismatic", "Wheel"};
        int k = 0;
        for (const char* kind : kinds)
        {
            kit::SceneConstraint c;
            c.kind = kind;
            c.bodyA = k % 2;
            c.bodyB = k % 2 + 1;
            c.pivotA = kit::Vec3{0, 0.5f, 0};
            c.pivotB = kit::Vec3{0, -0.5f, 0};
            c.limitsOn = k % 2 == 0;
            c.limits[0] = -0.5f;
            c.limits[1] = 0.5f;
            c.limits[4] = 0.3f;
            c.length = 1.0f;
            c.breakable = k == 1;
            c.threshold = 400.0f;
            s.constraints.push_back(c);
            ++k;
        }
        const char* actions[] = {"Dashpot", "AngularDashpot", "Spring", "Drag"};
        for (const char* kind : actions)
        {
            kit::SceneAction a;
            a.kind = kind;
            a.name = kind;
            a.bodyA = 0;
            a.bodyB = 2;
            a.strength = 5;
            a.damping = 0.5f;
            a.restLength = 2;
            s.actions.push_back(a);
        }
        return s;
    }
    static void WriteScene(const std::string& path, const kit::Scene& s)
    {
        const std::vector<uint8_t> bytes = kit::WriteScene(s);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};
} // namespace fuzz

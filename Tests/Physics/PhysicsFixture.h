/*
 * Gives the physics tests hand-built level geometry and a fresh engine with one world per test.
 * Entities made through NewEntity or Box, and meshes passed to Keep, belong to the fixture, which
 * deletes them in TearDown. A mesh is described to the world by the LevelMesh from Level, which
 * points into the FixtureMesh instead of holding its own arrays. What PhysicsEvents reports during
 * a test gathers in events, in order of arrival.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

// A mesh in the level's vertex layout (32-byte records, position first).
struct FixtureMesh
{
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<uint16_t> indices;
    Entity owner{EntityKindWorldMesh};

    void Vertex(float x, float y, float z)
    {
        vertices.insert(vertices.end(), {x, y, z, 0, 1, 0, 0, 0});
    }
    // A square floor of half size h at height y, facing up.
    static FixtureMesh* Floor(float h, float y)
    {
        auto* m = new FixtureMesh;
        m->Vertex(-h, y, -h);
        m->Vertex(h, y, -h);
        m->Vertex(h, y, h);
        m->Vertex(-h, y, h);
        m->indices = {0, 2, 1, 0, 3, 2};
        return m;
    }
    // A grid of n x n squares (2 n^2 triangles) over [-h, h] with bumps.
    static FixtureMesh* Grid(int n, float h)
    {
        auto* m = new FixtureMesh;
        // Each row along z has n + 1 vertices, with heights between 0 and 0.2. Indices are 16-bit,
        // so n can be at most 255.
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                m->Vertex(-h + 2 * h * float(x) / float(n), 0.05f * float((x * 7 + z * 3) % 5),
                          -h + 2 * h * float(z) / float(n));
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                // With n = 2, the square at x = 1, z = 0 gets a = 1, b = 2, c = 4, d = 5. Both
                // triangles wind so that they face up, as in Floor.
                const uint16_t a = uint16_t(z * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                m->indices.insert(m->indices.end(), {a, c, b, b, c, d});
            }
        return m;
    }
    // Adding vertices or indices afterwards can reallocate the arrays and leave the result's
    // pointers dangling.
    LevelMesh Level(const std::string& name, const std::string& package = "") 
    {
        LevelMesh l;
        l.owner = &owner;
        l.name = name;
        l.packageName = package;
        l.vertices = vertices.data();
        l.vertexCount = int(vertices.size() / 8);
        l.indices = indices.data();
        l.indexCount = int(indices.size());
        return l;
    }
};

// An engine and one world, stepping as the engine state says.
class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = new PhysicsEngine;
        engine->stateWithoutEngine = 4;
        world = engine->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        PhysicsEvents::SetSink([this](const std::string& e, const std::vector<PhysicsEvents::Arg>& a) {
            events.push_back({e, a});
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it goes first; an event after the test would
        // otherwise write into a dead object.
        PhysicsEvents::SetSink(nullptr);
        for (Entity* e : entities)
            delete e;
        // The engine goes before the meshes, since its world may have been given pointers into
        // their arrays.
        delete engine;
        for (FixtureMesh* m : meshes)
            delete m;
    }
    Entity* NewEntity(Vector p, int kind = EntityKindPlain)
    {
        Entity* e = new Entity(kind);
        e->Position = p;
        e->Id = int32_t(entities.size() + 1);
        entities.push_back(e);
        return e;
    }
    PhysicsObject* Box(Vector p, float side = 1.0f, int group = 1)
    {
        Entity* e = NewEntity(p);
        PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(side, side, side), group);
        if (po)
            po->SetCollisionGroup(group);
        return po;
    }
    FixtureMesh* Keep(FixtureMesh* m)
    {
        meshes.push_back(m);
        return m;
    }
    HavokWorld& Havok() { return *world->havokWorld; }

    struct Event
    {
        std::string name;
        std::vector<PhysicsEvents::Arg> args;
    };
    PhysicsEngine* engine = nullptr;
    PhysicsWorld* world = nullptr;
    std::vector<Entity*> entities;
    std::vector<FixtureMesh*> meshes;
    std::vector<Event> events;
};

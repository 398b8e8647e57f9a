// Bodies of world meshes made from object packages: their own geometry at
// their scale, or their package's "proxy_" mesh for the hull and triangle
// kinds.
#include "PhysicsFixture.h"

#include <memory>

#include "Core/GFileTestSupport.h"
#include "Core/Object/ObjectPackage.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// A package with a unit crate, its larger proxy, and a second crate with
// no proxy.
class MeshBodies : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        ObjectPackage package("items.dat");
        package.SetOwnsObjects(true);
        auto add = [&](const char* name, Vector lo, Vector hi) {
            WorldMesh* m = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", name));
            std::unique_ptr<WorldMesh> shape(worldtest::MakeBox(name, lo, hi));
            m->CopyFrom(*shape);
            m->RecomputeBox();
        };
        add("crate", Vector(-0.5f, -0.5f, -0.5f), Vector(0.5f, 0.5f, 0.5f));
        add("proxy_crate", Vector(-2, -0.5f, -0.5f), Vector(2, 0.5f, 0.5f));
        add("plain", Vector(-0.5f, -0.5f, -0.5f), Vector(0.5f, 0.5f, 0.5f));
        ASSERT_TRUE(package.Save("items.dat"));
        physics = new PhysicsEngine;
        world = physics->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        world->Start(true);
    }
    void TearDown() override
    {
        // The level deletes its meshes, whose objects have let go of their
        // bodies by then.
        delete physics;
        delete GEngine;
        GEngine = nullptr;
        TempFolderTest::TearDown();
    }
    // The x half-extent of the body the kind makes for the mesh.
    float HalfWidth(const char* name, unsigned long kind, float scale = 1.0f)
    {
        Entity* e = level.CreateEntity(EntityKindWorldMesh, "items.dat", name, scale, false, -1);
        EXPECT_NE(nullptr, e);
        if (!e)
            return 0;
        PhysicsObject* po = world->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), kind, e, 1.0f, -1, true);
        EXPECT_NE(nullptr, po) << name << " kind " << kind;
        if (!po)
            return 0;
        kit::Vec3 mn, mx;
        kit::GetAabb(static_cast<kit::Body*>(po->GetHavokBody()), mn, mx);
        return (mx.x - mn.x) * 0.5f;
    }
    World level;
    PhysicsEngine* physics = nullptr;
    PhysicsWorld* world = nullptr;
};

TEST_F(MeshBodies, HullAndTriangleKindsTakeTheProxyOthersTheMesh)
{
    struct Case
    {
        const char* mesh;
        unsigned long kind;
        float scale;
        float half;
    } const cases[] = {
        {"crate", 7, 1, 2.0f},   // the proxy's hull
        {"crate", 4, 1, 2.0f},   // the proxy's hull, centred
        {"crate", 8, 1, 2.0f},   // the proxy's triangles (their hull moves)
        {"crate", 13, 1, 0.5f},  // flat kinds keep the mesh
        {"plain", 7, 1, 0.5f},   // no proxy: the mesh
        {"plain", 7, 2, 1.0f},   // at the mesh's scale
    };
    for (const Case& c : cases)
    {
        // Flat kinds take one triangle: its extent is at most the mesh's.
        const float h = HalfWidth(c.mesh, c.kind, c.scale);
        if (c.kind == 13)
            EXPECT_LE(h, c.half + 0.1f) << c.mesh << " kind " << c.kind;
        else
            EXPECT_NEAR(c.half, h, 0.15f) << c.mesh << " kind " << c.kind << " scale " << c.scale;
    }
}
} // namespace

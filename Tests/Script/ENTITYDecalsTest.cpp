// The ENTITY decal functions on an engine with a world and a bare graphics
// device: what each returns for a good target, a bad one, one that takes no
// decal and without a graphics device.
#include "ScriptFixture.h"

#include <string>

#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// The target is a box whose top face lies at y = 0 and reaches from -10 to 10 in x and z, so the
// decals spawned at y = 0 lie on that face.
class EntityDecals : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->graphics = new GraphicsDevice;
        floor = worldtest::MakeBox("floor", Vector(-10, -1, -10), Vector(10, 0, 10));
        GEngine->world->AddEntity(floor);
        // Scripts name the box by its id, held in a global that is also called floor.
        Run(("floor = " + std::to_string(floor->Id)).c_str());
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
        ScriptTest::TearDown();
    }
    // Turns a handle stored in a script global into a decal. The kind is checked before the cast,
    // so a handle of 0 or of another entity gives null.
    Decal* DecalOf(const char* global)
    {
        Entity* e = GEngine->world->GetEntityByIndex(int(GlobalNumber(global)));
        return e && e->Kind == EntityKindDecal ? static_cast<Decal*>(e) : nullptr;
    }
    WorldMesh* floor = nullptr;
};

TEST_F(EntityDecals, SpawnedDecalsLieOnTheirTargetAndBadTargetsGiveZero)
{
    Run("d = ENTITY.SpawnDecal(floor, 'bullethole', 1, 0, 2, 0, 1, 0, 2) "
        "o = ENTITY.SpawnOrientedDecal(floor, 'bullethole', 0, 0, 0, 0, 1, 0, 0, 0, 1) "
        "s = ENTITY.SpawnStaticDecal(floor, 'marks/x', 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0) "
        "bad = ENTITY.SpawnDecal(9999, 'bullethole', 0, 0, 0, 0, 1, 0) "
        "badstatic = ENTITY.SpawnStaticDecal(nil, 'x', 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0)");
    Decal* d = DecalOf("d");
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(floor, d->parent);
    EXPECT_GT(d->vertexCount, 0);
    // The last argument, 2, is the scale. The numbers 1, 0, 2 after the name are the position,
    // found again in the last row of the spawn matrix.
    EXPECT_FLOAT_EQ(2.0f, d->decalScale);
    EXPECT_STREQ("bullethole", d->ResourceName.AsChar());
    EXPECT_FLOAT_EQ(1.0f, d->GetSpawnMatrix().m[3][0]);
    EXPECT_FLOAT_EQ(2.0f, d->GetSpawnMatrix().m[3][2]);
    Decal* o = DecalOf("o");
    ASSERT_NE(nullptr, o);
    EXPECT_GT(o->vertexCount, 0);
    Decal* s = DecalOf("s");
    ASSERT_NE(nullptr, s);
    // A static decal has the fixed resource name "static"; the name from the script goes to the
    // texture instead.
    EXPECT_STREQ("static", s->ResourceName.AsChar());
    EXPECT_STREQ("marks/x", s->textureName.AsChar());
    // A bad target gives the number 0, for an unknown handle and for nil alike.
    EXPECT_EQ(0, GlobalNumber("bad"));
    EXPECT_EQ(0, GlobalNumber("badstatic"));

    // UpdateDecal moves the request; the decal, already adopted, keeps no
    // geometry.
    Run("ENTITY.UpdateDecal(floor, d, 3, 0, 3, 0, 1, 0) ENTITY.UpdateDecal(floor, floor, 0, 0, 0, 0, 1, 0)");
    // The first call moves x from 1 to 3. The second names the floor as the decal to update, an
    // entity of the wrong kind.
    EXPECT_FLOAT_EQ(3.0f, d->GetSpawnMatrix().m[3][0]);
    EXPECT_EQ(0, d->vertexCount);
}

TEST_F(EntityDecals, HiddenOrTranslucentTargetsTakeNoDecalAndTheServerGetsNil)
{
    floor->Flags |= 0x40;
    Run("hidden = ENTITY.SpawnDecal(floor, 'bullethole', 0, 0, 0, 0, 1, 0)");
    EXPECT_EQ(0, GlobalNumber("hidden"));
    // The flag is cleared again, so that the next refusal can come only from render group 4.
    floor->Flags &= ~0x40u;
    floor->RenderGroup = 4;
    Run("glass = ENTITY.SpawnOrientedDecal(floor, 'bullethole', 0, 0, 0, 0, 1, 0, 0, 0, 1)");
    EXPECT_EQ(0, GlobalNumber("glass"));
    // The floor would take a decal again, which leaves the absent device as the one reason for the
    // nil.
    floor->RenderGroup = 1;
    delete GEngine->graphics;
    // Cleared at once, because TearDown deletes this pointer again and deleting null does nothing.
    GEngine->graphics = nullptr;
    // The comparison is made in Lua, where nil and the 0 of a refused target are distinct.
    Run("server = ENTITY.SpawnDecal(floor, 'bullethole', 0, 0, 0, 0, 1, 0) isnil = server == nil "
        "ENTITY.ReloadDecalSystem()");
    EXPECT_TRUE(GlobalBool("isnil"));
}
} // namespace

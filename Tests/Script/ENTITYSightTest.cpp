#include "PhysicsLevelFixture.h"

#include "Physics/PhysicsObject.h"

#include <cstdio>
#include <string>

// The ENTITY functions of traces and sight on a level with a floor (the top
// of a box at y = 0) and a wall from x = 4 to 5, with the crate at
// (0, 5, 0) and a target at (10, 1, 0) behind the wall.
class ENTITYSight : public PhysicsLevel
{
protected:
    void SetUp() override
    {
        using worldtest::MakeBox;
        SetUpLevel({MakeBox("floor", Vector(-20, -1, -20), Vector(20, 0, 20)),
                    MakeBox("wall", Vector(4, 0, -5), Vector(5, 5, 5))});
        Run("Floor = WORLD.FindEntityByName('floor'); Wall = WORLD.FindEntityByName('wall')");
        target = AddEntity("target", Vector(10, 1, 0));
        GScript.DoString("Target = %d", target->Id);
    }

    Entity* target = nullptr;
};

// What each function answers for an entity that has no body, for the
// handle 0 and for a handle past the table: its "else" values.
TEST_F(ENTITYSight, EntitiesWithoutABodyGiveTheElseValues)
{
    struct Case
    {
        const char* call;
        const char* expected; // tostring of every result, joined by ","
    };
    const Case cases[] = {
        {"ENTITY.PO_IsFixed(%s)", "true"},
        {"ENTITY.PO_IsPinned(%s)", "false"},
        {"ENTITY.CanLineTraceCollision(%s)", "false"},
        {"ENTITY.PO_GetCollisionGroup(%s)", "0"},
        {"ENTITY.PO_LineTrace(%s, 0, 10, 0, 0, -10, 0)", "false"},
        {"ENTITY.SeesPoint(%s, 0, 1, 0)", "false"},
        {"ENTITY.SeesEntity(%s, Target)", "false"},
        {"ENTITY.SeesEntity(Crate, %s)", "false"},
        {"ENTITY.IsWater(%s)", "false"},
        {"ENTITY.IsFixedMesh(%s)", "false"},
    };
    for (char const* handle : {"Crate", "0", "-3", "100000"})
        for (const Case& c : cases)
        {
            char call[160];
            snprintf(call, sizeof call, c.call, handle);
            const std::string chunk = std::string("local r = {") + call +
                                      "} local t = {} for i = 1, table.getn(r) do t[i] = tostring(r[i]) end "
                                      "Got = table.concat(t, ',')";
            Run(chunk.c_str());
            EXPECT_EQ(c.expected, GlobalString("Got")) << call;
        }
    // A handle that is no number is the readers' argument error.
    GScript.DoBuffer("ENTITY.PO_IsFixed({})", "test");
    ASSERT_FALSE(Alerts().empty());
    EXPECT_NE(std::string::npos, Alerts().back().find("bad argument #1")) << Alerts().back();
}

TEST_F(ENTITYSight, PinsGroupsAndTheTraceSwitchReachTheBody)
{
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); Fixed = ENTITY.PO_IsFixed(Crate); "
        "ENTITY.PO_SetPinned(Crate, true); Pinned = ENTITY.PO_IsPinned(Crate); "
        "ENTITY.PO_SetCollisionGroup(Crate, 7); G7 = ENTITY.PO_GetCollisionGroup(Crate); "
        "ENTITY.PO_SetCollisionGroup(Crate, 0); ENTITY.PO_SetCollisionGroup(Crate); "
        "GKept = ENTITY.PO_GetCollisionGroup(Crate); "
        "Traced = ENTITY.CanLineTraceCollision(Crate); ENTITY.EnableLineTraceCollisions(Crate); "
        "Untraced = ENTITY.CanLineTraceCollision(Crate); ENTITY.PO_SetPinned(Crate); "
        "Unpinned = ENTITY.PO_IsPinned(Crate)");
    EXPECT_FALSE(GlobalBool("Fixed"));
    EXPECT_TRUE(GlobalBool("Pinned"));
    EXPECT_EQ(7, GlobalNumber("G7"));
    EXPECT_EQ(7, GlobalNumber("GKept")) << "group 0, or none, changes nothing";
    EXPECT_TRUE(GlobalBool("Traced"));
    EXPECT_FALSE(GlobalBool("Untraced")) << "the flag defaults to false";
    EXPECT_FALSE(GlobalBool("Unpinned"));
    EXPECT_TRUE(crate->GetPO()->IsPinned() == false);
}

TEST_F(ENTITYSight, ALineTraceAgainstOneEntity)
{
    // The crate's own body, and only it: the floor under it is not seen.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); ENTITY.PO_SetPinned(Crate, true); "
        "N = select('#', ENTITY.PO_LineTrace(Crate, 0, 10, 0, 0, -10, 0)); "
        "Hit, Dist, X, Y, Z, NX, NY, NZ, Body, Id = ENTITY.PO_LineTrace(Crate, 0, 10, 0, 0, -10, 0); "
        "Same = (Body == ENTITY.PO_GetPhysicsBody(Crate)); "
        "MissN = select('#', ENTITY.PO_LineTrace(Crate, 3, 10, 3, 3, -10, 3))");
    EXPECT_EQ(10, GlobalNumber("N"));
    EXPECT_TRUE(GlobalBool("Hit"));
    EXPECT_NEAR(5.5, GlobalNumber("Y"), 0.01);
    EXPECT_NEAR(4.5, GlobalNumber("Dist"), 0.01);
    EXPECT_NEAR(1.0, GlobalNumber("NY"), 1e-3);
    EXPECT_TRUE(GlobalBool("Same"));
    EXPECT_EQ(crate->Id, GlobalNumber("Id"));
    EXPECT_EQ(1, GlobalNumber("MissN")) << "a miss is the single value false";

    // A fixed world mesh without a body in play is traced through the
    // level's static collision.
    Run("FN = select('#', ENTITY.PO_LineTrace(Floor, 1, 10, 1, 1, -10, 1)); "
        "FHit, FDist, FX, FY, FZ, FNX, FNY, FNZ, FBody, FId = ENTITY.PO_LineTrace(Floor, 1, 10, 1, 1, -10, 1); "
        "WallMiss = ENTITY.PO_LineTrace(Wall, 1, 10, 1, 1, -10, 1); "
        "NotANumber = ENTITY.PO_LineTrace(Floor, 0/0, 10, 1, 1, -10, 1)");
    EXPECT_EQ(10, GlobalNumber("FN"));
    EXPECT_NEAR(0.0, GlobalNumber("FY"), 1e-4);
    EXPECT_EQ(GlobalNumber("Floor"), GlobalNumber("FId"));
    EXPECT_FALSE(GlobalBool("WallMiss")) << "the wall's own collision is not under that line";
    EXPECT_FALSE(GlobalBool("NotANumber"));
}

TEST_F(ENTITYSight, WorldMeshesAreFixedAndWaterByTheirFlags)
{
    Run("FloorFixed = ENTITY.IsFixedMesh(Floor); FloorWater = ENTITY.IsWater(Floor)");
    EXPECT_TRUE(GlobalBool("FloorFixed"));
    EXPECT_FALSE(GlobalBool("FloorWater"));
    Entity* wall = GEngine->world->GetEntityByIndex(int(GlobalNumber("Wall")));
    ASSERT_NE(nullptr, wall);
    for (uint32_t bit : {uint32_t(WorldMesh::FlagWater), uint32_t(WorldMesh::FlagVtfWater)})
    {
        wall->Flags |= bit;
        Run("W = ENTITY.IsWater(Wall)");
        EXPECT_TRUE(GlobalBool("W")) << std::hex << bit;
        wall->Flags &= ~bit;
    }
    crate->Flags |= WorldMesh::FlagWater;
    Run("CrateWater = ENTITY.IsWater(Crate)");
    EXPECT_FALSE(GlobalBool("CrateWater")) << "only world meshes are water";
}

// A viewer without a body looks from its place at the target's: a clear
// line sees, the wall hides. The target's own body must not stop the line,
// so it is kept out of traces.
TEST_F(ENTITYSight, ABodilessViewerSeesAlongAClearLine)
{
    Run("ENTITY.PO_SimpleShapeCreate(Target, 20, 3, 0.2, 0.2, 0.2); ENTITY.PO_SetPinned(Target, true); "
        "ENTITY.EnableLineTraceCollisions(Target, false)");
    crate->SetPosition(Vector(0, 1, 0));
    Run("Hidden = ENTITY.SeesEntity(Crate, Target)");
    EXPECT_FALSE(GlobalBool("Hidden")) << "the wall stands between them";
    crate->SetPosition(Vector(10, 1, 4.5f));
    Run("Seen = ENTITY.SeesEntity(Crate, Target)");
    EXPECT_TRUE(GlobalBool("Seen"));
    Run("NoBody = ENTITY.SeesEntity(Target, Crate)");
    EXPECT_FALSE(GlobalBool("NoBody")) << "a viewer with a body needs a target with one";
}

/*
 * Drives the FOGVOL script functions against a live world and checks both what scripts get back
 * and what lands in the volume's own fields. Scripts know the volume only by its Id, held in the
 * global v. The engine and world exist only between SetUp and TearDown of each test, so every test
 * starts from the default white colour and distance 20.
 */
#include "ScriptFixture.h"

#include "Entities/Volume.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

// FOGVOL on a world holding one fog volume (global v) and one light
// (global l).
class FogVolLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
        WorldMesh* box = worldtest::MakeBox("fog_volfog", Vector(0, 0, 0), Vector(1, 1, 1));
        volume = new Volume(*box, Volume::TypeFog);
        // The volume was built from *box and lives on until after the test, so it must not refer
        // to the box any more.
        delete box;
        GEngine->world->AddEntity(volume);
        GEngine->world->volumes.Add(volume);
        Run(("v = " + std::to_string(volume->Id) + " l = ENTITY.Create(2) WORLD.AddEntity(l)").c_str());
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    Volume* volume = nullptr;
};

TEST_F(FogVolLibrary, SetupWritesColourAndDistanceAndGetPropertiesReadsThem)
{
    Run("r, g, b, d = FOGVOL.GetProperties(v)");
    EXPECT_EQ(255, GlobalNumber("r")) << "a new volume is white";
    EXPECT_EQ(20, GlobalNumber("d"));
    Run("FOGVOL.Setup(v, 0x00336699, 50) r, g, b, d = FOGVOL.GetProperties(v)");
    EXPECT_EQ(0x00336699u, volume->color.argb);
    EXPECT_EQ(50.0f, volume->fogDistance);
    EXPECT_EQ(51, GlobalNumber("r"));
    EXPECT_EQ(102, GlobalNumber("g"));
    EXPECT_EQ(153, GlobalNumber("b"));
    EXPECT_EQ(50, GlobalNumber("d"));
    // All 32 bits of the colour; a distance that is no finite number keeps
    // the volume's.
    Run("FOGVOL.Setup(v, -1, 0/0) FOGVOL.Setup(v, 0x80FF0000, 1/0)");
    // Only the last colour shows here, but 50 must have survived both the NaN and the infinity.
    EXPECT_EQ(0x80FF0000u, volume->color.argb);
    EXPECT_EQ(50.0f, volume->fogDistance);
    // No distance at all writes 0.
    Run("FOGVOL.Setup(v, 0x00102030) r, g, b, d = FOGVOL.GetProperties(v)");
    EXPECT_EQ(0x00102030u, volume->color.argb);
    EXPECT_EQ(0.0f, volume->fogDistance);
    EXPECT_EQ(0, GlobalNumber("d"));
}

TEST_F(FogVolLibrary, ABadHandleDoesNothingAndGetsNoResults)
{
    // 'v' in quotes is a string, not the global v, and l is an entity of the wrong kind.
    for (char const* handle : {"0", "l", "'v'", "nil", "99"})
    {
        SCOPED_TRACE(handle);
        Run((std::string("FOGVOL.Setup(") + handle + ", 0, 5) n = select('#', FOGVOL.GetProperties(" + handle +
             "))")
                .c_str());
        EXPECT_EQ(0, GlobalNumber("n"));
        EXPECT_EQ(0x00FFFFFFu, volume->color.argb);
        EXPECT_EQ(20.0f, volume->fogDistance);
    }
}

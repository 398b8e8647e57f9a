#include "ScriptFixture.h"

#include "Menu/KilnMenu.h"
#include "Physics/PhysicsEngine.h"
#include "Render/Device/GraphicsDevice.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

class WORLDLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/ghworldXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_temp = std::string(pattern) + "/";
        GScript.SetGlobalString("Dir", m_temp.c_str());
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        Run("MenuLocalLoadingScreenObjectsOverall = 0; MenuLocalLoadingScreenObjectsCounter = 0; "
            "Rendered = 0; function Menu_RenderLoadingScreen(n) Rendered = n end");
    }

    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::error_code ec;
        fs::remove_all(m_temp, ec);
        ScriptTest::TearDown();
    }

    void WriteLevel()
    {
        using namespace worldtest;
        ASSERT_TRUE(WritePackage((m_temp + "level.miw").c_str(),
                                 {MakeBox("zone_a", Vector(0, 0, 0), Vector(10, 10, 10)),
                                  MakeBox("zone_b", Vector(10, 0, 0), Vector(20, 10, 10)),
                                  MakeQuad("portal_ab", Vector(10, 2, 2), Vector(10, 6, 2), Vector(10, 6, 6),
                                           Vector(10, 2, 6)),
                                  MakeBox("floor", Vector(0, -1, 0), Vector(20, 0, 10))}));
    }

    std::string m_temp;
};

TEST_F(WORLDLibrary, LoadMapWithoutAScaleKeepsTheLevelsSize)
{
    WriteLevel();
    Run("WORLD.SetInLoadingScreen(true); WORLD.LoadMap(Dir .. 'level.miw', 'Level'); "
        "WORLD.SetInLoadingScreen(false)");
    World* world = GEngine->world;
    EXPECT_EQ(1.0f, world->WorldScale);
    EXPECT_STREQ("level.miw", world->MapFileName.AsChar());
    EXPECT_STREQ("level", world->MapName.AsChar());
    EXPECT_STREQ("Level", world->LevelName.AsChar());
    EXPECT_EQ(4, GlobalNumber("MenuLocalLoadingScreenObjectsOverall"));
    EXPECT_EQ(4, GlobalNumber("Rendered"));
    Run("WORLD.Init()");
    ASSERT_NE(nullptr, world->physicsWorld);
    EXPECT_EQ(0.5f, world->physicsWorld->Friction);
    EXPECT_EQ(Vector(20, 10, 10), world->zones[1]->Box.max); // not shrunk to a point
    Run("Portals = table.getn(WORLD.EnumeratePortals()); Name = WORLD.EnumeratePortals()[1]; "
        "Meshes = 0; for id, name in pairs(WORLD.GetEntityList(1)) do Meshes = Meshes + 1; MeshName = name end; "
        "File = WORLD.GetFileName()");
    EXPECT_EQ(1, GlobalNumber("Portals"));
    EXPECT_EQ("portal_ab", GlobalString("Name"));
    EXPECT_EQ(1, GlobalNumber("Meshes"));
    EXPECT_EQ("floor", GlobalString("MeshName"));
    EXPECT_EQ("level.miw", GlobalString("File"));

    Run("WORLD.Release()");
    EXPECT_EQ(0, world->zones.count);
    EXPECT_EQ(nullptr, world->physicsWorld);
    EXPECT_EQ(0, GEngine->physics->worlds.count);
}

TEST_F(WORLDLibrary, WithAGraphicsDeviceTheLoadingScreenAdvances)
{
    WriteLevel();
    GEngine->graphics = new GraphicsDevice;
    ASSERT_NE(nullptr, GEngine->graphics->menu);
    LoadingScreen& screen = GEngine->graphics->menu->loadingScreen;
    Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); WORLD.Init()");
    EXPECT_TRUE(screen.Active);
    EXPECT_EQ(4 + 10, screen.OverallSteps);
    EXPECT_EQ(4 + 5, screen.DoneSteps);
    EXPECT_STREQ("World init done", screen.Text.AsChar());
    Run("WORLD.Release()");
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}

TEST_F(WORLDLibrary, TheRestoringFormRebuildsTheLevelWithoutTheLoadingScreen)
{
    WriteLevel();
    GEngine->graphics = new GraphicsDevice;
    LoadingScreen& screen = GEngine->graphics->menu->loadingScreen;
    World* world = GEngine->world;
    Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level', 2); WORLD.Init()");
    const int steps = screen.DoneSteps;
    const int statics = world->physicsWorld->GetStaticMeshCount();
    ASSERT_GT(statics, 0);
    // Taken down for a save, the map loaded again (its own objects advance
    // the screen), then the restoring form of the start.
    Run("WORLD.Release(true, nil, true); WORLD.LoadMap(Dir .. 'level.miw', 'Level', 2)");
    EXPECT_EQ(0, world->zones[0]->Portals.count);
    const int afterLoad = screen.DoneSteps;
    Run("WORLD.Init(1, 0.5, 0.5, 5, 0.3, false, true)");
    EXPECT_EQ(afterLoad, screen.DoneSteps) << "the restoring form shows no build steps";
    EXPECT_GT(afterLoad, steps);
    ASSERT_NE(nullptr, world->physicsWorld);
    EXPECT_EQ(statics, world->physicsWorld->GetStaticMeshCount());
    // The level's structure is back: scaled once, zones linked by the portal,
    // the static-mesh pool live.
    EXPECT_EQ(Vector(40, 20, 20), world->zones[1]->Box.max);
    EXPECT_EQ(1, world->zones[0]->Portals.count);
    EXPECT_TRUE(world->initialised);
    Run("WORLD.Release()");
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}

TEST_F(WORLDLibrary, APhysicsWorldGoneWithItsEngineIsNotDeletedAgain)
{
    WriteLevel();
    Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); WORLD.Init()");
    ASSERT_NE(nullptr, GEngine->world->physicsWorld);
    // The engine's physics goes (a switch to the spectator state) and
    // comes back before the level is released.
    delete GEngine->physics;
    GEngine->physics = new PhysicsEngine;
    Run("WORLD.Init()");
    EXPECT_EQ(1, GEngine->physics->worlds.count);
    delete GEngine->physics;
    GEngine->physics = nullptr;
    Run("WORLD.Release()");
    EXPECT_EQ(nullptr, GEngine->world->physicsWorld);
    GEngine->physics = new PhysicsEngine;
}

TEST_F(WORLDLibrary, LoadMapIgnoresOtherFilesAndInitNeedsPhysics)
{
    Run("WORLD.LoadMap(Dir .. 'notes.txt', 'x', 2)");
    EXPECT_STREQ("notes.txt", GEngine->world->MapFileName.AsChar());
    EXPECT_EQ(1.0f, GEngine->world->WorldScale);
    delete GEngine->physics;
    GEngine->physics = nullptr;
    Run("WORLD.Init()");
    EXPECT_EQ(nullptr, GEngine->world->physicsWorld);
}

TEST_F(WORLDLibrary, PreprocessMIWAddsTangentsOnceAndKeepsAPreparedPackage)
{
    WriteLevel();
    const std::string path = m_temp + "level.miw";
    Run("FS.PreprocessMIW(Dir .. 'level.miw')");
    const std::string once = Slurp(path);
    DynamicArray<WorldMesh*> meshes = World::LoadMeshPakArray(path.c_str());
    ASSERT_EQ(4, meshes.count);
    EXPECT_EQ(meshes[0]->vertices.count, meshes[0]->tangents.count);
    for (int i = 0; i < meshes.count; ++i)
        delete meshes[i];
    Run("FS.PreprocessMIW(Dir .. 'level.miw')");
    EXPECT_EQ(once, Slurp(path));

    // A damaged package is left exactly as it is; other names do nothing.
    std::string damaged = once;
    damaged[0] ^= 0x55;
    std::ofstream(path, std::ios::binary) << damaged;
    Run("FS.PreprocessMIW(Dir .. 'level.miw'); FS.PreprocessMIW(Dir .. 'level.dat')");
    EXPECT_EQ(damaged, Slurp(path));
}

TEST_F(WORLDLibrary, TheSampleLevelIsAlreadyPrepared)
{
    const std::string sample = std::string(GH_TEST_BINARY_DIR) + "/Data/Maps/DM_Sacred.miw";
    if (!fs::exists(sample))
        GTEST_SKIP() << "the sample level is not built";
    fs::copy_file(sample, m_temp + "sample.miw");
    Run("FS.PreprocessMIW(Dir .. 'sample.miw')");
    EXPECT_EQ(Slurp(sample), Slurp(m_temp + "sample.miw"));
}

/*
 * Drives the WORLD script functions, and FS.PreprocessMIW, against a real world and physics engine
 * built for each test. Tests write a small map package to a temporary folder, load it with
 * WORLD.LoadMap, start it with WORLD.Init and take it down with WORLD.Release, then compare the
 * C++ objects and Lua globals with what the scripts asked for. Loading comes before Init, which
 * builds the physics world and links the zones. The later tests cover rebuilding a level for a
 * save, breakable glass, a separate collision scene, and volumes looked up by name. They share the
 * global GEngine, so whatever a test replaces there must be put back or cleared before teardown.
 */
#include "ScriptFixture.h"

#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Physics/PhysicsEngine.h"
#include "Render/Device/GraphicsDevice.h"
#include "Physics/HitData.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/PhysicsKit/SceneFile.h"
#include "Platform/Window/MessageBox.h"
#include "World/Glass.h"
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
// Returns the file's bytes unchanged, for exact comparison before and after a call. Binary mode
// prevents newline translation, and a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// Owns a temporary folder and a fresh engine holding a world and a physics engine, but no graphics
// device or input system. Tests that need those two set them and clear them again themselves.
class WORLDLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/ghworldXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The slash is part of the stored path because both the scripts and the C++ code append
        // file names directly.
        m_temp = std::string(pattern) + "/";
        GScript.SetGlobalString("Dir", m_temp.c_str());
        // The engine object comes first, since the world and the physics engine are stored in it.
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        // Stands in for the menu script: the counters start at zero and the render function keeps
        // the last number passed to it, so tests can see how far loading got.
        Run("MenuLocalLoadingScreenObjectsOverall = 0; MenuLocalLoadingScreenObjectsCounter = 0; "
            "Rendered = 0; function Menu_RenderLoadingScreen(n) Rendered = n end");
    }

    void TearDown() override
    {
        // The world goes before the physics engine and the engine object last, because the other
        // two are reached through it. Each pointer is cleared at once, so later destructors do not
        // find a dangling one.
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not cut
        // teardown short.
        fs::remove_all(m_temp, ec);
        ScriptTest::TearDown();
    }

    // Writes two zone boxes that meet at x = 10, a portal quad lying in that shared plane, and a
    // floor under both with its top at y = 0. That makes four objects for the loading counters, of
    // which the floor alone ends up as a mesh entity.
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
    // No scale was passed, so it must default to 1; a default of 0 would collapse the zone boxes
    // checked below to a point.
    EXPECT_EQ(1.0f, world->WorldScale);
    EXPECT_STREQ("level.miw", world->MapFileName.AsChar());
    EXPECT_STREQ("level", world->MapName.AsChar());
    EXPECT_STREQ("Level", world->LevelName.AsChar());
    EXPECT_EQ(4, GlobalNumber("MenuLocalLoadingScreenObjectsOverall"));
    // The last number rendered equals the object count, so the progress reached the end.
    EXPECT_EQ(4, GlobalNumber("Rendered"));
    Run("WORLD.Init()");
    ASSERT_NE(nullptr, world->physicsWorld);
    EXPECT_EQ(0.5f, world->physicsWorld->Friction);
    EXPECT_EQ(Vector(20, 10, 10), world->zones[1]->Box.max); // not shrunk to a point
    // The entity list is keyed by id, not by 1..n, so it has to be counted with pairs. The zones
    // and the portal must not turn up in it.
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
    // Release must also take the physics world out of the engine's list; clearing the world's own
    // pointer is not enough.
    EXPECT_EQ(0, GEngine->physics->worlds.count);
}

namespace
{
// Notes the order of the calls leaving the loading screen makes.
class CallOrderInput : public InputSystem
{
public:
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    void SetUseDInput(bool) override {}
    bool GetUseDInput() override { return false; }
    // Runs the real reset as well, so the test sees the base behaviour and not just the recorded
    // word.
    void Reset() override
    {
        InputSystem::Reset();
        calls += "reset ";
    }
    void UpdateMousePosition() override { calls += "update "; }
    void CenterMouse() override { calls += "centre "; }
    std::string calls;
};
} // namespace

TEST_F(WORLDLibrary, LeavingTheLoadingScreenResetsInputAndCentresTheMouse)
{
    CallOrderInput input;
    // The engine is lent a local object, so the pointer has to be cleared before this test
    // returns.
    GEngine->input = &input;
    Run("WORLD.SetInLoadingScreen(true)");
    EXPECT_TRUE(GEngine->world->InLoadingScreen);
    EXPECT_EQ("", input.calls) << "entering it touches no input";
    Run("WORLD.SetInLoadingScreen(false)");
    EXPECT_FALSE(GEngine->world->InLoadingScreen);
    // The order matters here, not just the calls: input state is cleared, the mouse position read,
    // and then the mouse centred.
    EXPECT_EQ("reset update centre ", input.calls);
    GEngine->input = nullptr;
    Run("WORLD.SetInLoadingScreen()"); // no input system: the flag alone
    EXPECT_FALSE(GEngine->world->InLoadingScreen);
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
    // Four steps come from the map's objects and five from Init, so 9 of the 14 are done when the
    // level has started.
    EXPECT_EQ(4 + 5, screen.DoneSteps);
    EXPECT_STREQ("World init done", screen.Text.AsChar());
    // The level is released while the device still exists. The fixture's teardown has no step for
    // the device, so the test deletes it.
    Run("WORLD.Release()");
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}

// Follows the path a save takes: a normal start, a release in the restoring form, a second load,
// then Init with its last argument true. The second start must give the same level as the first
// without moving the loading screen.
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
    // The zones exist after loading but are not linked yet; that is left to Init.
    EXPECT_EQ(0, world->zones[0]->Portals.count);
    const int afterLoad = screen.DoneSteps;
    Run("WORLD.Init(1, 0.5, 0.5, 5, 0.3, false, true)");
    EXPECT_EQ(afterLoad, screen.DoneSteps) << "the restoring form shows no build steps";
    // Loading did advance the screen the second time, so the unchanged count above belongs to Init
    // alone.
    EXPECT_GT(afterLoad, steps);
    ASSERT_NE(nullptr, world->physicsWorld);
    EXPECT_EQ(statics, world->physicsWorld->GetStaticMeshCount());
    // The level's structure is back: scaled once, zones linked by the portal,
    // the static-mesh pool live.
    EXPECT_EQ(Vector(40, 20, 20), world->zones[1]->Box.max);
    // The portal list was empty after the load, so this link was made by the restoring Init.
    EXPECT_EQ(1, world->zones[0]->Portals.count);
    EXPECT_TRUE(world->initialised);
    Run("WORLD.Release()");
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}

// The world keeps a pointer to a physics world that dies with its physics engine. Both Init and
// Release have to cope with that, whether a new engine has taken the old one's place or there is
// none.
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
    // The new engine started with an empty list, so the second Init has built a physics world of
    // its own and registered it once.
    EXPECT_EQ(1, GEngine->physics->worlds.count);
    delete GEngine->physics;
    GEngine->physics = nullptr;
    Run("WORLD.Release()");
    EXPECT_EQ(nullptr, GEngine->world->physicsWorld);
    // Puts back the state that SetUp left, a world with a physics engine, for teardown.
    GEngine->physics = new PhysicsEngine;
}

TEST_F(WORLDLibrary, LoadMapIgnoresOtherFilesAndInitNeedsPhysics)
{
    // The file name is recorded even though the extension is not a map's. The scale of 2 is not,
    // so WorldScale stays 1.
    Run("WORLD.LoadMap(Dir .. 'notes.txt', 'x', 2)");
    EXPECT_STREQ("notes.txt", GEngine->world->MapFileName.AsChar());
    EXPECT_EQ(1.0f, GEngine->world->WorldScale);
    delete GEngine->physics;
    GEngine->physics = nullptr;
    Run("WORLD.Init()");
    EXPECT_EQ(nullptr, GEngine->world->physicsWorld);
}

// Runs the preparation twice on one package: the first run gives the meshes their tangents, and
// the second must leave the bytes identical.
TEST_F(WORLDLibrary, PreprocessMIWAddsTangentsOnceAndKeepsAPreparedPackage)
{
    WriteLevel();
    const std::string path = m_temp + "level.miw";
    Run("FS.PreprocessMIW(Dir .. 'level.miw')");
    const std::string once = Slurp(path);
    DynamicArray<WorldMesh*> meshes = World::LoadMeshPakArray(path.c_str());
    ASSERT_EQ(4, meshes.count);
    // One tangent for each vertex, so the two arrays can be walked with the same index.
    EXPECT_EQ(meshes[0]->vertices.count, meshes[0]->tangents.count);
    // The meshes were loaded outside any world, so the test has to delete them itself.
    for (int i = 0; i < meshes.count; ++i)
        delete meshes[i];
    Run("FS.PreprocessMIW(Dir .. 'level.miw')");
    EXPECT_EQ(once, Slurp(path));

    // A damaged package is left exactly as it is; other names do nothing.
    std::string damaged = once;
    // XOR with a non-zero value changes the byte whatever it held, so the header is sure to
    // differ.
    damaged[0] ^= 0x55;
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the script opens the file.
    std::ofstream(path, std::ios::binary) << damaged;
    Run("FS.PreprocessMIW(Dir .. 'level.miw'); FS.PreprocessMIW(Dir .. 'level.dat')");
    EXPECT_EQ(damaged, Slurp(path));
}

TEST_F(WORLDLibrary, TheSampleLevelIsAlreadyPrepared)
{
    const std::string sample = std::string(GH_TEST_BINARY_DIR) + "/Data/Maps/DM_Sacred.miw";
    if (!fs::exists(sample))
        GTEST_SKIP() << "the sample level is not built";
    // Works on a copy so that a failing run cannot alter the built sample that other runs read.
    fs::copy_file(sample, m_temp + "sample.miw");
    Run("FS.PreprocessMIW(Dir .. 'sample.miw')");
    EXPECT_EQ(Slurp(sample), Slurp(m_temp + "sample.miw"));
}

// A level with a breakable pane across the floor: the pane breaks from a
// script, its pieces fall, and a save taken then brings them back into the
// level rebuilt for it; a damaged save leaves the panes as they were.
TEST_F(WORLDLibrary, APaneBrokenByAScriptComesBackBrokenFromASave)
{
    using namespace worldtest;
    // The pane stands on the floor, 2 wide, 2 high and 0.04 thick around z = 0, in the way of the
    // script's trace from z = 3 to z = -3 at height 1.
    ASSERT_TRUE(WritePackage((m_temp + "level.miw").c_str(),
                             {MakeBox("floor", Vector(-10, -1, -10), Vector(10, 0, 10)),
                              MakeBox("breakglass_window", Vector(-1, 0, -0.02f), Vector(1, 2, 0.02f))}));
    // This setting is not part of the fixture, so the test switches it on here and off again in
    // its last line.
    SetMessageBoxServerProcess(true);
    GScript.SetGlobalString("Path", (m_temp + "slot.sav").c_str());
    // The trace supplies the body and hit point that CheckStartGlass needs. The second call hits
    // glass that is already broken: it still answers true but must not send a second message.
    Run("SaveGame = {} function SaveGame:AfterLoadEntities() end Broken = 0 "
        "function Game_GetMsg(m) if string.find(m, 'BROKEN_GLASS') then Broken = Broken + 1 end end "
        "WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); WORLD.Init(); "
        "hit, d, x, y, z, nx, ny, nz, Body = WORLD.LineTrace(0, 1, 3, 0, 1, -3); "
        "Glass = WORLD.CheckStartGlass(Body, x, y, z); Again = WORLD.CheckStartGlass(Body, x, y, z)");
    World* world = GEngine->world;
    ASSERT_EQ(1, world->glasses.count);
    Glass* glass = world->glasses.data[0];
    EXPECT_TRUE(GlobalBool("Glass"));
    EXPECT_TRUE(GlobalBool("Again"));
    EXPECT_EQ(1.0, GlobalNumber("Broken"));
    ASSERT_TRUE(glass->broken);
    ASSERT_GT(glass->pieces.count, 4);
    const int pieces = glass->pieces.count;
    // Thirty steps of 1/45 second, about 0.67 seconds of falling. The physics steps first, then
    // its results go to the entities, then the world ticks.
    for (int i = 0; i < 30; ++i)
    {
        world->physicsWorld->Tick(1.0f / 45.0f);
        world->physicsWorld->UpdateEntities(0);
        world->Tick(1.0f / 45.0f);
    }
    // Positions are copied out because the pieces themselves do not survive the release below.
    std::vector<Vector> at;
    for (int i = 0; i < pieces; ++i)
        at.push_back(glass->pieces.data[i]->GetPosition());
    EXPECT_LT(at[0].y, glass->pane->GetCenter().y) << "the pieces fell";
    Run("Saved = WORLD.SaveGame(Path)");
    ASSERT_TRUE(GlobalBool("Saved"));

    // LoadGame needs a level that has already been rebuilt, so the release, load and restoring
    // Init come first.
    Run("WORLD.Release(true, nil, true); WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); "
        "WORLD.Init(1, 0.5, 0.5, 5, 0.3, false, true); Loaded = WORLD.LoadGame(Path)");
    ASSERT_TRUE(GlobalBool("Loaded"));
    ASSERT_EQ(1, world->glasses.count);
    // Fetched again because the release and rebuild leave the earlier pointer stale.
    glass = world->glasses.data[0];
    EXPECT_TRUE(glass->broken);
    // A broken pane is still held by its glass but is out of the world; its pieces take its place
    // there.
    EXPECT_EQ(nullptr, glass->pane->world);
    ASSERT_EQ(pieces, glass->pieces.count);
    for (int i = 0; i < pieces; ++i)
    {
        ASSERT_NE(nullptr, glass->pieces.data[i]);
        EXPECT_EQ(world, glass->pieces.data[i]->world);
        // The pieces return to where they had fallen, not to their places in the whole pane.
        EXPECT_LT((glass->pieces.data[i]->GetPosition() - at[size_t(i)]).Length(), 1e-4f) << i;
        ASSERT_NE(nullptr, glass->pieces.data[i]->GetPO());
    }
    EXPECT_EQ(nullptr, world->physicsWorld->GetStaticMesh(glass->pane)) << "the broken pane stops nothing";

    // A save cut short: the load fails and the panes stay as they were.
    std::string bytes = Slurp(m_temp + "slot.sav");
    {
        // The inner block closes the stream before the script reads the file. Dropping the last
        // three bytes leaves a save that begins correctly and ends too soon.
        std::ofstream out(m_temp + "slot.sav", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size() - 3));
    }
    Run("Again = WORLD.LoadGame(Path)");
    EXPECT_FALSE(GlobalBool("Again"));
    glass = world->glasses.data[0];
    EXPECT_TRUE(glass->broken);
    ASSERT_EQ(pieces, glass->pieces.count);
    // Walks the world's own entity list, since the glass could hold the right number while
    // duplicates from the failed load stayed in the world. The kind is tested before the cast, so
    // other entities are not treated as meshes.
    int inWorld = 0;
    for (Entity* e = world->firstEntity; e; e = e->Next)
        inWorld += e->Kind == EntityKindWorldMesh && glass->HoldsPiece(static_cast<WorldMesh*>(e));
    EXPECT_EQ(pieces, inWorld) << "each piece once, none left over";
    Run("WORLD.Release()");
    SetMessageBoxServerProcess(false);
}

// A physics scene beside the map gives the level its static collision, in
// the first start and in the restoring one; without it the meshes do.
TEST_F(WORLDLibrary, ASceneBesideTheMapGivesTheLevelItsCollision)
{
    WriteLevel();
    kit::Scene scene;
    kit::SceneBody floor;
    floor.name = "deep";
    floor.fixed = true;
    // A square of 100 by 100 at y = -5, well below the map's floor at y = 0, so the height of a
    // hit tells which of the two gave the collision. Both triangles are wound so that their
    // right-hand normals point up.
    floor.vertices = {{-50, -5, -50}, {50, -5, -50}, {50, -5, 50}, {-50, -5, 50}};
    floor.triangles = {0, 2, 1, 0, 3, 2};
    scene.bodies.push_back(floor);
    const std::vector<uint8_t> bytes = kit::WriteScene(scene);
    std::ofstream(m_temp + "level.hke", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    World* world = GEngine->world;
    // Traces down through both possible floors and returns the height of the hit. A miss gives
    // 1e9, which fails the comparisons below. The physics world is looked up at each call, so the
    // lambda stays usable after a rebuild.
    auto floorHeight = [world] {
        HitData hit;
        return world->physicsWorld->LineTraceFixedGeom(Vector(5, 0.5f, 5), Vector(5, -20, 5), hit) ? hit.point.y
                                                                                                   : 1e9f;
    };
    Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); WORLD.Init()");
    EXPECT_EQ(m_temp + "level.hke", world->physicsSceneName.AsChar());
    EXPECT_EQ(1, world->physicsWorld->GetStaticMeshCount());
    // The trace would meet the map's floor at 0 first, so a hit at -5 shows that the scene
    // replaces the mesh collision and is not added to it.
    EXPECT_NEAR(-5.0f, floorHeight(), 1e-4f);
    Run("WORLD.Release(true, nil, true); WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); "
        "WORLD.Init(1, 0.5, 0.5, 5, 0.3, false, true)");
    EXPECT_EQ(1, world->physicsWorld->GetStaticMeshCount());
    EXPECT_NEAR(-5.0f, floorHeight(), 1e-4f);
    Run("WORLD.Release()");
    EXPECT_EQ(0, world->physicsSceneName.Len());
    // With the scene file gone, the same map must fall back to its own meshes.
    fs::remove(m_temp + "level.hke");
    Run("WORLD.LoadMap(Dir .. 'level.miw', 'Level', 1); WORLD.Init()");
    EXPECT_EQ(0, world->physicsSceneName.Len());
    EXPECT_NEAR(0.0f, floorHeight(), 1e-4f) << "the level's own floor";
    Run("WORLD.Release()");
}

// Mesh groups by their active group number (the low 8 bits of the script's
// integer), and the pieces of the last item explosion read back in order.
TEST_F(WORLDLibrary, MeshGroupsAndTheLastExplodedPiecesReachScripts)
{
    World* world = GEngine->world;
    // These meshes live on the stack and the world is given their addresses, so they must leave
    // its list before the test returns.
    WorldMesh a, b;
    a.activeGroup = 3;
    b.activeGroup = 4;
    world->meshes.Add(&a);
    world->meshes.Add(&b);
    // 259 is 256 + 3, so its low 8 bits select group 3: mesh a is hidden and b is not.
    Run("WORLD.EnableDrawMeshGroup(259, false)");
    EXPECT_TRUE(a.Flags & EntityFlagNoDraw);
    EXPECT_FALSE(b.Flags & EntityFlagNoDraw);
    // Leaving out the second argument means enable, which clears the flag again.
    Run("WORLD.EnableDrawMeshGroup(3)");
    EXPECT_FALSE(a.Flags & EntityFlagNoDraw);
    Run("WORLD.SetTimeToDeleteMeshGroup(3, 0/0, 1)"); // refused: not a number
    Run("WORLD.SetTimeToDeleteMeshGroup(4, 0)");      // at once: meshes without bodies stay
    EXPECT_FALSE(b.Flags & EntityFlagNoDraw);
    // Takes the stack meshes out before teardown deletes the world.
    world->meshes.Clear();

    // Added in descending order, so a result sorted by id would fail the checks below.
    world->lastExploded.Add(17);
    world->lastExploded.Add(5);
    Run("local t = WORLD.GetLastExplodedEntities(); N, First, Second = #t, t[1], t[2]");
    EXPECT_EQ(2, GlobalNumber("N"));
    EXPECT_EQ(17, GlobalNumber("First"));
    EXPECT_EQ(5, GlobalNumber("Second"));
}

namespace
{
Zone* NamedZone(char const* name)
{
    Zone* z = new Zone;
    z->SetName(String(name));
    return z;
}

AntiPortal* NamedAntiPortal(char const* name)
{
    AntiPortal* a = new AntiPortal;
    a->SetName(String(name));
    return a;
}

Portal* NamedPortal(char const* name)
{
    Portal* p = new Portal;
    p->SetName(String(name));
    return p;
}
} // namespace

// Portals, anti-portals, ladders and death zones by name: a name nothing
// has answers true, an empty or missing name never matches (unnamed volumes
// stay as they are) and answers false; shared names switch every portal
// and ladder but only the first death zone.
TEST_F(WORLDLibrary, VolumesByNameNeverMatchAnEmptyName)
{
    // In each list index 0 has an empty name and the named volumes follow. The checks below rely
    // on these positions.
    World& w = *GEngine->world;
    w.portals.Add(NamedPortal(""));
    w.portals.Add(NamedPortal("door"));
    w.portals.Add(NamedPortal("door"));
    w.antiPortals.Add(NamedAntiPortal(""));
    w.antiPortals.Add(NamedAntiPortal("pillar"));
    w.ladderZones.Add(NamedZone(""));
    w.ladderZones.Add(NamedZone("rope"));
    w.deathZones.Add(NamedZone(""));
    w.deathZones.Add(NamedZone("pit"));
    w.deathZones.Add(NamedZone("pit"));
    // Sets a bit unrelated to enabling, to show later that disabling the zone leaves the other
    // flags alone.
    w.deathZones.data[1]->Flags |= 0x40;

    struct Case
    {
        char const* call;
        bool expected;
    };
    const Case tests[] = {
        {"WORLD.IsPortalEnabled('nothing')", true},     {"WORLD.IsPortalEnabled('')", false},
        {"WORLD.IsPortalEnabled()", false},              {"WORLD.IsAntiPortalEnabled('nothing')", true},
        {"WORLD.IsAntiPortalEnabled('')", false},        {"WORLD.IsAntiPortalEnabled()", false},
        {"WORLD.IsLadderEnabled('nothing')", true},      {"WORLD.IsLadderEnabled('')", false},
        {"WORLD.IsLadderEnabled()", false},              {"WORLD.IsPortalEnabled('DOOR')", true},
    };
    for (const Case& c : tests)
    {
        Run((std::string("R = ") + c.call).c_str());
        EXPECT_EQ(c.expected, GlobalBool("R")) << c.call;
    }

    // Calls the changing functions with an empty or missing name. A plain string comparison would
    // match the unnamed volumes at index 0, which the following checks expect untouched.
    Run("WORLD.EnablePortal('', false) WORLD.EnableAntiPortal('', false) WORLD.DeleteAntiPortal('') "
        "WORLD.EnableLadder('', false) WORLD.CreateLadder('', 0, 0, 0, 2, 2, 2) WORLD.CreateLadder(nil, 0, 0, 0, 2, 2, 2) "
        "WORLD.UpdateLadder('', 5, 5, 5, 1, 1, 1) WORLD.DeleteLadder('') WORLD.EnableDeathZone('', false)");
    EXPECT_TRUE(w.portals.data[0]->IsEnabled());
    ASSERT_EQ(2, w.antiPortals.count);
    EXPECT_TRUE(w.antiPortals.data[0]->IsEnabled());
    // Neither CreateLadder call added a ladder, and DeleteLadder removed none.
    ASSERT_EQ(2, w.ladderZones.count);
    EXPECT_TRUE(w.ladderZones.data[0]->IsEnabled());
    // A match would have moved the box to centre 5 with size 1, putting its maximum at 5 + 0.5 =
    // 5.5 on each axis.
    EXPECT_NE(Vector(5.5f, 5.5f, 5.5f), w.ladderZones.data[0]->Box.max);
    EXPECT_TRUE(w.deathZones.data[0]->IsEnabled());

    Run("WORLD.EnablePortal('door', false) WORLD.EnableLadder('rope', false) WORLD.EnableDeathZone('pit', false) "
        "P = WORLD.IsPortalEnabled('door') L = WORLD.IsLadderEnabled('rope')");
    EXPECT_FALSE(w.portals.data[1]->IsEnabled());
    EXPECT_FALSE(w.portals.data[2]->IsEnabled()) << "every portal of the name";
    EXPECT_FALSE(GlobalBool("P"));
    EXPECT_FALSE(GlobalBool("L"));
    EXPECT_FALSE(w.deathZones.data[1]->IsEnabled());
    EXPECT_EQ(0x40, w.deathZones.data[1]->Flags & 0x40) << "only the enabled bit changes";
    EXPECT_TRUE(w.deathZones.data[2]->IsEnabled()) << "only the first death zone of the name";

    // Without a world the tests answer false.
    World* kept = GEngine->world;
    // The pointer is only set aside, and it must be back before teardown, which deletes the world
    // through it. The names asked for answer true with a world present, so false here comes from
    // its absence.
    GEngine->world = nullptr;
    Run("A = WORLD.IsPortalEnabled('nothing') B = WORLD.IsAntiPortalEnabled('nothing') "
        "C = WORLD.IsLadderEnabled('nothing') WORLD.EnablePortal('door', true) WORLD.CreateLadder('x')");
    GEngine->world = kept;
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_FALSE(GlobalBool("B"));
    EXPECT_FALSE(GlobalBool("C"));
}

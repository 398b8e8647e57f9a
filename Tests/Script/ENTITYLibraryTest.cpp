/*
 * Drives the ENTITY, MESH, ENVIRONMENT and WORLD script functions against a small live engine. A
 * test runs a Lua chunk that keeps handles and results in globals; the C++ side then reads those
 * globals, or looks the entity up by its handle and checks its fields. Handles that name nothing
 * are mostly answered with a neutral value, while an entity of the wrong kind can raise a script
 * error. Tests that create lights or environments must set GEngine->graphics first. The mesh tests
 * build on the same fixture and add named level meshes.
 */
#include "ScriptFixture.h"

#include "Entities/Environment.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

#include <cmath>
#include <vector>

// The entity libraries on an engine with a world (and, for lights and
// environments, a bare graphics device).
class EntityLibraries : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        // Tests that set no device share this code, as deleting a null pointer does nothing.
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    World& world() { return *GEngine->world; }
    // Runs a chunk that must raise a script error.
    bool Fails(char const* text)
    {
        // An error shows as a growth in the number of alerts, so alerts from earlier chunks do not
        // count.
        const size_t before = Alerts().size();
        GScript.DoBuffer(text, "test");
        return Alerts().size() > before;
    }
};

TEST_F(EntityLibraries, HandlesNameEntitiesUntilTheyAreDeleted)
{
    GEngine->graphics = new GraphicsDevice;
    // Release only marks the entity: it still exists until WORLD.DeleteDelayedEntities runs. After
    // that the old handle stays usable as an argument and gives an empty name, a nil pointer and
    // no error.
    Run("e = ENTITY.Create(2, nil, 'crate') WORLD.AddEntity(e) "
        "name = ENTITY.GetName(e) found = WORLD.FindEntityByName('crate') "
        "ENTITY.Release(e) before = ENTITY.Exist(e) WORLD.DeleteDelayedEntities() after = ENTITY.Exist(e) "
        "gone = ENTITY.GetName(e) ptr = ENTITY.GetPtrByIndex(e) index = ENTITY.GetIndex(0) "
        "again = ENTITY.Create(0) different = again ~= e plain = ENTITY.GetName(again)");
    EXPECT_EQ("crate", GlobalString("name"));
    EXPECT_EQ(GlobalNumber("e"), GlobalNumber("found"));
    EXPECT_TRUE(GlobalBool("before"));
    EXPECT_FALSE(GlobalBool("after"));
    EXPECT_EQ("", GlobalString("gone"));
    EXPECT_EQ("<nil>", GlobalString("ptr"));
    EXPECT_EQ(0, GlobalNumber("index"));
    EXPECT_TRUE(GlobalBool("different")); // ids are not reused
    EXPECT_EQ("", GlobalString("plain"));  // plain entities carry no names
}

TEST_F(EntityLibraries, RotationsPositionsAndDimensions)
{
    // The rotation is set back to zero before the box and point checks, so the local axes match
    // the world axes and the expected numbers need just scale and position.
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e) "
        "ENTITY.SetRotationQ(e, 0, 0, 0, 0) w, x, y, z = ENTITY.GetRotationQ(e) "
        "ENTITY.SetRotationQ(e, 2, 0, 0, 0) w2 = ENTITY.GetRotationQ(e) "
        "bw, bx, by, bz = ENTITY.GetRotationQ(0) "
        "ENTITY.SetRotation(e, 0, 0, math.pi / 2) ax, ay, az = ENTITY.GetRotation(e) "
        "ENTITY.SetRotation(e, 0.3, math.pi / 2, 0.2) gx, gy, gz = ENTITY.GetRotation(e) "
        "ENTITY.SetRotation(e, 0, 0, 0) "
        "ENTITY.SetLocalBBox(e, -1, -2, -3, 1, 2, 3) ENTITY.SetScale(e, 2) dx, dy, dz = ENTITY.GetDimensions(e) "
        "ENTITY.SetPosition(e, 1, 2, 3) px, py, pz = ENTITY.GetPosition(e) "
        "lx, ly, lz = ENTITY.ComputeLocalPoint(e, 1, 2, 5) "
        "tx, ty, tz = ENTITY.TransformLocalPointToWorld(e, lx, ly, lz)");
    // A quaternion of zeros is no rotation, so the identity with w = 1 is stored in its place. The
    // one with w = 2 is brought to unit length, again w = 1.
    EXPECT_EQ(1, GlobalNumber("w"));
    EXPECT_EQ(0, GlobalNumber("x"));
    EXPECT_EQ(1, GlobalNumber("w2"));
    EXPECT_EQ(0, GlobalNumber("bw")); // a bad handle gives zeros, not the identity
    EXPECT_NEAR(1.5707963, GlobalNumber("az"), 1e-5);
    EXPECT_NEAR(0, GlobalNumber("ax"), 1e-5);
    // With y at a quarter turn, the turns about x and z act about the same axis and cannot be told
    // apart, so z is reported as 0. Angles this close to the limit magnify rounding, hence the
    // wider tolerance.
    EXPECT_NEAR(1.5707963, GlobalNumber("gy"), 1e-3);
    EXPECT_EQ(0, GlobalNumber("gz")); // gimbal lock
    // The local box measures 2 by 4 by 6, and scale 2 doubles each side.
    EXPECT_EQ(4, GlobalNumber("dx"));
    EXPECT_EQ(8, GlobalNumber("dy"));
    EXPECT_EQ(12, GlobalNumber("dz"));
    EXPECT_EQ(2, GlobalNumber("py"));
    EXPECT_NEAR(1, GlobalNumber("lz"), 1e-5); // (5 - 3) / scale 2
    // The way back: 1 * 2 + 3 = 5, the world z the local point was made from.
    EXPECT_NEAR(5, GlobalNumber("tz"), 1e-5);
}

// A new local box moves the world box at once, scaled and placed, with no
// move of the entity needed; a child carried by it follows.
TEST_F(EntityLibraries, ANewLocalBoxMovesTheWorldBoxAtOnce)
{
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e) ENTITY.SetPosition(e, 10, 0, 0) ENTITY.SetScale(e, 2) "
        "ENTITY.SetLocalBBox(e, 0, 0, 0, 1, 2, 3) ax, ay, az = ENTITY.GetCenter(e) "
        "ENTITY.SetLocalBBox(e, -4, -4, -4, -2, -2, -2) bx, by, bz = ENTITY.GetCenter(e)");
    // The centre of box a is (0.5, 1, 1.5); scaled by 2 and moved by 10 in x it is (11, 2, 3). Box
    // b is centred at -3 on each axis, so -6 after scaling, and x becomes 4.
    struct Case
    {
        char const* name;
        double x, y, z;
    } const cases[] = {{"a", 11, 2, 3}, {"b", 4, -6, -6}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.x, GlobalNumber((std::string(c.name) + "x").c_str()), 1e-5);
        EXPECT_NEAR(c.y, GlobalNumber((std::string(c.name) + "y").c_str()), 1e-5);
        EXPECT_NEAR(c.z, GlobalNumber((std::string(c.name) + "z").c_str()), 1e-5);
    }
}

TEST_F(EntityLibraries, ChildrenFollowTheirParentAndDieWithIt)
{
    GEngine->graphics = new GraphicsDevice;
    // The child is of kind 2 because a plain entity carries no name to be found by.
    Run("p = ENTITY.Create(0) c = ENTITY.Create(2, nil, 'arm') WORLD.AddEntity(p) WORLD.AddEntity(c) "
        "ENTITY.SetPosition(c, 1, 0, 0) ENTITY.RegisterChild(p, c, true, 2.7) "
        "ENTITY.SetPosition(p, 10, 0, 0) "
        "child = ENTITY.GetChildByName(p, 'arm') none = ENTITY.GetChildByName(p, 'leg') "
        "ENTITY.RegisterChild(c, p) " // a cycle is refused
        "killed = ENTITY.KillAllChildrenByName(p, 'arm') alive = ENTITY.Exist(c)");
    Entity* parent = world().GetEntityByIndex(static_cast<int>(GlobalNumber("p")));
    ASSERT_NE(nullptr, parent);
    // Had the second RegisterChild been accepted, the parent would now hang below its own child.
    EXPECT_EQ(nullptr, parent->parent);
    EXPECT_EQ(GlobalNumber("c"), GlobalNumber("child"));
    EXPECT_EQ(0, GlobalNumber("none"));
    EXPECT_TRUE(GlobalBool("killed"));
    // KillAllChildrenByName deletes at once; unlike with Release, no DeleteDelayedEntities is
    // needed.
    EXPECT_FALSE(GlobalBool("alive"));
}

TEST_F(EntityLibraries, TheJointArgumentIsTruncatedAndANameNamesNoJointWithoutModels)
{
    // None of the three is added to the world, yet their handles can already be looked up.
    Run("p = ENTITY.Create(0) c = ENTITY.Create(0) d = ENTITY.Create(0) "
        "ENTITY.RegisterChild(p, c, true, 2.7) ENTITY.RegisterChild(p, d, true, 'hand')");
    Entity* c = world().GetEntityByIndex(static_cast<int>(GlobalNumber("c")));
    Entity* d = world().GetEntityByIndex(static_cast<int>(GlobalNumber("d")));
    // 2.7 is cut to joint 2, not rounded to 3.
    EXPECT_EQ(2, c->parentJoint);
    EXPECT_EQ(Entity::NoJoint, d->parentJoint);
}

TEST_F(EntityLibraries, KindsAreCheckedNeverCast)
{
    GEngine->graphics = new GraphicsDevice;
    Run("plain = ENTITY.Create(0) env = ENTITY.Create(9, nil, 'cave') lamp = ENTITY.Create(2, nil, 'lamp') "
        "WORLD.AddEntity(env) WORLD.AddEntity(lamp)");
    ASSERT_NE(0, GlobalNumber("env"));
    ASSERT_NE(0, GlobalNumber("lamp"));
    // Each call hands over an entity that exists but is of the wrong kind for it, either as the
    // target or, in AddLight, as the light.
    EXPECT_TRUE(Fails("MESH.SetLMapScale(plain, 2)"));
    EXPECT_TRUE(Fails("ENVIRONMENT.SetAmbient(plain, true, 0)"));
    EXPECT_TRUE(Fails("ENVIRONMENT.AddLight(env, plain)"));
    EXPECT_TRUE(Fails("ENVIRONMENT.SetShadows(env, 0, true, 100, 1, 1, 0, 512, 0, 1)"));
    // Handles that name nothing do nothing.
    Run("MESH.SetLMapScale(12345, 2) ENVIRONMENT.AddLight(env, 999) x = MESH.GetBox(0)");
    Run("ENVIRONMENT.AddLight(env, lamp) ENVIRONMENT.AddLight(env, lamp) "
        "ENVIRONMENT.SetAmbient(env, true, 4278190335) ENVIRONMENT.SetFog(env, true, 1, 2, 0, 255, 1)");
    auto* env = static_cast<Environment*>(world().GetEntityByIndex(static_cast<int>(GlobalNumber("env"))));
    auto* lamp = static_cast<Light*>(world().GetEntityByIndex(static_cast<int>(GlobalNumber("lamp"))));
    // Adding the same lamp twice makes two entries. The lamp counts the entries that hold it, so
    // its own counter is 2 as well.
    EXPECT_EQ(2, env->lightList.count);
    EXPECT_EQ(2, lamp->environmentLight);
    // The whole flag word is compared, so a further bit raised by SetAmbient or SetFog would fail
    // here.
    EXPECT_EQ(0x7u & (Environment::FlagOwnAmbient | Environment::FlagOwnFog), env->envFlags);
    // The script passed 4278190335, which is 0xFF0000FF in decimal.
    EXPECT_EQ(0xFF0000FFu, env->ambient.argb);
    // A deleted environment gives its lights back.
    Run("ENTITY.Release(env) WORLD.DeleteDelayedEntities() at = WORLD.FindEnvironmentAtPoint(0, 0, 0)");
    // Both entries are given back, taking the counter from 2 to 0, while the lamp itself lives on.
    EXPECT_EQ(0, lamp->environmentLight);
    EXPECT_EQ("<nil>", GlobalString("at"));
}

TEST_F(EntityLibraries, WorldSceneSettingsAndLadders)
{
    Run("WORLD.AmbientColor(255, 128, 0) r, g, b, i = WORLD.GetAmbientColor() "
        "WORLD.SetDirLight(1, 0, -1, 0, 255, 2) WORLD.SetDirLight(3, 1, 1, 1, 0, 9) "
        "WORLD.CreateLadder('rope', 0, 0, 0, 2, 4, 2) near = WORLD.IsLadderEnabled('rope') "
        "WORLD.EnableLadder('rope', false) off = WORLD.IsLadderEnabled('rope') "
        "hit = WORLD.LineTrace(0, 0, 0, 0, -10, 0) portal = WORLD.IsPortalEnabled('nothing')");
    EXPECT_EQ(255, GlobalNumber("r"));
    EXPECT_EQ(128, GlobalNumber("g"));
    EXPECT_EQ(0, GlobalNumber("b"));
    // AmbientColor was called without a fourth argument, so the intensity is 1.
    EXPECT_EQ(1, GlobalNumber("i"));
    // Packed as alpha, red, green, blue: FF, FF for 255, 80 for 128 and 00.
    EXPECT_EQ(0xFFFF8000u, world().defaultEnvironment.ambient.argb);
    EXPECT_EQ(2.0f, world().defaultEnvironment.dirLights[1].intensity);
    // Slots count from 0. The 9 meant for index 3 must not land in slot 2 either, which keeps its
    // intensity of 1.
    EXPECT_EQ(1.0f, world().defaultEnvironment.dirLights[2].intensity); // index 3 names nothing
    ASSERT_EQ(1, world().ladderZones.count);
    // The script gives the centre and full sizes: 2, 4, 2 around the origin reaches 1, 2, 1 to
    // each side.
    EXPECT_EQ(Vector(-1, -2, -1), world().ladderZones[0]->Box.min);
    EXPECT_EQ(Vector(1, 2, 1), world().ladderZones[0]->Box.max);
    EXPECT_TRUE(GlobalBool("near"));
    EXPECT_FALSE(GlobalBool("off"));
    EXPECT_FALSE(GlobalBool("hit"));
    // A portal name that is not known answers true, not false.
    EXPECT_TRUE(GlobalBool("portal"));
}

TEST_F(EntityLibraries, EntityListsInRangeAndBoxTakeOnlyPlainMeshAndModelKinds)
{
    GEngine->graphics = new GraphicsDevice;
    // Both entities stand at distance 1, well within the range of 5, so the empty light list comes
    // from the kind asked for and not from the distance.
    Run("a = ENTITY.Create(0) WORLD.AddEntity(a) ENTITY.SetPosition(a, 1, 0, 0) "
        "l = ENTITY.Create(2) WORLD.AddEntity(l) ENTITY.SetPosition(l, 1, 0, 0) "
        "n = 0 for k in pairs(WORLD.GetEntityListInRange(0, 5, 0, 0, 0)) do n = n + 1 end "
        "lights = 0 for k in pairs(WORLD.GetEntityListInRange(2, 5, 0, 0, 0)) do lights = lights + 1 end "
        "box = 0 for k in pairs(WORLD.GetEntityListInBox(0, -1, -1, 1, 1, 1)) do box = box + 1 end");
    EXPECT_EQ(1, GlobalNumber("n"));
    EXPECT_EQ(0, GlobalNumber("lights"));
    // The entity stands at x = 1, exactly the box's upper limit.
    EXPECT_EQ(1, GlobalNumber("box")); // on the face counts
}

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Platform/Window/MessageBox.h"

TEST_F(EntityLibraries, SaveGameAndLoadGameTellTheScriptWhetherTheyWorked)
{
    SetMessageBoxServerProcess(true);
    GEngine->graphics = new GraphicsDevice;
    char pattern[] = "/tmp/ghsaveXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, path = dir + "/slot.sav";
    GScript.SetGlobalString("Path", path.c_str());
    // The folder in this path is never created, so the save cannot open its file.
    GScript.SetGlobalString("Bad", (dir + "/missing/slot.sav").c_str());
    Run("SaveGame = {} function SaveGame:AfterLoadEntities() end");
    // The lamp is deleted between saving and loading, so the position and name read afterwards can
    // come only from the file. They are read through the old handle, which loading therefore has
    // to restore too.
    Run("lamp = ENTITY.Create(2, nil, 'lamp') WORLD.AddEntity(lamp) ENTITY.SetPosition(lamp, 1, 2, 3) "
        "saved = WORLD.SaveGame(Path) failed = WORLD.SaveGame(Bad) "
        "ENTITY.Release(lamp) WORLD.DeleteDelayedEntities() "
        "loaded = WORLD.LoadGame(Path) x, y, z = ENTITY.GetPosition(lamp) name = ENTITY.GetName(lamp)");
    EXPECT_TRUE(GlobalBool("saved"));
    EXPECT_FALSE(GlobalBool("failed"));
    EXPECT_TRUE(GlobalBool("loaded"));
    EXPECT_EQ(2, GlobalNumber("y"));
    EXPECT_EQ("lamp", GlobalString("name"));

    // A damaged save takes back what it restored.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    {
        // The inner block closes the stream, so the shortened file is completely written before
        // the script loads it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Dropping the last three bytes makes the file end too early, after data that could
        // already have been restored.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 3));
    }
    // The world is emptied first, so an entity found after the failed load could only be one it
    // left behind.
    Run("ENTITY.Release(lamp) WORLD.DeleteDelayedEntities() "
        "again = WORLD.LoadGame(Path) back = ENTITY.Exist(lamp)");
    EXPECT_FALSE(GlobalBool("again"));
    EXPECT_FALSE(GlobalBool("back"));
    EXPECT_EQ(nullptr, world().firstEntity);
    // The file goes first, because std::remove takes a directory only when it is empty.
    std::remove(path.c_str());
    std::remove(dir.c_str());
    SetMessageBoxServerProcess(false);
}

#include "World/Meshes/WorldMesh.h"
#include "World/WorldTestSupport.h"

// A world mesh of the level, registered under its name; its handle is the
// global of the same name.
class MeshLibrary : public EntityLibraries
{
protected:
    // Makes a unit box and gives it both ways of being addressed: by handle through the global,
    // and by name through the world's mesh table, as the calls that pass 'rock' need.
    WorldMesh* AddMesh(char const* name)
    {
        WorldMesh* m = worldtest::MakeBox(name, Vector(0, 0, 0), Vector(1, 1, 1));
        world().AddEntity(m);
        world().MeshesTableToSlotAdd(m);
        Run((std::string(name) + " = " + std::to_string(m->Id)).c_str());
        return m;
    }
    // Arguments 2 to 43 numbered by their position.
    static std::string Numbered(int last)
    {
        // Numbered(4) gives ", 2, 3, 4". The leading comma lets it follow the handle, which is
        // argument 1, so a stored value tells which argument it came from.
        std::string a;
        for (int i = 2; i <= last; ++i)
            a += ", " + std::to_string(i);
        return a;
    }
};

TEST_F(MeshLibrary, SurfacesLightingAndLevelOfDetail)
{
    WorldMesh* m = AddMesh("slab");
    m->defaultMaterialName = String("rock");
    // Red 255, green 128, blue 64.
    Run("MESH.SetSurface(slab, 16744512, 0.5, 0.25, 0.75) a, b = MESH.GetSurface(slab)");
    EXPECT_EQ(0.5, GlobalNumber("a"));
    EXPECT_EQ(0.25, GlobalNumber("b"));
    // The colour has to reach both the mesh and its submesh.
    for (const Vector& c : {m->surfaceColor, m->submeshes[0].surfaceColor})
    {
        EXPECT_FLOAT_EQ(1.0f, c.x);
        EXPECT_FLOAT_EQ(0.5019608f, c.y);
        EXPECT_FLOAT_EQ(0.2509804f, c.z);
    }
    EXPECT_EQ(0.75f, m->submeshes[0].surfaceValue);
    EXPECT_EQ(0.75f, m->surfaceValues[2]);
    EXPECT_TRUE(m->flagByte & 0x08);
    Run("MESH.SetSurface(slab, 0, 0)");
    // The short call, with colour 0 and a single value, clears the bit that the full call had set.
    EXPECT_FALSE(m->flagByte & 0x08);

    Run("MESH.SetBlendMap1Tile(slab, 2, 3) MESH.SetBlendMap2Tile(slab, 4, 5) MESH.SetDefaultDetailMaps('d')");
    // The tile of blend map 1 goes to blendLayer, that of blend map 2 to colorLayer.
    EXPECT_EQ(TexCoord(2, 3), m->submeshes[0].blendLayer.tile);
    EXPECT_EQ(TexCoord(4, 5), m->submeshes[0].colorLayer.tile);

    // The flag in the mesh has the opposite sense: leaving the argument out means lighting off,
    // which sets FlagNoLight.
    Run("MESH.SetLighting(slab)");
    EXPECT_TRUE(m->Flags & WorldMesh::FlagNoLight);
    Run("MESH.SetLighting(slab, true)");
    EXPECT_FALSE(m->Flags & WorldMesh::FlagNoLight);

    // Here a call without arguments switches on, unlike SetLighting, and uses a distance of 2048.
    // The distance is kept squared.
    Run("MESH.SetLOD(slab)");
    EXPECT_TRUE(m->lod);
    EXPECT_EQ(2048.0f * 2048.0f, m->lodDistanceSq);
    Run("MESH.SetLOD(slab, false)");
    EXPECT_FALSE(m->lod);
    EXPECT_EQ(2048.0f * 2048.0f, m->lodDistanceSq) << "switching off keeps the distance";

    m->normalMapName = String("bumps");
    // Lua lists start at 1, so [1] is the first surface. A bad handle gives an empty table, not
    // nil, and the script can still ask for its length.
    Run("t = MESH.GetTextures(slab)[1] mat = MESH.GetMaterials(slab)[1] n = MESH.GetNormalMap(slab) "
        "c = MESH.GetCubeMap(slab) none = table.getn(MESH.GetTextures(9999))");
    EXPECT_EQ("notex", GlobalString("t"));
    EXPECT_EQ("rock", GlobalString("mat")) << "a surface without a material gives the mesh's default";
    EXPECT_EQ("bumps", GlobalString("n"));
    EXPECT_EQ("", GlobalString("c"));
    EXPECT_EQ(0, GlobalNumber("none"));

    // A mesh whose material was chosen by its kind (no default name): the
    // material it draws with; no name at all: the empty string, not a hole.
    const String keptName = m->defaultMaterialName;
    // The test points the mesh at a material on the stack. The mesh outlives this function, so its
    // own material has to be put back at the end.
    Material* keptMaterial = m->material;
    Material chosen;
    chosen.Name = "def_chosen";
    m->defaultMaterialName = String("");
    m->material = &chosen;
    Run("mat = MESH.GetMaterials(slab)[1]");
    EXPECT_EQ("def_chosen", GlobalString("mat"));
    m->material = nullptr;
    // Joining the type and the value proves an empty string: a hole in the table would give the
    // type nil and make the concatenation fail.
    Run("mat = type(MESH.GetMaterials(slab)[1]) .. ':' .. MESH.GetMaterials(slab)[1] .. ':'");
    EXPECT_EQ("string::", GlobalString("mat"));
    m->material = keptMaterial;
    m->defaultMaterialName = keptName;
}

TEST_F(MeshLibrary, WaterRecordsAndReflectionListsForgetDeletedMeshes)
{
    GEngine->graphics = new GraphicsDevice;
    WorldMesh* pool = AddMesh("pool");
    WorldMesh* rock = AddMesh("rock");
    Run("MESH.ResetReflectList(pool) MESH.AddReflectMesh(pool, 'rock')"); // no water yet: nothing
    EXPECT_FALSE(pool->water);
    Run(("MESH.SetWaterSurface(pool" + Numbered(42) + ")").c_str());
    ASSERT_TRUE(pool->water);
    EXPECT_EQ(1, pool->ownWater);
    const TWater& w = *pool->water;
    // Slots do not follow the order of the arguments: argument 4 lands in slot 10. Argument 7 is a
    // colour byte and is stored as a fraction of 255.
    EXPECT_EQ(2.0f, w.value[2]);
    EXPECT_EQ(4.0f, w.value[10]);
    EXPECT_FLOAT_EQ(7.0f / 255.0f, w.value[4]);
    // 5 is 1 + 4, two bits set, because Lua takes the numbers 17 and 18 as true.
    EXPECT_EQ(5u, w.flags); // arguments 17 and 18 are true
    EXPECT_EQ(23.0f, w.value[22]);
    EXPECT_TRUE(w.swtch);
    // Argument 25 opens the first wave and argument 40 fills the eighth slot of the second, which
    // fits two runs of eight arguments.
    EXPECT_EQ(25.0f, w.value[TWater::FirstWaveSlot]);
    EXPECT_EQ(40.0f, w.value[TWater::SecondWaveSlot + 7]);
    EXPECT_EQ(0.1f, w.value[24]) << "the mesh's form leaves slot 24 at its default";
    EXPECT_EQ(nullptr, w.textures[0]);

    Run("env = ENTITY.Create(9, nil, 'lake') MESH.AddReflectMesh(pool, 'rock') MESH.AddReflectMesh(pool, 'nothing') "
        "ENVIRONMENT.AddReflectMesh(env, 'rock') ENVIRONMENT.AddReflectMesh(env, 'pool')");
    auto* env = static_cast<Environment*>(world().GetEntityByIndex(static_cast<int>(GlobalNumber("env"))));
    ASSERT_NE(nullptr, env);
    // The name 'nothing' belongs to no mesh and adds no entry, so rock is the single one here.
    EXPECT_EQ(1, pool->water->reflectList.count);
    EXPECT_EQ(2, env->water.reflectList.count);
    Run(("ENVIRONMENT.SetWater(env" + Numbered(43) + ")").c_str());
    // The environment's form takes one argument more than the mesh's, and 43 fills the slot that
    // the mesh left at 0.1.
    EXPECT_EQ(43.0f, env->water.value[24]);
    EXPECT_EQ(2, env->water.reflectList.count) << "filled in place";

    // Both lists hold plain pointers to the mesh, so deleting it must take it out of each; a
    // leftover entry would point to freed memory.
    world().DeleteEntity(rock);
    EXPECT_EQ(0, pool->water->reflectList.count);
    ASSERT_EQ(1, env->water.reflectList.count);
    EXPECT_EQ(pool, env->water.reflectList[0]);
    Run("ENVIRONMENT.ResetReflectList(env)");
    EXPECT_EQ(0, env->water.reflectList.count);
    // The world's own water forgets the level's meshes with the level.
    world().settings.water.reflectList.Add(pool);
    world().Release(nullptr);
    EXPECT_EQ(0, world().settings.water.reflectList.count);
}

TEST_F(MeshLibrary, AClosedMeshBecomesAnEnabledAntiPortalInTheZonesItTouches)
{
    // This zone encloses the unit box of the block, while the second one lies far from it.
    Zone* inside = new Zone;
    inside->Box = BoundingBox(Vector(-5, -5, -5), Vector(5, 5, 5));
    inside->Flags |= Zone::FlagBox;
    Zone* away = new Zone;
    away->Box = BoundingBox(Vector(50, 50, 50), Vector(60, 60, 60));
    away->Flags |= Zone::FlagBox;
    world().zones.Add(inside);
    world().zones.Add(away);
    // The counter is shared by the whole process and may have moved in earlier tests, so the
    // expected name is built from its present value.
    const int first = AntiPortal::Counter;
    AddMesh("block");
    WorldMesh* open = worldtest::MakeQuad("sheet", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0));
    world().AddEntity(open);
    Run(("name = WORLD.CreateEnabledAntiPortalFromClosedConvexMesh(block) "
         "none = WORLD.CreateEnabledAntiPortalFromClosedConvexMesh(9999) "
         "flat = WORLD.CreateEnabledAntiPortalFromClosedConvexMesh(" + std::to_string(open->Id) + ")")
            .c_str());
    EXPECT_EQ("block_antyp" + std::to_string(first), GlobalString("name"));
    EXPECT_EQ("", GlobalString("none"));
    EXPECT_EQ("", GlobalString("flat")) << "an open mesh makes none";
    ASSERT_EQ(1, world().antiPortals.count);
    EXPECT_TRUE(world().antiPortals[0]->IsEnabled());
    EXPECT_EQ(1, inside->AntiPortals.count);
    EXPECT_EQ(0, away->AntiPortals.count);
    // The block took number first and the sheet first + 1 before its portal was dropped. The
    // unknown handle 9999 took none, otherwise this would be first + 3.
    EXPECT_EQ(first + 2, AntiPortal::Counter) << "the deleted one took its number too";
}

// Placed by angles and an offset: the second rotation turns about z by
// argument 12 and about y by argument 13 (degrees), after the first
// placement; the entity keeps its scale. Without a view there is no camera
// to be carried by, and a placement that is no number moves nothing.
TEST_F(EntityLibraries, PlacedRelativeToAPlacementOrTheCamera)
{
    // Arguments 2 to 4 are the point, 8 to 10 the offset. The two placements differ only in which
    // of the last two angles is 90. In Lua 0/0 is not a number, so the third call has to leave the
    // second placement as it is.
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e) ENTITY.SetScale(e, 2) "
        "ENTITY.SetPosAndRotRelativeTo(e, 1, 2, 3, 0, 0, 0, 0, 0, 5, 0, 0, 90) ax, ay, az = ENTITY.GetPosition(e) "
        "ENTITY.SetLocalBBox(e, -1, -1, -1, 1, 1, 1) dx = ENTITY.GetDimensions(e) "
        "ENTITY.SetPosAndRotRelativeTo(e, 1, 2, 3, 0, 0, 0, 0, 0, 5, 0, 90, 0) bx, by, bz = ENTITY.GetPosition(e) "
        "ENTITY.SetPosAndRotRelativeTo(e, 0/0, 2, 3) cx, cy, cz = ENTITY.GetPosition(e) "
        "ENTITY.SetPosAndRotRelativeToCamera(e, 7, 7, 7) kx = ENTITY.GetPosition(e)");
    // (1, 2, 3) turned 90 degrees about y is (3, 2, -1), then moved by (0, 0, 5).
    EXPECT_NEAR(3, GlobalNumber("ax"), 1e-5);
    EXPECT_NEAR(2, GlobalNumber("ay"), 1e-5);
    EXPECT_NEAR(4, GlobalNumber("az"), 1e-5);
    // The box is 2 wide and the scale still 2; a placement that reset the scale would give 2.
    EXPECT_NEAR(4, GlobalNumber("dx"), 1e-5);
    // About z instead: (-2, 1, 3), then (0, 0, 5).
    EXPECT_NEAR(-2, GlobalNumber("bx"), 1e-5);
    EXPECT_NEAR(1, GlobalNumber("by"), 1e-5);
    EXPECT_NEAR(8, GlobalNumber("bz"), 1e-5);
    EXPECT_NEAR(-2, GlobalNumber("cx"), 1e-5);
    // x stays at -2 instead of becoming 7.
    EXPECT_NEAR(-2, GlobalNumber("kx"), 1e-5);
}

// The drawing and ticking switches, alone and with the direct children.
TEST_F(EntityLibraries, DrawTickAndDemonSwitchesReachTheEntityAndItsChildren)
{
    // The entities form a chain p, c, g, so that children can be told from grandchildren. Leaving
    // out the flag in EnableDraw means off, and the third argument passes the switch on to the
    // children.
    Run("p = ENTITY.Create(0) c = ENTITY.Create(0) g = ENTITY.Create(0) WORLD.AddEntity(p) WORLD.AddEntity(c) "
        "WORLD.AddEntity(g) ENTITY.RegisterChild(p, c) ENTITY.RegisterChild(c, g) "
        "BadDraws = ENTITY.IsDrawEnabled(0) ENTITY.EnableDraw(p) Alone = ENTITY.IsDrawEnabled(p) "
        "ChildStill = ENTITY.IsDrawEnabled(c) ENTITY.EnableDraw(p, false, true) ChildOff = ENTITY.IsDrawEnabled(c) "
        "GrandchildOn = ENTITY.IsDrawEnabled(g) ENTITY.EnableDraw(p, true, true) Back = ENTITY.IsDrawEnabled(c)");
    EXPECT_TRUE(GlobalBool("BadDraws")) << "a bad handle answers true";
    EXPECT_FALSE(GlobalBool("Alone"));
    EXPECT_TRUE(GlobalBool("ChildStill"));
    EXPECT_FALSE(GlobalBool("ChildOff"));
    EXPECT_TRUE(GlobalBool("GrandchildOn")) << "only direct children follow";
    EXPECT_TRUE(GlobalBool("Back"));
    Entity* p = world().GetEntityByIndex(int(GlobalNumber("p")));
    Entity* c = world().GetEntityByIndex(int(GlobalNumber("c")));
    ASSERT_TRUE(p && c);

    Run("ENTITY.EnableTick(p, false, true)");
    // The stored bit means "no tick", so switching ticking off sets it.
    EXPECT_TRUE(p->Flags & EntityFlagNoTick);
    EXPECT_TRUE(c->Flags & EntityFlagNoTick);
    Run("ENTITY.EnableTick(p, true)");
    EXPECT_FALSE(p->Flags & EntityFlagNoTick);
    // The second call left out the argument for children, so c keeps the state from the call
    // before.
    EXPECT_TRUE(c->Flags & EntityFlagNoTick);
    Run("ENTITY.EnableAlwaysVisible(p, true, true) ENTITY.EnableDemonic(p, true)");
    EXPECT_TRUE(p->Flags & EntityFlagAlwaysVisible);
    EXPECT_TRUE(c->Flags & EntityFlagAlwaysVisible);
    EXPECT_TRUE(p->demonic);
    // The always-visible switch was passed on to the child; the demonic one stays with the entity
    // itself.
    EXPECT_FALSE(c->demonic);

    // The gun pass takes the entity whatever the flag, its children only
    // with it.
    Run("ENTITY.EnableGunPass(p, false)");
    EXPECT_EQ(7, p->RenderGroup);
    EXPECT_NE(7, c->RenderGroup);
    Run("ENTITY.EnableGunPass(p, true)");
    // Group 7 reaches the child only now, with the flag true.
    EXPECT_EQ(7, c->RenderGroup);
}

TEST_F(EntityLibraries, AmbientColourShadowsAndLights)
{
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e)");
    Entity* e = world().GetEntityByIndex(int(GlobalNumber("e")));
    ASSERT_NE(nullptr, e);
    // The colour is stored as fractions from 0 to 1. Multiplying by 255 and rounding gives back
    // the byte the script passed in, free of float error.
    auto bytes = [&] {
        return std::vector<int>{int(std::lround(e->ambientColor[0] * 255)), int(std::lround(e->ambientColor[1] * 255)),
                                int(std::lround(e->ambientColor[2] * 255))};
    };
    Run("ENTITY.SetAmbient(e, true, 255, 128, 0)");
    EXPECT_TRUE(e->ownAmbient);
    EXPECT_EQ((std::vector<int>{255, 128, 0}), bytes());
    // Fractions are cut off; nothing is clamped, only the low byte is kept.
    Run("ENTITY.SetAmbient(e, true, 10.7, 256, -1)");
    // 256 is 0x100, whose low byte is 0, and -1 ends in the byte 0xFF, which is 255.
    EXPECT_EQ((std::vector<int>{10, 0, 255}), bytes());
    // Green runs against red and blue, so swapping it with one of them would show up. The flag is
    // false throughout, and the colour is stored all the same.
    for (int v = 0; v < 256; ++v)
    {
        GScript.DoString("ENTITY.SetAmbient(e, false, %d, %d, %d)", v, 255 - v, v);
        ASSERT_EQ((std::vector<int>{v, 255 - v, v}), bytes()) << "every byte comes through unchanged";
    }
    EXPECT_FALSE(e->ownAmbient);

    Run("ENTITY.SetShadow(e, true, true, 40)");
    EXPECT_TRUE(e->castShadow);
    EXPECT_TRUE(e->shadowAlphaTest);
    EXPECT_EQ(40.0f, e->shadowDistance);
    Run("ENTITY.SetShadow(e)");
    EXPECT_FALSE(e->castShadow);
    // Without a distance the stored value is -1, not the 40 from the call before.
    EXPECT_EQ(-1.0f, e->shadowDistance);

    // The count is set by hand to have something to reset. Adding must leave it at 2, whether the
    // handle names a plain entity or nothing.
    e->lightCount = 2;
    Run("ENTITY.AddLight(e, e) ENTITY.AddLight(e, 0)");
    EXPECT_EQ(2, e->lightCount) << "only a light is added";
    Run("ENTITY.ResetLights(e)");
    EXPECT_EQ(0, e->lightCount);
    EXPECT_EQ(nullptr, e->lights[0]);
}

// Without a graphics device and a view the drawing calls do nothing; the
// visibility answer then is false with the entity's stored view depth.
TEST_F(EntityLibraries, DrawingCallsWithoutADeviceAndItemsWithoutABody)
{
    // select('#', ...) counts returned values and so tells one nil from no result at all. The
    // drawing calls have no expectation of their own; they have only to come back.
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e) ENTITY.Draw(e) ENTITY.RenderBBox(e) ENTITY.ReloadTextures(e) "
        "ENTITY.Tick(e) V, Depth = ENTITY.IsVisible(e) BV, BDepth = ENTITY.IsVisible(0) "
        "Pieces = ENTITY.ExplodeItem(e, 'pieces') PiecesN = select('#', ENTITY.ExplodeItem(e)) "
        "Damaged = ENTITY.DamageItem(e, 'pieces', 'broken') BadDamaged = ENTITY.DamageItem(0)");
    EXPECT_FALSE(GlobalBool("V"));
    // -1 is the depth for an entity that was never drawn and also the answer for a bad handle.
    EXPECT_EQ(-1, GlobalNumber("Depth"));
    EXPECT_FALSE(GlobalBool("BV"));
    EXPECT_EQ(-1, GlobalNumber("BDepth"));
    EXPECT_EQ("<nil>", GlobalString("Pieces")) << "an item without a body cannot break";
    // ExplodeItem returns an explicit nil, so the caller receives one value.
    EXPECT_EQ(1, GlobalNumber("PiecesN"));
    // DamageItem answers 0 where ExplodeItem gives nil, and a bad handle gets the same 0.
    EXPECT_EQ(0, GlobalNumber("Damaged"));
    EXPECT_EQ(0, GlobalNumber("BadDamaged"));
}

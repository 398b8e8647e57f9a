// A level's release on both real render devices: the same map coming next
// keeps the world's render targets and cached models; another map gives the
// targets back to the device (their ids are free again), empties the model
// cache, and the scene cube map goes either way.

#include <algorithm>
#include <string>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "World/World.h"

namespace
{
class WorldRelease : public HudDevice
{
};

TEST_P(WorldRelease, TheSameMapKeepsTargetsAndModelsAnotherGivesThemBack)
{
    MaterialSystem* materials = graphics->materials;
    World world;
    struct Case
    {
        char const* next;
        bool kept;
    } const cases[] = {{"dm_sacred.MIW", true}, {"DM_Yard.miw", false}, {nullptr, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.next ? c.next : "(no name)");
        ASSERT_TRUE(world.PrepareRenderTargets());
        std::vector<Texture*> targets;
        std::vector<int> ids;
        for (Texture* t : world.settings.renderTargets)
            if (t)
                targets.push_back(t), ids.push_back(t->DeviceId);
        ASSERT_FALSE(targets.empty());
        ASSERT_NE(nullptr, world.modelCache.Get("sample_chain", 1.0f, 0));
        world.settings.sceneCubeMap = materials->CreateEmptyTexture("test/scene_cube", 4, 4, 32, 0);
        ASSERT_NE(nullptr, materials->FindTexture("test/scene_cube"));
        world.MapFileName = String("DM_Sacred.miw");

        world.Release(c.next);
        EXPECT_EQ(nullptr, world.settings.sceneCubeMap);
        EXPECT_EQ(nullptr, materials->FindTexture("test/scene_cube")) << "the scene cube map left the cache";
        EXPECT_EQ(c.kept ? 1 : 0, world.modelCache.Count());
        std::vector<Texture*> after;
        for (Texture* t : world.settings.renderTargets)
            if (t)
                after.push_back(t);
        if (c.kept)
            EXPECT_EQ(targets, after);
        else
        {
            EXPECT_TRUE(after.empty());
            // The device has the targets' ids free again: the next texture
            // made takes one of them.
            Texture* probe = materials->CreateEmptyTexture("test/probe", 4, 4, 32, 0);
            EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), probe->DeviceId)) << probe->DeviceId;
            materials->ReleaseTexture(probe, true);
        }
        world.ReleaseRenderTargets();
    }
}

// The sample's own levels on the device's own counts: DM_Sacred, then
// DM_Cloister, then DM_Sacred again, and DM_Sacred once more after a
// release that names it. Each release to another map gives back the
// world's render targets, the cached models and the level's textures (the
// water's ripple map too, which each load of the hall's pool took once
// more and never gave back): the device's megabytes and the texture list
// return to what they were before the first level. The release naming the
// same map keeps the targets (the same records) and the cached model, and
// still gives the level's textures back. Every load of DM_Sacred takes the
// same megabytes and the same references.
TEST_P(WorldRelease, SacredThenCloisterThenSacredAgainOnTheDevicesCounts)
{
    MaterialSystem* materials = graphics->materials;
    World world;
    // The engine's world, as the game has it: level textures are found
    // under its level's name.
    GEngine->world = &world;
    struct Forget
    {
        ~Forget() { GEngine->world = nullptr; }
    } forget;
    // All the device's texture megabytes (the first device counts its
    // render targets among them, the second does not).
    auto megabytes = [&] {
        device->UpdateStats();
        return device->MemStats[10];
    };
    auto list = [&] {
        DynamicArray<String> l;
        materials->EnumerateTextures(l);
        std::string out;
        for (int i = 0; i < l.Size(); ++i)
        {
            std::string line = l[i].AsChar();
            out += line.substr(line.find(')') + 1) + "\n"; // without the list position
        }
        return out;
    };
    auto load = [&](char const* map) {
        const std::string base = std::string("../Data/Maps/") + map;
        // Named as WORLD.LoadMap names them: the level's textures are looked
        // up under its name.
        world.MapName = String(map);
        world.LevelName = String(map);
        world.MapFileName = String((std::string(map) + ".miw").c_str());
        EXPECT_EQ(1, world.LoadMeshPak((base + ".miw").c_str())) << base;
        world.LoadMeshPak((base + ".dat").c_str());
        world.Init(1.0f);
        EXPECT_TRUE(world.PrepareRenderTargets());
        EXPECT_NE(nullptr, world.modelCache.Get("sample_chain", 1.0f, 0));
        world.settings.sceneCubeMap = materials->CreateEmptyTexture("test/scene_cube", 4, 4, 32, 0);
        EXPECT_GT(world.meshes.count, 0) << map;
    };
    auto targets = [&] {
        std::vector<Texture*> l;
        for (Texture* t : world.settings.renderTargets)
            if (t)
                l.push_back(t);
        return l;
    };
    const std::string first = list();
    const float before = megabytes();

    load("DM_Sacred");
    const float sacred = megabytes();
    const std::string sacredList = list();
    EXPECT_NE(std::string::npos, sacredList.find("stone - 256x256")) << sacredList;
    EXPECT_GT(sacred, before + 2.9f) << "the level's twelve 256x256 textures at least";

    struct Step
    {
        char const* next;   // the name the release is given
        char const* loaded; // then loaded
    } const steps[] = {{"DM_Cloister.miw", "DM_Cloister"}, {"DM_Sacred.miw", "DM_Sacred"}};
    for (Step const& step : steps)
    {
        SCOPED_TRACE(step.next);
        world.Release(step.next);
        EXPECT_EQ(first, list());
        EXPECT_NEAR(before, megabytes(), 0.001f);
        EXPECT_TRUE(targets().empty());
        EXPECT_EQ(0, world.modelCache.Count());
        load(step.loaded);
    }
    EXPECT_NEAR(sacred, megabytes(), 0.001f) << "DM_Sacred takes what it took the first time";
    EXPECT_EQ(sacredList, list());

    // The same map again: the targets and the model stay, the level's
    // textures go and come back.
    const std::vector<Texture*> kept = targets();
    world.Release("dm_sacred.miw");
    const float between = megabytes();
    EXPECT_LT(between, sacred - 2.9f) << "the level's textures went";
    EXPECT_GE(between, before - 0.001f);
    EXPECT_EQ(first, list());
    EXPECT_EQ(kept, targets());
    EXPECT_EQ(1, world.modelCache.Count());
    load("DM_Sacred");
    EXPECT_EQ(kept, targets()) << "the same records";
    EXPECT_NEAR(sacred, megabytes(), 0.001f);
    EXPECT_EQ(sacredList, list());
    world.Release(nullptr);
    EXPECT_NEAR(before, megabytes(), 0.001f);
    EXPECT_EQ(first, list());
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WorldRelease, ::testing::Values(1, 2));
} // namespace

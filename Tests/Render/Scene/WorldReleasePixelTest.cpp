// A level's release on both real render devices: the same map coming next
// keeps the world's render targets and cached models; another map gives the
// targets back to the device (their ids are free again), empties the model
// cache, and the scene cube map goes either way.

#include <algorithm>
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

INSTANTIATE_TEST_SUITE_P(BothDevices, WorldRelease, ::testing::Values(1, 2));
} // namespace

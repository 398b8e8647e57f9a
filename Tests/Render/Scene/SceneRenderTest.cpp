// The visibility walk on a small level: two box zones joined by a doorway
// portal, an occluding pillar in the first, and entities placed where the
// eye sees them through the doorway, behind the wall, behind the pillar.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/GFileTestSupport.h"
#include "Core/System/Refusals.h"
#include "Entities/Light.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

namespace
{
class SceneWalk : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::vector<WorldMesh*> list{
            MakeBox("zone_a", Vector(0, 0, 0), Vector(10, 10, 10)),
            MakeBox("zone_b", Vector(10, 0, 0), Vector(20, 10, 10)),
            MakeQuad("portal_ab", Vector(10, 2, 2), Vector(10, 6, 2), Vector(10, 6, 6), Vector(10, 2, 6)),
            MakeBox("pillar_antyp", Vector(2, 0, 2), Vector(4, 10, 4)),
        };
        ASSERT_TRUE(WritePackage("level.miw", list));
        ASSERT_EQ(1, world.LoadMeshPak("level.miw"));
        world.Init(1.0f);
        ASSERT_EQ(2, world.zones.count);
        ASSERT_EQ(1, world.portals.count);
        ASSERT_EQ(1, world.antiPortals.count);
        scene.world = &world;
    }
    void TearDown() override
    {
        world.Release(nullptr);
        TempFolderTest::TearDown();
    }

    // The eye at e looking at t; 800 x 600, far plane 100.
    void Look(Vector const& e, Vector const& t)
    {
        viewport.Width = viewport.FullWidth = 800;
        viewport.Height = viewport.FullHeight = 600;
        viewport.FieldOfView = 90.0f;
        viewport.NearPlane = 0.1f;
        viewport.FarPlane = 100.0f;
        viewport.ViewMatrix.SetLookAt(e, t, Vector(0, 1, 0));
        viewport.EyePosition = e;
        viewport.SetCameraToScreen(1.0f);
        viewport.ViewFrustum.SetFromMatrix(viewport.WorldToScreen);
    }

    // A plain entity: a cube of half size h at p.
    Entity* Put(Vector const& p, float h = 0.5f)
    {
        Entity* e = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
        e->LocalBox = BoundingBox(Vector(-h, -h, -h), Vector(h, h, h));
        world.AddEntity(e);
        e->SetPosition(p);
        return e;
    }

    int CountInList(Entity const* e) const
    {
        int n = 0;
        for (int i = 0; i < scene.visibleCount; ++i)
            n += scene.visible[i].entity == e;
        return n;
    }

    World world;
    Viewport viewport;
    SceneRender scene{&viewport};
};
} // namespace

// A zone entered through a portal has its entities tested against the
// whole camera frustum; the portal decides whether the zone is entered.
TEST_F(SceneWalk, TheSecondZoneIsSeenThroughAnOpenDoorway)
{
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    Entity* inLine = Put(Vector(15, 4, 4));
    Entity* behindWall = Put(Vector(15, 4, 9));
    Entity* near = Put(Vector(6, 4, 8));
    struct Case
    {
        bool usePortals;
        bool portalEnabled;
        bool inLine, behindWall;
    };
    const Case cases[] = {
        {true, true, true, true},
        {false, false, true, true},  // the flat walk tests the camera alone
        {true, false, false, false}, // a closed door hides the second zone
    };
    for (Case const& c : cases)
    {
        world.EnablePortal("portal_ab", c.portalEnabled);
        scene.Occlude(c.usePortals, true);
        EXPECT_EQ(c.inLine, scene.IsVisible(inLine)) << c.usePortals << c.portalEnabled;
        EXPECT_EQ(c.behindWall, scene.IsVisible(behindWall)) << c.usePortals << c.portalEnabled;
        EXPECT_TRUE(scene.IsVisible(near)) << "the eye's own zone";
        EXPECT_EQ(world.zones[0], scene.eyeZone);
        EXPECT_EQ(c.usePortals && c.portalEnabled, (world.portals[0]->Flags & Portal::FlagPassed) != 0);
    }
}

TEST_F(SceneWalk, TheVisibleListIsSortedNearToFarAndHoldsAnEntityOnce)
{
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    Entity* far = Put(Vector(15, 4, 4));
    Entity* straddling = Put(Vector(10, 4, 4), 1.0f); // in both zones
    Entity* nearest = Put(Vector(5, 4, 4));
    scene.Occlude(true, true);
    EXPECT_EQ(1, CountInList(straddling));
    ASSERT_EQ(3, scene.visibleCount);
    EXPECT_EQ(nearest, scene.visible[0].entity);
    EXPECT_EQ(straddling, scene.visible[1].entity);
    EXPECT_EQ(far, scene.visible[2].entity);
    // The key is the view depth of the nearest corner.
    EXPECT_NEAR(3.5f, scene.visible[0].key, 1e-3f);
    EXPECT_NEAR(8.0f, scene.visible[1].key, 1e-3f);
}

// The keys worked out again from a moved camera, in place: the list keeps
// its order and the entities their new keys; an entity pushed without
// tests takes the plane's distance to the corner its mask picks.
TEST_F(SceneWalk, DepthKeysAreWorkedOutAgainInPlaceAndEntitiesPushedWithoutTests)
{
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    Entity* far = Put(Vector(15, 4, 4));
    Entity* nearest = Put(Vector(5, 4, 4));
    scene.Occlude(true, true);
    ASSERT_EQ(2, scene.visibleCount);
    ASSERT_EQ(nearest, scene.visible[0].entity);
    // From the far side, looking back along -x.
    Look(Vector(19, 4, 4), Vector(0, 4, 4));
    scene.UpdateDistanceFromCam(false);
    EXPECT_EQ(nearest, scene.visible[0].entity) << "the order stays";
    EXPECT_NEAR(13.5f, scene.visible[0].key, 1e-3f);
    EXPECT_NEAR(3.5f, scene.visible[1].key, 1e-3f);
    EXPECT_NEAR(13.5f, nearest->viewDepth, 1e-3f);
    EXPECT_NEAR(3.5f, far->viewDepth, 1e-3f);
    // Casters only: the visible list keeps its keys.
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    scene.BuildShadowCasters();
    EXPECT_NEAR(13.5f, scene.visible[0].key, 1e-3f);

    Entity* pushed = Put(Vector(30, 30, 30));
    ASSERT_TRUE(scene.InsertEntity(pushed, Plane(1, 0, 0, 2), 1));
    ASSERT_EQ(3, scene.visibleCount);
    EXPECT_EQ(pushed, scene.visible[2].entity);
    EXPECT_NEAR(30.5f - 2.0f, scene.visible[2].key, 1e-4f);
    EXPECT_TRUE(scene.InsertEntity(pushed, Plane(1, 0, 0, 2), 0));
    EXPECT_NEAR(29.5f - 2.0f, scene.visible[3].key, 1e-4f);
}

TEST_F(SceneWalk, ThePillarHidesWhatLiesBehindIt)
{
    Look(Vector(0.5f, 5, 3), Vector(9, 5, 3));
    Entity* hidden = Put(Vector(7, 5, 3), 0.3f);
    Entity* beside = Put(Vector(7, 5, 8), 0.3f);
    for (bool usePortals : {true, false})
    {
        scene.Occlude(usePortals, false);
        EXPECT_FALSE(scene.IsVisible(hidden)) << usePortals;
        EXPECT_TRUE(scene.IsVisible(beside)) << usePortals;
        ASSERT_NE(nullptr, world.antiPortals[0]->OcclusionVolume) << "the volume is cached";
        scene.Occlude(usePortals, true);
        EXPECT_TRUE(scene.IsVisible(hidden)) << "occluders switched off";
    }
    // A disabled anti-portal hides nothing.
    world.antiPortals[0]->Disabled = true;
    scene.Occlude(true, false);
    EXPECT_TRUE(scene.IsVisible(hidden));
}

TEST_F(SceneWalk, SmallFarThingsAreSkippedAndLightsHoldingTheEyeAreKept)
{
    Look(Vector(1, 4, 4), Vector(-5, 4, 4)); // looking at the west wall, away from the level
    viewport.FarPlane = 100.0f;
    auto* behind = new Light;
    behind->SetType(Light::TypePoint);
    behind->SetRadius(3.0f);
    behind->LocalBox = BoundingBox(Vector(-0.1f, -0.1f, -0.1f), Vector(0.1f, 0.1f, 0.1f));
    world.AddEntity(behind);
    behind->SetPosition(Vector(3, 4, 4)); // 2 behind the eye, radius 3
    auto* away = new Light;
    away->SetType(Light::TypePoint);
    away->SetRadius(1.0f);
    away->LocalBox = behind->LocalBox;
    world.AddEntity(away);
    away->SetPosition(Vector(8, 4, 4)); // behind the camera, eye outside its sphere
    scene.Occlude(false, true);
    ASSERT_EQ(1, scene.lightCount);
    EXPECT_EQ(behind, scene.lights[0].light);
    EXPECT_NEAR(4.0f, scene.lights[0].key, 1e-4f);

    // Beyond min(far / 2, 70) a thing under about 9 x 9 pixels is left out.
    Look(Vector(1, 4, 4), Vector(100, 4, 4));
    viewport.FarPlane = 200.0f;
    viewport.SetCameraToScreen(1.0f);
    viewport.ViewFrustum.SetFromMatrix(viewport.WorldToScreen);
    Entity* tiny = Put(Vector(90, 4, 4), 0.05f);
    Entity* big = Put(Vector(90, 4, 4), 5.0f);
    Entity* tinyNear = Put(Vector(8, 4, 4), 0.02f);
    scene.Occlude(false, true);
    EXPECT_FALSE(scene.IsVisible(tiny));
    EXPECT_TRUE(scene.IsVisible(big));
    EXPECT_TRUE(scene.IsVisible(tinyNear)) << "within the distance limit size does not matter";
}

TEST_F(SceneWalk, FullListsDropTheExcessAndTheStampsWrapToOne)
{
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    std::vector<Entity*> made;
    for (int i = 0; i < SceneRender::MaxVisible + 5; ++i)
    {
        Entity* e = Put(Vector(5, 4, 4), 0.1f);
        e->Flags |= EntityFlagAlwaysVisible;
        made.push_back(e);
    }
    scene.Occlude(false, true);
    EXPECT_EQ(SceneRender::MaxVisible, scene.visibleCount);
    EXPECT_EQ(5, scene.droppedVisible);

    for (auto* walk : {+[](SceneRender& s) { s.Occlude(false, true); },
                       +[](SceneRender& s) { s.OccludeReflection({}, Plane(0, 1, 0, 0), BoundingBox(), true); }})
    {
        scene.frameStamp = SceneRender::StampWrap;
        walk(scene);
        EXPECT_EQ(1u, scene.frameStamp) << "0 is the stamp of entities never seen";
    }
    Entity* fresh = Put(Vector(5, 4, 4));
    EXPECT_FALSE(scene.IsVisible(fresh));
}

TEST_F(SceneWalk, OutsideTheFrustumAnEntityMayStillCastAShadow)
{
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    GEngine->graphics->ShadowLevel = 1;
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    // The light's volume: everything with x below 0.5 (behind the camera).
    ConvexVolume light;
    light.planes[light.count++] = Plane(1, 0, 0, 0.5f);
    viewport.LightFrustum = &light;
    WorldMesh* mesh = MakeBox("caster", Vector(-1, 3, 3), Vector(0, 4, 4));
    mesh->castShadow = true;
    world.AddEntity(mesh);
    Entity* plain = Put(Vector(-0.5f, 4, 4));
    plain->castShadow = true; // only world meshes and models are offered
    scene.Occlude(false, true);
    EXPECT_FALSE(scene.IsVisible(mesh));
    ASSERT_EQ(1, scene.casterCount);
    EXPECT_EQ(mesh, scene.casters[0].entity);
    GEngine->graphics->ShadowLevel = 0;
    scene.Occlude(false, true);
    EXPECT_EQ(0, scene.casterCount) << "no shadows, no casters";
    delete GEngine->graphics;
    delete GEngine;
    GEngine = nullptr;
}

TEST_F(SceneWalk, APortalOfManyEdgesGivesAVolumeThatFits)
{
    Look(Vector(1, 4, 4), Vector(15, 4, 4));
    Portal round;
    for (int i = 0; i < ConvexPolygon::MaxPolyVerts; ++i)
    {
        const float a = 6.2831853f * float(i) / float(ConvexPolygon::MaxPolyVerts);
        round.Polygon += Vector(10, 4 + 1.5f * std::sin(a), 4 + 1.5f * std::cos(a));
    }
    ConvexVolume out;
    scene.CreatePortalVolume(viewport.ViewFrustum, round, out);
    ASSERT_EQ(ConvexVolume::MaxPlanes, out.count);
    // The point straight through the portal is inside, one far off to the
    // side is not.
    auto inside = [&](Vector const& p) {
        for (int i = 0; i < out.count; ++i)
            if (out.planes[i].Distance(p) > 0)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(Vector(15, 4, 4)));
    EXPECT_FALSE(inside(Vector(15, 4, 9)));
    EXPECT_FALSE(inside(Vector(5, 4, 4))) << "the near side of the portal";
}

TEST_F(SceneWalk, AnOccluderCoversAPolygonWhollyOrInPart)
{
    // A volume: the slab 0 < y < 1.
    ConvexVolumeResizable slab;
    slab.AddPlane(Plane(0, 1, 0, 1));
    slab.AddPlane(Plane(0, -1, 0, 0));
    DynamicArray<ConvexVolumeResizable*> volumes;
    volumes.Add(&slab);
    auto square = [](float y0, float y1) {
        ConvexPolygon p;
        p += Vector(0, y0, 0);
        p += Vector(1, y0, 0);
        p += Vector(1, y1, 0);
        p += Vector(0, y1, 0);
        return p;
    };
    EXPECT_FALSE(SceneRender::CutPortalPolygonWithAntiPortalVolumes(square(0.2f, 0.8f), volumes));
    EXPECT_TRUE(SceneRender::CutPortalPolygonWithAntiPortalVolumes(square(0.5f, 1.5f), volumes));
    EXPECT_TRUE(SceneRender::CutPortalPolygonWithAntiPortalVolumes(square(2.0f, 3.0f), volumes));
    // Two volumes that together cover it.
    ConvexVolumeResizable upper;
    upper.AddPlane(Plane(0, 1, 0, 2));
    upper.AddPlane(Plane(0, -1, 0, -0.9f));
    volumes.Add(&upper);
    EXPECT_FALSE(SceneRender::CutPortalPolygonWithAntiPortalVolumes(square(0.5f, 1.5f), volumes));
}

TEST_F(SceneWalk, StaticVisibilityFollowsThePortals)
{
    Entity* inLine = Put(Vector(15, 4, 4));
    Entity* behindWall = Put(Vector(15, 4, 9));
    Entity* sameZone = Put(Vector(6, 4, 8));
    EXPECT_TRUE(SceneRender::EntityVisible(inLine, Vector(1, 4, 4)));
    EXPECT_FALSE(SceneRender::EntityVisible(behindWall, Vector(1, 4, 4)));
    EXPECT_TRUE(SceneRender::EntityVisible(sameZone, Vector(1, 4, 4)));
    EXPECT_TRUE(SceneRender::EntityVisible(behindWall, Vector(-5, 4, 4))) << "outside every zone";
    world.EnablePortal("portal_ab", false);
    EXPECT_FALSE(SceneRender::EntityVisible(inLine, Vector(1, 4, 4)));
}

namespace
{
std::vector<std::string>& CasterRefusals()
{
    static std::vector<std::string> lines;
    return lines;
}
} // namespace

// The caster list holds 1024 casters; those past it cast nothing, and the
// overflow is told once, not every frame.
TEST(SceneCasters, PastTheListCastersDropAndTheOverflowIsToldOnce)
{
    Viewport viewport;
    SceneRender scene{&viewport};
    std::vector<std::unique_ptr<WorldMesh>> meshes;
    for (int i = 0; i < SceneRender::MaxCasters + 2; ++i)
        meshes.emplace_back(new WorldMesh);
    CasterRefusals().clear();
    const RefusalSink previous = SetRefusalSink([](char const* line) { CasterRefusals().push_back(line); });
    for (int frame = 1; frame <= 2; ++frame)
    {
        scene.frameStamp = uint32_t(frame);
        scene.casterCount = 0;
        int taken = 0;
        for (auto& m : meshes)
            taken += scene.InsertShadowCaster(nullptr, m.get(), 0.0f) ? 1 : 0;
        EXPECT_EQ(SceneRender::MaxCasters, taken);
        EXPECT_EQ(SceneRender::MaxCasters, scene.casterCount);
    }
    SetRefusalSink(previous);
    ASSERT_EQ(1u, CasterRefusals().size());
    EXPECT_NE(std::string::npos, CasterRefusals()[0].find("1024"));
}

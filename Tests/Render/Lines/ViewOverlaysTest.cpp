// The view's debug overlays on the recording device: boxes of the visible
// entities and lights coloured by the eye zone, zones by the last walk,
// portals by the eye zone and their passed mark, the marked zones and the
// anti-portals; and the frame's selected-mesh wireframe and highlighted
// submesh.

#include <gtest/gtest.h>

#include <memory>

#include "Entities/Light.h"
#include "Render/Lines/LineRecording.h"
#include "Render/Scene/SceneRender.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// The colour register for a 0xRRGGBB word.
void ExpectColour(uint32_t rgb, LineRecordingDevice::DrawCall const& d)
{
    // The colour word is split from the top byte down: 0x3355ff gives 0x33/255 = 0.2 for red,
    // 0x55/255 = 0.333 for green and 1.0 for blue. Alpha, the fourth component, is not compared
    // here.
    EXPECT_FLOAT_EQ(float((rgb >> 16) & 0xFF) / 255.0f, d.colour[0]) << std::hex << rgb;
    EXPECT_FLOAT_EQ(float((rgb >> 8) & 0xFF) / 255.0f, d.colour[1]) << std::hex << rgb;
    EXPECT_FLOAT_EQ(float(rgb & 0xFF) / 255.0f, d.colour[2]) << std::hex << rgb;
}

// Gives a test a world with two zones and a scene whose eye zone is the first of them. The tests
// fill the scene's visible and light lists by hand and call one overlay method, or let
// view->Render run a whole frame.
class ViewOverlays : public LineFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below already use GEngine and view.
        LineFixture::SetUp();
        world = new World;
        GEngine->world = world;
        view->world = world;
        scene = std::make_unique<SceneRender>(&view->MainViewport);
        scene->world = world;
        eye = new Zone;
        eye->ListIndex = 0;
        // The eye zone alone carries the drawn mark, so the zone overlay has one marked zone to
        // fill while the other gets just its box.
        eye->Flags |= Zone::FlagDrawn;
        other = new Zone;
        other->ListIndex = 1;
        world->zones.Add(eye);
        world->zones.Add(other);
        scene->eyeZone = eye;
    }
    void TearDown() override
    {
        // The scene points at the world and at its eye zone, so it goes before they are deleted.
        scene.reset();
        delete world; // its zones and portals with it
        GEngine->world = nullptr;
        LineFixture::TearDown();
    }
    World* world = nullptr;
    std::unique_ptr<SceneRender> scene;
    Zone* eye = nullptr;
    Zone* other = nullptr;
};

TEST_F(ViewOverlays, BoxesAreColouredByWhetherTheyLieInTheEyeZone)
{
    Entity inside, outside;
    inside.WorldBox = BoundingBox(Vector(0, 0, 0), Vector(1, 1, 1));
    outside.WorldBox = BoundingBox(Vector(5, 0, 0), Vector(6, 1, 1));
    inside.zoneLinks[0].zone = eye;
    // The link sits in slot 1 and names the other zone, so this entity has a zone but not the
    // eye's.
    outside.zoneLinks[1].zone = other;
    // The far light gets no zone link at all and must be coloured as outside the eye zone.
    Light lamp, far;
    lamp.zoneLinks[0].zone = eye;
    scene->visible[0] = {&inside, 1.0f};
    scene->visible[1] = {&outside, 2.0f};
    scene->visibleCount = 2;
    scene->lights[0] = {&far, 1.0f};
    scene->lights[1] = {&lamp, 2.0f};
    scene->lightCount = 2;
    view->RenderBoxes(scene.get());
    ASSERT_EQ(4u, device.draws.size());
    // Entities come first and then lights, both in list order: inside blue, outside red, the far
    // light 0x33ff55 and the lamp in the eye zone 0xa1ffa1.
    const uint32_t want[4] = {0x3355ff, 0xff0000, 0x33ff55, 0xa1ffa1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(24, device.draws[size_t(i)].primitives);
        ExpectColour(want[i], device.draws[size_t(i)]);
    }
    EXPECT_EQ(Vector(0, 0, 0), device.draws[0].vertices[0]) << "the entity's world box";
    EXPECT_EQ(Vector(5, 0, 0), device.draws[1].vertices[0]);
}

TEST_F(ViewOverlays, ZonesPortalsAndAntiPortalsShowTheLastWalk)
{
    // Both zones get a triangle, so that the single triangle draw expected below is due to the
    // drawn mark and not to missing geometry.
    for (Zone* z : {eye, other})
    {
        for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)})
            z->Points.Add(p);
        for (uint16_t i : {0, 1, 2})
            z->Indices.Add(i);
    }
    // Adds a unit-square portal between two zones. Its four corners close into four edges, hence
    // the four line primitives checked for each portal below.
    auto portal = [&](Zone* a, Zone* b, bool passed) {
        auto* p = new Portal;
        p->Zones.Add(a);
        p->Zones.Add(b);
        for (Vector v : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)})
            p->Polygon += v;
        p->Flags = passed ? Portal::FlagPassed : 0;
        world->portals.Add(p);
    };
    // This zone is not added to the world, so it gets no box of its own. It just gives two portals
    // a second side that is not the eye zone.
    Zone third;
    portal(other, eye, false);  // joins the eye zone: its colour, passed or not
    portal(other, &third, true);
    portal(other, &third, false);
    auto* anti = new AntiPortal;
    for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)})
        anti->Points.Add(p);
    for (uint16_t i : {0, 1, 2})
        anti->Indices.Add(i);
    world->antiPortals.Add(anti);

    view->RenderZones(scene.get());
    // Two zone boxes, three portals, the one marked zone, the anti-portal.
    ASSERT_EQ(7u, device.draws.size());
    // The eye zone's box is full blue, the other zone's box half as bright.
    ExpectColour(0x0000ff, device.draws[0]);
    ExpectColour(0x000080, device.draws[1]);
    for (int i = 2; i < 5; ++i)
    {
        EXPECT_EQ(PrimitiveLineList, device.draws[size_t(i)].kind);
        EXPECT_EQ(4, device.draws[size_t(i)].primitives);
    }
    // Portals are drawn in the order they were added: the one touching the eye zone, then the
    // passed one in bright green, then the unpassed one in dark green.
    ExpectColour(0xff00aa, device.draws[2]);
    ExpectColour(0x00ff00, device.draws[3]);
    ExpectColour(0x008000, device.draws[4]);
    EXPECT_EQ(PrimitiveTriangleList, device.draws[5].kind);
    // The value 16 is 0x000010, a blue of 16/255 with no red or green.
    ExpectColour(16, device.draws[5]);
    ExpectColour(0x101000, device.draws[6]);
}

// A frame with the debug flag draws the selected world mesh's edges in red
// and the overlays the view flags ask for; without the flag none of them.
TEST_F(ViewOverlays, TheFrameDrawsTheSelectedMeshAndTheAskedOverlays)
{
    ASSERT_TRUE(GScript.Init());
    view->Init();
    std::unique_ptr<WorldMesh> mesh(
        worldtest::MakeMesh("selected", {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {0, 1, 2}));
    world->selectedEntity = mesh.get();
    // The expected draws add up by flag: none without the debug flag, 1 for the wireframe, and 2
    // more for the zone boxes. The zones here have no triangles and the world has no portals.
    struct Case
    {
        uint32_t flags;
        size_t draws;
    } const cases[] = {
        {View::InitFlags & ~View::FlagDebugAndHooks, 0},
        {View::InitFlags | View::FlagDebugAndHooks, 1},
        {View::InitFlags | View::FlagDebugAndHooks | View::FlagDrawZones, 1 + 2},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.flags);
        device.draws.clear();
        // The box overlay is masked out in every case, so it can't add to the counts whatever
        // InitFlags holds.
        view->Flags = c.flags & ~View::FlagDrawBoxes;
        view->Render(0.016f);
        ASSERT_EQ(c.draws, device.draws.size());
        if (c.draws == 0)
            continue;
        EXPECT_EQ(PrimitiveLineList, device.draws[0].kind);
        EXPECT_EQ(3, device.draws[0].primitives) << "the three edges of the selected mesh";
        EXPECT_FLOAT_EQ(1.0f, device.draws[0].colour[0]);
        EXPECT_FLOAT_EQ(1.0f, device.draws[0].colour[3]);
    }
    // The mesh belongs to this test and dies with it, before TearDown deletes the world, so the
    // world must let go of the pointer first.
    world->selectedEntity = nullptr;
    GScript.Release();
}
// The world's highlighted submesh is filled by each frame with the debug
// flag until it is cleared, and goes when its entity leaves the world.
TEST_F(ViewOverlays, TheFrameFillsTheHighlightedSubmeshUntilItGoes)
{
    ASSERT_TRUE(GScript.Init());
    view->Init();
    view->Flags = (View::InitFlags | View::FlagDebugAndHooks) & ~View::FlagDrawBoxes;
    WorldMesh* mesh = worldtest::MakeQuad("lit", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0));
    world->AddEntity(mesh);
    // The highlight is kept as an entity id with 0 for none, so the mesh needs a positive id to be
    // told from no highlight.
    ASSERT_GT(mesh->Id, 0);
    // Renders one frame and adds up the primitives of its triangle lists. Line draws count as
    // zero, so line overlays do not disturb the result.
    auto filled = [&] {
        device.draws.clear();
        view->Render(0.016f);
        int triangles = 0;
        for (auto const& d : device.draws)
            triangles += d.kind == PrimitiveTriangleList ? d.primitives : 0;
        return triangles;
    };
    EXPECT_EQ(0, filled()) << "nothing highlighted";
    world->HighlightSubmesh(mesh, 0);
    EXPECT_EQ(2, filled()) << "the quad's two triangles";
    EXPECT_EQ(2, filled()) << "and again the next frame";
    world->HighlightSubmesh(mesh, 1);
    EXPECT_EQ(0, filled()) << "a submesh the mesh has not got";
    // A valid highlight is set again first, so the zero that follows comes from the clearing and
    // not from the bad submesh index before it.
    world->HighlightSubmesh(mesh, 0);
    world->HighlightSubmesh(nullptr, 0);
    EXPECT_EQ(0, filled()) << "cleared";
    world->HighlightSubmesh(mesh, 0);
    world->RemoveEntity(mesh);
    EXPECT_EQ(0, world->highlightEntityId) << "gone with its entity";
    // The same mesh comes back to show that a dropped highlight does not return with its entity.
    world->AddEntity(mesh);
    EXPECT_EQ(0, filled());
    GScript.Release();
}

TEST_F(ViewOverlays, LightBoxesAddASphereOfTheRadiusForPointLights)
{
    Light point, spot;
    point.SetType(Light::TypePoint);
    point.SetRadius(3.0f);
    // The box spans 1 to 3, so its centre is (2, 2, 2) and its half size 1. The radius of 3
    // differs from that, which shows the sphere takes its size from the light.
    point.WorldBox = BoundingBox(Vector(1, 1, 1), Vector(3, 3, 3));
    point.zoneLinks[0].zone = eye;
    spot.SetType(Light::TypeSpot);
    // The spot light has a radius too, so its missing sphere is due to its type.
    spot.SetRadius(5.0f);
    scene->lights[0] = {&point, 1.0f};
    scene->lights[1] = {&spot, 2.0f};
    scene->lightCount = 2;
    view->RenderLightBoxes(scene.get());
    ASSERT_EQ(3u, device.draws.size());
    ExpectColour(0xa1ffa1, device.draws[0]);
    EXPECT_EQ(96, device.draws[1].primitives);
    ExpectColour(0xff5555, device.draws[1]);
    EXPECT_EQ(StateDepthTest | StateDepthWrite | StateColorWrite, device.draws[1].state.Flags);
    EXPECT_NEAR(3.0f, (device.draws[1].vertices[0] - Vector(2, 2, 2)).Length(), 1e-4f) << "about the box centre";
    ExpectColour(0x33ff55, device.draws[2]);
    EXPECT_EQ(24, device.draws[2].primitives) << "a spot light gets its box only";
}

// The table holds both ends of each band. Below 300 red is n/600 + 0.5, below 500 yellow is n/1000
// + 0.5, below 1000 yellow is n/2000 + 0.5, and below 16000 green is n/32000 + 0.5. From 16000 on
// the colour is constant.
TEST(ViewBatchSizeColor, BandsOfPrimitiveCounts)
{
    struct Case
    {
        int n;
        Vector colour;
    } const cases[] = {
        {0, Vector(0.5f, 0, 0)},          {299, Vector(299.0f / 600.0f + 0.5f, 0, 0)},
        {300, Vector(0.8f, 0.8f, 0)},      {499, Vector(0.999f, 0.999f, 0)},
        {500, Vector(0.75f, 0.75f, 0)},    {999, Vector(0.9995f, 0.9995f, 0)},
        {1000, Vector(0, 0.53125f, 0)},    {15999, Vector(0, 0.99996875f, 0)},
        {16000, Vector(0, 0.75f, 0.75f)},  {1 << 30, Vector(0, 0.75f, 0.75f)},
    };
    for (Case const& c : cases)
    {
        const Vector got = View::GetBatchSizeColor(c.n);
        EXPECT_NEAR(c.colour.x, got.x, 1e-5f) << c.n;
        EXPECT_NEAR(c.colour.y, got.y, 1e-5f) << c.n;
        EXPECT_NEAR(c.colour.z, got.z, 1e-5f) << c.n;
    }
}

// A world mesh drawn in the wireframe pass (pass bits 0x40 and 0x80000000)
// gives its edges to the line renderer in a translucent green.
TEST_F(ViewOverlays, AWorldMeshsWireframePassDrawsItsEdges)
{
    // The two triangles share the edge between vertices 1 and 2. Edges are not merged, so 2 * 3 =
    // 6 lines are expected rather than 5.
    std::unique_ptr<WorldMesh> mesh(worldtest::MakeMesh(
        "wire", {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)}, {0, 1, 2, 1, 3, 2}));
    mesh->Flags &= ~WorldMesh::FlagNoResources;
    // The bits are joined as unsigned and then cast, because bit 31 does not fit a positive int.
    mesh->Draw(&device, int(0x40 | 0x80000000u));
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(PrimitiveLineList, device.draws[0].kind);
    EXPECT_EQ(6, device.draws[0].primitives);
    EXPECT_FLOAT_EQ(0.0f, device.draws[0].colour[0]);
    // The tolerance leaves room for a colour rounded to eight bits, such as 191/255 = 0.749 or
    // 63/255 = 0.247.
    EXPECT_NEAR(0.75f, device.draws[0].colour[1], 0.005f);
    EXPECT_NEAR(0.25f, device.draws[0].colour[3], 0.005f);
}
} // namespace

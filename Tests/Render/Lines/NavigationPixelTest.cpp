// The path finders' overlay drawn by both real render devices on the
// software rasteriser, read back from the frame: first-generation boxes by
// their marks and their links, second-generation boxes in the palette,
// floors 0.1 above their triangles (drawn at once and batched), and local
// paths 0.5 above their points.

#include <string>

#include "Hud/HudDeviceFixture.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointSet.h"
#include "Render/Lines/LineRender.h"
#include "Render/Scene/View.h"
#include "World/World.h"

namespace
{
// The alpha byte is set because whole pixel words read back from the frame are compared with it.
constexpr uint32_t kBlack = 0xFF000000u;

// The tables give colours without alpha, and the frame's pixels carry 0xFF there.
uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Adds a camera and the pixel look-ups to HudDevice, which supplies the device, Begin and End. A
// test draws between those two and then asks the returned frame what colour a world position has.
class NavigationPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        // A skip or a fatal failure in the base returns from the base's function alone, so it is
        // asked for here before graphics is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        lines = &graphics->lineRender;
        view = graphics->CreateView();
        // The line renderer draws nothing without an active view.
        graphics->SetViewAsActive(view);
        Viewport& s = view->MainViewport;
        s = Viewport();
        s.Width = s.FullWidth = W;
        s.Height = s.FullHeight = H;
        // Half of 90 degrees reaches 5 units sideways at a distance of 5. The eye stands at z =
        // -5, so the shapes in the plane z = 0, within 3 units of its centre, fit in the picture.
        s.FieldOfView = 90.0f;
        s.NearPlane = 0.1f;
        s.FarPlane = 100.0f;
        const Vector eye(0, 0, -5);
        s.ViewMatrix.SetLookAt(eye, Vector(0, 0, 0), Vector(0, 1, 0));
        s.EyePosition = eye;
        s.SetCameraToScreen(1.0f);
        // The frustum is derived from WorldToScreen, so the view and projection have to be set up
        // before it. Floors outside it are left out.
        s.ViewFrustum.SetFromMatrix(s.WorldToScreen);
        view->camera.Position = eye;
        viewport.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer | Viewport::ClearStencilBuffer;
    }
    void TearDown() override
    {
        // The engine may be missing when the set-up stopped early. The world goes before the base
        // takes the rest down, and the pointer is cleared so that nothing later finds a deleted
        // world.
        if (GEngine)
        {
            delete GEngine->world;
            GEngine->world = nullptr;
        }
        HudDevice::TearDown();
    }

    std::pair<int, int> PixelOf(Vector const& p) const
    {
        // The projected position runs from -1 to 1 on both axes. Screen rows count downwards, so y
        // is flipped: (0, 0) gives the pixel W / 2, H / 2, and y = 1 gives row 0.
        const Vector s = TransformCoord(p, view->MainViewport.WorldToScreen);
        return {int((s.x + 1.0f) * 0.5f * float(W)), int((1.0f - s.y) * 0.5f * float(H))};
    }
    bool Shows(Frame const& f, Vector const& p, uint32_t colour) const
    {
        const auto [x, y] = PixelOf(p);
        return Near(f.At(x, y), colour, 8);
    }
    // Looks at the 3 by 3 pixels around the position. A line is so thin that rounding may put it
    // one pixel beside the computed place, where Shows would miss it.
    bool NearShows(Frame const& f, Vector const& p, uint32_t colour) const
    {
        const auto [x, y] = PixelOf(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Near(f.At(x + dx, y + dy), colour, 8))
                    return true;
        return false;
    }
    // Gives the pixel as eight hex digits for the failure messages.
    std::string At(Frame const& f, Vector const& p) const
    {
        const auto [x, y] = PixelOf(p);
        char text[32];
        std::snprintf(text, sizeof text, "%08X", f.At(x, y));
        return text;
    }

    LineRender* lines = nullptr;
    View* view = nullptr;
};

TEST_P(NavigationPixels, FirstGenerationBoxesShowTheirMarksAndLinksAreRed)
{
    WaypointSet set;
    for (int i = 0; i < 4; ++i)
        set.AddWaypoint(Waypoint(-3.0f + 2.0f * float(i), 1, 0));
    set.AddWaypoint(Waypoint(-3, -2, 0));
    set.AddWaypoint(Waypoint(3, -2, 0));
    // Only the two lower waypoints are linked.
    set.SelectUnique(4);
    set.SelectUnique(5);
    // The two selected waypoints are 6 units apart, which lies between the 5 and 7 passed here.
    set.ConnectDisconnectSelected(5.0f, 7.0f, 1, 1);
    set.UnselectUnique(4);
    set.UnselectUnique(5);
    // From here waypoint 0 is plain, 1 selected, 2 disabled, and 3 both, which has a colour of its
    // own in the table below.
    set.SelectUnique(1);
    set.DisableWaypoint(2);
    set.SelectUnique(3);
    set.DisableWaypoint(3);
    ASSERT_TRUE(Begin(kBlack));
    lines->DrawWaypointSet(set);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    const uint32_t want[4] = {0x0000FF, 0x00FF00, 0xA00000, 0xFF0000};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Shows(f, set[i].AsVector(), Opaque(want[i]))) << i << ": " << At(f, set[i].AsVector());
    EXPECT_TRUE(NearShows(f, Vector(0, -2, 0), Opaque(0xFF0000))) << "the link";
    EXPECT_TRUE(Shows(f, Vector(0, 1.5f, 0), kBlack)) << "no link between the upper ones";
    EXPECT_TRUE(Shows(f, Vector(-3, 1.3f, 0), kBlack)) << "boxes are 0.1 from their centre";
}

TEST_P(NavigationPixels, SecondGenerationBoxesTakeThePalette)
{
    // The tear-down deletes this world, so the test may stop at a failed assertion without leaking
    // it.
    GEngine->world = new World;
    Pathfinder2& pf = GEngine->world->pathfinder2;
    pf.setCount = 3;
    pf.setEnabled = {true, true, false};
    pf.currentSet = 0;
    struct Case
    {
        Vector at;
        int set;
        bool selected, disabled;
        uint32_t colour;
    } const cases[] = {
        {Vector(-3, 1, 0), 0, false, false, 0xFF0000},  // the current set
        {Vector(-1, 1, 0), 1, false, false, 0x0000FF},  // palette entry 1
        {Vector(1, 1, 0), 1, true, false, 0x00FF00},    // selected
        {Vector(3, 1, 0), 1, false, true, 0x000000},    // disabled waypoint
        {Vector(-3, -1, 0), 2, false, false, 0x404040}, // a disabled set
    };
    for (const Case& c : cases)
    {
        Waypoint2 w;
        w.position = c.at;
        w.set = uint16_t(c.set);
        w.selected = c.selected;
        w.disabled = c.disabled;
        pf.AddWaypoint(w);
    }
    // A link between the two sets in the border colour.
    Waypoint2 a, b;
    // The middle of this link is (0, -2, 0), away from the five boxes above, so what shows there
    // comes from the link.
    a.position = Vector(-1, -2, 0);
    b.position = Vector(1, -2, 0);
    b.set = 1;
    pf.AddConnection(pf.AddWaypoint(a), pf.AddWaypoint(b));
    // The background is not black, because the box of a disabled waypoint is. The channels differ
    // by 16, more than the tolerance of 8, so a box that was not drawn would be noticed.
    ASSERT_TRUE(Begin(0xFF101010u));
    pf.Render(1, 0);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    for (const Case& c : cases)
        EXPECT_TRUE(Shows(f, c.at, Opaque(c.colour))) << c.at.x << "," << c.at.y << ": " << At(f, c.at);
    EXPECT_TRUE(NearShows(f, Vector(0, -2, 0), Opaque(0xFFFF00))) << "the border link";
    // Outside the drawing distance nothing is drawn.
    pf.viewLimits = 1;
    ASSERT_TRUE(Begin(0xFF101010u));
    pf.Render(1, 0);
    Frame far = End();
    // This box is about 5.9 units from the eye, well past the limit of 1, so the background shows
    // through.
    EXPECT_TRUE(Shows(far, Vector(-3, 1, 0), 0xFF101010u));
}

TEST_P(NavigationPixels, FloorsLieATenthAboveTheirTriangles)
{
    // An upright triangle, so that the raise shows on the screen, in both
    // windings (the two devices' culling is not what this shows).
    PathfinderFloor floor;
    for (Vector p : {Vector(-3, -1, 0), Vector(0, 2, 0), Vector(3, -1, 0), Vector(-3, -1, 0), Vector(3, -1, 0),
                     Vector(0, 2, 0)})
        floor.triangles.Add(p);
    // The same with its outline.
    PathfinderFloor outlined = floor;
    outlined.contours.emplace_back();
    for (Vector p : {Vector(-3, -1, 0), Vector(0, 2, 0), Vector(3, -1, 0)})
        outlined.contours.back().points.Add(p);
    struct Case
    {
        const char* what;
        // The fill colour depends on whether the floor has a contour, and a selection overrides
        // both colours.
        bool batched, selected, outline;
        uint32_t colour;
    } const cases[] = {
        {"drawn at once", false, false, true, 0xA0A0FF},
        {"drawn at once, no outline", false, false, false, 0xFFA0A0},
        {"drawn at once, selected", false, true, false, 0xA00000},
        {"batched", true, false, true, 0xA0A0FF},
        {"batched, no outline", true, false, false, 0xFFA0A0},
        {"batched, selected", true, true, true, 0xA00000},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Begin(kBlack));
        const PathfinderFloor& drawn = c.outline ? outlined : floor;
        if (c.batched)
        {
            // The sets are made anew for each case and hold copies of the floor, so a selection
            // does not carry over to the next one.
            Pathfinder2FloorSet set;
            set.floors.push_back(drawn);
            if (c.selected)
                set.SetSelected(0, true);
            set.Render();
        }
        else
        {
            PathfinderFloorSet set;
            set.floors.push_back(drawn);
            if (c.selected)
                set.Select(0);
            set.Render();
        }
        Frame f = End();
        ASSERT_EQ(W, f.width) << c.what;
        EXPECT_TRUE(Shows(f, Vector(0, 0, 0), Opaque(c.colour))) << c.what << ": " << At(f, Vector(0, 0, 0));
        // The lower edge lies at y = -1 and is raised to -0.9. The point at -0.96 would be covered
        // by an unraised triangle and must be black, while the one at -0.85 is inside the raised
        // one.
        EXPECT_TRUE(Shows(f, Vector(0, -0.96f, 0), kBlack)) << c.what << ": below the raised edge";
        EXPECT_TRUE(Shows(f, Vector(0, -0.85f, 0), Opaque(c.colour))) << c.what << ": above it";
    }
    // Two batched floors, one selected, drawn together: each keeps its own
    // colour (the colours travel in the vertices).
    {
        Pathfinder2FloorSet pair;
        // The floors reach from -3 to -1 and from 1 to 3, which leaves the middle of the picture
        // free.
        for (float x : {-2.0f, 2.0f})
        {
            PathfinderFloor f;
            for (Vector p : {Vector(x - 1, -1, 0), Vector(x, 1, 0), Vector(x + 1, -1, 0), Vector(x - 1, -1, 0),
                             Vector(x + 1, -1, 0), Vector(x, 1, 0)})
                f.triangles.Add(p);
            pair.floors.push_back(f);
        }
        pair.SetSelected(1, true);
        ASSERT_TRUE(Begin(kBlack));
        pair.Render();
        Frame f = End();
        EXPECT_TRUE(Shows(f, Vector(-2, 0, 0), Opaque(0xFFA0A0))) << At(f, Vector(-2, 0, 0));
        EXPECT_TRUE(Shows(f, Vector(2, 0, 0), Opaque(0xA00000))) << At(f, Vector(2, 0, 0));
        EXPECT_TRUE(Shows(f, Vector(0, 0, 0), kBlack)) << "between the two";
    }
    // A batched floor outside the view is left out.
    PathfinderFloor behind;
    // The camera looks towards +z from z = -5, so a floor at z = -20 is 15 units behind it.
    for (Vector p : {Vector(-3, -1, -20), Vector(0, 2, -20), Vector(3, -1, -20)})
        behind.triangles.Add(p);
    Pathfinder2FloorSet set;
    set.floors.push_back(behind);
    ASSERT_TRUE(Begin(kBlack));
    set.Render();
    Frame f = End();
    int drawn = 0;
    // Counts the pixels of the whole frame that are not black, so a floor drawn in some unexpected
    // place is caught too.
    for (uint32_t c : f.argb)
        drawn += Near(c, kBlack, 8) ? 0 : 1;
    EXPECT_EQ(0, drawn);
}

TEST_P(NavigationPixels, ALocalPathLiesHalfAUnitAboveItsPoints)
{
    Waypoint points[3] = {Waypoint(-3, 0, 0), Waypoint(0, 0, 0), Waypoint(3, 0, 0)};
    WaypointPath path;
    // The path is given pointers, so the loop has to go by reference. A copy would leave the path
    // with the address of a loop variable that is gone.
    for (Waypoint& p : points)
        path.AddAtEnd(&p);
    ASSERT_TRUE(Begin(kBlack));
    lines->DrawWaypointPath(path);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    // Halfway between the first two points and 0.5 higher. The check after it, at the points' own
    // height, makes sure that the line was moved and not drawn twice.
    EXPECT_TRUE(NearShows(f, Vector(-1.5f, 0.5f, 0), 0xFF00FF00u));
    EXPECT_TRUE(Shows(f, Vector(-1.5f, 0, 0), kBlack));
    WaypointPath one;
    one.AddAtEnd(&points[1]);
    ASSERT_TRUE(Begin(kBlack));
    lines->DrawWaypointPath(one);
    Frame none = End();
    int drawn = 0;
    for (uint32_t c : none.argb)
        drawn += Near(c, kBlack, 8) ? 0 : 1;
    EXPECT_EQ(0, drawn) << "one point draws nothing";
}

// The parameter picks the render device, so each test above runs once on either of them.
INSTANTIATE_TEST_SUITE_P(BothDevices, NavigationPixels, ::testing::Values(1, 2));
} // namespace

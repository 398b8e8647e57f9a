// The line renderer on a device that keeps its streams in memory: the two
// rings, reservations, the colour record, and the geometry, primitive
// counts and render states of the drawing members.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/Vertex.h"
#include "Navigation/Pathfinder.h"
#include "Render/Lines/LineRecording.h"
#include "World/Meshes/WorldMesh.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
using Draw = LineRecordingDevice::DrawCall;

bool Near(Vector const& a, Vector const& b, float tol = 1e-4f) { return (a - b).Length() <= tol; }

// Adds nothing to LineFixture but the suite's name. The device, lines, graphics and view that the
// tests use come from that base, whose set-up has already run Init.
class LineRenderTest : public LineFixture
{
};

TEST_F(LineRenderTest, InitMakesTheLineRingThenTheFloorRing)
{
    // The fixture's Init made both.
    ASSERT_EQ(2u, device.streams.size());
    const LineRender::Ring& line = lines->LineRing();
    const LineRender::Ring& floor = lines->FloorRing();
    // 12 bytes are the three floats of a position. The floor ring's 16 add a four-byte colour word
    // for each vertex.
    EXPECT_EQ(12, device.streams[line.stream].stride);
    EXPECT_EQ(4096, device.streams[line.stream].count);
    EXPECT_EQ(16, device.streams[floor.stream].stride);
    EXPECT_EQ(4096, device.streams[floor.stream].count);
    EXPECT_LT(line.stream, floor.stream) << "the line ring first";

    // The ids are copied out before the cleanup, because the rings report -1 afterwards and the
    // released list could no longer be compared with them.
    const int lineId = line.stream, floorId = floor.stream;
    lines->RenderCleanup();
    EXPECT_EQ((std::vector<int>{lineId, floorId}), device.released);
    EXPECT_EQ(-1, lines->LineRing().stream);
    EXPECT_EQ(-1, lines->FloorRing().stream);
    lines->RenderCleanup();
    EXPECT_EQ(2u, device.released.size()) << "nothing is released twice";
    // Cleaned up, it draws nothing.
    lines->DrawLine(Vector(0, 0, 0), Vector(1, 0, 0), 0xFF0000, false);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(LineRenderTest, InitFailsWhenEitherRingCannotBeMade)
{
    // With 0 the line ring itself is refused and there is nothing to give back. With 1 the line
    // ring is made, the floor ring is refused, and Init has to release the first before it returns
    // 0.
    for (int refuseAfter : {0, 1})
    {
        SCOPED_TRACE(refuseAfter);
        // The rings of the fixture or of the previous round go first, and the released list is
        // emptied after that, so that it holds just what the failing Init gives back. Setting made
        // to 0 lets the refusal count from this Init.
        lines->RenderCleanup();
        device.released.clear();
        device.made = 0;
        device.refuseStreamAfter = refuseAfter;
        EXPECT_EQ(0, lines->Init());
        EXPECT_EQ(size_t(refuseAfter), device.released.size()) << "the ring made goes again";
        device.released.clear();
    }
    // A failed Init draws nothing.
    device.refuseStreamAfter = -1;
    // The device hands out streams again by now, so an empty draw list shows that a draw call does
    // not make up for a failed Init. The explicit Init below does.
    lines->DrawLine(Vector(0, 0, 0), Vector(1, 0, 0), 0xFF0000, false);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(1, lines->Init());
}

TEST_F(LineRenderTest, ReservationsRunFrontToBackAndRestartAtZero)
{
    // A before of 0 means that no first reservation is made, since a count of 0 is itself refused.
    // In the refused cases start and next are placeholders that the loop does not read.
    struct Case
    {
        int before; // vertices reserved first
        int count;
        bool given;
        int start, next;
    } const cases[] = {
        {0, 48, true, 0, 48},
        {4048, 48, true, 4048, 4096},  // fits exactly
        {4090, 48, true, 0, 48},       // would pass the end
        {0, 4096, true, 0, 4096},
        {0, 4097, false, 0, 0},
        {0, 0, false, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.count));
        // Init puts the next free vertex back to 0, and the second case depends on it. Without
        // that, its first 4048 vertices would follow the 48 of the case before and end at 4096,
        // and the next 48 would land on 0 instead of 4048.
        ASSERT_EQ(1, lines->Init());
        if (c.before)
        {
            ASSERT_NE(nullptr, lines->LockVertices(c.before));
        }
        // Taken after the preparing reservation, so that a refusal is compared with the position
        // just before it.
        const int nextBefore = lines->NextFree();
        void* p = lines->LockVertices(c.count);
        EXPECT_EQ(c.given, p != nullptr);
        if (!c.given)
        {
            EXPECT_EQ(nextBefore, lines->NextFree()) << "a refused reservation moves nothing";
            continue;
        }
        EXPECT_EQ(c.start, lines->LastStart());
        EXPECT_EQ(c.next, lines->NextFree());
        // LastStart is the renderer's own account. The lock recorded by the device must name the
        // same first vertex and count, or the caller would write to a different range from the one
        // drawn.
        EXPECT_EQ(c.start, device.locks.back().first);
        EXPECT_EQ(c.count, device.locks.back().second);
    }
}

TEST(LineColour, BytesOverTwoFiftyFiveWithAlphaOneForATopByteOfZero)
{
    // The words are laid out as alpha, red, green, blue from the top byte down, and the floats
    // come out as red, green, blue, alpha. In 0xFF3F007F the red byte 0x3F is 63 and the blue byte
    // 0x7F is 127. A top byte of 1 stays 1/255, so just an exact 0 turns into opaque.
    struct Case
    {
        uint32_t argb;
        float r, g, b, a;
    } const cases[] = {
        {0x00FF0000u, 1, 0, 0, 1},
        {0x80FF0000u, 1, 0, 0, 128.0f / 255.0f},
        {0x00000000u, 0, 0, 0, 1},
        {0xFF3F007Fu, 63.0f / 255.0f, 0, 127.0f / 255.0f, 1},
        {0x0100FF00u, 0, 1, 0, 1.0f / 255.0f},
    };
    for (Case const& c : cases)
    {
        float const* f = LineRender::ColorToFloat4(c.argb);
        EXPECT_FLOAT_EQ(c.r, f[0]) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(c.g, f[1]) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(c.b, f[2]) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(c.a, f[3]) << std::hex << c.argb;
    }
}

TEST_F(LineRenderTest, ABoxGetsThreeCornerMarksOfATenthsThreeOfEachEdge)
{
    // A box has 12 edges with a mark at both ends, which makes 24 segments and 48 vertices. With
    // edges 10 long a mark measures 0.3 * 10 = 3.
    lines->DrawBox(BoundingBox(Vector(0, 0, 0), Vector(10, 10, 10)), 0x00FF00);
    ASSERT_EQ(1u, device.draws.size());
    Draw const& d = device.draws[0];
    EXPECT_EQ(PrimitiveLineList, d.kind);
    ASSERT_EQ(24, d.primitives);
    ASSERT_EQ(48u, d.vertices.size());
    for (int i = 0; i < 24; ++i)
    {
        Vector const& a = d.vertices[2 * i];
        Vector const& b = d.vertices[2 * i + 1];
        EXPECT_NEAR(3.0f, (b - a).Length(), 1e-5f) << i;
        // From a corner, along one axis, into the box.
        for (float c : {a.x, a.y, a.z})
            EXPECT_TRUE(c == 0.0f || c == 10.0f) << i;
        const Vector step = b - a;
        // Two components of the step must be exactly 0, which leaves the mark running along a
        // single axis.
        EXPECT_EQ(2, int(step.x == 0) + int(step.y == 0) + int(step.z == 0)) << i;
        // The mark starts on a corner, so an end within the bounds proves that it points inwards.
        // One that left the corner at 10 outwards would end at 13 and fail here.
        EXPECT_TRUE(b.x >= 0 && b.x <= 10 && b.y >= 0 && b.y <= 10 && b.z >= 0 && b.z <= 10) << i;
    }
    EXPECT_EQ(StateDepthTest | StateColorWrite, d.state.Flags);
    EXPECT_EQ(BlendNone, d.state.Blend);
    EXPECT_EQ(1, d.state.Cull);
    // The colour 0x00FF00 has a top byte of 0, so the green register is 1 and the alpha is 1 as
    // well.
    EXPECT_FLOAT_EQ(1.0f, d.colour[1]);
    EXPECT_FLOAT_EQ(1.0f, d.colour[3]);
}

// What each member issues: the draws' primitive kind and count, and the
// state it sets (flags 0xFF: none of its own, the state before stays).
TEST_F(LineRenderTest, EachMemberDrawsItsPrimitivesWithItsState)
{
    // 1.2566 is a fifth of a full turn in radians, so the five points are spread evenly on a unit
    // circle. The outline then takes five segments, and the fan 5 - 2 = 3 triangles.
    ConvexPolygon pentagon;
    for (int i = 0; i < 5; ++i)
        pentagon += Vector(std::cos(1.2566f * float(i)), std::sin(1.2566f * float(i)), 0);
    const BoundingBox box(Vector(-1, -1, -1), Vector(1, 2, 3));
    Matrix placement;
    placement.SetTranslation(Vector(5, 0, 0));
    struct Case
    {
        char const* name;
        std::function<void()> draw;
        // The primitive counts follow from the shapes: a sphere is 3 circles of 32 segments, a
        // filled box 6 faces of 2 triangles, a wheel 2 rims of 19 segments, and a cone 2 arcs of
        // 31. A triangle's strip returns to its first corner and so has 3 segments.
        int draws, kind, primitives;
        uint8_t flags, blend, cull;
    } const cases[] = {
        {"DrawSphere depth", [&] { lines->DrawSphere(2, 1, nullptr, true); }, 1, PrimitiveLineList, 96, 0x07, 0, 1},
        {"DrawSphere", [&] { lines->DrawSphere(2, 1, nullptr, false); }, 1, PrimitiveLineList, 96, 0x04, 0, 1},
        {"DrawLine depth", [&] { lines->DrawLine(Vector(), Vector(1, 1, 1), 1, true); }, 1, PrimitiveLineList, 1, 0x07, 0, 1},
        {"DrawLine", [&] { lines->DrawLine(Vector(), Vector(1, 1, 1), 1, false); }, 1, PrimitiveLineList, 1, 0x04, 0, 1},
        {"DrawFilledBox depth", [&] { lines->DrawFilledBox(box, 1, true); }, 1, PrimitiveTriangleList, 12, 0x05, 0, 1},
        {"DrawFilledBox", [&] { lines->DrawFilledBox(box, 1, false); }, 1, PrimitiveTriangleList, 12, 0x04, 0, 1},
        {"DrawTranslucentBox", [&] { lines->DrawTranslucentBox(box, 1); }, 1, PrimitiveTriangleList, 12, 0x05, 5, 0},
        {"DrawPoly", [&] { lines->DrawPoly(pentagon, 1); }, 1, PrimitiveLineList, 5, 0x05, 2, 0},
        {"DrawFilledPoly", [&] { lines->DrawFilledPoly(pentagon, 1); }, 1, PrimitiveTriangleFan, 3, 0xFF, 0, 0},
        {"DrawTri", [&] { lines->DrawTri(Vector(), Vector(1, 0, 0), Vector(0, 1, 0), 1); }, 1, PrimitiveLineStrip, 3, 0xFF, 0, 0},
        {"DrawEllipse", [&] { lines->DrawEllipse(1, Vector(), Vector(2, 0, 0), Vector(0, 1, 0)); }, 1, PrimitiveLineList, 32, 0xFF, 0, 0},
        {"DrawWheel", [&] { lines->DrawWheel(1, 0.5f, 1, &placement); }, 1, PrimitiveLineList, 38, 0xFF, 0, 0},
        {"DrawSphereCone", [&] { lines->DrawSphereCone(3, 1, 1.0f, &placement); }, 1, PrimitiveLineList, 62, 0xFF, 0, 0},
        {"DrawDirLight", [&] { lines->DrawDirLight(1, Vector(), Vector(0, 0, 1)); }, 12, PrimitiveLineStrip, 5, 0xFF, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.draws.clear();
        // A marker state that members without a state of their own keep.
        RenderStateBlock marker;
        // These three values occur in no row of the table, so a state left over from the marker
        // can't be mistaken for one that a member set.
        marker.Flags = 0x40;
        marker.Blend = 9;
        marker.Cull = 2;
        // The marker is set again for each case, because the member drawn before may have replaced
        // it.
        device.SetRenderState(&marker);
        c.draw();
        ASSERT_EQ(size_t(c.draws), device.draws.size());
        for (Draw const& d : device.draws)
        {
            EXPECT_EQ(c.kind, d.kind);
            EXPECT_EQ(c.primitives, d.primitives);
            // For a flags entry of 0xFF the expected values are the marker's, and the blend and
            // cull columns of that row are not used.
            EXPECT_EQ(c.flags == 0xFF ? 0x40 : c.flags, d.state.Flags);
            EXPECT_EQ(c.flags == 0xFF ? 9 : c.blend, d.state.Blend);
            EXPECT_EQ(c.flags == 0xFF ? 2 : c.cull, d.state.Cull);
            // The streams are ordered by id and the line ring is made first, so the first entry is
            // its stream.
            EXPECT_EQ(device.streams.begin()->first, device.bound) << "the line ring is bound";
        }
    }
}

TEST_F(LineRenderTest, SphereCirclesLieOnTheRadiusInTheirPlanes)
{
    // A centre away from the origin, with three different coordinates, shows up a circle that
    // forgets the centre or swaps two axes. The 192 vertices are 3 circles * 32 segments * 2 ends.
    const Vector centre(1, 2, 3);
    lines->DrawSphere(2.5f, 0xFF0000, &centre, true);
    ASSERT_EQ(1u, device.draws.size());
    std::vector<Vector> const& v = device.draws[0].vertices;
    ASSERT_EQ(192u, v.size());
    for (int circle = 0; circle < 3; ++circle)
        for (int i = 0; i < 64; ++i)
        {
            const Vector p = v[size_t(circle * 64 + i)] - centre;
            EXPECT_NEAR(2.5f, p.Length(), 1e-4f);
            // y-z, x-z, x-y: the left-out axis is 0.
            const float out = circle == 0 ? p.x : circle == 1 ? p.y : p.z;
            EXPECT_NEAR(0.0f, out, 1e-6f);
        }
    // Each circle is closed: its last segment ends where its first began.
    for (int circle = 0; circle < 3; ++circle)
        EXPECT_TRUE(Near(v[size_t(circle * 64)], v[size_t(circle * 64 + 63)]));
    // Point 1 is 0.2 radians on from point 0.
    const Vector a = v[0] - centre, b = v[1] - centre;
    // The dot product of two radius vectors is the squared radius times the cosine of the angle
    // between them, here 6.25 * cos(0.2), about 6.125. Dividing by 6.25 leaves the cosine.
    EXPECT_NEAR(std::cos(0.2f), Dot(a, b) / (2.5f * 2.5f), 1e-5f);
}

TEST_F(LineRenderTest, EllipseWheelAndConeFollowTheirAxesAndPlacement)
{
    lines->DrawEllipse(1, Vector(10, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1));
    // The reference points into the recorded draws, so it is finished with before the next drawing
    // call appends to them. The bounds check of at() turns a missing draw into an exception
    // instead of a stray read.
    std::vector<Vector> const& e = device.draws.at(0).vertices;
    ASSERT_EQ(64u, e.size());
    // Only the start of each segment is compared, at centre + first axis * cos + second axis *
    // sin. The last start, i = 31, lies at 6.2 radians, just short of the full turn of about
    // 6.283.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(Near(e[size_t(2 * i)], Vector(10 + 2 * std::cos(0.2f * float(i)), 0, std::sin(0.2f * float(i)))))
            << i;

    Matrix placement;
    placement.SetTranslation(Vector(0, 0, 7));
    lines->DrawWheel(1.5f, 0.4f, 1, &placement);
    std::vector<Vector> const& w = device.draws.at(1).vertices;
    ASSERT_EQ(76u, w.size());
    // The width of 0.4 is split evenly about the placement, so the rims lie at z = 7 - 0.2 and 7 +
    // 0.2. The first rim takes vertices 0 to 37 and the second begins at 38.
    EXPECT_TRUE(Near(w[0], Vector(0, 1.5f, 7 - 0.2f))) << "starts on local y";
    EXPECT_TRUE(Near(w[38], Vector(0, 1.5f, 7 + 0.2f)));
    // No vertex is off the rim when seen along z, so the wheel turns about local z and has no
    // spokes.
    for (Vector const& p : w)
        EXPECT_NEAR(1.5f, std::hypot(p.x, p.y), 1e-4f);

    // The angle of 1.0 is the full opening, half of it on either side of the axis. The first arc
    // starts at y = 3 * sin(-0.5), about -1.44, and z = 7 + 3 * cos(0.5), about 9.63.
    lines->DrawSphereCone(3, 1, 1.0f, &placement);
    std::vector<Vector> const& c = device.draws.at(2).vertices;
    ASSERT_EQ(124u, c.size());
    // The arcs run from -half to +half the cone angle about local +z.
    EXPECT_TRUE(Near(c[0], Vector(0, 3 * std::sin(-0.5f), 7 + 3 * std::cos(-0.5f))));
    // Vertex 61 ends the arc in the y-z plane, and vertex 62 starts the second one in the x-z
    // plane.
    EXPECT_TRUE(Near(c[61], Vector(0, 3 * std::sin(0.5f), 7 + 3 * std::cos(0.5f))));
    EXPECT_TRUE(Near(c[62], Vector(3 * std::sin(-0.5f), 0, 7 + 3 * std::cos(-0.5f))));
}

TEST_F(LineRenderTest, DirLightArrowsStandOnAUnitCircleAlongTheDirection)
{
    const Vector position(1, 1, 1);
    // The direction has length 4 while the arrows are expected at unit scale along n, so the
    // member has to normalise what it is given.
    lines->DrawDirLight(1, position, Vector(0, 0, 4));
    ASSERT_EQ(12u, device.draws.size());
    const Vector n(0, 0, 1);
    for (Draw const& d : device.draws)
    {
        ASSERT_EQ(6u, d.vertices.size());
        // The strip starts one unit behind the foot, runs to the neck at foot + n * 0.5, out to
        // one barb, on to the tip at foot + n, back to the other barb and home to the neck.
        const Vector foot = d.vertices[0] + n; // L - n
        EXPECT_NEAR(1.0f, (foot - position).Length(), 1e-5f);
        // The feet lie in the plane through the position that is perpendicular to the direction.
        EXPECT_NEAR(0.0f, Dot(foot - position, n), 1e-5f);
        EXPECT_TRUE(Near(d.vertices[1], foot + n * 0.5f));
        EXPECT_TRUE(Near(d.vertices[3], foot + n));
        EXPECT_TRUE(Near(d.vertices[5], d.vertices[1]));
        EXPECT_NEAR(0.1f, (d.vertices[2] - d.vertices[1]).Length(), 1e-5f);
        // The two barbs are mirror images about the neck, each 0.1 away from it.
        EXPECT_TRUE(Near(d.vertices[2] - d.vertices[1], d.vertices[1] - d.vertices[4]));
    }
    // 30 degrees apart.
    const Vector f0 = device.draws[0].vertices[0] + n - position, f1 = device.draws[1].vertices[0] + n - position;
    // Twelve arrows at 30 degrees make up the full circle. The feet are one unit from the
    // position, so the dot product is the cosine itself, about 0.866.
    EXPECT_NEAR(std::cos(30.0f * 3.14159265f / 180.0f), Dot(f0, f1), 1e-5f);
}

TEST_F(LineRenderTest, BoxFacesAreWoundOutwardsForCulling)
{
    // The uneven corners give a centre of (1.5, 1.5, 1.5), away from the origin, so the test below
    // has to measure outwards from the box and not from 0.
    const BoundingBox box(Vector(-1, -2, -3), Vector(4, 5, 6));
    const Vector centre = (box.min + box.max) * 0.5f;
    lines->DrawFilledBox(box, 1, false);
    ASSERT_EQ(1u, device.draws.size());
    std::vector<Vector> const& v = device.draws[0].vertices;
    ASSERT_EQ(36u, v.size());
    for (int t = 0; t < 12; ++t)
    {
        const Vector a = v[size_t(3 * t)], b = v[size_t(3 * t + 1)], c = v[size_t(3 * t + 2)];
        // The cross product follows the order of the corners, and swapping two of them flips its
        // sign. A positive dot with the way from the box's centre to the triangle's centre means
        // that the face looks outwards.
        const Vector normal = Cross(b - a, c - a);
        EXPECT_GT(Dot(normal, (a + b + c) * (1.0f / 3.0f) - centre), 0.0f) << t;
    }
}

TEST_F(LineRenderTest, TheTransformIsTheWorldMatrixTimesTheViewProjection)
{
    Matrix world;
    world.SetTranslation(Vector(1, 2, 3));
    // An uneven scale makes the order of the product visible. World first turns the translation
    // (1, 2, 3) into (2, 6, 12), while the other order would leave it as it was.
    view->MainViewport.WorldToScreen.SetScale(Vector(2, 3, 4));
    device.SetWorldMatrix(&world);
    lines->DrawTri(Vector(), Vector(1, 0, 0), Vector(0, 1, 0), 1);
    ASSERT_EQ(1u, device.draws.size());
    // The shader receives the product transposed, so the expected matrix is transposed before its
    // 16 floats are compared in memory order.
    const Matrix t = (world * view->MainViewport.WorldToScreen).Transpose();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&t.m[0][0])[i], device.draws[0].transform[size_t(i)]) << i;

    // DrawLine places its segment with the identity.
    device.SetWorldMatrix(&world);
    // DrawTri above kept the device's world matrix. DrawLine takes its ends as world positions, so
    // the translation of 1 in x must be gone from the draw.
    lines->DrawLine(Vector(), Vector(1, 0, 0), 1, false);
    EXPECT_EQ(Matrix(GIdentityMatrix).m[3][0], device.draws.at(1).worldMatrix.m[3][0]);
}

TEST_F(LineRenderTest, NothingIsDrawnWithoutTheMaterialOrAnActiveView)
{
    graphics->activeView = nullptr;
    lines->DrawBox(BoundingBox(Vector(), Vector(1, 1, 1)), 1);
    EXPECT_TRUE(device.draws.empty());
    graphics->SetViewAsActive(view);
    // The material is still there but has no pass to draw with. Init succeeds all the same, and it
    // is the drawing call that gives up.
    graphics->materials->FindMaterial("def_emufvf_pos")->PassCount = 0;
    lines->RenderCleanup(); // forgets the material it found
    ASSERT_EQ(1, lines->Init());
    lines->DrawBox(BoundingBox(Vector(), Vector(1, 1, 1)), 1);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(LineRenderTest, AMeshIsDrawnEdgeByEdgeInChunksOfTheWholeRing)
{
    // 1000 triangles: 6000 edge vertices, more than one ring holds.
    std::vector<Vector> points;
    // Triangle t uses the points t, t + 1 and t + 2, so the last one, 999, ends at point 1001 and
    // needs the 1002 points made here.
    std::vector<uint16_t> tris;
    for (int i = 0; i < 1002; ++i)
        points.push_back(Vector(float(i), float(i % 2), 0));
    for (int t = 0; t < 1000; ++t)
        for (int k = 0; k < 3; ++k)
            tris.push_back(uint16_t(t + k));
    std::unique_ptr<WorldMesh> mesh(worldtest::MakeMesh("wire", points, tris));
    for (bool movable : {false, true})
    {
        SCOPED_TRACE(movable);
        device.draws.clear();
        device.locks.clear();
        // The flag is set or cleared without touching the others. A movable mesh is drawn with its
        // own matrix, z = 9 here, and any other with the identity although its matrix holds the
        // same 9.
        mesh->Flags = movable ? (mesh->Flags | WorldMesh::FlagMovable) : (mesh->Flags & ~WorldMesh::FlagMovable);
        mesh->WorldMatrix.SetTranslation(Vector(0, 0, 9));
        lines->DrawMesh(mesh.get(), 0x80FF0000u);
        // 682 triangles fill 4092 vertices; the next six would pass 4095.
        ASSERT_EQ(2u, device.draws.size());
        // The first draw has 682 * 3 = 2046 edges, and the remaining 318 triangles give 954 in the
        // second.
        EXPECT_EQ(2046, device.draws[0].primitives);
        EXPECT_EQ(954, device.draws[1].primitives);
        for (Draw const& d : device.draws)
        {
            EXPECT_EQ(0, d.start);
            EXPECT_EQ(PrimitiveLineList, d.kind);
            EXPECT_EQ(StateDepthTest | StateColorWrite, d.state.Flags);
            EXPECT_EQ(BlendTranslucent, d.state.Blend);
            EXPECT_NEAR(0.502f, d.colour[3], 1e-3f);
            EXPECT_EQ(movable ? 9.0f : 0.0f, d.worldMatrix.m[3][2]);
        }
        for (auto const& lock : device.locks)
            EXPECT_EQ(std::make_pair(0, 0), lock) << "the whole ring from vertex 0";
        // The edges of triangle 0, then those of triangle 1.
        std::vector<Vector> const& v = device.draws[0].vertices;
        EXPECT_TRUE(Near(v[0], points[0]) && Near(v[1], points[1]) && Near(v[2], points[1]) && Near(v[3], points[2]) &&
                    Near(v[4], points[2]) && Near(v[5], points[0]));
        EXPECT_TRUE(Near(v[6], points[1]));
        EXPECT_EQ(0.0f, device.WorldMatrix.m[3][2]) << "the identity afterwards";
    }
}

TEST_F(LineRenderTest, ZonesAndAntiPortalsDrawTheirTrianglesWhenMarked)
{
    // The caller owns the returned zone and deletes it below. The four points are the corners of a
    // unit square, so indices 0 to 3 are valid.
    auto zoneOf = [](uint8_t flags, std::vector<uint16_t> indices) {
        auto* z = new Zone;
        z->Flags = flags;
        for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)})
            z->Points.Add(p);
        for (uint16_t i : indices)
            z->Indices.Add(i);
        return z;
    };
    DynamicArray<Zone*> zones;
    zones.Add(zoneOf(Zone::FlagDrawn, {0, 1, 2, 1, 3, 2})); // drawn: 2 triangles
    zones.Add(zoneOf(Zone::FlagBox, {0, 1, 2}));            // not marked
    zones.Add(zoneOf(Zone::FlagDrawn, {}));                 // no triangles
    // One index out of range drops the whole zone, although its other two indices are good.
    zones.Add(zoneOf(Zone::FlagDrawn, {0, 1, 9}));          // index past the points
    zones.Add(nullptr);
    zones.Add(zoneOf(Zone::FlagDrawn, {3, 2, 1}));          // drawn: 1 triangle
    lines->DrawTranslucentZones(zones, 16);
    ASSERT_EQ(2u, device.draws.size());
    EXPECT_EQ(2, device.draws[0].primitives);
    EXPECT_EQ(1, device.draws[1].primitives);
    // The last zone's first index is 3, the corner (1, 1, 0). This shows that the zones between
    // were skipped and the null entry did not end the loop.
    EXPECT_TRUE(Near(device.draws[1].vertices[0], Vector(1, 1, 0)));
    for (Draw const& d : device.draws)
    {
        EXPECT_EQ(PrimitiveTriangleList, d.kind);
        EXPECT_EQ(StateColorWrite, d.state.Flags);
        EXPECT_EQ(BlendAdd, d.state.Blend);
        EXPECT_EQ(1, d.state.Cull);
        EXPECT_FLOAT_EQ(16.0f / 255.0f, d.colour[2]);
    }
    // The array holds plain pointers and leaves the zones to the test. Deleting the null entry
    // does nothing.
    for (int i = 0; i < zones.count; ++i)
        delete zones[i];

    device.draws.clear();
    AntiPortal on, off;
    for (AntiPortal* a : {&on, &off})
    {
        for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)})
            a->Points.Add(p);
        for (uint16_t i : {0, 1, 2})
            a->Indices.Add(i);
    }
    off.Disabled = true;
    DynamicArray<AntiPortal*> list;
    // The disabled one goes first, so the single draw proves that it is passed over and the list
    // is still read to its end.
    list.Add(&off);
    list.Add(&on);
    lines->DrawAntiPortals(list, 0x101000);
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(1, device.draws[0].primitives);
    EXPECT_FLOAT_EQ(16.0f / 255.0f, device.draws[0].colour[0]);
}

TEST_F(LineRenderTest, ADeviceSwapMovesTheRingsAndCleanupSparesTheOldOnes)
{
    LineRecordingDevice other;
    graphics->device = &other;
    lines->DrawLine(Vector(), Vector(1, 0, 0), 1, false);
    EXPECT_TRUE(device.draws.empty());
    ASSERT_EQ(1u, other.draws.size());
    EXPECT_EQ(2u, other.streams.size()) << "both rings made again on the new device";
    lines->RenderCleanup();
    EXPECT_TRUE(device.released.empty()) << "the old device's streams went with it";
    EXPECT_EQ(2u, other.released.size());
    // The other device dies with this test body while graphics lives on into the tear-down, so the
    // first device has to be put back and given rings again.
    graphics->device = &device;
    ASSERT_EQ(1, lines->Init());
}

// The floor batcher puts the floors' triangles, a tenth above them and each
// vertex in its floor's colour (no alpha standing for opaque), into the
// floor ring and draws them as one triangle list with the state of
// "def_emufvf_poscol"; a ring's worth is drawn when the next triangle would
// not fit, and without the material nothing is drawn.
TEST_F(LineRenderTest, TheFloorBatcherDrawsTheFloorRingWithVertexColours)
{
    PathfinderFloor a, b;
    // Four points hold one whole triangle, and the fourth must not join up with the first points
    // of the next floor. The two floors together give 6 vertices.
    for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1), Vector(5, 5, 5)}) // a stray fourth point
        a.triangles.Add(p);
    for (Vector p : {Vector(2, 1, 0), Vector(3, 1, 0), Vector(2, 1, 1)})
        b.triangles.Add(p);

    // The material for the floors is created further down, so this first round runs without it.
    lines->StartFloorBatcher();
    lines->DrawFloorBatched(a, 0x00A0A0FF);
    lines->FlushFloorBatcher();
    EXPECT_TRUE(device.draws.empty()) << "no material, no floors";

    Material* m = graphics->materials->CreateMaterial("def_emufvf_poscol");
    m->PassCount = 1;
    m->Passes[0].States.Flags = StateDepthTest | StateDepthWrite | StateColorWrite;
    m->Passes[0].States.Cull = 0;
    lines->StartFloorBatcher();
    lines->DrawFloorBatched(a, 0x00A0A0FF);
    lines->DrawFloorBatched(b, 0x80A00000);
    lines->FlushFloorBatcher();
    ASSERT_EQ(1u, device.draws.size()) << "one draw for both colours";
    Draw const& d = device.draws[0];
    EXPECT_EQ(lines->FloorRing().stream, d.stream);
    EXPECT_EQ(PrimitiveTriangleList, d.kind);
    EXPECT_EQ(0, d.start);
    EXPECT_EQ(2, d.primitives);
    EXPECT_EQ(m->Passes[0].States.Flags, d.state.Flags);
    ASSERT_EQ(6u, d.vertices.size());
    EXPECT_TRUE(Near(Vector(1, 0.1f, 0), d.vertices[1]));
    EXPECT_TRUE(Near(Vector(2, 1.1f, 1), d.vertices[5]));
    // The first colour has a top byte of 0 and is stored as 0xFF, while the second keeps its 0x80.
    EXPECT_EQ((std::vector<uint32_t>{0xFFA0A0FF, 0xFFA0A0FF, 0xFFA0A0FF, 0x80A00000, 0x80A00000, 0x80A00000}),
              d.colours);

    // 1366 triangles fill 4098 vertices: 1365 in the first draw, one after.
    PathfinderFloor big;
    for (int t = 0; t < 1366; ++t)
        for (Vector p : {Vector(float(t), 0, 0), Vector(float(t) + 1, 0, 0), Vector(float(t), 0, 1)})
            big.triangles.Add(p);
    device.draws.clear();
    lines->StartFloorBatcher();
    lines->DrawFloorBatched(big, 0xFF00FF00);
    lines->FlushFloorBatcher();
    ASSERT_EQ(2u, device.draws.size());
    // 1365 triangles take 4095 of the 4096 vertices. The one left over can't hold a triangle, so
    // the batcher draws what it has and starts again at vertex 0.
    EXPECT_EQ(1365, device.draws[0].primitives);
    EXPECT_EQ(1, device.draws[1].primitives);
    // The second draw begins with the triangle t = 1365, so none was lost or repeated at the
    // change.
    EXPECT_TRUE(Near(Vector(1365, 0.1f, 0), device.draws[1].vertices[0]));
}
} // namespace

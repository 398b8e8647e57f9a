// The line renderer drawn by both real render devices on the software
// rasteriser, read back from the frame: a line over a cleared target, the
// depth test against a nearer or farther quad, a filled box's projected
// area and a translucent box's blend, and the editor's highlight of one
// submesh of a world mesh or one shape of a posed model.

#include <cmath>
#include <cstring>
#include <string>

#include "Hud/HudDeviceFixture.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Render/Lines/LineRender.h"
#include "Render/Scene/View.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

class LinePixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        lines = &graphics->lineRender;
        view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        Viewport& s = view->MainViewport;
        s = Viewport();
        s.Width = s.FullWidth = W;
        s.Height = s.FullHeight = H;
        s.FieldOfView = 90.0f;
        s.NearPlane = 0.1f;
        s.FarPlane = 100.0f;
        const Vector eye(0, 0, -10);
        s.ViewMatrix.SetLookAt(eye, Vector(0, 0, 0), Vector(0, 1, 0));
        s.EyePosition = eye;
        s.SetCameraToScreen(1.0f);
        // The first device clears depth only together with the stencil.
        viewport.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer | Viewport::ClearStencilBuffer;
    }

    std::pair<int, int> PixelOf(Vector const& p) const
    {
        const Vector s = TransformCoord(p, view->MainViewport.WorldToScreen);
        return {int((s.x + 1.0f) * 0.5f * float(W)), int((1.0f - s.y) * 0.5f * float(H))};
    }
    // Whether the pixel of p, or one next to it, has the colour (a line is
    // one pixel wide and may fall on either side of a pixel edge).
    bool NearShows(Frame const& f, Vector const& p, uint32_t colour) const
    {
        const auto [x, y] = PixelOf(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Near(f.At(x + dx, y + dy), colour, 8))
                    return true;
        return false;
    }
    bool Shows(Frame const& f, Vector const& p, uint32_t colour) const
    {
        const auto [x, y] = PixelOf(p);
        return Near(f.At(x, y), colour, 8);
    }

    // A quad at depth z over x, y in -3..3 that writes depth, drawn through
    // the line ring with the line shaders.
    void DepthQuad(float z, uint32_t colour)
    {
        ASSERT_TRUE(lines->SetState(device));
        RenderStateBlock state;
        state.Flags = StateDepthTest | StateDepthWrite | StateColorWrite;
        state.Cull = 0;
        device->SetRenderState(&state);
        device->SetPixelShaderConstantF(0, LineRender::ColorToFloat4(colour), 1);
        const Vector quad[6] = {{-3, -3, z}, {3, -3, z}, {3, 3, z}, {-3, -3, z}, {3, 3, z}, {-3, 3, z}};
        void* p = lines->LockVertices(6);
        ASSERT_NE(nullptr, p);
        std::memcpy(p, quad, sizeof(quad));
        device->UnlockStream(lines->LineRing().stream);
        device->Draw(PrimitiveTriangleList, lines->LastStart(), 2, -1, 6, 0);
    }

    LineRender* lines = nullptr;
    View* view = nullptr;
};

TEST_P(LinePixels, ALineColoursThePixelsOnItAndNotBesideIt)
{
    ASSERT_TRUE(Begin(kBlack));
    lines->DrawLine(Vector(-20, 0.3f, 0), Vector(20, 0.3f, 0), 0x00FF0000u, false);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    for (float x : {-8.0f, -2.0f, 0.0f, 3.0f, 7.5f})
    {
        EXPECT_TRUE(NearShows(f, Vector(x, 0.3f, 0), kRed)) << x;
        // Five pixels above and below stay clear.
        const auto [px, py] = PixelOf(Vector(x, 0.3f, 0));
        EXPECT_TRUE(Near(f.At(px, py - 5), kBlack, 8)) << x;
        EXPECT_TRUE(Near(f.At(px, py + 5), kBlack, 8)) << x;
    }
    int red = 0;
    for (uint32_t c : f.argb)
        red += Near(c, kRed, 8) ? 1 : 0;
    EXPECT_GE(red, W - 2) << "one line across the frame";
    EXPECT_LE(red, 2 * W);
}

// A line at one depth and a quad at another, in either order, with and
// without the line's depth test: the test hides the line behind a nearer
// quad, and a tested line writes depth that a farther quad drawn later
// respects; an untested one writes none.
TEST_P(LinePixels, TheDepthTestHidesAndProtectsLinesAsTheyLie)
{
    struct Case
    {
        char const* name;
        bool lineFirst;
        float lineZ, quadZ;
        bool depthTest;
        uint32_t seen;
    } const cases[] = {
        {"behind a nearer quad, tested", false, 0.0f, -5.0f, true, kGreen},
        {"behind a nearer quad, untested", false, 0.0f, -5.0f, false, kRed},
        {"before a farther quad drawn later, tested", true, -5.0f, 0.0f, true, kRed},
        {"before a farther quad drawn later, untested", true, -5.0f, 0.0f, false, kGreen},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Begin(kBlack));
        if (!c.lineFirst)
            DepthQuad(c.quadZ, 0x0000FF00u);
        lines->DrawLine(Vector(-20, 0.3f, c.lineZ), Vector(20, 0.3f, c.lineZ), 0x00FF0000u, c.depthTest);
        if (c.lineFirst)
            DepthQuad(c.quadZ, 0x0000FF00u);
        Frame f = End();
        ASSERT_EQ(W, f.width);
        // On the quad: the line or the quad; beside the quad the line shows
        // in every case.
        EXPECT_TRUE(NearShows(f, Vector(0, 0.3f, c.lineZ), c.seen));
        if (c.seen == kGreen)
        {
            EXPECT_FALSE(NearShows(f, Vector(0, 0.3f, c.lineZ), kRed)) << "the line shows through";
        }
        EXPECT_TRUE(Shows(f, Vector(0, 1.5f, c.quadZ), kGreen)) << "the quad itself";
        EXPECT_TRUE(NearShows(f, Vector(c.lineZ == 0 ? 9.0f : 4.0f, 0.3f, c.lineZ), kRed)) << "beside the quad";
    }
}

TEST_P(LinePixels, AFilledBoxCoversItsProjectedArea)
{
    const BoundingBox box(Vector(-2, -1, -1), Vector(2, 1, 1));
    for (bool depthTest : {false, true})
    {
        SCOPED_TRACE(depthTest);
        ASSERT_TRUE(Begin(kBlack));
        lines->DrawFilledBox(box, 0x000000FFu, depthTest);
        Frame f = End();
        ASSERT_EQ(W, f.width);
        // The front face (z = -1) is the whole projection; inside it a
        // grid of points, just outside it nothing.
        const auto [left, top] = PixelOf(Vector(-2, 1, -1));
        const auto [right, bottom] = PixelOf(Vector(2, -1, -1));
        int covered = 0, total = 0;
        for (int y = top + 2; y <= bottom - 2; y += 7)
            for (int x = left + 2; x <= right - 2; x += 11)
            {
                ++total;
                covered += Near(f.At(x, y), kBlue, 8) ? 1 : 0;
            }
        EXPECT_EQ(total, covered);
        for (auto [x, y] : {std::pair{left - 3, (top + bottom) / 2}, std::pair{right + 3, (top + bottom) / 2},
                            std::pair{(left + right) / 2, top - 3}, std::pair{(left + right) / 2, bottom + 3}})
            EXPECT_TRUE(Near(f.At(x, y), kBlack, 8)) << x << "," << y;
    }
}

TEST_P(LinePixels, ATranslucentBoxBlendsAtItsAlpha)
{
    // Every pixel of the box sees two faces (cull off): the front and a
    // back or side face, each blended at alpha 128 over a grey clear.
    constexpr uint32_t kGrey = 0xFF404040u;
    ASSERT_TRUE(Begin(kGrey));
    lines->DrawTranslucentBox(BoundingBox(Vector(-2, -1, -1), Vector(2, 1, 1)), 0x80FF0000u);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    const float a = 128.0f / 255.0f, keep = (1 - a) * (1 - a);
    const int red = int(std::lround(255.0f * (1 - keep) + 64.0f * keep));
    const int grey = int(std::lround(64.0f * keep));
    const uint32_t want = 0xFF000000u | uint32_t(red) << 16 | uint32_t(grey) << 8 | uint32_t(grey);
    for (Vector p : {Vector(0, 0, -1), Vector(-1.5f, 0.5f, -1), Vector(1.8f, -0.8f, -1)})
    {
        const auto [x, y] = PixelOf(p);
        EXPECT_TRUE(Near(f.At(x, y), want, 4)) << std::hex << f.At(x, y) << " want " << want;
    }
    EXPECT_TRUE(Shows(f, Vector(3, 0, -1), kGrey)) << "outside the box";
}

// Two quads side by side, each its own submesh, both behind a nearer
// quad: only the chosen submesh is filled, over what hides it; a number
// past the submeshes or below 0 fills nothing.
TEST_P(LinePixels, TheHighlightFillsOnlyTheChosenSubmesh)
{
    WorldMesh mesh;
    for (Vector p : {Vector(-5, -2, 0), Vector(-1, -2, 0), Vector(-1, 2, 0), Vector(-5, 2, 0), Vector(1, -2, 0),
                     Vector(5, -2, 0), Vector(5, 2, 0), Vector(1, 2, 0)})
        mesh.vertices.Add(MeshVertex(p, Vector(0, 0, -1), TexCoord(0, 0)));
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7})
        mesh.indices.Add(i);
    for (int first : {0, 6})
    {
        Submesh sub;
        sub.firstIndex = first;
        sub.primitiveCount = 2;
        mesh.submeshes.Add(sub);
    }
    const Vector left(-3, 0, 0), right(3, 0, 0);
    struct Case
    {
        int submesh;
        uint32_t left, right;
    } const cases[] = {{1, kGreen, kRed}, {0, kRed, kGreen}, {2, kGreen, kGreen}, {-1, kGreen, kGreen}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.submesh);
        ASSERT_TRUE(Begin(kBlack));
        // Nearer than the mesh and over the whole of it.
        ASSERT_NO_FATAL_FAILURE(DepthQuad(-5.0f, 0x0000FF00u));
        lines->DrawSubmesh(&mesh, c.submesh, 0xFFFF0000u);
        Frame f = End();
        ASSERT_EQ(W, f.width);
        EXPECT_TRUE(Shows(f, left, c.left)) << std::hex << f.At(PixelOf(left).first, PixelOf(left).second);
        EXPECT_TRUE(Shows(f, right, c.right)) << std::hex << f.At(PixelOf(right).first, PixelOf(right).second);
        EXPECT_TRUE(Shows(f, Vector(-7, 0, 0), kBlack)) << "beside the mesh";
    }
}

// A model of two shapes: the first on the left, unskinned; the second made
// about the middle and moved right by its joint. The chosen shape is filled
// where the model's pose puts it.
TEST_P(LinePixels, TheHighlightFillsTheChosenShapeOfAModelAsItIsPosed)
{
    AnimatedMeshMatPal mesh;
    auto shape = [&](float left) {
        MeshShape s;
        for (Vector p : {Vector(left, -2, 0), Vector(left + 4, -2, 0), Vector(left + 4, 2, 0), Vector(left, 2, 0)})
            s.vertices.Add(MeshVertex(p, Vector(0, 0, -1), TexCoord(0, 0)));
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            s.indices.Add(i);
        Submesh sub;
        sub.primitiveCount = 2;
        s.submeshes.Add(sub);
        return s;
    };
    mesh.meshes.Add(shape(-5));
    MeshShape moved = shape(-2);
    for (int v = 0; v < 4; ++v)
    {
        Influence influence;
        influence.pairs.Add(InfluencePair{0, 1.0f});
        moved.influences.Add(influence);
    }
    mesh.meshes.Add(moved);
    Model model;
    model.mesh = &mesh;
    Matrix joint = GIdentityMatrix;
    joint.SetTranslation(Vector(3, 0, 0));
    model.skinMatrices.Add(joint);
    const Vector left(-3, 0, 0), middle(0, 0, 0), right(3, 0, 0);
    struct Case
    {
        int shape;
        uint32_t left, middle, right;
    } const cases[] = {{1, kBlack, kBlack, kRed}, {0, kRed, kBlack, kBlack}, {2, kBlack, kBlack, kBlack}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.shape);
        ASSERT_TRUE(Begin(kBlack));
        lines->DrawModelSubmesh(&model, c.shape, 0xFFFF0000u);
        Frame f = End();
        ASSERT_EQ(W, f.width);
        EXPECT_TRUE(Shows(f, left, c.left));
        EXPECT_TRUE(Shows(f, middle, c.middle)) << "where the second shape lies unposed";
        EXPECT_TRUE(Shows(f, right, c.right));
    }
    model.mesh = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BothDevices, LinePixels, ::testing::Values(1, 2));
} // namespace

// The sample level's sky as the build writes it, drawn by both real render
// devices on the software rasteriser: its package gives the one layer the
// sky draws, the layer takes its texture from the sky texture folder, and
// looking along a direction of the dome shows the texture's colour for
// that direction (read from the staged texture file here). A layer set up
// with a texture that is not there is said so and drawn grey.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/Sky.h"
#include "Render/Scene/View.h"
#include "Support/RefusalLines.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

// A 32-bit top-first Targa picture as ARGB words, row 0 the top.
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb;

    bool Read(std::string const& path)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        unsigned char header[18];
        bool ok = std::fread(header, 1, 18, f) == 18 && header[2] == 2 && header[16] == 32 && (header[17] & 0x20);
        width = header[12] | header[13] << 8;
        height = header[14] | header[15] << 8;
        argb.resize(size_t(width) * size_t(height));
        ok = ok && std::fread(argb.data(), 4, argb.size(), f) == argb.size();
        std::fclose(f);
        return ok;
    }

    // The channel (shift 16 red, 8 green, 0 blue) filtered bilinearly at
    // the texture coordinate, wrapping across u.
    float Sample(float u, float v, int shift) const
    {
        const float x = u * float(width) - 0.5f, y = v * float(height) - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        auto at = [&](int px, int py) {
            px = ((px % width) + width) % width;
            py = py < 0 ? 0 : (py >= height ? height - 1 : py);
            return float((argb[size_t(py) * size_t(width) + size_t(px)] >> shift) & 0xFF);
        };
        const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        return top + (bottom - top) * fy;
    }
};

class SampleSky : public HudDevice
{
protected:
    SampleSky() : tree({}) {}

    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
    }

    void TearDown() override
    {
        sky.Unload(); // while the device that holds its streams is there
        HudDevice::TearDown();
    }

    // The frame's centre looking from the origin along the azimuth and
    // elevation (degrees; azimuth 0 along +x, 90 along +z).
    uint32_t CentreLookingAt(float azimuth, float elevation)
    {
        const float a = azimuth * kPi / 180.0f, e = elevation * kPi / 180.0f;
        Viewport scene;
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, 0, 0),
                                   Vector(std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)),
                                   Vector(0, 1, 0));
        scene.SetCameraToScreen(1.0f);
        view->MainViewport = scene;
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        // As the world pass draws it: the G-buffer pass (nothing in it)
        // clears the depth the sky is tested against, then the cleared
        // colour target takes the sky.
        graphics->deferred->RenderGPass(nullptr, &scene, 0);
        graphics->deferred->SetupColorMap(true);
        sky.Draw(0);
        graphics->deferred->Present(graphics->deferred->colorTarget, 0xFFFFFFFFu);
        return End().At(W / 2, H / 2);
    }

    PrivateTree tree;
    RefusalLines said;
    View* view = nullptr;
    Sky sky;
};

TEST_P(SampleSky, ThePackageGivesTheDomeThatShowsTheDayTexture)
{
    ASSERT_EQ(1, sky.Load("../Data/Maps/sky_sacred_day.miw"));
    SkyLayer* layer = sky.GetLayer(0);
    ASSERT_NE(nullptr, layer);
    ASSERT_NE(nullptr, layer->mesh);
    EXPECT_NE(nullptr, std::strstr(layer->mesh->GetName().AsChar(), "layer00"));
    EXPECT_TRUE(layer->mesh->Flags & WorldMesh::FlagSky);
    ASSERT_GT(layer->mesh->submeshes.count, 0);

    // The sample's set-up: the day texture in the first stage; the layer
    // takes it from the sky folder.
    layer->textureC = "sacred_day";
    layer->Rebuild();
    ASSERT_NE(nullptr, layer->mesh->submeshes.data[0].colorMap) << "Skies/sacred_day is not taken";
    EXPECT_TRUE(said.Get().empty()) << said.Get().front();

    Picture day;
    ASSERT_TRUE(day.Read(tree.Data("Textures/Skies/sacred_day.tga")));
    // Directions where the dome has vertices (its columns every 11.25
    // degrees of azimuth, its rows every 10 degrees from the zenith, its
    // texture laid out by azimuth once round and by elevation from 90 at
    // the top down to -20 at the bottom): the texture coordinate there is
    // exact, whatever the facets do between vertices.
    struct Case
    {
        float azimuth, elevation;
    } const cases[] = {{90, 30}, {180, 60}, {270, -10}, {45, 0}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.azimuth) + " degrees round, " + std::to_string(c.elevation) + " up");
        const float u = c.azimuth / 360.0f, v = (90.0f - c.elevation) / 110.0f;
        const uint32_t seen = CentreLookingAt(c.azimuth, c.elevation);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(float((seen >> shift) & 0xFF), day.Sample(u, v, shift), 6.0f) << "channel at bit " << shift;
    }
    // Up is bluer than the horizon, and both are sky blue.
    const uint32_t up = CentreLookingAt(0, 80), horizon = CentreLookingAt(0, 2);
    EXPECT_GT(int(up & 0xFF) - int((up >> 16) & 0xFF), 60);
    EXPECT_GT(int(horizon & 0xFF) - int((horizon >> 16) & 0xFF), 20);
    EXPECT_GT(int(up & 0xFF) - int((up >> 16) & 0xFF), int(horizon & 0xFF) - int((horizon >> 16) & 0xFF));
}

TEST_P(SampleSky, ALayerSetUpWithATextureThatIsNotThereIsSaidAndDrawnGrey)
{
    ASSERT_EQ(1, sky.Load("../Data/Maps/sky_sacred_day.miw"));
    SkyLayer* layer = sky.GetLayer(0);
    ASSERT_NE(nullptr, layer);
    layer->textureC = "no_such_sky";
    layer->Rebuild();
    EXPECT_EQ(nullptr, layer->mesh->submeshes.data[0].colorMap);
    EXPECT_TRUE(said.Said("Skies/no_such_sky")) << "no line names the missing texture";
    EXPECT_TRUE(Near(CentreLookingAt(90, 30), 0xFF808080u, 3)) << "the grey built-in";
}

INSTANTIATE_TEST_SUITE_P(BothDevices, SampleSky, ::testing::Values(1, 2));
} // namespace

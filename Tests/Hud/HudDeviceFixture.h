// A whole graphics device on a real render-device plug-in (parameter: the
// device type, 1 or 2), brought up by GraphicsDevice::Init on an offscreen
// window with the staged data tree (shaders, fonts), so that the HUD draws
// exactly as in the game. Frames are read back through the device's own
// screenshot, a BMP file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Platform/Files/PlatformFiles.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"

struct Frame
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // row 0 is the top

    // Outside the frame: 0, which no drawn pixel is (they are opaque).
    uint32_t At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height ? argb[size_t(y) * size_t(width) + size_t(x)] : 0;
    }
};

// A 24- or 32-bit BMP, bottom-up or top-down.
inline bool ReadBmp(char const* path, Frame& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<unsigned char> b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t offset = u32(10);
    const int w = int(u32(18));
    const int hRaw = int(int32_t(u32(22)));
    const int bpp = b[28] | b[29] << 8;
    if (w <= 0 || hRaw == 0 || (bpp != 24 && bpp != 32))
        return false;
    const int h = hRaw < 0 ? -hRaw : hRaw;
    const size_t row = (size_t(w) * size_t(bpp / 8) + 3) & ~size_t(3);
    if (offset + row * size_t(h) > b.size())
        return false;
    out.width = w;
    out.height = h;
    out.argb.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
    {
        const int src = hRaw < 0 ? y : h - 1 - y;
        unsigned char const* p = b.data() + offset + row * size_t(src);
        for (int x = 0; x < w; ++x)
        {
            unsigned char const* px = p + size_t(x) * size_t(bpp / 8);
            out.argb[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | uint32_t(px[0]);
        }
    }
    return true;
}

// A run-time tree of the test's own, so that tests that write into the data
// tree (pictures, font caches, movies) can run in parallel: <root>/Bin is the
// working folder and <root>/Data links to the staged data, except the
// folders named, which are copied.
struct PrivateTree
{
    std::string root;
    std::filesystem::path saved;

    explicit PrivateTree(std::initializer_list<char const*> copied)
    {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/ghhudXXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        fs::create_directories(root + "/Bin");
        fs::create_directories(root + "/Data");
        for (fs::directory_entry const& e : fs::directory_iterator(GH_TEST_BINARY_DIR "/Data"))
        {
            const std::string name = e.path().filename().string();
            bool copy = false;
            for (char const* c : copied)
                copy = copy || name == c;
            if (copy)
                fs::copy(e.path(), root + "/Data/" + name, fs::copy_options::recursive);
            else
                fs::create_symlink(e.path(), root + "/Data/" + name);
        }
        saved = fs::current_path();
        fs::current_path(root + "/Bin");
        PlatformFlushListingCache();
    }
    ~PrivateTree()
    {
        std::error_code ec;
        std::filesystem::current_path(saved, ec);
        std::filesystem::remove_all(root, ec);
        PlatformFlushListingCache();
    }
    std::string Data(std::string const& rest) const { return root + "/Data/" + rest; }
};

// A 32-bit Targa picture, top row first, every pixel the same colour.
inline void WriteTga(std::string const& path, int w, int h, uint32_t argb)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    unsigned char header[18] = {0, 0, 2};
    header[12] = uint8_t(w);
    header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h);
    header[15] = uint8_t(h >> 8);
    header[16] = 32;
    header[17] = 0x28;
    std::fwrite(header, 1, 18, f);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), argb);
    std::fwrite(pixels.data(), 4, pixels.size(), f);
    std::fclose(f);
}

inline bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

class HudDevice : public ::testing::TestWithParam<int>
{
protected:
    int W = 800, H = 600;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        ASSERT_EQ(nullptr, GEngine);
        GEngine = new VyxSystem;
        GEngine->instance = this;
        SetRenderDeviceFolder(GH_TEST_BINARY_DIR "/Bin");
        graphics = new GraphicsDevice;
        GEngine->graphics = graphics;
        ScreenVertex::FX = float(W);
        ScreenVertex::FY = float(H);
        if (!graphics->Init(GetParam(), W, H, 0))
        {
            if (!graphics->device)
                GTEST_SKIP() << "no GL device on this machine";
            FAIL() << "the graphics device (with its HUD) does not start";
        }
        hud = graphics->hud;
        device = graphics->device;
        // The device may have had to take another mode than asked for.
        device->GetBackBufferSize(&W, &H);
        ScreenVertex::FX = float(W);
        ScreenVertex::FY = float(H);
        viewport.Width = viewport.FullWidth = W;
        viewport.Height = viewport.FullHeight = H;
        viewport.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer;
    }

    void TearDown() override
    {
        delete graphics;
        if (GEngine)
            GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        SetRenderDeviceFolder(nullptr);
        ScreenVertex::FX = ScreenVertex::FY = 0;
    }

    bool Begin(uint32_t clear)
    {
        viewport.ClearColor = clear;
        return device->Lock(&viewport);
    }

    // Ends the frame and reads it back.
    Frame End()
    {
        device->Unlock();
        Frame f;
        const std::string path = std::string(GH_TEST_BINARY_DIR "/Tests/hud_frame_") + std::to_string(getpid()) +
                                 "_" + std::to_string(GetParam()) + ".bmp";
        std::remove(path.c_str());
        EXPECT_EQ(0, device->SaveScreenshot(path.c_str()));
        EXPECT_TRUE(ReadBmp(path.c_str(), f)) << path;
        std::remove(path.c_str());
        return f;
    }

    GraphicsDevice* graphics = nullptr;
    HUD* hud = nullptr;
    RenderDevice* device = nullptr;
    Viewport viewport;
};

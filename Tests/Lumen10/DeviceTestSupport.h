// The second device plug-in as the engine loads it: Bin/Lumen10.so opened
// with the module loader, a device from its CreateDevice export, initialised
// on a window of the offscreen video driver. Tests skip when there is no
// video driver or no OpenGL 4.5 core context.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/Viewport.h"

namespace Lumen10Test
{

// One vertex of the 0x253 stream layout: position, colour, one set of
// texture coordinates.
struct Vertex
{
    float X, Y, Z;
    uint32_t Color;
    float U, V;
};

// A 24-bit or 32-bit uncompressed TGA of the given pixels (RGBA, top row
// first); topOrigin picks the row order the file stores.
inline std::vector<uint8_t> MakeTga(int width, int height, std::vector<uint32_t> const& rgbaTopFirst,
                                    bool topOrigin)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // uncompressed true colour
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = 32;
    file[17] = static_cast<uint8_t>(8 | (topOrigin ? 0x20 : 0));
    for (int row = 0; row < height; ++row)
    {
        int y = topOrigin ? row : height - 1 - row;
        for (int x = 0; x < width; ++x)
        {
            uint32_t p = rgbaTopFirst[static_cast<size_t>(y * width + x)];
            file.push_back(static_cast<uint8_t>(p >> 8));  // blue
            file.push_back(static_cast<uint8_t>(p >> 16)); // green
            file.push_back(static_cast<uint8_t>(p >> 24)); // red
            file.push_back(static_cast<uint8_t>(p));       // alpha
        }
    }
    return file;
}

// An image read back from a 24-bit BMP: RGB of each pixel, top row first.
struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Rgb; // 0xRRGGBB

    uint32_t At(int x, int y) const { return Rgb[static_cast<size_t>(y * Width + x)]; }
};

inline bool ReadBmp(char const* path, Picture& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    auto get32 = [&](size_t at) {
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    uint32_t offset = static_cast<uint32_t>(get32(10));
    int w = get32(18), h = get32(22);
    int bits = bytes[28] | bytes[29] << 8;
    if (bits != 24 || w <= 0 || h == 0)
        return false;
    bool bottomUp = h > 0;
    if (h < 0)
        h = -h;
    size_t rowBytes = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    if (bytes.size() < offset + rowBytes * static_cast<size_t>(h))
        return false;
    out.Width = w;
    out.Height = h;
    out.Rgb.assign(static_cast<size_t>(w * h), 0);
    for (int row = 0; row < h; ++row)
    {
        int y = bottomUp ? h - 1 - row : row;
        uint8_t const* src = &bytes[offset + rowBytes * static_cast<size_t>(row)];
        for (int x = 0; x < w; ++x)
            out.Rgb[static_cast<size_t>(y * w + x)] =
                static_cast<uint32_t>(src[3 * x + 2]) << 16 | static_cast<uint32_t>(src[3 * x + 1]) << 8 | src[3 * x];
    }
    return true;
}

class DeviceFixture : public ::testing::Test
{
protected:
    using CreateFn = RenderDevice* (*)();
    using DestroyFn = void (*)(RenderDevice*);

    void SetUp() override
    {
        // The driver's on-disk shader cache writes from a thread of its own,
        // which can still be at work when the process ends and then breaks
        // the leak checker's end-of-run scan.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (!WindowSystemAvailable())
            GTEST_SKIP() << "no video driver";
        RegisterWindowClass("Lumen10Test", DefaultWindowProc);
        window = CreatePlatformWindow("Lumen10Test", "Lumen10", 0, 0, 64, 64, true);
        if (!window)
            GTEST_SKIP() << "no window";
        library = ModuleLoad(GH_TEST_BINARY_DIR "/Bin/Lumen10.so");
        ASSERT_NE(nullptr, library) << "Bin/Lumen10.so";
        auto create = reinterpret_cast<CreateFn>(ModuleSymbol(library, "CreateDevice"));
        destroy = reinterpret_cast<DestroyFn>(ModuleSymbol(library, "DestroyDevice"));
        ASSERT_NE(nullptr, create);
        ASSERT_NE(nullptr, destroy);
        device = create();
        ASSERT_NE(nullptr, device);
        if (!device->Init(window))
            GTEST_SKIP() << "no OpenGL 4.5 core context";
    }

    void TearDown() override
    {
        if (device)
            destroy(device);
        device = nullptr;
        if (library)
            ModuleUnload(library);
        library = nullptr;
        if (window)
            DestroyPlatformWindow(window);
        window = nullptr;
        for (Texture* t : owned)
        {
            delete[] t->FileData;
            t->FileData = nullptr;
            t->FileDataSize = 0;
            delete t;
        }
        owned.clear();
        UnregisterWindowClass("Lumen10Test");
    }

    // The first mode of the table, or a small window size when the display
    // lists none; the back buffer then has that size.
    bool SetSomeMode()
    {
        int w = device->ModeCount > 0 ? device->Modes[0].Width : 320;
        int h = device->ModeCount > 0 ? device->Modes[0].Height : 240;
        if (!device->SetMode(w, h, false, 0))
            return false;
        device->GetBackBufferSize(&width, &height);
        return width > 0 && height > 0;
    }

    Viewport FullViewport(uint32_t clearColor, int clearFlags = 7)
    {
        Viewport v;
        v.Width = v.FullWidth = width;
        v.Height = v.FullHeight = height;
        v.ClearColor = clearColor;
        v.ClearFlags = clearFlags;
        return v;
    }

    // A texture the fixture frees; FileData is a copy of bytes.
    Texture* MakeTexture(uint8_t kind, std::vector<uint8_t> const& bytes = {}, int w = 0, int h = 0,
                         uint32_t flags = 0)
    {
        Texture* t = new Texture;
        owned.push_back(t);
        t->Kind = kind;
        t->Flags = flags;
        t->Width = w;
        t->Height = h;
        if (!bytes.empty())
        {
            t->FileData = new uint8_t[bytes.size()];
            std::memcpy(t->FileData, bytes.data(), bytes.size());
            t->FileDataSize = static_cast<int32_t>(bytes.size());
        }
        return t;
    }

    Texture* MakeFileTexture(int w, int h, std::vector<uint32_t> const& pixels, bool topOrigin = false,
                             uint32_t flags = 0)
    {
        Texture* t = MakeTexture(TextureKind2D, MakeTga(w, h, pixels, topOrigin), 0, 0, flags);
        device->CreateTexture(t);
        return t;
    }

    bool Screenshot(Picture& picture)
    {
        // One file a process and test, so that runs side by side do not meet.
        std::string path = std::string(GH_TEST_BINARY_DIR) + "/Tests/lumen10_shot_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + ".bmp";
        std::remove(path.c_str());
        if (device->SaveScreenshot(path.c_str()) != 0)
            return false;
        bool ok = ReadBmp(path.c_str(), picture);
        std::remove(path.c_str());
        return ok;
    }

    WindowHandle window = nullptr;
    ModuleHandle library = nullptr;
    DestroyFn destroy = nullptr;
    RenderDevice* device = nullptr;
    int width = 0, height = 0;
    std::vector<Texture*> owned;
};

} // namespace Lumen10Test

// A device of the first plug-in on an offscreen window, for the device
// tests; skipped where the machine gives no GL context.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Lumen/D3D9RenderDevice.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/Viewport.h"

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

class LumenDeviceTest : public ::testing::Test
{
protected:
    static constexpr int W = 800, H = 600;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        if (!WindowSystemAvailable())
            GTEST_SKIP() << "no video system";
        RegisterWindowClass("LumenDeviceTest", &DefaultWindowProc);
        window = CreatePlatformWindow("LumenDeviceTest", "lumen", 0, 0, W, H, false);
        ASSERT_NE(window, nullptr);
        device = new D3D9RenderDevice();
        if (!device->Init(window))
            GTEST_SKIP() << "no GL context";
        // Windowed game modes must come from the table; the offscreen
        // display may list none, so the test gives the device its size.
        if (FindMode(W, H) < 0 && device->ModeCount < 32)
        {
            DisplayMode& m = device->Modes[device->ModeCount++];
            m = DisplayMode();
            m.Width = W;
            m.Height = H;
            m.RefreshRates[0] = 60;
            m.RefreshCount = 1;
        }
        ASSERT_TRUE(device->SetMode(W, H, false, 0));
        viewport.Width = viewport.FullWidth = W;
        viewport.Height = viewport.FullHeight = H;
    }

    void TearDown() override
    {
        delete device;
        device = nullptr;
        if (window)
            DestroyPlatformWindow(window);
        UnregisterWindowClass("LumenDeviceTest");
    }

    int FindMode(int w, int h) const
    {
        for (int i = 0; i < device->ModeCount; ++i)
            if (device->Modes[i].Width == w && device->Modes[i].Height == h)
                return i;
        return -1;
    }

    // Texels of level 0 of a colour texture, RGBA, row 0 first.
    static std::vector<uint32_t> Read(GLuint texture, int w, int h)
    {
        std::vector<uint32_t> texels(size_t(w) * size_t(h));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(texels.size() * 4), texels.data());
        return texels;
    }

    // The back buffer as ARGB values, row 0 (the top) first.
    std::vector<uint32_t> Back() const { return Read(device->backColor, device->backWidth, device->backHeight); }
    uint32_t BackAt(int x, int y) const
    {
        return Back()[size_t(y) * size_t(device->backWidth) + size_t(x)] | 0xFF000000u;
    }

    bool LockWith(int clearFlags, uint32_t color)
    {
        viewport.ClearFlags = clearFlags;
        viewport.ClearColor = color;
        return device->Lock(&viewport);
    }

    WindowHandle window = nullptr;
    D3D9RenderDevice* device = nullptr;
    Viewport viewport;
};

// A texture record that counts the device's data events and gives its
// file bytes back on a reload.
struct CountingTexture : Texture
{
    CountingTexture(uint8_t kind, uint32_t flags) : Texture(kind, flags) {}
    std::vector<uint8_t> bytes;
    int reloads = 0, frees = 0;

    void SetData(std::vector<uint8_t> const& data)
    {
        bytes = data;
        Refill();
    }
    void Refill()
    {
        FreeFileData();
        FileData = new uint8_t[bytes.size()];
        std::memcpy(FileData, bytes.data(), bytes.size());
        FileDataSize = int32_t(bytes.size());
    }
    void DataEvent(int event) override
    {
        if (event == TextureEventReloadData)
            ++reloads, Refill();
        else if (event == TextureEventFreeData)
            ++frees, FreeFileData();
    }
};

// A 24-bit BMP of w x h whose pixel (x, y), y counted from the top, is
// colour(x, y) (0xRRGGBB).
template <class F> std::vector<uint8_t> MakeBmp(int w, int h, F colour)
{
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + size_t(row) * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y) // bottom row first in the file
        for (int x = 0; x < w; ++x)
        {
            const uint32_t c = colour(x, h - 1 - y);
            uint8_t* p = &b[54 + size_t(y) * size_t(row) + size_t(x) * 3];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    return b;
}

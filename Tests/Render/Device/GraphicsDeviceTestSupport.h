// Shared pieces of the graphics-device, render-window and R3D tests: an
// engine object around each test, and a device that records what it is
// asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "System/VyxSystem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Support/NullRenderDevice.h"

// A device the test owns; it writes one line per call it watches.
struct RecordingDevice : NullRenderDevice
{
    std::vector<std::string> calls;
    bool refuseModes = false;
    unsigned vendor = 0, deviceId = 0;
    std::vector<float> vertexConstants; // registers written, 4 floats each, by first register

    void Note(char const* format, double a = 0, double b = 0, double c = 0, double d = 0)
    {
        char text[128];
        std::snprintf(text, sizeof(text), format, a, b, c, d);
        calls.push_back(text);
    }

    void Close() override { Note("Close"); }
    bool SetMode(int w, int h, bool fullscreen, int ms) override
    {
        Note("SetMode %g %g %g %g", w, h, fullscreen ? 1 : 0, ms);
        return !refuseModes;
    }
    bool SetGamma(float a, float b, float c) override
    {
        Note("SetGamma %g %g %g", a, b, c);
        return true;
    }
    bool Lock(Viewport const*) override
    {
        Note("Lock");
        return true;
    }
    int32_t Unlock() override
    {
        Note("Unlock");
        return 0;
    }
    int32_t Present(WindowHandle) override
    {
        Note("Present");
        return 0;
    }
    bool ClearColor(uint32_t argb) override
    {
        Note("ClearColor %g", argb);
        return true;
    }
    bool ClearDepthStencil(float depth) override
    {
        Note("ClearDepthStencil %g", depth);
        return true;
    }
    void EnableFog(bool on) override { Note("EnableFog %g", on ? 1 : 0); }
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override
    {
        Note("SetVertexShaderConstantF %g %g", first, count);
        if (vertexConstants.size() < size_t(first + count) * 4)
            vertexConstants.resize(size_t(first + count) * 4);
        for (int i = 0; i < count * 4; ++i)
            vertexConstants[size_t(first) * 4 + i] = data[i];
        return 0;
    }
    unsigned GetVendorId() override { return vendor; }
    unsigned GetDeviceId() override { return deviceId; }
    int HandleWindowMessage(RenderWindow*, WindowHandle, uint32_t message, uint32_t wParam, int32_t) override
    {
        Note("HandleWindowMessage %g %g", message, wParam);
        return 7;
    }
};

// GEngine for the test's length, with an instance handle so that windows
// can be made, and its graphics device removed by the test itself.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(nullptr, GEngine);
        GEngine = new VyxSystem;
        GEngine->instance = this;
    }

    void TearDown() override
    {
        ReleaseGraphics();
        delete GEngine;
        GEngine = nullptr;
    }

    // A graphics device whose render device is `device` (owned by the test).
    GraphicsDevice* MakeGraphics(RenderDevice* device, int type = 1)
    {
        GraphicsDevice* g = new GraphicsDevice;
        g->device = device;
        g->DeviceType = type;
        GEngine->graphics = g;
        return g;
    }

    void ReleaseGraphics()
    {
        if (GEngine && GEngine->graphics)
        {
            GEngine->graphics->device = nullptr; // the test's own
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
        }
    }
};

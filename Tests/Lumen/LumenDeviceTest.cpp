/*
 * Drives the render device against a real GL context and checks the results by reading pixels,
 * depth and GL state back, or by looking at the device's own counters and tables. Most tests
 * follow the frame's path: Lock with a viewport and clear flags, draw or clear, Unlock, then read
 * the back buffer. Others cover mode switches with their observers, gamma, screenshots and memory
 * figures. One test loads the device as a plugin module and uses only its two exported functions.
 */
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "LumenDeviceTestSupport.h"
#include "Platform/Window/PlatformGL.h"

namespace
{
// Keeps the events in the order they arrive, so a test can check order and number together.
struct RecordingObserver : RenderDeviceObserver
{
    std::vector<int> events;
    void ProcessEvent(int event) override { events.push_back(event); }
};

} // namespace

TEST_F(LumenDeviceTest, InitReadsClassAndSetModeMakesTheBackBuffer)
{
    EXPECT_EQ(device->HWClass, HWClassNV40);
    EXPECT_TRUE(device->Caps & CAPS_VOLUME_NONPOW2);
    EXPECT_TRUE(device->Caps & CAPS_PROJECTED_BUMPENV) << "shaders sample projected coordinates on every stage";
    EXPECT_GT(device->GetTextureMemory(), 0u);
    int w = 0, h = 0;
    device->GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_FALSE(device->IsFullscreen());
    EXPECT_TRUE(device->IsDeviceOK());
    // A size missing from the table runs at the safe mode.
    ASSERT_LT(FindMode(1000, 700), 0);
    // A size that is unknown but valid still succeeds, at 640 by 480. A width of 0, tried below,
    // is refused outright.
    ASSERT_TRUE(device->SetMode(1000, 700, false, 0));
    device->GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_FALSE(device->SetMode(0, 600, false, 0));
}

TEST_F(LumenDeviceTest, ObserversHearCreationThenRestorationOnce)
{
    RecordingObserver a, b;
    EXPECT_EQ(device->AddObserver(&a), 0);
    EXPECT_EQ(device->AddObserver(&b), 1);
    // Adding an observer again returns the index it already has, so it still hears each event
    // once.
    EXPECT_EQ(device->AddObserver(&a), 0); // no duplicates
    // Setting the size already in use still makes the device anew, and so sends both events.
    ASSERT_TRUE(device->SetMode(W, H, false, 0));
    EXPECT_EQ(a.events, (std::vector<int>{DeviceEventCreated, DeviceEventRestored}));
    device->RemoveObserver(&a);
    device->NotifyObservers(7);
    EXPECT_EQ(a.events.size(), 2u);
    EXPECT_EQ(b.events, (std::vector<int>{DeviceEventCreated, DeviceEventRestored, 7}));
    // The observers live in this function while the device belongs to the fixture, so each must be
    // removed before it goes out of scope.
    device->RemoveObserver(&b);
}

TEST_F(LumenDeviceTest, ClearShowsColourWithRowZeroAtTheTop)
{
    ASSERT_TRUE(LockWith(7, kRed));
    // The scissor rectangle counts rows from the top: the top-left quarter.
    RenderStateBlock b;
    b.Flags |= StateScissorTest;
    device->SetRenderState(&b);
    // GL counts scissor rows from the bottom. If the device passed the rectangle on without
    // turning it over, the green quarter would be at the bottom left and the check at (10, 10)
    // would find red.
    device->SetScissorRect(0, 0, W / 2, H / 2);
    device->ClearColor(kGreen);
    b.Flags &= uint8_t(~StateScissorTest);
    device->SetRenderState(&b);
    EXPECT_EQ(device->Unlock(), 0);
    EXPECT_EQ(BackAt(10, 10), kGreen);
    EXPECT_EQ(BackAt(W - 10, H - 10), kRed);
    EXPECT_EQ(BackAt(W - 10, 10), kRed);

    // Present shows the same picture: the window's top-left is green.
    ASSERT_EQ(device->Present(window), 0);
    int dw = 0, dh = 0;
    // The drawable can differ in size from the back buffer, so the sample rows are worked out from
    // its real height. More than 20 rows keep the two samples apart.
    GetPlatformGLDrawableSize(window, dw, dh);
    ASSERT_GT(dh, 20);
    uint8_t top[4] = {}, bottom[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(5, dh - 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top); // GL rows count from the bottom
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[1], 0);
}

TEST_F(LumenDeviceTest, ViewportClearFlagsPickBuffers)
{
    struct Case
    {
        // The flags are not independent: 2 alone clears depth, but 3 clears only colour and leaves
        // depth at 0.5. With 7 both are cleared.
        int flags;
        bool colour, depth;
    } const cases[] = {{0, false, false}, {1, true, false}, {3, true, false}, {2, false, true}, {7, true, true}};
    for (Case const& c : cases)
    {
        // Fill with blue and depth 0.5 first.
        ASSERT_TRUE(LockWith(0, 0));
        // Blue and 0.5 differ from what the tested clear writes, red and 1.0, so an untouched
        // buffer can be told from a cleared one.
        device->Clear(kBlue, 0.5f, true);
        device->Unlock();
        ASSERT_TRUE(LockWith(c.flags, kRed));
        device->Unlock();
        EXPECT_EQ(BackAt(3, 3), c.colour ? kRed : kBlue) << c.flags;
        uint32_t depth = 0;
        glGetTextureSubImage(device->backDepth, 0, 3, 3, 0, 1, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, &depth);
        // The packed value holds depth in its upper 24 bits and stencil in the lower 8. The shift
        // drops the stencil, and 16777215 is the largest 24-bit value, so the result runs from 0
        // to 1.
        const double d = double(depth >> 8) / 16777215.0;
        EXPECT_NEAR(d, c.depth ? 1.0 : 0.5, 1e-3) << c.flags;
    }
}

// A viewport of no width or height (or a negative one) is refused and the
// one set before stays; a frame locked with such a viewport is not begun.
TEST_F(LumenDeviceTest, AnEmptyViewportIsRefusedAndTheLastOneStays)
{
    ASSERT_TRUE(LockWith(0, 0));
    ASSERT_TRUE(device->SetViewport(10, 20, 100, 50, 0.0f, 1.0f));
    struct Case
    {
        int width, height;
    } const refused[] = {{0, 50}, {100, 0}, {0, 0}, {-1, 50}, {100, -3}};
    for (Case const& c : refused)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_FALSE(device->SetViewport(0, 0, c.width, c.height, 0.0f, 1.0f));
        GLint set[4] = {};
        // GL returns x, y, width and height, so the size is in elements 2 and 3. The device's own
        // copy is compared as well, since the two must not drift apart when a call is refused.
        glGetIntegerv(GL_VIEWPORT, set);
        EXPECT_EQ(100, set[2]);
        EXPECT_EQ(50, set[3]);
        EXPECT_EQ(100, device->viewportWidth);
        EXPECT_EQ(50, device->viewportHeight);
    }
    EXPECT_TRUE(device->SetViewport(0, 0, 1, 1, 0.0f, 1.0f)) << "the smallest viewport is set";
    device->Unlock();
    viewport.Width = 0;
    EXPECT_FALSE(LockWith(0, 0));
    // The width is made valid again so that the height alone causes the second refusal.
    viewport.Width = W;
    viewport.Height = 0;
    EXPECT_FALSE(LockWith(0, 0));
}

TEST_F(LumenDeviceTest, UnlockCountsFramesOnlyOnTheDefaultTargets)
{
    ASSERT_TRUE(LockWith(0, 0));
    // The running counts are set by hand in place of real draws. Unlock moves them to the public
    // totals and starts again from zero.
    device->framePrimitiveCount = 12;
    device->frameDrawCount = 3;
    device->Unlock();
    EXPECT_EQ(device->FramePrimitives, 12);
    EXPECT_EQ(device->FrameDrawCalls, 3);
    EXPECT_EQ(device->framePrimitiveCount, 0);

    Texture target(TextureKindRenderTarget, 0);
    target.Width = 16;
    target.Height = 16;
    device->CreateTexture(&target);
    ASSERT_GT(target.DeviceId, 0);
    ASSERT_TRUE(LockWith(0, 0));
    device->framePrimitiveCount = 5;
    ASSERT_TRUE(device->SetRenderTarget(0, &target, 0));
    device->Unlock();
    EXPECT_EQ(device->FramePrimitives, 12); // kept from the last frame
    // With another target bound, Unlock neither publishes nor resets the count: the 5 stays and
    // goes on into the frame.
    EXPECT_EQ(device->framePrimitiveCount, 5);
    // The default targets come back first, so the texture is no longer bound when it is released.
    device->RestoreDefaultTargets();
    device->ReleaseResources(RenderResourceTextures, &target.DeviceId, 1);
}

TEST_F(LumenDeviceTest, GammaGoesToTheDisplayRamp)
{
    uint16_t r[256], g[256], b[256];
    ASSERT_TRUE(device->SetGamma(0.5f, 1.0f, 1.0f));
    GetPlatformGammaRamp(window, r, g, b);
    // With these values black is lifted to a quarter of the 16-bit range, while the top entry
    // stays at 65535.
    EXPECT_EQ(r[0], 16384);
    EXPECT_EQ(b[255], 65535);
    ASSERT_TRUE(device->SetGamma(0.5f, 1.0f, 0.5f));
    GetPlatformGammaRamp(window, r, g, b);
    // This setting must give a straight ramp: 257 spreads 8 bits over 16, as 255 * 257 is 65535.
    // Steps of 51 end exactly on 255.
    for (int i = 0; i < 256; i += 51)
        EXPECT_EQ(g[i], i * 257);
}

TEST_F(LumenDeviceTest, ScreenshotIsABitmapOfTheFrame)
{
    // Top half green, bottom half red.
    ASSERT_TRUE(LockWith(7, kRed));
    RenderStateBlock b;
    b.Flags |= StateScissorTest;
    device->SetRenderState(&b);
    device->SetScissorRect(0, 0, W, H / 2);
    device->ClearColor(kGreen);
    b.Flags &= uint8_t(~StateScissorTest);
    device->SetRenderState(&b);
    device->Unlock();
    char path[] = "/tmp/lumen-shot-XXXXXX";
    // Makes a unique empty file to get a free name. The descriptor is closed at once because
    // SaveScreenshot opens the path itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(device->SaveScreenshot(path), 0);
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> file;
    // An int, because EOF must stay distinct from a byte of 255.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        file.push_back(uint8_t(c));
    std::fclose(f);
    std::remove(path);
    // The two headers of a bitmap take 14 and 40 bytes, so a file with pixels is longer than 54.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[18] | (file[19] << 8), W);
    // All four bytes are needed for the sign, which tells the order of the rows.
    const int32_t height = int32_t(file[22] | (file[23] << 8) | (file[24] << 16) | (uint32_t(file[25]) << 24));
    const int bpp = file[28] / 8;
    const size_t offset = file[10] | (file[11] << 8);
    // Bitmap rows are padded to a multiple of 4 bytes: 10 pixels of 3 bytes are 30, plus 3 is 33,
    // and clearing the low two bits gives 32.
    const size_t row = (size_t(W) * size_t(bpp) + 3) & ~size_t(3);
    ASSERT_EQ(std::abs(height), H);
    ASSERT_GE(file.size(), offset + row * H);
    // The first row stored is the bottom one unless the height is negative.
    uint8_t const* first = &file[offset];
    uint8_t const* bottom = height > 0 ? first : first + row * (H - 1);
    uint8_t const* top = height > 0 ? first + row * (H - 1) : first;
    EXPECT_EQ(bottom[2], 255); // red (rows are blue, green, red)
    EXPECT_EQ(bottom[1], 0);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(device->SaveScreenshot("/nonexistent-folder/x.bmp"), -1);
}

TEST_F(LumenDeviceTest, StatsSumTheCategories)
{
    for (int i = 0; i < 10; ++i)
        device->MemStats[i] = float(i);
    const unsigned free = device->UpdateStats();
    // Slots 0 to 9 hold 0 to 9, which add up to 45 in slot 10. Slot 11 gets the free memory in
    // units of 1048576 bytes.
    EXPECT_FLOAT_EQ(device->MemStats[10], 45.0f);
    EXPECT_NEAR(device->MemStats[11], float(free) / 1048576.0f, 1.0f);
}

TEST(LumenPlugin, ExportsMakeAndDestroyTheDevice)
{
    void* module = dlopen(GH_LUMEN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The lookup is by plain name, so the module must export both functions with C linkage. The
    // casts must match their real signatures, as nothing checks them.
    auto create = reinterpret_cast<RenderDevice* (*)()>(dlsym(module, "CreateDevice"));
    auto destroy = reinterpret_cast<void (*)(RenderDevice*)>(dlsym(module, "DestroyDevice"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    RenderDevice* d = create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->HWClass, 0);
    EXPECT_EQ(d->ModeCount, 0);
    // Without Init nothing can be made.
    EXPECT_FALSE(d->SetMode(800, 600, false, 0));
    EXPECT_FALSE(d->Lock(nullptr));
    // The device's code lies in the module, so the module destroys it, and before dlclose unloads
    // that code.
    destroy(d);
    destroy(nullptr);
    dlclose(module);
}

TEST_F(LumenDeviceTest, FailedModeSwitchIsRetriedByLock)
{
    CountingTexture target(TextureKindRenderTarget, 0);
    target.Width = target.Height = 8;
    device->CreateTexture(&target);
    ASSERT_GT(target.DeviceId, 0);
    RecordingObserver observer;
    device->AddObserver(&observer);

    // A size beyond what GL can make: the switch fails, objects released.
    DisplayMode& huge = device->Modes[device->ModeCount++];
    huge = DisplayMode();
    huge.Width = huge.Height = 100000;
    huge.RefreshRates[0] = 60;
    huge.RefreshCount = 1;
    EXPECT_FALSE(device->SetMode(100000, 100000, false, 0));
    // The GL object is gone but the id stays valid: after the restore the same slot gets a new
    // object, as checked further down.
    EXPECT_EQ(device->textures[target.DeviceId].object, 0u);
    EXPECT_FALSE(device->IsDeviceOK());
    EXPECT_FALSE(LockWith(7, kRed)); // the retry fails again
    Texture refused(TextureKindRenderTarget, 0);
    refused.Width = refused.Height = 8;
    // While the device is lost no texture can be made, and the id of -1 says so.
    device->CreateTexture(&refused);
    EXPECT_EQ(refused.DeviceId, -1);
    EXPECT_TRUE(observer.events.empty());

    // Lock's retry succeeds: that frame is skipped, the next one draws.
    device->pendingWidth = W;
    device->pendingHeight = H;
    // The result is still false even though the device is back, so a false Lock alone does not
    // mean that it is still lost.
    EXPECT_FALSE(LockWith(7, kRed));
    EXPECT_EQ(observer.events, (std::vector<int>{DeviceEventCreated, DeviceEventRestored}));
    EXPECT_NE(device->textures[target.DeviceId].object, 0u);
    ASSERT_TRUE(LockWith(7, kRed));
    device->Unlock();
    EXPECT_EQ(BackAt(1, 1), kRed);
    device->RemoveObserver(&observer);
    device->ReleaseAll();
}

/*
 * Runs the graphics device through start, mode changes, device switches and shut-down, and checks
 * its view list and its detail levels. The load tests use plug-in libraries that write each call
 * to a log file, and compare that log, the libraries mapped into the process and the device's own
 * fields after each step. Environment variables tell the plug-ins where to log and what to refuse,
 * so they have to be set before the call they should affect. The remaining tests need no library
 * and use a null or recording render device.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Device/RenderWindow.h"
#include "Render/Scene/View.h"

namespace
{

// Reads the process's memory map, which Linux offers as a text file, and returns the plug-in names
// found in it. A line counts if it ends with the name including the slash, so "/Lumen.so" cannot
// match a line for "/Lumen10.so". The order is that of the map, not of loading.
std::vector<std::string> MappedPlugins()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::vector<std::string> found;
    while (std::getline(maps, line))
        for (char const* name : {"/Lumen.so", "/Lumen10.so"})
            if (line.size() >= std::string(name).size() &&
                line.compare(line.size() - std::string(name).size(), std::string::npos, name) == 0)
            {
                // A library is mapped in several pieces and so has several lines; each name is
                // kept once, without its slash.
                const std::string n = name + 1;
                bool known = false;
                for (const std::string& f : found)
                    known = known || f == n;
                if (!known)
                    found.push_back(n);
            }
    return found;
}

// Loads the stand-in plug-ins of Tests/Plugins and reads what they log.
class GraphicsDeviceLoadTest : public EngineFixture
{
protected:
    // Gives each test its own log folder, so that tests running side by side do not mix their
    // lines. The log path goes into the environment before any plug-in is loaded.
    void SetUp() override
    {
        EngineFixture::SetUp();
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/gh-graphics-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        logPath = folder + "/device.log";
        setenv("GH_FAKE_DEVICE_LOG", logPath.c_str(), 1);
        SetRenderDeviceFolder(GH_TEST_BINARY_DIR "/Tests/FakePlugins");
    }

    // The graphics device is deleted here, before the base class runs: EngineFixture's clean-up
    // clears the device pointer first, which suits devices owned by a test but would leave a
    // plug-in's device open and its library loaded.
    void TearDown() override
    {
        if (GEngine && GEngine->graphics)
        {
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
        }
        // Checked after every load test, including those that end in a failed start: deleting the
        // graphics device must also unload the library.
        EXPECT_FALSE(RenderDeviceLibraryLoaded());
        EXPECT_TRUE(MappedPlugins().empty());
        EngineFixture::TearDown();
        // The environment belongs to the process, so a leftover "fail" or "all" would change the
        // tests that follow.
        for (char const* key : {"GH_FAKE_DEVICE_LOG", "GH_FAKE_DEVICE_INIT", "GH_FAKE_DEVICE_REFUSE"})
            unsetenv(key);
        SetRenderDeviceFolder(nullptr);
        std::remove(logPath.c_str());
        // rmdir removes empty folders only, hence the log file goes first.
        rmdir(folder.c_str());
    }

    // The lines logged since the last call.
    std::vector<std::string> TakeLog()
    {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        in.close();
        // Removing the file makes the next call start from nothing. If no line has been written
        // since, the file cannot be opened and the result is an empty list.
        std::remove(logPath.c_str());
        return lines;
    }

    // The object is stored in GEngine before Init is called, so TearDown finds and deletes it even
    // when an ASSERT leaves the test early.
    GraphicsDevice* NewGraphics()
    {
        GEngine->graphics = new GraphicsDevice;
        return GEngine->graphics;
    }

    std::string folder, logPath;
};

using Log = std::vector<std::string>;

TEST_F(GraphicsDeviceLoadTest, FirstStartSwitchAndShutDownCallThePlugInsInOrder)
{
    GraphicsDevice* g = NewGraphics();
    // A width of 0 selects 800 x 600, and window mode 0 gives a windowed start, seen as the 0
    // after the size in the SetMode line.
    ASSERT_EQ(1, g->Init(1, 0, 0, 0));
    EXPECT_EQ((Log{"Lumen CreateDevice loaded=Lumen.so", "Lumen Init window", "Lumen SetMode 800 600 0 0 ok",
                   "Lumen SetGamma 0.5 1 0.5"}),
              TakeLog());
    EXPECT_EQ(1, g->DeviceType);
    EXPECT_EQ(800, g->ScreenWidth);
    EXPECT_EQ(600, g->ScreenHeight);
    // Bit 0 of the switches is the full-screen flag; it becomes 1 with the full-screen SetRes
    // below.
    EXPECT_EQ(0u, g->RenderSwitches & 1u);
    ASSERT_NE(nullptr, g->window);
    EXPECT_STREQ("GHRender3D", g->window->GetClassName());
    EXPECT_EQ(g->window->GetHandle(), g->FullScreenHWND());
    EXPECT_EQ((std::vector<std::string>{"Lumen.so"}), MappedPlugins());
    // The material system is made and initialised: its built-ins exist.
    ASSERT_NE(nullptr, g->materials);
    EXPECT_NE(nullptr, g->materials->GetBuiltinTexture(MaterialSystem::BuiltinWarp));

    // A mode change on the same device is SetMode alone.
    ASSERT_EQ(1, g->SetRes(1, 1024, 768, 1, 2));
    EXPECT_EQ((Log{"Lumen SetMode 1024 768 1 2 ok"}), TakeLog());
    EXPECT_EQ(1u, g->RenderSwitches & 1u);
    EXPECT_EQ(2, g->MultisampleCount);

    // A switch closes and destroys the first device before the second
    // library is loaded: the second sees only itself mapped.
    ASSERT_EQ(1, g->SetRes(2, 1280, 1024, 0, 0));
    EXPECT_EQ((Log{"Lumen Close", "Lumen DestroyDevice", "Lumen ~FakeDevice", "Lumen10 CreateDevice loaded=Lumen10.so",
                   "Lumen10 Init window", "Lumen10 SetMode 1280 1024 0 0 ok", "Lumen10 SetGamma 0.5 1 0.5"}),
              TakeLog());
    EXPECT_EQ(2, g->DeviceType);
    EXPECT_EQ((std::vector<std::string>{"Lumen10.so"}), MappedPlugins());

    // The test deletes the device itself to read the closing lines, and clears the pointer so that
    // TearDown does not delete it again.
    delete g;
    GEngine->graphics = nullptr;
    EXPECT_EQ((Log{"Lumen10 Close", "Lumen10 DestroyDevice", "Lumen10 ~FakeDevice"}), TakeLog());
}

TEST_F(GraphicsDeviceLoadTest, RefusedModeFallsBackTo800x600FullScreenAndRecordsTheRequest)
{
    setenv("GH_FAKE_DEVICE_REFUSE", "1024x768", 1);
    GraphicsDevice* g = NewGraphics();
    ASSERT_EQ(1, g->Init(1, 1024, 768, 0));
    const Log log = TakeLog();
    // The five lines are create, window, the refused mode, the 800 x 600 full-screen fall-back and
    // the gamma that follows a mode that worked.
    ASSERT_EQ(5u, log.size());
    EXPECT_EQ("Lumen SetMode 1024 768 0 0 refused", log[2]);
    EXPECT_EQ("Lumen SetMode 800 600 1 0 ok", log[3]);
    // The fields keep the requested 1024 x 768 windowed mode, although the device itself was set
    // to 800 x 600 full screen.
    EXPECT_EQ(1024, g->ScreenWidth);
    EXPECT_EQ(768, g->ScreenHeight);
    EXPECT_EQ(0u, g->RenderSwitches & 1u);

    // On the running device a refused mode changes nothing: no fall-back.
    g->RenderSwitches |= 0x4;
    EXPECT_EQ(0, g->SetRes(1, 1024, 768, 1, 4));
    EXPECT_EQ((Log{"Lumen SetMode 1024 768 1 4 refused"}), TakeLog());
    EXPECT_EQ(1024, g->ScreenWidth);
    EXPECT_EQ(0, g->MultisampleCount);
    EXPECT_EQ(0x4u, g->RenderSwitches);
    EXPECT_EQ(1, g->DeviceType);
}

TEST_F(GraphicsDeviceLoadTest, BothModesRefusedKeepsTheDeviceWithoutAType)
{
    setenv("GH_FAKE_DEVICE_REFUSE", "all", 1);
    GraphicsDevice* g = NewGraphics();
    EXPECT_EQ(0, g->Init(2, 0, 0, 1));
    // With width 0 and window mode 1 the request is already 800 x 600 full screen, so the request
    // and its fall-back log the same line twice. No gamma line follows, as no mode was set.
    EXPECT_EQ((Log{"Lumen10 CreateDevice loaded=Lumen10.so", "Lumen10 Init window",
                   "Lumen10 SetMode 800 600 1 0 refused", "Lumen10 SetMode 800 600 1 0 refused"}),
              TakeLog());
    EXPECT_NE(nullptr, g->device);
    // Type 0 beside a non-null device marks a device that was loaded but has no working mode.
    EXPECT_EQ(0, g->DeviceType);
    EXPECT_EQ(0, g->ScreenWidth);

    // The next request with a type closes and unloads the kept device first.
    unsetenv("GH_FAKE_DEVICE_REFUSE");
    EXPECT_EQ(1, g->SetRes(2, 800, 600, 0, 0));
    const Log log = TakeLog();
    // Index 2 is skipped below; the size check keeps the reads up to index 3 within the list.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ("Lumen10 Close", log[0]);
    EXPECT_EQ("Lumen10 DestroyDevice", log[1]);
    EXPECT_EQ("Lumen10 CreateDevice loaded=Lumen10.so", log[3]);
    EXPECT_EQ(2, g->DeviceType);
}

TEST_F(GraphicsDeviceLoadTest, FailedDeviceInitLeavesTheDeviceForTheDestructor)
{
    setenv("GH_FAKE_DEVICE_INIT", "fail", 1);
    GraphicsDevice* g = NewGraphics();
    EXPECT_EQ(0, g->Init(1, 0, 0, 0));
    EXPECT_EQ((Log{"Lumen CreateDevice loaded=Lumen.so", "Lumen Init window"}), TakeLog());
    // After a failed init no mode is tried, and both the device object and its library stay until
    // the graphics device is deleted.
    EXPECT_NE(nullptr, g->device);
    EXPECT_EQ(0, g->DeviceType);
    EXPECT_TRUE(RenderDeviceLibraryLoaded());
    delete g;
    GEngine->graphics = nullptr;
    EXPECT_EQ((Log{"Lumen Close", "Lumen DestroyDevice", "Lumen ~FakeDevice"}), TakeLog());
}

TEST_F(GraphicsDeviceLoadTest, DeviceTypeZeroClosesAndUnloads)
{
    GraphicsDevice* g = NewGraphics();
    ASSERT_EQ(1, g->Init(1, 0, 0, 0));
    TakeLog();
    // The result is 0 although the unloading worked, so a caller cannot tell this from a failure
    // by the return value.
    EXPECT_EQ(0, g->SetRes(0, 800, 600, 0, 0));
    EXPECT_EQ((Log{"Lumen Close", "Lumen DestroyDevice", "Lumen ~FakeDevice"}), TakeLog());
    EXPECT_EQ(nullptr, g->device);
    EXPECT_EQ(0, g->DeviceType);
    EXPECT_FALSE(RenderDeviceLibraryLoaded());
    EXPECT_TRUE(MappedPlugins().empty());
}

TEST_F(GraphicsDeviceLoadTest, MissingLibraryGivesNoDevice)
{
    // The test's own temporary folder holds no plug-in, so the load fails there.
    SetRenderDeviceFolder(folder.c_str());
    GraphicsDevice* g = NewGraphics();
    EXPECT_EQ(0, g->Init(1, 0, 0, 0));
    EXPECT_EQ(nullptr, g->device);
    EXPECT_FALSE(RenderDeviceLibraryLoaded());
    EXPECT_EQ(nullptr, LoadRenderDevice(0));
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(GraphicsDeviceLoadTest, InitSizeLimitsAndWindowMode)
{
    GraphicsDevice* g = NewGraphics();
    // Either dimension at 3001 is turned down before a window or a device is made, so the same
    // object can still be started below.
    EXPECT_EQ(0, g->Init(1, 3001, 600, 0));
    EXPECT_EQ(0, g->Init(1, 800, 3001, 0));
    EXPECT_EQ(nullptr, g->window) << "a refused size makes no window";
    EXPECT_TRUE(TakeLog().empty());

    // Width 0 means 800 x 600 whatever the height; window mode 1 asks for
    // full screen.
    ASSERT_EQ(1, g->Init(1, 0, 768, 1));
    const Log log = TakeLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("Lumen SetMode 800 600 1 0 ok", log[2]);
    EXPECT_EQ(1u, g->RenderSwitches & 1u);
}

TEST_F(GraphicsDeviceLoadTest, WindowedInitSizesTheClientArea)
{
    if (!WindowSystemAvailable())
        GTEST_SKIP() << "no video system";
    GraphicsDevice* g = NewGraphics();
    ASSERT_EQ(1, g->Init(2, 1024, 768, 0));
    int w = 0, h = 0;
    // The client area excludes the frame, so this shows that the outer window was made larger than
    // the mode asked for.
    GetPlatformWindowClientSize(g->FullScreenHWND(), w, h);
    EXPECT_EQ(1024, w);
    EXPECT_EQ(768, h);
    EXPECT_NE(nullptr, dynamic_cast<RenderWindowDX10*>(g->window));
}

TEST(GraphicsDeviceStaticTest, ResolutionAcceptableFrom800x600)
{
    // 799 x 600 and 1024 x 599 each miss one limit by a single pixel: both dimensions have to
    // pass.
    struct Case
    {
        unsigned w, h;
        bool ok;
    } cases[] = {{800, 600, true}, {799, 600, false}, {1024, 599, false}, {1920, 1080, true}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, GraphicsDevice::IsResolutionAcceptable(c.w, c.h)) << c.w << "x" << c.h;
}

using GraphicsDeviceTest = EngineFixture;

TEST_F(GraphicsDeviceTest, FreshDevice)
{
    // MakeGraphics writes the render device and the type itself, so those two reflect its
    // arguments; the other values checked here come from the constructor.
    GraphicsDevice* g = MakeGraphics(nullptr, 0);
    EXPECT_EQ(0, g->DeviceType);
    EXPECT_EQ(0, g->MultisampleCount);
    EXPECT_EQ(1, g->ShadowLevel);
    EXPECT_EQ(0, g->ScreenWidth);
    EXPECT_EQ(0u, g->RenderSwitches);
    EXPECT_EQ(0, g->Coronas);
    EXPECT_EQ(1, g->MeshTextureFlag);
    EXPECT_NE(nullptr, g->hud);
    EXPECT_NE(nullptr, g->menu);
    EXPECT_NE(nullptr, g->mapSelect);
    EXPECT_EQ(nullptr, g->window);
    EXPECT_EQ(nullptr, g->FullScreenHWND());
    EXPECT_EQ(0, g->views.count);
    EXPECT_EQ(nullptr, g->GetActiveView());
    EXPECT_EQ(1024, GraphicsDevice::MAX_QUERIES);
}

TEST_F(GraphicsDeviceTest, ViewListAddRemoveDelete)
{
    GraphicsDevice* g = MakeGraphics(nullptr, 0);
    // CreateView also puts the view on the list, which is why two more AddView calls bring the
    // count to three.
    View* a = g->CreateView();
    View* b = new View;
    View* c = new View;
    g->AddView(b);
    g->AddView(c);
    g->AddView(b);
    ASSERT_EQ(3, g->views.count) << "a listed view is not added twice";

    g->RemoveView(a);
    ASSERT_EQ(2, g->views.count);
    EXPECT_EQ(c, g->views.data[0]) << "the last view moves into the freed place";
    EXPECT_EQ(b, g->views.data[1]);
    // Removing a view that is not listed changes nothing. RemoveView does not free the view
    // either, so the test deletes it.
    g->RemoveView(a);
    EXPECT_EQ(2, g->views.count);
    delete a;

    g->SetViewAsActive(c);
    EXPECT_EQ(c, g->GetActiveView());
    // DeleteView takes the view off the list, frees it and, as it was the active one, clears the
    // active view, so no pointer to the freed object is left there.
    g->DeleteView(c);
    EXPECT_EQ(1, g->views.count);
    EXPECT_EQ(b, g->views.data[0]);
    EXPECT_EQ(nullptr, g->GetActiveView());
    // b goes with the device.
}

TEST_F(GraphicsDeviceTest, GraphicsDetailLevelByVendorAndDevice)
{
    GraphicsDevice* g = MakeGraphics(nullptr, 0);
    // Without a render device there is no vendor to ask, and the level is 0.
    EXPECT_EQ(0, g->GetGraphicsDetailLevel());
    RecordingDevice device;
    g->device = &device;
    // The vendor is looked at before the device id: 0x9400 gives 3 under vendor 4098 but 0 under
    // 32902. An id that is not listed gets 4 for the two known vendors, as 0x7777 and 0x1234 show.
    struct Case
    {
        unsigned vendor, id;
        int level;
    } cases[] = {
        {4318, 0x7777, 4}, {4318, 0x193, 3}, {4318, 0x295, 3}, {4318, 0x290, 2}, {4318, 0x611, 4},
        {4098, 0x9400, 3}, {4098, 0x9580, 3}, {4098, 0x1234, 4}, {32902, 0x9400, 0}, {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The ids are changed on the same device between calls, so the level has to be worked out
        // anew on each call.
        device.vendor = c.vendor;
        device.deviceId = c.id;
        EXPECT_EQ(c.level, g->GetGraphicsDetailLevel()) << c.vendor << " " << std::hex << c.id;
    }
}

} // namespace

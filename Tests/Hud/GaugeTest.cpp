// The gauges' wipes in real textures, and the timed picture, over the second
// device, with pictures written into the staged data tree for the test.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/MessageHandler.h"
#include "Core/System/SystemDriver.h"
#include "HudDeviceFixture.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"

// Defined outside this file and declared here by hand, so its signature must stay in step with the
// definition.
void HudResetGaugeMemory();

namespace
{
class Gauges : public HudDevice
{
protected:
    std::string Picture(char const* name) const { return tree->Data(std::string("Textures/") + name + ".tga"); }
    void SetUp() override
    {
        // The tree must come first: it supplies the paths the pictures are written to and moves
        // the working folder, which the device then starts in. "Textures" is copied rather than
        // linked, so these writes never reach the staged data.
        tree = std::make_unique<PrivateTree>(std::initializer_list<char const*>{"Textures"});
        // The pictures start fully opaque, so a lower alpha read back later marks a pixel that a
        // gauge has wiped.
        WriteTga(Picture("HUD/boss_health"), 128, 64, 0xFF808080u);
        WriteTga(Picture("HUD/combo_timer_clock"), 64, 64, 0xFF808080u);
        WriteTga(Picture("hud_test_picture"), 8, 8, 0xFF20C040u);
        HudResetGaugeMemory();
        HudDevice::SetUp();
    }
    void TearDown() override
    {
        // The device goes while its data tree still exists; resetting the tree then restores the
        // working folder and deletes the files.
        HudDevice::TearDown();
        tree.reset();
    }
    std::unique_ptr<PrivateTree> tree;
    // The alpha of a texture's pixel (the fourth byte on either device).
    int Alpha(Texture* t, int x, int y)
    {
        int pitch = 0;
        uint8_t* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch));
        EXPECT_NE(p, nullptr);
        // Rows are pitch bytes apart and pixels four bytes. A failed lock gives -1, which equals
        // no real alpha, so the caller's check fails too.
        const int a = p ? p[y * pitch + x * 4 + 3] : -1;
        device->UnlockTexture(t);
        return a;
    }
    Texture* Find(char const* name) { return graphics->materials->FindTexture(name); }
};

TEST_P(Gauges, BossHealthClearsTheRightHalfAtFiftyAndReloadsWhenItRises)
{
    Texture* boss = Find("HUD/boss_health");
    ASSERT_NE(boss, nullptr);
    ASSERT_EQ(boss->Width, 128);
    ASSERT_TRUE(Begin(0xFF000000u));
    hud->DrawBossHealth(100);
    EXPECT_EQ(Alpha(boss, 100, 10), 255) << "100 after start wipes nothing";
    hud->DrawBossHealth(50);
    // Looked up afresh after the draw, so that the checks don't rest on the old pointer if drawing
    // replaced the texture.
    boss = Find("HUD/boss_health");
    // Wiped pixels read 1, not 0. At 50 the wiped half of the 128-wide picture is x = 64 to 127,
    // so 64 and 63 test both sides of the edge.
    EXPECT_EQ(Alpha(boss, 64, 0), 1);
    EXPECT_EQ(Alpha(boss, 127, 63), 1);
    EXPECT_EQ(Alpha(boss, 100, 30), 1);
    EXPECT_EQ(Alpha(boss, 63, 10), 255) << "the left half is untouched";
    EXPECT_EQ(Alpha(boss, 0, 63), 255);
    // Going from 50 to 95 needs pixels back that were already wiped, such as (100, 30), so wiping
    // further can't give this result.
    hud->DrawBossHealth(95);
    boss = Find("HUD/boss_health");
    EXPECT_EQ(Alpha(boss, 100, 30), 255) << "reloaded when the health rises";
    EXPECT_EQ(Alpha(boss, 64, 0), 1) << "and wiped for 5 from twelve o'clock";
    EXPECT_EQ(Alpha(boss, 127, 0), 255);
    End();
}

TEST_P(Gauges, ComboTimerOpensAFanFromTwelveOClock)
{
    Texture* clock = Find("HUD/combo_timer_clock");
    ASSERT_NE(clock, nullptr);
    ASSERT_TRUE(Begin(0xFF000000u));
    hud->DrawComboTimer(1.0f, 0, 0, 64, 64);
    clock = Find("HUD/combo_timer_clock");
    EXPECT_EQ(Alpha(clock, 32, 0), 255);
    hud->DrawComboTimer(0.75f, 0, 0, 64, 64);
    clock = Find("HUD/combo_timer_clock");
    // t = 0.25: lines to the top edge on both sides of the centre, none
    // down the sides.
    EXPECT_EQ(Alpha(clock, 32, 0), 1);
    EXPECT_EQ(Alpha(clock, 10, 0), 1);
    EXPECT_EQ(Alpha(clock, 54, 0), 1);
    EXPECT_EQ(Alpha(clock, 0, 20), 255);
    EXPECT_EQ(Alpha(clock, 32, 50), 255);
    // Here t = 0.8, and the wipe has passed (5, 33), just below mid-height near the left edge.
    hud->DrawComboTimer(0.2f, 0, 0, 64, 64);
    clock = Find("HUD/combo_timer_clock");
    EXPECT_EQ(Alpha(clock, 32, 0), 1) << "no reload going down: the wedge grows";
    EXPECT_EQ(Alpha(clock, 5, 33), 1);
    // The frame's pixels don't matter here, but End must still unlock the device that Begin
    // locked.
    Frame f = End();
    (void)f;
}

// A window-message handler that notes the messages it is given.
struct Listener : MessageHandler
{
    explicit Listener(WindowHandle w) : MessageHandler(w) {}
    std::int32_t HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        // Counts this one message alone, so that other window traffic can't upset the exact count
        // the test expects.
        if (message == WindowMessageUser + 7)
            ++seen;
        return 0;
    }
    int seen = 0;
};

TEST_P(Gauges, TheTimedPictureKeepsTheWindowAnswering)
{
    View* view = graphics->CreateView();
    graphics->SetViewAsActive(view);
    view->MainViewport.Width = W;
    view->MainViewport.Height = H;
    Listener listener(view->GetActiveWindow());
    // Posted before the draw. The test runs no message loop of its own, so a count of 1 shows that
    // DrawImageAndWait handled it.
    PostWindowMessage(view->GetActiveWindow(), WindowMessageUser + 7, 0, 0);
    SystemDriver clock;
    const double t0 = clock.GetTickCount();
    hud->DrawImageAndWait("hud_test_picture", 300);
    // The wait is given in milliseconds and the clock reads seconds: 300 becomes 0.3. Only a lower
    // bound is checked, as a busy machine may take longer.
    EXPECT_GE(clock.GetTickCount() - t0, 0.3);
    EXPECT_EQ(listener.seen, 1) << "window messages are handled while the picture shows";
    // A minute asked for: a missing picture that waited would stand out
    // from any slowness of a loaded machine.
    const double t1 = clock.GetTickCount();
    hud->DrawImageAndWait("no_such_picture", 60000);
    EXPECT_LT(clock.GetTickCount() - t1, 30.0) << "a missing picture returns at once";
}

INSTANTIATE_TEST_SUITE_P(SecondDevice, Gauges, ::testing::Values(2),
                         [](::testing::TestParamInfo<int> const&) { return std::string("Lumen10"); });
} // namespace

/*
 * Feeds numeric messages to the render window classes and checks both the value the handler
 * returns and the state it leaves behind. Most tests pass a null handle, so they run without a
 * window system; one opens a real window and is skipped where none can be made. The handlers reach
 * the rest of the program through GEngine, which holds the close flag and the graphics device, so
 * the tests swap or extend that object to steer them.
 */
#include <gtest/gtest.h>

#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Device/RenderWindow.h"

namespace
{

using RenderWindowTest = EngineFixture;

TEST_F(RenderWindowTest, MessagesSetTheStateAndTheResult)
{
    // One row reads message, wParam, state before, expected result, state after. For example {5,
    // 1, 1, 1, 0}: from state 1 the handler returns 1 and leaves state 0. A result of 0 leaves the
    // message to the default handling.
    struct Case
    {
        uint32_t message;
        uintptr_t wParam;
        int stateBefore;
        int32_t result;
        int stateAfter;
    } cases[] = {
        {5, 0, 0, 1, 1},        {5, 2, 0, 1, 1},        {5, 1, 1, 1, 0},          {5, 4, 1, 1, 0},
        {5, 3, 1, 1, 1},        {5, 3, 0, 1, 0},        {123, 0, 1, 1, 1},        {132, 0, 1, 1, 1},
        {274, 0xF000, 1, 1, 1}, {274, 0xF010, 1, 1, 1}, {274, 0xF030, 1, 1, 1},   {274, 0xF100, 1, 1, 1},
        {274, 0xF140, 1, 1, 1}, {274, 0xF170, 1, 1, 1}, {274, 0xF012, 1, 0, 1},   {274, 0xF020, 1, 0, 1},
        {274, 0xF060, 1, 0, 1}, {561, 0, 1, 1, 0},      {562, 0, 0, 1, 1},        {0, 0, 1, 0, 1},
        {15, 0, 1, 0, 1},       {256, 65, 1, 0, 1},
    };
    // The state is set from a derived class, so that each row can start from a chosen value
    // without sending a message first.
    struct TestWindow : RenderWindow
    {
        void SetState(int s) { state = s; }
    };
    for (const Case& c : cases)
    {
        // A new window for each row keeps one row's state out of the next.
        TestWindow w;
        w.SetState(c.stateBefore);
        EXPECT_EQ(c.result, w.HandleMessages(nullptr, c.message, c.wParam, 0))
            << "message " << c.message << " wParam " << std::hex << c.wParam;
        EXPECT_EQ(c.stateAfter, w.GetState()) << "message " << c.message << " wParam " << std::hex << c.wParam;
    }
    // All rows share one engine, so this single check covers the whole table.
    EXPECT_FALSE(GEngine->CloseRequested());
}

TEST_F(RenderWindowTest, ActivateAppRecordsTheFlagAndLetsTheDefaultRun)
{
    RenderWindow w;
    EXPECT_EQ(0, w.ApplicationActive);
    EXPECT_EQ(0, w.HandleMessages(nullptr, 28, 1, 0));
    EXPECT_EQ(1, w.ApplicationActive);
    EXPECT_EQ(0, w.HandleMessages(nullptr, 28, 0, 0));
    EXPECT_EQ(0, w.ApplicationActive);
}

TEST_F(RenderWindowTest, CloseOnlySetsTheEngineCloseFlag)
{
    for (uint32_t message : {16u, 2u})
    {
        // The close flag stays set once raised. A new engine for each message makes sure that the
        // second pass proves its own message and not the first one's.
        delete GEngine;
        GEngine = new VyxSystem;
        RenderWindow w;
        EXPECT_EQ(1, w.HandleMessages(nullptr, message, 0, 0));
        EXPECT_TRUE(GEngine->CloseRequested());
        EXPECT_EQ(Window::StateDestroyed, w.GetState());
    }
    // Without an engine the window still answers.
    delete GEngine;
    GEngine = nullptr;
    RenderWindow w;
    EXPECT_EQ(1, w.HandleMessages(nullptr, 16, 0, 0));
    GEngine = new VyxSystem;
}

TEST_F(RenderWindowTest, ClosingARealWindowKeepsItAndPostsNoQuit)
{
    if (!WindowSystemAvailable())
        GTEST_SKIP() << "no video system";
    RenderWindow w;
    ASSERT_EQ(1, w.Initialize(this, Window::Resources(), "GHRender3D"));
    ASSERT_EQ(1, w.Create("GrimholdGame FullScreen", 0, 0, 320, 240, 0));
    w.Show();
    // Messages reach the window through the engine's handler chain.
    EXPECT_EQ(1, SendWindowMessage(w.GetHandle(), WindowMessageClose, 0, 0));
    EXPECT_TRUE(GEngine->CloseRequested());
    EXPECT_TRUE(IsPlatformWindow(w.GetHandle()));
    bool quit = false;
    // The queue has to be drained before the check: a quit posted by the close would be read here
    // and set the flag.
    while (PumpWindowMessage(&quit))
    {
    }
    EXPECT_FALSE(quit);
    EXPECT_EQ(0, SendWindowMessage(w.GetHandle(), WindowMessageSysCommand, 0xF012, 0));
    EXPECT_EQ(1, SendWindowMessage(w.GetHandle(), WindowMessageSysCommand, 0xF010, 0));
    w.Destroy();
}

TEST_F(RenderWindowTest, SecondDeviceWindowHandsMessagesToTheDeviceFirst)
{
    RenderWindowDX10 w;
    // No graphics device: nothing to hand to.
    EXPECT_EQ(1, w.HandleMessages(nullptr, 5, 0, 0));

    // The device is a local and is gone before TearDown runs. That works because ReleaseGraphics
    // clears the device pointer before it deletes the graphics device.
    RecordingDevice device;
    GraphicsDevice* g = MakeGraphics(&device, 2);
    (void)g;
    // The device's result is ignored; the window's own table decides.
    EXPECT_EQ(0, w.HandleMessages(nullptr, 28, 1, 0));
    EXPECT_EQ(1, w.ApplicationActive);
    EXPECT_EQ(1, w.HandleMessages(nullptr, 5, 1, 0));
    EXPECT_EQ(0, w.GetState());
    // The recorder returns 7 for every message, yet the window answered 0 and 1. The earlier
    // message 5 is absent because no device existed then.
    EXPECT_EQ((std::vector<std::string>{"HandleWindowMessage 28 1", "HandleWindowMessage 5 1"}), device.calls);

    // The first device's window does not.
    RenderWindow plain;
    plain.HandleMessages(nullptr, 5, 0, 0);
    EXPECT_EQ(2u, device.calls.size());
}

TEST_F(RenderWindowTest, CopiesCarryTheActiveFlag)
{
    RenderWindowDX10 w;
    w.HandleMessages(nullptr, 28, 1, 0);
    RenderWindowDX10 copy(w);
    EXPECT_EQ(1, copy.ApplicationActive);
    RenderWindow other;
    // Assigning to the base type copies the base part alone, which is where the flag lives.
    other = w;
    EXPECT_EQ(1, other.ApplicationActive);
}

} // namespace

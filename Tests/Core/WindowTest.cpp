#include "Core/System/Window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Windows in the tests are made by SDL's offscreen driver, which needs no
// display.
class WindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
    void SetUp() override
    {
        if (!WindowSystemAvailable())
            GTEST_SKIP() << "no video driver";
    }
    // Any non-null instance stands for the program's module.
    void* const m_instance = reinterpret_cast<void*>(0x400000);
};

struct Message
{
    std::uint32_t id;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(Message const&) const = default;
};

// A window that keeps the messages it is offered.
class RecordingWindow : public Window
{
public:
    std::int32_t HandleMessages(WindowHandle, std::uint32_t m, std::uintptr_t w, std::intptr_t l) override
    {
        seen.push_back({m, w, l});
        return m == WindowMessageClose ? 1 : 0;
    }
    std::vector<Message> seen;
};

TEST_F(WindowTest, CreateBeforeInitializeFailsAndNullInstanceIsRefused)
{
    Window w;
    EXPECT_EQ(w.Create("t", 0, 0, 100, 100, 1), 0);
    EXPECT_EQ(w.Initialize(nullptr, Window::Resources{}, "GTestNull"), 0);
    EXPECT_EQ(w.Create("t", 0, 0, 100, 100, 1), 0);
    EXPECT_EQ(w.GetHandle(), nullptr);
    // Operations without a window do nothing.
    w.Show();
    EXPECT_EQ(w.IsActive(), 0);
    w.Destroy();
    EXPECT_EQ(w.GetState(), Window::StateHidden);
}

TEST_F(WindowTest, LifecycleShowHideSizeAndDestroyOnce)
{
    Window w;
    ASSERT_EQ(w.Initialize(m_instance, Window::Resources{}, "GTestLifecycle"), 1);
    ASSERT_EQ(w.Create("Grimhold", 0, 0, 320, 200, 0), 1);
    WindowHandle h = w.GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsPlatformWindowShown(h));
    EXPECT_EQ(w.IsActive(), 0);

    w.Show();
    EXPECT_EQ(w.IsActive(), 1);
    EXPECT_TRUE(IsPlatformWindowShown(h));
    w.Hide();
    EXPECT_EQ(w.IsActive(), 0);
    EXPECT_FALSE(IsPlatformWindowShown(h));

    w.AdjustSize(640, 480);
    int width = 0, height = 0;
    w.GetSizes(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    w.SetPosition(10, 20);
    int x = 0, y = 0;
    GetPlatformWindowPosition(h, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    w.Destroy();
    EXPECT_EQ(w.GetState(), Window::StateDestroyed);
    EXPECT_EQ(w.GetHandle(), nullptr);
    EXPECT_FALSE(IsPlatformWindow(h));
    w.Destroy();
    EXPECT_EQ(w.GetState(), Window::StateDestroyed);
}

TEST_F(WindowTest, ClassNameIsCutTo63Characters)
{
    std::string longName(100, 'c');
    Window w;
    ASSERT_EQ(w.Initialize(m_instance, Window::Resources{}, longName.c_str()), 1);
    EXPECT_EQ(std::string(w.GetClassName()), std::string(63, 'c'));
    // A second window cannot register the same class while it is taken.
    Window other;
    EXPECT_EQ(other.Initialize(m_instance, Window::Resources{}, longName.c_str()), 0);
}

TEST_F(WindowTest, PumpFeedsSystemEventsThroughTheHandlerChain)
{
    RecordingWindow w;
    ASSERT_EQ(w.Initialize(m_instance, Window::Resources{}, "GTestPump"), 1);
    ASSERT_EQ(w.Create("pump", 0, 0, 200, 100, 1), 1);
    bool quit = false;
    while (PumpWindowMessage(&quit))
        ;
    w.seen.clear();

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(w.GetHandle())));
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    PostWindowMessage(w.GetHandle(), WindowMessageUser + 1, 2, 3);
    PostQuitMessage();

    while (PumpWindowMessage(&quit))
        ;
    EXPECT_TRUE(quit);
    std::vector<Message> const expected = {
        {WindowMessageUser + 1, 2, 3},
        {WindowMessageClose, 0, 0},
        {WindowMessageKillFocus, 0, 0},
        {WindowMessageActivate, 0, 0},
        {WindowMessageActivateApp, 0, 0},
    };
    EXPECT_EQ(w.seen, expected);
    EXPECT_EQ(SendWindowMessage(w.GetHandle(), WindowMessageClose, 0, 0), 1);
}

// A frame takes every message waiting, up to its cap, and none after a quit.
TEST_F(WindowTest, PendingMessagesAreTakenTogetherUpToTheCapAndTheQuit)
{
    RecordingWindow w;
    ASSERT_EQ(w.Initialize(m_instance, Window::Resources{}, "GTestDrain"), 1);
    ASSERT_EQ(w.Create("drain", 0, 0, 50, 50, 1), 1);
    bool quit = false;
    while (PumpWindowMessage(&quit))
        ;
    w.seen.clear();
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i)
            PostWindowMessage(w.GetHandle(), WindowMessageUser + 1, std::uintptr_t(i), 0);
    };

    post(6);
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 64), 6);
    EXPECT_EQ(w.seen.size(), 6u);
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 64), 0) << "nothing left";
    EXPECT_FALSE(quit);

    w.seen.clear();
    post(5);
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 3), 3);
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 3), 2);
    EXPECT_EQ(w.seen.size(), 5u);

    w.seen.clear();
    post(2);
    PostQuitMessage();
    post(1);
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 64), 3) << "two messages and the quit";
    EXPECT_TRUE(quit);
    EXPECT_EQ(w.seen.size(), 2u) << "the message after the quit waits";
    quit = false;
    EXPECT_EQ(PumpPendingWindowMessages(&quit, 64), 1);
    EXPECT_FALSE(quit);
}

TEST_F(WindowTest, DestroyingAWindowDropsItsQueuedMessages)
{
    RecordingWindow w;
    ASSERT_EQ(w.Initialize(m_instance, Window::Resources{}, "GTestDrop"), 1);
    ASSERT_EQ(w.Create("drop", 0, 0, 50, 50, 1), 1);
    PostWindowMessage(w.GetHandle(), WindowMessageUser, 0, 0);
    w.Destroy();
    std::size_t before = w.seen.size();
    bool quit = false;
    while (PumpWindowMessage(&quit))
        ;
    EXPECT_EQ(w.seen.size(), before);
    for (auto const& m : w.seen)
        EXPECT_NE(m.id, WindowMessageUser);
}
} // namespace

namespace
{
// A display number that no server on this machine holds.
std::string UnservedDisplay()
{
    for (int n = 1999; n > 1000; --n)
    {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
    }
    return "";
}

// Starts the video system in a process of its own (the first start is kept
// for the life of the process) and ends it with 0 when it started.
void StartVideoWith(char const* display, char const* driver)
{
    setenv("DISPLAY", display, 1);
    unsetenv("WAYLAND_DISPLAY");
    if (driver)
        setenv("SDL_VIDEODRIVER", driver, 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    std::_Exit(WindowSystemAvailable() ? 0 : 3);
}
} // namespace

// A launcher whose display could not be opened went on with windows off
// screen: frames ran, no window was ever shown or focused, and nothing said
// why.
TEST(WindowSystemDeathTest, ADisplayThatCannotBeOpenedFailsUnlessADriverIsAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string display = UnservedDisplay();
    ASSERT_FALSE(display.empty());
    EXPECT_EXIT(StartVideoWith(display.c_str(), nullptr), testing::ExitedWithCode(3),
                "ERROR: the display " + display + " could not be opened");
    // A driver asked for stays, whatever the desktop names.
    EXPECT_EXIT(StartVideoWith(display.c_str(), "offscreen"), testing::ExitedWithCode(0), "");
}

// The launcher's frame test of the game window, its video switch and its
// view, on windows of the offscreen video driver.
#include "LauncherTestHost.h"

#include "Core/System/Window.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/RenderWindow.h"

namespace launcher_test
{
namespace
{
// Adds a real window to the host's engine. A skip or a failed assertion in SetUp keeps the test
// body from running, so the tests can rely on gameWindow being set.
class LauncherWindowTest : public LauncherHost
{
protected:
    void SetUp() override
    {
        LauncherHost::SetUp();
        if (!WindowSystemAvailable())
            GTEST_SKIP() << "no video driver";
        GEngine->instance = this; // any non-null instance stands for the program
        auto* w = new RenderWindow;
        w->Initialize(GEngine->instance, Window::Resources{}, "GHRender3D");
        ASSERT_EQ(w->Create("GrimholdGame FullScreen", 0, 0, 320, 240, 0), 1);
        GEngine->graphics->window = w;
        gameWindow = w->GetHandle();
    }

    WindowHandle gameWindow = nullptr;
};

TEST_F(LauncherWindowTest, EngineIsInactiveUnlessTheGameWindowIsForegroundAndNotMinimised)
{
    ShowPlatformWindow(gameWindow, true);
    // No window of this program is in front now, which is how the test plays another program
    // taking the foreground.
    SetForegroundPlatformWindow(nullptr);
    EXPECT_TRUE(LauncherEngineInactive()) << "another program has the foreground";

    SetForegroundPlatformWindow(gameWindow);
    EXPECT_FALSE(LauncherEngineInactive());

    MinimizePlatformWindow(gameWindow);
    EXPECT_TRUE(LauncherEngineInactive()) << "minimised";
    // Restoring alone is not relied on to bring the window forward, so the foreground is set again
    // before the engine is expected to be active.
    RestorePlatformWindow(gameWindow);
    SetForegroundPlatformWindow(gameWindow);
    EXPECT_FALSE(LauncherEngineInactive());

    Window other;
    other.Initialize(GEngine->instance, Window::Resources{}, "GTestOther");
    ASSERT_EQ(other.Create("other", 0, 0, 100, 100, 1), 1);
    other.Show();
    EXPECT_TRUE(LauncherEngineInactive()) << "another window of ours has the foreground";
    other.Destroy();
}

TEST_F(LauncherWindowTest, GameWindowIsTheRenderWindowInFullScreenAndTheViewsOtherwise)
{
    // The plain view outside the editor: the graphics device's window too.
    EXPECT_EQ(LauncherGameWindow(), gameWindow);
    GEngine->graphics->RenderSwitches |= GraphicsDevice::SwitchFullScreen;
    EXPECT_EQ(LauncherGameWindow(), gameWindow);
    // Clears the full-screen switch, so the window is looked up through the active view again;
    // with no view the result is null.
    GEngine->graphics->RenderSwitches = 0;
    GEngine->graphics->SetViewAsActive(nullptr);
    EXPECT_EQ(LauncherGameWindow(), nullptr);
    EXPECT_TRUE(LauncherEngineInactive()) << "no view, no window";

    delete GEngine->graphics->window;
    GEngine->graphics->window = nullptr;
    // The view is active again, so what makes the engine inactive here is the missing render
    // window. The pointer was cleared after the delete, so the lookup meets null and not freed
    // memory.
    GEngine->graphics->SetViewAsActive(view);
    EXPECT_TRUE(LauncherEngineInactive());
}

TEST_F(LauncherWindowTest, VideoSettingsPassTheResolutionAsAnArgumentAndBringTheWindowForward)
{
    GScript.DoString("%s", R"(R3D = { ApplyVideoSettings = function(r, f) Record("R3D " .. r .. " " .. tostring(f)) end })");
    // Showing the cursor raises a counter and returns its new value. From 0 the call returns 1, so
    // cursorBefore is 0, and the hide below puts the counter back. One hide by the launcher makes
    // it -1, and the show at the end then returns 0 again.
    const int cursorBefore = ShowPlatformCursor(true) - 1;
    ShowPlatformCursor(false);

    game->ApplyVideoSettings(true);
    // Cfg starts empty and nothing has set a resolution yet, so 800X600 does not come from the
    // settings.
    EXPECT_EQ(Log(), (std::vector<std::string>{"R3D 800X600 true", "SetWindow", "UseDInput on"}));
    EXPECT_TRUE(IsPlatformWindowShown(gameWindow));
    EXPECT_EQ(GetForegroundPlatformWindow(), gameWindow);
    EXPECT_EQ(input->GetHandle(), gameWindow);
    EXPECT_EQ(ShowPlatformCursor(true), cursorBefore) << "one hide call";

    // Text that would break out of a string literal stays one argument.
    Log().clear();
    // Pasted between quotes into a script, this text would end the string after 640x480 and run
    // Record as a statement of its own. The log would then hold a separate "ran".
    GScript.DoString("%s", R"(Cfg.Resolution = '640x480",true) Record("ran") --')");
    game->ApplyVideoSettings(false);
    EXPECT_EQ(Log(), (std::vector<std::string>{"R3D 640x480\",true) Record(\"ran\") -- false", "SetWindow"}))
        << "windowed without a locked mouse keeps the input mode";

    Log().clear();
    // A locked mouse turns the direct input mode on even in a window; the call before, without the
    // lock, left it alone.
    input->mouseLocked = true;
    game->ApplyVideoSettings(false);
    EXPECT_EQ(Log().back(), "UseDInput on");
    ShowPlatformCursor(true);
}

TEST_F(LauncherWindowTest, LauncherViewUsesTheRenderWindowAndKeepsItsOwnHidden)
{
    // In both modes the view reports the game's window as its own. Only the visibility of the
    // window it creates differs: shown in the editor, hidden outside it.
    for (bool editor : {false, true})
    {
        GEngine->SetEditorMode(editor);
        auto* launcherView = static_cast<LauncherView*>(MakeLauncherView());
        EXPECT_EQ(launcherView->GetActiveWindow(), gameWindow);
        EXPECT_EQ(launcherView->GetTopmostWindow(), gameWindow);
        // The handle is copied because the view is gone by the time the last check asks whether
        // its window still exists.
        WindowHandle own = launcherView->renderWindow.GetHandle();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(IsPlatformWindowShown(own), editor);
        delete launcherView;
        EXPECT_FALSE(IsPlatformWindow(own)) << "destroyed with the view";
    }
    GEngine->SetEditorMode(false);
}
} // namespace
} // namespace launcher_test

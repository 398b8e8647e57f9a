/*
 * Checks that the menu holds at most one sound pause and that closing it unhides the scene. SetUp
 * builds an engine by hand in the global GEngine, with a sound engine that logs its pause and
 * resume calls to gCalls. The tests then drive a KilnMenu and compare that log, or the flags of a
 * view. gCalls is shared by the tests, so SetUp clears it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/MilesEngine.h"
#include "System/VyxSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"

namespace
{
std::vector<std::string> gCalls;

struct TestSound : MilesEngine
{
    TestSound() : MilesEngine(false) {}
    int PauseCurrentlyPlayingSounds() override
    {
        gCalls.push_back("pause");
        // Handles run 4, 5 and so on, so the log shows which pause is resumed.
        return next++;
    }
    void ResumeSounds(int handle) override { gCalls.push_back("resume " + std::to_string(handle)); }
    int next = 4;
};

class KilnMenuTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        GEngine = new VyxSystem;
        GEngine->sound = new TestSound;
        GEngine->graphics = new GraphicsDevice;
    }
    void TearDown() override
    {
        // The parts go before the engine, while GEngine is still valid.
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine->sound;
        GEngine->sound = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
};

TEST_F(KilnMenuTest, PauseSoundsKeepsOnePauseAndResumesTheEarlierOne)
{
    KilnMenu menu;
    EXPECT_EQ(menu.PauseId, -1);
    menu.PauseSounds();
    // Resumes handle 4 before taking 5, so no pause is left behind. The second resume below finds
    // -1 and calls nothing.
    menu.PauseSounds();
    EXPECT_EQ(menu.PauseId, 5);
    menu.ResumeSounds();
    menu.ResumeSounds();
    EXPECT_EQ(menu.PauseId, -1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"pause", "resume 4", "pause", "resume 5"}));
}

TEST_F(KilnMenuTest, ClosingTheMenuShowsTheGameAgain)
{
    View* view = new View;
    GEngine->graphics->AddView(view);
    GEngine->graphics->SetViewAsActive(view);
    // Raised by hand, so the clearing at the end can be traced to Activate(false).
    view->Flags |= View::FlagSceneHidden;
    KilnMenu& menu = *GEngine->graphics->menu;
    menu.Activate(true);
    EXPECT_TRUE(menu.Active);
    EXPECT_TRUE(view->Flags & View::FlagSceneHidden);
    menu.Activate(false);
    EXPECT_FALSE(menu.Active);
    EXPECT_FALSE(view->Flags & View::FlagSceneHidden);
}
} // namespace

// The map-select screen's state machine: clicks on its buttons, the dial's
// turn, the next-level search, the fade that starts a level and the line
// that names it. No pictures load here, so every button is a point at its
// position (1024 x 768 scale): the mouse is put exactly there.

#include <cmath>

#include "OverlayTestSupport.h"
#include "Menu/KilnMenu.h"

namespace
{
class MapSelect : public OverlayTest
{
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        GScript.DoString("Lev = { _Name = 'NoName' } Game = { Difficulty = 1 } posted = 0 "
                         "EDITOR = { PostMessage = function(a, b) posted = a end } "
                         "function Levels_FillMap() end");
    }
    MapSelectScreen& screen() { return *GEngine->graphics->mapSelect; }
    void Add(int chapter, char const* map, char const* label, int state, char const* condition = "")
    {
        GScript.DoString("KMENU.AddLevelToMap(%d, '%s', '%s', '', '%s', 1, %d)", chapter, map, label, condition,
                         state);
    }
    // Presses and releases the left button over a button.
    bool Click(char const* name)
    {
        MenuItemImageButton* b = screen().FindButton(name);
        EXPECT_NE(nullptr, b) << name;
        if (!b)
            return false;
        input.mouseX = b->GetPositionX();
        input.mouseY = b->GetPositionY();
        screen().Render(); // marks what is under the mouse
        const bool down = screen().SendEvent(1, 1, nullptr);
        const bool up = screen().SendEvent(2, 1, nullptr);
        return down || up;
    }
    // The dial's slide sounds played so far (the light-on sounds of the
    // buttons the mouse passed are left out).
    std::vector<std::string> Slides()
    {
        std::vector<std::string> out;
        for (std::string const& s : Sounds())
            if (s.rfind("menu/mapselect/slide", 0) == 0)
                out.push_back(s);
        return out;
    }
    // Draws frames until the dial stands still; the seconds it took.
    double TurnDial(double step = 0.01)
    {
        const double start = gOverlayNow;
        screen().Render();
        for (int i = 0; i < 1000 && screen().GetDialAngle() != screen().GetTargetAngle(); ++i)
        {
            gOverlayNow += step;
            screen().Render();
        }
        screen().Render();
        return gOverlayNow - start;
    }
};

TEST_F(MapSelect, TurningFromLevelOneToFourPlaysSlideThreeAndEndsAtPi)
{
    for (int i = 1; i <= 6; ++i)
        Add(1, "m", "L", 1);
    screen().Activate(true);
    ASSERT_TRUE(screen().IsBuilt());
    Sounds();
    Click("Level4");
    EXPECT_EQ(3, screen().GetTargetLevel());
    EXPECT_EQ(std::vector<std::string>{"menu/mapselect/slide3"}, Slides());
    const double seconds = TurnDial(0.001);
    EXPECT_FLOAT_EQ(float(M_PI), screen().GetDialAngle());
    EXPECT_NEAR(std::sqrt(M_PI / 6.0), seconds, 0.01);
    EXPECT_EQ(3, screen().GetCurrentLevel());

    // Five levels or more away: slide5.
    Click("Level1");
    TurnDial();
    Sounds();
    Click("Level6");
    EXPECT_EQ(std::vector<std::string>{"menu/mapselect/slide5"}, Slides());
}

TEST_F(MapSelect, ALevelWithoutALabelIsNotTurnedTo)
{
    Add(1, "a", "A", 1);
    Add(1, "b", "", 1);
    screen().Activate(true);
    Click("Level2");
    EXPECT_EQ(0, screen().GetTargetLevel());
}

TEST_F(MapSelect, NextLevelSkipsUnavailableLevelsAndWrapsFromTheLastChapter)
{
    Add(1, "c1", "A", 1);
    Add(5, "c5a", "A", 1);
    Add(5, "c5b", "B", 3);
    screen().SetCurrentLevel(0, 4);
    screen().NextLevel();
    EXPECT_EQ(0, screen().GetSelectedChapter());
    EXPECT_EQ(0, screen().GetTargetLevel());

    // Within a chapter the search goes on past state 3.
    screen().Reset();
    screen().Release();
    Add(1, "a", "A", 1);
    Add(1, "b", "B", 3);
    Add(1, "c", "C", 1);
    screen().SetCurrentLevel(0, 0);
    Sounds();
    screen().NextLevel();
    EXPECT_EQ(2, screen().GetTargetLevel());
    EXPECT_EQ(std::vector<std::string>{"menu/mapselect/slide2"}, Slides());

    // Every level unavailable: the search stops.
    screen().Release();
    Add(1, "a", "A", 3);
    Add(2, "b", "B", 3);
    screen().SetCurrentLevel(0, 0);
    screen().NextLevel();
    SUCCEED();
}

TEST_F(MapSelect, CurrentLevelIsClampedIntoTheMap)
{
    struct Case
    {
        int level, chapter, wantLevel, wantChapter;
    };
    for (Case c : {Case{-2, -1, 0, 0}, Case{3, 1, 3, 1}, Case{40, 9, 11, 4}})
    {
        screen().SetCurrentLevel(c.level, c.chapter);
        EXPECT_EQ(c.wantLevel, screen().GetCurrentLevel()) << c.level;
        EXPECT_EQ(c.wantChapter, screen().GetChapter()) << c.chapter;
        EXPECT_FLOAT_EQ(float(c.wantLevel) / 6.0f * 6.2831855f, screen().GetDialAngle());
    }
    // A thirteenth level is not added.
    for (int i = 0; i < 13; ++i)
        Add(3, "m", "L", 1);
    EXPECT_EQ(12, screen().LevelCount(2));
}

TEST_F(MapSelect, TheCrystalFadesThenStartsTheLevelByItsOwnName)
{
    // A quote in a map name must reach Lev._Name as it stands and run
    // nothing.
    const char* name = "DM_It's'); hacked = true --";
    MapLevelInfo level;
    level.mapName = name;
    level.label = "One";
    level.cardCondition = "no deaths";
    level.state = 1;
    screen().AddLevel(1, level);
    screen().Activate(true);
    screen().Render();
    EXPECT_TRUE(Click("Crystal"));
    EXPECT_TRUE(screen().Fading());
    EXPECT_FALSE(screen().SendEvent(1, 1, nullptr)); // nothing is taken while it fades
    screen().Render();
    EXPECT_EQ(0u, input.LuaLine().Len()); // not yet: the fade lasts a second
    gOverlayNow += 1.1;
    screen().Render();
    ASSERT_GT(input.LuaLine().Len(), 0u);
    EXPECT_STREQ(MapSelectScreen::PlayLine(), input.LuaLine().AsChar());
    EXPECT_STREQ("no deaths", screen().StartedCardCondition().AsChar());
    EXPECT_TRUE(GEngine->graphics->menu->loadingScreen.Active);

    GScript.DoString("%s", input.LuaLine().AsChar());
    EXPECT_EQ(name, LuaString("Lev._Name"));
    EXPECT_EQ("nil", LuaString("hacked"));
    EXPECT_EQ("1", LuaString("posted"));
}

TEST_F(MapSelect, ALevelThatIsNotOpenCannotBePlayed)
{
    Add(1, "open", "A", 1);
    Add(1, "shut", "B", 0);
    screen().Activate(true);
    Click("Level2");
    TurnDial();
    EXPECT_EQ(1, screen().GetCurrentLevel());
    EXPECT_EQ(0u, screen().PlayButton()->GetAction().Len());
    EXPECT_STREQ("misc/card-cannot_use", screen().PlayButton()->GetAcceptSound().AsChar());
    EXPECT_FALSE(Click("Crystal"));
    EXPECT_FALSE(screen().Fading());
}

TEST_F(MapSelect, EscapeAndTheCardAndMenuButtonsHandOverTheirActions)
{
    Add(1, "m", "A", 1);
    screen().Activate(true);
    EXPECT_TRUE(screen().SendEvent(1, 27, nullptr));
    EXPECT_TRUE(screen().SendEvent(2, 27, nullptr));
    EXPECT_STREQ("KMENU.SwitchToMenu()", input.LuaLine().AsChar());
    input.LuaToDo = "";
    EXPECT_TRUE(Click("Card"));
    EXPECT_STREQ("KMENU.SwitchToBoard()", input.LuaLine().AsChar());
    // The click is the screen's to start: nothing is left for the front-end
    // page to run when it next takes an event.
    EXPECT_EQ(0u, GEngine->graphics->menu->screen.GetItemAction().Len());

    // On the easiest difficulty the card button is off.
    screen().Activate(false);
    GScript.DoString("Game.Difficulty = 0 TXT = { MenuDesc = { BlackBoardNotDaydream = 'Not here' } }");
    Add(1, "m", "A", 1);
    screen().Activate(true);
    input.LuaToDo = "";
    EXPECT_FALSE(Click("Card"));
    EXPECT_EQ(0u, input.LuaLine().Len());
    EXPECT_STREQ("Not here", screen().FindButton("Card")->GetDesc(0).AsChar());
}

TEST_F(MapSelect, HiddenOrUnbuiltTheScreenTakesNoEvents)
{
    EXPECT_FALSE(screen().SendEvent(1, 27, nullptr));
    screen().Activate(true);
    screen().Activate(false);
    EXPECT_FALSE(screen().IsBuilt());
    EXPECT_FALSE(screen().SendEvent(1, 27, nullptr));
    EXPECT_EQ("false", LuaString("Game.Paused"));
}

TEST_F(MapSelect, ClickingAChapterListsItsLevels)
{
    Add(1, "a", "A", 1);
    Add(1, "b", "B", 1);
    Add(2, "c", "C", 1);
    screen().Activate(true);
    Click("Level2");
    Sounds();
    Click("Chapter2");
    EXPECT_EQ(1, screen().GetSelectedChapter());
    EXPECT_EQ(0, screen().GetTargetLevel());
    EXPECT_EQ(std::vector<std::string>{"menu/mapselect/slide1"}, Slides());
    TurnDial();
    EXPECT_EQ(1, screen().GetChapter());
    EXPECT_STREQ("c", screen().CurrentLevelInfo()->mapName.AsChar());
    // A chapter without levels cannot be selected.
    Click("Chapter4");
    EXPECT_EQ(1, screen().GetSelectedChapter());
}
} // namespace

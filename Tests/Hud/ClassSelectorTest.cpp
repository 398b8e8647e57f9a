// The class and team selector: its layouts, the click that picks an entry,
// the mouse it hands back, and the MPSTATS functions that drive it.

#include <tuple>

#include "OverlayTestSupport.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/ClassSelector.h"

namespace
{
// Tests fill the HUD's one class selector with classes or teams, show it, and read back the
// rectangles, the pick and the recorded mouse calls. The layout tests call Render before they read
// an entry, and call it again after adding or reshowing. The other tests send mouse events or
// MPSTATS script calls to the same object and check that both reach the same state.
class Selector : public OverlayTest
{
protected:
    ClassSelector& sel() { return GEngine->graphics->hud->classSelector; }
    // Packs x, y, width and height so that one comparison covers the whole rectangle. Entry(i) is
    // dereferenced unchecked, so i must be an existing index.
    std::tuple<int, int, int, int> Cell(int i) { return {sel().Entry(i)->x, sel().Entry(i)->y, sel().Entry(i)->width, sel().Entry(i)->height}; }
};

TEST_F(Selector, ClassGridIsThreeColumnsUpToNineAndFourFromTheTenth)
{
    for (int i = 0; i < 9; ++i)
        sel().AddClass(i, "c", "");
    sel().ShowClassSelector(true);
    sel().Render();
    EXPECT_EQ(std::make_tuple(90, 50, 274, 192), Cell(0));
    // Columns step by 274 + 10 and rows by 192 + 10, so entry 8 in column 2, row 2 starts at 658,
    // 454.
    EXPECT_EQ(std::make_tuple(90 + 2 * 284, 50 + 2 * 202, 274, 192), Cell(8));
    // Four columns of 203 with gaps of 10 span 842, as three of 274 did. Entry 8 moves to the
    // first column but stays in row 2.
    sel().AddClass(9, "c", "");
    sel().Render();
    EXPECT_EQ(203, sel().Entry(0)->width);
    EXPECT_EQ(std::make_tuple(90 + 213, 50, 203, 192), Cell(1));
    EXPECT_EQ(std::make_tuple(90, 50 + 2 * 202, 203, 192), Cell(8));
    // The low layout starts 40 units lower.
    sel().ShowClassSelector(false);
    sel().Render();
    EXPECT_EQ(90, std::get<1>(Cell(0)));
}

TEST_F(Selector, FiveTeamsGiveThreeLeftAndTwoRight)
{
    for (int i = 0; i < 5; ++i)
        sel().AddTeam(i, "t", "");
    sel().ShowTeamSelector();
    sel().Render();
    // The left column takes the odd team. The gaps are 40 both ways: 82 + 40 = 122 down and 120 +
    // 372 + 40 = 532 across.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::make_tuple(120, 120 + i * 122, 372, 82), Cell(i)) << i;
    for (int i = 3; i < 5; ++i)
        EXPECT_EQ(std::make_tuple(532, 120 + (i - 3) * 122, 372, 82), Cell(i)) << i;
}

TEST_F(Selector, ALeftReleasePicksTheEntryUnderTheMouseAndEveryPressIsConsumed)
{
    EXPECT_FALSE(sel().SendEvent(2, 1, nullptr)); // hidden: refused
    sel().AddClass(7, "a", "");
    sel().AddClass(8, "b", "");
    sel().ShowClassSelector(true);
    struct Case
    {
        int x, y;
        int picked;
    };
    // Cell 1 spans 374..648 x 50..242 (bounds included).
    for (Case c : {Case{374, 50, 8}, Case{648, 242, 8}, Case{100, 60, 7}, Case{1000, 700, -1}, Case{649, 100, -1}})
    {
        input.mouseX = c.x;
        input.mouseY = c.y;
        sel().Render();
        EXPECT_TRUE(sel().SendEvent(1, 1, nullptr));
        EXPECT_TRUE(sel().SendEvent(2, 1, nullptr));
        // The fourth case follows a pick of 7, so its -1 shows that a release outside the cells
        // drops the earlier pick.
        EXPECT_EQ(c.picked, sel().GetSelected()) << c.x << "," << c.y;
    }
    // A right release or a repeat is consumed and picks nothing.
    sel().SetSelected(7);
    EXPECT_TRUE(sel().SendEvent(2, 2, nullptr));
    EXPECT_TRUE(sel().SendEvent(5, 65, nullptr));
    EXPECT_EQ(7, sel().GetSelected());
    EXPECT_FALSE(sel().SendEvent(3, 1, nullptr));
    // The scripts' pick marks the entry on the next frame.
    sel().Render();
    // SetSelected takes the class's id, Entry its index: id 7 is entry 0.
    EXPECT_TRUE(sel().Entry(0)->selected);
    EXPECT_FALSE(sel().Entry(1)->selected);
}

TEST_F(Selector, TheMouseIsGivenBackAsItWasAtTheShow)
{
    input.locked = true;
    input.shown = true;
    sel().ShowClassSelector(true);
    sel().ShowTeamSelector(); // already shown: nothing saved again
    EXPECT_EQ((std::vector<std::string>{"unlock", "hide"}), input.calls);
    input.calls.clear();
    sel().Activate(false);
    // The saved lock and visibility come back after the mouse is centred.
    EXPECT_EQ((std::vector<std::string>{"centre", "lock", "show"}), input.calls);
    EXPECT_EQ(-1, sel().GetSelected());
}

TEST_F(Selector, ScriptsDriveTheSelectorThroughMPSTATS)
{
    GScript.DoString("MPSTATS.AddPlayerClass(3, 'Knight', 'HUD/none') MPSTATS.AddPlayerClass(4, 'Mage') "
                     "MPSTATS.ShowClassSelector(true)");
    EXPECT_EQ("true", LuaString("MPSTATS.IsActiveClassSelector()"));
    EXPECT_EQ(2, sel().EntryCount());
    EXPECT_EQ(nullptr, sel().Entry(0)->picture); // a missing picture: drawn with its label
    EXPECT_EQ("-1", LuaString("MPSTATS.GetSelectedClass()"));
    GScript.DoString("MPSTATS.SetSelectedClass(4)");
    EXPECT_EQ("4", LuaString("MPSTATS.GetSelectedClass()"));
    GScript.DoString("MPSTATS.HideClassSelector()");
    EXPECT_EQ("false", LuaString("MPSTATS.IsActiveClassSelector()"));
    EXPECT_EQ("-1", LuaString("MPSTATS.GetSelectedClass()"));
    // The classes are cleared first, so the count of 1 is the team alone.
    GScript.DoString("MPSTATS.ClearPlayerClasses() MPSTATS.AddPlayerTeam(1, 'Blue') MPSTATS.ShowTeamSelector()");
    EXPECT_EQ(1, sel().EntryCount());
    EXPECT_NE(nullptr, dynamic_cast<TeamVersusLayout*>(sel().Layout()));
}
} // namespace

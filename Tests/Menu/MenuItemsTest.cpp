// The menu items, the page and the KMENU library as the scripts drive them,
// on a screen without a render device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "Audio/MilesEngine.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Menu/MenuItemBorder.h"
#include "Net/NetworkDevice2.h"
#include "System/EngineGame.h"
#include "Menu/MenuItemCheckbox.h"
#include "Menu/MenuItemList.h"
#include "Menu/MenuItemSlider.h"
#include "Menu/MenuItemTextButtonEx.h"

namespace
{
using Strings = std::vector<std::string>;
using menutest::Clock;

// Builds menu pages with Lua statements, drives them with clicks, key events and draws, and checks
// the items' state and the script hooks they call. Run executes KMENU statements, Eval returns the
// text of an expression, and Screen gives the page for checks from C++. The hooks and Record add
// to one log, which Calls returns and empties, so an expected list holds just what happened since
// the last Calls. Items hang on the page, so a pointer from FindItem is good only until the page
// is cleared. Time comes from Clock, which a test moves by assigning to it.
class MenuItems : public menutest::MenuFixture
{
};

// ---------------------------------------------------------------- placement

TEST_F(MenuItems, PlacementFollowsTheAlignmentRules)
{
    // The page is 1024 x 768 menu units on an 800 x 600 screen, so one unit is 0.78125 pixels. A
    // menu 512 units wide and centred spans 256 to 768, which gives the column edges 200 and 600.
    // An x of 512 lands on 400.
    struct Case
    {
        MenuAlign align;
        // -1 means the item has no x of its own and is placed by its alignment alone.
        int x;
        int menuWidth;
        int expectedX;
    } const cases[] = {
        {MenuAlignCentre, -1, 0, 400},     // centred on the screen
        {MenuAlignLeftColumn, -1, 512, 200}, // left edge of the column
        {MenuAlignRight, -1, 512, 600},    // right edge of the column
        {MenuAlignCentre, 512, 0, 400},    // an x of its own, scaled
        {MenuAlignRight, 512, 0, 400},     // right-aligned on x (label 0 wide)
    };
    for (Case const& c : cases)
    {
        MenuItem item;
        Screen().SetMenuWidth(c.menuWidth);
        item.SetAlign(c.align);
        item.SetPosition(c.x, 384);
        EXPECT_EQ(item.GetScreenX(), c.expectedX) << "align " << c.align << " x " << c.x;
        // 384 * 600 / 768 = 300; y scales the same way for each alignment in the table.
        EXPECT_EQ(item.GetScreenY(), 300) << "menu y 384 is pixel 300 at 800 x 600";
    }
    // Alignment 4 without an x of its own keeps the place it had.
    MenuItem item;
    // 100 * 800 / 1024 = 78.125, cut to pixel 78. The later call with x -1 must leave that 78 in
    // place, so this first position is what the final check depends on.
    item.SetPosition(100, 10);
    item.SetAlign(MenuAlignCentredOnX);
    item.SetPosition(-1, 10);
    EXPECT_EQ(item.GetScreenX(), 78);
}

TEST_F(MenuItems, TransparencyScalesOnlyTheAlpha)
{
    MenuItem item;
    // An item whose transparency was never set returns the colour unchanged, even when its alpha
    // is already below full.
    EXPECT_EQ(item.CalcTransColor(0x80123456), 0x80123456u);
    item.SetTransparency(128);
    // Alpha 255 at transparency 128 comes out as 0x80, which is 128, and the three colour bytes
    // stay 0x123456.
    EXPECT_EQ(item.CalcTransColor(0xFF123456), 0x80123456u);
}

// ---------------------------------------------------------------- factories

TEST_F(MenuItems, FactoriesSkipANameInUseButScrollersDoNot)
{
    Run("KMENU.AddTextButton('a', 'A', '') KMENU.AddTextButton('a', 'B', '')"
        "KMENU.AddScroller('s', '', '', 0, 5, 0, 100) KMENU.AddScroller('s', '', '', 0, 5, 0, 100)"
        "KMENU.AddCheckbox('c', 'C', '')");
    // Four items: one 'a', both scrollers named 's' and the checkbox. The second 'a' is dropped
    // whole, so the label checked next is still "A" and not "B".
    ASSERT_EQ(Screen().ItemCount(), 4);
    EXPECT_STREQ(Screen().FindItem("a")->GetText().AsChar(), "A");
    auto* box = static_cast<MenuItemCheckbox*>(Screen().FindItem("c"));
    ASSERT_EQ(box->GetType(), MenuItemTypeCheckbox);
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(box->GetMaxWidth(), -1);
    // A script can tell an unchecked box from a missing one: false for a box that exists, nil for
    // a name not on the page.
    EXPECT_EQ(Eval("KMENU.IsItemChecked('c')"), "false");
    EXPECT_EQ(Eval("KMENU.IsItemChecked('nothing')"), "nil");
    Run("KMENU.SetItemText('a')");
    // Leaving out the text argument puts a visible placeholder on the label instead of keeping the
    // old "A" or raising an error.
    EXPECT_STREQ(Screen().FindItem("a")->GetText().AsChar(), "MISSING TEXT");
}

TEST_F(MenuItems, AGetterOnAnItemOfAnotherKindGivesNil)
{
    Run("KMENU.AddList('L') KMENU.AddTextButton('b', 'B', '') KMENU.AddBorder('f')");
    // Each name here exists on the page but belongs to another type, so nil comes from the type
    // check and not from a failed lookup.
    for (char const* expr : {"KMENU.GetSliderValue('L')", "KMENU.IsSliderFloat('b')", "KMENU.IsItemChecked('L')",
                             "KMENU.GetListItems('b')", "KMENU.GetNumRangeValue('f')",
                             "KMENU.GetDoubleClickedIndex('f')"})
        EXPECT_EQ(Eval(expr), "nil") << expr;
    // Setters written for another kind leave the item alone.
    Run("KMENU.SetSliderMinMax('L', 0, 10) KMENU.AddItemToList('b', 'x') KMENU.SetCheckboxValue('f', true)");
    // 'L' has taken a slider call and must still have no rows. The cast relies on 'L' having been
    // made by AddList.
    EXPECT_EQ(static_cast<MenuItemList*>(Screen().FindItem("L"))->GetNumItems(), 0);
}

TEST_F(MenuItems, BorderColumnsOutsideTheCountAreIgnored)
{
    // With a count of 2 the valid columns are 0 and 1. Column 5 and column -1 lie on either side
    // of that range, and column 1 is the last one that may be set.
    Run("KMENU.AddBorder('f') KMENU.SetBorderColCount('f', 2)"
        "KMENU.SetBorderColumn('f', 5, 10) KMENU.SetBorderColumn('f', -1, 10) KMENU.SetBorderColumn('f', 1, 70)");
    EXPECT_EQ(static_cast<MenuItemBorder*>(Screen().FindItem("f"))->ColumnCount(), 2);
    // Both calls hand back a name although no scroller 'none' exists: the first returns the
    // border's name, the second the scroller's.
    EXPECT_EQ(Eval("KMENU.SetBorderScroller('f', 'none')"), "f");
    EXPECT_EQ(Eval("KMENU.SetScrollerForBorder('f', 'none')"), "none");
}

// ---------------------------------------------------------------- clicks and the deferred statements

TEST_F(MenuItems, ACheckboxClickFlipsThenReportsThenRunsItsAction)
{
    // The action reads the box's own state when it runs, so the recorded text shows whether the
    // flip came before it.
    Run("KMENU.AddCheckbox('Box', 'Box', '') KMENU.SetItemAction('Box', 'Record(\"action \" .. tostring(KMENU.IsItemChecked(\"Box\")))')"
        "KMENU.SetItemApplyRequired('Box', true)");
    MenuItem* box = Screen().FindItem("Box");
    EXPECT_TRUE(Click(box));
    // "action true" proves the box was already checked when its action ran. The apply button is
    // enabled first, then the change is reported, then the action runs.
    EXPECT_EQ(Calls(), (Strings{"EnableApplyButton", "AfterControlChange Box", "action true"}));
    EXPECT_TRUE(Click(box));
    EXPECT_EQ(Eval("KMENU.IsItemChecked('Box')"), "false");
}

TEST_F(MenuItems, AnItemNameReachesTheScriptsAsAValueNeverAsSource)
{
    // Each name closes a quoted argument and a call, then starts a comment. If a name were pasted
    // into Lua source, Record would run and leave a separate 'injected' entry. Passed as a value,
    // the name comes back whole inside the hook's own entry.
    Run("KMENU.AddCheckbox(\"x') Record('injected') --\", 'X', '')"
        "KMENU.AddTextButtonEx(\"y',1) Record('injected') --\", 'Y', '', 'v')");
    Click(Screen().Item(0));
    // The first item is taken off the mouse so that the click meant for the second does not reach
    // it too and add another AfterControlChange.
    Screen().Item(0)->SetUnderMouse(false);
    Click(Screen().Item(1));
    EXPECT_EQ(Calls(), (Strings{"AfterControlChange x') Record('injected') --",
                                "SwapTextButtonEx y',1) Record('injected') -- 1",
                                "AfterControlChange y',1) Record('injected') --"}));
}

TEST_F(MenuItems, APressOffTheItemThenAReleaseOverItRunsNothing)
{
    Run("KMENU.AddTextButton('b', 'B', '') KMENU.SetItemAction('b', 'Record(\"clicked\")')");
    MenuItem* b = Screen().FindItem("b");
    b->SetUnderMouse(false);
    // This press happens while the button is off the mouse, so the release over it has no press to
    // complete and is not consumed.
    Screen().SendEvent(MenuEventDown, 1, nullptr);
    b->SetUnderMouse(true);
    EXPECT_FALSE(Screen().SendEvent(MenuEventUp, 1, nullptr));
    // A right-button press leaves the left button's press alone.
    Screen().SendEvent(MenuEventDown, 1, nullptr);
    // Key 2 goes down between the press and the release of key 1. The pending left press must
    // survive it, so the release still counts as a click.
    Screen().SendEvent(MenuEventDown, 2, nullptr);
    EXPECT_TRUE(Screen().SendEvent(MenuEventUp, 1, nullptr));
    // The log was not read earlier in the test, so a single entry also proves that the first
    // release ran nothing.
    EXPECT_EQ(Calls(), (Strings{"clicked"}));
}

TEST_F(MenuItems, EscapeReleaseRunsBackButtonAndTheWaitTimeSwallowsEverything)
{
    Run("KMENU.AddTextButton('BackButton', 'Back', '') KMENU.SetItemAction('BackButton', 'Record(\"back\")')");
    // 27 is the Escape key. The button acts on the release, so the press passes through and
    // records nothing.
    EXPECT_FALSE(Screen().SendEvent(MenuEventDown, 27, nullptr)) << "the press is not the screen's";
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Screen().SendEvent(MenuEventUp, 27, nullptr));
    EXPECT_EQ(Calls(), (Strings{"back"}));

    Run("KMENU.SetWaitTime(2)");
    const double start = Clock();
    // The wait is 2 seconds from the start time. At 0, 1 and 1.9 seconds each event is reported as
    // handled, yet the back action does not run.
    for (double later : {0.0, 1.0, 1.9})
    {
        Clock() = start + later;
        EXPECT_TRUE(Screen().SendEvent(MenuEventDown, 65, nullptr));
        EXPECT_TRUE(Screen().SendEvent(MenuEventUp, 27, nullptr));
    }
    EXPECT_TRUE(Calls().empty()) << "swallowed while waiting";
    // At 2.1 seconds the wait is over: key 65 passes through again and the Escape release reaches
    // the button.
    Clock() = start + 2.1;
    EXPECT_FALSE(Screen().SendEvent(MenuEventDown, 65, nullptr));
    EXPECT_TRUE(Screen().SendEvent(MenuEventUp, 27, nullptr));
    EXPECT_EQ(Calls(), (Strings{"back"}));
    // A page without a "BackButton" lets Escape through.
    Run("KMENU.ClearScreen()");
    EXPECT_FALSE(Screen().SendEvent(MenuEventUp, 27, nullptr));
}

// Every statement an item asks for inside a pass may empty the page and
// build another; the sanitizer build catches an item used after that.
TEST_F(MenuItems, StatementsAskedForInsideAPassMayRebuildThePage)
{
    // These replace the KilnMenu hooks for the rest of the test. Each clears the page while the
    // item that called it is still handling its event, and so deletes that item under its own
    // code. Rebuild does the same as an item action.
    Run("function KilnMenu:AfterControlChange(name) KMENU.ClearScreen() KMENU.AddTextButton('new', 'N', '') end "
        "function KilnMenu:SwapTextButtonEx(name) KMENU.ClearScreen() KMENU.AddTextButton('new', 'N', '') end "
        "function KilnMenu:EnableApplyButton() KMENU.ClearScreen() end "
        "Rebuild = 'KMENU.ClearScreen() KMENU.AddTextButton(\"new\", \"N\", \"\")'");
    // Each row reaches the rebuild by another route: a change report, the apply hook, the value
    // swap, a plain action, an action with an exit movie, an action after the apply hook, or a
    // slider corrected while drawing. With value 12 in a range of 0 to 10, the slider rows need no
    // click.
    struct Case
    {
        char const* build;
        bool render; // the statement comes from the drawing pass
    } const cases[] = {
        {"KMENU.AddCheckbox('i', 'I', '')", false},
        {"KMENU.AddCheckbox('i', 'I', '') KMENU.SetItemApplyRequired('i', true)", false},
        {"KMENU.AddTextButtonEx('i', 'I', '', 'v')", false},
        {"KMENU.AddNumRange('i', 'I', '', 0, 5, 1)", false},
        {"KMENU.AddTextButton('i', 'I', '') KMENU.SetItemAction('i', Rebuild)", false},
        {"KMENU.AddTextButton('i', 'I', '') KMENU.SetItemAction('i', Rebuild) KMENU.SetItemExitMovie('i', 1, 5)", false},
        {"KMENU.AddTextButton('i', 'I', '') KMENU.SetItemAction('i', Rebuild) KMENU.SetItemApplyRequired('i', true)", false},
        // A slider whose value lies outside its range runs its action when it is measured.
        {"KMENU.AddSlider('i', 'I', '', 0, 10, false, 12, 100, 200) KMENU.SetItemAction('i', Rebuild)", true},
        {"KMENU.AddSliderImage('i', 'I', '', 0, 10, false, 12, 100, 200) KMENU.SetItemAction('i', Rebuild)", true},
    };
    for (Case const& c : cases)
    {
        Run("KMENU.ClearScreen()");
        Run(c.build);
        if (c.render)
            Screen().Render();
        else
            Click(Screen().FindItem("i"));
        // 'i' being gone shows that the statement really ran. Without this check a route that
        // skipped its script would pass unnoticed.
        EXPECT_EQ(Screen().FindItem("i"), nullptr) << c.build;
        Calls();
    }
}

TEST_F(MenuItems, AClickWithAnExitMovieHidesTheCursorAndRunsTheActionAfterThePass)
{
    // The exit movie delays the action: the click only queues it, and RunDeferred runs it later.
    Run("KMENU.AddTextButton('i', 'I', '') KMENU.SetItemAction('i', 'Record(\"exit\")') KMENU.SetItemExitMovie('i', 3, 9)");
    menu->ShowMouse(true);
    MenuItem* i = Screen().FindItem("i");
    i->SetUnderMouse(true);
    Screen().SendEvent(MenuEventDown, 1, nullptr);
    // The release goes straight to the item and not through the screen, so the queued action can
    // be seen still waiting before RunDeferred is called by hand.
    EXPECT_FALSE(i->SendEvent(MenuEventUp, 1, nullptr)) << "the exit-movie path does not consume the event";
    EXPECT_FALSE(menu->MouseShown());
    EXPECT_TRUE(Calls().empty()) << "not inside the item's pass";
    Screen().RunDeferred();
    EXPECT_EQ(Calls(), (Strings{"exit"}));
}

// ---------------------------------------------------------------- sliders

TEST_F(MenuItems, SliderBoundsClampTheValue)
{
    // The sliders start with the range -50 to 50, which holds all three values, so only the later
    // change to 0 to 10 can clamp them: 12 becomes 10, -3 becomes 0 and 7 stays.
    struct Case
    {
        int value;
        int expected;
    } const cases[] = {{12, 10}, {-3, 0}, {7, 7}};
    for (Case const& c : cases)
    {
        Run("KMENU.ClearScreen()");
        GScript.DoString("KMENU.AddSlider('s', 'S', '', -50, 50, true, %d, 100, 200) KMENU.SetSliderMinMax('s', 0, 10)",
                         c.value);
        EXPECT_EQ(Eval("KMENU.GetSliderValue('s')"), std::to_string(c.expected)) << c.value;
        // SetSliderMinMax changes the bounds only; the flag given when the slider was added must
        // survive it.
        EXPECT_EQ(Eval("KMENU.IsSliderFloat('s')"), "true") << "the float flag stays";
    }
}

TEST_F(MenuItems, TheTwoArrowSelectorTakesItsDescriptionBeforeItsLabel)
{
    // The other Add calls take the label before the description. Here 'A', the second argument, is
    // the description and 'B' the label, and scripts depend on that order.
    Run("KMENU.AddSliderEx('x', 'A', 'B', 200)");
    MenuItem* x = Screen().FindItem("x");
    ASSERT_EQ(x->GetType(), MenuItemTypeSliderEx);
    EXPECT_STREQ(x->GetText().AsChar(), "B");
    EXPECT_STREQ(x->GetDesc(0).AsChar(), "A");
}

TEST_F(MenuItems, AFloatSliderShowsHundredths)
{
    // Both sliders hold the integer 155. The float flag changes just the text, 155 / 100 = 1.55,
    // so scripts pass hundredths for a float slider.
    Run("KMENU.AddSlider('f', 'F', '', 0, 300, true, 155, 100, 200) KMENU.AddSlider('n', 'N', '', 0, 300, false, 155, 100, 200)");
    EXPECT_STREQ(static_cast<MenuItemSlider*>(Screen().FindItem("f"))->ValueText().AsChar(), "1.55");
    EXPECT_STREQ(static_cast<MenuItemSlider*>(Screen().FindItem("n"))->ValueText().AsChar(), "155");
}

TEST_F(MenuItems, ASliderWithEqualBoundsKeepsItsThumbAtTheTrackStart)
{
    // Equal bounds leave a range of zero, so the value's share of the track cannot be found by
    // dividing by it. Both a value on the bound (5) and one outside it (7) must put the thumb at
    // the start.
    for (int value : {5, 7})
    {
        Run("KMENU.ClearScreen()");
        GScript.DoString("KMENU.AddSlider('s', 'S', '', 5, 5, false, %d, 100, 200)", value);
        auto* s = static_cast<MenuItemSlider*>(Screen().FindItem("s"));
        Screen().Render();
        EXPECT_EQ(s->GetThumbX(), int(float(s->GetLeftArrowX()) - 9.0f * s->GetScaleX())) << value;
        // Drawing must not pull 7 back to the bound 5.
        EXPECT_EQ(s->GetValue(), value) << "the value is kept";
    }
}

// ---------------------------------------------------------------- scroller

TEST_F(MenuItems, TheScrollerThumbMeasuresTheValueFromTheMinimum)
{
    // In a range of 10 to 20 the value 15 is halfway: (15 - 10) / (20 - 10) = 0.5. Measured from
    // zero, the value 10 would sit halfway down instead of at the top.
    struct Case
    {
        int value;
        float part; // of the way down the track
    } const cases[] = {{10, 0.0f}, {15, 0.5f}, {20, 1.0f}};
    for (Case const& c : cases)
    {
        MenuItemScroller s;
        s.SetMinMax(10, 20);
        s.SetValue(c.value);
        s.SetScrollerHeight(200);
        s.SetPosition(100, 100);
        s.CalcSize();
        // The thumb's travel is the scaled bar height less 14 pixels, and its position starts 2
        // pixels above the bar's top.
        const float track = 200 * s.GetScaleY() - 14;
        EXPECT_EQ(s.GetThumbY(), int(track * c.part + float(s.GetTopY()) - 2.0f)) << c.value;
    }
}

TEST_F(MenuItems, AnEmptyScrollerRangeHidesAndDisablesTheBar)
{
    MenuItemScroller s;
    s.SetValue(9);
    // The value 9 was set before the bounds, so the change of bounds itself must pull it to 3 as
    // well as hide the bar.
    s.SetMinMax(3, 3);
    EXPECT_FALSE(s.IsVisible());
    EXPECT_TRUE(s.IsDisabled());
    EXPECT_EQ(s.GetValue(), 3);
    // Hiding is not permanent: a range with room in it shows and enables the same bar again.
    s.SetMinMax(0, 5);
    EXPECT_TRUE(s.IsVisible());
    EXPECT_FALSE(s.IsDisabled());
}

// ---------------------------------------------------------------- value buttons

TEST_F(MenuItems, ValueButtonsAskForTheNextOrPreviousValue)
{
    Run("KMENU.AddTextButtonEx('Mode', 'Mode', '', 'A') KMENU.AddTextButtonEx('GraphicsQuality', 'Quality', '', 'Low')");
    EXPECT_STREQ(Screen().FindItem("Mode")->GetText().AsChar(), "Mode: A");
    // Key 1 asks for the next value and key 2 for the previous one, passed to the hook as 1 and 0.
    // Neither click is reported as consumed. The button does not change its own text; the script
    // answers with ChangeTextButtonExValue.
    EXPECT_FALSE(Click(Screen().FindItem("Mode"), 1));
    EXPECT_FALSE(Click(Screen().FindItem("Mode"), 2));
    Screen().FindItem("Mode")->SetUnderMouse(false);
    EXPECT_FALSE(Click(Screen().FindItem("GraphicsQuality"), 1));
    // The quality button reports only the swap, with no AfterControlChange after it, unlike
    // 'Mode'.
    EXPECT_EQ(Calls(), (Strings{"SwapTextButtonEx Mode 1", "AfterControlChange Mode", "SwapTextButtonEx Mode 0",
                                "AfterControlChange Mode", "SwapTextButtonEx GraphicsQuality 1"}));
    Run("KMENU.ChangeTextButtonExValue('Mode', 'B')");
    EXPECT_STREQ(Screen().FindItem("Mode")->GetText().AsChar(), "Mode: B");
}

TEST_F(MenuItems, ANumberRangeStepsWithinItsBounds)
{
    // The last three arguments are minimum, maximum and start value. A maximum of -1, below the
    // minimum, means no upper limit.
    Run("KMENU.AddNumRange('n', 'N', '', 0, 2, 1) KMENU.AddNumRange('u', 'U', '', 0, -1, 7)");
    MenuItem* n = Screen().FindItem("n");
    for (int key : {1, 1, 1})
        Click(n, key);
    EXPECT_EQ(Eval("KMENU.GetNumRangeValue('n')"), "2");
    EXPECT_STREQ(n->GetText().AsChar(), "N: 2");
    for (int key : {2, 2, 2, 2})
        Click(n, key);
    EXPECT_EQ(Eval("KMENU.GetNumRangeValue('n')"), "0");
    // From 1, three steps up change the value once (to 2), and four steps down change it twice (to
    // 1, then 0), which makes three reports. The log is read before 'u' is clicked, so its steps
    // are not counted here.
    EXPECT_EQ(Calls(), (Strings(3, "AfterControlChange n"))) << "three changes, each reported; none at the limits";
    n->SetUnderMouse(false);
    MenuItem* u = Screen().FindItem("u");
    for (int i = 0; i < 5; ++i)
        Click(u, 1);
    // 7 plus five steps is 12.
    EXPECT_EQ(Eval("KMENU.GetNumRangeValue('u')"), "12") << "no upper limit";
}

TEST_F(MenuItems, AnImageButtonWithoutPicturesIsNeverUnderTheMouse)
{
    Run("KMENU.AddImageButtonEx('x', '', '', 0)");
    MenuItem* x = Screen().FindItem("x");
    x->SetPosition(0, 0);
    EXPECT_FALSE(x->CheckIfUnderMouse());
    EXPECT_EQ(Eval("KMENU.GetImageButtonExValue('x')"), "0");
}

// ---------------------------------------------------------------- lists

TEST_F(MenuItems, ListRowsAndTheSelectionAsTheScriptsReadThem)
{
    // Row 0 is the header. The second 'a' is refused, so the rows are Header, a, b and empty, at
    // indices 0 to 3.
    Run("KMENU.AddList('L', true) for _, t in ipairs({'Header', 'a', 'b', 'a', 'empty'}) do KMENU.AddItemToList('L', t) end");
    auto* list = static_cast<MenuItemList*>(Screen().FindItem("L"));
    EXPECT_EQ(list->GetNumItems(), 4) << "a text already there is not added again";
    // The table given to scripts leaves out the header and starts at 1, so t[0] is nil and the
    // joined text reads "a", "b", "empty", "nil".
    EXPECT_EQ(Eval("(function() local t = KMENU.GetListItems('L') return t[1] .. t[2] .. t[3] .. tostring(t[0]) end)()"),
              "abemptynil");
    EXPECT_EQ(Eval("KMENU.GetSelectedItemFromList('L')"), "nil") << "nothing selected";
    Run("KMENU.SelectItem('L', 2)");
    EXPECT_EQ(Eval("KMENU.GetSelectedItemFromList('L')"), "b");
    // The last row is 3, so 4 is the first index past the end. A refused index keeps the old
    // selection and does not clear it.
    for (int index : {4, 99, -2})
    {
        GScript.DoString("KMENU.SelectItem('L', %d)", index);
        EXPECT_EQ(Eval("KMENU.GetSelectedItemFromList('L')"), "b") << "index " << index << " is ignored";
    }
    Run("KMENU.SelectItemByName('L', 'empty')");
    EXPECT_EQ(Eval("KMENU.GetSelectedItemFromList('L')"), "nil") << "an \"empty\" row reads as none";
    Run("KMENU.ClearList('L')");
    EXPECT_EQ(list->GetNumItems(), 1) << "the header stays";
    EXPECT_EQ(Eval("next(KMENU.GetListItems('L'))"), "nil");
}

TEST_F(MenuItems, MovingARowAcrossTheWeaponListSeparatorMovesTheSeparator)
{
    // The separator at 2 puts r1 and r2 above it and r3 and r4 below. Moving r3 up from row 3
    // crosses it, so the separator goes to 3 and r3 keeps its index.
    Run("KMENU.AddWeaponList('W', true) for _, t in ipairs({'H', 'r1', 'r2', 'r3', 'r4'}) do KMENU.AddItemToList('W', t) end "
        "KMENU.SetListSeparatorPos('W', 2) KMENU.SelectItem('W', 3) KMENU.MoveListItemUp('W')");
    auto* list = static_cast<MenuItemList*>(Screen().FindItem("W"));
    EXPECT_EQ(Eval("KMENU.GetListSeparatorPos('W')"), "3");
    EXPECT_STREQ(list->GetItem(3)->text.AsChar(), "r3");
    // Now r3 is above the separator, so the same call swaps it with r2. The selection follows the
    // moved row to index 2.
    Run("KMENU.SelectItem('W', 3) KMENU.MoveListItemUp('W')");
    EXPECT_STREQ(list->GetItem(2)->text.AsChar(), "r3") << "within one side the rows swap";
    EXPECT_EQ(list->GetSelectedIndex(), 2);
}

TEST_F(MenuItems, ThePlayerModelIsDrawnAndReleasedByTheScriptsByItsName)
{
    // The label is set to show that the hooks receive the item's name and not its text. The name
    // would leave an 'injected' entry if it were run as source.
    Run("KMENU.AddPlayerModel(\"p') Record('injected') --\") KMENU.SetItemText(\"p') Record('injected') --\", 'Label')");
    Screen().Render();
    Screen().Render();
    Run("KMENU.ClearScreen()");
    // Each frame asks for the model and then prints the version. Clearing the page releases the
    // model once, under the same name it was drawn with.
    EXPECT_EQ(Calls(), (Strings{"RenderPlayerModel p') Record('injected') --", "PrintGameVersion",
                                "RenderPlayerModel p') Record('injected') --", "PrintGameVersion",
                                "ReleasePlayerModel p') Record('injected') --"}));
    // The drawing call comes after the pass: it may clear the page.
    Run("function KilnMenu:RenderPlayerModel(name) KMENU.ClearScreen() KMENU.AddPlayerModel('q') end "
        "KMENU.AddPlayerModel('p')");
    Screen().Render();
    EXPECT_EQ(Screen().FindItem("p"), nullptr);
    EXPECT_NE(Screen().FindItem("q"), nullptr);
    Calls();
}

// ---------------------------------------------------------------- the manager

TEST_F(MenuItems, OpeningAndClosingRunTheFrontEndHooksInOrder)
{
    input->locked = true;
    input->visible = true;
    menu->Activate(true);
    // The settings are applied and the page is chosen before OpenMenu runs.
    EXPECT_EQ(Calls(), (Strings{"ApplySettings", "ActivateScreen MainMenu", "OpenMenu"}));
    EXPECT_FALSE(input->locked) << "the menu takes the mouse over";
    EXPECT_FALSE(input->visible) << "and draws its own cursor";
    EXPECT_TRUE(menu->MouseShown());
    menu->Activate(false);
    EXPECT_EQ(Calls(), (Strings{"CloseMenu paused=false"}));
    // Both mouse flags were true before opening and false while the menu was up, so closing has to
    // put the saved values back.
    EXPECT_TRUE(input->locked);
    EXPECT_TRUE(input->visible);
    EXPECT_EQ(input->centred, 1);

    for (int state : {EngineStateListenServer, EngineStateClient})
    {
        GEngine->state = state;
        menu->Activate(true);
        // Entry 1 of the log is the page choice, after ApplySettings. Either network state leads
        // to the multiplayer page.
        EXPECT_EQ(Calls().at(1), "ActivateScreen MultiplayerGameMenu") << state;
        menu->Activate(false);
        Calls();
    }
    // A join that was left: its device is closed, and the menu is the main
    // one (a page that goes "back to the game" would close it on Escape).
    NetworkDevice2 closed;
    // The engine state is still client from the loop above, so it is the closed device that turns
    // the choice back to the main page.
    GEngine->network = &closed;
    menu->Activate(true);
    EXPECT_EQ(Calls().at(1), "ActivateScreen MainMenu");
    menu->Activate(false);
    Calls();
    // The device is a local object, so the engine must let go of it before the test ends.
    GEngine->network = nullptr;
}

// Handles of the 2D sounds that are playing, looked for among the first few
// hundred (the engine hands them out from a small table).
std::vector<int> PlayingSounds(MilesEngine* sound)
{
    std::vector<int> playing;
    // Handles are tried in rising order, so the result is sorted by handle and not by when the
    // sounds started.
    for (int h = 0; h < 512; ++h)
        if (sound->Sound2D_IsPlaying(h))
            playing.push_back(h);
    return playing;
}

TEST_F(MenuItems, ASecondLoopingMenuSoundLoopsBesideTheFirstAndStopSoundStopsTheFirst)
{
    // OpenAL Soft reads this variable when it starts, so it has to be set before the sound engine
    // is created.
    setenv("ALSOFT_DRIVERS", "null", 1);
    AudioSetOutput(AudioOutput::Loopback);
    Run("Cfg = { SpeakersSetup = 'Two Speakers' }");
    auto* sound = new MilesEngine;
    ASSERT_TRUE(sound->StartedOk());
    GEngine->sound = sound;
    menu->PlayMenuSound("menu/menu/scroller-move", true);
    const int first = menu->LoopingSound();
    ASSERT_NE(first, -1);
    EXPECT_EQ(PlayingSounds(sound), (std::vector<int>{first}));
    menu->PlayMenuSound("menu/menu/scroller-move", true);
    EXPECT_EQ(menu->LoopingSound(), first) << "the first stays the one held";
    const std::vector<int> both = PlayingSounds(sound);
    ASSERT_EQ(both.size(), 2u) << "the second loops beside the first";
    // The list is in handle order, so the newer sound is found by leaving out the one already
    // known.
    const int second = both[0] == first ? both[1] : both[0];
    menu->StopSound();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(first));
    // The menu holds one looping handle. The second loop was never held, so StopSound cannot reach
    // it and it plays on.
    EXPECT_TRUE(sound->Sound2D_IsPlaying(second)) << "StopSound stops only the held loop";
    EXPECT_EQ(menu->LoopingSound(), -1);
    menu->PlayMenuSound("menu/menu/scroller-move", true);
    EXPECT_NE(menu->LoopingSound(), -1) << "with none held the next loop is held again";
    menu->StopSound();
    // The sounds that started printed nothing, so the message checked below comes from the missing
    // sound alone.
    EXPECT_TRUE(Calls().empty());
    menu->PlayMenuSound("menu/menu/no-such-sound", false);
    EXPECT_EQ(Calls(), (Strings{"Print Sound not created"}));
    // The engine pointer is cleared before the sound engine is deleted, so nothing can reach it
    // through GEngine afterwards.
    GEngine->sound = nullptr;
    delete sound;
}

// A game with empty overrides, enough to create an EngineGame and watch its paused flag.
struct PlainGame : EngineGame
{
    void HandleInput() override {}
    void ApplyVideoSettings(bool) override {}
    bool QueryFlag() override { return false; }
};

TEST_F(MenuItems, ClosingTheMenuFromTheScriptsEndsTheGamesPause)
{
    PlainGame game;
    GEngine->game = &game;
    Run("KMENU.Activate(true)");
    // The pause is set after the menu opens, so it can only be the closing call that clears it.
    game.paused = true;
    Run("KMENU.Activate(false)");
    EXPECT_FALSE(game.paused);
    EXPECT_FALSE(menu->Active);
    Calls();
    // The game is a local object; the engine's pointer to it must not outlive this test.
    GEngine->game = nullptr;
}

TEST_F(MenuItems, EveryDrawnFramePrintsTheVersion)
{
    for (int i = 0; i < 3; ++i)
        menu->Render();
    EXPECT_EQ(Calls(), (Strings{"PrintGameVersion", "PrintGameVersion", "PrintGameVersion"}));
}

TEST_F(MenuItems, SwitchPicturesCycleThroughFourPatterns)
{
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
    {
        menu->SetSwitchMenuImage("HUD/przejscie/1");
        seen.push_back(menu->SwitchImageIndex());
    }
    // The index moves on by one per call and wraps after 3, even though the same picture name is
    // given each time.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
}

TEST_F(MenuItems, ARevealRunsAtAQuarterOfFrameTime)
{
    menu->ShowSwitchMenuImage(2.0f, false, 1.0f);
    EXPECT_EQ(menu->RevealDuration(), 0.0f) << "nothing starts without the start flag";
    // With a frame time of 1 second, each drawn frame moves a reveal on by 0.25 seconds.
    GEngine->frameTime = 1.0f;
    menu->RenderSwitchMenuImage();
    EXPECT_EQ(menu->RevealElapsed(), 0.0f) << "a transition starts finished";
    menu->ShowSwitchMenuImage(2.0f, true, 1.0f);
    // 7 * 0.25 = 1.75, still short of the duration of 2. The eighth frame reaches 2.0 exactly, and
    // the ninth must hold there and not run on to 2.25.
    for (int i = 0; i < 7; ++i)
        menu->RenderSwitchMenuImage();
    EXPECT_FLOAT_EQ(menu->RevealElapsed(), 1.75f);
    menu->RenderSwitchMenuImage();
    EXPECT_FLOAT_EQ(menu->RevealElapsed(), 2.0f);
    menu->RenderSwitchMenuImage();
    EXPECT_FLOAT_EQ(menu->RevealElapsed(), 2.0f);
}
} // namespace

// The input items of the menus: text edits, pickers, key rows and simple
// keys, the save list and the server map table, as the scripts and the
// player drive them, on a screen without a render device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Hud/Text/TextPrinter.h"
#include "MenuFixture.h"
#include "Menu/MenuItemColorPicker.h"
#include "Menu/MenuItemKeyControl.h"
#include "Menu/MenuItemLoadSave.h"
#include "Menu/MenuItemMapTable.h"
#include "Menu/MenuItemTextEdit.h"

namespace
{
using Strings = std::vector<std::string>;

// Letters and digits print as themselves; a few keys carry names.
struct KeyboardInput : menutest::TestInput
{
    // The two tables differ for keys 1 and 253, so a test can tell which one a getter read: "Left
    // Mouse Button" comes from the English table, "LMB" from the one shown to the player.
    KeyboardInput()
    {
        // '0' to 'Z' also spans the seven punctuation codes 58 to 64, which the condition leaves
        // unnamed.
        for (int c = '0'; c <= 'Z'; ++c)
            if (c <= '9' || c >= 'A')
                KeyNames[c] = EngKeyNames[c] = String(char(c), 1);
        EngKeyNames[1] = "Left Mouse Button";
        KeyNames[1] = "LMB";
        EngKeyNames[27] = KeyNames[27] = "Escape";
        EngKeyNames[253] = "Mouse Wheel Forward";
        KeyNames[253] = "Wheel Up";
    }
    // Codes such as 46 (Delete), 37 (Left) and 39 (Right) are punctuation in ASCII. Reporting them
    // as not printable lets the edit treat them as editing keys instead of typing them.
    bool IsKeyPrintable(unsigned char k) override { return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || k == ' '; }
    // Key codes of letters are capitals, so key 'C' (67) types 'c' (99). That is why the tests
    // press 'Z' and expect "abz".
    unsigned char KeyToPrintable(unsigned char k) override { return k >= 'A' && k <= 'Z' ? k + 32 : k; }
};

// Puts a keyboard with known key names in place of the base fixture's input. The inherited `input`
// still points to the plain one, so a test that moves the mouse for the items has to set
// `keyboard.mx` and `keyboard.my`.
class MenuInputItems : public menutest::MenuFixture
{
protected:
    // The base goes first because it creates GEngine and the script host. The TXT texts are in
    // place before a test adds its items, and Cfg_ClearKeyBinding records into the same `calls`
    // table that Calls() reads and empties.
    void SetUp() override
    {
        MenuFixture::SetUp();
        plainInput = GEngine->input;
        GEngine->input = &keyboard;
        Run("function Cfg_ClearKeyBinding(name) Record('clear ' .. name) end "
            "TXT = { None = '---', Menu = { Unlimited = 'no limit', AvailableMaps = 'Maps', ServerMaps = 'Rotation',"
            "  AutoPrefix = '[Auto]', CheckptPrefix = '[Checkpoint]', QuickPrefix = '[Quick]' }, MenuDesc = {} }");
    }
    // The pointer is put back before the base runs, since the base deletes GEngine and sets it to
    // null. `keyboard` is a member of the fixture and is not deleted here.
    void TearDown() override
    {
        GEngine->input = plainInput;
        MenuFixture::TearDown();
    }

    // The cast is unchecked, so the name must belong to a text edit on the current screen.
    MenuItemTextEdit* Edit(char const* name) { return static_cast<MenuItemTextEdit*>(Screen().FindItem(name)); }
    std::string TextOf(char const* name) { return Edit(name)->EditText(); }
    // A press and a release of a key, as the screen routes them.
    bool Key(int key)
    {
        // Only the answer to the press is returned, that is, whether the screen consumed it. The
        // answer to the release is dropped.
        const bool down = Screen().SendEvent(MenuEventDown, key, nullptr);
        Screen().SendEvent(MenuEventUp, key, nullptr);
        return down;
    }

    KeyboardInput keyboard;
    InputSystem* plainInput = nullptr;
};

// ---------------------------------------------------------------- typing

TEST_F(MenuInputItems, TypingKeepsEveryCharacterInItsColourAndTheCursorOutsideTheCodes)
{
    // A colour code is "#" and one character, and it takes up two places in the text. In the first
    // case colour 3 typed at the start of "bc" gives "#3a#0bc": the "#0" gives "bc" its old colour
    // back, and the cursor at 5 stands behind that code, just before 'b'.
    struct Case
    {
        char const* name;
        char const* start;
        // One operation a character: < Home, > End, l Left, r Right,
        // b Backspace, d Delete, p a space, k<digit> the colour; any other
        // letter is typed.
        char const* ops;
        // The raw text expected at the end, colour codes included.
        char const* text;
        // An offset into the raw text, codes counted. In "#3a #3b" the value 6 is the place
        // between the second code and 'b'.
        int cursor;
    } const cases[] = {
        // Colour 3 typed before "bc" at the start of the name.
        {"PlayerName", "bc", "k3<a", "#3a#0bc", 5},
        // The colour already in effect inserts no code.
        {"PlayerName", "#3ab", "k3>c", "#3abc", 5},
        // Backspace at the end of a coloured character removes it with its code.
        {"PlayerName", "#3a", ">b", "", 0},
        // Before a code at the start: the cursor lands behind the code that
        // follows the typed character, and the next character joins it.
        {"PlayerName", "#3a", "k3<xy", "#3xya", 4},
        // Delete at the start removes the coloured character, not its code.
        {"PlayerName", "#3abc", "<d", "#3bc", 2},
        // A space before a visible character keeps that character's colour.
        {"PlayerName", "#3ab", "k3<rp", "#3a #3b", 6},
        // Left at 1 stays within the text; Left over a code at the start stays.
        {"Plain", "ab", "<rll", "ab", 0},
        {"PlayerName", "#3a", "k3>ll", "#3a", 2},
        // Right never passes the end; a trailing lone "#" is dropped.
        {"Plain", "a#", "<rrr", "a", 1},
        // The colour applies in any edit; only the name keeps spaces coloured.
        {"Plain", "x", "k5>a", "x#5a", 4},
    };
    for (Case const& c : cases)
    {
        // The cases share two item names, and a name in use is skipped when an item is added, so
        // the screen is emptied to let each case start from its own text.
        Run("KMENU.ClearScreen()");
        // With 0 as the length limit the text can still grow, so the limit plays no part in these
        // cases.
        Screen().AddTextEdit(c.name, "Name", "", 0, c.start);
        MenuItemTextEdit* e = Edit(c.name);
        for (char const* p = c.ops; *p; ++p)
        {
            switch (*p)
            {
            // Steps over the digit as well, so the loop goes on with the next operation. A 'k'
            // must be followed by a digit: at the end of the string this would move p onto the
            // terminator and the loop would run past it.
            case 'k': e->SetCurrColor(*++p - '0'); break;
            case '<': e->OnHome(); break;
            case '>': e->OnEnd(); break;
            case 'l': e->OnCursorLeft(); break;
            case 'r': e->OnCursorRight(); break;
            case 'b': e->OnBackspace(); break;
            case 'd': e->OnDelete(); break;
            case 'p': e->OnPrintable(' ', false); break;
            // The operation letters b, d, k, l, p and r are taken by the cases above, so a case
            // can't type them.
            default: e->OnPrintable(static_cast<unsigned char>(*p), false); break;
            }
            // Checked after each operation and not just at the end, so a cursor that leaves the
            // text for one step and comes back is still caught. The size itself is allowed: it is
            // the place behind the last character.
            ASSERT_GE(e->GetCursor(), 0) << c.start << " " << c.ops;
            ASSERT_LE(e->GetCursor(), int(e->EditText().size())) << c.start << " " << c.ops;
        }
        EXPECT_EQ(e->EditText(), c.text) << c.name << " " << c.start << " " << c.ops;
        EXPECT_EQ(e->GetCursor(), c.cursor) << c.name << " " << c.start << " " << c.ops;
    }
}

// The limit of 3 counts visible characters. "ab" leaves room for one more, so 'c' is taken and 'd'
// is refused.
TEST_F(MenuInputItems, RefusedCharactersAndTheLengthLimit)
{
    Screen().AddTextEdit("E", "", "", 3, "ab");
    MenuItemTextEdit* e = Edit("E");
    // '#' would start a colour code, and the others are control characters or lie above 127. The
    // unsigned loop variable keeps '\x80' at 128 where plain char is signed.
    for (unsigned char c : {'#', '\n', '\x1f', '\x80', '\xe9'})
        e->OnPrintable(c, false);
    EXPECT_EQ(e->EditText(), "ab");
    e->OnPrintable('c', false);
    e->OnPrintable('d', false);
    EXPECT_EQ(e->EditText(), "abc") << "three visible characters at most";
    EXPECT_EQ(e->GetTextLength(), 3);
    // Six raw characters, of which two are visible, so the text also fits the limit of 3.
    e->SetEditText("#3a#4b");
    EXPECT_EQ(e->GetTextLength(), 2) << "codes are not counted";
    // The colour from the scripts or a picker stays within the palette.
    for (auto [given, kept] : {std::pair{99, 15}, std::pair{-4, 0}, std::pair{7, 7}})
    {
        // Values outside 0 to 15 are moved to the nearer end: 99 becomes 15 and -4 becomes 0.
        e->SetCurrColor(given);
        EXPECT_EQ(e->GetCurrColor(), kept) << given;
    }
}

// ---------------------------------------------------------------- editing by events

TEST_F(MenuInputItems, AClickStartsEditingKeysAreConsumedAndAClickOutsideEndsIt)
{
    Run("KMENU.AddTextEdit('E', 'Name', '', 10, 'ab') KMENU.AddTextButton('Other', 'Other', '')");
    MenuItemTextEdit* e = Edit("E");
    e->SetUnderMouse(true);
    // The release alone starts editing, with no press before it, and the cursor goes to the end of
    // "ab".
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    ASSERT_TRUE(e->IsInEditMode());
    EXPECT_TRUE(Screen().GetActiveTextEdit());
    EXPECT_EQ(e->GetCursor(), 2);
    EXPECT_TRUE(Key('C'));
    // After 'c' the cursor is at 3 in "abc". The keys move it to 0, 3, 2 and 3, then Backspace
    // removes the 'c' and Delete finds nothing behind the cursor, which leaves "ab".
    for (int key : {36, 35, 37, 39, 8, 46})
        EXPECT_TRUE(Screen().SendEvent(MenuEventDown, key, nullptr)) << key;
    EXPECT_FALSE(Screen().SendEvent(MenuEventDown, 121, nullptr)) << "F10 never reaches the edit";
    EXPECT_EQ(TextOf("E"), "ab") << "typed c, then Home End Left Right Backspace Delete";
    // A click elsewhere on a page without pickers or OK/Back ends editing.
    e->SetUnderMouse(false);
    // No item is under the mouse now, so this release counts as a click elsewhere. The text typed
    // so far stays, as "abz" further down shows.
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    EXPECT_FALSE(e->IsInEditMode());
    EXPECT_FALSE(Screen().GetActiveTextEdit());
    EXPECT_FALSE(Screen().SendEvent(MenuEventDown, 'X', nullptr)) << "not editing: keys pass";

    // Enter accepts and runs the item's action after the pass.
    Run("KMENU.SetItemAction('E', 'Record(\"entered \" .. KMENU.GetTextEditValue(\"E\"))')");
    e->SetUnderMouse(true);
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    Key('Z');
    EXPECT_TRUE(Screen().SendEvent(MenuEventDown, 13, nullptr));
    // The action reads the value through the library, so this also shows that the accepted text
    // was in place before the action ran.
    EXPECT_EQ(Calls(), (Strings{"entered abz"}));
    EXPECT_FALSE(e->IsInEditMode());

    // A disabled edit takes nothing.
    Run("KMENU.DisableItem('E')");
    // The edit is still flagged as under the mouse from the step before, so it is the disabled
    // state that refuses this click.
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    EXPECT_FALSE(e->IsInEditMode());
}

TEST_F(MenuInputItems, OnThePlayerNamePageAClickOnAPickerKeepsEditingAndTheSwatchSetsTheColour)
{
    // The item names matter here: on a page with pickers and the OK and Back buttons, a click on
    // one of these four does not end the editing of the name, while a click elsewhere does.
    Run("KMENU.AddTextEdit('PlayerName', 'Name', '', 16, 'bc') KMENU.AddColorPicker('ColorPicker', '', '')"
        "KMENU.AddCharPicker('CharPicker', '', '') KMENU.AddTextButton('OKButton', 'OK', '')"
        "KMENU.AddTextButton('BackButton', 'Back', '') KMENU.SetItemPosition('ColorPicker', 100, 300)");
    MenuItemTextEdit* name = Edit("PlayerName");
    auto* swatches = static_cast<MenuItemColorPicker*>(Screen().FindItem("ColorPicker"));
    auto* grid = static_cast<MenuItemCharPicker*>(Screen().FindItem("CharPicker"));
    name->SetUnderMouse(true);
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    ASSERT_TRUE(name->IsInEditMode());
    name->SetUnderMouse(false);

    // The sixth swatch: menu x 100 + 5 x 38 + 10, at 800 pixels wide.
    input->mx = keyboard.mx = 235;
    // Both inputs get the same place, but the engine reads `keyboard`. Menu x 300 comes to about
    // 234 pixels, the same ratio as the 234-pixel columns of the key rows, so 235 falls inside the
    // sixth swatch.
    input->my = keyboard.my = 240;
    // No frame is drawn in this test, so the layout is worked out by hand: scale first, then size
    // and position. The hit test below needs the results.
    swatches->UpdateScale();
    swatches->CalcSize();
    swatches->CalcPosition();
    swatches->SetUnderMouse(true);
    EXPECT_TRUE(swatches->CheckIfUnderMouse());
    EXPECT_FALSE(Screen().SendEvent(MenuEventDown, 1, nullptr)) << "the swatch press is not consumed";
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    // Swatches count from 0, so the sixth has index 5. One click has to reach three places: the
    // picker's index, the typing colour of the name and the colour of the character grid.
    EXPECT_EQ(swatches->GetIndex(), 5);
    EXPECT_EQ(name->GetCurrColor(), 5);
    EXPECT_EQ(grid->GetPickColor(), ColorCodePalette[5]);
    EXPECT_TRUE(name->IsInEditMode()) << "a click on a picker keeps the name editing";

    // A click past the last swatch names none.
    keyboard.mx = 790;
    // The picker is still flagged as under the mouse, so the press does reach it. The x position
    // lies beyond the swatches, and the index keeps its old value.
    Screen().SendEvent(MenuEventDown, 1, nullptr);
    EXPECT_EQ(swatches->GetIndex(), 5);
    swatches->SetUnderMouse(false);

    // The name still holds "bc" without codes. Typing 'a' at the start in colour 5 puts "#5"
    // before it and "#0" behind it, so "bc" keeps its colour.
    name->OnHome();
    name->OnPrintable('a', false);
    EXPECT_EQ(name->EditText(), "#5a#0bc");
    // A click on none of the four ends editing.
    keyboard.mx = 0;
    // Neither the name nor the swatches are flagged as under the mouse any more, and the other
    // items never were.
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    EXPECT_FALSE(name->IsInEditMode());
}

TEST_F(MenuInputItems, ANumberEditTakesDigitsOnlyAndAnEmptyTextBecomesZero)
{
    // The 4 is the length limit, the empty string the starting value, and the final true makes
    // zero stand for "unlimited".
    Run("KMENU.AddNumEdit('N', 'Frags', '', 4, '', true)");
    auto* n = static_cast<MenuItemNumEdit*>(Screen().FindItem("N"));
    EXPECT_TRUE(n->GetZeroUnlimited());
    // The text is shared by the class and comes from TXT.Menu.Unlimited, which SetUp defines
    // before the item is added.
    EXPECT_STREQ(MenuItemNumEdit::mUnlimitedText.AsChar(), "no limit");
    n->SetUnderMouse(true);
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    ASSERT_TRUE(n->IsInEditMode());
    EXPECT_TRUE(Key('A')) << "a printable key that is no digit is swallowed";
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('N')"), "");
    // Enter on an empty number edit is consumed and leaves "0", so the scripts read a number and
    // not an empty string.
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('N')"), "0");
    n->SetUnderMouse(true);
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    // Removes the "0" left by Enter. Without this step the digits would be typed behind it.
    Key(8);
    Key('4');
    Key('2');
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('N')"), "42");
    // An unknown item name gives an empty string. A nil would show up as "nil", because Eval
    // passes the result through tostring.
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('missing')"), "");
}

// ---------------------------------------------------------------- the configuration

TEST_F(MenuInputItems, AnAcceptedConfigEditIsStoredAsTextAndNeverRunsAsCode)
{
    // The process id keeps test runs that go on at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("menu_cfg_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "config.ini").string();
    // The path is relative, so the test has to run from a folder that lies beside Data. CfgFile is
    // set after the script is loaded, so the test's own file is used even if the script assigns
    // one.
    GScript.DoFile("../Data/LScripts/Main/Cfg.lua");
    GScript.SetGlobalString("CfgFile", file.c_str());
    Run("ran = false");
    // Each text would end a Lua string early if it were pasted into source: "it's" closes a
    // single-quoted string and "a]]b" a long bracket. The last two go on to set `ran`, so a value
    // run as code would show up as "true".
    char const* const hostile[] = {"it's", "a]]b", "x'; ran = true; --", "]] ran = true --[["};
    for (char const* text : hostile)
    {
        Run("KMENU.ClearScreen()");
        // Added from C++ and not through a KMENU call, so the text reaches the edit without being
        // quoted in Lua source first.
        auto* e = static_cast<MenuItemTextEdit*>(Screen().AddTextEdit("Host", "Host", "", 0, text));
        e->SetConfigOption("ServerHost");
        e->SetEditMode(true);
        // Enter is what stores the value under the option name given above. The edit is put into
        // edit mode by hand, without a click.
        e->OnEnter();
        EXPECT_EQ(Eval("Cfg.ServerHost"), text);
        EXPECT_EQ(Eval("ran"), "false") << text;
        // The file holds the value, and reading it back gives the same text.
        Run("Cfg.ServerHost = nil Cfg:Load()");
        // The option was set to nil before loading, so a matching text can only have come from the
        // file.
        EXPECT_EQ(Eval("Cfg.ServerHost"), text) << "read back from " << file;
    }
    // An option that is no plain name stores nothing.
    auto* e = static_cast<MenuItemTextEdit*>(Screen().AddTextEdit("Bad", "", "", 0, "v"));
    // Here the option name carries the code and the value is harmless. The name is refused as a
    // whole: nothing runs and no field is made.
    e->SetConfigOption("x'] = 1; ran = true --");
    e->OnEnter();
    EXPECT_EQ(Eval("ran"), "false");
    // rawget goes past a metatable, so the answer is about the field itself and not about a
    // default supplied on reading.
    EXPECT_EQ(Eval("rawget(Cfg, \"x'] = 1; ran = true --\")"), "nil");
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- key rows

class KeyRows : public MenuInputItems
{
protected:
    // The menu width is set before the rows are laid out, because the column borders follow from
    // it. ClickColumn relies on the resulting numbers, so a change to the width here needs new
    // numbers there.
    void SetUp() override
    {
        MenuInputItems::SetUp();
        // The rows fill a column 900 menu units wide: at 800 pixels it starts
        // at 48 and each column is 234 pixels wide.
        Run("KMENU.SetMenuWidth(900)"
            "KMENU.AddKeyControl('Forward', 'Forward', '', '', 'W', 'Up')"
            "KMENU.AddKeyControl('Back', 'Back', '', '', 'S', 'Down', 'S', 'Cursor Down')");
        // No frame is drawn, so scale and position are worked out by hand. The row needs them to
        // tell which column the mouse is over.
        for (char const* n : {"Forward", "Back"})
        {
            MenuItem* row = Screen().FindItem(n);
            row->UpdateScale();
            row->CalcPosition();
        }
    }
    MenuItemKeyControl* Row(char const* n) { return static_cast<MenuItemKeyControl*>(Screen().FindItem(n)); }
    // A left click on a row's column (1 primary, 2 alternative, 0 the text).
    void ClickColumn(char const* n, int column)
    {
        // Exactly one row is flagged as under the mouse, so an earlier click on the other row
        // leaves nothing behind.
        for (char const* r : {"Forward", "Back"})
            Row(r)->SetUnderMouse(std::string(r) == n);
        // Gives x 148, 382 and 616 for columns 0, 1 and 2, each 100 pixels into a column 234 wide
        // and so well away from the borders.
        keyboard.mx = 48 + 234 * column + 100;
        Screen().SendEvent(MenuEventDown, 1, nullptr);
        Screen().SendEvent(MenuEventUp, 1, nullptr);
    }
};

TEST_F(KeyRows, TheFactoryPassesItsKeysAndTheGettersReadTheEnglishNames)
{
    // The fifth and sixth arguments are the names shown to the player, the seventh and eighth the
    // English ones. 'Back' has "Down" and "Cursor Down" for its alternative key, so the checks
    // below tell the two apart.
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('Forward')"), "W");
    EXPECT_EQ(Eval("KMENU.GetAlternateKey('Forward')"), "Up") << "the seventh and eighth default to the fifth and sixth";
    EXPECT_STREQ(Row("Forward")->GetAlternativeName().AsChar(), "Up");
    EXPECT_EQ(Eval("KMENU.GetAlternateKey('Back')"), "Cursor Down");
    EXPECT_STREQ(Row("Back")->GetAlternativeName().AsChar(), "Down");
    // An unknown name gives a Lua nil, which Eval turns into "nil". A row without a key answers
    // "None" instead, as the next test shows.
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('nothing')"), "nil");
    EXPECT_EQ(Eval("KMENU.GetSimpleKey('Forward')"), "nil") << "a key row is no simple key";
    Run("KMENU.SetKeyItemIndex('Back', 7)");
    EXPECT_EQ(Row("Back")->GetIndex(), 7);
    EXPECT_STREQ(MenuItemKeyControl::mNoneText.AsChar(), "---");
}

TEST_F(KeyRows, BindingAKeyTakesItFromTheOtherRowAndTellsTheScriptsItsEnglishName)
{
    ClickColumn("Back", 1);
    // The value is the number of the waiting column, 1 for the primary and 2 for the alternative
    // key, and 0 when the row does not wait.
    EXPECT_EQ(Row("Back")->GetWaiting(), 1);
    // The mouse leaves the row, so the key has to reach it because it waits and not because it is
    // pointed at.
    Row("Back")->SetUnderMouse(false);
    Screen().SendEvent(MenuEventUp, 'W', nullptr);
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('Back')"), "W");
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('Forward')"), "None") << "each key once on the page";
    // One call for one binding, with the English name. Reading the record also empties it.
    EXPECT_EQ(Calls(), (Strings{"clear W"}));
    EXPECT_EQ(Row("Back")->GetWaiting(), 0);

    // The wheel is bound on any event; the second column takes it.
    ClickColumn("Forward", 2);
    // A press alone is enough here, whereas 'W' above was bound by its release.
    Screen().SendEvent(MenuEventDown, 253, nullptr);
    EXPECT_EQ(Eval("KMENU.GetAlternateKey('Forward')"), "Mouse Wheel Forward");
    EXPECT_STREQ(Row("Forward")->GetAlternativeName().AsChar(), "Wheel Up");
}

TEST_F(KeyRows, EscapeWhileWaitingChangesNothingAndAClickOnTheWaitingColumnBindsTheButton)
{
    ClickColumn("Forward", 1);
    ASSERT_EQ(Row("Forward")->GetWaiting(), 1);
    Row("Forward")->SetUnderMouse(false);
    // Sent to the row directly, not through the screen, to see the row's own answer: Escape is
    // consumed although it binds nothing.
    EXPECT_TRUE(Row("Forward")->SendEvent(MenuEventUp, 27, nullptr));
    EXPECT_EQ(Row("Forward")->GetWaiting(), 0);
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('Forward')"), "W");
    EXPECT_EQ(Eval("KMENU.GetAlternateKey('Forward')"), "Up");
    // Leaving the wait by Escape must not clear a binding either, so the scripts hear nothing.
    EXPECT_EQ(Calls(), Strings{});

    // The first click starts the wait and must not bind itself. The second, on the same column, is
    // then taken as the key, and the getter gives its English name.
    ClickColumn("Forward", 1);
    ClickColumn("Forward", 1);
    EXPECT_EQ(Eval("KMENU.GetPrimaryKey('Forward')"), "Left Mouse Button");
    // A click outside the key columns cancels a wait.
    ClickColumn("Back", 2);
    // Column 0 is the row's text. The button is not bound and the alternative key stays as it was.
    ClickColumn("Back", 0);
    EXPECT_EQ(Row("Back")->GetWaiting(), 0);
    EXPECT_EQ(Eval("KMENU.GetAlternateKey('Back')"), "Cursor Down");
}

TEST_F(MenuInputItems, ASimpleKeyWaitsAloneIgnoresTheMouseAndTakesItsKeyFromTheOthers)
{
    // The fourth argument ties 'Talk' to message slot 3. 'Team' is added without one.
    Run("KMENU.AddSimpleKeyConf('Talk', 'T', 'T', 3) KMENU.AddSimpleKeyConf('Team', 'Y', 'Y')");
    auto* talk = static_cast<MenuItemSimpleKeyConf*>(Screen().FindItem("Talk"));
    auto* team = static_cast<MenuItemSimpleKeyConf*>(Screen().FindItem("Team"));
    talk->SetUnderMouse(true);
    // The release starts the wait but is not reported as consumed. Later events, while the item
    // waits, are.
    EXPECT_FALSE(Screen().SendEvent(MenuEventUp, 1, nullptr));
    ASSERT_TRUE(talk->IsWaiting());
    // 'Team' is now the item under the mouse, so a mouse button that was not swallowed could start
    // a second wait there.
    team->SetUnderMouse(true);
    talk->SetUnderMouse(false);
    for (int key : {1, 2, 4, 253, 254})
        EXPECT_TRUE(Screen().SendEvent(MenuEventUp, key, nullptr)) << key;
    EXPECT_FALSE(team->IsWaiting()) << "one simple key waits at a time";
    EXPECT_TRUE(Screen().SendEvent(MenuEventUp, 'Y', nullptr));
    EXPECT_EQ(Eval("KMENU.GetSimpleKey('Talk')"), "Y");
    // The item itself holds an empty name. The script getter turns an empty name into "None", as
    // the end of this test shows.
    EXPECT_EQ(team->GetKey().Len(), 0) << "the other item lost the key";
    // Slots count from 1 and messages from 0, so slot 3 is message 2.
    EXPECT_EQ(keyboard.GetMessageKey(2), 'Y') << "message slot 3 binds message 2";
    EXPECT_EQ(Calls(), (Strings{"clear Y"}));

    // A page rebuilt while an item waits leaves no wait behind.
    talk->SetUnderMouse(true);
    Screen().SendEvent(MenuEventUp, 1, nullptr);
    // The waiting state is asked of the class and not of an item, so it could outlive the items.
    // Clearing the screen has to reset it.
    ASSERT_TRUE(MenuItemSimpleKeyConf::AnyWaiting());
    Run("KMENU.ClearScreen() KMENU.AddSimpleKeyConf('Talk', 'T', 'T')");
    EXPECT_FALSE(MenuItemSimpleKeyConf::AnyWaiting());
    Run("KMENU.AddSimpleKeyConf('Empty', '', '')");
    EXPECT_EQ(Eval("KMENU.GetSimpleKey('Empty')"), "None");
}

// ---------------------------------------------------------------- saves

TEST_F(MenuInputItems, TheSaveListEnablesOnlyTheButtonsThatMakeSense)
{
    // Four rows are offered and three are kept: the header as row 0, the taken slot as row 1 and
    // the free slot as row 2. The second 'slot1' is refused.
    Run("KMENU.AddLoadSave('SaveList', true) KMENU.AddTextButton('DeleteButton', 'Delete', '')"
        "KMENU.AddTextButton('SaveButton', 'Save', '') KMENU.AddTextButton('LoadButton', 'Load', '')"
        "KMENU.AddSaveGameToList('SaveList', 'header', 'Name', 'Time', 'Date', 'Difficulty')"
        "KMENU.AddSaveGameToList('SaveList', 'slot1', '[Quick] Hall', '0:12', '1.1.2026', 'Hard')"
        "KMENU.AddSaveGameToList('SaveList', 'empty', '', '', '', '')"
        "KMENU.AddSaveGameToList('SaveList', 'slot1', 'taken key', '', '', '')");
    auto* list = static_cast<MenuItemLoadSave*>(Screen().FindItem("SaveList"));
    ASSERT_EQ(list->GetNumItems(), 3) << "a slot key taken is refused (and its record freed)";
    struct Case
    {
        // -1 selects nothing, 1 is the taken slot and 2 the free one.
        int selected;
        bool allowSave;
        // Whether each button is expected to be enabled. A free slot can only be saved to, and a
        // taken one can still be deleted and loaded when saving is not allowed.
        bool del, save, load;
    } const cases[] = {
        {-1, true, false, false, false}, {2, true, false, true, false}, {2, false, false, false, false},
        {1, true, true, true, true},     {1, false, true, false, true},
    };
    for (Case const& c : cases)
    {
        list->SelectItem(c.selected);
        Run(c.allowSave ? "KMENU.SetAllowSave(true)" : "KMENU.SetAllowSave(false)");
        // The buttons are checked after this call, once both the selection and the permission to
        // save are set. Keep that order.
        list->CalcSize();
        EXPECT_EQ(!Screen().FindItem("DeleteButton")->IsDisabled(), c.del) << c.selected << c.allowSave;
        EXPECT_EQ(!Screen().FindItem("SaveButton")->IsDisabled(), c.save) << c.selected << c.allowSave;
        EXPECT_EQ(!Screen().FindItem("LoadButton")->IsDisabled(), c.load) << c.selected << c.allowSave;
    }
    list->SelectItem(2);
    // The free slot was added under the key 'empty', but the scripts get nil for it. The list name
    // can be left out, as here.
    EXPECT_EQ(Eval("KMENU.GetSelectedSGSlot()"), "nil") << "a free slot";
    list->SelectItem(1);
    EXPECT_EQ(Eval("KMENU.GetSelectedSGSlot('SaveList')"), "slot1");
    // The row's `user` pointer holds the save's record. The cast is unchecked and fits only rows
    // of a save list.
    auto* info = static_cast<MenuItemLoadSave::SaveInfo*>(list->GetItem(1)->user);
    EXPECT_STREQ(info->difficulty.AsChar(), "Hard");
    EXPECT_STREQ(MenuItemLoadSave::mQuickPrefix.AsChar(), "[Quick]");
    // Removing rows frees their records (the leak check of the sanitizer
    // build sees one left behind).
    Run("KMENU.ClearList()");
    // The row left over is the header.
    EXPECT_EQ(list->GetNumItems(), 1);
}

// ---------------------------------------------------------------- map table

class MapTable : public MenuInputItems
{
protected:
    // The working folder is changed before the map table is created, so its search for levels
    // finds the folders made here. The old folder is remembered first because TearDown has to go
    // back to it.
    void SetUp() override
    {
        MenuInputItems::SetUp();
        // A data tree of its own: <root>/Tests is the working folder, so
        // "../Data/Levels" are the folders made here.
        root = std::filesystem::temp_directory_path() / ("menu_maps_" + std::to_string(getpid()));
        // Three modes by prefix, one name starting with an underscore and one optional map. The
        // script lists that map as 'dm_extra' in small letters, so hiding it depends on a
        // comparison that ignores case.
        for (char const* level : {"DM_Sacred", "DM_Cloister", "CTF_Twinkeep", "CTF_Ridge", "CTA_Relicyard",
                                  "_Template", "DM_Extra"})
            std::filesystem::create_directories(root / "Data" / "Levels" / level);
        std::filesystem::create_directories(root / "Tests");
        saved = std::filesystem::current_path();
        std::filesystem::current_path(root / "Tests");
        // The optional pack counts as missing only in the Polish language.
        Run("OptionalMapPack = { 'dm_extra' } Cfg = { Language = 'polish' }"
            "KMENU.AddMapTable('MapSelect') KMENU.AddTextButton('Start', 'Start', '')");
        table = static_cast<MenuItemMapTable*>(Screen().FindItem("MapSelect"));
    }
    // Goes back to the old folder before the tree is removed, since the working folder lies inside
    // it. Other tests load scripts by relative path and need the old folder too.
    void TearDown() override
    {
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(root);
        MenuInputItems::TearDown();
    }
    // Starts at 1 to skip the header row. The names are sorted because the order in which a file
    // system lists folders is not fixed.
    Strings Rows(MenuItemList* list)
    {
        Strings out;
        for (int i = 1; i < list->GetNumItems(); ++i)
            out.emplace_back(list->GetItem(i)->text.AsChar());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool StartEnabled() { return !Screen().FindItem("Start")->IsDisabled(); }

    std::filesystem::path root, saved;
    MenuItemMapTable* table = nullptr;
};

// Walks one table through its modes. Each step builds on the lists left by the step before, so the
// order of the blocks matters.
TEST_F(MapTable, TheModeKeepsItsPrefixAndStartNeedsAServerMap)
{
    Run("KMENU.FillMapTable('MapSelect')");
    EXPECT_EQ(Rows(table->GetAvailableList()),
              (Strings{"CTA_Relicyard", "CTF_Ridge", "CTF_Twinkeep", "DM_Cloister", "DM_Sacred"}))
        << "no folder starting with _, and the optional pack hidden";
    EXPECT_FALSE(StartEnabled());
    Run("KMENU.AddMapToServer('MapSelect', 'DM_Sacred')");
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(Eval("KMENU.GetSelectedMap('MapSelect')"), "DM_Sacred");

    // Changing the mode filters both lists: the maps on offer shrink to those starting with
    // "CTF_", and a server map with another prefix is dropped.
    Run("KMENU.UpdateMapTable('MapSelect', 'Capture The Flag') KMENU.AddMapToServer('MapSelect', 'CTF_Ridge')");
    EXPECT_EQ(Rows(table->GetAvailableList()), (Strings{"CTF_Ridge", "CTF_Twinkeep"}));
    EXPECT_EQ(Rows(table->GetServerMapList()), (Strings{"CTF_Ridge"})) << "DM_Sacred left the rotation";
    // CTF_Ridge is already on the server, so the first call adds just CTF_Twinkeep and the second
    // adds nothing, which makes two.
    table->AddAllMapsToServer();
    table->AddAllMapsToServer();
    EXPECT_EQ(Eval("#KMENU.GetMapsOnServer()"), "2") << "no map twice";
    Run("KMENU.RemoveMapFromTable('MapSelect', 'CTF_Ridge')");
    EXPECT_EQ(Rows(table->GetAvailableList()), (Strings{"CTF_Twinkeep"}));
    // CTF_Ridge is gone from the table, but CTF_Twinkeep is still on the server, so Start stays
    // enabled.
    EXPECT_TRUE(StartEnabled());
    Run("KMENU.RemoveAllMapsFromServer('MapSelect')");
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(Eval("KMENU.GetSelectedMap('MapSelect')"), "");
    EXPECT_EQ(Eval("KMENU.GetSelectedMap('missing')"), "");

    // Without a mode name the table falls back to the maps starting with "DM_".
    Run("KMENU.UpdateMapTable('MapSelect')");
    EXPECT_EQ(Rows(table->GetAvailableList()), (Strings{"DM_Cloister", "DM_Sacred"})) << "free for all";
    // The language is read again on each update, so the optional map appears without the table
    // being built anew.
    Run("Cfg.Language = 'english' KMENU.UpdateMapTable('MapSelect')");
    EXPECT_EQ(Rows(table->GetAvailableList()), (Strings{"DM_Cloister", "DM_Extra", "DM_Sacred"}));
}

TEST_F(MapTable, DoubleClickingAnAvailableMapAddsItOnceAndRemovingTheLastDisablesStart)
{
    // This mode has a single map here, so row 1, right after the header, is certain to be
    // CTA_Relicyard.
    Run("KMENU.UpdateMapTable('MapSelect', 'Capture The Artifact')");
    MenuItemList* available = table->GetAvailableList();
    MenuItemList* server = table->GetServerMapList();
    available->SelectItem(1);
    // Calls what a double click is meant to trigger, twice with the same selection. The second
    // round must not add a second row.
    for (int i = 0; i < 2; ++i)
        table->AddMapToServer(available->GetSelected());
    EXPECT_EQ(Rows(server), (Strings{"CTA_Relicyard"}));
    EXPECT_TRUE(StartEnabled());
    // Row 0 is the header. Asking to remove it is ignored, and the map below it stays.
    table->RemoveMapFromServer(0);
    EXPECT_EQ(Rows(server), (Strings{"CTA_Relicyard"})) << "the header row is no map";
    table->RemoveMapFromServer(1);
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(server->GetNumItems(), 1);
}

// ---------------------------------------------------------------- the rest of the library

TEST_F(MenuInputItems, FactoriesSkipANameInUseAndTheBonusFlagsReachTheRegistry)
{
    // Six items are asked for and five are made: the second 'E' is skipped and the first keeps its
    // value "x".
    Run("KMENU.AddTextEdit('E', 'A', '', 5, 'x') KMENU.AddTextEdit('E', 'B', '', 5, 'y')"
        "KMENU.AddPassword('P', 'Password', '', 8, 'secret') KMENU.AddKeyList('Keys')"
        "KMENU.AddColorPicker('C', '', '') KMENU.AddCharPicker('G', '', '')");
    EXPECT_EQ(Screen().ItemCount(), 5);
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('E')"), "x");
    EXPECT_EQ(Eval("KMENU.GetTextEditValue('P')"), "secret");
    EXPECT_EQ(Screen().FindItem("Keys")->GetType(), MenuItemTypeKeyList);
    EXPECT_EQ(Eval("KMENU.GetListItems('Keys') ~= nil"), "true") << "a key list is a list";
    // The last call has no argument, which counts as false and takes back the bonus set just
    // before.
    Run("KMENU.SetRegistryBonus2(true) KMENU.SetRegistryBonus3(true) KMENU.SetRegistryBonus3()");
    // The second bonus is held in SingleB and the third in MultiB2, so the checks read the
    // registry fields directly as well as through the script getters.
    EXPECT_TRUE(GEngine->registry.SingleB);
    EXPECT_FALSE(GEngine->registry.MultiB2);
    EXPECT_EQ(Eval("KMENU.GetRegistryBonus2()"), "true");
    EXPECT_EQ(Eval("KMENU.GetRegistryBonus1()"), "false");
}
} // namespace

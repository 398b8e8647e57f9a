// The console, the voice-message menu, text measuring and the HUD's script
// libraries over a real graphics device (the second plug-in), with the
// scripts' hooks recording what they receive.

#include <string>

#include "HudDeviceFixture.h"
#include "Hud/Fonts/FontManager.h"
#include "Hud/Overlays/Console.h"
#include "Hud/Overlays/VoiceMessageMenu.h"
#include "Input/InputSystem.h"
#include "Script/Script.h"

namespace
{
// Keys in these tests type their own code as a character; 1000 types "#".
char TestKeyCharacter(int key)
{
    // 1000 is no character code, so "#" gets a key of its own that cannot be mistaken for an
    // editing key.
    if (key == 1000)
        return '#';
    // Zero means the key types nothing. Editing keys such as 8, 13, 37 and 46 fall through to it,
    // and so do lower-case letters.
    return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == ' ' ? char(key) : 0;
}

// Time stands still until a test assigns it, which lets the message test check expiry to a tenth
// of a second.
double GNow = 1000.0;
double TestClock() { return GNow; }
std::string GClipboard;
String TestClipboard() { return String(GClipboard.c_str()); }

// An input system without devices: the mouse calls do nothing, while the inherited actions and key
// table stay open for tests to write directly.
struct TestInput : InputSystem
{
    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return false; }
    void LockMouse(bool) override {}
    bool GetUseDInput() override { return true; }
    void SetUseDInput(bool) override {}
};

// Connects a real HUD to the script hooks. Each hook appends a tagged string to the script table
// "calls", which Calls() reads and empties, so a test can check which hook ran, with what text and
// in what order.
class HudLogic : public HudDevice
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        HudDevice::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it
        // has to be tested here before the HUD is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        GEngine->input = &input;
        Console::KeyCharacter = TestKeyCharacter;
        Console::Clock = TestClock;
        Console::ClipboardText = TestClipboard;
        GScript.DoString("calls = {} "
                         "function Hud_OnConsoleCommand(s) table.insert(calls, 'cmd:' .. s) end "
                         "function Hud_OnSayToAll(s) table.insert(calls, 'all:' .. s) end "
                         "function Hud_OnSayToTeam(s, c) table.insert(calls, 'team:' .. s .. ':' .. c) end "
                         "function Hud_OnConsoleTab(s) table.insert(calls, 'tab:' .. s) end "
                         "function Hud_OnSayVoiceChat(s, f) table.insert(calls, 'voice:' .. s .. ':' .. f) end");
        console = &hud->console;
    }
    void TearDown() override
    {
        // The input object is a member of this fixture, so the engine must let go of it before the
        // fixture is destroyed. The engine may be missing if SetUp stopped early.
        if (GEngine)
            GEngine->input = nullptr;
        HudDevice::TearDown();
        // Scripting was started before the device and is released after it, in reverse order.
        GScript.Release();
    }

    // The hook calls so far, joined by "," and forgotten.
    std::string Calls()
    {
        // Joining and emptying happen in one chunk, so the next call reports just what came after
        // this one.
        GScript.DoString("joined = table.concat(calls, ',') calls = {}");
        ScriptObject v = GScript.Globals()["joined"];
        return v.IsString() ? v.GetString() : "";
    }

    // Sends one press per character and expects each to be consumed, including characters the
    // console then refuses, such as "#" or those beyond a full chat line.
    void Type(char const* keys)
    {
        for (char const* k = keys; *k; ++k)
            EXPECT_TRUE(console->SendEvent(1, *k == '#' ? 1000 : *k, nullptr));
    }
    // An empty text may give a null pointer, from which a std::string must not be built.
    std::string Text() const { return console->Text().AsChar() ? console->Text().AsChar() : ""; }

    TestInput input;
    Console* console = nullptr;
};

TEST_P(HudLogic, TypedLinesRunAtTheNextTickInTheirMode)
{
    EXPECT_FALSE(console->SendEvent(1, 'A', nullptr)) << "closed";
    // Nonzero values are planted so that the clearing can be seen.
    input.Actions[0] = 7;
    input.UIActionStatus = 9;
    console->Activate(true, 0);
    EXPECT_EQ(input.Actions[0], 0u) << "opening clears the held actions";
    EXPECT_EQ(input.UIActionStatus, 0u);
    EXPECT_EQ(console->FrameWidth(), 964);
    EXPECT_EQ(console->FrameHeight(), 360);
    Type("AB#C");
    EXPECT_EQ(Text(), "ABC") << "a typed # is refused";
    EXPECT_FALSE(console->SendEvent(3, 'D', nullptr)) << "a release is never consumed";
    // Tab reaches its hook at once and leaves the text in place, unlike Enter, which empties the
    // text and queues the line.
    EXPECT_TRUE(console->SendEvent(1, 9, nullptr));
    EXPECT_EQ(Calls(), "tab:ABC");
    EXPECT_TRUE(console->SendEvent(1, 13, nullptr));
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Calls(), "") << "the hook waits for the tick";
    console->ExecuteLine();
    EXPECT_EQ(Calls(), "cmd:ABC");
    // A second run without a new Enter calls nothing: a queued line runs once.
    console->ExecuteLine();
    EXPECT_EQ(Calls(), "");
    ASSERT_GE(console->Lines().Size(), 1);
    EXPECT_STREQ(console->Lines()[console->Lines().Size() - 1].AsChar(), "ABC");
    EXPECT_EQ(console->LineColors()[console->Lines().Size() - 1], Console::TextColor);

    // Enter on an empty line echoes an empty line and runs and keeps
    // nothing; an empty text added by a script adds no line.
    const int lines = console->Lines().Size();
    const int history = console->History().Size();
    // Key 252 acts as Enter here, just as 13 does.
    EXPECT_TRUE(console->SendEvent(1, 252, nullptr));
    console->ExecuteLine();
    EXPECT_EQ(Calls(), "");
    ASSERT_EQ(console->Lines().Size(), lines + 1);
    EXPECT_EQ(console->Lines()[lines].Len(), 0);
    EXPECT_EQ(console->History().Size(), history);
    console->AddLine(String(""), Console::TextColor);
    EXPECT_EQ(console->Lines().Size(), lines + 1);

    console->Activate(true, 1);
    EXPECT_EQ(console->FrameHeight(), 42);
    Type("HI");
    console->SendEvent(1, 13, nullptr);
    console->ExecuteLine();
    console->Activate(true, 2);
    Type("GO");
    console->SendEvent(1, 13, nullptr);
    console->ExecuteLine();
    // Mode 1 speaks to all and mode 2 to the team. The team hook also gets a number, the bits of
    // 0xFF00FF00 read as a signed 32-bit integer.
    EXPECT_EQ(Calls(), "all:HI,team:GO:-16711936");

    EXPECT_TRUE(console->SendEvent(1, 223, nullptr));
    EXPECT_FALSE(console->Active);
}

TEST_P(HudLogic, EditingMovesTheCursorAndTheVisibleWindow)
{
    console->Activate(true, 0);
    Type("ABCD");
    // Two steps left put the cursor between B and C. Backspace then takes B, Delete takes C, and X
    // goes in between A and D, leaving the cursor at 2.
    console->SendEvent(1, 37, nullptr);
    console->SendEvent(1, 37, nullptr);
    EXPECT_EQ(console->Cursor(), 2);
    console->SendEvent(1, 8, nullptr);
    EXPECT_EQ(Text(), "ACD");
    console->SendEvent(1, 46, nullptr);
    EXPECT_EQ(Text(), "AD");
    Type("X");
    EXPECT_EQ(Text(), "AXD");
    console->SendEvent(1, 39, nullptr);
    console->SendEvent(1, 39, nullptr);
    EXPECT_EQ(console->Cursor(), 3) << "not past the end";

    // A line wider than the frame scrolls: the visible part fits.
    console->Activate(true, 0);
    std::string longLine(200, 'W');
    Type(longLine.c_str());
    EXPECT_EQ(int(Text().size()), 200);
    EXPECT_GT(console->Hidden(), 0);
    EXPECT_LE(hud->GetTextWidth(console->Visible().AsChar()), console->UsableWidth());

    // The chat line does not scroll: typing stops when it is full.
    console->Activate(true, 1);
    Type(longLine.c_str());
    EXPECT_LT(int(Text().size()), 200);
    // Typing must not stop too early either: the text plus a margin of 10 comes within one W of
    // the usable width.
    EXPECT_GE(hud->GetTextWidth(Text().c_str()) + 10, console->UsableWidth() - hud->GetTextWidth("W"));
}

TEST_P(HudLogic, HistoryRecallsOlderLinesAndReturnsToTheHalfTypedOne)
{
    console->Activate(true, 0);
    Type("OLD");
    // Enter alone files the line in the history. No ExecuteLine is needed before it can be
    // recalled.
    console->SendEvent(1, 13, nullptr);
    Type("HALF");
    // The up key sets "HALF" aside and puts the cursor at the end of the recalled line. The down
    // key brings it back, with -2 as the position in place of a history index.
    console->SendEvent(1, 38, nullptr);
    EXPECT_EQ(Text(), "OLD");
    EXPECT_EQ(console->Cursor(), 3);
    console->SendEvent(1, 40, nullptr);
    EXPECT_EQ(Text(), "HALF");
    EXPECT_EQ(console->HistoryPosition(), -2);

    for (int i = 0; i < 250; ++i)
    {
        console->SetText(String(std::to_string(i).c_str()));
        console->SendEvent(1, 13, nullptr);
    }
    // With "OLD" there were 251 lines, yet the list stands at its limit with the newest at the
    // end, so older lines make way from the front.
    EXPECT_EQ(console->History().Size(), Console::HistoryLimit);
    EXPECT_STREQ(console->History()[Console::HistoryLimit - 1].AsChar(), "249");
}

TEST_P(HudLogic, LinesAndMessagesKeepTheirLimits)
{
    // A line wider than the frame is split where it stops fitting.
    console->AddLine(String(std::string(300, 'M').c_str()), 0xFF00FF00u);
    int total = 0;
    for (int i = 0; i < console->Lines().Size(); ++i)
    {
        total += console->Lines()[i].Len();
        EXPECT_LT(hud->GetTextWidth(console->Lines()[i].AsChar()), console->UsableWidth());
    }
    // The pieces add up to 300, so splitting loses no character.
    EXPECT_EQ(total, 300);
    EXPECT_GE(console->Lines().Size(), 2);
    for (int i = 0; i < 101; ++i)
        console->AddLine(String(("line " + std::to_string(i)).c_str()), 0xFF00FF00u);
    EXPECT_EQ(console->Lines().Size(), Console::LineLimit);
    EXPECT_STREQ(console->Lines()[0].AsChar(), "line 1");
    console->AddLine(String("two\nparts"), 0xFF00FF00u);
    EXPECT_STREQ(console->Lines()[console->Lines().Size() - 1].AsChar(), "parts");

    // The clock is a file-wide variable, so it is set before the messages are added. All of them
    // then expire at the same moment, 1015.0.
    GNow = 1000.0;
    for (int i = 0; i < 5; ++i)
        console->AddMessage(String(("msg " + std::to_string(i)).c_str()), -1);
    ASSERT_EQ(console->MessageCount(), Console::MessageLimit);
    EXPECT_STREQ(console->MessageAt(0).text.AsChar(), "msg 1") << "the fifth replaces the oldest";
    GNow = 1014.9;
    console->Render();
    EXPECT_EQ(console->MessageCount(), 4) << "shown for at least 15 s";
    GNow = 1015.0;
    console->Render();
    EXPECT_EQ(console->MessageCount(), 3) << "one expired message goes a call";
    // "msg 1" to "msg 4" have all expired by now. One Render removed "msg 4", which leaves "msg 3"
    // at index 2.
    EXPECT_STREQ(console->MessageAt(2).text.AsChar(), "msg 3") << "the most recent of the expired goes first";
}

TEST_P(HudLogic, PastedTextGoesInAsItIsUpToTheFirstLineBreak)
{
    console->Activate(true, 0);
    Type("A");
    // The literal is split after \x01 because d is a hexadecimal digit and would otherwise become
    // part of the escape.
    GClipboard = "b#1c\x01" "d\rnext line";
    input.GetKeyTable()[162].status = 2; // left Control held
    EXPECT_TRUE(console->SendEvent(1, 86, nullptr));
    EXPECT_EQ(Text(), "Ab#1c\x01" "d") << "cut at the carriage return, the code and the control kept";
    // Seven characters: A, b, #, 1, c, the control code and d.
    EXPECT_EQ(console->Cursor(), 7);
    GClipboard = "x\ny";
    console->SendEvent(1, 86, nullptr);
    EXPECT_EQ(Text(), "Ab#1c\x01" "dx") << "cut at the line feed";

    // The chat box refuses typing once full, but a paste goes in whole.
    console->Activate(true, 1);
    const std::string wide(120, 'W');
    GClipboard = wide;
    console->SendEvent(1, 86, nullptr);
    EXPECT_EQ(Text(), wide);
    // Without this overflow the check on Hidden() below would say nothing, so the test stops here
    // if the font is too narrow.
    ASSERT_GT(hud->GetTextWidth(wide.c_str()), console->UsableWidth()) << "the fixture's text must overflow the box";
    EXPECT_GT(console->Hidden(), 0) << "the window is at the end";
    console->Activate(true, 0);
    GClipboard = std::string(5000, 'p');
    console->SendEvent(1, 86, nullptr);
    EXPECT_EQ(int(Text().size()), Console::MaxEditChars);
    EXPECT_LE(hud->GetTextWidth(console->Visible().AsChar()), console->UsableWidth());
    input.GetKeyTable()[162].status = 0;
    // The clipboard still holds 5000 characters, so a paste by mistake would show. The text is
    // emptied first to leave "V" alone.
    console->Activate(true, 0);
    console->SendEvent(1, 86, nullptr);
    EXPECT_EQ(Text(), "V") << "without Control the key types its letter";
}

TEST_P(HudLogic, VoiceMenuPicksGroupsAndMessagesOnRelease)
{
    VoiceMessageMenu& menu = hud->voiceMessageMenu;
    EXPECT_FALSE(menu.SendEvent(2, '1', nullptr)) << "hidden";
    // Twelve groups are more than the ten digit keys can reach: '1' to '9' pick indices 0 to 8 and
    // '0' picks index 9.
    for (int i = 0; i < 12; ++i)
        menu.AddGroup(String(("group " + std::to_string(i)).c_str()), i % 2 == 1);
    // The third variant is empty, so "d" is left out of the count although it has a text and a
    // number.
    menu.GetGroup(2)->AddMessage(String("a"), String("b"), String(""), String("d"), 11, 12, 13, 14);
    menu.GetGroup(2)->AddMessage(String("solo"), String(""), String(""), String(""), 21, 0, 0, 0);
    EXPECT_EQ(menu.GetGroup(2)->Message(0)->variants, 2) << "counting stops at the first empty variant";
    EXPECT_EQ(menu.GetGroup(12), nullptr);
    menu.Activate(true);

    EXPECT_TRUE(menu.SendEvent(1, '3', nullptr)) << "a press is consumed";
    EXPECT_EQ(menu.Selected(), nullptr) << "and changes nothing";
    EXPECT_TRUE(menu.SendEvent(2, '3', nullptr));
    EXPECT_EQ(menu.Selected(), menu.GetGroup(2));
    // The menu is still shown here, which is why the group stays. After a message pick has hidden
    // it, the same call goes back to the groups.
    menu.Activate(true);
    EXPECT_EQ(menu.Selected(), menu.GetGroup(2)) << "showing again keeps the group";
    EXPECT_TRUE(menu.SendEvent(2, '9', nullptr)) << "beyond the messages: consumed, ignored";
    EXPECT_TRUE(menu.Shown);
    // Fixes the choice of variant at index 1, so the hook must receive "b" with its number 12. The
    // pointer is static and is reset at the end of the test.
    VoiceMessageMenu::Random = [] { return 1; };
    EXPECT_TRUE(menu.SendEvent(2, '1', nullptr));
    EXPECT_FALSE(menu.Shown);
    EXPECT_EQ(Calls(), "voice:audiomsg:b|12:0");

    menu.Activate(true);
    EXPECT_EQ(menu.Selected(), nullptr) << "showing returns to the groups";
    EXPECT_TRUE(menu.SendEvent(2, '0', nullptr));
    EXPECT_EQ(menu.Selected(), menu.GetGroup(9)) << "0 is the tenth";
    // Hiding and showing again leaves group 9, so that Escape is tested from the list of groups.
    menu.Activate(false);
    menu.Activate(true);
    EXPECT_FALSE(menu.SendEvent(1, 27, nullptr)) << "Escape pressed is not consumed";
    EXPECT_TRUE(menu.SendEvent(2, 27, nullptr));
    EXPECT_FALSE(menu.Shown);
    EXPECT_FALSE(menu.SendEvent(2, 'A', nullptr));
    // Drawing lays the menu out from its texts.
    menu.Activate(true);
    ASSERT_TRUE(Begin(0xFF000000u));
    menu.Render();
    End();
    EXPECT_GT(menu.Width(), 0);
    EXPECT_GT(menu.Height(), 0);
    VoiceMessageMenu::Random = nullptr;
}

TEST_P(HudLogic, TextMeasuresSkipColourCodesAndCountLines)
{
    hud->SetFont(0);
    EXPECT_EQ(hud->GetTextWidth("ab#1cd"), hud->GetTextWidth("abcd"));
    // The width of several lines is that of the widest, here "bc".
    EXPECT_EQ(hud->GetTextWidth("a\nbc"), hud->GetTextWidth("bc"));
    EXPECT_EQ(hud->GetTextHeight("a\nbc"), 2 * hud->GetTextHeight());
    EXPECT_GT(hud->GetTextWidth("ab#"), hud->GetTextWidth("ab")) << "a final # counts as a glyph";
    EXPECT_EQ(hud->GetTextWidth(""), 0);
    // The screen scales the point size: 10 on this screen.
    const int pixels = int(10 * (float(H) / 768 + float(W) / 1024) * 0.5f);
    hud->SetFont("arial", 10);
    EXPECT_EQ(hud->GetFontManager()->Current()->PixelSize, pixels);
    hud->SetFont("nosuchfont", 10);
    EXPECT_EQ(hud->GetFontManager()->Current()->PixelSize, pixels) << "a missing face keeps the font";
    const int current = hud->GetFontManager()->CurrentIndex();
    hud->SetFont(hud->GetFontManager()->Count() + 3);
    EXPECT_EQ(hud->GetFontManager()->CurrentIndex(), current) << "an index out of range does nothing";
}

TEST_P(HudLogic, ScriptLibrariesReachTheHudAndTheConsole)
{
    // The results are left in script globals and read back below. The doubled backslashes pass
    // \195\169 on to Lua, whose decimal escapes make the two bytes of one UTF-8 character.
    GScript.DoString("CONSOLE.Print('from a script') CONSOLE.SetCurrentText('typed') "
                     "got = CONSOLE.GetCurrentText() .. ':' .. CONSOLE.GetCursorPos() "
                     "CONSOLE.Activate(true) open = CONSOLE.IsActive() "
                     "HUD.SetTransparency(50) t = HUD.GetTransparency() "
                     "s = HUD.StripColorInfo('#1na#2me') c = HUD.ColorSubstr('#1abc', 1) "
                     "w = HUD.GetTextWidth('abc') u = HUD.IsUTFTwoByte('\\195\\169')");
    ScriptObject g = GScript.Globals();
    // The 5 shows that setting the text puts the cursor at its end.
    EXPECT_STREQ(g["got"].GetString(), "typed:5");
    EXPECT_TRUE(g["open"].GetBool());
    // 50 percent of 255 is 127.5, cut to 127.
    EXPECT_EQ(g["t"].GetInt(), 127);
    EXPECT_STREQ(g["s"].GetString(), "name");
    // The colour code is kept and does not count: two visible characters remain.
    EXPECT_STREQ(g["c"].GetString(), "#1ab");
    EXPECT_EQ(g["w"].GetInt(), hud->GetTextWidth("abc"));
    EXPECT_TRUE(g["u"].GetBool());
    EXPECT_STREQ(console->Lines()[console->Lines().Size() - 1].AsChar(), "from a script");
    // Print adds a message as well as a console line, with -1 as its colour.
    EXPECT_EQ(console->MessageAt(console->MessageCount() - 1).colour, -1);
}

// A texture argument that is no texture of the material system (a number
// made into a pointer, another library's handle) draws the quad untextured;
// the pointer is never used as a texture.
TEST_P(HudLogic, QuadsTakeOnlyTexturesOfTheMaterialSystem)
{
    // "other" is deleted after the draws, so it is a live handle of the wrong kind while they run.
    // "drawn" is set last and stays nil if an earlier statement fails.
    GScript.DoString("local bogus = ToLightUD(64) local other = VARRAY.Create() "
                     "HUD.DrawQuad(bogus, 0, 0, 10, 10) HUD.DrawQuadA(other, 0, 0, 10, 10, 128) "
                     "HUD.DrawQuadRGBA(bogus, 0, 0, 10, 10, 1, 2, 3, 4) HUD.DrawQuadRotated(other, 0, 0, 10, 10, 1) "
                     "HUD.DrawWarpQuad(bogus, 0, 0, 10, 10) VARRAY.Delete(other) drawn = true");
    EXPECT_TRUE(GScript.Globals()["drawn"].GetBool());
}

// The single value 2 runs each test once. The name function ignores its argument, so a second
// value would produce duplicate names, which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(SecondDevice, HudLogic, ::testing::Values(2),
                         [](::testing::TestParamInfo<int> const&) { return std::string("Lumen10"); });
} // namespace

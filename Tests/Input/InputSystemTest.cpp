// The event queue and key statuses, key names and the bindings the
// configuration makes, driven through the frame as the engine drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Input/InputTestSupport.h"
#include "Platform/Input/PlatformInput.h"
#include "Platform/Window/MessageBox.h"

#include <cstdio>

namespace
{
// Drives the input system frame by frame: a test hands presses, releases and wheel movement to a
// TestDI, calls Tick once per frame, and then reads key statuses, action bits, bindings or what
// Lua recorded. Bindings are read while the TestDI is constructed, so the script state must be up
// and Cfg set before Make creates it. Statuses read 0 for up, 1 for pressed, 2 for held and 3 for
// released. A release handed in before one Tick normally shows as 3 only after the following Tick,
// which is why many tests tick twice after a release.
class InputTest : public testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without a script state.
    // The empty Cfg_BindKeyCommands stands in for the script function that loading calls, and
    // Game.SwitchFire is the table the switched weapon slots write to.
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Log = {} function Record(s) table.insert(Log, s) end "
                         "function Cfg_BindKeyCommands() end Game = { SwitchFire = {} }");
    }
    // The fixture's members are destroyed after TearDown, so the last TestDI outlives the script
    // state.
    void TearDown() override { GScript.Release(); }

    // The input system is made after the configuration is in place, as the
    // engine makes it.
    TestDI& Make(char const* cfg = "Cfg = {}")
    {
        // The text goes in as an argument of "%s", so a '%' inside a configuration is not taken
        // for a format directive.
        GScript.DoString("%s", cfg);
        // The new object is constructed before reset deletes the old one. A reference from an
        // earlier Make call dangles from here on.
        input.reset(new TestDI);
        return *input;
    }

    // Joins the entries of Log inside Lua into the global LogText and reads that back. Entries
    // come out in the order they were recorded, separated by commas; an empty log gives an empty
    // string.
    std::string Logged()
    {
        std::string all;
        GScript.DoString("LogText = table.concat(Log, ',')");
        const ScriptObject text = GScript.Globals()["LogText"];
        return text.IsString() ? text.GetString() : "";
    }

    // Owns the current system; tests hold only the reference that Make returns.
    std::unique_ptr<TestDI> input;
};

TEST_F(InputTest, AKeyRunsUpPressedHeldReleasedUpOverFrames)
{
    TestDI& in = Make();
    std::vector<int> seen;
    in.Press('W');
    in.Tick();
    seen.push_back(in.GetKeyStatus('W'));
    in.Tick();
    seen.push_back(in.GetKeyStatus('W'));
    in.Tick();
    seen.push_back(in.GetKeyStatus('W'));
    in.Release('W');
    in.Tick(); // the release is delivered by the next frame
    seen.push_back(in.GetKeyStatus('W'));
    in.Tick();
    seen.push_back(in.GetKeyStatus('W'));
    in.Tick();
    seen.push_back(in.GetKeyStatus('W'));
    // One entry per Tick. The fourth is still 2 because the release handed in just before it waits
    // a frame; then 3 shows for one frame and the key is up.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 2, 3, 0}));
    EXPECT_TRUE(in.StatusesAgree());
    EXPECT_EQ(in.GetActiveKeysQuantity(), 0u);
}

// The late delivery of releases is what keeps a fast tap visible: the first Tick shows 1, the
// second 3 and the third 0, with no held frame between.
TEST_F(InputTest, PressAndReleaseInOneFrameAreBothSeen)
{
    TestDI& in = Make();
    in.Press('A');
    in.Release('A');
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('A'), 1);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('A'), 3);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('A'), 0);
    EXPECT_TRUE(in.StatusesAgree());
}

// A key let go and pressed again soon after: the release reaches the game a
// frame late, so the next press can meet it in one frame's walk. Each press
// must still read pressed (1) for a frame; taken for a repeat, it read held
// without a press, and a script waiting for the press never saw it.
TEST_F(InputTest, APressRightAfterAReleaseIsANewPress)
{
    struct Case
    {
        char const* name;
        int framesHeld;      // frames between the first press and its release
        int framesBetween;   // frames between the release and the next press
        bool sameFrame;      // release and next press in one frame's device input
        std::vector<int> seen; // statuses from the release frame on
    };
    // In the first row the release is handed in and the next Tick still reads 2. The new press
    // then meets the late release, and the Tick reads 1, so 3 never shows. In the third row one
    // more Tick lets 3 show before the press gives 1.
    const Case cases[] = {
        {"the press in the frame after the release", 2, 0, false, {2, 1, 2, 2}},
        {"release and press in one frame", 2, 0, true, {1, 2, 2, 2}},
        {"the press a frame later still", 2, 1, false, {2, 3, 1, 2}},
        {"a tap right after the first press", 0, 0, false, {2, 1, 2, 2}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh system for each row, so no status or waiting release carries over from the row
        // before.
        TestDI& in = Make();
        in.Press(120);
        in.Tick();
        ASSERT_EQ(in.GetKeyStatus(120), 1);
        for (int i = 0; i < c.framesHeld; ++i)
            in.Tick();
        std::vector<int> seen;
        in.Release(120);
        if (c.sameFrame)
            in.Press(120);
        in.Tick();
        seen.push_back(in.GetKeyStatus(120));
        for (int i = 0; i < c.framesBetween; ++i)
        {
            in.Tick();
            seen.push_back(in.GetKeyStatus(120));
        }
        if (!c.sameFrame)
            in.Press(120);
        // Ticks until there are as many statuses as the row expects, so rows with different
        // numbers of earlier ticks still compare whole lists.
        while (seen.size() < c.seen.size())
        {
            in.Tick();
            seen.push_back(in.GetKeyStatus(120));
        }
        EXPECT_EQ(seen, c.seen);
        EXPECT_TRUE(in.StatusesAgree());
        // The second press is let go too: the key ends up.
        in.Release(120);
        in.Tick();
        // The first Tick takes the release in, this one delivers it.
        in.Tick();
        EXPECT_EQ(in.GetKeyStatus(120), 3);
        in.Tick();
        EXPECT_EQ(in.GetKeyStatus(120), 0);
        EXPECT_TRUE(in.StatusesAgree());
        EXPECT_EQ(in.GetActiveKeysQuantity(), 0u);
    }
}

// A press the chain consumes on a key released this frame leaves the
// release standing: the key is up a frame later and out of the list.
TEST_F(InputTest, AConsumedPressOnAReleasedKeyLeavesItReleased)
{
    TestDI& in = Make();
    in.Press('Q');
    in.Tick();
    in.Tick();
    in.Release('Q');
    in.Tick();
    // Only first presses are consumed: they are offered as menu event 1, while a release is
    // offered as 2 and passes.
    in.consume = [](int menuEvent, int, int) { return menuEvent == 1; };
    in.Press('Q');
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('Q'), 3);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('Q'), 0);
    EXPECT_TRUE(in.StatusesAgree());
}

// Codes 253 and 254 stand for the wheel turned forward and back. The wheel has no release of its
// own, so the test hands none in: the status goes from 1 straight to 0 and the action bit ends
// with it. WheelCheck must come before Tick, since it turns the summed movement into the pending
// press that Tick delivers.
TEST_F(InputTest, AWheelNotchLastsOneFrameAndEndsItsAction)
{
    TestDI& in = Make();
    in.BindKey(8, 253, String()); // next weapon
    in.BindKey(19, 254, String()); // switched weapon slot 2 (bit 12)
    in.AddWheel(120);
    in.WheelCheck();
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(253), 1);
    EXPECT_TRUE(in.GetAction(8));
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(253), 0);
    EXPECT_FALSE(in.GetAction(8));

    in.AddWheel(-120);
    in.WheelCheck();
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(254), 1);
    EXPECT_TRUE(in.GetAction(12));
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(254), 0);
    EXPECT_FALSE(in.GetAction(12)) << "the slot a switched weapon key selects ends with it";
    EXPECT_TRUE(in.StatusesAgree());
}

TEST_F(InputTest, WheelThresholdFollowsItsSensitivityAndCannotOverflow)
{
    struct Case
    {
        char const* cfg;
        std::vector<int> units; // wheel movement of one frame
        int notchesForward, notchesBack;
    };
    // The rows fit a threshold of 120 times a factor of 4 minus WheelSensitivity: 3.5 gives 60, 3
    // gives 120 (so 119 is too little), and 5 falls to the floor of 0.1, which gives 12. In the
    // last rows a 32-bit sum would wrap: two of the smallest int would add up to 0 and give no
    // notch.
    const Case cases[] = {
        {"Cfg = nil", {120}, 1, 0},                          // factor 1.0 without Cfg
        {"Cfg = { WheelSensitivity = 3.5 }", {60}, 1, 0},    // factor 0.5
        {"Cfg = { WheelSensitivity = 3.5 }", {240}, 1, 0},   // two notches, one key
        {"Cfg = { WheelSensitivity = 3 }", {119}, 0, 0},     // below the threshold
        {"Cfg = { WheelSensitivity = 5 }", {12}, 1, 0},      // a factor of 0 or less becomes 0.1
        {"Cfg = nil", {-120}, 0, 1},
        {"Cfg = nil", {2147483647, 2147483647, 2147483647}, 1, 0},
        {"Cfg = nil", {-2147483647 - 1, -2147483647 - 1}, 0, 1},
    };
    for (Case const& c : cases)
    {
        TestDI& in = Make(c.cfg);
        for (int u : c.units)
            in.AddWheel(u);
        in.WheelCheck();
        int forward = 0, back = 0;
        // Counts the pending presses themselves, without a Tick, because a key status could not
        // tell one press of 253 from two.
        for (int i = 0; i < in.PendingDowns.Size(); ++i)
        {
            forward += in.PendingDowns[i] == 253;
            back += in.PendingDowns[i] == 254;
        }
        EXPECT_EQ(forward, c.notchesForward) << c.cfg << " " << c.units[0];
        EXPECT_EQ(back, c.notchesBack) << c.cfg << " " << c.units[0];
    }
}

// Keys 20 to 84 are pressed in one frame and the queue takes 64 events, so 20 to 83 go down and 84
// does not. A press that finds no room is dropped, unlike a release, which is carried over.
TEST_F(InputTest, SixtyFivePressesDeliverSixtyFour)
{
    TestDI& in = Make();
    for (int k = 20; k < 20 + 65; ++k)
        in.Press(k);
    in.Tick();
    int down = 0;
    for (int k = 20; k < 20 + 65; ++k)
        down += in.GetKeyStatus(k) == 1;
    EXPECT_EQ(down, 64);
    EXPECT_EQ(in.GetKeyStatus(20 + 64), 0) << "the 65th press is the one dropped";
    EXPECT_TRUE(in.StatusesAgree());
}

TEST_F(InputTest, ReleasesBeyondTheQueueAreCarriedNeverLost)
{
    TestDI& in = Make();
    // 70 keys held, released together.
    for (int k = 100; k < 170; ++k)
        in.Press(k);
    in.Tick();
    // Keys 100 to 163 filled the queue; 164 to 169 were dropped and have to be pressed again.
    for (int k = 100 + 64; k < 170; ++k)
        in.Press(k); // the six that did not fit go down next frame
    in.Tick();
    // Without this check the test could pass for keys that never went down.
    for (int k = 100; k < 170; ++k)
        ASSERT_NE(in.GetKeyStatus(k), 0) << k;
    for (int k = 100; k < 170; ++k)
        in.Release(k);
    in.Tick();
    EXPECT_LE(in.GetEventQueSize(), unsigned(InputSystem::MaxEventQueueSize));
    // Seventy releases need more than one queue of 64, so the last six wait for a later frame; the
    // extra frames leave time for them to be delivered and for status 3 to pass to 0.
    for (int frame = 0; frame < 4; ++frame)
        in.Tick();
    for (int k = 100; k < 170; ++k)
        EXPECT_EQ(in.GetKeyStatus(k), 0) << "key " << k << " stayed down";
    EXPECT_EQ(in.GetActiveKeysQuantity(), 0u);
    EXPECT_TRUE(in.StatusesAgree());
}

TEST_F(InputTest, ConsumedPressesStayUpButModifiersAndReleasesReachTheGame)
{
    TestDI& in = Make();
    // Console code 3 is the one given with a release, so this consumes presses and repeats and
    // lets releases through.
    in.consume = [](int, int consoleCode, int) { return consoleCode != 3; }; // an open console
    in.Press('Q');
    in.Press(160);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('Q'), 0) << "consumed";
    EXPECT_EQ(in.GetKeyStatus(160), 1) << "Shift changes status while typing";
    // An empty function consumes nothing: OfferEvent tests it before calling it.
    in.consume = nullptr;
    in.Release('Q');
    in.Tick();
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('Q'), 3) << "a release no one consumes shows for a frame";
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('Q'), 0);
    EXPECT_TRUE(in.StatusesAgree());
    EXPECT_EQ(in.offered.front(), "1/1:81");
}

// Each entry reads menu event, console code and key, with 69 for 'E'. A first press is 1/1, a
// repeat on a key already down 5/2 and a release 2/3. The four ticks yield three entries, as a
// frame without an event offers nothing.
TEST_F(InputTest, RepeatsAndReleasesReachTheChainWithTheirCodes)
{
    TestDI& in = Make();
    in.Press('E');
    in.Tick();
    in.Press('E'); // the system's key repeat
    in.Tick();
    in.Release('E');
    in.Tick();
    in.Tick();
    EXPECT_EQ(in.offered, (std::vector<std::string>{"1/1:69", "5/2:69", "2/3:69"}));
}

// A Tick in the background must neither deliver the waiting press nor run the waiting Lua text,
// and must not discard them either: the first Tick in the foreground handles both.
TEST_F(InputTest, BackgroundFramesKeepEverythingForLater)
{
    TestDI& in = Make();
    in.SetLuaToDo(String("Record('ran')"));
    in.Press('A');
    in.foreground = false;
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('A'), 0);
    EXPECT_EQ(Logged(), "");
    in.foreground = true;
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus('A'), 1);
    EXPECT_EQ(Logged(), "ran");
}

TEST_F(InputTest, ResetBetweenPressAndReleaseLeavesTheKeyUp)
{
    TestDI& in = Make();
    in.BindKey(5, 32, String());
    in.Press(32);
    in.Tick();
    EXPECT_TRUE(in.GetAction(5));
    // Reset drops the status and the action at once, without waiting for a Tick. The release that
    // arrives afterwards still shows as 3 for a frame, although the key was already up.
    in.Reset();
    EXPECT_EQ(in.GetKeyStatus(32), 0);
    EXPECT_FALSE(in.GetAction(5));
    in.Release(32);
    in.Tick();
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(32), 3);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(32), 0);
}

// ---------------------------------------------------------------- names

TEST_F(InputTest, KeyNamesAreFoundIgnoringCase)
{
    TestDI& in = Make();
    struct Case
    {
        char const* name;
        bool shortName;
        int key;
    };
    // Full and short names are separate sets: "Up" is unknown as a full name and "Cursor Up" as a
    // short one. Unknown names, the empty string and "None" all give 0.
    const Case cases[] = {
        {"cursor up", false, 38}, {"Cursor Up", false, 38}, {"NUMPAD +", false, 107}, {"\\", false, 220},
        {"Left Mouse Button", false, 1}, {"Mouse Wheel Back", false, 254}, {"z", false, 90}, {"7", false, 55},
        {"", false, 0}, {"None", false, 0}, {"none", true, 0}, {"Up", false, 0}, {"WheelFwd", true, 253},
        {"wheelback", true, 254}, {"LMB", true, 1}, {"NumpadSub", true, 109}, {"Cursor Up", true, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.shortName ? in.GetKeyByShortName(String(c.name)) : in.GetKeyByName(String(c.name)), c.key)
            << '"' << c.name << '"';
    EXPECT_STREQ(in.GetKeyNameEng(107).AsChar(), "Numpad +");
    EXPECT_STREQ(in.GetKeyNameEng(108).AsChar(), "None");
    EXPECT_STREQ(in.GetShortNameByEngName(String("Cursor Left")).AsChar(), "Left");
    EXPECT_STREQ(in.GetKeyNameEng(-5).AsChar(), "None");
}

// The keyboard layout is shown in a box of its own: the low and the high
// half of the layout handle.
TEST_F(InputTest, TheKeyboardLayoutIsShownInABox)
{
    // Static so that the lambda can reach it without a capture; cleared because it would keep its
    // entries if the test ran again in the same process.
    static std::vector<std::pair<std::string, std::string>> boxes;
    boxes.clear();
    SetMessageBoxHandler([](char const* text, char const* caption, unsigned) {
        boxes.emplace_back(caption, text);
        return int(MessageBoxAnswerOk);
    });
    TestDI& in = Make();
    EXPECT_EQ(1, in.GetKBType());
    // Taken out before the first ASSERT, which would leave the test on failure with the handler
    // still set.
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Keyboard layout", boxes[0].first);
    const uint32_t layout = PlatformKeyboardLayoutHandle();
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%x - 0x%x", unsigned(layout & 0xFFFF), unsigned(layout >> 16));
    EXPECT_EQ(expected, boxes[0].second);
    // Takes the first five characters, such as "0x409", and looks for them with a blank in front,
    // so the test accepts only these three layouts.
    EXPECT_NE(std::string::npos, std::string(" 0x409 0x40c 0x407 ").find(" " + boxes[0].second.substr(0, 5)))
        << boxes[0].second;
}

TEST_F(InputTest, DisplayNamesComeFromTheScriptsTextTable)
{
    TestDI& plain = Make("TXT = nil");
    EXPECT_STREQ(plain.GetKeyName(38).AsChar(), "Cursor Up") << "without texts the English name";
    EXPECT_STREQ(plain.GetKeyName(7).AsChar(), "None");
    // This Make deletes the system that plain refers to, so plain must not be used below. F1 has
    // no entry in Keys and falls back to its English name.
    TestDI& in = Make("TXT = { None = 'Keine', Keys = { CursorUp = 'Pfeil hoch' } }");
    EXPECT_STREQ(in.GetKeyName(38).AsChar(), "Pfeil hoch");
    EXPECT_STREQ(in.GetKeyName(7).AsChar(), "Keine");
    EXPECT_STREQ(in.GetKeyName(112).AsChar(), "F1");
    EXPECT_STREQ(in.GetKeyNameByEngName(String("cursor up")).AsChar(), "Pfeil hoch");
}

// ---------------------------------------------------------------- bindings

TEST_F(InputTest, ConfigurationBindsActionsMenuKeysAndTheLaterKeyWins)
{
    // KeyPrimaryWeapon1 is the number 1, read as the text "1" and so the digit key with code 49.
    // It is not key code 1, which is the left mouse button and is bound to fire here.
    TestDI& in = Make(R"(Cfg = { KeyPrimaryJump = 'Space', KeyPrimaryUse = 'space', KeyPrimaryMoveForward = 'W',
        KeyAlternativeMoveForward = 'Cursor Up', KeyPrimaryWeapon1 = 1, KeyPrimaryFire = 'Left Mouse Button',
        KeyPrimaryPause = 'Pause', KeyAlternativeVoiceChat = 'V', KeyPrimaryKick = 'NoSuchKey',
        KeyPrimaryReload = {}, InvertMouse = 0 })");
    EXPECT_EQ(in.GetKeyAction(32), 28) << "Space named for Jump and Use binds Use";
    EXPECT_EQ(in.GetKeyAction('W'), 1);
    EXPECT_EQ(in.GetKeyAction(38), 1);
    EXPECT_EQ(in.GetKeyAction('1'), 10) << "a number names the key of that text";
    EXPECT_EQ(in.GetKeyAction(1), 6);
    EXPECT_EQ(in.GetKeyAction(0), 31) << "an unknown name binds key 0, which no device gives";
    EXPECT_EQ(in.GetPauseKey(), 19u);
    EXPECT_EQ(in.KeyAlternativeVoiceChat, 'V');
    EXPECT_TRUE(in.GetInvertMouse()) << "0 is true in Lua";

    GScript.DoString("Cfg = { KeyPrimaryFireSwitch = 'F' }");
    // Loads into the same system, so the checks below tell what a load clears (actions,
    // fire-switch keys) from what it keeps (a menu key the new Cfg does not name).
    in.LoadBindings();
    EXPECT_EQ(in.GetPauseKey(), 19u) << "a missing menu key keeps its key";
    EXPECT_EQ(in.GetKeyAction(32), 0) << "bindings start afresh";
    EXPECT_EQ(in.KeyPrimaryFireSwitch, 'F');
    GScript.DoString("Cfg = {}");
    in.LoadBindings();
    EXPECT_EQ(in.KeyPrimaryFireSwitch, 0) << "the fire-switch keys are cleared by every load";
}

TEST_F(InputTest, BadBindingTablesAreRefusedEntryByEntry)
{
    // Capture starts before Make because the warnings are written during construction.
    testing::internal::CaptureStderr();
    TestDI& in = Make(R"(Cfg = { KeyPrimaryReload = true, KeyPrimaryJump = 'Space',
        MessagesKeys = { 'F1', {}, 'F3', 'F1' } })");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(in.GetKeyAction(32), 5) << "the good entries still bind";
    // A key holds one message slot at a time, so the second 'F1' takes 112 away from slot 0 and
    // puts it in slot 3. The getter counts from 0 and the warnings from 1, as Lua does: entry [2]
    // is slot 1.
    EXPECT_EQ(in.GetMessageKey(0), 0) << "F1 moved on to slot 4";
    EXPECT_EQ(in.GetMessageKey(1), 0);
    EXPECT_EQ(in.GetMessageKey(2), 114);
    EXPECT_EQ(in.GetMessageKey(3), 112);
    for (int i = 4; i < 18; ++i)
        EXPECT_EQ(in.GetMessageKey(i), 0);
    EXPECT_NE(err.find("WARNING Cfg.KeyPrimaryReload is not a key name"), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING Cfg.MessagesKeys has 4 entries, 18 expected"), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING Cfg.MessagesKeys[2] is not a key name"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    GScript.DoString("Cfg = { MessagesKeys = 'F1' }");
    in.LoadBindings();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cfg.MessagesKeys is not a list"), std::string::npos);
    // A value that is no list empties all 18 slots; the keys of the earlier load do not stay.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(in.GetMessageKey(i), 0);

    // A full list of 18 plus more: the extra entries are not read.
    GScript.DoString("Cfg = { MessagesKeys = {} } for i = 1, 20 do Cfg.MessagesKeys[i] = 'F' .. i end");
    testing::internal::CaptureStderr();
    in.LoadBindings();
    // Ends the capture and drops the text, as only the bindings matter here. F12 is 112 + 11 = 123
    // in slot 11.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(in.GetMessageKey(0), 112);
    EXPECT_EQ(in.GetMessageKey(11), 123);
    EXPECT_EQ(in.GetMessageKey(12), 0) << "F13 has no key";
}

// A key serves one kind of binding at a time. Key 27 moves from message slot 3 to slot 5, and
// binding it to action 6 then takes it from the slot and from one of the two pause keys.
TEST_F(InputTest, BindKeyMovesKeysBetweenKindsOfBinding)
{
    TestDI& in = Make("Cfg = { KeyPrimaryPause = 'Escape', KeyAlternativePause = 'Escape' }");
    in.BindMessageKey(3, 27);
    in.BindMessageKey(5, 27);
    EXPECT_EQ(in.GetMessageKey(3), 0);
    EXPECT_EQ(in.GetMessageKey(5), 27);
    in.BindKey(6, 27, String());
    EXPECT_EQ(in.GetMessageKey(5), 0);
    EXPECT_EQ(in.KeyPrimaryPause, 0) << "the first menu key holding it";
    EXPECT_EQ(in.KeyAlternativePause, 27) << "only one";
    in.BindKey(6, 256, String());
    in.BindKey(6, -1, String());
    in.BindMessageKey(18, 5);
    in.BindMessageKey(-1, 5);
    // Key 255 is looked at because -1 cut down to a byte would land there.
    EXPECT_EQ(in.GetKeyAction(255), 0) << "codes outside 0 to 255 are ignored";
}

TEST_F(InputTest, BoundActionsFollowTheKeys)
{
    TestDI& in = Make("Cfg = { KeyPrimaryNextWeapon = 'E', KeyPrimaryWeapon2 = '2', KeyPrimaryWeapon3 = '3', "
                      "KeyPrimaryFire = 'F', KeyPrimaryAlternativeFire = 'G' }");
    in.Press('E');
    in.Tick();
    EXPECT_TRUE(in.GetAction(8));
    in.Tick();
    EXPECT_FALSE(in.GetAction(8)) << "next weapon lasts one frame";

    in.Press('2');
    in.Tick();
    EXPECT_TRUE(in.GetAction(11));
    in.Press('3');
    in.Tick();
    EXPECT_TRUE(in.GetAction(12));
    EXPECT_FALSE(in.GetAction(11)) << "a weapon slot clears the others";

    in.voiceMessages = true;
    in.Press('2');
    in.Tick();
    EXPECT_FALSE(in.GetAction(11)) << "the voice-message list takes the digits";
    in.voiceMessages = false;

    // The fire bits are set from the status the previous frame left, so they run one Tick behind
    // it: the press shows on the second Tick, and the release clears the bit only on the third.
    in.Press('F');
    in.Tick();
    EXPECT_FALSE(in.GetAction(6)) << "fire follows the status, which the next frame shows";
    in.Tick();
    EXPECT_TRUE(in.GetAction(6));
    in.FireSwitched = true;
    in.Tick();
    EXPECT_FALSE(in.GetAction(6));
    EXPECT_TRUE(in.GetAction(7)) << "switched fire exchanges the bits";
    in.FireSwitched = false;
    in.Release('F');
    in.Tick();
    in.Tick();
    EXPECT_TRUE(in.GetAction(6)) << "until the release is delivered";
    in.Tick();
    EXPECT_FALSE(in.GetAction(6));

    in.console = true;
    in.Press('E');
    in.Tick();
    EXPECT_FALSE(in.GetAction(8)) << "no actions while the console is open";
}

// Action 19 never sets its own bit: it selects bit 12, the one the third weapon slot uses, and
// marks that slot in Game.SwitchFire. Only entry 3 of the seven is true.
TEST_F(InputTest, SwitchedWeaponSlotsRunTheirFlags)
{
    TestDI& in = Make();
    in.BindKey(19, '9', String());
    in.Press('9');
    in.Tick();
    EXPECT_TRUE(in.GetAction(12));
    EXPECT_TRUE(in.GetAction(19) == false);
    GScript.DoString("Flags = '' for i = 1, 7 do Flags = Flags .. tostring(Game.SwitchFire[i]) .. ' ' end");
    EXPECT_STREQ(GScript.Globals()["Flags"].GetString(), "false false true false false false false ");
    in.Release('9');
    in.Tick();
    // The bit is gone after a single Tick, a frame before this release would show as status 3.
    EXPECT_FALSE(in.GetAction(12));
}

TEST_F(InputTest, MenuKeysSetTheirBitsForAFrameAndTheScoreboardWhileHeld)
{
    // 'P' is given both to pause and to fire, to see which of the two keeps it.
    TestDI& in = Make("Cfg = { KeyPrimaryPause = 'P', KeyPrimaryScoreboard = 'Tab', KeyPrimaryFire = 'P' }");
    in.Press('P');
    in.Press(9);
    in.Tick();
    EXPECT_EQ(in.GetUIActionStatus(), InputSystem::UIPause | InputSystem::UIScoreboard);
    in.Tick();
    EXPECT_EQ(in.GetUIActionStatus(), InputSystem::UIScoreboard);
    EXPECT_FALSE(in.GetAction(6)) << "the pause key claims the key before its fire binding";
    in.Release(9);
    // One Tick is enough here: the scoreboard bit does not wait for the late release.
    in.Tick();
    EXPECT_EQ(in.GetUIActionStatus(), 0u);
}

TEST_F(InputTest, MessageKeysAndLuaCommandsRunAfterTheEvents)
{
    TestDI& in = Make("Cfg = { MessagesKeys = { 'M' } } function Hud_OnSayTo(n) Record('say ' .. n) end");
    in.BindKey(0, 'K', String("Record('100% sure')"));
    in.BindKey(0, 'L', String("Record('second')"));
    in.Press('K');
    in.Press('L');
    in.Tick();
    EXPECT_EQ(Logged(), "100% sure,second") << "a '%' in a bound text arrives unchanged";
    in.Press('M');
    in.Tick();
    in.Release('M');
    in.Tick();
    in.Tick();
    // 'K' and 'L' are still down in these later frames, yet each text ran once. The first message
    // slot reaches Hud_OnSayTo as 1, and only once over its press and release.
    EXPECT_EQ(Logged(), "100% sure,second,say 1");
    EXPECT_EQ(in.GetLuaToDoSize(), 0u);
}

TEST_F(InputTest, BindKeyCommandThroughTheScriptsAtLoad)
{
    // Replaces the empty function from SetUp before the system is constructed; Bound then shows
    // that construction called it.
    TestDI& in = Make("function Cfg_BindKeyCommands() Bound = true end Cfg = {}");
    EXPECT_TRUE(GScript.Globals()["Bound"].GetBool());
    (void)in;
}

TEST_F(InputTest, RightAltAsControlAndAltIsOneKeyInWindowMessageMode)
{
    TestDI& in = Make();
    // Control (162) followed by Alt (164) is taken as the right Alt (165). The third press has no
    // Alt after it and stays a Control, so two different keys go down.
    in.Press(162);
    in.Press(164);
    in.Press(162);
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(165), 1);
    EXPECT_EQ(in.GetKeyStatus(164), 0);
    EXPECT_EQ(in.GetKeyStatus(162), 1) << "a Control not followed by Alt stays itself";
    in.Release(162);
    in.Release(164);
    in.Tick();
    in.Tick();
    EXPECT_EQ(in.GetKeyStatus(165), 3);
    EXPECT_EQ(in.GetKeyStatus(162), 2) << "the pair was the right Alt's release; the lone Control is still held";
}

TEST_F(InputTest, CodesOutsideTheTablesAreSkipped)
{
    TestDI& in = Make();
    in.Press(-1); // Print Screen
    in.Press(256);
    in.Press(100000);
    in.Release(-7);
    in.Release(300);
    in.Tick();
    // The second Tick is there for the releases, which would not be delivered before it.
    in.Tick();
    EXPECT_EQ(in.GetActiveKeysQuantity(), 0u);
    EXPECT_EQ(in.GetEventQueSize(), 0u);
}

// Actions 0 to 61 are spread over two words, the second starting at 32: action 61 is bit 61 - 32 =
// 29 there. 62 and -1 are ignored, and setting the whole second word keeps only its low 30 bits,
// as 32 + 30 = 62.
TEST_F(InputTest, ActionWordsKeepTheirRanges)
{
    TestDI& in = Make();
    in.SetAction(61, true);
    in.SetAction(62, true);
    in.SetAction(-1, true);
    EXPECT_EQ(in.GetActionStatusEx(), 1u << 29);
    EXPECT_EQ(in.GetActionStatus(), 0u);
    in.SetActionStatusEx(0xFFFFFFFFu);
    EXPECT_EQ(in.GetActionStatusEx(), 0x3FFFFFFFu) << "62 bits";
}
} // namespace

// The SDL layer under the input system: the scan-code table, window
// messages, buffered keyboard and mouse records and a virtual game pad,
// all on SDL's offscreen driver with events pushed as the system would
// send them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/System/MessageHandler.h"
#include "Input/InputTestSupport.h"
#include "Platform/Input/PlatformInput.h"
#include "Platform/Window/PlatformWindow.h"

namespace
{
// The second argument picks the table: false for device records, true for window messages. They
// differ only at the system keys, which have a code in messages alone. A result of 0 means the key
// has no code, and -1 that it is dropped.
TEST(InputKeyTable, KeysFollowTheirPositionOnAUSKeyboard)
{
    struct Case
    {
        SDL_Scancode scan;
        int device, messages;
    };
    const Case cases[] = {
        {SDL_SCANCODE_GRAVE, 223, 223},       // the console key
        {SDL_SCANCODE_KP_ENTER, 252, 252},    // told apart from Enter
        {SDL_SCANCODE_RETURN, 13, 13},
        {SDL_SCANCODE_RALT, 165, 165},
        {SDL_SCANCODE_RCTRL, 163, 163},
        {SDL_SCANCODE_LCTRL, 162, 162},
        {SDL_SCANCODE_LSHIFT, 160, 160},
        {SDL_SCANCODE_RSHIFT, 161, 161},
        {SDL_SCANCODE_KP_7, 103, 103},        // Num Lock on or off
        {SDL_SCANCODE_HOME, 36, 36},          // the cursor block keeps its codes
        {SDL_SCANCODE_PRINTSCREEN, -1, -1},   // dropped
        {SDL_SCANCODE_Q, 'Q', 'Q'},
        {SDL_SCANCODE_0, '0', '0'},
        {SDL_SCANCODE_F12, 123, 123},
        {SDL_SCANCODE_KP_PERIOD, 110, 110},
        {SDL_SCANCODE_PAUSE, 19, 19},
        {SDL_SCANCODE_LGUI, 0, 91},           // only the messages know the system keys
        {SDL_SCANCODE_APPLICATION, 0, 93},
        {SDL_SCANCODE_NONUSBACKSLASH, 0, 0},  // no code
        {SDL_SCANCODE_F13, 0, 0},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(KeyCodeOfScanCode(c.scan, false), c.device) << SDL_GetScancodeName(c.scan);
        EXPECT_EQ(KeyCodeOfScanCode(c.scan, true), c.messages) << SDL_GetScancodeName(c.scan);
    }
    // Numbers outside SDL's range give 0 and must not index the table: one below it, the first one
    // past it, and the largest int.
    EXPECT_EQ(KeyCodeOfScanCode(-1, true), 0);
    EXPECT_EQ(KeyCodeOfScanCode(SDL_NUM_SCANCODES, false), 0);
    EXPECT_EQ(KeyCodeOfScanCode(0x7FFFFFFF, false), 0);
    EXPECT_EQ(ScanCodeOfKeyCode('A'), SDL_SCANCODE_A);
    EXPECT_EQ(ScanCodeOfKeyCode(0), 0);
}

TEST(InputCharacters, KeysTypeTheirCharacters)
{
    // The last argument 0 keeps a video driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(WindowSystemAvailable());
    struct Case
    {
        int key;
        bool shift, control;
        int character;
    };
    // Control turns a letter into its place in the alphabet, so Control+A is 1, but gives nothing
    // for a digit. Both Enter codes type a carriage return, and the keypad types its digit or
    // sign. A result of 0 stands for no character, as for F1 at 112.
    const Case cases[] = {
        {'A', false, false, 'a'}, {'A', true, false, 'A'}, {'A', false, true, 1},  {'1', false, false, '1'},
        {'1', true, false, '!'},  {189, true, false, '_'}, {222, true, false, '"'}, {32, false, false, ' '},
        {103, false, false, '7'}, {106, true, false, '*'}, {13, false, false, '\r'}, {252, false, false, '\r'},
        {8, false, false, 8},     {112, false, false, 0},  {38, false, false, 0},  {'1', false, true, 0},
        {0, false, false, 0},     {255, false, false, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(KeyCodeToCharacter(c.key, c.shift, c.control), c.character)
            << c.key << (c.shift ? " shift" : "") << (c.control ? " control" : "");
}

// Fixture that drives the input system through a real window on SDL's event queue. A test pushes
// events with Key, Motion, Wheel or Button; nothing happens to them until Frame pumps the queue
// and ticks the input object. The results are read back as key statuses, actions, mouse deltas and
// the list of offered keys. The mode, window messages or devices, is chosen by the test with
// SetUseDInput or LockMouse.
class InputDevicesTest : public testing::Test
{
protected:
    // Runs once for each suite, so the game pad suite that derives from this class calls it again.
    // The variables must be set before SDL starts up its video and joystick parts, which read them
    // then.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // SDL drops joystick events while none of its windows has the keyboard focus, unless this
        // hint is set.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        RegisterWindowClass("InputDevicesTest", &MessageHandler::GWindowProc);
    }

    void SetUp() override
    {
        ASSERT_TRUE(WindowSystemAvailable());
        ASSERT_TRUE(GScript.Init());
        // The script needs an empty Cfg_BindKeyCommands to call and a Cfg table to read. The pad
        // is off here, and GamePadTest turns it on after this has run.
        GScript.DoString("function Cfg_BindKeyCommands() end Cfg = { UseGamepad = false }");
        window = CreatePlatformWindow("InputDevicesTest", "input", 0, 0, 320, 240, true);
        ASSERT_NE(window, nullptr);
        ShowPlatformWindow(window, true);
        SetForegroundPlatformWindow(window);
        // Takes the messages left by creating and showing the window out of the queue, so that the
        // first Frame of a test sees only the test's own events.
        Pump();
        in.reset(new TestDI);
        in->top = window;
        in->SetWindow(window);
    }

    void TearDown() override
    {
        // The input object holds the window handle, so it goes before the window does. The Pump
        // after that clears what the closing window leaves, since SDL's queue is shared by all
        // tests in the process.
        in.reset();
        DestroyPlatformWindow(window);
        Pump();
        GScript.Release();
    }

    static void Pump()
    {
        while (PumpWindowMessage(nullptr))
        {
        }
    }

    // SDL events name their window by this number. The helpers below put it in each event, so that
    // it counts as sent to the test window.
    Uint32 WindowId() const { return SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(window))); }

    // Sets only the scan code and leaves the key symbol at 0, because key codes are taken from the
    // position on the keyboard. The repeat flag marks a press the system makes while a key is
    // held.
    void Key(SDL_Scancode scan, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scan;
        SDL_PushEvent(&e);
    }

    // Only the relative movement is filled in; the absolute position stays 0.
    void Motion(int dx, int dy)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }

    // Positive notches turn the wheel forward and arrive as key 253, negative ones arrive as key
    // 254.
    void Wheel(int notches)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        e.wheel.y = notches;
        SDL_PushEvent(&e);
    }

    void Button(int button, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = Uint8(button);
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }

    // One frame of the launcher: the messages, then the engine's tick.
    void Frame()
    {
        // The pump comes first so that events pushed before this call count in the same frame's
        // tick.
        Pump();
        in->Tick();
    }

    WindowHandle window = nullptr;
    std::unique_ptr<TestDI> in;
};

// A status of 1 is a new press, 2 a held key, 3 a released one and 0 an idle one. The four active
// keys are 223, 252, the left button as 1 and the wheel as 253.
TEST_F(InputDevicesTest, WindowMessagesGiveKeysButtonsAndTheWheel)
{
    ASSERT_TRUE(in->InWindowMessageMode());
    Key(SDL_SCANCODE_GRAVE, true);
    Key(SDL_SCANCODE_KP_ENTER, true);
    Key(SDL_SCANCODE_PRINTSCREEN, true);
    Key(SDL_SCANCODE_F13, true);
    Button(SDL_BUTTON_LEFT, true);
    Wheel(1);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(223), 1);
    EXPECT_EQ(in->GetKeyStatus(252), 1);
    EXPECT_EQ(in->GetKeyStatus(1), 1);
    EXPECT_EQ(in->GetMouseStatus(), InputSystem::MouseLeft);
    EXPECT_EQ(in->GetKeyStatus(253), 1);
    EXPECT_EQ(in->GetActiveKeysQuantity(), 4u) << "Print Screen and the unmapped key give nothing";
    Key(SDL_SCANCODE_GRAVE, true, true); // the system's repeat is a further press
    Key(SDL_SCANCODE_GRAVE, false);
    Button(SDL_BUTTON_LEFT, false);
    Frame();
    // A release does not show in its own frame: the key still reads 2 there, and 3 in the next.
    // The wheel has no release and falls from 1 to 0 by itself, and the mouse status drops the
    // button at once.
    EXPECT_EQ(in->GetKeyStatus(223), 2);
    EXPECT_EQ(in->GetKeyStatus(253), 0);
    EXPECT_EQ(in->GetMouseStatus(), 0u);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(223), 3);
    EXPECT_EQ(in->GetKeyStatus(1), 3);
    EXPECT_TRUE(in->StatusesAgree());
}

TEST_F(InputDevicesTest, PrintableKeysNeedTheKeyboardInDeviceMode)
{
    EXPECT_TRUE(in->IsKeyPrintable('Q'));
    EXPECT_EQ(in->KeyToPrintable('Q'), 'q');
    EXPECT_FALSE(in->IsKeyPrintable(112));
    in->SetUseDInput(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    EXPECT_TRUE(in->IsKeyPrintable('Q'));
    // In device mode a key is printable only while there is a keyboard device. Taking it away
    // makes both questions fail for a key that passed just before.
    in->KeyboardDevice = false;
    EXPECT_FALSE(in->IsKeyPrintable('Q'));
    EXPECT_EQ(in->KeyToPrintable('Q'), 0);
    in->KeyboardDevice = true;
}

// The press is thrown away, not kept for later: after the window is back in front, A still reads
// 0.
TEST_F(InputDevicesTest, NothingIsTakenWhileTheWindowIsBehind)
{
    SetForegroundPlatformWindow(nullptr);
    Key(SDL_SCANCODE_A, true);
    Frame();
    SetForegroundPlatformWindow(window);
    Frame();
    EXPECT_EQ(in->GetKeyStatus('A'), 0);
}

// 100000 does not fit in a signed 16-bit value, whose largest is 32767. Cut to 16 bits it would be
// -31072, and a forward turn would come out as a backward one on key 254.
TEST_F(InputDevicesTest, HugeWheelBurstsNeitherWrapNorOverflow)
{
    Wheel(100000);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(253), 1) << "forward stays forward";
    EXPECT_EQ(in->GetKeyStatus(254), 0);
    Wheel(-100000);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(254), 1);
}

// Locking the mouse moves the input from window messages to the devices, and unlocking it moves it
// back and lets the devices go. In device mode a system repeat counts for nothing, so two pushed
// presses offer the key once.
TEST_F(InputDevicesTest, LockingTheMouseReadsTheDevices)
{
    in->LockMouse(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    EXPECT_TRUE(InputDevicesAcquired());
    Key(SDL_SCANCODE_W, true);
    Key(SDL_SCANCODE_W, true, true); // system repeats are not device records
    Frame();
    EXPECT_EQ(in->GetKeyStatus('W'), 1);
    EXPECT_EQ(in->offered.size(), 1u);
    Key(SDL_SCANCODE_W, false);
    Frame();
    Frame();
    EXPECT_EQ(in->GetKeyStatus('W'), 3);
    in->LockMouse(false);
    EXPECT_TRUE(in->InWindowMessageMode());
    EXPECT_FALSE(InputDevicesAcquired());
}

// The press at 1.0 is offered, 1.2 is still inside the pause, and 1.31 brings the first repeat.
// After that 0.03 seconds are too short and 0.06 are enough. The 0.15 seconds before 1.60 still
// give a single repeat, so missed ones are not made up.
TEST_F(InputDevicesTest, DeviceKeysRepeatAfterAPauseAtMostOnceAFrame)
{
    in->SetUseDInput(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    in->BindKey(25, 'N', String());
    Key(SDL_SCANCODE_N, true);
    const double times[] = {1.0, 1.2, 1.31, 1.34, 1.37, 1.40, 1.45, 1.60};
    std::vector<int> repeats;
    for (double t : times)
    {
        in->now = t;
        in->offered.clear();
        Frame();
        repeats.push_back(int(in->offered.size()));
        // The action is cleared by hand after the first press, so that finding it set below proves
        // that a repeat sets it again.
        if (t == 1.0)
            in->SetAction(25, false);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 1}));
    EXPECT_TRUE(in->GetAction(25)) << "a repeat sets its action again";
    Key(SDL_SCANCODE_N, false);
    in->now = 2.0;
    Frame();
    in->offered.clear();
    in->now = 3.0;
    Frame();
    // 78 is the code of N. The release was pushed for the frame at 2.0 but is offered one frame
    // later, at 3.0. A full second has passed by then, and a key still taken for held would have
    // repeated.
    EXPECT_EQ(in->offered, (std::vector<std::string>{"2/3:78"})) << "the release, and no repeat after it";
}

TEST_F(InputDevicesTest, KeysHeldAcrossAModeSwitchDoNotStayDown)
{
    // The menu key has a code in window messages only: its release in device
    // mode gives nothing.
    Key(SDL_SCANCODE_APPLICATION, true);
    Frame();
    ASSERT_EQ(in->GetKeyStatus(93), 1);
    in->SetUseDInput(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    Key(SDL_SCANCODE_APPLICATION, false);
    Frame();
    Frame();
    EXPECT_EQ(in->GetKeyStatus(93), 0);

    // A release still buffered when the devices go.
    Key(SDL_SCANCODE_W, true);
    Frame();
    ASSERT_EQ(in->GetKeyStatus('W'), 1);
    Key(SDL_SCANCODE_W, false);
    in->SetUseDInput(false);
    ASSERT_TRUE(in->InWindowMessageMode());
    // Tick is called without Pump, so the test handles no more messages after the switch. W has to
    // come up through the change of mode itself.
    in->Tick();
    in->Tick();
    EXPECT_EQ(in->GetKeyStatus('W'), 0);
    EXPECT_TRUE(in->StatusesAgree());
}

// At 0.2 a count, 10 and -5 counts give 2.0 and -1.0. The delta belongs to one frame and is 0 in
// the next without motion. With smoothing on, the same 10 counts give half, 1.0, and a tenth of
// that is left for the following frame.
TEST_F(InputDevicesTest, MouseCountsBecomeTheLookDelta)
{
    in->SetUseDInput(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    Motion(10, -5);
    Frame();
    EXPECT_FLOAT_EQ(in->GetMouseDelta().x, 2.0f) << "25 x 3.2 x 0.0025 = 0.2 per count";
    EXPECT_FLOAT_EQ(in->GetMouseDelta().y, -1.0f);
    Frame();
    EXPECT_FLOAT_EQ(in->GetMouseDelta().x, 0.0f);

    in->SetMouseSmooth(true);
    Motion(10, 0);
    Frame();
    EXPECT_FLOAT_EQ(in->GetMouseDelta().x, 1.0f);
    Frame();
    EXPECT_NEAR(in->GetMouseDelta().x, 0.1f, 1e-6);
}

// 10 counts move the cursor by 15 and 4 counts by 6, from 100, 100 to 115, 106. The window is 320
// wide, so the last column the cursor can reach is 319.
TEST_F(InputDevicesTest, MenusMoveTheCursorOneAndAHalfPixelsACountWithinTheView)
{
    in->SetUseDInput(true);
    ASSERT_FALSE(in->InWindowMessageMode());
    in->menu = true;
    in->MousePosition = {100, 100};
    Motion(10, 4);
    Frame();
    int x = 0, y = 0;
    in->GetMousePosition(x, y);
    EXPECT_EQ(x, 115);
    EXPECT_EQ(y, 106);
    EXPECT_FLOAT_EQ(in->GetMouseDelta().x, 0.0f) << "no look while a menu is up";
    Motion(100000, -100000);
    Frame();
    in->GetMousePosition(x, y);
    EXPECT_EQ(x, 319) << "clamped to the view";
    EXPECT_EQ(y, 0);
}

// The right button is key 2 and a backward notch is key 254, the same codes as in message mode.
// The release takes two frames to read 3, while the mouse status is already clear.
TEST_F(InputDevicesTest, DeviceButtonsAndWheelBecomeKeys)
{
    in->SetUseDInput(true);
    Button(SDL_BUTTON_RIGHT, true);
    Wheel(-1);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(2), 1);
    EXPECT_EQ(in->GetKeyStatus(254), 1);
    EXPECT_EQ(in->GetMouseStatus(), InputSystem::MouseRight);
    Button(SDL_BUTTON_RIGHT, false);
    Frame();
    Frame();
    EXPECT_EQ(in->GetKeyStatus(2), 3);
    EXPECT_EQ(in->GetMouseStatus(), 0u);
}

// A slow frame: a held key and the held fire button are let go and pressed
// again before the frame reads the devices. Both read pressed again, the
// button fires, and neither reads up while it is held.
TEST_F(InputDevicesTest, LetGoAndPressedAgainInOneFrameReadsPressed)
{
    in->SetUseDInput(true);
    in->BindKey(6, 1, String()); // fire on the left button
    Key(SDL_SCANCODE_F9, true);
    Button(SDL_BUTTON_LEFT, true);
    Frame();
    Frame();
    ASSERT_EQ(in->GetKeyStatus(120), 2);
    ASSERT_EQ(in->GetKeyStatus(1), 2);
    // The four events fall between two frames, so one tick gets both the release and the new
    // press. What counts is the last state, and the statuses go back to 1 to mark the new press.
    Key(SDL_SCANCODE_F9, false);
    Button(SDL_BUTTON_LEFT, false);
    Key(SDL_SCANCODE_F9, true);
    Button(SDL_BUTTON_LEFT, true);
    Frame();
    EXPECT_EQ(in->GetKeyStatus(120), 1);
    EXPECT_EQ(in->GetKeyStatus(1), 1);
    EXPECT_TRUE(in->GetAction(6));
    EXPECT_EQ(in->GetMouseStatus(), InputSystem::MouseLeft);
    // A release normally shows one frame late. Running three more frames makes sure that the one
    // in the middle does not turn up afterwards and drop the held key.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(in->GetKeyStatus(120), 2) << "still held";
    EXPECT_EQ(in->GetKeyStatus(1), 2);
    EXPECT_TRUE(in->GetAction(6));
    EXPECT_TRUE(in->StatusesAgree());
}

// No event ever releases S in the first part. Its status is frozen at 1 while the focus is away
// and goes to 0 when the focus comes back, so a key let go in another window cannot stay down.
TEST_F(InputDevicesTest, LosingTheFocusDropsHeldKeys)
{
    in->SetUseDInput(true);
    Key(SDL_SCANCODE_S, true);
    Frame();
    ASSERT_EQ(in->GetKeyStatus('S'), 1);
    // The system takes the focus away, and gives it back.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    Frame();
    EXPECT_EQ(in->GetKeyStatus('S'), 1) << "nothing moves while behind";
    // SDL_PushEvent copies the event, so the same one can be changed and sent again.
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    Frame();
    EXPECT_EQ(in->GetKeyStatus('S'), 0) << "the focus change resets the input";
    EXPECT_TRUE(in->StatusesAgree());
    Key(SDL_SCANCODE_S, true);
    Frame();
    EXPECT_EQ(in->GetKeyStatus('S'), 1) << "the devices are acquired again";
}

TEST_F(InputDevicesTest, AFullKeyboardBufferResetsTheInput)
{
    in->SetUseDInput(true);
    Key(SDL_SCANCODE_D, true);
    Frame();
    ASSERT_EQ(in->GetKeyStatus('D'), 1);
    // Pushes more records in one frame than the buffer holds, by turns a press and a release of J.
    // D gets no event here and still falls to 0, since a full buffer resets all the input and not
    // just the key that filled it.
    for (int i = 0; i < KeyboardBufferSize + 10; ++i)
        Key(SDL_SCANCODE_J, (i & 1) == 0);
    Frame();
    EXPECT_EQ(in->GetKeyStatus('D'), 0);
    EXPECT_EQ(in->GetKeyStatus('J'), 0);
    EXPECT_TRUE(in->StatusesAgree());
}

// ---------------------------------------------------------------- game pad

class GamePadTest : public InputDevicesTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Asks for as many axes and buttons as SDL's controller enums have, and no hats. Axis and
        // PadButton can then use the enum values directly as joystick indices.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr);
        InputDevicesTest::SetUp();
        // Must follow the base SetUp, which starts the script host and creates the Cfg table.
        GScript.DoString("Cfg.UseGamepad = true");
    }

    void TearDown() override
    {
        // The input object goes first, while the pad still exists. The joystick is closed before
        // its device is detached, and the subsystem is left last to match the SDL_InitSubSystem in
        // SetUp.
        InputDevicesTest::TearDown();
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // SDL applies virtual values at its next joystick update, so neither helper shows an effect
    // before the next Frame.
    void Axis(SDL_GameControllerAxis axis, int value) { SDL_JoystickSetVirtualAxis(joystick, axis, Sint16(value)); }
    void PadButton(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down); }

    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

// The pad fills in only codes that have no action yet, so the binding has to be made before the
// devices are set up. BindKey takes the action first and the key second: key 1 keeps action 6,
// while the free key 2 gets action 8.
TEST_F(GamePadTest, ThePadIsSetUpWithTheDevicesAndKeepsTheMouseButtons)
{
    in->BindKey(6, 1, String()); // the configuration's fire on the left button
    in->SetUseDInput(true);
    ASSERT_TRUE(in->UsingGamePad());
    EXPECT_EQ(in->GetKeyAction(1), 6) << "the mouse button keeps its binding";
    EXPECT_EQ(in->GetKeyAction(2), 8) << "an unbound mouse code takes the pad's";
    EXPECT_EQ(in->GetKeyAction(5), 6);
    EXPECT_EQ(in->GetKeyAction(7), 5);
}

TEST_F(GamePadTest, ButtonsAreKeysZeroToElevenInTheChosenOrder)
{
    in->SetUseDInput(true);
    ASSERT_TRUE(in->UsingGamePad());
    struct Case
    {
        SDL_GameControllerButton button;
        int key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 2},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 3},   {SDL_CONTROLLER_BUTTON_Y, 6},
        {SDL_CONTROLLER_BUTTON_A, 7},            {SDL_CONTROLLER_BUTTON_BACK, 8},
        {SDL_CONTROLLER_BUTTON_START, 9},        {SDL_CONTROLLER_BUTTON_X, 10},
        {SDL_CONTROLLER_BUTTON_B, 11},
    };
    // Each button takes three frames: the press, the release, and one more in which the release is
    // offered. An entry starting 1/1 is the press and one starting 2/3 the release.
    for (Case const& c : cases)
    {
        in->offered.clear();
        PadButton(c.button, true);
        Frame();
        PadButton(c.button, false);
        Frame();
        Frame();
        EXPECT_EQ(in->offered, (std::vector<std::string>{"1/1:" + std::to_string(c.key),
                                                          "2/3:" + std::to_string(c.key)}))
            << SDL_GameControllerGetStringForButton(c.button);
    }
    in->offered.clear();
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Frame();
    EXPECT_EQ(in->offered, (std::vector<std::string>{"1/1:5"})) << "the right trigger is button 5";
    in->offered.clear();
    PadButton(SDL_CONTROLLER_BUTTON_GUIDE, true);
    Frame();
    // The trigger is still pulled in this frame. It offers nothing either, because in->now has not
    // moved and no repeat is due.
    EXPECT_TRUE(in->offered.empty()) << "button 0 is no key";
    PadButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    Frame();
    EXPECT_TRUE(in->GetUIActionStatus() & InputSystem::UIZoom) << "pad button 3 zooms";
}

// The raw value is scaled to thousandths: 3200 gives 97, inside the dead zone of 100, and 3400
// gives 103 and so 0.103. That already moves the look but sets no action, which takes more than
// 0.15. 6000 gives 183.
TEST_F(GamePadTest, SticksHaveADeadZoneAndDriveMovementAndLook)
{
    in->SetUseDInput(true);
    ASSERT_TRUE(in->UsingGamePad());
    struct Case
    {
        int raw;           // SDL's axis value
        float value;       // the pad's, -1 to 1
        int forwardOrBack; // action set by the left stick's y: 1, 2 or 0
    };
    const Case cases[] = {
        {3200, 0.0f, 0},      // |raw| < 100 of 1000
        {-3200, 0.0f, 0},
        {3400, 0.103f, 0},    // past the dead zone, inside the threshold
        {6000, 0.183f, 2},    // beyond +0.15: backward
        {-6000, -0.183f, 1},  // beyond -0.15: forward
        {32767, 1.0f, 2},
        {-32768, -1.0f, 1},
    };
    // The cases run on one pad without a reset. Going from 6000 to -6000 must therefore clear
    // action 2 as well as set action 1.
    for (Case const& c : cases)
    {
        Axis(SDL_CONTROLLER_AXIS_LEFTY, c.raw);
        Axis(SDL_CONTROLLER_AXIS_RIGHTX, c.raw);
        Frame();
        EXPECT_NEAR(in->GetMoveDelta().y, c.value, 0.001f) << c.raw;
        EXPECT_NEAR(in->GetLookDelta().x, c.value, 0.001f) << c.raw;
        EXPECT_EQ(in->GetAction(1), c.forwardOrBack == 1) << c.raw;
        EXPECT_EQ(in->GetAction(2), c.forwardOrBack == 2) << c.raw;
        // A full deflection gives 1 x 0.75 x 25 x 0.1 = 1.875 in a frame.
        EXPECT_NEAR(in->GetMouseDelta().x, c.value * 0.75f * 25.0f * 0.1f, 0.01f) << c.raw;
    }
}

// Unlike keyboard keys, a held direction has no longer pause before its first repeat. 1.19 is too
// early and 1.21 repeats; 1.3 is only 0.09 later and gives nothing, and 1.42 is 0.21 later and
// repeats again. The status stays at 2, held, through the repeats.
TEST_F(GamePadTest, HeldDirectionsRepeatEveryFifthOfASecond)
{
    in->SetUseDInput(true);
    ASSERT_TRUE(in->UsingGamePad());
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    const double times[] = {1.0, 1.1, 1.19, 1.21, 1.3, 1.42, 1.5};
    std::vector<int> presses;
    for (double t : times)
    {
        in->now = t;
        in->offered.clear();
        Frame();
        presses.push_back(int(in->offered.size()));
    }
    EXPECT_EQ(presses, (std::vector<int>{1, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(in->GetKeyStatus(13), 2) << "pad right shares its code with Enter";
    PadButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    Frame();
    Frame();
    EXPECT_EQ(in->GetKeyStatus(13), 3);
}
} // namespace

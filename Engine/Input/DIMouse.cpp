// The mouse side of the input system: the device records of a frame, the
// cursor the menus use, the look delta the game uses, the wheel as keys and
// mouse locking.

#include "Input/DIInputSystem.h"

#include <climits>
#include <cmath>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// Truncation towards zero that stays inside the int range (and gives 0
// for a value that is not a number).
int TruncToInt(double v)
{
    // NaN is the one value unequal to itself. It has to be caught first, since it would fail both
    // range tests and reach the cast, which is undefined for it.
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// Wheel movement beyond this is dropped anyway: a notch key is produced per
// threshold and frame at most.
constexpr int kWheelLimit = 1 << 24;
} // namespace

// The active view's viewport comes first and the window's client area is the fallback. Callers may
// use the two numbers only when the result is true.
bool DIInputSystem::ViewSize(int& width, int& height) const
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (view && view->MainViewport.Width > 0 && view->MainViewport.Height > 0)
    {
        width = view->MainViewport.Width;
        height = view->MainViewport.Height;
        return true;
    }
    WindowHandle top = TopmostWindow();
    if (!top)
        return false;
    GetPlatformWindowClientSize(top, width, height);
    return width > 0 && height > 0;
}

void DIInputSystem::AddWheel(int units)
{
    // Summed in 64 bits, so the addition cannot overflow before the clamp.
    const long long sum = (long long)WheelAccum + units;
    WheelAccum = int(sum > kWheelLimit ? kWheelLimit : sum < -kWheelLimit ? -kWheelLimit : sum);
}

void DIInputSystem::WheelCheck()
{
    // Written as a negation so that NaN is replaced too. A threshold of 0 would satisfy both tests
    // below with no movement at all and press both notch keys every frame.
    if (!(WheelSensitivity > 0.0f))
        WheelSensitivity = 0.1f;
    if (WheelAccum >= WheelSensitivity * 120.0f)
    {
        PendingDowns.Add(253);
        // The remainder is dropped, not carried over: at sensitivity 1 the threshold is 120 units,
        // and 300 units in one frame still give a single notch.
        WheelAccum = 0;
    }
    if (WheelAccum <= WheelSensitivity * -120.0f)
    {
        PendingDowns.Add(254);
        WheelAccum = 0;
    }
}

void DIInputSystem::MouseTick()
{
    double sumX = 0.0, sumY = 0.0;
    for (;;)
    {
        MouseRecord record{};
        bool taken = false;
        const DeviceRead read = ReadMouseRecord(record, taken);
        if (read == DeviceReadOverflow)
        {
            // The frame is abandoned here: the counts summed so far are discarded and neither the
            // cursor nor the wheel step below runs.
            Reset();
            return;
        }
        if (read == DeviceReadLost)
        {
            // Acquiring needs a window. Without one only the reset happens, and the next tick that
            // reads the loss tries again.
            if (WindowHandle top = TopmostWindow())
                AcquireInputDevices(top);
            Reset();
            return;
        }
        if (!taken)
            break;
        switch (record.kind)
        {
        case MouseRecordX: sumX += record.value; break;
        case MouseRecordY: sumY += record.value; break;
        case MouseRecordWheel:
            // Movement under an open console is thrown away, so it cannot turn into a notch key
            // once the console closes.
            if (ConsoleOpen())
                WheelAccum = 0;
            else
                AddWheel(record.value);
            break;
        case MouseRecordButton0:
        case MouseRecordButton1:
        case MouseRecordButton2:
        {
            // Buttons 0, 1 and 2 become key codes 1, 2 and 4; bit 0x80 of the value tells a press
            // from a release.
            const int key = record.kind == MouseRecordButton0 ? 1 : record.kind == MouseRecordButton1 ? 2 : 4;
            if (record.value & 0x80)
                AddPress(key);
            else
                PendingUps.Add(key);
            break;
        }
        default: break;
        }
    }

    if (MenuActive() || MapSelectShown())
    {
        // Each count moves the cursor 1.5 pixels, so 10 counts move it 15. The look delta is
        // zeroed so that the view stays still and later smoothing starts from rest.
        MousePosition.x = TruncToInt(sumX * 1.5 + MousePosition.x);
        MousePosition.y = TruncToInt(sumY * 1.5 + MousePosition.y);
        MouseDelta.x = MouseDelta.y = 0.0f;
    }
    else
    {
        // Smoothing averages the new counts with the last frame's delta.
        const double sx = SmoothMouse ? (MouseDelta.x + sumX) * 0.5 : sumX;
        const double sy = SmoothMouse ? (MouseDelta.y + sumY) * 0.5 : sumY;
        // With the defaults this is 3.2 * 25 = 80, and 80 * 0.0025 makes one count worth 0.2.
        const double k = double(DIDeltaScale) * double(MouseSensitivity);
        const double dx = k * sx * 0.0025;
        const double dy = k * sy * 0.0025;
        // The step is truncated before it is added: 4 counts at 0.2 leave the cursor where it is,
        // while the look delta keeps the full 0.8.
        MousePosition.x = TruncToInt(double(MousePosition.x) + double(TruncToInt(dx)));
        MousePosition.y = TruncToInt(double(MousePosition.y) + double(TruncToInt(dy)));
        MouseDelta.x = float(dx);
        MouseDelta.y = float(dy);
    }

    int width = 0, height = 0;
    if (ViewSize(width, height))
    {
        // The last valid pixel is width - 1. While locked, the clamped position is then replaced
        // by the centre.
        MousePosition.x = MousePosition.x < 0 ? 0 : MousePosition.x > width - 1 ? width - 1 : MousePosition.x;
        MousePosition.y = MousePosition.y < 0 ? 0 : MousePosition.y > height - 1 ? height - 1 : MousePosition.y;
        if (MouseLocked)
            MousePosition = {width / 2, height / 2};
    }
    // Runs after all records are summed, so the threshold is tested against the whole frame's
    // movement.
    WheelCheck();
}

Vector DIInputSystem::GetMouseDelta()
{
    if (!Win32Mode)
        return MouseDelta;
    // In window-message mode the look is the cursor's distance from the client centre, as last
    // stored by UpdateMousePosition: 40 pixels at sensitivity 25 give 2.5.
    return Vector(float((MousePosition.x - ClientCentre.x) * MouseSensitivity * 0.0025),
                  float((MousePosition.y - ClientCentre.y) * MouseSensitivity * 0.0025), 0);
}

void DIInputSystem::SetMousePosition(int x, int y)
{
    // In device mode MouseTick alone moves the cursor.
    if (!Win32Mode)
        return;
    // Kept in client pixels, the frame of reference every reader uses.
    MousePosition = {x, y};
    if (handle)
        SetPlatformCursorPosition(handle, x, y);
}

void DIInputSystem::UpdateMousePosition()
{
    if (!Win32Mode || !handle || !IsPlatformWindow(handle))
        return;
    int width = 0, height = 0;
    GetPlatformWindowClientSize(handle, width, height);
    // Centre and cursor are refreshed together because GetMouseDelta subtracts one from the other.
    ClientCentre = {width >> 1, height >> 1};
    GetPlatformCursorPosition(handle, MousePosition.x, MousePosition.y);
}

void DIInputSystem::CaptureMouse(bool capture)
{
    if (Win32Mode)
        CapturePlatformMouse(capture);
}

void DIInputSystem::ShowMouse(bool show)
{
    if (!Win32Mode || show == MouseVisible)
        return;
    MouseVisible = show;
    ShowPlatformCursor(show);
}

void DIInputSystem::LockMouse(bool lock)
{
    if (lock == MouseLocked)
        return;
    // Those two screens need the cursor, so the lock is refused and MouseLocked stays false.
    if (Win32Mode && lock && (MapSelectShown() || ClassSelectorShown()))
        return;
    MouseLocked = lock;
    if (lock)
        SwitchToDInput();
    else
        SwitchToWin32();
    // The mode is tested again because the switch above may have changed it.
    if (Win32Mode)
    {
        if (MouseLocked)
        {
            CenterMouse();
            ShowMouse(false);
            CapturePlatformMouse(true);
            if (handle)
                SetPlatformCursorPosition(handle, ClientCentre.x, ClientCentre.y);
        }
        else
        {
            ShowMouse(true);
            CapturePlatformMouse(false);
            CenterMouse();
        }
    }
    // A key held across the switch might have its release reported by the other source, so the
    // state starts afresh.
    Reset();
}

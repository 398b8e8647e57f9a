/*
 * Builds the tables that turn a key code into text and answers questions about what a key types.
 * FillKeyNamesTable writes three arrays indexed by key code: KeyNames for display, EngKeyNames in
 * English and ShortKeyNames for scripts. It works in layers, with a default for every code, then
 * digits and letters, then the named keys, so a later layer replaces an earlier one. The remaining
 * methods pass a scan code, key or layout query to platform helpers, with Win32Mode deciding how
 * some of them are asked.
 */
#include "Input/DIInputSystem.h"
#include "Input/InputLog.h"

#include <cstdio>

#include "Core/System/LogBuffer.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"

namespace
{
// The keys with names beyond the digits and letters: the entry of the
// scripts' "Keys" text table that gives the display name (null: the English
// name is shown), the English name the configuration stores and the short
// name scripts use.
struct NamedKey
{
    int key;
    char const* entry;
    char const* english;
    char const* shortName;
};

// Order does not matter, but a key listed twice would take the names of its later row. A null
// entry suits keys whose label needs no translation, such as F1 or the punctuation keys.
constexpr NamedKey kNamedKeys[] = {
    {1, "LeftMouseButton", "Left Mouse Button", "LMB"},
    {2, "RightMouseButton", "Right Mouse Button", "RMB"},
    {4, "MiddleMouseButton", "Middle Mouse Button", "MMB"},
    {8, "Backspace", "Backspace", "Backspace"},
    {9, "Tab", "Tab", "Tab"},
    {13, "Return", "Return", "Return"},
    {16, "Shift", "Shift", "Shift"},
    {17, "Control", "Control", "Control"},
    {19, "Pause", "Pause", "Pause"},
    {20, "CapsLock", "Caps Lock", "CapsLock"},
    {27, "Escape", "Escape", "Escape"},
    {32, "Space", "Space", "Space"},
    {33, "PageUp", "Page Up", "PgUp"},
    {34, "PageDown", "Page Down", "PgDown"},
    {35, "End", "End", "End"},
    {36, "Home", "Home", "Home"},
    {37, "CursorLeft", "Cursor Left", "Left"},
    {38, "CursorUp", "Cursor Up", "Up"},
    {39, "CursorRight", "Cursor Right", "Right"},
    {40, "CursorDown", "Cursor Down", "Down"},
    {44, "PrintScreen", "PrintScreen", "PrintScreen"},
    {45, "Insert", "Insert", "Insert"},
    {46, "Delete", "Delete", "Delete"},
    {91, "LeftMenu", "Left Menu", "LMenu"},
    {92, "RightMenu", "Right Menu", "RMenu"},
    {93, "FarRightMenu", "Far Right Menu", "FRMenu"},
    {96, "Numpad0", "Numpad 0", "Numpad0"},
    {97, "Numpad1", "Numpad 1", "Numpad1"},
    {98, "Numpad2", "Numpad 2", "Numpad2"},
    {99, "Numpad3", "Numpad 3", "Numpad3"},
    {100, "Numpad4", "Numpad 4", "Numpad4"},
    {101, "Numpad5", "Numpad 5", "Numpad5"},
    {102, "Numpad6", "Numpad 6", "Numpad6"},
    {103, "Numpad7", "Numpad 7", "Numpad7"},
    {104, "Numpad8", "Numpad 8", "Numpad8"},
    {105, "Numpad9", "Numpad 9", "Numpad9"},
    {106, "NumpadMultiply", "Numpad *", "NumpadMulti"},
    {107, "NumpadAdd", "Numpad +", "NumpadAdd"},
    {109, "NumpadMinus", "Numpad -", "NumpadSub"},
    {110, "NumpadDecimal", "Numpad .", "NumpadDec"},
    {111, "NumpadDivide", "Numpad /", "NumpadDiv"},
    {112, nullptr, "F1", "F1"},
    {113, nullptr, "F2", "F2"},
    {114, nullptr, "F3", "F3"},
    {115, nullptr, "F4", "F4"},
    {116, nullptr, "F5", "F5"},
    {117, nullptr, "F6", "F6"},
    {118, nullptr, "F7", "F7"},
    {119, nullptr, "F8", "F8"},
    {120, nullptr, "F9", "F9"},
    {121, nullptr, "F10", "F10"},
    {122, nullptr, "F11", "F11"},
    {123, nullptr, "F12", "F12"},
    {144, "NumLock", "NumLock", "NumLock"},
    {145, "ScrollLock", "ScrollLock", "ScrollLock"},
    {160, "LeftShift", "Left Shift", "LShift"},
    {161, "RightShift", "Right Shift", "RShift"},
    {162, "LeftCtrl", "Left Ctrl", "LCtrl"},
    {163, "RightCtrl", "Right Ctrl", "RCtrl"},
    {164, "LeftAlt", "Left Alt", "LAlt"},
    {165, "RightAlt", "Right Alt", "RAlt"},
    {186, nullptr, ";", "Semicolon"},
    {187, nullptr, "=", "Plus"},
    {188, nullptr, ",", "Comma"},
    {189, nullptr, "-", "Minus"},
    {190, nullptr, ".", "Period"},
    {191, nullptr, "/", "Slash"},
    {192, nullptr, "~", "Tilde"},
    {219, nullptr, "[", "LBracket"},
    {220, nullptr, "\\", "BSlash"},
    {221, nullptr, "]", "RBracket"},
    {222, nullptr, "'", "Quote"},
    {252, "NumpadEnter", "Numpad Enter", "NumpadEnter"},
    {253, "MouseWheelForward", "Mouse Wheel Forward", "WheelFwd"},
    {254, "MouseWheelBack", "Mouse Wheel Back", "WheelBack"},
};

// A string field of a script table, or the fallback.
String TextOr(ScriptObject const& table, char const* name, String const& fallback)
{
    const ScriptObject value = table.IsTable() ? table[name] : ScriptObject();
    return value.IsString() ? String(value.GetString()) : fallback;
}
} // namespace

void DIInputSystem::FillKeyNamesTable()
{
    // Each lookup is made only if the level above exists, so the names can be filled before the
    // scripts are running.
    const ScriptObject txt = GScript.Initialized() ? GScript.Globals()["TXT"] : ScriptObject();
    const ScriptObject keys = txt.IsTable() ? txt["Keys"] : ScriptObject();
    // The scripts supply the display names; without them a key shows its
    // English name ("None" for the unnamed ones).
    const String none = TextOr(txt, "None", String("None"));
    // Every code gets a name first, so codes that the later steps pass over still read as "None".
    // Only the display name uses the scripts' word for it.
    for (int i = 0; i < KeyCount; ++i)
    {
        KeyNames[i] = none;
        EngKeyNames[i] = String("None");
        ShortKeyNames[i] = String("None");
    }
    // The codes of digits and letters equal their characters, '0' to '9' being 48 to 57 and 'A' to
    // 'Z' 65 to 90. The test skips the codes 58 to 64 in between, which stay "None" here.
    for (int c = '0'; c <= 'Z'; ++c)
        if (c <= '9' || c >= 'A')
            KeyNames[c] = EngKeyNames[c] = ShortKeyNames[c] = String(char(c), 1);
    for (NamedKey const& k : kNamedKeys)
    {
        EngKeyNames[k.key] = String(k.english);
        ShortKeyNames[k.key] = String(k.shortName);
        // The English name was stored two lines earlier and serves as the fallback, so that
        // assignment has to come first. Key 8 shows the text under "Backspace" if there is one,
        // while key 112 shows "F1" without a lookup.
        KeyNames[k.key] = k.entry ? TextOr(keys, k.entry, EngKeyNames[k.key]) : EngKeyNames[k.key];
    }
    if (GScript.Initialized())
    {
        // The mouse sensitivity is picked up here as well. A value that is not a number leaves the
        // current setting alone.
        const ScriptObject sensitivity = GScript.Globals()["Cfg"]["MouseSensitivity"];
        if (sensitivity.IsNumber())
            MouseSensitivity = sensitivity.GetFloat();
    }
}

// Win32Mode is passed along because the mapping from scan code to key code depends on the input
// mode.
unsigned DIInputSystem::TranslateKeyCode(unsigned scanCode) const
{
    return unsigned(KeyCodeOfScanCode(int(scanCode), Win32Mode));
}

// True when the key gives a character under the present modifiers. Outside Win32Mode there must be
// a keyboard device, and the key is then tested as if neither Shift nor Control were down.
bool DIInputSystem::IsKeyPrintable(unsigned char key)
{
    if (!Win32Mode && !KeyboardDevice)
        return false;
    // The device state knows no generic Shift or Control.
    const bool shift = Win32Mode && PlatformShiftDown();
    const bool control = Win32Mode && PlatformControlDown();
    return KeyCodeToCharacter(key, shift, control) != 0;
}

// Returns the character, or 0 when there is none or no keyboard device outside Win32Mode. Unlike
// IsKeyPrintable it asks the platform for Shift and Control in both modes. Only the low eight bits
// of the character are kept.
unsigned char DIInputSystem::KeyToPrintable(unsigned char key)
{
    if (!Win32Mode && !KeyboardDevice)
        return 0;
    return static_cast<unsigned char>(KeyCodeToCharacter(key, PlatformShiftDown(), PlatformControlDown()));
}

// Gives no keyboard type: it shows the layout box and returns its constant 1.
int DIInputSystem::GetKBType() { return ShowKeyboardLayout(); }

int DIInputSystem::ShowKeyboardLayout()
{
    const uint32_t layout = PlatformKeyboardLayoutHandle();
    char text[32];
    // Shows the low 16 bits first and the high 16 bits second, so a handle of 0x00010409 reads
    // "0x409 - 0x1". The longest result has 15 characters and fits the buffer.
    std::snprintf(text, sizeof text, "0x%x - 0x%x", unsigned(layout & 0xFFFF), unsigned(layout >> 16));
    ShowMessageBox(text, "Keyboard layout", MessageBoxOk);
    return 1;
}

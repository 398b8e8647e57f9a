#include "Input/DIInputSystem.h"
#include "Input/InputSystem.h"

#include <strings.h>

#include <cstring>

#include "Script/Script.h"

namespace
{
// English names of the keys that have one beyond the digits and letters.
struct KeyName
{
    int key;
    char const* name;
};

constexpr KeyName kEnglishNames[] = {
    {1, "Left Mouse Button"},
    {2, "Right Mouse Button"},
    {4, "Middle Mouse Button"},
    {8, "Backspace"},
    {9, "Tab"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Cursor Left"},
    {38, "Cursor Up"},
    {39, "Cursor Right"},
    {40, "Cursor Down"},
    {44, "PrintScreen"},
    {45, "Insert"},
    {46, "Delete"},
    {91, "Left Menu"},
    {92, "Right Menu"},
    {93, "Far Right Menu"},
    {96, "Numpad 0"},
    {97, "Numpad 1"},
    {98, "Numpad 2"},
    {99, "Numpad 3"},
    {100, "Numpad 4"},
    {101, "Numpad 5"},
    {102, "Numpad 6"},
    {103, "Numpad 7"},
    {104, "Numpad 8"},
    {105, "Numpad 9"},
    {106, "Numpad *"},
    {107, "Numpad +"},
    {109, "Numpad -"},
    {110, "Numpad ."},
    {111, "Numpad /"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {144, "NumLock"},
    {145, "ScrollLock"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Ctrl"},
    {163, "Right Ctrl"},
    {164, "Left Alt"},
    {165, "Right Alt"},
    {186, ";"},
    {187, "="},
    {188, ","},
    {189, "-"},
    {190, "."},
    {191, "/"},
    {192, "~"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "'"},
    {252, "Numpad Enter"},
    {253, "Mouse Wheel Forward"},
    {254, "Mouse Wheel Back"},
};

// Reads one configuration key into a key code; a nil key keeps the code.
void ReadKey(ScriptObject const& cfg, char const* name, unsigned& key)
{
    const ScriptObject value = cfg[name];
    if (value.IsNil())
        return;
    char const* text = value.IsString() ? value.GetString() : nullptr;
    key = unsigned(InputSystem::GetKeyByName(String(text ? text : "")));
}
} // namespace

void InputSystem::Reset()
{
    ActiveKeys.Clear();
    std::memset(KeyStatus, 0, sizeof(KeyStatus));
    ActionStatus[0] = ActionStatus[1] = 0;
    UIActionStatus = 0;
    FireSwitched = false;
    MouseDelta = Vector(0, 0, 0);
}

std::int32_t InputSystem::HandleMessages(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

String InputSystem::GetKeyNameEng(int key)
{
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return String(char(key), 1);
    for (KeyName const& k : kEnglishNames)
        if (k.key == key)
            return String(k.name);
    return String("None");
}

int InputSystem::GetKeyByName(String const& name)
{
    char const* text = name.AsChar() ? name.AsChar() : "";
    for (int key = 0; key < 256; ++key)
    {
        const String eng = GetKeyNameEng(key);
        if (strcasecmp(eng.AsChar(), text) == 0)
            return key;
    }
    return 0;
}

int InputSystem::LoadBindings()
{
    const ScriptObject cfg = GScript.Globals()["Cfg"];
    if (!cfg.IsTable())
        return 1;
    ReadKey(cfg, "KeyPrimaryPause", KeyPrimaryPause);
    ReadKey(cfg, "KeyAlternativePause", KeyAlternativePause);
    return 1;
}

DIInputSystem::DIInputSystem(WindowHandle window) : InputSystem(window) { LoadBindings(); }

void DIInputSystem::Release() {}

// No device layer is wired in yet: keys stay as they are.
void DIInputSystem::Tick() {}

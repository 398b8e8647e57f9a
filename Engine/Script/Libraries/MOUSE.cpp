// MOUSE: the pointer for the scripts: position, movement, buttons,
// sensitivity, smoothing, inversion, showing and locking. Without the input
// system (the dedicated server) the readers answer 0 (IsLocked: true) and
// the setters do nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Input/InputSystem.h"
#include "System/VyxSystem.h"

namespace
{
// Passes the scripts' mouse calls on to the engine's input system and its answers back. Input is
// looked up anew on every call and may be null, so each function tests it before use; no state is
// kept here. Setters read their argument first, with a default for a missing one, and then hand it
// over. The readers push the same number of results with or without an input system, so a script
// can rely on their count.
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }

// The zeros are the answer when there is no input system to fill in the position.
int GetPos(lua_State* L)
{
    Script s(L, 0);
    int x = 0, y = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(x, y);
    s.PushInt(x);
    s.PushInt(y);
    return 2;
}

// Fetches both coordinates, since the input system gives them together, and returns the first.
int X(lua_State* L)
{
    Script s(L, 0);
    int x = 0, y = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(x, y);
    s.PushInt(x);
    return 1;
}

int Y(lua_State* L)
{
    Script s(L, 0);
    int x = 0, y = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(x, y);
    s.PushInt(y);
    return 1;
}

int SetPos(lua_State* L)
{
    Script s(L, 0);
    const int x = s.GetInt(1, 0);
    const int y = s.GetInt(2, 0);
    if (InputSystem* in = Input())
        in->SetMousePosition(x, y);
    return 0;
}

// Asks for the movement once per axis and pushes both parts as numbers, not as integers the way
// GetPos does.
int GetDelta(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushNumber(in ? in->GetMouseDelta().x : 0.0);
    s.PushNumber(in ? in->GetMouseDelta().y : 0.0);
    return 2;
}

// Shared by LB, RB and MB, which differ just in the key code they pass. The script gets the status
// as an integer; note that 0 counts as true in a Lua condition, so it has to be compared.
int ButtonStatus(lua_State* L, int key)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushInt(in ? in->GetKeyStatus(key) : 0);
    return 1;
}

int LB(lua_State* L) { return ButtonStatus(L, 1); }
int RB(lua_State* L) { return ButtonStatus(L, 2); }
int MB(lua_State* L) { return ButtonStatus(L, 4); }

// Called without an argument, this sets 0.11 and does not leave the old value in place.
int SetSensitivity(lua_State* L)
{
    Script s(L, 0);
    const float v = s.GetFloat(1, 0.11f);
    if (InputSystem* in = Input())
        in->SetMouseSensitivity(v);
    return 0;
}

int SetWheelSensitivity(lua_State* L)
{
    Script s(L, 0);
    const float v = s.GetFloat(1, 1.0f);
    if (InputSystem* in = Input())
        in->SetWheelSensitivity(v);
    return 0;
}

int SetSmooth(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (InputSystem* in = Input())
        in->SetMouseSmooth(on);
    return 0;
}

int SetInverse(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (InputSystem* in = Input())
        in->SetInvertMouse(on);
    return 0;
}

// Without an argument this shows the pointer, and Lock locks it; to hide or unlock, a script must
// pass false.
int Show(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (InputSystem* in = Input())
        in->ShowMouse(on);
    return 0;
}

int Lock(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (InputSystem* in = Input())
        in->LockMouse(on);
    return 0;
}

// Without an input system the answer is true, unlike the zeros of the other readers.
int IsLocked(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushBool(in ? in->IsMouseLocked() : true);
    return 1;
}

// The null pair ends the list, so new entries go above it.
luaL_Reg const kMOUSE[] = {
    {"GetPos", GetPos},
    {"X", X},
    {"Y", Y},
    {"SetPos", SetPos},
    {"GetDelta", GetDelta},
    {"LB", LB},
    {"RB", RB},
    {"MB", MB},
    {"SetSensitivity", SetSensitivity},
    {"SetWheelSensitivity", SetWheelSensitivity},
    {"SetSmooth", SetSmooth},
    {"SetInverse", SetInverse},
    {"Show", Show},
    {"Lock", Lock},
    {"IsLocked", IsLocked},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMOUSELibrary() { return kMOUSE; }

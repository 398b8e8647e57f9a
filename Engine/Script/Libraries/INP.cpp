// INP: the player's keys and actions, key names and bindings, and the
// engine clock for the scripts. Without the input system (the dedicated
// server) the readers answer 0 or false and the writers do nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Input/DIInputSystem.h"
#include "Input/InputSystem.h"
#include "Platform/Input/PlatformInput.h"
#include "System/VyxSystem.h"

namespace
{
// Connects Lua scripts to the player's input state and the engine clock through C functions
// gathered in one registration table. Each call reads its arguments from the Lua stack, looks up
// the input system or engine afresh and returns the number of results it pushed. No pointer is
// kept between calls, so a script that runs before the input system exists gets the fallback and a
// later call sees the live state. Action bits sit in the input system as a main word, an extended
// word and a separate UI word, which scripts read and change by mask.
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }

// A bit mask argument: any number, taken modulo 2^32 so that masks with
// bit 31 set (negative or above the int range) keep their bits.
uint32_t Mask(lua_State* L, int position)
{
    // A missing argument and nil both mean an empty mask, so scripts may leave out the second
    // word. Any other value that Lua cannot convert to a number raises a Lua error.
    if (lua_isnoneornil(L, position))
        return 0;
    const double v = luaL_checknumber(L, position);
    // NaN and infinity have no integer value, and converting them below would be undefined.
    if (!std::isfinite(v))
        return 0;
    // fmod keeps the sign and brings the value strictly within 2^32 of zero, so the step to
    // int64_t is in range; narrowing to uint32_t then wraps. -1 becomes 0xFFFFFFFF, 2147483648
    // becomes 0x80000000 and 4294967297 becomes 1.
    return uint32_t(int64_t(std::fmod(std::trunc(v), 4294967296.0)));
}

int Key(lua_State* L)
{
    Script s(L, 0);
    const int key = s.GetInt(1, 0);
    InputSystem* in = Input();
    s.PushInt(in ? in->GetKeyStatus(key) : 0);
    return 1;
}

int Action(lua_State* L)
{
    Script s(L, 0);
    const uint32_t mask = Mask(L, 1);
    const uint32_t ext = Mask(L, 2);
    InputSystem* in = Input();
    bool result = false;
    // The extended mask counts only when the main mask is 0: Action(1, 4) tests the 1 and ignores
    // the 4. One matching bit is enough for true, and two empty masks give false.
    if (in && mask)
        result = (in->GetActionStatus() & mask) != 0;
    else if (in && ext)
        result = (in->GetActionStatusEx() & ext) != 0;
    s.PushBool(result);
    return 1;
}

int SetAction(lua_State* L)
{
    const uint32_t mask = Mask(L, 1);
    const uint32_t ext = Mask(L, 2);
    if (InputSystem* in = Input())
    {
        // As in Action, a non-zero main mask wins and the extended one is then ignored. Bits
        // outside the mask keep their state.
        if (mask)
            in->SetActionStatus(in->GetActionStatus() | mask);
        else if (ext)
            in->SetActionStatusEx(in->GetActionStatusEx() | ext);
    }
    return 0;
}

int RemoveSelectedAction(lua_State* L)
{
    const uint32_t mask = Mask(L, 1);
    const uint32_t ext = Mask(L, 2);
    if (InputSystem* in = Input())
    {
        // Exclusive or flips the masked bits: status 6 with mask 2 becomes 4, and the same call
        // again gives 6.
        if (mask)
            in->SetActionStatus(in->GetActionStatus() ^ mask);
        else if (ext)
            in->SetActionStatusEx(in->GetActionStatusEx() ^ ext);
    }
    return 0;
}

int RemoveAction(lua_State* L)
{
    const uint32_t mask = Mask(L, 1);
    // And-not leaves bits that are already clear as they are, so repeating the call changes
    // nothing. Only the main word is handled here.
    if (InputSystem* in = Input())
        in->SetActionStatus(in->GetActionStatus() & ~mask);
    return 0;
}

int GetActionStatus(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    // A word with bit 31 set reaches the script as a negative number, 0x80000000 as -2147483648.
    // Mask turns it back into the same bits, so a script can pass the result to the other
    // functions.
    s.PushInt(in ? int32_t(in->GetActionStatus()) : 0);
    s.PushInt(in ? int32_t(in->GetActionStatusEx()) : 0);
    return 2;
}

int UIAction(lua_State* L)
{
    Script s(L, 0);
    const uint32_t mask = Mask(L, 1);
    InputSystem* in = Input();
    s.PushBool(in && (in->GetUIActionStatus() & mask) != 0);
    return 1;
}

int RemoveUIAction(lua_State* L)
{
    const uint32_t mask = Mask(L, 1);
    if (InputSystem* in = Input())
        in->SetUIActionStatus(in->GetUIActionStatus() & ~mask);
    return 0;
}

int IsFireSwitched(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushBool(in && in->IsFireSwitched());
    return 1;
}

int Reset(lua_State*)
{
    if (InputSystem* in = Input())
        in->Reset();
    return 0;
}

int Reinit(lua_State*) { return 0; }

int LoadBindings(lua_State*)
{
    if (InputSystem* in = Input())
        in->LoadBindings();
    return 0;
}

int BindKeyCommand(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, "");
    char const* command = s.GetString(2, "");
    if (InputSystem* in = Input())
    {
        // The script names the key by its short name. A lookup that gives 0 or less counts as no
        // key, and the bindings stay as they were.
        const int key = in->GetKeyByShortName(String(name));
        if (key > 0)
            in->BindKey(0, key, String(command));
    }
    return 0;
}

// A String whose AsChar is null reaches the script as an empty string, so the name functions give
// a string in that case too.
void PushName(Script& s, String const& name) { s.PushString(name.AsChar() ? name.AsChar() : ""); }

int GetKeyNameByEngName(lua_State* L)
{
    Script s(L, 0);
    const String name(s.GetString(1, ""));
    InputSystem* in = Input();
    // Without the input system the name functions answer the text "None", not nil or an empty
    // string.
    PushName(s, in ? in->GetKeyNameByEngName(name) : String("None"));
    return 1;
}

int GetShortNameByEngName(lua_State* L)
{
    Script s(L, 0);
    const String name(s.GetString(1, ""));
    InputSystem* in = Input();
    PushName(s, in ? in->GetShortNameByEngName(name) : String("None"));
    return 1;
}

int GetEngNameByShortName(lua_State* L)
{
    Script s(L, 0);
    const String name(s.GetString(1, ""));
    InputSystem* in = Input();
    // The lookup takes two steps: short name to key number, then key number to name.
    PushName(s, in ? in->GetKeyName(in->GetKeyByShortName(name)) : String("None"));
    return 1;
}

int GetAsyncKeyState(lua_State* L)
{
    Script s(L, 0);
    const int key = s.GetInt(1, 0);
    // -32768 is the 16-bit value 0x8000, the bit that the Win32 function of this name sets while a
    // key is held. The platform is asked directly, so this also works without an input system.
    s.PushInt(IsPlatformKeyDown(key) ? -32768 : 0);
    return 1;
}

int GetKBType(lua_State* L)
{
    Script s(L, 0);
    // The calls are made for their effect; the script gets 1 whichever branch runs.
    if (InputSystem* in = Input())
        in->GetKBType();
    else
        DIInputSystem::ShowKeyboardLayout();
    s.PushInt(1);
    return 1;
}

int GetUseDInput(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushBool(in && in->GetUseDInput());
    return 1;
}

int SetUseDInput(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (InputSystem* in = Input())
        in->SetUseDInput(on);
    return 0;
}

int GetDIDeltaScale(lua_State* L)
{
    Script s(L, 0);
    InputSystem* in = Input();
    s.PushNumber(in ? in->GetDIDeltaScale() : 0.0);
    return 1;
}

int SetDIDeltaScale(lua_State* L)
{
    Script s(L, 0);
    const float scale = s.GetFloat(1, 3.0f);
    if (InputSystem* in = Input())
        in->SetDIDeltaScale(scale);
    return 0;
}

int GetTime(lua_State* L)
{
    Script s(L, 0);
    s.PushNumber(GEngine ? GEngine->driver.GetTickCount() : 0.0);
    return 1;
}

int GetLastTimeStep(lua_State* L)
{
    Script s(L, 0);
    s.PushNumber(GEngine ? GEngine->driver.GetLastTimeStep() : 0.0);
    return 1;
}

int GetTimeFromTimerReset(lua_State* L)
{
    Script s(L, 0);
    // Scaled by 1000, so 1.5 reaches the script as 1500, while GetTime and GetLastTimeStep pass on
    // the driver's values unscaled.
    s.PushNumber(GEngine ? GEngine->driver.GetTimeFromTimerReset() * 1000.0 : 0.0);
    return 1;
}

int ResetTimer(lua_State*)
{
    if (GEngine)
        GEngine->ResetTimer();
    return 0;
}

int GetTimeDelta(lua_State* L)
{
    Script s(L, 0);
    s.PushNumber(GEngine ? GEngine->frameTime : 0.0);
    return 1;
}

int SetTimeMultiplier(lua_State* L)
{
    Script s(L, 0);
    // The argument is checked before the engine is looked at, so a wrong type raises a Lua error
    // even when there is no engine. A missing multiplier is passed on as 0.
    const double m = lua_isnoneornil(L, 1) ? 0.0 : luaL_checknumber(L, 1);
    if (GEngine)
        GEngine->SetTimeMultiplier(m);
    return 0;
}

int GetTimeMultiplier(lua_State* L)
{
    Script s(L, 0);
    s.PushNumber(GEngine ? GEngine->timeMultiplier : 0.0);
    return 1;
}

int TakeScreenshot(lua_State*)
{
    if (GEngine)
        GEngine->TakeScreenshot();
    return 0;
}

// A function can be reached from scripts only through its row here; new rows must go above the
// closing null row, where reading stops.
luaL_Reg const kINP[] = {
    {"Key", Key},
    {"Action", Action},
    {"SetAction", SetAction},
    {"RemoveSelectedAction", RemoveSelectedAction},
    {"RemoveAction", RemoveAction},
    {"GetActionStatus", GetActionStatus},
    {"UIAction", UIAction},
    {"RemoveUIAction", RemoveUIAction},
    {"IsFireSwitched", IsFireSwitched},
    {"Reset", Reset},
    {"Reinit", Reinit},
    {"LoadBindings", LoadBindings},
    {"BindKeyCommand", BindKeyCommand},
    {"GetKeyNameByEngName", GetKeyNameByEngName},
    {"GetShortNameByEngName", GetShortNameByEngName},
    {"GetEngNameByShortName", GetEngNameByShortName},
    {"GetAsyncKeyState", GetAsyncKeyState},
    {"GetKBType", GetKBType},
    {"GetUseDInput", GetUseDInput},
    {"SetUseDInput", SetUseDInput},
    {"GetDIDeltaScale", GetDIDeltaScale},
    {"SetDIDeltaScale", SetDIDeltaScale},
    {"GetTime", GetTime},
    {"GetLastTimeStep", GetLastTimeStep},
    {"GetTimeFromTimerReset", GetTimeFromTimerReset},
    {"ResetTimer", ResetTimer},
    {"GetTimeDelta", GetTimeDelta},
    {"SetTimeMultiplier", SetTimeMultiplier},
    {"GetTimeMultiplier", GetTimeMultiplier},
    {"TakeScreenshot", TakeScreenshot},
    {nullptr, nullptr},
};

} // namespace

luaL_Reg const* GetINPLibrary() { return kINP; }

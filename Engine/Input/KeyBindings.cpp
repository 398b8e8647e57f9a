/*
 * Turns the key names in the scripts' Cfg table into key codes, and later answers what a pressed
 * or released key means. LoadBindings empties the old state, then fills three stores: Bindings,
 * indexed by key code, the menu key members, reached through MenuKey, and MessageKeys, one key per
 * message slot. In the last two, 0 stands for unbound, so lookups there turn key 0 away first.
 * BindKey also takes its key out of the other two stores, which makes the order of the loading
 * steps matter. The DIInputSystem methods then match a key against those members and record the
 * result in UIActionStatus or LuaToDo.
 */
#include "Input/DIInputSystem.h"
#include "Input/InputLog.h"
#include "Input/InputSystem.h"

#include <cstdarg>
#include <cstdio>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Script/Script.h"

namespace
{
// Chooses where InputWarning sends its text: the log when true, ReportRefusal when false.
bool gQuiet = false;
} // namespace

void SetInputWarningsQuiet(bool quiet) { gQuiet = quiet; }

// Takes printf-style arguments. The text is formatted once, before the target is chosen, so both
// targets get the same words. Anything past 511 characters is cut off.
void InputWarning(char const* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument to "%s", never as the format, so a percent sign
    // that came from a configuration value is not read as a conversion.
    if (gQuiet)
        GLog.Print("WARNING %s\n", line);
    else
        ReportRefusal("WARNING %s", line);
}

namespace
{
// Pairs an action number with the tail of its configuration key. LoadBindings puts "KeyPrimary" or
// "KeyAlternative" in front, so {5, "Jump"} is read from KeyPrimaryJump and KeyAlternativeJump.
struct ActionKey
{
    int action;
    char const* name;
};

constexpr ActionKey kMoveAndWeapons[] = {
    {1, "MoveForward"}, {2, "MoveBackward"},    {3, "StrafeLeft"},  {4, "StrafeRight"},    {5, "Jump"},
    {6, "Fire"},        {7, "AlternativeFire"}, {8, "NextWeapon"},  {9, "PreviousWeapon"}, {10, "Weapon1"},
    {11, "Weapon2"},    {12, "Weapon3"},        {13, "Weapon4"},    {14, "Weapon5"},
};
// Kept apart from kBothKeys because the passes in LoadBindings differ: these have their
// alternative keys bound in a later pass than their primary ones.
constexpr ActionKey kUseSprintCrouchReload[] = {{28, "Use"}, {26, "Sprint"}, {27, "Crouch"}, {25, "Reload"}};
// Primary and alternative are bound back to back here, before the alternative keys of the other
// two tables. On a shared key those later alternatives therefore win.
constexpr ActionKey kBothKeys[] = {{29, "Melee"}, {30, "QuickThrow"}, {24, "DropWeapon"},
                                   {31, "Kick"},  {32, "Adrenaline"}, {33, "SpecialAttack"}};

// The configuration names of the 13 menu functions, in the order of their
// members (primary, then alternative, except where the members interleave).
struct MenuName
{
    char const* key; // full configuration key
    int member;      // index into the menu keys
};

// Each number must agree with what MenuKey returns for that index. The order is not uniform:
// pause, screenshot and menu have their three primaries at 4 to 6 and their alternatives at 7 to
// 9, while from 10 on each primary is followed directly by its alternative.
constexpr MenuName kMenuKeys[] = {
    {"KeyPrimaryFireSwitch", 0},        {"KeyPrimaryFireSwitchToggle", 1},
    {"KeyAlternativeFireSwitch", 2},    {"KeyAlternativeFireSwitchToggle", 3},
    {"KeyPrimaryPause", 4},             {"KeyPrimaryScreenshot", 5},
    {"KeyPrimaryMenu", 6},              {"KeyAlternativePause", 7},
    {"KeyAlternativeScreenshot", 8},    {"KeyAlternativeMenu", 9},
    {"KeyPrimaryScoreboard", 10},       {"KeyAlternativeScoreboard", 11},
    {"KeyPrimarySayToAll", 12},         {"KeyAlternativeSayToAll", 13},
    {"KeyPrimarySayToTeam", 14},        {"KeyAlternativeSayToTeam", 15},
    {"KeyPrimaryQuickLoad", 16},        {"KeyAlternativeQuickLoad", 17},
    {"KeyPrimaryQuickSave", 18},        {"KeyAlternativeQuickSave", 19},
    {"KeyPrimaryFlashlight", 20},       {"KeyAlternativeFlashlight", 21},
    {"KeyPrimaryZoom", 22},             {"KeyAlternativeZoom", 23},
    {"KeyPrimaryVoiceChat", 24},        {"KeyAlternativeVoiceChat", 25},
};

// A configuration value as a key name: strings as they are, numbers in
// Lua's own text form ("1" names the key 1). False for other types.
bool KeyNameOf(ScriptObject const& value, String& name)
{
    if (value.IsString())
    {
        name = String(value.GetString());
        return true;
    }
    if (value.IsNumber())
    {
        // lua_tostring converts the value on the stack in place, so it works on a pushed copy. The
        // text belongs to Lua and may be collected once popped, hence the String is built before
        // lua_pop.
        lua_State* L = value.GetState();
        value.Push();
        name = String(lua_tostring(L, -1));
        lua_pop(L, 1);
        return true;
    }
    return false;
}
} // namespace

// Of the menu keys only the four fire switch members are reset. The others keep their values, so a
// reload whose Cfg lacks one of them leaves it as it was unless BindKey claims its key.
void InputSystem::ZeroBindings()
{
    for (KeyBinding& b : Bindings)
    {
        b.action = 0;
        b.command = String();
    }
    for (int32_t& k : MessageKeys)
        k = 0;
    KeyPrimaryFireSwitch = KeyPrimaryFireSwitchToggle = 0;
    KeyAlternativeFireSwitch = KeyAlternativeFireSwitchToggle = 0;
}

// Gives a key its action and command, replacing what the key had. Other keys with the same action
// stay bound, which is how one action can have a primary and an alternative key.
void InputSystem::BindKey(int action, int key, String const& command)
{
    if (!ValidKey(key))
        return;
    Bindings[key].action = action;
    Bindings[key].command = command;
    // A key that now drives an action must stop sending a message or triggering a menu function,
    // so it is removed from both other stores.
    ClearMessageBinding(key);
    ClearUIBinding(unsigned(key));
}

// Moves a key to a message slot. Slots already holding that key are emptied first, so it ends up
// in one slot: with key 50 in slot 2, a call with index 4 leaves slot 2 at 0 and slot 4 at 50. An
// index out of range changes nothing.
void InputSystem::BindMessageKey(int index, int key)
{
    if (index < 0 || index >= MessageKeyCount)
        return;
    for (int32_t& k : MessageKeys)
        if (k == key)
            k = 0;
    MessageKeys[index] = key;
}

void InputSystem::ClearUIBinding(unsigned key)
{
    // Unbound members hold 0, so a search for key 0 would match one of them.
    if (key == 0)
        return;
    for (int i = 0; i < MenuKeyCount; ++i)
        if (unsigned(*MenuKey(i)) == key)
        {
            *MenuKey(i) = 0;
            return;
        }
}

void InputSystem::ClearMessageBinding(int key)
{
    if (key <= 0)
        return;
    for (int32_t& k : MessageKeys)
        if (k == key)
            k = 0;
}

// Returns 1 whether or not there was a Cfg table. Without one the old bindings are still cleared,
// because ZeroBindings runs before the test.
int InputSystem::LoadBindings()
{
    const ScriptObject cfg = GScript.Initialized() ? GScript.Globals()["Cfg"] : ScriptObject();
    ZeroBindings();
    if (!cfg.IsTable())
        return 1;

    // A key that is nil keeps what it had; a value that names no key gives
    // key 0; a value that is no name at all is refused.
    auto lookUp = [&](char const* configKey, int& key) {
        const ScriptObject value = cfg[configKey];
        if (value.IsNil())
            return false;
        String name;
        if (!KeyNameOf(value, name))
        {
            InputWarning("Cfg.%s is not a key name; the binding is left out", configKey);
            return false;
        }
        key = GetKeyByName(name);
        return true;
    };
    // An empty command goes with the action, which also wipes a command the key had before.
    auto bind = [&](int action, char const* prefix, char const* name) {
        const String configKey = String(prefix) + name;
        int key = 0;
        if (lookUp(configKey.AsChar(), key))
            BindKey(action, key, String());
    };

    // The order of these passes settles conflicts, since a later BindKey on the same key replaces
    // the earlier one. If KeyPrimaryFire and KeyAlternativeJump name the same key, it first gets
    // action 6 and ends with action 5.
    for (ActionKey const& a : kMoveAndWeapons)
        bind(a.action, "KeyPrimary", a.name);
    for (ActionKey const& a : kUseSprintCrouchReload)
        bind(a.action, "KeyPrimary", a.name);
    for (ActionKey const& a : kBothKeys)
    {
        bind(a.action, "KeyPrimary", a.name);
        bind(a.action, "KeyAlternative", a.name);
    }
    for (ActionKey const& a : kMoveAndWeapons)
        bind(a.action, "KeyAlternative", a.name);
    for (ActionKey const& a : kUseSprintCrouchReload)
        bind(a.action, "KeyAlternative", a.name);

    // Menu keys come after the actions because BindKey clears menu keys. They are stored directly,
    // so an action already bound to the same key stays in Bindings.
    for (MenuName const& m : kMenuKeys)
    {
        int key = 0;
        if (lookUp(m.key, key))
            *MenuKey(m.member) = key;
    }

    const ScriptObject invert = cfg["InvertMouse"];
    // Only a real boolean false turns inversion off. Any other value that is not nil turns it on,
    // even the number 0, which matches what Lua counts as true.
    if (!invert.IsNil())
        InvertMouse = !(invert.IsBool() && !invert.GetBool());

    const ScriptObject messages = cfg["MessagesKeys"];
    if (!messages.IsNil())
    {
        if (!messages.IsTable())
            InputWarning("Cfg.MessagesKeys is not a list of %d key names; the message keys stay unbound",
                         MessageKeyCount);
        else
        {
            const int count = messages.GetCount();
            // A wrong count only warns. The loop below still visits all the slots, skips the
            // missing entries and ignores any extra ones.
            if (count != MessageKeyCount)
                InputWarning("Cfg.MessagesKeys has %d entries, %d expected; only those present are bound", count,
                             MessageKeyCount);
            for (int i = 1; i <= MessageKeyCount; ++i)
            {
                const ScriptObject entry = messages[i];
                if (entry.IsNil())
                    continue;
                String name;
                if (!KeyNameOf(entry, name))
                {
                    InputWarning("Cfg.MessagesKeys[%d] is not a key name; the message key is left out", i);
                    continue;
                }
                const int key = GetKeyByName(name);
                // A repeated key stays with the last entry that names it. If entries 1 and 3 both
                // give key 116, slot 0 goes back to 0 and slot 2 holds 116. Script lists count
                // from 1, the array from 0.
                for (int32_t& k : MessageKeys)
                    if (k == key)
                        k = 0;
                MessageKeys[i - 1] = key;
            }
        }
    }

    // Runs last, since bindings made before ZeroBindings and the passes above would be wiped or
    // replaced.
    GScript.DoString("Cfg_BindKeyCommands()");
    return 1;
}

// ---------------------------------------------------------------- menu keys of the device layer

bool DIInputSystem::BindUIKey(unsigned key)
{
    if (key == 0)
        return false;
    struct Pair
    {
        // References to the members, so the table is built from the current key values on each
        // call without copying them.
        int32_t const& primary;
        int32_t const& alternative;
        uint32_t bit;
    };
    const Pair pairs[] = {
        {KeyPrimaryPause, KeyAlternativePause, UIPause},
        {KeyPrimaryScreenshot, KeyAlternativeScreenshot, UIScreenshot},
        {KeyPrimaryMenu, KeyAlternativeMenu, UIMenu},
        {KeyPrimaryScoreboard, KeyAlternativeScoreboard, UIScoreboard},
        {KeyPrimarySayToAll, KeyAlternativeSayToAll, UISayToAll},
        {KeyPrimarySayToTeam, KeyAlternativeSayToTeam, UISayToTeam},
        {KeyPrimaryQuickLoad, KeyAlternativeQuickLoad, UIQuickLoad},
        {KeyPrimaryQuickSave, KeyAlternativeQuickSave, UIQuickSave},
        {KeyPrimaryFlashlight, KeyAlternativeFlashlight, UIFlashlight},
        {KeyPrimaryZoom, KeyAlternativeZoom, UIZoom},
        {KeyPrimaryVoiceChat, KeyAlternativeVoiceChat, UIVoiceChat},
    };
    for (Pair const& p : pairs)
        if (unsigned(p.primary) == key || unsigned(p.alternative) == key)
        {
            UIActionStatus |= p.bit;
            return true;
        }
    // With a game pad present, key 3 also counts as zoom, but only after the configured keys have
    // been tried.
    if (GamePadDevice && key == 3)
    {
        UIActionStatus |= UIZoom;
        return true;
    }
    return false;
}

// Answers the same question as BindUIKey without touching UIActionStatus. Its key list and the key
// 3 rule have to be kept in step with that method.
bool DIInputSystem::IsUIKey(unsigned key) const
{
    if (key == 0)
        return false;
    const int32_t keys[] = {
        KeyPrimaryPause,        KeyAlternativePause,      KeyPrimaryScreenshot, KeyAlternativeScreenshot,
        KeyPrimaryMenu,         KeyAlternativeMenu,       KeyPrimaryScoreboard, KeyAlternativeScoreboard,
        KeyPrimarySayToAll,     KeyAlternativeSayToAll,   KeyPrimarySayToTeam,  KeyAlternativeSayToTeam,
        KeyPrimaryQuickLoad,    KeyAlternativeQuickLoad,  KeyPrimaryQuickSave,  KeyAlternativeQuickSave,
        KeyPrimaryFlashlight,   KeyAlternativeFlashlight, KeyPrimaryZoom,       KeyAlternativeZoom,
        KeyPrimaryVoiceChat,    KeyAlternativeVoiceChat,
    };
    for (int32_t k : keys)
        if (unsigned(k) == key)
            return true;
    return GamePadDevice && key == 3;
}

// The release side of BindUIKey: it clears the function's bit and returns true when the key was
// one of the pairs below.
bool DIInputSystem::UnbindUIKey(unsigned key)
{
    if (key == 0)
        return false;
    struct Pair
    {
        int32_t const& primary;
        int32_t const& alternative;
        uint32_t bit;
    };
    const Pair cleared[] = {
        {KeyPrimaryPause, KeyAlternativePause, UIPause},
        {KeyPrimaryScreenshot, KeyAlternativeScreenshot, UIScreenshot},
        {KeyPrimaryMenu, KeyAlternativeMenu, UIMenu},
        {KeyPrimaryScoreboard, KeyAlternativeScoreboard, UIScoreboard},
        {KeyPrimarySayToAll, KeyAlternativeSayToAll, UISayToAll},
        {KeyPrimarySayToTeam, KeyAlternativeSayToTeam, UISayToTeam},
        {KeyPrimaryQuickLoad, KeyAlternativeQuickLoad, UIQuickLoad},
        {KeyPrimaryQuickSave, KeyAlternativeQuickSave, UIQuickSave},
    };
    for (Pair const& p : cleared)
        if (unsigned(p.primary) == key || unsigned(p.alternative) == key)
        {
            UIActionStatus &= ~p.bit;
            return true;
        }
    // Flashlight and zoom are claimed and keep their bits for the frame.
    return unsigned(KeyPrimaryFlashlight) == key || unsigned(KeyAlternativeFlashlight) == key ||
           unsigned(KeyPrimaryZoom) == key || unsigned(KeyAlternativeZoom) == key;
}

// Does not run the script itself but leaves the call as text in LuaToDo, replacing what was there.
// Slot numbers are shifted by one for the script, so the key in slot 0 gives "Hud_OnSayTo(1)".
bool DIInputSystem::CheckMessagesKeys(int key)
{
    if (key <= 0)
        return false;
    for (int i = 0; i < MessageKeyCount; ++i)
        if (MessageKeys[i] == key)
        {
            LuaToDo = String::Sprintf("Hud_OnSayTo(%d)", i + 1);
            return true;
        }
    return false;
}

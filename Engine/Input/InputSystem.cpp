/*
 * Turns queued key events into key statuses, after the user interface has had its chance to
 * consume them. SendEvent fills a fixed queue; ProcessEvents first ages the statuses left by the
 * previous walk, then offers each event to the interface chain and records the outcome in KeyTable
 * and ActiveKeys. ActiveKeys lets the ageing and Reset visit just the keys in use instead of all
 * 256. Releases that found the queue full are put at the head of the next frame's queue, and the
 * pending Lua text runs last.
 */
#include "Input/InputSystem.h"

#include <strings.h>

#include "Hud/HUD.h"
#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// Shift and Ctrl, in their general and their left and right codes. ProcessEvents records these
// even when the interface consumes the event, so key combinations still see them.
bool IsModifier(int key) { return key == 16 || key == 17 || (key >= 160 && key <= 163); }

bool SameText(String const& a, char const* b)
{
    // Null text counts as empty, since strcasecmp may not be given a null pointer.
    char const* t = a.AsChar() ? a.AsChar() : "";
    return strcasecmp(t, b ? b : "") == 0;
}
} // namespace

InputSystem::InputSystem(WindowHandle window) : MessageHandler(window)
{
    ZeroBindings();
    for (int i = 0; i < KeyCount; ++i)
        KeyTable[i] = {i, 0};
    // A virtual call in a constructor runs this class's version, so a derived class has to fill in
    // its own names from its own constructor.
    FillKeyNamesTable();
}

std::int32_t InputSystem::HandleMessages(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

void InputSystem::Reset()
{
    for (int i = 0; i < ActiveKeys.Size(); ++i)
        if (ValidKey(ActiveKeys[i]))
            KeyTable[ActiveKeys[i]].status = 0;
    ActiveKeys.Clear();
    // This also ends a walk in progress, because the loop in ProcessEvents tests EventCount on
    // every turn.
    EventCount = 0;
    CarriedReleases.Clear();
    Actions[0] = Actions[1] = 0;
    UIActionStatus = 0;
    MouseStatus = 0;
    FireSwitched = false;
}

bool InputSystem::GetAction(int action) const
{
    if (action < 0 || action >= ActionCount)
        return false;
    // Two words of 32 bits: action 37 is bit 5 of Actions[1].
    return (Actions[action >> 5] >> (action & 31)) & 1u;
}

void InputSystem::SetAction(int action, bool on)
{
    if (action < 0 || action >= ActionCount)
        return;
    const uint32_t bit = 1u << (action & 31);
    if (on)
        Actions[action >> 5] |= bit;
    else
        Actions[action >> 5] &= ~bit;
}

void InputSystem::FillKeyNamesTable()
{
    for (int i = 0; i < KeyCount; ++i)
    {
        KeyNames[i] = String("NoName Key");
        EngKeyNames[i] = String("NoName Key");
        ShortKeyNames[i] = String();
    }
}

String InputSystem::GetKeyName(int key) const { return ValidKey(key) ? KeyNames[key] : KeyNames[0]; }

String InputSystem::GetKeyNameEng(int key) const { return ValidKey(key) ? EngKeyNames[key] : EngKeyNames[0]; }

int InputSystem::GetKeyByName(String const& name) const
{
    for (int key = 0; key < KeyCount; ++key)
        if (SameText(EngKeyNames[key], name.AsChar()))
            return key;
    return 0;
}

int InputSystem::GetKeyByShortName(String const& name) const
{
    // An empty name matches the first key that has no short name.
    for (int key = 0; key < KeyCount; ++key)
        if (SameText(ShortKeyNames[key], name.AsChar()))
            return key;
    return 0;
}

// An unknown name gives key 0's short name, because the lookup falls back to 0.
String InputSystem::GetShortNameByEngName(String const& name) const { return ShortKeyNames[GetKeyByName(name)]; }

int32_t* InputSystem::MenuKey(int index)
{
    // The order is that of the member declarations. A new key needs MenuKeyCount raised as well; a
    // count larger than the list would leave null pointers at its end.
    int32_t* const keys[MenuKeyCount] = {
        &KeyPrimaryFireSwitch,    &KeyPrimaryFireSwitchToggle, &KeyAlternativeFireSwitch,
        &KeyAlternativeFireSwitchToggle, &KeyPrimaryPause,     &KeyPrimaryScreenshot,
        &KeyPrimaryMenu,          &KeyAlternativePause,        &KeyAlternativeScreenshot,
        &KeyAlternativeMenu,      &KeyPrimaryScoreboard,       &KeyAlternativeScoreboard,
        &KeyPrimarySayToAll,      &KeyAlternativeSayToAll,     &KeyPrimarySayToTeam,
        &KeyAlternativeSayToTeam, &KeyPrimaryQuickLoad,        &KeyAlternativeQuickLoad,
        &KeyPrimaryQuickSave,     &KeyAlternativeQuickSave,    &KeyPrimaryFlashlight,
        &KeyAlternativeFlashlight, &KeyPrimaryZoom,            &KeyAlternativeZoom,
        &KeyPrimaryVoiceChat,     &KeyAlternativeVoiceChat,
    };
    return index >= 0 && index < MenuKeyCount ? keys[index] : nullptr;
}

void InputSystem::RemoveActiveKey(int key)
{
    const int i = ActiveKeys.Find(key);
    if (i >= 0)
        ActiveKeys.FastRemove(i);
}

void InputSystem::SendEvent(InputEvent const& event)
{
    if (EventCount < MaxEventQueueSize)
    {
        EventQueue[EventCount++] = event;
        return;
    }
    // A full queue drops presses; a release waits for the next frame, once
    // per key, so that no key stays down.
    if (event.type == EventKeyUp && ValidKey(event.key) && CarriedReleases.Find(event.key) < 0)
        CarriedReleases.Add(event.key);
}

WindowHandle InputSystem::TopmostWindow() const
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    return view ? view->GetTopmostWindow() : nullptr;
}

bool InputSystem::EngineInForeground() const
{
    // The null test matters: with no topmost window and no foreground window, the comparison alone
    // would be true.
    WindowHandle top = TopmostWindow();
    return top && top == GetForegroundPlatformWindow();
}

bool InputSystem::OfferEvent(int menuEvent, int consoleCode, int key)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g)
        return false;
    // The first member to return true ends the offer, so those after it never see the event.
    if (g->menu && g->menu->SendEvent(menuEvent, key, nullptr))
        return true;
    if (g->mapSelect && g->mapSelect->SendEvent(menuEvent, key, nullptr))
        return true;
    if (g->cardBoard && g->cardBoard->SendEvent(menuEvent, key, nullptr))
        return true;
    if (HUD* hud = g->hud)
    {
        if (hud->classSelector.SendEvent(menuEvent, key, nullptr))
            return true;
        if (hud->voiceMessageMenu.SendEvent(menuEvent, key, nullptr))
            return true;
        if (hud->console.SendEvent(consoleCode, key, nullptr))
            return true;
    }
    return false;
}

void InputSystem::ProcessEvents()
{
    // While the engine is in the background nothing moves: statuses do not age, queued events stay
    // queued and the Lua text waits.
    if (!EngineInForeground())
        return;

    // Statuses move on: pressed becomes held, released becomes up; wheel
    // notches, which have no release, end here.
    for (int i = 0; i < ActiveKeys.Size();)
    {
        const int key = ActiveKeys[i];
        if (!ValidKey(key))
        {
            ActiveKeys.FastRemove(i);
            continue;
        }
        KeyInfo& info = KeyTable[key];
        if (key == 253 || key == 254)
        {
            const int action = Bindings[key].action;
            SetAction(action, false);
            // Actions 17 to 23 have a partner 7 lower that is cleared with them, so 17 also clears
            // 10 and 23 clears 16.
            if (action >= 17 && action <= 23)
                SetAction(action - 7, false);
            info.status = 0;
            ActiveKeys.FastRemove(i);
            continue;
        }
        // Ageing comes before the new events, so a pressed (1) or released (3) status set below
        // lasts until the next walk.
        if (info.status == 1)
            info.status = 2;
        else if (info.status == 3)
        {
            info.status = 0;
            ActiveKeys.FastRemove(i);
            continue;
        }
        // Advances only when the entry stays; after a removal another entry may stand at this
        // index.
        ++i;
    }

    // The frame's events in arrival order; a member of the chain may reset
    // the input, which ends the walk.
    for (int i = 0; i < EventCount; ++i)
    {
        // Copied, since handling the event may change the queue.
        const InputEvent event = EventQueue[i];
        const int key = event.key;
        if (!ValidKey(key))
            continue;
        KeyInfo& info = KeyTable[key];
        if (event.type == EventKeyDown)
        {
            // A release reaches this walk a frame after the device gave it,
            // so a press on a released key (3) is the next press, not a
            // repeat: taken as a repeat, the key would read held without
            // ever having been pressed.
            if (info.status == 0 || info.status == 3)
            {
                // A consumed press leaves an up key at 0, so its next repeat is offered as a first
                // press again.
                if (!OfferEvent(1, 1, key) || IsModifier(key))
                {
                    if (info.status == 0)
                        ActiveKeys.Add(key);
                    info.status = 1;
                }
            }
            else if (!OfferEvent(5, 2, key) || IsModifier(key))
                info.status = 2;
        }
        else if (event.type == EventKeyUp)
        {
            // A release whose press was consumed arrives with status 0. The key is listed so that
            // its released status can age back to 0.
            if (info.status == 0)
                ActiveKeys.Add(key);
            if (!OfferEvent(2, 3, key) || IsModifier(key))
                info.status = 3;
            else
            {
                // A consumed release skips status 3 and the key is up at once.
                info.status = 0;
                RemoveActiveKey(key);
            }
        }
    }
    EventCount = 0;

    // Releases that did not fit last time come first in the next frame.
    while (CarriedReleases.Size() > 0 && EventCount < MaxEventQueueSize)
    {
        EventQueue[EventCount++] = {EventKeyUp, CarriedReleases[0]};
        CarriedReleases.Remove(0);
    }

    if (LuaToDo.Len() > 0)
    {
        // Plain text, never a format: a '%' in a bound command stays.
        const String text = LuaToDo;
        // Emptied before the run, so text that the script sets through SetLuaToDo survives for the
        // next walk. Without an initialized script system the text is dropped.
        LuaToDo = String();
        if (GScript.Initialized())
            GScript.DoBuffer(text.AsChar(), text.AsChar());
    }
}

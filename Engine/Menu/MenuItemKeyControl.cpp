/*
 * Two kinds of item rebind keys with the same small state machine: a click sets waiting, a later
 * event delivers the key, and the old holders of that key are cleared before the new one is
 * stored. Key names travel in pairs, a shown name for drawing and an English one that identifies
 * the key to the scripts and the screen. A key row stores the names and clears competing bindings,
 * while the simple item can also bind a message slot in the input system directly.
 */
#include "Menu/MenuItemKeyControl.h"

#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

using namespace menu;

namespace
{
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }

// The scripts' Cfg_ClearKeyBinding(english name), in a protected call; an
// error goes to the log. The name is a call argument, never Lua source.
void ClearScriptBinding(String const& english)
{
    lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr;
    if (!L)
        return;
    // Restoring this height at the end drops whatever is left on the stack, be it an error message
    // or a global that was not a function.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Cfg_ClearKeyBinding");
    if (lua_isfunction(L, -1))
    {
        lua_pushstring(L, Text(english));
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            char const* message = lua_tostring(L, -1);
            GLog.Print("ERROR: Cfg_ClearKeyBinding: %s\n", message ? message : "?");
        }
    }
    lua_settop(L, top);
}

void KeyNames(int key, String& shown, String& english)
{
    // The mask keeps the lookup within codes 0 to 255. Without an input system both names are
    // "None", which reads as unbound.
    InputSystem* in = Input();
    shown = in ? in->GetKeyName(key & 0xFF) : String("None");
    english = in ? in->GetKeyNameEng(key & 0xFF) : String("None");
}

bool IsNone(String const& s) { return s == String("None"); }
} // namespace

// ---------------------------------------------------------------- key rows

String MenuItemKeyControl::mNoneText = "None";

MenuItemKeyControl::MenuItemKeyControl()
{
    type = MenuItemTypeKeyControl;
    if (GScript.Initialized())
    {
        // Read again for each row made, so the shared text follows the script table as it is at
        // that moment. A missing or non-string entry leaves the previous text.
        const ScriptObject none = GScript.Globals()["TXT"]["None"];
        if (none.IsString())
            mNoneText = String(none.GetString());
    }
}

int MenuItemKeyControl::GetColumnUnderMouse()
{
    if (!underMouse)
        return 0;
    int mx, my;
    Mouse(mx, my);
    // Three columns of 300 scaled units, the first being the action's text. The bounds are strict:
    // at scale 1 with screenX 100, x 401 to 699 is column 1 and 701 to 999 is column 2, while 700
    // itself is none.
    const int w = int(scaleX * 300.0f);
    if (screenX + w < mx && mx < screenX + 2 * w)
        return 1;
    if (screenX + 2 * w < mx && mx < screenX + 3 * w)
        return 2;
    return 0;
}

void MenuItemKeyControl::CalcSize()
{
    // Goes past MenuItemList::CalcSize on purpose of its result: a key row holds no list rows, and
    // that method would set the height to 0, which CalcPosition needs for the row spacing.
    MenuItem::CalcSize();
    MenuScreen* screen = Screen();
    width = int(float(screen ? screen->GetMenuWidth() : 0) * scaleX);
    if (MenuItemScroller* s = screen ? screen->GetScroller() : nullptr)
        width -= s->GetWidth();
}

void MenuItemKeyControl::CalcPosition()
{
    UpdateScale();
    float W, H;
    ViewSize(W, H);
    MenuScreen* screen = Screen();
    const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
    screenX = int((W - menuWidth * scaleX) * 0.5f);
    HUD* hud = Hud();
    MenuItemScroller* s = screen ? screen->GetScroller() : nullptr;
    // This local is a height in pixels and hides the visible flag of the item.
    const float visible = s ? float(s->GetScrollerHeight() - 130) * scaleY : 410.0f * scaleY;
    int th = 0;
    if (hud)
    {
        SelectBigFont();
        th = hud->GetTextHeight();
    }
    // Rounded up, so a row that fits only in part still counts: 410 pixels at a text height of 24
    // give 18 rows.
    const int rows = th > 0 ? int(std::ceil(visible / float(th))) : 0;
    if (rows < 1)
    {
        screenY = -1;
        return;
    }
    const int first = screen ? screen->GetFirstShown() : 0;
    const int top = screen ? screen->GetTopPos() : 160;
    // The header stays put while the others move with the first shown row. At scale 1, with top
    // 160, height 20 and first 3, row 5 lands at 3 * 20 + 176 = 236. A row outside the window gets
    // -1, which Render takes as "do not draw".
    if (rowIndex == 0)
        screenY = int(float(top - 10) * scaleY);
    else if (first <= rowIndex && rowIndex < first + rows)
        screenY = int(float(rowIndex - first + 1) * float(height) + float(top + 16) * scaleY);
    else
        screenY = -1;
}

void MenuItemKeyControl::Render()
{
    HUD* hud = Hud();
    if (!visible || screenY == -1 || !hud)
        return;
    SelectBigFont();
    const int w = int(scaleX * 300.0f);
    // The stored name stays the literal "None"; only the drawn text is translated, so the
    // comparison works in every language.
    const String& primary = IsNone(primaryName) ? mNoneText : primaryName;
    const String& alternative = IsNone(alternativeName) ? mNoneText : alternativeName;
    // The header's text is centred in its column and moved 20 units left, while an action's text
    // starts at the left edge.
    const int x0 = rowIndex == 0 ? int(float((w - hud->GetTextWidth(Text(text))) / 2 + screenX) - 20.0f * scaleX)
                                 : screenX;
    const int x1 = int(float((w - hud->GetTextWidth(Text(primary))) / 2 + (w + screenX)) + 20.0f * scaleX);
    const int x2 = screenX + (w - hud->GetTextWidth(Text(alternative))) / 2 + 2 * w;
    if (drawShadow)
    {
        const uint32_t sc = CalcTransColor(0x50000000);
        hud->Print(x0 + 1, screenY + 1, Text(text), sc, false, 1.0f, 800, 600);
        hud->Print(x1 + 1, screenY + 1, Text(primary), sc, false, 1.0f, 800, 600);
        hud->Print(x2 + 1, screenY + 1, Text(alternative), sc, false, 1.0f, 800, 600);
    }
    uint32_t ct, c1, c2;
    if (disabled)
        ct = c1 = c2 = normalColor;
    else
    {
        ct = c1 = c2 = underMouse ? underMouseColor : normalColor;
        if (waiting == 1)
            c1 = disabledColor;
        else if (waiting == 2)
            c2 = disabledColor;
    }
    hud->Print(x0, screenY, Text(text), CalcTransColor(ct), false, 1.0f, 800, 600);
    hud->Print(x1, screenY, Text(primary), CalcTransColor(c1), false, 1.0f, 800, 600);
    hud->Print(x2, screenY, Text(alternative), CalcTransColor(c2), false, 1.0f, 800, 600);
}

bool MenuItemKeyControl::SendEvent(MenuEvent event, int key, void*)
{
    const int column = GetColumnUnderMouse();
    const bool wheel = key == 253 || key == 254;
    if (event != MenuEventUp && !wheel)
        return false;
    if (waiting == 0 && key != 1)
        return false;
    // A click on another column moves the wait there, and a click off the key columns gives 0 and
    // ends it. A click on the column already waiting falls through, so key 1 itself gets bound.
    if (key == 1 && column != waiting)
    {
        PlaySound("menu/menu/key-select", false);
        waiting = column;
        return false;
    }
    // Key 27 ends the wait and leaves both keys as they were.
    if (key == 27)
    {
        waiting = 0;
        return true;
    }
    // Still needed after the test above: a click off the key columns with nothing waiting has
    // column equal to waiting, both 0, and gets this far.
    if (waiting == 0)
        return false;
    String shown, english;
    KeyNames(key, shown, english);
    // Clearing comes before storing, since clearing by the same name afterwards could wipe the key
    // just set here.
    ClearScriptBinding(english);
    PlaySound("menu/menu/key-set", false);
    if (MenuScreen* screen = Screen())
        screen->ClearKeyConfig(english);
    if (waiting == 1)
        SetPrimaryKey(shown, english);
    else
        SetAlternativeKey(shown, english);
    waiting = 0;
    if (InputSystem* in = Input())
    {
        in->ClearUIBinding(unsigned(key));
        in->ClearMessageBinding(key);
    }
    return false;
}

// ---------------------------------------------------------------- simple key

bool MenuItemSimpleKeyConf::sWaiting = false;

MenuItemSimpleKeyConf::~MenuItemSimpleKeyConf()
{
    // A page rebuilt while this item waited must not leave every other
    // simple key item unable to wait.
    if (waiting)
        sWaiting = false;
}

void MenuItemSimpleKeyConf::SetKey(String const& shown, String const& english)
{
    if (shown.Len() > 0 && english.Len() > 0)
    {
        keyName = shown;
        keyEng = english;
    }
    else
    {
        keyName = MenuItemKeyControl::mNoneText;
        keyEng = String("None");
    }
}

void MenuItemSimpleKeyConf::Render()
{
    // Waiting overwrites the item's own colours, so the usual ones are saved before the first
    // change. Being function statics, they come from the first item drawn and serve all items of
    // this class.
    static bool remembered = false;
    static uint32_t rememberedNormal = 0, rememberedUnder = 0;
    text = keyName;
    if (!remembered)
    {
        remembered = true;
        rememberedNormal = normalColor;
        rememberedUnder = underMouseColor;
    }
    if (waiting)
        normalColor = underMouseColor = disabledColor;
    else
    {
        normalColor = rememberedNormal;
        underMouseColor = rememberedUnder;
    }
    MenuItem::Render();
}

bool MenuItemSimpleKeyConf::SendEvent(MenuEvent event, int key, void*)
{
    if (event != MenuEventUp)
        return false;
    MenuScreen* screen = Screen();
    if (!waiting)
    {
        // The shared flag is tested as well as this item's own, so a second item ignores the click
        // while another waits.
        if (!sWaiting && key == 1 && underMouse)
        {
            PlaySound("menu/menu/key-select", false);
            waiting = sWaiting = true;
            if (screen)
                screen->AcceptActiveTextEdit();
        }
        return false;
    }
    // These keys are swallowed without being bound, and the wait goes on.
    if (key == 1 || key == 2 || key == 4 || key == 253 || key == 254)
        return true;
    // Key 27 skips the binding but still plays the sound and ends the wait below.
    if (key != 27)
    {
        String shown, english;
        KeyNames(key, shown, english);
        // Done before SetKey, so that clearing the key's old holder cannot blank the name stored
        // next.
        if (screen && screen->IsKeyInUse(key))
            screen->ClearKey(key);
        SetKey(shown, english);
        InputSystem* in = Input();
        // Slots count from 1 here and from 0 in the input system, so message 3 binds slot 2; 0
        // means no slot.
        if (in && message > 0)
            in->BindMessageKey(message - 1, key);
        if (in && in->GetKeyAction(key) != 0)
            in->BindKey(0, key, String(""));
        if (in)
            in->ClearUIBinding(unsigned(key));
        ClearScriptBinding(english);
    }
    PlaySound("menu/menu/key-set", false);
    // Both flags drop together; with sWaiting left set, no simple key item could start to wait
    // again.
    waiting = sWaiting = false;
    return true;
}

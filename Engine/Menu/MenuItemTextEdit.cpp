/*
 * Edits one line of text in a menu, with a password and a number variant. The text carries colour
 * codes inline, each a "#" and the character after it, and the cursor is an index into that raw
 * string, so the editing methods work to keep it out of the middle of a code. SendEvent switches
 * edit mode on and off and sends keys to the editing methods; Enter ends the edit and stores the
 * text in the script table Cfg. The Render methods only draw, apart from dropping an unfinished
 * code first.
 */
#include "Menu/MenuItemTextEdit.h"

#include <algorithm>
#include <cstring>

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
// A character that is no hex digit counts as 0, so a code such as "#g" still has a colour.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

char HexDigit(int v)
{
    static char const digits[] = "0123456789abcdef";
    return digits[v & 15];
}

// Colours are single hex digits: 10 gives "#a", and 16 wraps to "#0" by the mask in HexDigit.
std::string Code(int colour) { return std::string{'#', HexDigit(colour)}; }

// The colour of the last code in s, walking codes as the printer does; 0
// when there is none.
int LastCodeColour(std::string const& s)
{
    // Stepping over the character after "#" matters: in "##1" the code is "##" with colour 0, and
    // the "1" is a visible character.
    int colour = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '#' && i + 1 < s.size())
            colour = HexValue(s[++i]);
    return colour;
}

bool StartsWithCode(std::string const& s) { return s.size() >= 2 && s[0] == '#'; }
bool EndsWithCode(std::string const& s) { return s.size() >= 2 && s[s.size() - 2] == '#'; }

// Accepts plain ASCII names only; null, empty and a leading digit are refused.
bool IsIdentifier(char const* s)
{
    if (!s || !*s)
        return false;
    auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!first(s[0]))
        return false;
    for (char const* p = s + 1; *p; ++p)
        if (!first(*p) && !(*p >= '0' && *p <= '9'))
            return false;
    return true;
}

InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }
} // namespace

// Sets Cfg[option] to the text as a string and then calls Cfg:Save(). The text is pushed as a
// value and not built into script source, so quotes in it need no escaping.
bool StoreConfigText(char const* option, char const* text)
{
    if (!IsIdentifier(option))
    {
        GLog.Print("WARNING: a menu edit's config option \"%s\" is no plain name; the text is not stored\n",
                   option ? option : "");
        return false;
    }
    lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr;
    if (!L)
        return false;
    // Remembered so that each later way out puts the Lua stack back to the height it had.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Cfg");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        GLog.Print("WARNING: no Cfg table; the menu edit's text for %s is not stored\n", option);
        return false;
    }
    lua_pushstring(L, option);
    lua_pushstring(L, text ? text : "");
    // With key and value pushed the table is at -3. The call pops both, which leaves the table on
    // top for the lookup of Save.
    lua_rawset(L, -3);
    lua_getfield(L, -1, "Save");
    bool ok = true;
    if (lua_isfunction(L, -1))
    {
        // The method call needs the table as its first argument; it lies just under the function.
        // A failing Save is logged and makes the result false, though the value is already in the
        // table. Without a Save function the result is still true.
        lua_pushvalue(L, -2); // self
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            char const* message = lua_tostring(L, -1);
            GLog.Print("ERROR: Cfg:Save(): %s\n", message ? message : "?");
            ok = false;
        }
    }
    lua_settop(L, top);
    return ok;
}

// ---------------------------------------------------------------- text and cursor

void MenuItemTextEdit::DropLoneHash()
{
    // Steps by whole codes: "ab#" goes 0, 1, 2, 4, past its size of 3, so the "#" is dropped,
    // while "##" ends exactly at 2 and stays. A "#" left at the end would take the next character
    // put after it as its colour.
    size_t i = 0;
    while (i < edit.size())
        i += edit[i] == '#' ? 2 : 1;
    // The walk stops one past the end exactly when the last "#" has no
    // digit after it.
    if (i > edit.size())
        edit.pop_back();
    cursor = std::clamp(cursor, 0, int(edit.size()));
}

void MenuItemTextEdit::SetEditText(String const& t)
{
    edit = Text(t);
    DropLoneHash();
    cursor = int(edit.size());
}

void MenuItemTextEdit::SetCursor(int c) { cursor = std::clamp(c, 0, int(edit.size())); }

void MenuItemTextEdit::SkipCodes()
{
    // The loop tests for a "#" at the cursor, so the cursor must not start inside a code. In
    // "#1#2a" both 0 and 1 end at 4, in front of the "a".
    LeaveCode();
    while (cursor + 1 < int(edit.size()) && edit[size_t(cursor)] == '#')
        cursor += 2;
    cursor = std::clamp(cursor, 0, int(edit.size()));
}

int MenuItemTextEdit::GetTextLength() const
{
    // Counts visible characters only, so "#1ab" has length 2 and codes do not use up maxLength.
    int n = 0;
    for (size_t i = 0; i < edit.size(); ++i)
    {
        if (edit[i] == '#')
            ++i;
        else
            ++n;
    }
    return n;
}

// The cursor moves by visible characters: codes are stepped over as the
// printer reads them (a "#" and the character after it), so a run of codes
// never traps it. It stands in front of a character, behind that
// character's codes.
void MenuItemTextEdit::OnCursorLeft()
{
    if (cursor <= 0)
        return;
    // Searched from the start because only a full walk tells whether a "#" opens a code. In "a#1b"
    // the cursor goes from 4 to 3, behind the code, and then to 0.
    int last = -1; // the last visible character before the cursor
    for (int i = 0; i < int(edit.size()) && i < cursor; ++i)
    {
        if (edit[size_t(i)] == '#' && i + 1 < int(edit.size()))
            ++i;
        else
            last = i;
    }
    // None (only codes before the cursor): it stays.
    if (last >= 0)
        cursor = last;
}

void MenuItemTextEdit::OnCursorRight()
{
    const int len = int(edit.size());
    if (cursor >= len)
        return;
    // In front of codes the move counts from the character they colour.
    SkipCodes();
    // In "#1a#2b" a move from 0 first skips to 2, steps over the "a" to 3, and skips the next code
    // to 5.
    cursor = std::min(cursor + 1, len);
    SkipCodes();
}

void MenuItemTextEdit::LeaveCode()
{
    cursor = std::clamp(cursor, 0, int(edit.size()));
    for (int i = 0; i < int(edit.size()); ++i)
        if (edit[size_t(i)] == '#' && i + 1 < int(edit.size()))
        {
            // The cursor is between "#" and its character; inserting or cutting there would break
            // the code, so it moves behind it.
            if (i + 1 == cursor)
            {
                cursor = i + 2;
                return;
            }
            ++i;
        }
}

int MenuItemTextEdit::FindUnderCursorColor()
{
    underCursorColor = 0;
    if (type != MenuItemTypeTextEdit)
        return 0;
    // The last code that starts at or before the cursor.
    int colour = 0;
    for (size_t i = 0; i < edit.size() && int(i) <= cursor; ++i)
        if (edit[i] == '#' && i + 1 < edit.size())
            colour = HexValue(edit[++i]);
    underCursorColor = colour;
    return colour;
}

bool MenuItemTextEdit::IsPlayerName() const { return std::strcmp(Text(name), "PlayerName") == 0; }

// Inserts one character at the cursor in currColor, adding or moving codes so that its neighbours
// keep their colours. At maxLength visible characters nothing happens; a maxLength of 0 or less
// sets no limit.
void MenuItemTextEdit::OnPrintable(unsigned char c, bool convert)
{
    if (maxLength > 0 && GetTextLength() >= maxLength)
        return;
    unsigned char ch = c;
    if (convert)
    {
        InputSystem* in = Input();
        // Without an input system the character becomes 0, which the range test below refuses.
        ch = in ? in->KeyToPrintable(c) : 0;
    }
    // A typed "#" would open a code and recolour or hide what follows, so it is refused, as is
    // anything outside 32 to 127.
    if (ch == '#' || ch < 32 || ch >= 128)
        return;
    cursor = std::clamp(cursor, 0, int(edit.size()));
    std::string left = edit.substr(0, size_t(cursor));
    std::string right = edit.substr(size_t(cursor));
    // A code just before the cursor colours the character after it, so it moves to the right part:
    // "#3" and "b" become "" and "#3b".
    if (EndsWithCode(left))
    {
        right = left.substr(left.size() - 2) + right;
        left.resize(left.size() - 2);
    }
    const int underCursor = FindUnderCursorColor();
    size_t afterChar = 0; // index in the new text just past c
    if (ch == ' ')
    {
        // A space gets no code of its own. In the player name, an uncoded character behind it is
        // given the colour at the cursor: a space between "#3a" and "b" makes "#3a #3b".
        if (right.empty() || right[0] == ' ' || right[0] == '#' || !IsPlayerName())
        {
            edit = left + " " + right;
            afterChar = left.size() + 1;
        }
        else
        {
            edit = left + " " + Code(underCursor) + right;
            afterChar = left.size() + 3;
        }
    }
    else
    {
        // prev is the colour in force where the character goes, next the colour the right part
        // begins with. If prev already fits, no code is needed.
        const int prev = LastCodeColour(left);
        const int next = StartsWithCode(right) ? HexValue(right[1]) : prev;
        const int cur = currColor;
        if (prev == cur)
            edit = left + char(ch) + right;
        else if (next == cur)
        {
            // The right part's code moves in front of the new character and serves both: "a" and
            // "#3b" with an "x" in colour 3 make "a#3xb".
            std::string rest = StartsWithCode(right) ? right.substr(2) : right;
            edit = left + Code(next) + char(ch) + rest;
        }
        else if (next == prev && !right.empty())
            edit = left + Code(cur) + char(ch) + Code(next) + right;
        else
            edit = left + Code(cur) + char(ch) + right;
        // One place for a bare character, three with a code before it; SkipCodes then passes any
        // code that follows.
        afterChar = left.size() + (prev == cur ? 1 : 3);
    }
    cursor = int(afterChar);
    SkipCodes();
}

// Deletes the visible character before the cursor and decides what becomes of the codes around it.
// The cases differ by where the nearest "#" lies before the cursor.
void MenuItemTextEdit::OnBackspace()
{
    const int len = int(edit.size());
    cursor = std::clamp(cursor, 0, len);
    if (len == 0 || cursor == 0)
        return;
    auto at = [&](int i) { return edit[size_t(i)]; };
    std::string right = edit.substr(size_t(cursor));
    std::string left;
    if (cursor > 2 && at(cursor - 3) == '#')
    {
        // Left ends with a code and its character.
        if (cursor < len && at(cursor) != ' ' && at(cursor) != '#')
        {
            // The character goes but its code stays, as the next one relies on it: "#3ab" with the
            // cursor at 3 becomes "#3b". Before a space, a code or the end, the code is removed
            // too.
            left = edit.substr(0, size_t(cursor - 1));
            cursor -= 1;
        }
        else
        {
            left = edit.substr(0, size_t(cursor - 3));
            cursor -= 3;
        }
    }
    else if (cursor > 1 && at(cursor - 2) == '#')
    {
        // The cursor stands right after a code: the code stays with right.
        right = edit.substr(size_t(cursor - 2));
        // The character to delete stands before that code. If it has its own code, both go:
        // "#1a#3b" with the cursor at 5 becomes "#3b", cursor 2. With only the code before the
        // cursor, the text stays as it is.
        if (cursor > 4 && at(cursor - 5) == '#')
        {
            left = edit.substr(0, size_t(cursor - 5));
            cursor -= 3;
        }
        else if (cursor > 2)
        {
            left = edit.substr(0, size_t(cursor - 3));
            cursor -= 1;
        }
        else
            left = edit.substr(0, size_t(cursor - 2));
    }
    else
    {
        left = edit.substr(0, size_t(cursor - 1));
        cursor -= 1;
    }
    edit = left + right;
    LeaveCode();
}

void MenuItemTextEdit::OnDelete()
{
    cursor = std::clamp(cursor, 0, int(edit.size()));
    // A cursor in front of a code (the start of the text) deletes the
    // character that the code colours, not the code.
    SkipCodes();
    const int len = int(edit.size());
    if (len == 0 || cursor >= len)
        return;
    std::string left = edit.substr(0, size_t(cursor));
    std::string right = edit.substr(size_t(cursor + 1));
    // With the character gone, its code would stand directly before another and colour nothing:
    // deleting "a" from "#1a#2b" leaves "#2b".
    if (StartsWithCode(right) && EndsWithCode(left))
        left.resize(left.size() - 2);
    // Deleting the only character of "#1a" would leave a bare code, so the text becomes truly
    // empty.
    if (left.size() == 2 && left[0] == '#' && right.empty())
    {
        left.clear();
        cursor = 0;
    }
    edit = left + right;
    LeaveCode();
}

void MenuItemTextEdit::OnEnter()
{
    PlaySound("menu/menu/key-set", false);
    // The screen is told only if this item was being edited. The text is stored as it stands,
    // colour codes included.
    if (editMode)
        if (MenuScreen* screen = Screen())
            screen->SetActiveTextEdit(false);
    editMode = false;
    if (configOption.Len() > 0)
        StoreConfigText(Text(configOption), edit.c_str());
}

// ---------------------------------------------------------------- size and drawing

void MenuItemTextEdit::CalcSize()
{
    MenuItem::CalcSize();
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    // A plain edit reserves room for maxLength letters "W", so its width does not change while
    // typing; the other kinds grow with their text. The " _" added below is room for the gap and
    // the cursor mark.
    if (type == MenuItemTypeTextEdit)
        width = hud->GetTextWidth("W") * maxLength;
    else
        width += hud->GetTextWidth(edit.c_str());
    width += hud->GetTextWidth(" _");
}

// Takes the text to show as an argument, because the number edit may show a word in place of its
// content.
void MenuItemTextEdit::RenderText(std::string const& shown)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    MenuItem::Render();
    FindUnderCursorColor();
    SelectBigFont();
    if (drawShadow)
        hud->Print(screenX + 1, screenY + 1, Text(text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    const uint32_t labelColour = disabled ? disabledColor : underMouse ? underMouseColor : normalColor;
    const uint32_t textColour = disabled || editMode ? disabledColor : labelColour;
    hud->Print(screenX, screenY, Text(text), CalcTransColor(labelColour), false, 1.0f, 800, 600);
    const int x = screenX + hud->GetTextWidth(Text(text)) + hud->GetTextWidth(" ");
    const bool coloured = IsPlayerName();
    // Only the player name is printed with its codes as colours. The earlier setting is kept and
    // restored at the end, so that the items drawn next are not affected.
    const bool was = hud->UseMultiColor(coloured);
    if (drawShadow)
        hud->Print(x + 1, screenY + 1, shown.c_str(), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    hud->Print(x, screenY, shown.c_str(), CalcTransColor(coloured ? normalColor : textColour), false, 1.0f, 800,
               600);
    if (editMode)
    {
        // The mark stands where the text before the cursor ends. The limit covers a shown text
        // shorter than the cursor index.
        const std::string before = shown.substr(0, std::min(size_t(cursor), shown.size()));
        const int cx = x + hud->GetTextWidth(before.c_str());
        if (drawShadow)
            hud->Print(cx + 1, screenY + 1, "_", CalcTransColor(0x50000000), false, 1.0f, 800, 600);
        hud->Print(cx, screenY, "_", CalcTransColor(normalColor), false, 1.0f, 800, 600);
    }
    hud->UseMultiColor(was);
}

void MenuItemTextEdit::Render()
{
    if (!visible)
        return;
    DropLoneHash();
    RenderText(edit);
}

void MenuItemPassword::Render()
{
    if (!visible)
        return;
    HUD* hud = Hud();
    if (!hud)
        return;
    MenuItem::Render();
    SelectBigFont();
    if (drawShadow)
        hud->Print(screenX + 1, screenY + 1, Text(text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    const uint32_t c = disabled || editMode ? disabledColor : underMouse ? underMouseColor : normalColor;
    hud->Print(screenX, screenY, Text(text), CalcTransColor(c), false, 1.0f, 800, 600);
    // One star for each stored character, 254 at most; the text itself is not printed.
    const std::string stars(std::min<size_t>(edit.size(), 254), '*');
    const int x = screenX + hud->GetTextWidth(Text(text)) + hud->GetTextWidth(" ");
    if (drawShadow)
        hud->Print(x + 1, screenY + 1, stars.c_str(), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    hud->Print(x, screenY, stars.c_str(), CalcTransColor(c), false, 1.0f, 800, 600);
    if (editMode)
    {
        const int cx = screenX + width - hud->GetTextWidth("_");
        if (drawShadow)
            hud->Print(cx + 1, screenY + 1, "_", CalcTransColor(0x50000000), false, 1.0f, 800, 600);
        hud->Print(cx, screenY, "_", CalcTransColor(c), false, 1.0f, 800, 600);
    }
}

// ---------------------------------------------------------------- events

namespace
{
// A missing item, or no screen, counts as not under the mouse.
bool Over(MenuScreen* screen, char const* item)
{
    MenuItem* i = screen ? screen->FindItem(item) : nullptr;
    return i && i->CheckIfUnderMouse();
}

// The picker and button items that keep an edit going when clicked.
char const* const kKeepers[] = {"ColorPicker", "CharPicker", "OKButton", "BackButton"};
} // namespace

bool MenuItemTextEdit::SendEvent(MenuEvent event, int key, void*)
{
    if (disabled)
        return false;
    MenuScreen* screen = Screen();
    if (event == MenuEventUp && key == 1)
    {
        // A click on an item not being edited starts the edit with the cursor at the end. Other
        // left releases go on to decide whether the edit stops.
        if (underMouse && !editMode)
        {
            if (screen)
                screen->AcceptActiveTextEdit();
            // Set after the others are accepted: accepting them clears it.
            if (screen)
                screen->SetActiveTextEdit(true);
            editMode = true;
            cursor = int(edit.size());
            return false;
        }
        bool stop;
        if (screen && screen->FindItem("ColorPicker"))
        {
            stop = true;
            // On a screen with a colour picker the edit stops only if all four items exist and the
            // mouse is over none of them.
            for (char const* k : kKeepers)
                if (!screen->FindItem(k) || Over(screen, k))
                    stop = false;
        }
        else
        {
            stop = true;
            // Without a colour picker the mouse does not matter: the edit goes on if any of the
            // other three items exists.
            for (int i = 1; i < 4; ++i)
                if (screen && screen->FindItem(kKeepers[i]))
                    stop = false;
        }
        if (stop)
        {
            if (editMode && screen)
                screen->SetActiveTextEdit(false);
            editMode = false;
        }
        return false;
    }
    if (!editMode || key == 121)
        return false;
    if (event != MenuEventDown && event != MenuEventRepeat)
        return underMouse;
    // A press on one of these items is passed on with false and not taken as input for the text.
    if (key == 1)
        for (char const* k : kKeepers)
            if (Over(screen, k))
                return false;
    switch (key)
    {
    case 36: OnHome(); return true;
    case 35: OnEnd(); return true;
    case 37: OnCursorLeft(); return true;
    case 39: OnCursorRight(); return true;
    case 13:
        // Runs before the action is set, so the text has been handed to the config first.
        OnEnter();
        if (screen)
            screen->SetItemAction(action);
        return true;
    case 8: OnBackspace(); return true;
    case 46: OnDelete(); return true;
    default: break;
    }
    InputSystem* in = Input();
    if (key >= 0 && key <= 255 && in && in->IsKeyPrintable(static_cast<unsigned char>(key)))
    {
        // The raw key code is passed with convert set, so OnPrintable asks the input system for
        // the character. True is returned even if the character is refused.
        OnPrintable(static_cast<unsigned char>(key), true);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- number edit

String MenuItemNumEdit::mUnlimitedText;

MenuItemNumEdit::MenuItemNumEdit()
{
    type = MenuItemTypeNumEdit;
    // The word is shared by all number edits and read from the script texts once. If it was not
    // found, the next one constructed tries again.
    if (mUnlimitedText.Len() == 0 && GScript.Initialized())
    {
        const ScriptObject value = GScript.Globals()["TXT"]["Menu"]["Unlimited"];
        if (value.IsString())
            mUnlimitedText = String(value.GetString());
    }
}

void MenuItemNumEdit::Render()
{
    if (!visible)
        return;
    DropLoneHash();
    // Only the display changes: the text stays "0", and it shows as a number again during editing.
    if (zeroUnlimited && !editMode && edit == "0")
        RenderText(Text(mUnlimitedText));
    else
        RenderText(edit);
}

bool MenuItemNumEdit::SendEvent(MenuEvent event, int key, void* data)
{
    if (!(editMode && key != 121 && (event == MenuEventDown || event == MenuEventRepeat)))
    {
        // The release of the left button and the events outside editing go
        // as for a text edit (which would refuse a disabled edit first).
        const bool wasDisabled = disabled;
        // Lifted for this call only and put back before returning, so the flag looks unchanged to
        // the caller.
        disabled = false;
        const bool r = MenuItemTextEdit::SendEvent(event, key, data);
        disabled = wasDisabled;
        return r;
    }
    MenuScreen* screen = Screen();
    if (key == 1)
        for (char const* k : kKeepers)
            if (Over(screen, k))
                return false;
    switch (key)
    {
    case 36: OnHome(); return true;
    case 35: OnEnd(); return true;
    case 37: OnCursorLeft(); return true;
    case 39: OnCursorRight(); return true;
    case 13:
        // An emptied edit is stored as "0", so the config gets a number.
        if (edit.empty())
            edit = "0";
        OnEnter();
        return true;
    case 8: OnBackspace(); return true;
    case 46: OnDelete(); return true;
    default: break;
    }
    InputSystem* in = Input();
    if (key >= 0 && key <= 255 && in && in->IsKeyPrintable(static_cast<unsigned char>(key)))
    {
        // Only the digit keys, 48 to 57, reach the text. Other printable keys still return true,
        // so they count as handled while the edit is active.
        if (key >= 48 && key <= 57)
            OnPrintable(static_cast<unsigned char>(key), true);
        return true;
    }
    return false;
}

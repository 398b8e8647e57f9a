#pragma once

#include <string>

#include "Menu/MenuItem.h"

// The one-line text entry: a label, the edited text and, while editing, a
// caret. The text may hold colour codes ("#" and one hexadecimal digit);
// in the edit named "PlayerName" the edit inserts and removes codes so that
// every typed character keeps the colour it was typed in.
//
// The cursor is an index into the text, codes included. Every operation
// keeps it within 0..length and never inside a code: after a typed
// character it stands behind the codes that follow the character.
class MenuItemTextEdit : public MenuItem
{
public:
    MenuItemTextEdit() { type = MenuItemTypeTextEdit; }

    void Render() override;
    void CalcSize() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    bool IsInEditMode() const { return editMode; }
    void SetEditMode(bool on) { editMode = on; }
    String GetEditText() const { return String(edit.c_str()); }
    std::string const& EditText() const { return edit; }
    // Replaces the text (a trailing lone "#" dropped) and puts the cursor
    // at its end.
    void SetEditText(String const& t);
    void SetMaxLength(int n) { maxLength = n; }
    int GetMaxLength() const { return maxLength; }
    String const& GetEnterAction() const { return enterAction; }
    void SetEnterAction(String const& a) { enterAction = a; }
    // Limited to 0..15.
    void SetCurrColor(int c) { currColor = c < 0 ? 0 : c > 15 ? 15 : c; }
    int GetCurrColor() const { return currColor; }
    int GetCursor() const { return cursor; }
    void SetCursor(int c);

    // Visible characters: every code (and a lone trailing "#") skipped.
    int GetTextLength() const;
    void OnHome() { cursor = 0; }
    void OnEnd() { cursor = int(edit.size()); }
    void OnCursorLeft();
    void OnCursorRight();
    // The colour of the nearest code at or before the cursor, for a plain
    // edit; 0 for the other kinds or when there is none.
    int FindUnderCursorColor();
    void OnPrintable(unsigned char c, bool convert);
    void OnBackspace();
    void OnDelete();
    // Ends editing; with a config option the text is stored in the
    // configuration (Cfg[option] set to the text as a Lua string, then
    // Cfg:Save()).
    void OnEnter();

protected:
    bool IsPlayerName() const;
    // Past the codes that start at the cursor.
    void SkipCodes();
    // Out of a code the cursor stands in (behind it).
    void LeaveCode();
    void DropLoneHash();
    // The label, then the text at its right; shared by the kinds.
    void RenderText(std::string const& shown);

    bool editMode = false;
    std::string edit;
    int32_t maxLength = 0;
    String enterAction;
    int32_t cursor = 0;
    int32_t currColor = 0;
    int32_t unused = 0;
    int32_t underCursorColor = 0;
};

// A text edit that shows its text as asterisks.
class MenuItemPassword : public MenuItemTextEdit
{
public:
    MenuItemPassword()
    {
        type = MenuItemTypePassword;
        enterAction = String("");
    }
    void Render() override;
};

// A text edit that takes digits only and can show 0 as "unlimited".
class MenuItemNumEdit : public MenuItemTextEdit
{
public:
    MenuItemNumEdit();
    void Render() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetZeroUnlimited(bool on) { zeroUnlimited = on; }
    bool GetZeroUnlimited() const { return zeroUnlimited; }

    // Filled from TXT.Menu.Unlimited by the first constructor that finds it
    // empty.
    static String mUnlimitedText;

private:
    bool zeroUnlimited = false;
};

// Stores text as the value of Cfg[option] (a raw set of a Lua string, the
// option a plain identifier) and calls Cfg:Save(). False, with a warning in
// the log, for an option that is no identifier or without a Cfg table.
bool StoreConfigText(char const* option, char const* text);

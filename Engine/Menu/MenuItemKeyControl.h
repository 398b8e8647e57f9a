#pragma once

#include "Menu/MenuItemList.h"

// One action row of the controls page: the action's text and its primary
// and alternative keys in three columns. A click on a key column waits for
// a key; the next key released there is bound to the column (and leaves
// every other row that held it). Row 0 is the column header; the rows
// scroll together under the screen's scroller.
class MenuItemKeyControl : public MenuItemList
{
public:
    MenuItemKeyControl();

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    void SetPrimaryKey(String const& shown, String const& english)
    {
        primaryName = shown;
        primaryEng = english;
    }
    void SetAlternativeKey(String const& shown, String const& english)
    {
        alternativeName = shown;
        alternativeEng = english;
    }
    String const& GetPrimaryKey() const { return primaryEng; }
    String const& GetAlternativeKey() const { return alternativeEng; }
    String const& GetPrimaryName() const { return primaryName; }
    String const& GetAlternativeName() const { return alternativeName; }
    void SetIndex(int i) { rowIndex = i; }
    int GetIndex() const { return rowIndex; }
    // 0 none, 1 primary, 2 alternative.
    int GetWaiting() const { return waiting; }
    // The key column under the mouse: 0 none, 1 primary, 2 alternative.
    int GetColumnUnderMouse();
    void SetStoredTexts(String const& a, String const& b)
    {
        storedA = a;
        storedB = b;
    }

    // The shown name of an unbound key, shared by the key items: "None"
    // until a key row is made, then TXT.None.
    static String mNoneText;

private:
    String storedA, storedB;
    String primaryName = "None", alternativeName = "None";
    String primaryEng = "None", alternativeEng = "None";
    int32_t rowIndex = 0;
    int32_t waiting = 0;
};

// The frame and scroll area of the key rows: a list that draws no rows. It
// stands behind the rows and is never under the mouse itself: the screen
// gives the mouse to the first item under it, and that must be the row.
class MenuItemKeyList : public MenuItemList
{
public:
    MenuItemKeyList() { type = MenuItemTypeKeyList; }
    void DrawElem(MenuListItem*, int, int, bool) override {}
    bool CheckIfUnderMouse() override { return false; }
};

// One key shown as the item's text, rebound by clicking it and releasing a
// key; it may also bind a chat-message slot. One such item waits at a time
// in the whole program.
class MenuItemSimpleKeyConf : public MenuItem
{
public:
    MenuItemSimpleKeyConf() { type = MenuItemTypeSimpleKeyConf; }
    ~MenuItemSimpleKeyConf() override;
    void Render() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    // Both names, or the unbound text and "None" when either is empty.
    void SetKey(String const& shown, String const& english);
    // Both names empty (the key went to another item).
    void ClearKey()
    {
        keyName = String();
        keyEng = String();
    }
    String const& GetKey() const { return keyEng; }
    String const& GetKeyName() const { return keyName; }
    void SetMessage(int slot) { message = slot; }
    int GetMessage() const { return message; }
    bool IsWaiting() const { return waiting; }
    static bool AnyWaiting() { return sWaiting; }

private:
    bool waiting = false;
    String keyName, keyEng;
    int32_t message = 0;
    static bool sWaiting;
};

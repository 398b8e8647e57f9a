#pragma once

#include <vector>

#include "Menu/MenuItem.h"

class MenuItemBorder;

// The scrolling list of text rows. It owns its rows, its frame (a border
// made on the first placement) and, once it holds more rows than fit, a
// scroller. Clicking selects a row; clicking the selected row again reports
// a double click; both hand the item's action to the screen.
class MenuItemList : public MenuItem
{
public:
    struct MenuListItem
    {
        String text;
        void* user = nullptr; // not owned
    };

    MenuItemList() { type = MenuItemTypeList; }
    ~MenuItemList() override;
    MenuItemList(MenuItemList const&) = delete;
    MenuItemList& operator=(MenuItemList const&) = delete;

    void Render() override;
    void SetPosition(int x, int y) override;
    void SetColors(uint32_t normal, uint32_t disabled, uint32_t underMouse, uint32_t description) override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    virtual void DrawElem(MenuListItem* row, int x, int y, bool header);
    // Appends a row unless one of the same text exists.
    virtual void AddItem(String const& text, void* user);
    virtual void RemoveItem(int index);
    virtual void MoveItemUp(int index);
    virtual void MoveItemDown(int index);
    // Callers pass an index in 0..count - 1 or -1.
    virtual void SelectItem(int index) { selected = index; }
    virtual void SelectItemByName(String const& text);
    virtual void SetMaxHeight(int h);

    int GetNumItems() const { return int(rows.size()); }
    // Null outside 0..count - 1.
    MenuListItem* GetItem(int i) const { return i >= 0 && i < int(rows.size()) ? rows[size_t(i)] : nullptr; }
    MenuListItem* GetFirst() const { return GetItem(header ? 1 : 0); }
    MenuListItem* GetSelected() const { return GetItem(selected); }
    int GetSelectedIndex() const { return selected; }
    MenuListItem* GetDoubleClicked() const { return GetItem(doubleClicked); }
    int GetDoubleClickedIndex() const { return doubleClicked; }
    int GetMaxHeight() const { return maxHeight; }
    void SetHeaderUse(bool on) { header = on; }
    bool GetHeaderUse() const { return header; }
    MenuItemBorder* GetBorder() const { return border; }
    MenuItemScroller* GetScroller() const { return scroller; }
    void SetBorderWidth(int w);
    int GetRowsThatFit() const { return rowsThatFit; }
    // Removes every row but the header.
    void RemoveAll();

protected:
    void SwapRows(int a, int b) { std::swap(rows[size_t(a)], rows[size_t(b)]); }
    void UpdateScrollerRange();

    int rowsThatFit = 0;
    std::vector<MenuListItem*> rows;
    int selected = -1;
    int doubleClicked = -1;
    int maxHeight = 0;
    int borderWidth = 300;
    bool header = false;
    MenuItemScroller* scroller = nullptr;
    MenuItemBorder* border = nullptr;
};

// The weapon order list: a list with a separator position the scripts
// read; moving a row across the separator moves the separator instead.
class MenuItemWeaponList : public MenuItemList
{
public:
    MenuItemWeaponList();
    void MoveItemUp(int index) override;
    void MoveItemDown(int index) override;
    void SetSeparatorPos(int p) { separator = p; }
    int GetSeparatorPos() const { return separator; }

private:
    int separator = 0;
};

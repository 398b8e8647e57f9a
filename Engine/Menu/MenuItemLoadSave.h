#pragma once

#include "Menu/MenuItemList.h"

// The list of save slots: each row's text is its slot key ("empty" for a
// free slot) and its user pointer a SaveInfo the list owns, shown in four
// columns placed by the script table LoadSaveMenu. The list keeps the
// screen's "DeleteButton", "SaveButton" and "LoadButton" enabled only when
// they make sense.
class MenuItemLoadSave : public MenuItemList
{
public:
    struct SaveInfo
    {
        String name, elapsed, date, difficulty;
    };

    MenuItemLoadSave();
    ~MenuItemLoadSave() override;

    void CalcSize() override;
    void DrawElem(MenuListItem* row, int x, int y, bool header) override;
    // A row that is not added (its slot key is taken) deletes its record.
    void AddItem(String const& text, void* user) override;
    // The row's record goes with it.
    void RemoveItem(int index) override;

    void SetAllowSave(bool on) { allowSave = on; }
    bool GetAllowSave() const { return allowSave; }

    // The save-name prefixes, read from TXT.Menu by every constructor.
    static String mAutoPrefix, mCheckptPrefix, mQuickPrefix;

private:
    void UpdateButtons();
    bool allowSave = true;
};

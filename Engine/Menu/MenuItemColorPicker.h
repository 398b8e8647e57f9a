#pragma once

#include "Menu/MenuItem.h"

// The sixteen colours of the text colour codes as swatches; a click sets
// the colour of the "PlayerName" edit and of the "CharPicker" grid on the
// same screen.
class MenuItemColorPicker : public MenuItem
{
public:
    MenuItemColorPicker() { type = MenuItemTypeColorPicker; }
    void Render() override;
    void CalcSize() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    int GetIndex() const { return index; }

private:
    int32_t index = 0;
};

// A grid of the characters 32 to 127 (without "#") in the chosen colour,
// and eight command columns at its right (upper half Backspace, lower half
// Enter), typing into the "PlayerName" edit while it edits.
class MenuItemCharPicker : public MenuItem
{
public:
    MenuItemCharPicker();
    void Render() override;
    void CalcSize() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetTextColor(uint32_t c) { textColor = c; }
    uint32_t GetPickColor() const { return textColor; }
    unsigned char GetLastChar() const { return lastChar; }

private:
    unsigned char lastChar = 0;
    uint32_t textColor = 0;
};

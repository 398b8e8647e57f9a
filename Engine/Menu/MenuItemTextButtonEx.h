#pragma once

#include <vector>

#include "Menu/MenuItem.h"

// Option buttons whose value changes with the left (next) and right
// (previous) mouse buttons.

// The label, a colon and a value the scripts own: a click asks them to swap
// the value (KilnMenu:SwapTextButtonEx), they write it back.
class MenuItemTextButtonEx : public MenuItem
{
public:
    MenuItemTextButtonEx() { type = MenuItemTypeTextButtonEx; }
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetOriginalText(String const& t) { label = t; }
    String const& GetOriginalText() const { return label; }
    // The text becomes label + ": " + value.
    void ChangeValue(String const& value);

protected:
    // Press and release of either button: true on a release that acts.
    bool Clicked(MenuEvent event, int key);
    // Apply button and control-change report after a change.
    void Changed();

    String label;
};

// The label, a colon and a number it steps itself within a range (maximum
// -1: no upper limit).
class MenuItemNumRange : public MenuItemTextButtonEx
{
public:
    MenuItemNumRange() { type = MenuItemTypeNumRange; }
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetRange(int min, int max)
    {
        minimum = min;
        maximum = max;
    }
    void SetValue(int v);
    int GetValue() const { return value; }

private:
    int minimum = 0, maximum = -1, value = 0;
};

// One of a set of pictures, cycled by the two buttons (the crosshair
// choice). Its hit square of 32 x 32 menu units is centred on its place.
class MenuItemImageButtonEx : public MenuItem
{
public:
    MenuItemImageButtonEx() { type = MenuItemTypeImageButtonEx; }
    ~MenuItemImageButtonEx() override;
    MenuItemImageButtonEx(MenuItemImageButtonEx const&) = delete;
    MenuItemImageButtonEx& operator=(MenuItemImageButtonEx const&) = delete;
    void Render() override;
    bool CheckIfUnderMouse() override;
    void CalcSize() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void AddImage(String const& name);
    void SetIndex(int i) { index = i; }
    int GetIndex() const { return index; }
    int ImageCount() const { return int(images.size()); }

private:
    bool HasImage() const { return index >= 0 && index < int(images.size()); }
    int index = 0;
    std::vector<Texture*> images;
};

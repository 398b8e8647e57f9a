#pragma once

#include "Menu/MenuItem.h"

// An on/off option: a tick-box picture followed by its label. A click plays
// the checkbox sound, flips the box, hands the action to the screen and
// tells the scripts that a control changed.
class MenuItemCheckbox : public MenuItem
{
public:
    MenuItemCheckbox();
    ~MenuItemCheckbox() override;
    MenuItemCheckbox(MenuItemCheckbox const&) = delete;
    MenuItemCheckbox& operator=(MenuItemCheckbox const&) = delete;

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    void SetTextureChecked(String const& name, unsigned long value, unsigned long flags);
    void SetTextureUnchecked(String const& name, unsigned long value, unsigned long flags);
    // The label is wrapped once to this pixel width at the next draw.
    void SetMaxWidth(int w) { maxWidth = w; }
    int GetMaxWidth() const { return maxWidth; }
    void SetChecked(bool on) { checked = on; }
    bool IsChecked() const { return checked; }
    Texture* CurrentPicture() const { return checked ? checkedTex : uncheckedTex; }

private:
    void PictureSize(int& w, int& h) const;

    bool checked = false;
    Texture* checkedTex = nullptr;
    Texture* uncheckedTex = nullptr;
    unsigned long checkedValue = 0xFFFFFFFF, uncheckedValue = 0xFFFFFFFF;
    int maxWidth = -1;
};

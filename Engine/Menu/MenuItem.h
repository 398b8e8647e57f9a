#pragma once

#include <cstdint>

#include "Core/Text/String.h"

// Events handed to SendEvent of the menus and the overlays: 1 a key or
// mouse button went down, 2 it went up, 5 it repeats while held.
enum MenuEvent : int
{
    MenuEventDown = 1,
    MenuEventUp = 2,
    MenuEventRepeat = 5,
};

// Horizontal placement of an item without an x of its own (CalcPosition).
enum MenuAlign : int
{
    MenuAlignCentre = 1,
    MenuAlignLeftColumn = 2,
    MenuAlignRight = 3,
    MenuAlignCentredOnX = 4,
};

// The kind tag of an item.
enum MenuItemType : int
{
    MenuItemTypeTextButton = 1,
    MenuItemTypeScroller = 6,
    MenuItemTypeBorder = 20,
    MenuItemTypeTabGroup = 21,
};

// The base of the menu widgets: an item's place on the 1024 x 768 menu
// screen, its scales, its visibility and its kind. This holds what the
// framed panels need; the text-button behaviour (label, fonts, colours,
// sounds, actions, mouse handling) joins it with the menu screen.
class MenuItem
{
public:
    MenuItem() = default;
    MenuItem(MenuItem const&) = default;
    MenuItem& operator=(MenuItem const&) = default;
    virtual ~MenuItem() = default;

    virtual void Render() {}
    // Stores the position, then UpdateScale and CalcPosition.
    virtual void SetPosition(int x, int y);
    // Nothing is measured without a label.
    virtual void CalcSize() {}
    // Screen x and y from the position, the scales and the alignment.
    virtual void CalcPosition();
    // Scales from the active view: width / 1024 and height / 768.
    virtual void UpdateScale();
    virtual bool CheckIfUnderMouse() { return false; }
    virtual bool SendEvent(MenuEvent, int, void*) { return false; }

    // c with its alpha scaled by the item's transparency.
    uint32_t CalcTransColor(uint32_t c) const;

    void SetVisible(bool on) { visible = on; }
    bool IsVisible() const { return visible; }
    int GetPositionX() const { return positionX; }
    int GetPositionY() const { return positionY; }
    int GetScreenX() const { return screenX; }
    int GetScreenY() const { return screenY; }
    float GetScaleX() const { return scaleX; }
    float GetScaleY() const { return scaleY; }
    MenuItemType GetType() const { return type; }
    void SetAlign(MenuAlign a) { align = a; }
    MenuAlign GetAlign() const { return align; }

    String name;
    bool underMouse = false;

protected:
    int32_t positionX = -1, positionY = -1;
    int32_t screenX = 0, screenY = 0;
    MenuAlign align = MenuAlignCentre;
    bool visible = true;
    uint8_t transparency = 255;
    int32_t width = 0, height = 0; // the measured label, pixels
    float scaleX = 1.0f, scaleY = 1.0f;
    MenuItemType type = MenuItemTypeTextButton;
};

// The scroll bar of lists and panels. A border that is given one places it
// along its right edge and draws it with itself.
class MenuItemScroller : public MenuItem
{
public:
    MenuItemScroller() { type = MenuItemTypeScroller; }
    void SetBarLength(int length) { barLength = length; }
    int GetBarLength() const { return barLength; }

protected:
    int32_t barLength = 0;
};

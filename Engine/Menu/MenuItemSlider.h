#pragma once

#include <vector>

#include "Menu/MenuItem.h"

// A label, a horizontal track with a left arrow, a draggable thumb and a
// right arrow, then the value as a number ("%0.2f" of value / 100 for a
// float slider). Changing the value runs the item's action.
class MenuItemSlider : public MenuItem
{
public:
    MenuItemSlider();
    ~MenuItemSlider() override;
    MenuItemSlider(MenuItemSlider const&) = delete;
    MenuItemSlider& operator=(MenuItemSlider const&) = delete;

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    void SetMinMax(int min, int max, bool isFloat)
    {
        minimum = min;
        maximum = max;
        floatValue = isFloat;
    }
    // Stores the bounds (the float flag stays) and clamps the value into
    // them.
    void SetBounds(int min, int max);
    void SetValue(int v) { value = v; }
    int GetValue() const { return value; }
    int GetMin() const { return minimum; }
    int GetMax() const { return maximum; }
    void SetFullWidth(bool on) { fullWidth = on; }
    bool GetFullWidth() const { return fullWidth; }
    bool IsFloat() const { return floatValue; }
    // The track length: w less the width of "9.99", so the number fits.
    void SetSliderWidth(int w);
    int GetSliderWidth() const { return sliderWidth; }
    void SetControlWidth(int w) { controlWidth = w; }
    // The part under the mouse: 0 none, 1 left arrow, 2 right arrow, 3 thumb
    // (a click on the track jumps the thumb there).
    int CheckMouse();
    int GetThumbX() const { return thumbX; }
    int GetLeftArrowX() const { return leftArrowX; }
    int GetRightArrowX() const { return rightArrowX; }
    int PressedPart() const { return pressedPart; }
    // The number as it is drawn.
    String ValueText() const;

protected:
    int NumberWidth() const;
    float TrackStart() const;

    int minimum = 0, maximum = 100, value = 0;
    int sliderWidth = 0, controlWidth = 0;
    bool fullWidth = false;
    int leftArrowX = 0, rightArrowX = 0, thumbX = 0;
    int dragX = 0, dragY = 0;
    int pressedPart = 0;
    bool floatValue = false;
    bool showValue = true;
    Texture* leftArrow = nullptr;
    Texture* rightArrow = nullptr;
    Texture* thumb = nullptr;
    Texture* track = nullptr;
};

// A slider that shows, in place of the number, picture value - 1 of its
// set, tinted with the crosshair colour chosen on the same screen.
class MenuItemSliderImage : public MenuItemSlider
{
public:
    MenuItemSliderImage();
    ~MenuItemSliderImage() override;
    void Render() override;
    void AddImage(String const& name);
    int ImageCount() const { return int(images.size()); }
    // The tint: "CrosshairTrans" x 2.55 as alpha, the low bytes of
    // "CrosshairR", "G", "B"; a missing item (or one that is no slider)
    // counts 255.
    static uint32_t CrosshairTint();

private:
    std::vector<Texture*> images;
};

// A label between a left and a right arrow inside a small frame; each arrow
// click runs the item's action, which lets the script step through values
// and change the label.
class MenuItemSliderEx : public MenuItem
{
public:
    MenuItemSliderEx();
    ~MenuItemSliderEx() override;
    MenuItemSliderEx(MenuItemSliderEx const&) = delete;
    MenuItemSliderEx& operator=(MenuItemSliderEx const&) = delete;

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetControlWidth(int w) { controlWidth = w; }
    int GetLeftArrowX() const { return leftArrowX; }
    int GetRightArrowX() const { return rightArrowX; }

private:
    int CheckMouse();
    void Tiles(int piece, float x, float y, float w, float h);
    void Corner(int piece, float x, float y);

    Texture* leftArrow = nullptr;
    Texture* rightArrow = nullptr;
    int controlWidth = 0;
    int leftArrowX = 0, rightArrowX = 0, textX = 0, frameLeft = 0, frameRight = 0, frameTop = 0;
    int pressedPart = 0;
    // top, bottom, left, right edges; bottom-left, top-left, bottom-right,
    // top-right corners
    Texture* frame[8] = {};
};

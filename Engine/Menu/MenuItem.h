#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class Texture;
class MenuScreen;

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

// The kind tag of an item; the screen sorts its drawing passes by it and
// the script library checks it before it treats an item as a given kind.
enum MenuItemType : int
{
    MenuItemTypeTextButton = 1,
    MenuItemTypeCheckbox = 2,
    MenuItemTypeTextButtonEx = 3,
    MenuItemTypeSlider = 4,
    MenuItemTypeKeyControl = 5,
    MenuItemTypeScroller = 6,
    MenuItemTypeTextEdit = 7,
    MenuItemTypeSliderImage = 8,
    MenuItemTypeServerList = 9,
    MenuItemTypeServerRow = 10,
    MenuItemTypePassword = 11,
    MenuItemTypeNumEdit = 12,
    MenuItemTypeList = 13,
    MenuItemTypeMapTable = 14,
    MenuItemTypeNumRange = 15,
    MenuItemTypeLoadSave = 16,
    MenuItemTypeStaticText = 17,
    MenuItemTypeImageButton = 18,
    MenuItemTypeKeyList = 19,
    MenuItemTypeBorder = 20,
    MenuItemTypeTabGroup = 21,
    MenuItemTypePlayerModel = 22,
    MenuItemTypeColorPicker = 23,
    MenuItemTypeCharPicker = 24,
    MenuItemTypeImageButtonEx = 25,
    MenuItemTypeWeaponList = 26,
    MenuItemTypeSimpleKeyConf = 28,
    MenuItemTypeSliderEx = 29,
};

// The base of the menu widgets and, by itself, the plain text button: a
// label (and up to three description lines) placed on the 1024 x 768 menu
// screen, two fonts, four colours, transparency and shadow, an optional
// three-piece background plate, two sounds, and the Lua statement a click
// runs. All drawing goes through the graphics device's HUD.
class MenuItem
{
public:
    MenuItem() = default;
    MenuItem(MenuItem const&) = default;
    MenuItem& operator=(MenuItem const&) = default;
    virtual ~MenuItem();

    virtual void Render();
    virtual void RenderDesc();
    // Stores the position, then UpdateScale and CalcPosition.
    virtual void SetPosition(int x, int y);
    virtual void SetSmallFont(String const& name, int size);
    virtual void SetBigFont(String const& name, int size);
    virtual void SetSmallFontTex(String const& name);
    virtual void SetBigFontTex(String const& name);
    virtual bool CheckIfUnderMouse();
    virtual void SetColors(uint32_t normal, uint32_t disabled, uint32_t underMouse, uint32_t description);
    // The label's size in the big font.
    virtual void CalcSize();
    // Screen x and y from the position, the scales and the alignment.
    virtual void CalcPosition();
    // Scales from the active view: width / 1024 and height / 768.
    virtual void UpdateScale();
    // True when the item consumed the event.
    virtual bool SendEvent(MenuEvent event, int key, void* data);
    virtual void SetLightOnSound(String const& name);
    virtual void SetAcceptSound(String const& name);

    void SetName(String const& n) { name = n; }
    String const& GetName() const { return name; }
    void SetText(String const& t) { text = t; }
    String const& GetText() const { return text; }
    // Line 0 the description, 1 and 2 the lines above it; others ignored.
    void SetDesc(String const& text, int line);
    String const& GetDesc(int line) const;
    void SetAction(String const& a) { action = a; }
    String const& GetAction() const { return action; }
    void SetConfigOption(String const& o) { configOption = o; }
    String const& GetConfigOption() const { return configOption; }
    String const& GetBigFont() const { return bigFont; }
    int GetBigFontSize() const { return bigFontSize; }
    String const& GetAcceptSound() const { return acceptSound; }
    void SetAdditionalDescColors(uint32_t a, uint32_t b)
    {
        additionalDescColor1 = a;
        additionalDescColor2 = b;
    }
    uint32_t GetTextColor() const { return normalColor; }
    void PlayExitMovie(int start, int end)
    {
        exitMovieStart = start;
        exitMovieEnd = end;
    }
    bool PlayExitMovie() const { return exitMovieStart != -1 && exitMovieEnd != -1; }
    int ExitMovieStart() const { return exitMovieStart; }
    int ExitMovieEnd() const { return exitMovieEnd; }
    // Loads the plate "HUD/blachy_menu/<name>_lewa", "_centrum", "_prawa".
    void SetBackground(String const& name);
    // Lays the plate out for a width in menu units.
    void SetBGWidth(int width);
    bool BackgroundEnabled() const { return backgroundEnabled; }

    // c with its alpha scaled by the item's transparency.
    uint32_t CalcTransColor(uint32_t c) const;
    void SetTransparency(uint8_t t) { transparency = t; }
    void DrawShadow(bool on) { drawShadow = on; }
    bool DrawsShadow() const { return drawShadow; }
    void SetUnderMouse(bool on) { underMouse = on; }
    bool UnderMouse() const { return underMouse; }
    bool IsPressed() const { return pressed; }
    void ApplyRequired(bool on) { applyRequired = on; }
    bool ApplyRequired() const { return applyRequired; }
    void SetAlign(MenuAlign a) { align = a; }
    MenuAlign GetAlign() const { return align; }
    int GetPosX() const { return positionX; }
    int GetPosY() const { return positionY; }
    MenuItemType GetType() const { return type; }
    void SetDescPos(int x, int y)
    {
        descX = x;
        descY = y;
    }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    void SetWidth(int w) { width = w; }
    void SetHeight(int h) { height = h; }
    void Enable() { disabled = false; }
    void Disable() { disabled = true; }
    bool IsDisabled() const { return disabled; }
    void SetVisibility(bool on) { visible = on; }
    void SetVisible(bool on) { visible = on; }
    bool IsVisible() const { return visible; }
    void SetWarning(bool on) { warning = on; }
    bool GetWarning() const { return warning; }

    int GetPositionX() const { return positionX; }
    int GetPositionY() const { return positionY; }
    int GetScreenX() const { return screenX; }
    int GetScreenY() const { return screenY; }
    float GetScaleX() const { return scaleX; }
    float GetScaleY() const { return scaleY; }

    String name;
    bool underMouse = false;

protected:
    virtual void DrawAt(int x, int y, uint32_t colour);
    virtual void DrawBackground();
    // The item's colour for its state: disabled, under the mouse, normal.
    uint32_t StateColor() const;
    void SelectBigFont() const;
    void SelectSmallFont() const;

    String text;
    String description;
    String descLine1, descLine2;
    Texture* plate[3] = {};
    int32_t leftX = 0, leftY = 0, leftW = 0, leftH = 0;
    int32_t middleX = 0, middleY = 0, tileW = 0, middleH = 0;
    int32_t rightX = 0, rightY = 0, rightW = 0, rightH = 0;
    int32_t tileCount = 0;
    bool backgroundEnabled = false;
    int32_t positionX = -1, positionY = -1;
    int32_t screenX = 0, screenY = 0;
    MenuAlign align = MenuAlignCentre;
    int32_t descX = -1, descY = -1;
    bool disabled = false;
    bool visible = true;
    bool pressed = false;
    bool drawShadow = false;
    uint8_t transparency = 255;
    String action;
    bool applyRequired = false;
    String bigFont = "arial", smallFont = "arial";
    int32_t bigFontSize = 40, smallFontSize = 20;
    String bigFontTex, smallFontTex;
    int32_t width = 0, height = 0; // the measured label, pixels
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t exitMovieStart = -1, exitMovieEnd = -1;
    uint32_t normalColor = 0, disabledColor = 0, underMouseColor = 0, descColor = 0;
    uint32_t additionalDescColor1 = 100, additionalDescColor2 = 100;
    MenuItemType type = MenuItemTypeTextButton;
    String configOption;
    bool warning = false;
    float hoverTime = 0.0f;
    String lightOnSound, acceptSound;
    bool lightOnPlayed = false;
};

// A label that never highlights and takes no input, optionally printed
// into a rectangle.
class MenuItemStaticText : public MenuItem
{
public:
    MenuItemStaticText() { type = MenuItemTypeStaticText; }
    bool CheckIfUnderMouse() override { return false; }
    // Null clears the rectangle.
    void SetTextRect(int const* ltrb);
    bool HasTextRect() const { return hasRect; }

protected:
    void DrawAt(int x, int y, uint32_t colour) override;

private:
    bool hasRect = false;
    int32_t rect[4] = {};
};

// The vertical scroll bar: an up arrow, a track, a draggable thumb and a
// down arrow. It only holds a value within a range; its owner reads it.
class MenuItemScroller : public MenuItem
{
public:
    MenuItemScroller();
    ~MenuItemScroller() override;
    MenuItemScroller(MenuItemScroller const&) = delete;
    MenuItemScroller& operator=(MenuItemScroller const&) = delete;

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    // Stores the range and clamps the value; an empty range hides and
    // disables the bar.
    void SetMinMax(int min, int max);
    void SetValue(int v) { value = v; }
    int GetValue() const { return value; }
    int GetMin() const { return minimum; }
    int GetMax() const { return maximum; }
    void SetScrollerHeight(int h) { barLength = h; }
    int GetScrollerHeight() const { return barLength; }
    void SetBarLength(int length) { barLength = length; }
    int GetBarLength() const { return barLength; }
    void ScrollUp()
    {
        if (value > 0)
            --value;
    }
    void ScrollDown()
    {
        if (value < maximum)
            ++value;
    }
    // The part under the mouse: 0 none, 1 up arrow, 2 down arrow, 3 thumb.
    int CheckMouse();
    int GetThumbY() const { return thumbY; }
    int GetTopY() const { return topY; }
    int GetBottomY() const { return bottomY; }
    int PressedPart() const { return pressedPart; }

protected:
    int32_t minimum = 0, maximum = 100, value = 0;
    int32_t barLength = 0;
    int32_t topY = 0, bottomY = 0, thumbY = 0;
    int32_t dragX = 0, dragY = 0;
    int32_t pressedPart = 0;
    Texture* upArrow = nullptr;
    Texture* downArrow = nullptr;
    Texture* thumb = nullptr;
    Texture* track = nullptr;
};

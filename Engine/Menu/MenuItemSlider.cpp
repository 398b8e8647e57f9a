/*
 * Implements the draggable slider, its picture variant and the two-arrow selector. CalcSize does
 * more than layout: while the thumb is held it polls the mouse, turns the thumb's place into a
 * value and defers the item's action. SendEvent only records which part is pressed, through
 * CheckMouse, and steps the value when an arrow is released. Render draws from the pixel positions
 * the last CalcSize and CalcPosition left, so both have to run before it. The selector holds no
 * value and merely runs its action.
 */
#include "Menu/MenuItemSlider.h"

#include <algorithm>
#include <cstdio>

#include "Hud/HUD.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

MenuItemSlider::MenuItemSlider()
{
    type = MenuItemTypeSlider;
    // Both arrows use the same texture; Render mirrors the right one. Each pointer comes from its
    // own load and gets its own release in the destructor.
    leftArrow = LoadTexture("HUD/border/strzalka_duza");
    rightArrow = LoadTexture("HUD/border/strzalka_duza");
    thumb = LoadTexture("HUD/border/dzwigienka_duza");
    track = LoadTexture("HUD/border/kreska_duza");
}

MenuItemSlider::~MenuItemSlider()
{
    Release(leftArrow);
    Release(rightArrow);
    Release(thumb);
    Release(track);
}

void MenuItemSlider::SetBounds(int min, int max)
{
    minimum = min;
    maximum = max;
    // SetMinMax leaves the value alone, whereas here a value of 80 with new bounds 0 to 50 becomes
    // 50.
    if (value < min)
        value = min;
    else if (value > max)
        value = max;
}

// The room kept for the number, in screen pixels. The font is selected first because the width
// depends on it. Without a HUD the room is 0.
int MenuItemSlider::NumberWidth() const
{
    HUD* hud = Hud();
    if (!hud)
        return 0;
    SelectBigFont();
    return hud->GetTextWidth("9.99");
}

void MenuItemSlider::SetSliderWidth(int w)
{
    float sw, sh;
    ViewSize(sw, sh);
    // The number's width is in pixels and w in units of a 1024-wide screen, hence the conversion.
    // On a view 2048 wide, 80 pixels are 40 units, so w = 400 leaves a track of 360.
    sliderWidth = w - int(float(NumberWidth()) * 1024.0f / sw);
}

// The left arrow's right edge in pixels: leftArrowX is already scaled, the texture width is not.
float MenuItemSlider::TrackStart() const { return float(TextureWidth(leftArrow)) * scaleX + float(leftArrowX); }

String MenuItemSlider::ValueText() const
{
    char buf[32];
    if (floatValue)
        std::snprintf(buf, sizeof buf, "%0.2f", double(value) * 0.01);
    else
        std::snprintf(buf, sizeof buf, "%d", value);
    return String(buf);
}

namespace
{
// The slider rule of placement, for the slider and the two-arrow selector:
// centred by the control's width, at the menu column's left edge, or
// right-aligned in the column less 40 menu units.
void PlaceControl(MenuItem& item, int& screenX, int& screenY, int controlWidth)
{
    float w, h;
    ViewSize(w, h);
    MenuScreen* screen = Screen();
    const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
    const float sx = item.GetScaleX();
    // A position of -1 asks for placement by alignment. An alignment not handled below leaves
    // screenX as it was.
    if (item.GetPositionX() == -1)
    {
        const MenuAlign align = item.GetAlign();
        // For a view 1600 wide and a controlWidth of 512 the control takes 800 pixels, so it
        // starts at 400. The right-aligned case starts from the centred column's right edge and
        // goes back by the item's pixel width.
        if (align == MenuAlignCentre)
            screenX = int((w - w * float(controlWidth) / 1024.0f) * 0.5f);
        else if (align == MenuAlignLeftColumn)
            screenX = int((w - menuWidth * sx) * 0.5f);
        else if (align == MenuAlignRight)
            screenX = int(w - (w - menuWidth * sx) * 0.5f - float(item.GetWidth()) - 40.0f * sx);
    }
    else
        screenX = int(float(item.GetPositionX()) * sx);
    screenY = int(float(item.GetPositionY()) * item.GetScaleY());
}
} // namespace

void MenuItemSlider::CalcPosition() { PlaceControl(*this, screenX, screenY, controlWidth); }

void MenuItemSlider::CalcSize()
{
    // Has to come first: the branch without fullWidth adds the control's width to the width this
    // call leaves.
    MenuItem::CalcSize();
    float W, H;
    ViewSize(W, H);
    const float sx = scaleX;
    const float L = float(TextureWidth(leftArrow)), R = float(TextureWidth(rightArrow));
    const int n = NumberWidth();
    MenuScreen* screen = Screen();
    if (fullWidth)
        width = int(float(screen ? screen->GetMenuWidth() : 0) * sx);
    else
        width = int(float(controlWidth) * sx + float(width));
    const int before = std::max(minimum, std::min(value, maximum));
    if (fullWidth)
    {
        // The right edge of a block centred on the screen: W = 1600 and width = 1000 give 1300.
        // The right arrow ends there, and the track and left arrow are laid out backwards from it.
        const int hh = int(W) - (int(W) - width) / 2;
        rightArrowX = int(float(hh) - R * sx);
        leftArrowX = int(float(hh) - R * sx - L * sx - float(sliderWidth) * sx);
    }
    else
    {
        // Laid out so that the number ends at the control's right edge. At scale 1 with position
        // 100, control 600, track 300, arrows 32 and number 60, the left arrow is at 276 and the
        // right at 608; 608 + 32 + 60 = 700.
        leftArrowX = int(float(controlWidth + positionX) * sx - float(sliderWidth) * sx - 2.0f * R * sx - float(n));
        rightArrowX = int((L + float(sliderWidth)) * sx + float(leftArrowX));
    }
    int mx, my;
    Mouse(mx, my);
    // The thumb's handle is taken as 18 units wide, inset 9 units in its picture, as CheckMouse
    // tests it. So the picture starts 9 units before the track for the handle to touch the track's
    // start.
    const int lo = int(L * sx + float(leftArrowX) - 9.0f * sx);
    // An empty range has nowhere to move: the thumb stays at the track
    // start and the value is kept.
    const bool emptyRange = maximum == minimum;
    // A held thumb follows the mouse less the grip offset, kept between lo and hi. Otherwise it
    // follows the value: 25 of 0 to 100 on a track of 318 units puts it 300 * 25 / 100 = 75 units
    // past its first place.
    if (pressedPart == 3)
    {
        const int hi = int(float(sliderWidth) * sx + float(lo) - 18.0f * sx);
        thumbX = std::max(lo, std::min(mx - dragX, hi));
    }
    else if (emptyRange)
        thumbX = lo;
    else
        thumbX = int((float(sliderWidth) * sx - 18.0f * sx) * float(value - minimum) / float(maximum - minimum) +
                     L * sx + float(leftArrowX) - 9.0f * sx);
    if (pressedPart == 3 && !emptyRange)
    {
        const float start = TrackStart();
        // Past either end of the track the mouse alone decides, so the limits are reached whatever
        // the rounding below gives.
        if (float(mx) < start)
            value = minimum;
        else if (mx > rightArrowX)
            value = maximum;
        else
        {
            // The handle's travel, with the same 18 units taken off as in the layout above. It is
            // zero for a track of 18 units, and the test avoids dividing by it.
            const float span = float(sliderWidth - 18) * sx;
            int v = span != 0.0f
                        ? minimum + int((9.0f * sx + float(thumbX) - start) * float(maximum - minimum) / span)
                        : minimum;
            // The quotient is cut to a whole number, then any offset past the start adds one step.
            // With 0 to 100 and a travel of 300 pixels, an offset of 75 gives 26, and 300 gives
            // 101, which the clamp brings back to 100.
            if (9.0f * sx + float(thumbX) > start)
                v += 1;
            value = std::max(minimum, std::min(v, maximum));
        }
    }
    // A drag defers the action in each pass that moves the value. An arrow click has changed the
    // value before this method starts, so it is not seen as a change here and SendEvent defers the
    // action itself.
    if (value != before)
        if (MenuScreen* s = Screen())
        {
            if (action.Len() > 0)
                s->Defer(action);
            if (applyRequired)
                s->Defer("KilnMenu:EnableApplyButton()");
        }
}

// Not a pure query: it stores the grip offset that CalcSize subtracts during a drag, and a hit on
// the track moves the thumb. Only x is compared, since underMouse already covers the height.
int MenuItemSlider::CheckMouse()
{
    if (!underMouse || disabled)
        return 0;
    int mx, my;
    Mouse(mx, my);
    const float sx = scaleX;
    const float L = float(TextureWidth(leftArrow)), R = float(TextureWidth(rightArrow));
    const int T = TextureWidth(thumb);
    if (leftArrowX < mx && float(mx) < float(leftArrowX) + L * sx)
    {
        dragX = dragY = 0;
        return 1;
    }
    if (rightArrowX < mx && float(mx) < float(rightArrowX) + R * sx)
    {
        dragX = dragY = 0;
        return 2;
    }
    // The handle is tested before the track, so grabbing it keeps the grip point instead of making
    // the thumb jump.
    if (float(thumbX) + 9.0f * sx < float(mx) && float(mx) < float(thumbX) + 27.0f * sx)
    {
        dragX = mx - thumbX;
        dragY = my - positionY;
        return 3;
    }
    if (TrackStart() < float(mx) && mx < rightArrowX)
    {
        // Puts the handle under the mouse: for a thumb texture 45 wide the picture starts 18 units
        // to the left, the middle of the 9 to 27 handle zone.
        thumbX = int(float(mx) - float((T - 9) / 2) * sx);
        dragX = mx - thumbX;
        dragY = my - positionY;
        return 3;
    }
    return 0;
}

bool MenuItemSlider::SendEvent(MenuEvent event, int key, void*)
{
    if (key != 1)
        return false;
    const int part = CheckMouse();
    // A release goes on even with the mouse off the slider; otherwise a drag that ends elsewhere
    // would leave pressedPart at 3 and the thumb would keep following the mouse.
    if (part == 0 && event != MenuEventUp)
        return false;
    if (event == MenuEventDown || event == MenuEventRepeat)
        pressedPart = part;
    else if (event == MenuEventUp)
    {
        // Arrows act on release. At a limit neither flag is set, so the value stays and StopSound
        // is called in place of the move sound.
        const bool down = part == 1 && value > minimum;
        const bool up = part == 2 && value < maximum;
        if (down || up)
        {
            PlaySound("menu/menu/scroller-move", false);
            value += up ? 1 : -1;
            if (action.Len() > 0)
                if (MenuScreen* s = Screen())
                    s->Defer(action);
        }
        else if (part == 1 || part == 2)
            StopSound();
        pressedPart = 0;
    }
    return false;
}

void MenuItemSlider::Render()
{
    HUD* hud = Hud();
    if (!visible || !hud)
        return;
    SelectBigFont();
    const float sx = scaleX, sy = scaleY;
    const uint32_t c = disabled ? CalcTransColor(disabledColor) : 0xffffffff;
    const int H = height;
    const float L = float(TextureWidth(leftArrow)), R = float(TextureWidth(rightArrow));
    if (Drawable(track))
        hud->DrawTiles(track, L * sx + float(leftArrowX), float(screenY + H / 2) - 16.0f * sy,
                       float(sliderWidth) * sx, 0, true);
    // Centres the arrows in the item's height; the thumb is drawn 6 units higher than they are.
    const int a = int(float(H - TextureHeight(leftArrow) * sy) * 0.5f + float(screenY));
    if (Drawable(leftArrow))
        hud->DrawQuad(leftArrow, float(leftArrowX), float(a), L * sx, float(TextureHeight(leftArrow)) * sy, c, 0, 0,
                      1, 1);
    if (Drawable(thumb))
        hud->DrawQuad(thumb, float(thumbX), float(a) - 6.0f * sy, float(TextureWidth(thumb)) * sx,
                      float(TextureHeight(thumb)) * sy, c, 0, 0, 1, 1);
    // The horizontal texture coordinates run from 1 to 0, which mirrors the shared arrow picture
    // to point right.
    if (Drawable(rightArrow))
        hud->DrawQuad(rightArrow, float(rightArrowX), float(a), R * sx, float(TextureHeight(rightArrow)) * sy, c, 1,
                      0, 0, 1);
    SelectBigFont();
    // The shadow goes one pixel right and down, and is printed first so that the text covers it.
    if (drawShadow)
        hud->Print(screenX + 1, screenY + 1, Text(text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    hud->Print(screenX, screenY, Text(text), CalcTransColor(StateColor()), false, 1.0f, 800, 600);
    if (showValue)
    {
        const String number = ValueText();
        const int n = NumberWidth();
        // Centres the number in the room of "9.99" behind the right arrow: a 30 pixel number in a
        // room of 60 starts 15 pixels in.
        const int x = int(float((n - hud->GetTextWidth(Text(number))) / 2) + R * sx + float(rightArrowX));
        if (drawShadow)
            hud->Print(x + 1, screenY + 1, Text(number), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
        hud->Print(x, screenY, Text(number), CalcTransColor(StateColor()), false, 1.0f, 800, 600);
    }
}

// ---------------------------------------------------------------- image slider

MenuItemSliderImage::MenuItemSliderImage()
{
    type = MenuItemTypeSliderImage;
    // The number is not printed, which frees its room for the picture.
    showValue = false;
}

MenuItemSliderImage::~MenuItemSliderImage()
{
    for (Texture*& t : images)
        Release(t);
}

void MenuItemSliderImage::AddImage(String const& n)
{
    // A picture that fails to load is not added, so the ones after it move down a place and answer
    // to a value one lower.
    if (Texture* t = LoadTexture(Text(n)))
        images.push_back(t);
}

uint32_t MenuItemSliderImage::CrosshairTint()
{
    MenuScreen* screen = Screen();
    auto read = [screen](char const* n) -> int {
        MenuItem* item = screen ? screen->FindItem(n) : nullptr;
        // The type is checked before the cast below, as any kind of item may carry the name.
        if (!item || (item->GetType() != MenuItemTypeSlider && item->GetType() != MenuItemTypeSliderImage))
            return 255;
        return static_cast<MenuItemSlider*>(item)->GetValue();
    };
    // A missing transparency item gives an opaque tint.
    MenuItem* transItem = screen ? screen->FindItem("CrosshairTrans") : nullptr;
    // The transparency needs its own test: the fallback of 255 from read would become 255 * 2.55 =
    // 650, whose low byte is 138, not opaque. A slider at 50 gives 127.
    const bool haveTrans = transItem && (transItem->GetType() == MenuItemTypeSlider ||
                                         transItem->GetType() == MenuItemTypeSliderImage);
    const uint32_t alpha = haveTrans ? uint32_t(int(float(read("CrosshairTrans")) * 2.55f)) & 0xFFu : 255u;
    return (alpha << 24) | ((uint32_t(read("CrosshairR")) & 0xFFu) << 16) |
           ((uint32_t(read("CrosshairG")) & 0xFFu) << 8) | (uint32_t(read("CrosshairB")) & 0xFFu);
}

void MenuItemSliderImage::Render()
{
    MenuItemSlider::Render();
    HUD* hud = Hud();
    // Values count from 1, so 0 or a value above the number of loaded pictures draws the slider
    // without one.
    if (!visible || !hud || value < 1 || value > int(images.size()))
        return;
    Texture* t = images[size_t(value - 1)];
    if (!Drawable(t))
        return;
    const float sx = scaleX, sy = scaleY;
    const float iw = float(TextureWidth(t)) * sx, ih = float(TextureHeight(t)) * sy;
    // Centred across the number's room and, below, over the item's height; a picture larger than
    // either spills evenly over both sides.
    const int x = int((float(NumberWidth()) - iw) * 0.5f + float(TextureWidth(rightArrow)) * sx + float(rightArrowX));
    const float y = float(positionY) * sy - (ih - float(height) * sy) * 0.5f;
    hud->DrawQuad(t, float(x), y, iw, ih, CrosshairTint(), 0, 0, 1, 1);
}

// ---------------------------------------------------------------- two-arrow selector

namespace
{
// The order must match the enum below, because the constructor fills frame[i] from entry i and
// Render picks pieces by the enum names.
constexpr char const* kSliderExFrame[8] = {
    "HUD/border/ramka_gorna_srodek", "HUD/border/ramka_dolna_srodek", "HUD/border/ramka_lewa",
    "HUD/border/ramka_prawa",        "HUD/border/naroznik_lewy_dol",  "HUD/border/naroznik_lewy_gora",
    "HUD/border/naroznik_prawy_dol", "HUD/border/naroznik_prawy_gora",
};
enum
{
    FrameTop,
    FrameBottom,
    FrameLeft,
    FrameRight,
    CornerBottomLeft,
    CornerTopLeft,
    CornerBottomRight,
    CornerTopRight
};
} // namespace

MenuItemSliderEx::MenuItemSliderEx()
{
    type = MenuItemTypeSliderEx;
    leftArrow = LoadTexture("HUD/border/strzalka_duza");
    rightArrow = LoadTexture("HUD/border/strzalka_duza");
    for (int i = 0; i < 8; ++i)
        frame[i] = LoadTexture(kSliderExFrame[i]);
}

MenuItemSliderEx::~MenuItemSliderEx()
{
    Release(leftArrow);
    Release(rightArrow);
    for (Texture*& t : frame)
        Release(t);
}

void MenuItemSliderEx::CalcPosition() { PlaceControl(*this, screenX, screenY, controlWidth); }

void MenuItemSliderEx::CalcSize()
{
    MenuItem::CalcSize();
    const float sx = scaleX, sy = scaleY;
    // The label's own width, kept before width grows by the control, because textX needs it to
    // centre the label.
    const int tw = width;
    width = int(float(controlWidth) * sx + float(width));
    const float L = float(TextureWidth(leftArrow)), R = float(TextureWidth(rightArrow));
    // The arrows sit at the control's two ends. At scale 1 with position 100, control 400, arrows
    // 32 and a label 60 wide, they are at 100 and 468 and the label at 270.
    leftArrowX = int(float(positionX) * sx);
    rightArrowX = int((float(positionX + controlWidth) - R) * sx);
    textX = int(float(controlWidth) * sx * 0.5f + float(positionX) * sx - float(tw / 2));
    // The frame keeps 5 units clear of each arrow, 137 to 463 in that example, and starts 32 units
    // above the arrows' middle.
    frameLeft = int((L + 5.0f) * sx + float(int(float(positionX) * sx)));
    frameRight = int((float(positionX + controlWidth) - R - 5.0f) * sx);
    frameTop = int((float(TextureHeight(leftArrow)) / 2.0f + float(positionY) - 32.0f) * sy);
}

int MenuItemSliderEx::CheckMouse()
{
    if (!underMouse || disabled)
        return 0;
    int mx, my;
    Mouse(mx, my);
    if (leftArrowX < mx && float(mx) < float(leftArrowX) + float(TextureWidth(leftArrow)) * scaleX)
        return 1;
    if (rightArrowX < mx && float(mx) < float(rightArrowX) + float(TextureWidth(rightArrow)) * scaleX)
        return 2;
    return 0;
}

bool MenuItemSliderEx::SendEvent(MenuEvent event, int key, void*)
{
    if (key != 1)
        return false;
    const int part = CheckMouse();
    if (part == 0 && event != MenuEventUp)
        return false;
    if (event == MenuEventDown || event == MenuEventRepeat)
        pressedPart = part;
    else if (event == MenuEventUp)
    {
        // There is no value or limit here, so each release on an arrow plays the sound and defers
        // the action.
        if (part == 1 || part == 2)
        {
            PlaySound("menu/menu/scroller-move", false);
            if (action.Len() > 0)
                if (MenuScreen* s = Screen())
                    s->Defer(action);
        }
        pressedPart = 0;
    }
    return false;
}

void MenuItemSliderEx::Tiles(int piece, float x, float y, float w, float h)
{
    if (HUD* hud = Hud())
        if (Drawable(frame[piece]))
            hud->DrawTiles(frame[piece], x, y, w, h, false);
}

// Corners keep their texture's pixel size at any scale, which is why the offsets in Render are
// plain pixels.
void MenuItemSliderEx::Corner(int piece, float x, float y)
{
    HUD* hud = Hud();
    Texture* t = frame[piece];
    if (hud && Drawable(t))
        hud->DrawQuad(t, x, y, float(TextureWidth(t)), float(TextureHeight(t)), 0xFFFFFFFF, 0, 0, 1, 1);
}

// Drawn whatever the visible flag says.
void MenuItemSliderEx::Render()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    const float sx = scaleX, sy = scaleY;
    const uint32_t c = disabled ? CalcTransColor(disabledColor) : 0xffffffff;
    const float a = (float(height) - float(TextureHeight(leftArrow)) * sy) * 0.5f + float(screenY);
    if (Drawable(leftArrow))
        hud->DrawQuad(leftArrow, float(leftArrowX), float(int(a)), float(TextureWidth(leftArrow)) * sx,
                      float(TextureHeight(leftArrow)) * sy, c, 0, 0, 1, 1);
    if (Drawable(rightArrow))
        hud->DrawQuad(rightArrow, float(rightArrowX), float(int(a)), float(TextureWidth(rightArrow)) * sx,
                      float(TextureHeight(rightArrow)) * sy, c, 1, 0, 0, 1);
    if (drawShadow)
        hud->Print(textX + 1, screenY + 1, Text(text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    hud->Print(textX, screenY, Text(text), CalcTransColor(StateColor()), false, 1.0f, 800, 600);
    // The frame is 40 units high; e is that height and b the frame's width, both in pixels.
    const int e = int(40.0f * sy), f = frameTop, l = frameLeft, b = frameRight - frameLeft;
    const int tl = TextureHeight(frame[CornerTopLeft]), tr = TextureHeight(frame[CornerTopRight]);
    const int bl = TextureWidth(frame[CornerBottomLeft]);
    // The sides fill what the top corners leave. With e = 40 and a corner 20 high the strip is 17
    // high; without the test a small scale would give a height of zero or less.
    if (tl + 3 < e)
        Tiles(FrameLeft, float(l - 7), float(f + tl - 3), 0, float(e - tl - 3));
    if (tr + 5 < e)
        Tiles(FrameRight, float(l + b - 11), float(f + tr - 5), 0, float(e - tr - 5));
    Tiles(FrameBottom, float(l + bl - 3), float(f + e - 11), float(b - bl - 3), 0);
    Tiles(FrameTop, float(l), float(f - 7), float(b), 0);
    // Corners come last so that they cover the ends of the edge strips.
    Corner(CornerBottomLeft, float(l - 3), float(f + e - 22));
    Corner(CornerTopLeft, float(l - 3), float(f - 3));
    Corner(CornerTopRight, float(l + b - 23), float(f - 5));
    Corner(CornerBottomRight, float(l + b - 24), float(f + e - 25));
}

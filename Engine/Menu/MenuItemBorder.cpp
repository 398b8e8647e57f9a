/*
 * Draws framed menu panels, plain or with two tabs on top, from a set of pictures loaded at
 * construction. Both Render methods place the scroller first, turn the panel size from menu units
 * into whole screen pixels, then lay down stripes, edges and corners, and finish with the
 * scroller. The order matters because later pictures cover earlier ones. Corner pictures keep
 * their own pixel size while the panel scales, hence the fixed pixel offsets around the frame.
 * Clear is final: it drops the pictures and sets a flag that both Render methods test before
 * drawing.
 */
#include "Menu/MenuItemBorder.h"

#include <cmath>

#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"

namespace
{
// Indexed by Piece, so the order must follow that enum. The array bound rejects surplus names, but
// two swapped names still compile and put the wrong picture in the frame.
constexpr char const* kPieceNames[MenuItemBorder::PieceCount] = {
    "HUD/border/naroznik_lewy_dol",  "HUD/border/naroznik_lewy_gora", "HUD/border/naroznik_prawy_dol",
    "HUD/border/naroznik_prawy_gora", "HUD/border/ramka_dolna_srodek", "HUD/border/ramka_gorna_srodek",
    "HUD/border/ramka_lewa",          "HUD/border/ramka_prawa",        "HUD/border/tlo_paski",
    "HUD/border/tlo_paski_ciemne",
};

MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
} // namespace

MenuItemBorder::MenuItemBorder()
{
    type = MenuItemTypeBorder;
    if (MaterialSystem* ms = Materials())
        for (int i = 0; i < PieceCount; ++i)
            pieces[i] = ms->CreateTexture(kPieceNames[i], 10, 0, false);
}

MenuItemBorder::~MenuItemBorder()
{
    MenuItemBorder::Clear();
}

void MenuItemBorder::Clear()
{
    if (MaterialSystem* ms = Materials())
        for (Texture*& t : pieces)
            if (t)
                ms->ReleaseTexture(t, false);
    // Nulling the pointers lets the destructor run Clear a second time without releasing a texture
    // twice.
    for (Texture*& t : pieces)
        t = nullptr;
    columns.Clear();
    cleared = true;
}

// Earlier widths are lost; each column starts at 0 until SetColumnWidth fills it. With a count of
// 0 or less, Render draws a single background instead.
void MenuItemBorder::SetColumnsCount(int n)
{
    columns.Clear();
    for (int i = 0; i < n; ++i)
        columns.Add(0);
}

void MenuItemBorder::AddScroller(MenuItemScroller* s)
{
    scroller = s;
    if (!s)
        return;
    s->SetPosition(panelWidth + positionX - int(std::ceil(14.0f / scaleX)), positionY - 14);
    s->SetBarLength(panelHeight + 32);
}

// A zero FileWidth falls back to Width. A null texture counts as 0, so the edge offsets in Render
// stay computable when a picture is absent.
int MenuItemBorder::PictureWidth(Texture* t) { return t ? (t->FileWidth ? t->FileWidth : t->Width) : 0; }
int MenuItemBorder::PictureHeight(Texture* t) { return t ? (t->FileHeight ? t->FileHeight : t->Height) : 0; }

void MenuItemBorder::Tiles(int piece, float x, float y, float w, float h)
{
    if (HUD* hud = Hud())
        hud->DrawTiles(pieces[piece], x, y, w, h, false);
}

void MenuItemBorder::Corner(int piece, float x, float y)
{
    HUD* hud = Hud();
    Texture* t = pieces[piece];
    if (hud && t)
        hud->DrawQuad(t, x, y, float(PictureWidth(t)), float(PictureHeight(t)), 0xFFFFFFFF, 0, 0, 1, 1);
}

// Positions are in menu units but the inset is 16 screen pixels, so it is divided by scaleX: at
// 1.25 that gives ceil(12.8) = 13 units. Running at each Render makes the scroller follow a moved
// or resized panel.
void MenuItemBorder::PlaceScroller()
{
    if (scroller)
        scroller->SetPosition(panelWidth + positionX - int(std::ceil(16.0f / scaleX)), positionY - 14);
}

void MenuItemBorder::RenderScroller()
{
    if (!scroller)
        return;
    scroller->UpdateScale();
    scroller->CalcSize();
    scroller->CalcPosition();
    scroller->underMouse = false;
    scroller->CheckIfUnderMouse();
    scroller->Render();
}

void MenuItemBorder::Render()
{
    if (!visible || cleared)
        return;
    PlaceScroller();
    const float x = float(screenX), y = float(screenY);
    const float w = float(panelWidth) * scaleX;
    const int iw = int(w);
    const int h = int(float(panelHeight) * scaleY);
    const float hd = float(header) * scaleY;

    if (header > 0)
        Tiles(DarkStripes, x, y, float(iw), hd);
    const float by = y + std::ceil(hd);
    const int n = columns.Size();
    if (n == 0)
        Tiles(dark ? DarkStripes : Stripes, x, by, float(iw), float(h) - hd);
    else
    {
        int run = 0;
        for (int i = 0; i < n; ++i)
        {
            // The last column takes what is left, whatever width was set for it, so truncation
            // leaves no gap: with iw 500, scaleX 1.25 and two columns of 101, those get 126 each
            // and the last 248.
            const int cw = i == n - 1 ? iw - run : int(float(columns[i]) * scaleX);
            Tiles(i % 2 == 0 ? Stripes : DarkStripes, x + float(run), by, float(cw), float(h) - hd);
            run += cw;
        }
        // The dividers get their own pass because each starts 7 pixels left of a boundary and the
        // next column's stripes could cover the rest. Repeating the same truncation keeps them on
        // the column boundaries.
        run = 0;
        for (int i = 0; i < n - 1; ++i)
        {
            run += int(float(columns[i]) * scaleX);
            Tiles(EdgeLeft, x + float(run) - 7, y, 0, float(h));
        }
    }
    if (header > 0)
        Tiles(EdgeTop, x, y + hd - 7, float(iw), 0);

    // Side edges start a few pixels inside the corner picture's height, so the corner drawn later
    // hides the joint. The guard keeps the length positive: a corner 32 high in a panel 35 high
    // fails 32 + 3 < 35, and no left edge is drawn.
    const int tl = PictureHeight(pieces[CornerTopLeft]);
    if (tl + 3 < h)
        Tiles(EdgeLeft, x - 7, y + float(tl) - 3, 0, float(h - tl - 3));
    const int tr = PictureHeight(pieces[CornerTopRight]);
    if (tr + 5 < h)
        Tiles(EdgeRight, x + float(iw) - 11, y + float(tr) - 5, 0, float(h - tr - 5));
    const int bl = PictureWidth(pieces[CornerBottomLeft]);
    Tiles(EdgeBottom, x + float(bl) - 3, y + float(h) - 11, float(iw - bl - 3), 0);
    Tiles(EdgeTop, x, y - 7, float(iw), 0);

    Corner(CornerBottomLeft, x - 3, y + float(h) - 22);
    Corner(CornerTopLeft, x - 3, y - 3);
    Corner(CornerTopRight, x + float(iw) - 23, y - 5);
    Corner(CornerBottomRight, x + float(iw) - 24, y + float(h) - 25);
    RenderScroller();
}

void MenuItemTabGroup::Clear()
{
    MenuItemBorder::Clear();
    items.Clear();
}

// Adding the same pointer twice has no effect. The group does not own its items; Clear only
// empties the list.
void MenuItemTabGroup::AddItem(MenuItem* item)
{
    for (int i = 0; i < items.Size(); ++i)
        if (items[i] == item)
            return;
    items.Add(item);
}

void MenuItemTabGroup::Render()
{
    if (!visible || cleared)
        return;
    PlaceScroller();
    const float x = float(screenX), y = float(screenY);
    const float w = float(int(float(panelWidth) * scaleX));
    const float h = float(int(float(panelHeight) * scaleY));
    const float hd = float(header) * scaleY;
    // Tab row height, tab width and the drop of the lower tab, in whole pixels. At a scale of 1.5
    // they are 75, 270 and 15, so the lower tab is 60 high.
    const float c = float(int(scaleY * 50)), u = float(int(scaleX * 180)), t = float(int(scaleY * 10));

    Tiles(dark ? DarkStripes : Stripes, x, y + c + hd, w, h - hd - c);
    const float tr = float(PictureHeight(pieces[CornerTopRight]));
    const float bl = float(PictureWidth(pieces[CornerBottomLeft]));
    Tiles(EdgeLeft, x - 7, y + c, 0, h - c);
    Tiles(EdgeRight, x + w - 11, y + c + tr - 5, 0, h - tr - c - 5);
    Tiles(EdgeBottom, x + bl - 3, y + h - 11, w - bl - 3, 0);
    Tiles(EdgeTop, x, y + c - 7, w, 0);
    Corner(CornerBottomLeft, x - 3, y + h - 22);
    Corner(CornerTopLeft, x - 3, y + c - 3);
    Corner(CornerTopRight, x + w - 23, y + c - 5);
    Corner(CornerBottomRight, x + w - 24, y + h - 25);

    // The raised tab is dark and fills the whole row; the other starts t lower and is shorter by
    // t, so both end where the body begins. The two branches mirror each other, so a change to one
    // usually needs its counterpart.
    if (align == 2)
    {
        Tiles(DarkStripes, x, y, u, c);
        Tiles(Stripes, x + u, y + t, u, c - t);
        Tiles(EdgeRight, x + 2 * u - 11, y + t, 0, c - t);
        Tiles(EdgeTop, x + u, y + t - 7, u, 0);
        Tiles(EdgeLeft, x - 7, y, 0, c);
        Tiles(EdgeRight, x + u - 11, y, 0, c);
        Tiles(EdgeTop, x, y - 7, u, 0);
        Corner(CornerTopLeft, x - 3, y - 3);
        Corner(CornerTopRight, x + u - 23, y - 5);
        Corner(CornerTopRight, x + 2 * u - 23, y + t - 5);
    }
    else
    {
        Tiles(DarkStripes, x + u, y, u, c);
        Tiles(Stripes, x, y + t, u, c - t);
        Tiles(EdgeTop, x, y + t - 7, u, 0);
        Tiles(EdgeLeft, x - 7, y + t, 0, c - t);
        Tiles(EdgeLeft, x + u - 7, y, 0, c);
        Tiles(EdgeRight, x + 2 * u - 11, y, 0, c);
        Tiles(EdgeTop, x + u, y - 7, u, 0);
        Corner(CornerTopLeft, x - 3, y + t - 3);
        Corner(CornerTopLeft, x + u - 3, y - 3);
        Corner(CornerTopRight, x + 2 * u - 23, y - 5);
    }
    RenderScroller();
}

#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Menu/MenuItem.h"

class Texture;

// A framed panel: a striped background (optionally in columns of
// alternating stripes, with a header strip), a frame of edge and corner
// pictures, and optionally a scroll bar along its right edge. Sizes are in
// menu units (the 1024 x 768 space of item positions). A border takes no
// input.
class MenuItemBorder : public MenuItem
{
public:
    // The frame pictures in the order they are loaded.
    enum Piece
    {
        CornerBottomLeft,
        CornerTopLeft,
        CornerBottomRight,
        CornerTopRight,
        EdgeBottom,
        EdgeTop,
        EdgeLeft,
        EdgeRight,
        Stripes,
        DarkStripes,
        PieceCount
    };

    MenuItemBorder();
    ~MenuItemBorder() override;
    MenuItemBorder(MenuItemBorder const&) = delete;
    MenuItemBorder& operator=(MenuItemBorder const&) = delete;

    void Render() override;
    // Releases the frame pictures and empties the columns; a cleared
    // border is not drawn again.
    virtual void Clear();

    // The panel's size in menu units (its own, apart from the label size
    // the base measures).
    void SetSize(int w, int h)
    {
        panelWidth = w;
        panelHeight = h;
    }
    int GetPanelWidth() const { return panelWidth; }
    int GetPanelHeight() const { return panelHeight; }
    void SetHeader(int h) { header = h; }
    void SetDark(bool on) { dark = on; }
    MenuItemScroller* GetScroller() const { return scroller; }
    void RemoveScroller() { scroller = nullptr; }
    // Keeps the scroller (not owned), moves it to the right edge and makes
    // its bar as long as the panel.
    void AddScroller(MenuItemScroller* s);
    void SetColumnsCount(int n);
    // Unchecked: callers set the column count first.
    void SetColumnWidth(int index, int w) { columns[index] = w; }
    int ColumnCount() const { return columns.Size(); }
    Texture* GetPiece(int piece) const { return pieces[piece]; }

protected:
    void PlaceScroller();
    void RenderScroller();
    // A picture's own size in pixels.
    static int PictureWidth(Texture* t);
    static int PictureHeight(Texture* t);
    void Tiles(int piece, float x, float y, float w, float h);
    void Corner(int piece, float x, float y);

    MenuItemScroller* scroller = nullptr;
    Texture* pieces[PieceCount] = {};
    DynamicArray<int> columns;
    int panelWidth = 0, panelHeight = 0;
    int header = 0;
    bool dark = false;
    bool cleared = false;
};

// A frame with two tabs on top; the align value 2 raises the left tab, any
// other value the right one. Tab labels are items of their own.
class MenuItemTabGroup : public MenuItemBorder
{
public:
    MenuItemTabGroup() { type = MenuItemTypeTabGroup; }
    void Render() override;
    void Clear() override;
    void AddItem(MenuItem* item);
    void Activate(bool) {}
    bool IsActive() const { return active; }
    int ItemCount() const { return items.Size(); }

private:
    bool active = false;
    DynamicArray<MenuItem*> items;
};

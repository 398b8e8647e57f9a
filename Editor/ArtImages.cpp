/*
 * Turns raw RGB pixel arrays into wxWidgets images, bitmaps, cursors and icons. ArtPicture does
 * the pixel copy the other conversions rest on, and ArtTile uses it to cut one 16-pixel square
 * from a horizontal strip. Pane icons and tree image lists first map an editor number to a strip
 * index, then take that tile.
 */
#include "Editor/ArtImages.h"

#include <wx/image.h>
#include <wx/imaglist.h>

#include "Editor/EditorArt.h"

wxImage ArtPicture(ArtImage const& art, int x0, int width)
{
    wxImage image(width, art.height);
    unsigned char* out = image.GetData();
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Rows are packed at three bytes a pixel. In a strip 64 wide, x0 = 32, x = 0, y = 1
            // reads from byte 3 * (64 + 32) = 288. Nothing is clipped, so x0 + width must not
            // exceed the strip's width.
            unsigned char const* in = art.rgb + 3 * (size_t(y) * size_t(art.width) + size_t(x0 + x));
            unsigned char* to = out + 3 * (size_t(y) * size_t(width) + size_t(x));
            to[0] = in[0], to[1] = in[1], to[2] = in[2];
        }
    image.SetMaskColour(art.maskRed, art.maskGreen, art.maskBlue);
    return image;
}

wxBitmap ArtTile(ArtImage const& art, int index) { return wxBitmap(ArtPicture(art, 16 * index, 16)); }

wxBitmap PaneIcon(int pane)
{
    // The position of a pane's number in this table is also its tile's index in the icon strip, so
    // the two must keep the same order.
    for (int i = 0; i < gArtPaneCount; ++i)
        if (gArtPaneNumbers[i] == pane)
            return ArtTile(gArtPaneIcons, i);
    return wxBitmap();
}

namespace
{
constexpr int kTreeImageCount = 7; // image numbers 0 to 6
}

int TreeImagePicture(TreeImages tree, int image)
{
    switch (tree)
    {
    case TreeImages::GameObjects:
        return image == 3 ? ArtTreeFolder : image == 4 ? ArtTreeObject : -1;
    case TreeImages::Layers:
        return image == 1 ? ArtTreeLayer : image == 3 ? ArtTreeFolder : image == 4 ? ArtTreeObject : -1;
    case TreeImages::Templates:
        switch (image)
        {
        case 1: return ArtTreeFolder;
        case 2: return ArtTreeOpenFolder;
        case 4: return ArtTreeScript;
        case 6: return ArtTreeTemplate;
        default: return -1;
        }
    case TreeImages::Entities:
        return image == 3 ? ArtTreeFolder : image == 4 ? ArtTreeEntity : -1;
    }
    return -1;
}

wxImageList* NewTreeImageList(TreeImages tree)
{
    auto* list = new wxImageList(16, 16, true, kTreeImageCount);
    for (int i = 0; i < kTreeImageCount; ++i)
    {
        // Numbers a tree does not use get a folder, so every slot holds a
        // picture and the numbers stay the list's indexes.
        const int picture = TreeImagePicture(tree, i);
        list->Add(ArtTile(gArtTreeIcons, picture < 0 ? int(ArtTreeFolder) : picture));
    }
    return list;
}

wxCursor DragCursor()
{
    wxImage image = ArtPicture(gArtCursor174, 0, gArtCursor174.width);
    // The hot spot travels as image options, which must be set before the cursor is built from the
    // image.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, gArtCursor174HotX);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, gArtCursor174HotY);
    return wxCursor(image);
}

wxIcon ProgramIcon()
{
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(ArtPicture(gArtProgramIcon, 0, gArtProgramIcon.width)));
    return icon;
}

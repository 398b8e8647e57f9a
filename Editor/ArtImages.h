#pragma once

// The editor's pictures (Editor/EditorArt.h holds the pixels) as toolkit
// objects.

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/icon.h>
#include <wx/image.h>

struct ArtImage;
class wxImageList;

// The part of a picture from column x0, width columns wide, with its mask.
wxImage ArtPicture(ArtImage const& art, int x0, int width);
// The index-th 16 x 16 picture of a strip.
wxBitmap ArtTile(ArtImage const& art, int index);
// The 16 x 16 icon of a pane number (an empty bitmap for a pane without
// one).
wxBitmap PaneIcon(int pane);
// The item pictures of each of the level's trees.
enum class TreeImages
{
    GameObjects, // 3 class node, 4 object
    Layers,      // 1 layer, 3 class node, 4 object
    Templates,   // 1 closed folder, 2 open folder, 4 script, 6 template
    Entities     // 3 kind node, 4 entry
};
// The ArtTreeIcon picture a tree shows for an image number (-1 for a
// number the tree does not use).
int TreeImagePicture(TreeImages tree, int image);
// A new image list for a tree whose item image numbers index it; the
// caller owns it (a tree takes it with AssignImageList).
wxImageList* NewTreeImageList(TreeImages tree);
// Cursor 174 and icon 128.
wxCursor DragCursor();
wxIcon ProgramIcon();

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
// A new image list with the trees' item icons in the order of ArtTreeIcon;
// the caller owns it.
wxImageList* NewTreeImageList();
// Cursor 174 and icon 128.
wxCursor DragCursor();
wxIcon ProgramIcon();

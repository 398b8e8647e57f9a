#pragma once

// The two tool bars with their pictures, and the editor's other pictures as
// toolkit objects (Editor/EditorArt.h holds the pixels).

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/icon.h>

class wxAuiManager;
class wxControl;
class wxFrame;
class wxImageList;
class wxToolBar;

// Fills the standard bar (tool bar 128) with its buttons; the control goes
// where the bar keeps its place (the resolution list).
void FillStandardBar(wxToolBar* bar, wxControl* resolutionList);
// Makes the "Pathfinding Bar" (tool bar 129) as a tool-bar pane of the
// frame, on the top edge.
void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui);

// The 16 x 16 icon of a pane number (an empty bitmap for a pane without
// one).
wxBitmap PaneIcon(int pane);
// A new image list with the trees' item icons in the order of ArtTreeIcon;
// the caller owns it.
wxImageList* NewTreeImageList();
// Cursor 174 and icon 128.
wxCursor DragCursor();
wxIcon ProgramIcon();

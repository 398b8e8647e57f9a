#pragma once

// The two tool bars with their pictures.

#include "Editor/ArtImages.h"

class wxAuiManager;
class wxControl;
class wxFrame;
class wxMenu;
class wxToolBar;

// The toolkit takes item ids below 32767: the command numbers from 32767 up
// go by 30000 less.
int MenuId(int command);
int CommandOf(int id);

// Menu 127, the render switches, as check items; the caller owns it.
wxMenu* NewViewModesMenu();

// Fills the standard bar (tool bar 128) with its buttons; the control goes
// where the bar keeps its place (the resolution list). "View Modes" (127)
// is a split button whose drop-down is menu 127.
void FillStandardBar(wxToolBar* bar, wxControl* resolutionList);
// Makes the "Pathfinding Bar" (tool bar 129) as a shown tool-bar pane of
// the frame, on the top edge.
void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui);

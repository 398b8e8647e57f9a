#pragma once

// The two tool bars with their pictures.

#include "Editor/ArtImages.h"

class wxAuiManager;
class wxControl;
class wxFrame;
class wxToolBar;

// Fills the standard bar (tool bar 128) with its buttons; the control goes
// where the bar keeps its place (the resolution list).
void FillStandardBar(wxToolBar* bar, wxControl* resolutionList);
// Makes the "Pathfinding Bar" (tool bar 129) as a tool-bar pane of the
// frame, on the top edge.
void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui);

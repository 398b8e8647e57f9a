#pragma once

// The two tool bars with their pictures.

#include <memory>

#include <wx/aui/auibar.h>

#include "Editor/ArtImages.h"

class wxAuiManager;
class wxControl;
class wxFrame;
class wxMenu;
class wxChoice;

// The toolkit takes item ids below 32767: the command numbers from 32767 up
// go by 30000 less.
int MenuId(int command);
int CommandOf(int id);

// Menu 127, the render switches, as check items; the caller owns it.
wxMenu* NewViewModesMenu();

// A docking tool bar of the frame; a bar put back floating upright (as it
// was left) is turned upright with SetOrientation.
class CCommandBar : public wxAuiToolBar
{
public:
    CCommandBar(wxWindow* parent, int id)
        : wxAuiToolBar(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_TB_DEFAULT_STYLE)
    {
    }
    using wxAuiToolBar::SetOrientation;
};

// The "Standard Bar" (tool bar 128), a docking tool bar like the
// Pathfinding Bar: it can be dragged off by its gripper, float, and dock
// again on any edge. Its "View Modes" button (127) is a split button: the
// arrow drops down menu 127, which the bar owns.
class CStandardBar : public CCommandBar
{
public:
    explicit CStandardBar(wxWindow* parent);
    ~CStandardBar() override;
    wxMenu* ViewModes() const { return viewModes.get(); }

private:
    std::unique_ptr<wxMenu> viewModes;
};

// Fills the standard bar with its buttons; the control (the resolution
// list, a child of the bar) goes where the bar keeps its place.
void FillStandardBar(CStandardBar* bar, wxControl* resolutionList);
// Makes the Standard Bar as a shown tool-bar pane of the frame on the top
// edge, first row, with its resolution list; returns the list.
wxChoice* AddStandardBar(wxFrame* frame, wxAuiManager& aui, int resolutionListId, char const* const* resolutions,
                         int resolutionCount);
// Makes the "Pathfinding Bar" (tool bar 129) as a shown tool-bar pane of
// the frame, on the top edge.
void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui);

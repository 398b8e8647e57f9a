#include "Editor/ToolBars.h"

#include <set>

#include <wx/aui/aui.h>
#include <wx/aui/auibar.h>
#include <wx/control.h>
#include <wx/frame.h>
#include <wx/toolbar.h>

#include "Editor/ArtImages.h"
#include "Editor/EditorArt.h"
#include "Editor/MainFrame.h"

namespace
{
bool IsSwitch(int command)
{
    static std::set<int> const switches = {32779, 32827, 32829, 32830, 32931, 32967, 33029, 107,  32925,
                                           33002, 33001, 131,   32798, 135,   32956};
    return switches.count(command) != 0;
}
} // namespace

void FillStandardBar(wxToolBar* bar, wxControl* resolutionList)
{
    bar->SetToolBitmapSize(wxSize(16, 16));
    int picture = 0;
    for (int i = 0; i < gArtToolBar128ToolCount; ++i)
    {
        ArtTool const& t = gArtToolBar128Tools[i];
        if (t.command == 0)
            bar->AddSeparator();
        else if (t.command < 0)
        {
            if (resolutionList)
                bar->AddControl(resolutionList, t.tip);
        }
        else
            bar->AddTool(MenuId(t.command), t.tip, ArtTile(gArtToolBar128, picture++), t.tip,
                         IsSwitch(t.command) ? wxITEM_CHECK : wxITEM_NORMAL);
    }
}

void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui)
{
    auto* bar = new wxAuiToolBar(frame, 129, wxDefaultPosition, wxDefaultSize, wxAUI_TB_DEFAULT_STYLE);
    bar->SetToolBitmapSize(wxSize(16, 16));
    int picture = 0;
    for (int i = 0; i < gArtToolBar129ToolCount; ++i)
    {
        ArtTool const& t = gArtToolBar129Tools[i];
        if (t.command == 0)
            bar->AddSeparator();
        else if (t.command > 0)
            bar->AddTool(MenuId(t.command), t.tip, ArtTile(gArtToolBar129, picture++), t.tip,
                         IsSwitch(t.command) ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    bar->Realize();
    // Hidden until the View menu shows it (the bars' layout keeps it).
    aui.AddPane(bar,
                wxAuiPaneInfo().Name("Pathfinding Bar").Caption("Pathfinding Bar").ToolbarPane().Top().Row(1).Hide());
}


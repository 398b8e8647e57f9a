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
// The buttons whose commands have no handler yet are shown disabled.
std::set<int> const kWithoutHandler = {32927, 32964, 32966, 32963, 32807, 32808, 32942, 32943, 32944, 32950,
                                       32945, 32946, 32947, 32948, 32949, 32951, 32953, 32954, 32956, 32957,
                                       32958, 32955, 32959, 32960, 32814, 32815};

template <typename Bar> void DisableUnhandled(Bar* bar)
{
    bar->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) {
        if (kWithoutHandler.count(CommandOf(e.GetId())))
            e.Enable(false);
        else
            e.Skip();
    });
}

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
    DisableUnhandled(bar);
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
    DisableUnhandled(bar);
    // Hidden until the View menu shows it (the bars' layout keeps it).
    aui.AddPane(bar,
                wxAuiPaneInfo().Name("Pathfinding Bar").Caption("Pathfinding Bar").ToolbarPane().Top().Row(1).Hide());
}


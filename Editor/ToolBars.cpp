/*
 * Builds the editor's two docking tool bars from their art tables, along with the render-switch
 * menu that one of them drops down. A table entry's command number decides what it becomes: a
 * separator, the place of a control, a push button, a check button or the split button. Commands
 * pass through MenuId on their way to the toolkit, and CommandOf turns an id from an event back
 * into a command.
 */
#include "Editor/ToolBars.h"

#include <set>

#include <wx/aui/aui.h>
#include <wx/aui/auibar.h>
#include <wx/choice.h>
#include <wx/control.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "Editor/ArtImages.h"
#include "Editor/EditorArt.h"

namespace
{
// Commands whose buttons stay down as check items. The set holds command numbers, so test before
// MenuId is applied: 32779 is in it, its id 2779 is not.
bool IsSwitch(int command)
{
    static std::set<int> const switches = {32779, 32827, 32829, 32830, 32931, 32967, 33029, 107,  32925,
                                           33002, 33001, 131,   32798, 135,   32956};
    return switches.count(command) != 0;
}

constexpr int kViewModes = 127;
} // namespace

// 32779 becomes 2779, while 178 stays 178.
int MenuId(int command) { return command >= 32767 ? command - 30000 : command; }
int CommandOf(int id)
{
    // The ranges are the ids that MenuId makes from 32767 to 33200, 57600 to 57700 and 59392 to
    // 59393. A command above 32767 outside them would not come back, and a small command number
    // inside them would be taken for a shifted one.
    return (id >= 2767 && id <= 3200) || (id >= 27600 && id <= 27700) || (id >= 29392 && id <= 29393) ? id + 30000 : id;
}

wxMenu* NewViewModesMenu()
{
    static const struct
    {
        int id;
        char const* text;
    } kRender[] = {{178, "Visibility"},   {179, "Zones"},         {180, "Boxes"},     {181, "Textures"},
                   {182, "Lightmaps"},    {183, "Wireframe"},     {33007, "BatchSize"}, {184, "Models"},
                   {33013, "Shadows"},    {33014, "Point Lights"}, {33012, "Render LUA "}, {224, "Particles"},
                   {33004, "NormalMaps"}, {33009, "GlossMasks"},  {187, "Monster Sight"}, {188, "Physical Model"},
                   {189, "Havok Primitives"}};
    auto* modes = new wxMenu;
    for (auto const& r : kRender)
        modes->AppendCheckItem(MenuId(r.id), r.text);
    return modes;
}

CStandardBar::CStandardBar(wxWindow* parent)
    : CCommandBar(parent, 128), viewModes(NewViewModesMenu())
{
    SetName("Standard Bar");
    // The arrow of "View Modes" drops its menu down below the button; the
    // menu's choices and check marks go through the frame as the View
    // menu's do. The button itself runs nothing.
    Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, [this](wxAuiToolBarEvent& e) {
        if (e.GetId() != MenuId(kViewModes) || !e.IsDropDownClicked())
        {
            e.Skip();
            return;
        }
        // PopupMenu does not return until the menu closes; sticky keeps the button drawn as
        // pressed for that time.
        SetToolSticky(e.GetId(), true);
        const wxRect r = GetToolRect(e.GetId());
        PopupMenu(viewModes.get(), r.GetBottomLeft());
        SetToolSticky(e.GetId(), false);
    });
}

// Defined here because unique_ptr needs the complete wxMenu to delete it, and the header only
// declares the class.
CStandardBar::~CStandardBar() = default;

void FillStandardBar(CStandardBar* bar, wxControl* resolutionList)
{
    bar->SetToolBitmapSize(wxSize(16, 16));
    // Advances for buttons only, as separators and the control have no tile: button, separator,
    // button take tiles 0 and 1.
    int picture = 0;
    for (int i = 0; i < gArtToolBar128ToolCount; ++i)
    {
        ArtTool const& t = gArtToolBar128Tools[i];
        if (t.command == 0)
            bar->AddSeparator();
        else if (t.command < 0)
        {
            // A negative command marks the control's place; without a control the place is
            // dropped.
            if (resolutionList)
                bar->AddControl(resolutionList, t.tip);
        }
        else if (t.command == kViewModes)
        {
            bar->AddTool(MenuId(t.command), t.tip, ArtTile(gArtToolBar128, picture++), t.tip, wxITEM_NORMAL);
            bar->SetToolDropDown(MenuId(t.command), true);
        }
        else
            bar->AddTool(MenuId(t.command), t.tip, ArtTile(gArtToolBar128, picture++), t.tip,
                         IsSwitch(t.command) ? wxITEM_CHECK : wxITEM_NORMAL);
    }
}

wxChoice* AddStandardBar(wxFrame* frame, wxAuiManager& aui, int resolutionListId, char const* const* resolutions,
                         int resolutionCount)
{
    auto* bar = new CStandardBar(frame);
    auto* list = new wxChoice(bar, resolutionListId);
    for (int i = 0; i < resolutionCount; ++i)
        list->Append(resolutions[i]);
    FillStandardBar(bar, list);
    // Realize lays out the tools added so far, so it follows the filling and comes before the pane
    // takes the bar's size.
    bar->Realize();
    aui.AddPane(bar, wxAuiPaneInfo().Name("Standard Bar").Caption("Standard Bar").ToolbarPane().Top().Row(0));
    return list;
}

void AddPathfindingBar(wxFrame* frame, wxAuiManager& aui)
{
    auto* bar = new CCommandBar(frame, 129);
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
    // Shown on the first run; the View menu hides and shows it, and the
    // saved layout keeps its state.
    aui.AddPane(bar, wxAuiPaneInfo().Name("Pathfinding Bar").Caption("Pathfinding Bar").ToolbarPane().Top().Row(1));
}


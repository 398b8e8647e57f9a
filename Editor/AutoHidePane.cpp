#include "Editor/AutoHidePane.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace
{
constexpr int kTabWidth = 24;
constexpr int kTabHeight = 110;
// The mouse is looked at this often while the pane is out (milliseconds).
constexpr int kWatchInterval = 50;
} // namespace

CAutoHideTab::CAutoHideTab(wxWindow* frame, wxAuiManager& manager, wxString const& paneName, wxString const& text)
    : wxWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(kTabWidth, kTabHeight)), aui(manager), pane(paneName),
      title(text), watch(this)
{
    SetName(pane + " tab");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CAutoHideTab::OnPaint, this);
    Bind(wxEVT_TIMER, &CAutoHideTab::OnTimer, this);
    // Entering the tab opens the pane; a move over it as well, in case the
    // enter was missed while the pane was collapsing.
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        SlideOut(true);
        e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (!IsOut())
            SlideOut(true);
        e.Skip();
    });
}

CAutoHideTab::~CAutoHideTab() { watch.Stop(); }

void CAutoHideTab::Install()
{
    wxAuiPaneInfo& tab = aui.GetPane(this);
    if (!tab.IsOk())
        aui.AddPane(this, wxAuiPaneInfo().Name(pane + " tab"));
    // The outermost left layer, so the tab runs down the whole edge; the
    // pane docks inside it. Neither can be dragged off: the pane is out
    // only while the mouse is over it.
    aui.GetPane(this)
        .Left()
        .Layer(2)
        .Row(0)
        .Position(0)
        .CaptionVisible(false)
        .PaneBorder(false)
        .Gripper(false)
        .Floatable(false)
        .Movable(false)
        .Dockable(false)
        .Resizable(false)
        .BestSize(kTabWidth, kTabHeight)
        .MinSize(kTabWidth, kTabHeight)
        .Show();
    aui.GetPane(pane).Left().Layer(1).Row(0).Position(0).Floatable(false).Movable(false).Hide();
    entered = false;
    watch.Stop();
}

bool CAutoHideTab::IsOut() const
{
    wxAuiPaneInfo& p = aui.GetPane(pane);
    return p.IsOk() && p.IsShown();
}

void CAutoHideTab::SlideOut(bool byMouse)
{
    wxAuiPaneInfo& p = aui.GetPane(pane);
    if (!p.IsOk())
        return;
    entered = entered || byMouse;
    if (!p.IsShown())
    {
        p.Show();
        aui.Update();
        Refresh();
    }
    if (!watch.IsRunning())
        watch.Start(kWatchInterval);
}

void CAutoHideTab::Collapse()
{
    watch.Stop();
    entered = false;
    wxAuiPaneInfo& p = aui.GetPane(pane);
    if (p.IsOk() && p.IsShown())
    {
        p.Hide();
        aui.Update();
        Refresh();
    }
}

wxRect CAutoHideTab::Area() const
{
    wxRect area = GetScreenRect();
    wxAuiPaneInfo& p = aui.GetPane(pane);
    if (p.IsOk() && p.IsShown() && aui.GetManagedWindow())
    {
        // The manager's rectangle of the pane holds its caption too; it is
        // in the frame's client coordinates.
        wxRect r = p.rect;
        r.SetPosition(aui.GetManagedWindow()->ClientToScreen(r.GetPosition()));
        area.Union(r);
    }
    // The sash beside the pane belongs to it: resizing the pane must not
    // collapse it.
    return area.Inflate(6, 0);
}

void CAutoHideTab::OnTimer(wxTimerEvent&)
{
    if (!IsOut())
    {
        watch.Stop();
        entered = false;
        return;
    }
    const wxMouseState mouse = wxGetMouseState();
    // A drag that started in the pane (a slider, a sash) goes on wherever
    // the mouse is.
    if (mouse.LeftIsDown() || mouse.RightIsDown() || mouse.MiddleIsDown())
        return;
    const wxPoint at = mouse.GetPosition();
    bool inside = Area().Contains(at);
    // Over another window of ours (a list the pane dropped down, a dialog
    // it opened) the pane stays out.
    if (!inside)
        if (wxWindow* over = wxFindWindowAtPoint(at))
            inside = wxGetTopLevelParent(over) != wxGetTopLevelParent(const_cast<CAutoHideTab*>(this));
    if (inside)
        entered = true;
    else if (entered)
        Collapse();
}

void CAutoHideTab::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const bool out = IsOut();
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(out ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    // The tab itself: a raised strip at the top of the edge with the title
    // written upwards, as a collapsed pane's tab is drawn.
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    dc.SetFont(font);
    const wxSize text = dc.GetTextExtent(title);
    const int length = std::min(size.y, text.x + 16);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
    dc.DrawRectangle(1, 2, size.x - 2, length);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    dc.DrawRotatedText(title, (size.x - text.y) / 2, 2 + (length + text.x) / 2, 90);
}

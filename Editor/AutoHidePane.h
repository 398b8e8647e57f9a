#pragma once

// A docking pane that stays collapsed to a tab on the frame's left edge:
// while the mouse is over the tab the pane opens beside it, and once the
// mouse has left both the tab and the pane it collapses again. The docking
// manager has no such panes: the tab is a narrow pane of its own, always
// shown on the outer left, and the pane is docked beside it, shown while
// it is out and hidden while it is collapsed.

#include <wx/aui/framemanager.h>
#include <wx/timer.h>
#include <wx/window.h>

class CAutoHideTab : public wxWindow
{
public:
    // The tab of the pane named paneName, with its title written up the
    // tab. The tab's own pane is named paneName + " tab".
    CAutoHideTab(wxWindow* frame, wxAuiManager& aui, wxString const& paneName, wxString const& title);
    ~CAutoHideTab() override;

    // Adds the tab to the manager and docks the pane (already added) beside
    // it, collapsed. Also after a saved layout was applied: the tab and the
    // pane go back to their places, collapsed.
    void Install();
    // Opens the pane. Opened by the mouse over the tab it collapses when
    // the mouse leaves; opened by a command (the View menu), once the mouse
    // has been over it and left.
    void SlideOut(bool byMouse);
    void Collapse();
    bool IsOut() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    // The tab and the pane with its caption, on the screen.
    wxRect Area() const;

    wxAuiManager& aui;
    wxString pane, title;
    wxTimer watch;
    bool entered = false;
};

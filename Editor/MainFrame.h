#pragma once

// The editor's main window: menus and tool bars, the docking panes (one
// notebook a group), the Output pane, and the child views into which the
// engine renders. It keeps the editor's switches and routes the commands
// by their numbers.

#include <memory>
#include <string>

#include <wx/frame.h>

#include "Editor/LogView.h"
#include "Editor/ParticlePanes.h"

class wxAuiManager;
class wxAuiNotebook;
class wxChoice;
class wxStyledTextCtrl;
class CChildFrame;
class CAutoHideTab;

class CMainFrame : public wxFrame
{
public:
    CMainFrame();
    ~CMainFrame() override;

    bool HasActiveChild() const;
    // Makes the first child's engine view the host of the engine's render
    // window; called before the engine starts.
    void PrepareEngineView();
    void RestorePlacement();
    void SelectResolutionFromCfg();
    void LoadStoredSwitches();

    void StartLevel();
    void PauseLevel();
    // The game-object tree's save command for its selected object.
    void SaveSelectedObject();

    // The Output pane: text starting with "^" or "*" is dropped.
    void AppendToOutputPane(char const* text);
    CLogView& OutputLog() { return outputLog; }
    wxStyledTextCtrl* OutputControl() const { return output; }

    // Runs one command by number, as the menus and tool bars do.
    void RunCommand(int id);

    // Switches.
    bool levelPaused = true, levelFresh = true;
    bool waypointsShown = false, floorsShown = false, newWalkMap = false;
    bool editAreas = false, editLights = false, editSounds = false, editBillboards = false,
         editAcoustics = false, groupsEnabled = false, barriers = false;
    bool dataCacheDisabled = false, audioDisabled = false;

private:
    void BuildMenus();
    void BuildPanes();
    void BuildDefaultLayout();
    bool LoadLayout();
    void SaveLayout();
    void LoadCommandBars();
    void SaveCommandBars();
    // The command bars as they stand before a profile is read.
    void DefaultCommandBars();
    // Shows or hides the frame's status bar.
    void ShowFrameBar(wxWindow* bar, bool show);
    // The status bar's caps-lock, num-lock and scroll-lock panes.
    void UpdateLockIndicators();
    void OnClose(wxCloseEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnResolution(wxCommandEvent& event);
    void OnEditorMessage(wxThreadEvent& event);
    void ToggleViewFlag(int bit);
    void EditMode(bool& flag, char const* format, bool asNumber);
    void NewView();

    std::unique_ptr<wxAuiManager> aui;
    wxAuiNotebook* views = nullptr;   // the child views
    wxAuiNotebook* rightGroup = nullptr;
    wxAuiNotebook* leftGroup = nullptr;
    wxAuiNotebook* bottomGroup = nullptr;
    wxStyledTextCtrl* output = nullptr;
    wxChoice* resolutions = nullptr;
    CChildFrame* firstChild = nullptr;
    CAutoHideTab* particleTab = nullptr; // the ParticleFX group's tab at the left edge
    CLogView outputLog;
};

int MenuId(int command);
int CommandOf(int id);

// The event the script library's EDITOR.PostMessage posts (message 35323).
wxDECLARE_EVENT(EVT_EDITOR_MESSAGE, wxThreadEvent);

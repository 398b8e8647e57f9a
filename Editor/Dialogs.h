#pragma once

// The editor's small dialogs: prompts, the level-naming dialog, the profiler
// window, the About box, the splash window, the file system monitor and the
// new-object dialog.

#include <string>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/timer.h>

class wxStaticText;
class wxTextCtrl;

// One-value prompt (dialog 170): the title becomes the caption.
class CSetValueDlg : public wxDialog
{
public:
    CSetValueDlg(wxWindow* parent, wxString const& title);
    int ShowModal() override;
    std::string value;

private:
    wxTextCtrl* edit;
};

// The level-naming dialog (dialog 169).
class CSaveLevelDlg : public wxDialog
{
public:
    CSaveLevelDlg(wxWindow* parent, wxString const& title);
    int ShowModal() override;
    // The check of OK: "" when the name passes, else the refusal.
    static std::string Check(std::string const& name);

private:
    void OnOK(wxCommandEvent& event);
    wxTextCtrl* edit;
};

// The profiler window of the server front end (dialog 255).
class CProfilerDlg : public wxDialog
{
public:
    explicit CProfilerDlg(wxWindow* owner);
    static std::string Text();

private:
    wxStaticText* text;
    wxTimer timer;
};

// The new-game-object dialog (dialog 165).
class CNewGameObjectDlg : public wxDialog
{
public:
    explicit CNewGameObjectDlg(wxWindow* parent);
    int ShowModal() override;
    static std::string Check(std::string const& name);

private:
    void OnOK(wxCommandEvent& event);
    class wxChoice* classes;
    wxTextCtrl* name;
    std::string lastClass;
};

// The About box (dialog 120): the program's icon (control 128), the
// editor's name with its version and what it is, and OK.
class CAboutDlg : public wxDialog
{
public:
    explicit CAboutDlg(wxWindow* parent);
};

// The start-up splash: shown only when enabled and none is shown; closed
// by its timer's first tick (the time-out, or 100 ms for -1), which then
// asks the owner to show itself.
void EnableSplashScreen(bool enable);
bool ShowSplashScreen(int timeoutMs, wxWindow* parent);
void ShowAboutBox(wxWindow* parent);
void RunSaveLevelDialog(wxWindow* parent);
void RunScriptCommandDialog(wxWindow* parent);
void ShowFileSystemMonitor(wxWindow* parent);

// The number-field check with a range label; false (after the warning box)
// when a shown, enabled field holds a value out of range or not a number.
bool FloatInRange(wxTextCtrl* field, float& value, std::string const& label);

// The base of the tall panes: dragging its background scrolls it up and
// down inside its host.
class CScrolledInnerDlg : public wxPanel
{
public:
    explicit CScrolledInnerDlg(wxWindow* clip, wxSize size);

private:
    bool dragging = false;
    wxPoint start;
    int offset = -1;
};

// A pane host: a clipping window that holds one tall inner pane, which
// keeps its height and takes the host's width.
class CScrolledDialogBar : public wxWindow
{
public:
    CScrolledDialogBar(wxWindow* parent, wxString const& title);
    // Keeps the pane (made as a child of Clip()) and shows it.
    void SetInnerDialog(wxWindow* inner);
    wxWindow* Clip() const { return clip; }

private:
    void PlaceInner();
    wxWindow* clip;
    wxWindow* inner = nullptr;
};

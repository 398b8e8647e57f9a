#pragma once

// The walk-map prompts: connect/disconnect in a distance range, the
// one-number prompt of the walk-map commands and the floor selection by
// area. Each command keeps one prompt for the life of the program, so the
// values entered last are offered again.

#include <string>

#include <wx/dialog.h>

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;
class CMainFrame;

// Dialog 143 "Connect / Disconnect Way Points".
class CConnectWayPointsDlg : public wxDialog
{
public:
    CConnectWayPointsDlg(float minimum, float maximum, int connect, int disconnect, wxWindow* parent);
    int ShowModal() override;

    float minimum, maximum;
    int connect, disconnect;

private:
    void OnOK(wxCommandEvent& event);
    wxTextCtrl* minimumField;
    wxTextCtrl* maximumField;
    wxCheckBox* connectBox;
    wxCheckBox* disconnectBox;
};

// Dialog 144: one float with its caption and label.
class CGenerateWaypointsDlg : public wxDialog
{
public:
    CGenerateWaypointsDlg(wxString const& caption, wxString const& label, float value, wxWindow* parent);
    int ShowModal() override;

    float value;

private:
    void OnOK(wxCommandEvent& event);
    wxStaticText* label;
    wxTextCtrl* field;
};

// Dialog 145 "Select Floors".
class CSelectFloorsDlg : public wxDialog
{
public:
    CSelectFloorsDlg(int select, int lower, float area, wxWindow* parent);
    int ShowModal() override;

    float area;
    int select, lower;

private:
    void OnOK(wxCommandEvent& event);
    wxTextCtrl* areaField;
    wxCheckBox* selectBox;
    wxCheckBox* lowerBox;
};

// The number prompt of a command: one CGenerateWaypointsDlg for each
// command number, made at its first use with the caption, label and start
// value, and keeping the value entered last. True with the value on OK.
bool AskCommandNumber(wxWindow* parent, int command, wxString const& caption, wxString const& label, float start,
                      float& value);

// The walk-map commands that ask through these prompts (142, 157, 32817,
// 32818, 32819); false for any other command.
bool RunWalkMapPromptCommand(CMainFrame* frame, int command);

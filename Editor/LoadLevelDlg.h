#pragma once

// "Choose a Level:": lists the level folders, returns the chosen one,
// deletes a level folder and builds a level's package (".iwm").

#include <string>

#include <wx/dialog.h>

class wxListCtrl;

class CLoadLevelDlg : public wxDialog
{
public:
    explicit CLoadLevelDlg(wxWindow* parent);
    void FillLevelList();
    std::string SelectedLevel() const;
    // The chosen level after "Load".
    std::string level;

private:
    void OnLoad(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnCreateIwm(wxCommandEvent& event);
    wxListCtrl* list;
};

// Runs the dialog; the chosen level's name, or "" when cancelled.
std::string RunLoadLevelDialog(wxWindow* parent);

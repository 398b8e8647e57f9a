#pragma once

// The weapons editor: where the chosen weapon's view model sits, plain and
// zoomed, on the live player of the running game.

#include <string>
#include <vector>

#include "Editor/Dialogs.h"
#include "Editor/WeaponParams.h"

class wxCheckBox;
class wxComboBox;
class wxTextCtrl;

class CWeaponsEditorDlg : public CScrolledInnerDlg
{
public:
    explicit CWeaponsEditorDlg(wxWindow* clip);
    void FillWeaponList();
    WeaponParams params;

private:
    void TakeControls();
    void ShowControls();
    void EnableZoomControls();
    void OnWeapon();
    wxComboBox* weapons;
    wxComboBox* zoomAnimations;
    wxTextCtrl* edits[12];
    wxCheckBox* zoom;
    wxCheckBox* crosshair;
    bool showing = false;
};

/*
 * Edits a weapon's view-model placement through controls that mirror a WeaponParams. Choosing a
 * weapon runs Select and then ShowControls, which fills the controls from params; the buttons,
 * checkboxes and zoomed fields go the other way, through TakeControls into params and then Write
 * or Save. The twelve fields are addressed as group times three plus axis, so 0 to 5 are the plain
 * position and angle and 6 to 11 the zoomed ones. The flag showing is set while code fills the
 * controls, so that the zoomed fields' handler writes nothing back.
 */
#include "Editor/WeaponsEditor.h"

#include <cmath>
#include <cstdio>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Editor/EditorLua.h"
#include "Platform/Files/PlatformFiles.h"
#include "Script/Script.h"

extern "C" {
#include <lua.h>
}

// ---------------------------------------------------------------- the pane

namespace
{
enum
{
    kWeapon = 1218,
    kSave = 1219,
    kUpdate = 1231,
    kZoom = 1230,
    kCrosshair = 1235,
    kZoomAnimation = 1232,
};
// In the order of kGroups, then X, Y, Z: index 4 is the Y of Angle. The numbers have gaps, so a
// field's index cannot be had from its number by subtraction.
constexpr int kEditIds[12] = {1121, 1060, 1061, 1221, 1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229};
constexpr char const* kGroups[4] = {"Position", "Angle", "Zoom Position", "Zoom Angle"};
} // namespace

CWeaponsEditorDlg::CWeaponsEditorDlg(wxWindow* clip) : CScrolledInnerDlg(clip, wxSize(210, 560))
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The box sorts its entries, so a position in it does not match one in WeaponList; OnWeapon
    // therefore goes by the entry's text.
    weapons = new wxComboBox(this, kWeapon, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN | wxCB_SORT);
    column->Add(weapons, 0, wxEXPAND | wxALL, 3);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, kSave, "Save"), 1, wxALL, 2);
    auto* update = new wxButton(this, kUpdate, "Update");
    update->SetDefault();
    row->Add(update, 1, wxALL, 2);
    column->Add(row, 0, wxEXPAND);
    for (int g = 0; g < 4; ++g)
    {
        // The two checkboxes go between the plain groups and the zoomed ones they belong to.
        if (g == 2)
        {
            zoom = new wxCheckBox(this, kZoom, "Zoom");
            crosshair = new wxCheckBox(this, kCrosshair, "Crosshair on Zoom");
            column->Add(zoom, 0, wxALL, 3);
            column->Add(crosshair, 0, wxALL, 3);
        }
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, kGroups[g]);
        static char const* const kAxes[] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a)
        {
            // Controls inside the frame are children of the static box, not of the pane.
            box->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, kAxes[a]), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
            edits[g * 3 + a] = new wxTextCtrl(box->GetStaticBox(), kEditIds[g * 3 + a], "0", wxDefaultPosition,
                                              wxSize(48, -1));
            box->Add(edits[g * 3 + a], 1, wxALL, 1);
        }
        column->Add(box, 0, wxEXPAND | wxALL, 2);
    }
    auto* animBox = new wxStaticBoxSizer(wxVERTICAL, this, "Zoom Animation");
    zoomAnimations = new wxComboBox(animBox->GetStaticBox(), kZoomAnimation, "", wxDefaultPosition, wxDefaultSize, 0,
                                    nullptr, wxCB_DROPDOWN | wxCB_SORT);
    animBox->Add(zoomAnimations, 0, wxEXPAND | wxALL, 2);
    column->Add(animBox, 0, wxEXPAND | wxALL, 2);
    SetSizer(column);

    weapons->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnWeapon(); });
    // Button events travel up to the parent window, so they can be bound here by number.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TakeControls(); params.Write(); }, kUpdate);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TakeControls(); params.Save(); }, kSave);
    zoom->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        // Toggled and not read from the box. ShowControls sets the box from params.zoom, which
        // keeps the two in step; TakeControls leaves this flag alone.
        params.zoom = !params.zoom;
        EnableZoomControls();
        TakeControls();
        params.Write();
    });
    crosshair->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { TakeControls(); params.Write(); });
    zoomAnimations->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        // The name is taken here, when an entry is chosen, because TakeControls does not read this
        // box.
        params.zoomAnimation = zoomAnimations->GetValue().ToStdString();
        TakeControls();
        params.Write();
    });
    // The zoomed fields are written while typing. The six plain ones have no handler and are taken
    // over with the next Update, Save or other change that calls TakeControls.
    for (int i = 6; i < 12; ++i)
        edits[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // Reading back halfway through ShowControls would mix the former weapon's texts into
            // params.
            if (showing)
                return;
            TakeControls();
            params.Write();
        });
    FillWeaponList();
    EnableZoomControls();
}

void CWeaponsEditorDlg::FillWeaponList()
{
    weapons->Clear();
    for (std::string const& n : WeaponParams::WeaponList())
        weapons->Append(wxString::FromUTF8(n));
}

void CWeaponsEditorDlg::OnWeapon()
{
    // Set ahead of Select, so the flag already stands when the scripts switch the weapon.
    GScript.DoString("if Player then Game.WeaponsEditor=true end");
    if (weapons->GetSelection() == wxNOT_FOUND)
        return;
    wxString chosen = weapons->GetString(weapons->GetSelection());
    chosen.Trim(true).Trim(false);
    // On failure the controls and params go on showing the weapon chosen before.
    if (!params.Select(chosen.ToStdString()))
        return;
    ShowControls();
}

void CWeaponsEditorDlg::EnableZoomControls()
{
    for (int i = 6; i < 12; ++i)
        edits[i]->Enable(params.zoom != 0);
    zoomAnimations->Enable(params.zoom != 0);
    crosshair->Enable(params.zoom != 0);
}

void CWeaponsEditorDlg::TakeControls()
{
    float* const targets[4] = {params.pos, params.ang, params.zoomPos, params.zoomAng};
    // Field i belongs to vector i / 3 and axis i % 3: field 7 is the Y of zoomPos, as 7 / 3 is 2
    // and 7 % 3 is 1.
    for (int i = 0; i < 12; ++i)
    {
        double v = 0;
        // A field that holds no number keeps the value it had.
        if (edits[i]->GetValue().ToCDouble(&v) && std::isfinite(v))
            targets[i / 3][i % 3] = static_cast<float>(v);
    }
    params.crosshairOnZoom = crosshair->GetValue() ? 1 : 0;
}

void CWeaponsEditorDlg::ShowControls()
{
    showing = true;
    float const* const sources[4] = {params.pos, params.ang, params.zoomPos, params.zoomAng};
    // ChangeValue sends no text event, unlike SetValue. %g keeps six significant digits, so
    // 12.34567 shows as 12.3457, and that is what TakeControls reads back.
    for (int i = 0; i < 12; ++i)
        edits[i]->ChangeValue(wxString::Format("%g", sources[i / 3][i % 3]));
    zoom->SetValue(params.zoom != 0);
    crosshair->SetValue(params.crosshairOnZoom != 0);
    zoomAnimations->Clear();
    for (std::string const& a : params.animations)
        zoomAnimations->Append(wxString::FromUTF8(a));
    // Set after the list is rebuilt, since Clear empties the text as well. The name need not be
    // among the entries.
    zoomAnimations->SetValue(wxString::FromUTF8(params.zoomAnimation));
    EnableZoomControls();
    showing = false;
}

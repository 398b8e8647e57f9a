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

namespace
{
// Reads X, Y and Z of a vector table on the top of the stack.
void ReadVector(lua_State* L, float out[3])
{
    static char const* const kAxes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
    {
        lua_getfield(L, -1, kAxes[i]);
        if (lua_isnumber(L, -1))
            out[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

bool Finite(float const v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
} // namespace

std::vector<std::string> WeaponParams::WeaponList()
{
    std::vector<std::string> names;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst("../Data/LScripts/Templates/Weapons/*.CWeapon", data);
    if (!find)
        return names;
    do
        if (!data.isDirectory)
        {
            std::string n = data.name;
            const size_t dot = n.rfind('.');
            names.push_back(dot == std::string::npos ? n : n.substr(0, dot));
        }
    while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return names;
}

bool WeaponParams::Select(std::string const& weapon)
{
    lua_State* L = EditorLua::State();
    if (!L)
        return false;
    const int top = lua_gettop(L);
    EditorLua::PushPath(L, {"Templates", weapon + ".CWeapon"}, false);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_setglobal(L, "tmpweapons");
    GScript.DoString("if Player and Player:GetCurWeapon() then WORLD.AddEntity(Player:GetCurWeapon()._Entity) end");
    lua_getglobal(L, "tmpweapons");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "SlotIndex");
        if (lua_isnumber(L, -1))
            slot = static_cast<int>(lua_tonumber(L, -1));
        lua_getfield(L, -2, "PosInSlot");
        if (lua_isnumber(L, -1))
            position = static_cast<int>(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    name = weapon;
    if (slot > 0 && position > 0)
    {
        // Player.EnabledWeapons[slot][position] = the weapon's name.
        lua_getglobal(L, "Player");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "EnabledWeapons");
            if (lua_istable(L, -1))
            {
                lua_rawgeti(L, -1, slot);
                if (lua_istable(L, -1))
                {
                    lua_pushlstring(L, weapon.data(), weapon.size());
                    lua_rawseti(L, -2, position);
                }
            }
        }
        lua_settop(L, top);
        GScript.DoString("if Player and Player.TryToChangeWeapon then Player:TryToChangeWeapon(%i,%i) end", slot,
                         position);
    }
    GScript.DoString("if Player then tmpweapon  =Player.Weapons[%i][%i] else Game:Print('nie wykryto gracza') end",
                     slot, position);
    lua_getglobal(L, "tmpweapon");
    if (lua_istable(L, -1))
    {
        const int w = lua_gettop(L);
        struct
        {
            char const* key;
            float* out;
        } const vectors[] = {{"Pos", pos}, {"Ang", ang}, {"PosZoom", zoomPos}, {"AngZoom", zoomAng}};
        for (auto const& v : vectors)
        {
            lua_getfield(L, w, v.key);
            if (lua_istable(L, -1))
                ReadVector(L, v.out);
            lua_settop(L, w);
        }
        lua_getfield(L, w, "Zoom");
        if (!lua_isnil(L, -1))
            zoom = lua_toboolean(L, -1) ? 1 : 0;
        lua_getfield(L, w, "CrossHairOnZoom");
        if (!lua_isnil(L, -1))
            crosshairOnZoom = lua_toboolean(L, -1) ? 1 : 0;
        lua_getfield(L, w, "ZoomAnimation");
        if (lua_type(L, -1) == LUA_TSTRING)
            zoomAnimation = lua_tostring(L, -1);
        lua_settop(L, w);
        EditorLua::PushPath(L, {"tmpweapon", "s_SubClass", "Animations"}, false);
        if (lua_istable(L, -1))
        {
            animations.clear();
            lua_pushnil(L);
            while (lua_next(L, -2))
            {
                lua_pop(L, 1);
                if (lua_type(L, -1) == LUA_TSTRING)
                    animations.emplace_back(lua_tostring(L, -1));
            }
        }
    }
    lua_settop(L, top);
    return true;
}

bool WeaponParams::Write() const
{
    if (slot <= 0 || position <= 0)
        return false;
    if (!Finite(pos) || !Finite(ang) || !Finite(zoomPos) || !Finite(zoomAng))
        return false;
    const int s = slot, p = position;
    auto set = [s, p](char const* field, float const v[3]) {
        GScript.DoString("if Player then Player.Weapons[%i][%i].%s:Set(%f,%f,%f) end", s, p, field, v[0], v[1], v[2]);
    };
    set("OrgPos", pos);
    set("OrgAng", ang);
    set("Pos", pos);
    set("Ang", ang);
    if (zoom)
    {
        GScript.DoString("if Player then Player.Weapons[%i][%i].CrossHairOnZoom = %s end", s, p,
                         crosshairOnZoom == 1 ? "true" : "false");
        GScript.DoString("if Player then Player.Weapons[%i][%i].Zoom = true end", s, p);
        set("OrgPosZoom", zoomPos);
        set("PosZoom", zoomPos);
        set("OrgAngZoom", zoomAng);
        set("AngZoom", zoomAng);
        // The animation's name is a value, set through the table.
        lua_State* L = EditorLua::State();
        const int top = lua_gettop(L);
        EditorLua::PushPath(L, {"Player", "Weapons"}, false);
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, -1, s);
            if (lua_istable(L, -1))
            {
                lua_rawgeti(L, -1, p);
                if (lua_istable(L, -1))
                {
                    lua_pushlstring(L, zoomAnimation.data(), zoomAnimation.size());
                    lua_setfield(L, -2, "ZoomAnimation");
                }
            }
        }
        lua_settop(L, top);
    }
    else
        GScript.DoString("if Player then Player.Weapons[%i][%i].Zoom = false end", s, p);
    return true;
}

bool WeaponParams::Save() const
{
    if (!Write())
        return false;
    GScript.DoString("SaveWeaponParams(%i,%i)", slot, position);
    return true;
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
constexpr int kEditIds[12] = {1121, 1060, 1061, 1221, 1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229};
constexpr char const* kGroups[4] = {"Position", "Angle", "Zoom Position", "Zoom Angle"};
} // namespace

CWeaponsEditorDlg::CWeaponsEditorDlg(wxWindow* clip) : CScrolledInnerDlg(clip, wxSize(210, 560))
{
    auto* column = new wxBoxSizer(wxVERTICAL);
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
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TakeControls(); params.Write(); }, kUpdate);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TakeControls(); params.Save(); }, kSave);
    zoom->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        params.zoom = !params.zoom;
        EnableZoomControls();
        TakeControls();
        params.Write();
    });
    crosshair->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { TakeControls(); params.Write(); });
    zoomAnimations->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        params.zoomAnimation = zoomAnimations->GetValue().ToStdString();
        TakeControls();
        params.Write();
    });
    for (int i = 6; i < 12; ++i)
        edits[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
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
    GScript.DoString("if Player then Game.WeaponsEditor=true end");
    if (weapons->GetSelection() == wxNOT_FOUND)
        return;
    wxString chosen = weapons->GetString(weapons->GetSelection());
    chosen.Trim(true).Trim(false);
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
    for (int i = 0; i < 12; ++i)
        edits[i]->ChangeValue(wxString::Format("%g", sources[i / 3][i % 3]));
    zoom->SetValue(params.zoom != 0);
    crosshair->SetValue(params.crosshairOnZoom != 0);
    zoomAnimations->Clear();
    for (std::string const& a : params.animations)
        zoomAnimations->Append(wxString::FromUTF8(a));
    zoomAnimations->SetValue(wxString::FromUTF8(params.zoomAnimation));
    EnableZoomControls();
    showing = false;
}

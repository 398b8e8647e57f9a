// The weapons editor's script side: the weapon list, choosing a weapon and
// writing its view-model parameters into the player's weapon table.
#include "Editor/WeaponParams.h"

#include <cmath>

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
        // An axis that holds no number leaves its element of out as it was.
        if (lua_isnumber(L, -1))
            out[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

// Write prints these values into script text with %f, where an infinity or NaN would come out as a
// word instead of a number.
bool Finite(float const v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
} // namespace

std::vector<std::string> WeaponParams::WeaponList()
{
    std::vector<std::string> names;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst("../Data/LScripts/Templates/Weapons/*.CWeapon", data);
    // A folder without a matching file gives an empty list, not an error.
    if (!find)
        return names;
    do
        if (!data.isDirectory)
        {
            std::string n = data.name;
            // Cuts at the last dot, so a name with an earlier dot keeps it: "A.B.CWeapon" gives
            // "A.B".
            const size_t dot = n.rfind('.');
            names.push_back(dot == std::string::npos ? n : n.substr(0, dot));
        }
    while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return names;
}

// Works in three steps: slot and position come from the template, the weapon is entered in the
// player's EnabledWeapons and switched to, and the values are read from
// Player.Weapons[slot][position]. A field missing there leaves its member as it was.
bool WeaponParams::Select(std::string const& weapon)
{
    lua_State* L = EditorLua::State();
    if (!L)
        return false;
    // The steps below leave values on the stack as they go; returning to this height drops them
    // all at once.
    const int top = lua_gettop(L);
    EditorLua::PushPath(L, {"Templates", weapon + ".CWeapon"}, false);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    // Pops the template into a global, from which it is fetched again after the script line has
    // run.
    lua_setglobal(L, "tmpweapons");
    GScript.DoString("if Player and Player:GetCurWeapon() then WORLD.AddEntity(Player:GetCurWeapon()._Entity) end");
    lua_getglobal(L, "tmpweapons");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "SlotIndex");
        if (lua_isnumber(L, -1))
            slot = static_cast<int>(lua_tonumber(L, -1));
        // At -2, because the SlotIndex value still lies above the template.
        lua_getfield(L, -2, "PosInSlot");
        if (lua_isnumber(L, -1))
            position = static_cast<int>(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    name = weapon;
    // Both count from 1 here; 0 is the start value and stands for no weapon chosen, which Write
    // refuses too.
    if (slot > 0 && position > 0)
    {
        // Player.EnabledWeapons[slot][position] = the weapon's name.
        lua_getglobal(L, "Player");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "EnabledWeapons");
            if (lua_istable(L, -1))
            {
                // Each level is checked before it is indexed, so a missing player or slot table
                // skips the entry instead of raising an error.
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
        // The absolute index lets each read below drop whatever it pushed by setting the top back
        // to w.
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
        // Tests for nil and not for false: false is a value to take over, while a missing field
        // keeps the former setting.
        if (!lua_isnil(L, -1))
            zoom = lua_toboolean(L, -1) ? 1 : 0;
        lua_getfield(L, w, "CrossHairOnZoom");
        if (!lua_isnil(L, -1))
            crosshairOnZoom = lua_toboolean(L, -1) ? 1 : 0;
        lua_getfield(L, w, "ZoomAnimation");
        if (lua_type(L, -1) == LUA_TSTRING)
            zoomAnimation = lua_tostring(L, -1);
        lua_settop(L, w);
        lua_getfield(L, w, "s_SubClass");
        if (lua_istable(L, -1))
            lua_getfield(L, -1, "Animations");
        // Looks at Animations when s_SubClass was a table, and otherwise at s_SubClass itself,
        // which then fails the test. One check thus covers both cases.
        if (lua_istable(L, -1))
        {
            animations.clear();
            lua_pushnil(L);
            while (lua_next(L, -2))
            {
                // The animation names are the keys, so the value goes first. lua_tostring is
                // called on string keys alone, as converting a number key in place would upset
                // lua_next.
                lua_pop(L, 1);
                if (lua_type(L, -1) == LUA_TSTRING)
                    animations.emplace_back(lua_tostring(L, -1));
            }
        }
    }
    lua_settop(L, top);
    return true;
}

// Goes through script text for the vectors and flags. True means that the values passed the
// checks: each script line skips itself when there is no player.
bool WeaponParams::Write() const
{
    if (slot <= 0 || position <= 0)
        return false;
    if (!Finite(pos) || !Finite(ang) || !Finite(zoomPos) || !Finite(zoomAng))
        return false;
    const int s = slot, p = position;
    // Calls the field's own Set instead of assigning a new table. For Pos with 1, 2, 3 in slot 2,
    // position 1, the line calls Player.Weapons[2][1].Pos:Set(1.000000,2.000000,3.000000).
    auto set = [s, p](char const* field, float const v[3]) {
        GScript.DoString("if Player then Player.Weapons[%i][%i].%s:Set(%f,%f,%f) end", s, p, field, v[0], v[1], v[2]);
    };
    set("OrgPos", pos);
    set("OrgAng", ang);
    set("Pos", pos);
    set("Ang", ang);
    // With zoom off just the Zoom flag is written; the zoomed vectors, the crosshair flag and the
    // animation stay in the script table as they were.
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
                    // Passed with its length and not as script text, so quotes or backslashes in
                    // the name need no escaping.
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
    // SaveWeaponParams is thus called with a slot and position above 0 and after the live table
    // was given the values.
    if (!Write())
        return false;
    GScript.DoString("SaveWeaponParams(%i,%i)", slot, position);
    return true;
}


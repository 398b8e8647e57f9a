#pragma once

#include <string>
#include <vector>

// The weapons editor's values, and the script side of its commands.
struct WeaponParams
{
    std::string name;
    int slot = 0, position = 0;
    float pos[3] = {0, 0, 0}, ang[3] = {0, 0, 0};
    float zoomPos[3] = {0, 0, 0}, zoomAng[3] = {0, 0, 0};
    int zoom = 0, crosshairOnZoom = 0;
    std::string zoomAnimation;
    std::vector<std::string> animations; // of the weapon's s_SubClass

    // Weapon templates: "../Data/LScripts/Templates/Weapons/*.CWeapon"
    // without the extension.
    static std::vector<std::string> WeaponList();
    // Gives the player the weapon and reads its parameters; false when the
    // template is not in Templates (nothing changes then).
    bool Select(std::string const& weapon);
    // Writes the values into Player.Weapons[slot][position]; nothing until
    // a weapon with a slot and a position above 0 was chosen, and nothing
    // when a value is not a finite number.
    bool Write() const;
    // Write, then SaveWeaponParams(slot, position).
    bool Save() const;
};

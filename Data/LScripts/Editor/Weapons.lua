-- The weapons editor's side of the game: weapon templates ("*.CWeapon"
-- files of Templates/Weapons, kept in Templates by file name by the
-- editor's template layer), the player's weapon table Player.Weapons[slot][position] with its view
-- model's position and angle (plain and zoomed), and saving them back into
-- the template.

CWeapon = CWeapon or {}
CWeapon._Class = "CWeapon"
CWeapon.SlotIndex = 0
CWeapon.PosInSlot = 0

local Folder = "../Data/LScripts/Templates/Weapons/"

local function Vec(t)
    t = t or {}
    return {X = t.X or 0, Y = t.Y or 0, Z = t.Z or 0,
            Set = function(self, x, y, z) self.X, self.Y, self.Z = x, y, z end}
end

local function Copy(t)
    local c = {}
    for k, v in pairs(t) do c[k] = v end
    return c
end

-- Gives the player a weapon table made from the templates, when it has none.
function EditorWeapons_Equip(player)
    if type(player) ~= "table" then return end
    player.Weapons = player.Weapons or {}
    player.EnabledWeapons = player.EnabledWeapons or {}
    for name, t in pairs(Templates or {}) do
        local s, p = type(t) == "table" and tonumber(t.SlotIndex), type(t) == "table" and tonumber(t.PosInSlot)
        if s and p and t._Class == "CWeapon" and s > 0 and p > 0 then
            player.Weapons[s] = player.Weapons[s] or {}
            player.EnabledWeapons[s] = player.EnabledWeapons[s] or {}
            if not player.Weapons[s][p] then
                player.Weapons[s][p] = {Template = name, Pos = Vec(t.Pos), Ang = Vec(t.Ang), OrgPos = Vec(t.Pos),
                                        OrgAng = Vec(t.Ang), PosZoom = Vec(t.PosZoom), AngZoom = Vec(t.AngZoom),
                                        OrgPosZoom = Vec(t.PosZoom), OrgAngZoom = Vec(t.AngZoom),
                                        Zoom = t.Zoom == true, CrossHairOnZoom = t.CrossHairOnZoom == true,
                                        ZoomAnimation = t.ZoomAnimation or "", s_SubClass = t.s_SubClass}
            end
        end
    end
    if not player.GetCurWeapon then
        function player:GetCurWeapon()
            local c = self.CurWeapon
            return c and self.Weapons[c[1]] and self.Weapons[c[1]][c[2]]
        end
    end
    if not player.TryToChangeWeapon then
        function player:TryToChangeWeapon(slot, position)
            if self.EnabledWeapons[slot] and self.EnabledWeapons[slot][position] then
                self.CurWeapon = {slot, position}
                return true
            end
            return false
        end
    end
end

local function VecText(v)
    return string.format("{_Class = \"Vector\", X = %.6g, Y = %.6g, Z = %.6g}", v.X or 0, v.Y or 0, v.Z or 0)
end

-- Writes the weapon's current view-model parameters into its template
-- file, in the templates' own form (through a file beside it, so that a
-- failed write keeps the old one). An animation name is written only when
-- it is a plain name.
function SaveWeaponParams(slot, position)
    local w = Player and Player.Weapons and Player.Weapons[slot] and Player.Weapons[slot][position]
    local t = w and Templates and Templates[w.Template]
    local function refuse(why)
        if CONSOLE then CONSOLE.AddMessage("SaveWeaponParams: " .. why) end
        return false, why
    end
    if not t or type(w.Template) ~= "string" or not string.find(w.Template, "^[%w_%-]+%.CWeapon$") then
        return refuse("no weapon in slot " .. tostring(slot) .. ", " .. tostring(position))
    end
    local anim = tostring(w.ZoomAnimation or "")
    if not string.find(anim, "^[%w_%-%. ]*$") then return refuse("not an animation name: " .. anim) end
    t.Pos, t.Ang, t.PosZoom, t.AngZoom = w.Pos, w.Ang, w.PosZoom, w.AngZoom
    t.Zoom, t.CrossHairOnZoom, t.ZoomAnimation = w.Zoom == true, w.CrossHairOnZoom == true, anim
    local lines = {"-- " .. w.Template, "{"}
    for _, k in ipairs({"SlotIndex", "PosInSlot"}) do
        table.insert(lines, string.format("    %s = %d,", k, tonumber(t[k]) or 0))
    end
    for _, k in ipairs({"Pos", "Ang", "PosZoom", "AngZoom"}) do
        table.insert(lines, string.format("    %s = %s,", k, VecText(t[k] or {})))
    end
    table.insert(lines, "    Zoom = " .. tostring(t.Zoom) .. ",")
    table.insert(lines, "    CrossHairOnZoom = " .. tostring(t.CrossHairOnZoom) .. ",")
    table.insert(lines, "    ZoomAnimation = \"" .. anim .. "\",")
    table.insert(lines, "    _Class = \"CWeapon\",")
    table.insert(lines, "}")
    local file = Folder .. w.Template
    local f = io.open(file .. ".tmp", "w")
    if not f then return refuse("cannot write " .. file) end
    local ok = f:write(table.concat(lines, "\n"), "\n")
    f:close()
    if not ok or not os.rename(file .. ".tmp", file) then
        os.remove(file .. ".tmp")
        return refuse("cannot write " .. file)
    end
    return true
end

-- The level editor's layer of the game scripts: the script objects and their
-- files, the templates, the Editor table (selection, layers, switches) and
-- the Game hooks the editor's commands call. Loaded by Loader.lua when the
-- editor's EDITOR library is there.

DoFile("../Data/LScripts/Editor/Objects.lua")
DoFile("../Data/LScripts/Editor/GObjects.lua")
-- The classes, each in its own script.
for _, file in ipairs(FS.FindFiles("../Data/LScripts/Classes/*.lua", 1, 0)) do
    DoFile("../Data/LScripts/Classes/" .. file)
end

local function Say(text)
    if EDITOR then EDITOR.OutputText(text) else print(text) end
end

Editor = Editor or {}
Editor.Groups = Editor.Groups or {}
Editor.GroupsHidden = Editor.GroupsHidden or {}
Editor.GroupWorking = nil
Editor.SelObj = nil
Editor.Switches = Editor.Switches or {}

local Obj = GObjects.Obj

-- The switches the main frame sends ('OnEnableAreas', 'OnEnableWPEdit', ...).
function Editor:OnMsg(message, value)
    self.Switches[message] = value
end

-- A free global name: the base followed by the first number from 1 that
-- no global uses.
function Editor_UniqueName(base)
    base = string.gsub(tostring(base or "Object"), "%d+$", "")
    if base == "" then base = "Object" end
    local i = 1
    while _G[base .. i] ~= nil do i = i + 1 end
    return base .. i
end

-- Selects an object (or nothing); the panes hear of it unless the call
-- comes from one of them.
function Editor:SelectObject(obj, fromPane)
    obj = Obj(obj)
    self.SelObj = obj
    if not fromPane and EDITOR then
        EDITOR.OnMsg("SelectObject", obj and obj._Name or "")
    end
end

-- A new object of the level: its global, its place in GObjects and in the
-- working layer, its entity; then it is selected.
function Editor:AddObject(obj, name)
    if type(obj) ~= "table" then return nil end
    if type(name) == "string" and name ~= "" then obj._Name = name end
    if type(obj._Name) ~= "string" or obj._Name == "" or _G[obj._Name] ~= nil then
        obj._Name = Editor_UniqueName(obj._Name or obj.BaseObj or obj._Class)
    end
    _G[obj._Name] = obj
    GObjects:Add(obj)
    if type(self.GroupWorking) == "string" then self:AddToGroup(self.GroupWorking, obj._Name) end
    if obj.OnCreate then obj:OnCreate() end
    if EDITOR then EDITOR.OnMsg("AddedObject", obj._Name) end
    self:SelectObject(obj)
    return obj
end

-- A copy of the object under a new name, placed in front of the camera
-- unless it stays in the same place.
function Editor:CloneObject(obj, samePlace)
    obj = Obj(obj)
    if not obj then return nil end
    local c = Clone(obj)
    c._Entity = nil
    c._ToKill = nil
    c._Name = Editor_UniqueName(obj._Name)
    if not samePlace and type(c.Pos) == "table" and CAM then
        local x, y, z = CAM.GetPos()
        local fx, fy, fz = CAM.GetForwardVector()
        if x and fx then c.Pos:Set(x + fx * 3, y + fy * 3, z + fz * 3) end
    end
    return self:AddObject(c)
end

function Editor:DistanceFromCamera(obj)
    obj = Obj(obj)
    if not obj or type(obj.Pos) ~= "table" or not CAM then return nil end
    local x, y, z = CAM.GetPos()
    local dx, dy, dz = obj.Pos.X - x, obj.Pos.Y - y, obj.Pos.Z - z
    local d = math.sqrt(dx * dx + dy * dy + dz * dz)
    Say(string.format("Distance from camera to %s: %.2f", obj._Name, d))
    return d
end

-- The selected object moves to the camera.
function Editor:MoveHere()
    local o = self.SelObj
    if type(o) ~= "table" or type(o.Pos) ~= "table" or not CAM then return end
    local old = Clone(o)
    o.Pos:Set(CAM.GetPos())
    if o.Apply then o:Apply(old) end
end

-- ------------------------------------------------------------ layers
-- Editor.Groups[layer] is the list of its objects' names.
function Editor:NewLayer()
    local i = 1
    while self.Groups["Layer" .. i] do i = i + 1 end
    self.Groups["Layer" .. i] = {}
    return "Layer" .. i
end

function Editor:AddToGroup(layer, name)
    if type(layer) ~= "string" or type(name) ~= "string" then return end
    local members = self.Groups[layer]
    if not members then
        members = {}
        self.Groups[layer] = members
    end
    for _, n in ipairs(members) do
        if n == name then return end
    end
    table.insert(members, name)
end

function Editor:RemoveFromGroup(layer, name)
    local members = self.Groups[layer]
    if not members then return end
    for i = table.getn(members), 1, -1 do
        if members[i] == name then table.remove(members, i) end
    end
end

function Editor:RemoveLayer(layer)
    self.Groups[layer] = nil
    self.GroupsHidden[layer] = nil
    if self.GroupWorking == layer then self.GroupWorking = nil end
end

-- Shows or hides the entities of a layer's objects.
local function ShowMembers(layer, on)
    for _, name in ipairs(Editor.Groups[layer] or {}) do
        local o = _G[name]
        if type(o) == "table" then
            o._Hidden = not on
            if o._Entity and ENTITY and ENTITY.Exist(o._Entity) and ENTITY.EnableDraw then
                ENTITY.EnableDraw(o._Entity, on)
            end
        end
    end
end

function Editor:ShowLayer(layer)
    self.GroupsHidden[layer] = nil
    ShowMembers(layer, true)
end

function Editor:HideLayer(layer)
    if not self.Groups[layer] then return end
    self.GroupsHidden[layer] = true
    ShowMembers(layer, false)
end

function Editor:HideAllLayerExcept(layer)
    for name, _ in pairs(self.Groups) do
        if name == layer then self:ShowLayer(name) else self:HideLayer(name) end
    end
end

function Editor:ShowAllLayers()
    for name, _ in pairs(self.Groups) do self:ShowLayer(name) end
end

function Editor:SetAsWorkingGroup(layer)
    if self.Groups[layer] then self.GroupWorking = layer end
end

function Editor:ResetWorkingGroup()
    self.GroupWorking = nil
end

-- Renames a layer; an empty or used name changes nothing.
function Editor:ChangeGroupName(old, new)
    if type(new) ~= "string" or new == "" or not self.Groups[old] or self.Groups[new] then return false end
    self.Groups[new] = self.Groups[old]
    self.Groups[old] = nil
    self.GroupsHidden[new] = self.GroupsHidden[old]
    self.GroupsHidden[old] = nil
    if self.GroupWorking == old then self.GroupWorking = new end
    return true
end

-- ------------------------------------------------------------ templates
-- A new object from a template: a copy with the template as its base.
function CloneTemplate(file)
    local t = Templates[file]
    -- A class name stands for the class's own first template.
    if t == nil and type(file) == "string" and type(_G[file]) == "table" and _G[file]._Class == file then
        local obj = Clone(_G[file])
        obj._Name = Editor_UniqueName(string.gsub(file, "^C", ""))
        return obj
    end
    if type(t) ~= "table" then
        Say("No template " .. tostring(file))
        return nil
    end
    local obj = Clone(t)
    obj.BaseObj = file
    obj._Class = obj._Class or Editor_ClassOfFile(file)
    local _, _, base = string.find(file, "^(.-)%.[^%.]+$")
    obj._Name = Editor_UniqueName(base or file)
    return obj
end

function Game:ReloadTemplates()
    Templates = {}
    local folders = { Editor_TemplateFolder }
    if type(Lev) == "table" and Lev._Name ~= "NoName" and OBJFILE.SafeName(Lev._Name) then
        table.insert(folders, "../Data/Levels/" .. Lev._Name .. "/Templates")
    end
    Editor_LoadTemplateFolders(folders)
end

-- ------------------------------------------------------------ engine entities
-- The entity tree hands an entity (its id) and its kind label; EdEntity
-- then shows it in the property grid.
function Editor_EditEntity(entity, kind)
    if not entity or entity == 0 or not (ENTITY and ENTITY.Exist(entity)) then
        EdEntity = nil
        return
    end
    local x, y, z = ENTITY.GetPosition(entity)
    EdEntity = {
        _Name = "EdEntity",
        _Class = "EdEntity",
        _Entity = entity,
        _MapEntity = (kind == "EMeshFixed" or kind == "EMeshPhysical") and entity or nil,
        Kind = kind,
        Name = ENTITY.GetName(entity) or "",
        Pos = NewVector(x, y, z),
        Apply = function(self, old)
            if ENTITY.Exist(self._Entity) then ENTITY.SetPosition(self._Entity, self.Pos.X, self.Pos.Y, self.Pos.Z) end
        end,
    }
end

-- The camera looks at a point from a little above and behind it.
function LookAt(x, y, z)
    if not CAM then return end
    CAM.SetPos(x, y + 2, z - 4)
    if CAM.LookAt then CAM.LookAt(x, y, z) end
end

function LookAtEntity(entity)
    if entity and entity ~= 0 and ENTITY and ENTITY.Exist(entity) then
        LookAt(ENTITY.GetPosition(entity))
    end
end

-- Turns the level's anti-portals off, or on again.
function APOff()
    Editor.AntiPortalsOff = not Editor.AntiPortalsOff
    if not WORLD then return end
    for _, name in ipairs(WORLD.EnumerateAntiPortals()) do
        WORLD.EnableAntiPortal(name, not Editor.AntiPortalsOff)
    end
end

-- ------------------------------------------------------------ the level
-- The level's map loader of the sample game.
local LoadMap = Game.LoadLevel

local function NewLev(name)
    local l = Clone(CLevel)
    l._Name = name
    return l
end

-- A new empty level: the objects go and a fresh level object comes.
function Game:NewLevel(name)
    GObjects:Clear()
    Editor.Groups, Editor.GroupsHidden, Editor.GroupWorking, Editor.SelObj = {}, {}, nil, nil
    if self.Level and WORLD then
        WORLD.Release()
        self.Level = nil
    end
    if type(name) ~= "string" or name == "" then name = "NoName" end
    Lev = NewLev(name)
    return Lev
end

-- Loads a level: its map (when there is one), its level object and its
-- templates, then every object file of its class folders.
function Game:LoadLevel(name, restoring)
    if type(name) ~= "string" or not OBJFILE.SafeName(name) then
        Say("Level " .. tostring(name) .. " cannot be loaded: not a level name")
        return false
    end
    GObjects:Clear()
    Editor.Groups, Editor.GroupsHidden, Editor.GroupWorking, Editor.SelObj = {}, {}, nil, nil
    local mapLoaded = LoadMap(self, name, restoring)
    -- A level newly opened is seen from where its game starts, at eye
    -- height and facing the player's way: left at the world's origin the
    -- camera sits in the corner of the level's walls and floor, and each
    -- quarter of the view looks into another room. A level with no start
    -- of its own is seen from its origin at eye height. A reload of the
    -- same level keeps the camera where the designer left it.
    if mapLoaded and not restoring and name ~= Editor.CameraLevel then
        Editor.CameraLevel = name
        local start = Sample and Sample.Starts and Sample.Starts[name] or { x = 0, y = 0, z = 0, yaw = 0 }
        if CAM then
            CAM.SetPos(start.x, start.y + 1.6, start.z)
            CAM.SetAng(start.yaw or 0, 0, 0)
        end
    end
    local folder = "../Data/Levels/" .. name
    local levPath = OBJFILE.ObjectPath(name, "CLevel", name)
    local lev = FS.File_Exist(levPath) and LoadObj(levPath, name .. ".CLevel")
    Lev = lev or NewLev(name)
    Lev._Name = name
    if type(Lev.Groups) == "table" then
        for layer, members in pairs(Lev.Groups) do
            if type(members) == "table" then Editor.Groups[layer] = Clone(members) end
        end
    end
    self:ReloadTemplates()
    local count = 0
    for _, cls in ipairs(FS.FindFiles(folder .. "/*.*", 0, 1)) do
        if cls ~= "CLevel" and cls ~= "Templates" and OBJFILE.SafeName(cls) then
            for _, file in ipairs(FS.FindFiles(folder .. "/" .. cls .. "/*." .. cls, 1, 0)) do
                local obj, why = LoadObj(folder .. "/" .. cls .. "/" .. file, file)
                local _, _, objName = string.find(file, "^(.-)%.[^%.]+$")
                if obj and objName and OBJFILE.SafeName(objName) and _G[objName] == nil then
                    obj._Name = objName
                    obj._Class = cls
                    _G[objName] = obj
                    GObjects:Add(obj)
                    if obj.OnCreate then obj:OnCreate() end
                    count = count + 1
                else
                    Say("Object file " .. file .. " not loaded: " .. tostring(why or "its name is in use"))
                end
            end
        end
    end
    Lev:Apply()
    Say("Level " .. name .. ": " .. count .. " objects")
    return mapLoaded
end

-- Saves the level object and, when asked, every object.
function Game:SaveLevel(name, withObjects)
    if type(name) ~= "string" or not OBJFILE.SafeName(name) or name == "NoName" then
        error("Game:SaveLevel: not a level name: " .. tostring(name), 2)
    end
    Lev._Name = name
    Lev.Groups = Clone(Editor.Groups)
    GObjects:SaveToCurrentLevel(Lev, true)
    if withObjects then
        for _, o in ipairs(GObjects.Elements) do GObjects:SaveToCurrentLevel(o, true) end
    end
    Say("Level " .. name .. " saved")
    return true
end

local baseOnPlay = Game.OnPlay
function Game:Init(editing)
    self.Editing = editing and true or false
    self:ReloadTemplates()
end
-- Play starts: fresh is true for the first start after a load.
-- The editor's player carries the weapons of the weapon templates.
local function EquipPlayer()
    if type(Player) == "table" and EditorWeapons_Equip then EditorWeapons_Equip(Player) end
end
function Game:OnPlay(fresh)
    self.Active = true
    -- The scripts' restart-and-play hides the world while the level loads
    -- again; play shows it.
    if WORLD and WORLD.SetGameVisible then WORLD.SetGameVisible(true) end
    self.PlayFresh = fresh and true or false
    if baseOnPlay then baseOnPlay(self, fresh) end
    EquipPlayer()
end
function Game:Pause(on)
    self.Paused = on
end
function Game:SwitchPlayerToPhysics(on)
    self.PlayerPhysics = on and true or false
    if on then EquipPlayer() end
end

Lev = NewLev("NoName")
Game:ReloadTemplates()

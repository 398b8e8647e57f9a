-- GObjects: the level's script objects. Every object is also the global of
-- its name; its file is "../Data/Levels/<level>/<class>/<name>.<class>".

GObjects = GObjects or {}
GObjects.Elements = GObjects.Elements or {}

local function Say(text)
    if EDITOR then EDITOR.OutputText(text) else print(text) end
end

-- The object of a name or the object itself.
local function Obj(o)
    if type(o) == "string" then o = _G[o] end
    if type(o) == "table" then return o end
    return nil
end
GObjects.Obj = Obj

function GObjects:Add(obj)
    table.insert(self.Elements, obj)
end

function GObjects:Find(name)
    for _, o in ipairs(self.Elements) do
        if o._Name == name then return o end
    end
end

-- Every object goes, with its entity and its global.
function GObjects:Clear()
    for _, o in ipairs(self.Elements) do
        if o.Delete then o:Delete() end
        if o._Name and _G[o._Name] == o then _G[o._Name] = nil end
    end
    self.Elements = {}
end

-- The file an object is saved in, or nil and the reason.
function GObjects:FileOf(obj)
    if type(Lev) ~= "table" or Lev._Name == "NoName" then return nil, "You must first create level." end
    local path = OBJFILE.ObjectPath(Lev._Name, tostring(obj._Class), tostring(obj._Name))
    if not path then
        return nil, "the name " .. tostring(obj._Name) .. " or class " .. tostring(obj._Class) ..
                    " cannot be a file name"
    end
    return path
end

-- Saves the object into the current level's folder; an error when it
-- cannot be written.
function GObjects:SaveToCurrentLevel(obj, quiet)
    obj = Obj(obj)
    if not obj then return false end
    local path, why = self:FileOf(obj)
    if not path then error("GObjects:SaveToCurrentLevel: " .. why, 2) end
    return SaveObj(path, obj, quiet)
end

-- Saves every object of the class.
function GObjects:Save(cls)
    local saved = 0
    for _, o in ipairs(self.Elements) do
        if o._Class == cls then
            self:SaveToCurrentLevel(o, true)
            saved = saved + 1
        end
    end
    Say("Saved " .. saved .. " objects of " .. tostring(cls))
    return saved
end

-- The object read again from its file, in place of the one in memory.
function GObjects:ResetObject(obj)
    obj = Obj(obj)
    if not obj then return nil end
    local path, why = self:FileOf(obj)
    if not path then error("GObjects:ResetObject: " .. why, 2) end
    local fresh, err = LoadObj(path, obj._Name .. "." .. obj._Class)
    if not fresh then error("GObjects:ResetObject: " .. tostring(err), 2) end
    if obj.Delete then obj:Delete() end
    for i, o in ipairs(self.Elements) do
        if o == obj then self.Elements[i] = fresh end
    end
    fresh._Name = obj._Name
    _G[fresh._Name] = fresh
    if fresh.OnCreate then fresh:OnCreate() end
    return fresh
end

-- Gives the object a new global name (the old global goes).
function GObjects:Rename(obj, name)
    obj = Obj(obj)
    if not obj or type(name) ~= "string" or name == "" or _G[name] ~= nil then return false end
    local old = obj._Name
    if old and _G[old] == obj then _G[old] = nil end
    obj._Name = name
    _G[name] = obj
    for _, members in pairs(Editor.Groups or {}) do
        for i, n in ipairs(members) do
            if n == old then members[i] = name end
        end
    end
    return true
end

function GObjects:ToKill(obj)
    obj = Obj(obj)
    if obj then obj._ToKill = true end
end

-- Deletes the objects marked with ToKill: their entities, their globals
-- and their entries in the layers.
function GObjects:DeleteKilled()
    local keep = {}
    for _, o in ipairs(self.Elements) do
        if o._ToKill then
            if o.Delete then o:Delete() end
            if o._Name and _G[o._Name] == o then _G[o._Name] = nil end
            for _, members in pairs(Editor.Groups or {}) do
                for i = table.getn(members), 1, -1 do
                    if members[i] == o._Name then table.remove(members, i) end
                end
            end
            if Editor.SelObj == o then Editor.SelObj = nil end
        else
            table.insert(keep, o)
        end
    end
    self.Elements = keep
end

-- Scales the positions (and sizes and ranges) of the class's objects.
function GObjects:Rescale(factor, cls)
    if type(factor) ~= "number" or factor ~= factor or factor == math.huge or factor == -math.huge then
        Say("Rescale: not a finite factor")
        return 0
    end
    local n = 0
    for _, o in ipairs(self.Elements) do
        if o._Class == cls then
            if type(o.Pos) == "table" then o.Pos:Set(o.Pos.X * factor, o.Pos.Y * factor, o.Pos.Z * factor) end
            if type(o.Size) == "table" then o.Size:Set(o.Size.X * factor, o.Size.Y * factor, o.Size.Z * factor) end
            if type(o.Range) == "number" then o.Range = o.Range * factor end
            if o.Apply then o:Apply() end
            n = n + 1
        end
    end
    return n
end

-- Saves the layer's objects (of one class when given).
function GObjects:SaveObjectsOnLayer(layer, cls)
    local members = Editor.Groups and Editor.Groups[layer]
    if not members then return 0 end
    local n = 0
    for _, name in ipairs(members) do
        local o = _G[name]
        if type(o) == "table" and (not cls or o._Class == cls) then
            self:SaveToCurrentLevel(o, true)
            n = n + 1
        end
    end
    Say("Saved " .. n .. " objects of layer " .. tostring(layer))
    return n
end

-- The editor's script objects: the value classes the property grid knows
-- (Vector, Color, Quaternion), the object classes, Clone, and the object
-- and template files (read and written as data by OBJFILE, never run).

-- ------------------------------------------------------------ value classes
function Vector_Set(self, x, y, z)
    self.X, self.Y, self.Z = x or 0, y or 0, z or 0
end
function NewVector(x, y, z)
    return { _Class = "Vector", X = x or 0, Y = y or 0, Z = z or 0, Set = Vector_Set }
end

function Color_Set(self, r, g, b, a)
    self.R, self.G, self.B, self.A = r or 0, g or 0, b or 0, a or self.A or 255
end
function NewColor(r, g, b, a)
    return { _Class = "Color", R = r or 0, G = g or 0, B = b or 0, A = a or 255, Set = Color_Set }
end

-- Angles in radians about X, then Y, then Z.
function Quaternion_FromEuler(self, x, y, z)
    local cx, sx = math.cos((x or 0) * 0.5), math.sin((x or 0) * 0.5)
    local cy, sy = math.cos((y or 0) * 0.5), math.sin((y or 0) * 0.5)
    local cz, sz = math.cos((z or 0) * 0.5), math.sin((z or 0) * 0.5)
    self.W = cz * cy * cx + sz * sy * sx
    self.X = cz * cy * sx - sz * sy * cx
    self.Y = cz * sy * cx + sz * cy * sx
    self.Z = sz * cy * cx - cz * sy * sx
end
function NewQuaternion(w, x, y, z)
    return { _Class = "Quaternion", W = w or 1, X = x or 0, Y = y or 0, Z = z or 0, FromEuler = Quaternion_FromEuler }
end

-- The methods of the value classes come back to tables read from files.
local valueMethods = {
    Vector = { Set = Vector_Set },
    Color = { Set = Color_Set },
    Quaternion = { FromEuler = Quaternion_FromEuler },
}
-- Walks a table read from a file (its depth is bounded by the reader).
function Editor_AttachValueMethods(t, depth)
    depth = depth or 0
    if depth > 40 then return end
    local methods = valueMethods[t._Class]
    if methods then
        for k, f in pairs(methods) do t[k] = f end
    end
    for _, v in pairs(t) do
        if type(v) == "table" then Editor_AttachValueMethods(v, depth + 1) end
    end
end

-- ------------------------------------------------------------ Clone
-- A deep copy: tables copied (a table met twice is copied once), functions
-- and other values shared, metatables kept.
function Clone(t, seen)
    if type(t) ~= "table" then return t end
    seen = seen or {}
    if seen[t] then return seen[t] end
    local c = {}
    seen[t] = c
    for k, v in pairs(t) do
        c[Clone(k, seen)] = Clone(v, seen)
    end
    return setmetatable(c, getmetatable(t))
end

-- Copies the fields read from a file into an object: a nested table goes
-- into the object's table of the same key when both are value tables of
-- one class (so their methods stay), otherwise it replaces it.
function Editor_MergeFields(dst, src, depth)
    depth = depth or 0
    for k, v in pairs(src) do
        local d = dst[k]
        if type(v) == "table" and type(d) == "table" and v._Class and d._Class == v._Class and depth < 40 then
            Editor_MergeFields(d, v, depth + 1)
        else
            dst[k] = v
        end
    end
end

-- ------------------------------------------------------------ classes
-- Every object is a table with its methods as fields (the property grid
-- lists them under Functions); a class is the first template of a chain.
CObject = { _Class = "CObject" }
function CObject:Apply(old)
    if self._Entity and ENTITY and ENTITY.Exist(self._Entity) and self.Pos then
        ENTITY.SetPosition(self._Entity, self.Pos.X, self.Pos.Y, self.Pos.Z)
    end
end
-- Makes the object's marker entity in the world (a plain entity named
-- after the object, at its position).
function CObject:OnCreate()
    if self._Entity or not (ENTITY and WORLD) or not self.Pos then return end
    local id = ENTITY.Create(0, "", self._Name)
    if id and id ~= 0 then
        WORLD.AddEntity(id)
        self._Entity = id
        self:Apply()
    end
end
function CObject:Delete()
    if self._Entity and ENTITY and ENTITY.Exist(self._Entity) then
        ENTITY.Release(self._Entity)
    end
    self._Entity = nil
end

-- A class: a copy of CObject with its own fields; each class of the game
-- has its script in Data/LScripts/Classes, named after it.
function EditorClass(name, fields)
    local c = Clone(CObject)
    c._Class = name
    for k, v in pairs(fields or {}) do c[k] = v end
    _G[name] = c
    return c
end

-- ------------------------------------------------------------ files
-- Writes the object as data; raises an error when it cannot be written.
function SaveObj(path, obj, quiet)
    local ok, why = OBJFILE.Write(path, obj)
    if not ok then
        error("SaveObj: " .. tostring(why), 2)
    end
    if not quiet and EDITOR then EDITOR.OutputText("Saved " .. path) end
    return true
end

-- The class of a file name: the text after its last dot.
function Editor_ClassOfFile(file)
    local _, _, cls = string.find(file, "%.([^%.]+)$")
    return cls
end

-- An object read from its file: a copy of its base template (or of its
-- class) with the file's fields over it; nil and the reason on failure.
function LoadObj(path, file)
    local data, why = OBJFILE.Read(path)
    if not data then return nil, why end
    Editor_AttachValueMethods(data)
    local cls = data._Class or Editor_ClassOfFile(file or path)
    local base = (data.BaseObj and Templates[data.BaseObj]) or (cls and type(_G[cls]) == "table" and _G[cls]._Class and _G[cls])
    local obj = base and Clone(base) or {}
    obj._Entity = nil
    Editor_MergeFields(obj, data)
    obj._Class = cls or obj._Class
    return obj
end

-- ------------------------------------------------------------ templates
Templates = Templates or {}
Editor_TemplateFolder = "../Data/LScripts/Templates"

-- Loads one template file into Templates under its file name (the base
-- template must be loaded already).
function LoadTML(folder, file)
    local t, why = LoadObj(folder .. "/" .. file, file)
    if not t then
        if EDITOR then EDITOR.OutputText("Template " .. file .. " not loaded: " .. tostring(why)) end
        return nil
    end
    t._Name = nil
    Templates[file] = t
    return t
end

-- Every template file below a folder: { file, folder, data } entries.
local function CollectTemplates(folder, list, depth)
    if depth > 16 or not FS then return end
    for _, name in ipairs(FS.FindFiles(folder .. "/*.C*", 1, 0)) do
        if string.find(name, "%.C[^%.]*$") then
            local data = OBJFILE.Read(folder .. "/" .. name)
            table.insert(list, { file = name, folder = folder, base = data and data.BaseObj })
        end
    end
    for _, sub in ipairs(FS.FindFiles(folder .. "/*.*", 0, 1)) do
        if OBJFILE.SafeName(sub) then CollectTemplates(folder .. "/" .. sub, list, depth + 1) end
    end
end

-- Loads the templates of the folders, each after its base: an explicit
-- stack, so the length of a derivation chain sets no recursion; a chain
-- that comes back to itself is cut (that template derives from its class).
function Editor_LoadTemplateFolders(folders)
    local list, byFile = {}, {}
    for _, folder in ipairs(folders) do CollectTemplates(folder, list, 0) end
    for _, e in ipairs(list) do byFile[e.file] = e end
    local state = {}
    for _, first in ipairs(list) do
        local stack = { first }
        while table.getn(stack) > 0 do
            local e = stack[table.getn(stack)]
            local base = e.base and byFile[e.base]
            if state[e] == "done" then
                table.remove(stack)
            elseif base and state[base] == nil and state[e] == nil then
                state[e] = "waiting"
                table.insert(stack, base)
            else
                if base and state[base] == "waiting" and base ~= e and state[e] == nil then
                    -- base is below us on the stack: a loop.
                    if EDITOR then EDITOR.OutputText("Template " .. e.file .. ": its base chain loops") end
                end
                LoadTML(e.folder, e.file)
                state[e] = "done"
                table.remove(stack)
            end
        end
    end
end

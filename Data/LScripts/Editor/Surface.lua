-- The surface editor's side of the materials: the material classes and the
-- descriptions of their editable fields, reading and writing ".mat" files,
-- and putting a material onto a world mesh's or an actor's submesh.
--
-- A ".mat" file is plain text, one field a line, "Name = value":
--   _Class = NormalMap
--   Shininess = 8
--   DoubleSided = false
--   DiffuseColor = 255 255 255 255
--   Texture = Levels/wall.tga
-- Files are read as text, never run.

Color = Color or {}
Color._Class = "Color"
function Color:Set(r, g, b, a)
    self.R, self.G, self.B, self.A = r, g, b, a
end

local function NewColor(r, g, b, a)
    local c = {R = r, G = g, B = b, A = a}
    setmetatable(c, {__index = Color})
    c._Class = "Color"
    return c
end

local function Copy(t)
    if type(t) ~= "table" then return t end
    local c = {}
    for k, v in pairs(t) do c[k] = Copy(v) end
    return setmetatable(c, getmetatable(t))
end

if not Clone then Clone = Copy end

CMaterial = CMaterial or {}
CMaterial._Class = "CMaterial"
CMaterial.s_Editor = {
    NormalMap = {
        Texture = {"BrowseEdit", {"*.tga", "../Data/Textures/"}, "The colour map"},
        NormalMap = {"BrowseEdit", {"*.tga", "../Data/Textures/"}, "The normal map"},
        Shininess = {"SliderEdit", {"%0.2f", 0, 64, 0.5}, "The specular power"},
        Bumpiness = {"SliderEdit", {"%0.2f", 0, 4, 0.05}},
        DoubleSided = {"ComboBox", "Drawn from both sides"},
    },
    Simple = {
        Texture = {"BrowseEdit", {"*.tga", "../Data/Textures/"}, "The colour map"},
        DoubleSided = {"ComboBox"},
    },
}

NormalMap = {_Class = "NormalMap", Texture = "", NormalMap = "", Shininess = 8, Bumpiness = 1,
             DoubleSided = false, DiffuseColor = NewColor(255, 255, 255, 255)}
Simple = {_Class = "Simple", Texture = "", DoubleSided = false, DiffuseColor = NewColor(255, 255, 255, 255)}
SE_ToLoadMaterialType = {"NormalMap", "Simple"}

local MaterialRoot = "../Data/Scripts/Materials/"

-- A material path names a file of one category: "Category/Name" or
-- "Category/Name.mat", nothing above the materials folder.
local function MaterialFile(path)
    if type(path) ~= "string" or path == "" or string.find(path, "..", 1, true)
       or string.find(path, "^[/\\]") or string.find(path, "[%c]") then
        return nil
    end
    if not string.find(path, "%.mat$") then path = path .. ".mat" end
    return MaterialRoot .. path
end

-- Reads a ".mat" text into a new material of its class; nil, reason when
-- it is not one: a line that is neither blank, a "--" comment nor
-- "Name = value", no known _Class, or a value that does not fit its field
-- (a number that is not a finite number, a colour that is not three or
-- four numbers of 0 to 255, a Boolean other than true or false). Fields the
-- class has not got are left out. `where` names the text in the reasons.
function SE_ParseMaterial(text, where)
    if type(text) ~= "string" then return nil, where .. ": no text" end
    local fields, order, n = {}, {}, 0
    for line in string.gmatch(text .. "\n", "([^\n]*)\n") do
        n = n + 1
        line = string.gsub(line, "\r$", "")
        if not string.find(line, "^%s*$") and not string.find(line, "^%s*%-%-") then
            local key, value = string.match(line, "^%s*([%a_][%w_]*)%s*=%s*(.-)%s*$")
            if not key then return nil, where .. " line " .. n .. ": not \"Name = value\"" end
            if fields[key] == nil then table.insert(order, key) end
            fields[key] = {value, n}
        end
    end
    local className = fields._Class and fields._Class[1]
    local class = className and CMaterial.s_Editor[className] and rawget(_G, className)
    if type(class) ~= "table" then
        return nil, where .. ": unknown material class " .. tostring(className)
    end
    local m = Copy(class)
    for _, key in ipairs(order) do
        local text, line = fields[key][1], fields[key][2]
        local current = m[key]
        local bad
        if key == "_Class" then
            -- the class itself
        elseif type(current) == "number" then
            local v = tonumber(text)
            if not v or v ~= v or v == math.huge or v == -math.huge then bad = key .. " is not a number" end
            m[key] = v
        elseif type(current) == "boolean" then
            if text ~= "true" and text ~= "false" then bad = key .. " is neither true nor false" end
            m[key] = (text == "true")
        elseif type(current) == "table" and current._Class == "Color" then
            local r, g, b, a = string.match(text, "^(%d+)%s+(%d+)%s+(%d+)%s*(%d*)$")
            r, g, b, a = tonumber(r), tonumber(g), tonumber(b), tonumber(a) or 255
            if not (r and r <= 255 and g <= 255 and b <= 255 and a <= 255) then
                bad = key .. " is not a colour (red green blue [alpha], 0 to 255)"
            else
                current:Set(r, g, b, a)
            end
        elseif type(current) == "string" then
            m[key] = text
        end
        if bad then return nil, where .. " line " .. line .. ": " .. bad end
    end
    return m
end

-- Reads a ".mat" file (SE_ParseMaterial).
function SE_ReadMaterial(file)
    local f = io.open(file, "r")
    if not f then return nil, "cannot open " .. file end
    local text = f:read("*a")
    f:close()
    return SE_ParseMaterial(text, file)
end

local function WriteMaterial(m, file)
    if type(m) ~= "table" or not m._Class then return nil, "no material" end
    local lines = {"_Class = " .. m._Class}
    local keys = {}
    for k, v in pairs(m) do
        if type(k) == "string" and string.sub(k, 1, 1) ~= "_" then table.insert(keys, k) end
    end
    table.sort(keys)
    for _, k in ipairs(keys) do
        local v = m[k]
        if type(v) == "table" and v._Class == "Color" then
            table.insert(lines, string.format("%s = %d %d %d %d", k, v.R or 0, v.G or 0, v.B or 0, v.A or 255))
        elseif type(v) == "number" or type(v) == "boolean" then
            table.insert(lines, k .. " = " .. tostring(v))
        elseif type(v) == "string" and not string.find(v, "[\r\n]") then
            table.insert(lines, k .. " = " .. v)
        end
    end
    -- Written beside the file first, so that a failed write keeps the old one.
    local temp = file .. ".tmp"
    local f = io.open(temp, "w")
    if not f then return nil, "cannot write " .. file end
    local ok = f:write(table.concat(lines, "\n") .. "\n")
    f:close()
    if not ok then os.remove(temp) return nil, "cannot write " .. file end
    local moved, why = os.rename(temp, file)
    if not moved then os.remove(temp) return nil, why or ("cannot replace " .. file) end
    return true
end

-- What each submesh was given: submesh name (or "" for all) -> "Category/Name.mat".
SE_SubmeshMaterials = {}

-- Highlights one part of the object's entity in the engine view: a world
-- mesh's submesh by number, a model's submesh by number or name. Nil, a
-- name the model has not got or "_Whole_mesh" clears the highlight. True
-- when a part is highlighted.
function Editor_LitSubMesh(obj, submesh)
    if not (ENTITY and ENTITY.HighlightSubmesh) then return false end
    local e = type(obj) == "table" and (obj._Entity or obj._MapEntity)
    local index
    if e and ENTITY.Exist(e) then
        if type(submesh) == "number" then
            index = submesh
        elseif type(submesh) == "string" and submesh ~= "_Whole_mesh" and MDL and ENTITY.GetType(e) == 4 then
            index = MDL.GetSubmeshIDByName(e, submesh)
        end
    end
    if not index or index < 0 then
        ENTITY.HighlightSubmesh(nil)
        return false
    end
    ENTITY.HighlightSubmesh(e, index)
    return true
end

-- Also the end of the selection: no part stays highlighted.
function SE_ClearSubmeshMaterialTable()
    SE_SubmeshMaterials = {}
    if ENTITY and ENTITY.HighlightSubmesh then ENTITY.HighlightSubmesh(nil) end
end

-- The material of a file of the materials folder; nil, reason when it
-- cannot be read (the reason also goes to the editor's output).
function SE_Load(path)
    local file = MaterialFile(path)
    local m, why
    if file then
        m, why = SE_ReadMaterial(file)
    else
        why = "not a material of the materials folder: " .. tostring(path)
    end
    if not m then
        if EDITOR and EDITOR.OutputText then EDITOR.OutputText("Surface Editor: " .. why) end
        return nil, why
    end
    -- Named after its path below the materials folder, without the
    -- extension.
    m._Material = string.gsub(path, "%.mat$", "")
    return m
end

function SE_LoadMaterial(path, submesh)
    local m = SE_Load(path)
    if m and submesh then
        local name = string.find(path, "%.mat$") and path or (path .. ".mat")
        if submesh == "" then
            for k in pairs(SE_SubmeshMaterials) do SE_SubmeshMaterials[k] = name end
            SE_SubmeshMaterials[""] = name
        else
            SE_SubmeshMaterials[submesh] = name
        end
    end
    return m
end

function SE_SaveMaterial(m, path)
    local file = MaterialFile(path)
    if not file then return nil, "not a material of the materials folder: " .. tostring(path) end
    return WriteMaterial(m, file)
end

-- The path comes from the save dialog: only a file inside the materials
-- folder is written.
function SE_SaveMaterialAs(m, path)
    if type(path) ~= "string" then return nil, "no file name" end
    local s, e = string.find(string.lower(path), "data/scripts/materials/", 1, true)
    if not s then return nil, "not inside the materials folder: " .. path end
    return SE_SaveMaterial(m, string.sub(path, e + 1))
end

-- The object's entity in the world and its kind (1 a world mesh, 4 a
-- model); nil when it has none.
local function EntityOf(obj)
    local e = obj._Entity or obj._MapEntity
    if not (e and ENTITY and ENTITY.Exist(e)) then return nil end
    return e, ENTITY.GetType(e)
end

-- The engine material that shows the material on one submesh (numbered
-- from 0) whose current engine material is `current`: a copy of the
-- submesh's own engine material taking the material's colour and normal
-- maps, named after the file and that engine material. Defining it again
-- changes it in place, so an edited field shows at once. Without the
-- engine's MATERIAL.Define, the file's own name (an engine material of
-- that name, if any, shows).
local function EngineMaterial(m, current)
    if not (MATERIAL and MATERIAL.Define) then return m._Material end
    if type(current) ~= "string" or current == "" then return nil end
    -- What a submesh drew with before any material of ours.
    local base = string.match(current, "^.*@(.-)$") or current
    local name = string.lower(m._Material .. "@" .. base)
    -- Texture names from the file stay inside the textures folder.
    local function inside(t)
        if type(t) ~= "string" or string.find(t, "..", 1, true) or string.find(t, "^[/\\]")
           or string.find(t, "^%a:") or string.find(t, "%c") then
            return ""
        end
        return t
    end
    local colour, normal = inside(m.Texture), inside(m.NormalMap)
    if not MATERIAL.Define(name, base, colour, normal) then return nil end
    return name
end

-- Puts a material onto a model's submesh (-1: every submesh).
local function SetModelMaterial(e, m, index)
    if type(m) ~= "table" or type(m._Material) ~= "string" or not MDL then return false end
    if not (MATERIAL and MATERIAL.Define) then
        MDL.SetMaterial(e, m._Material, index)
        return true
    end
    local current = MDL.GetMaterials(e) or {}
    local done = false
    for i, name in ipairs(current) do
        if index < 0 or i == index + 1 then
            local made = EngineMaterial(m, name)
            if made then
                MDL.SetMaterial(e, made, i - 1)
                done = true
            end
        end
    end
    return done
end

-- The material methods: remember which material each submesh of the
-- object uses (index nil: the whole object).
function CMaterial:ChangeMaterial(obj, index)
    if type(obj) ~= "table" then return end
    obj._SEMaterials = obj._SEMaterials or {}
    if index == nil then
        -- The whole object's material replaces what each submesh had.
        obj._SEMaterials = {all = self}
    else
        obj._SEMaterials[index] = self
    end
end

-- Puts the material onto the object's model or world mesh: a submesh by
-- number, a model's submesh by name, or (nil) the whole of it. True when
-- the engine was given the material; false when the object has no
-- entity, the submesh is unknown or the material was not loaded from a
-- file.
function CMaterial:Apply(obj, submesh)
    if type(obj) ~= "table" then return false end
    obj._SEApplied = {material = self, submesh = submesh}
    local e, kind = EntityOf(obj)
    if not e or type(self._Material) ~= "string" then return false end
    if kind == 1 then
        local index = tonumber(submesh)
        if not index or not MESH then return false end
        local current = MESH.GetMaterials and MESH.GetMaterials(e) or {}
        local made = EngineMaterial(self, current[index + 1])
        if not made then return false end
        MESH.SetMaterial(e, index, made)
        return true
    elseif kind == 4 then
        local index = -1
        if type(submesh) == "number" then
            index = submesh
        elseif type(submesh) == "string" and submesh ~= "_Whole_mesh" then
            index = MDL and MDL.GetSubmeshIDByName(e, submesh)
            if not index then return false end
        end
        return SetModelMaterial(e, self, index)
    end
    return false
end

-- Puts every material the object's submeshes were given onto its model
-- entity e: the whole-model one first, then each submesh's own, in
-- submesh order. Returns how many were put on.
function Editor_ApplyModelMaterials(obj, e)
    if type(obj) ~= "table" or not e or type(obj._SEMaterials) ~= "table" then return 0 end
    local count = 0
    if SetModelMaterial(e, obj._SEMaterials.all, -1) then count = count + 1 end
    local indices = {}
    for k in pairs(obj._SEMaterials) do
        if type(k) == "number" then table.insert(indices, k) end
    end
    table.sort(indices)
    for _, i in ipairs(indices) do
        if SetModelMaterial(e, obj._SEMaterials[i], i) then count = count + 1 end
    end
    return count
end

function CMaterial:ApplyToMesh(obj, path, submesh)
    if type(obj) ~= "table" or type(path) ~= "string" then return end
    obj.Materials = obj.Materials or {}
    obj.Materials[tostring(submesh)] = path .. ".mat"
    if type(EdEntity) == "table" and EdEntity ~= obj then
        EdEntity.Materials = EdEntity.Materials or {}
        EdEntity.Materials[tostring(submesh)] = path .. ".mat"
    end
end

function CMaterial:ApplyToSkin(obj, path, submesh)
    if type(obj) ~= "table" or type(obj.Skin) ~= "string" or type(Templates) ~= "table" then return end
    local skin = Templates[obj.Skin .. ".CSkin"]
    if type(skin) ~= "table" then return end
    skin.Materials = skin.Materials or {}
    if submesh then
        skin.Materials[submesh] = path .. ".mat"
    else
        for k in pairs(skin.Materials) do skin.Materials[k] = path .. ".mat" end
    end
end

for _, class in ipairs({NormalMap, Simple}) do
    setmetatable(class, {__index = CMaterial})
end

-- Writes a table of submesh materials as "submesh = Category/Name.mat"
-- lines, through a file beside the target.
local function WriteMaterialTable(materials, file)
    local keys = {}
    for k, v in pairs(materials or {}) do
        if type(v) == "string" and not string.find(tostring(k) .. v, "[\r\n=]") then table.insert(keys, tostring(k)) end
    end
    table.sort(keys)
    local temp = file .. ".tmp"
    local f = io.open(temp, "w")
    if not f then return nil, "cannot write " .. file end
    for _, k in ipairs(keys) do f:write(k, " = ", materials[k] or materials[tonumber(k)], "\n") end
    f:close()
    local moved, why = os.rename(temp, file)
    if not moved then os.remove(temp) return nil, why end
    return true
end

-- The skin's submesh materials, beside the skin's template.
function SE_SaveSkin(skin)
    if type(skin) ~= "string" or skin == "" or string.find(skin, "..", 1, true) or string.find(skin, "^[/\\]")
       or type(Templates) ~= "table" or type(Templates[skin .. ".CSkin"]) ~= "table" then
        return nil, "no skin template " .. tostring(skin)
    end
    return WriteMaterialTable(Templates[skin .. ".CSkin"].Materials,
                              "../Data/LScripts/Templates/" .. skin .. ".CSkin.materials")
end

-- The selected world mesh's submesh materials, beside its entity file.
function SE_SaveMesh()
    if type(EdEntity) ~= "table" or type(EdEntity._File) ~= "string" then
        return nil, "no world mesh entity is being edited"
    end
    return WriteMaterialTable(EdEntity.Materials, EdEntity._File .. ".materials")
end

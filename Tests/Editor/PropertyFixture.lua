-- A small level's script objects for the Properties pane: Barrel1 with one
-- property of each kind its editor descriptions give, a template that
-- describes nested tables, and the script functions the write-back calls.

function Clone(t)
    if type(t) ~= "table" then return t end
    local c = {}
    for k, v in pairs(t) do c[k] = Clone(v) end
    return c
end

local function Vector(x, y, z)
    return {_Class = "Vector", X = x, Y = y, Z = z,
            Set = function(self, a, b, c) self.X, self.Y, self.Z = a, b, c end}
end

local function Color(r, g, b)
    return {_Class = "Color", R = r, G = g, B = b, A = 255,
            Set = function(self, r2, g2, b2, a2) self.R, self.G, self.B, self.A = r2, g2, b2, a2 end}
end

local function Quaternion(w, x, y, z)
    return {_Class = "Quaternion", W = w, X = x, Y = y, Z = z,
            FromEuler = function(self, a, b, c) self.Euler = {a, b, c} end}
end

-- A nested table names its template after one leading character.

-- Every Apply call leaves its old copy here.
ApplyLog = {}

Spark = {Size = 2, Colour = "orange", Parts = {1, 2}}

TEnemy = {
    s_Editor = {
        ["Kind"] = {"ComboBox", {"Walker|1", "Flyer|2"}},
        ["Quality"] = {"ComboBox", {"Low|1", "High|5"}},
        ["Quality.OnChangeRefresh"] = "Mode",
        ["Mode"] = {"TextEdit"},
    },
}

function QualityOptions(obj)
    tmp_tab = {"Low|1", "High|5", "Best|9"}
end

Barrel1 = {
    _Name = "Barrel1",
    _Class = "CItem",
    _timer = 0.5,
    s_Cache = {1, 2},
    Health = 40,
    Speed = 3,
    Lit = true,
    Sound = {Name = "creak", Volume = 0.8},
    Pos = Vector(0, 0, 0),
    Rot = Quaternion(0, 0, 0, 1),
    Tint = Color(10, 20, 30),
    Points = {"x", "y"},
    Quality = 5,
    Detail = 1,
    Texture = "wall/brick",
    Volume = 0.5,
    ObjTarget = {Name = "t"},
    ["3D"] = {Depth = 1},
    Enemies = {{n_name = "@TEnemy", Kind = 2, Quality = 1, Mode = "fast"}},
    s_Editor = {
        ["Points.[new]"] = {"TextEdit"},
        ["Quality"] = {"ComboBox", {"Low|1", "High|5"}},
        ["Detail"] = {"ComboBox", "QualityOptions"},
        ["Texture"] = {"BrowseEdit", {"*.tga", "Data/Textures/", true}},
        ["Volume"] = {"SpinEdit", {"%.2f", 0, 1, 0.1}},
        ["Sound.Name"] = {"TextEdit"},
    },
}

function Barrel1:OnUse() end

function Barrel1:Apply(old)
    table.insert(ApplyLog, old)
end

-- The player's configuration with its defaults. Cfg:Load() reads CfgFile
-- ("config.ini" beside the program) and Cfg:Save() writes it back.
--
-- The file holds one assignment a line: Name = value, where the value is a
-- quoted string (Lua escapes), a number, true, false, or a list of those in
-- braces. It is read with a parser, never run: a value holding quotes,
-- brackets or code stays the text it was.
Cfg = {
    PlayerName = "Player",
    -- The texts' language: the credits file and movie subtitles by name.
    Language = "English",
    -- 1: the first render-device plug-in (Lumen), 2: the second (Lumen10).
    RenderDevice = 2,
    -- The sample's loading screen: the yard picture's voice-over and letter
    -- (a letter's fade holds the end of a level load for its 255 frames).
    LoadingLetter = true,
    Resolution = "800X600",
    FullScreen = false,
    Multisample = "",
    Gamma = 1.0,
    -- The sun's shadow map: 0 off, 1 to 3 ever larger (3 also shadows
    -- point lights).
    Shadows = 2,
    Bloom = false,
    -- Particles at full detail (1 halves each emitter's particles, 0 draws
    -- none) and the lights' coronas shown.
    ParticlesDetail = 2,
    Coronas = true,
    -- What water mirrors: 0 the meshes of its own reflect list only (what a
    -- missing key gives), 1 also the models, particles and flagged meshes
    -- near the eye. A device without projected bump mapping reads 0.
    WaterFX = 0,
    MouseSensitivity = 1.0,
    GameMode = "Free For All",
    ServerName = "Grimhold Server",
    ServerPort = 3455,
    ServerFPS = 45,
    MaxPlayers = 8,
    ServerMapsFFA = { "DM_Sacred" },
    ServerMapsTDM = { "DM_Sacred" },
    ServerMapsLMS = { "DM_Sacred" },
    ServerMapsCTA = { "DM_Sacred" },
    ServerMapsGAT = { "DM_Sacred" },
    ServerMapsDuelist = { "DM_Sacred" },
    ServerMaps = {},
    -- Keys by their English names (see the input system's key table).
    KeyPrimaryMoveForward = "W",
    KeyPrimaryMoveBackward = "S",
    KeyPrimaryStrafeLeft = "A",
    KeyPrimaryStrafeRight = "D",
    KeyAlternativeMoveForward = "Cursor Up",
    KeyAlternativeMoveBackward = "Cursor Down",
    KeyAlternativeStrafeLeft = "Cursor Left",
    KeyAlternativeStrafeRight = "Cursor Right",
    KeyPrimaryJump = "Space",
    KeyPrimaryFire = "Left Mouse Button",
    KeyPrimaryAlternativeFire = "Right Mouse Button",
    KeyPrimaryNextWeapon = "Mouse Wheel Forward",
    KeyPrimaryPreviousWeapon = "Mouse Wheel Back",
    KeyPrimaryWeapon1 = "1",
    KeyPrimaryWeapon2 = "2",
    KeyPrimaryWeapon3 = "3",
    KeyPrimaryWeapon4 = "4",
    KeyPrimaryWeapon5 = "5",
    KeyPrimaryUse = "E",
    KeyPrimarySprint = "Left Shift",
    KeyPrimaryCrouch = "Left Ctrl",
    KeyPrimaryReload = "R",
    KeyPrimaryPause = "Pause",
    KeyPrimaryScreenshot = "F12",
    KeyPrimaryScoreboard = "Tab",
    -- The spectator relay of a server: off unless set; frames a second, the
    -- delay (ms) before spectators see a frame, the password spectators
    -- prove (kept here only as its verifier once the server has run), and
    -- how many may watch at once.
    IWTV = false,
    IWTVFps = 20,
    IWTVDelay = 30000,
    IWTVPassword = "",
    IWTVMaxSpectators = 1,
    -- ListingMaster = "host:port": the master list a server reports to
    -- (unset: nothing is sent).
}

-- Run by the input system after it has read the bindings above: the place
-- to bind Lua commands to keys with INP.BindKeyCommand(short name, text).
function Cfg_BindKeyCommands()
end

local escapes = { n = "\n", r = "\r", t = "\t", a = "\a", b = "\b", f = "\f", v = "\v",
                  ["\\"] = "\\", ["\""] = "\"", ["'"] = "'" }

-- Reads a quoted string starting at position i of text; returns the string
-- and the position after the closing quote, or nil.
local function ParseQuoted(text, i)
    local q = string.sub(text, i, i)
    if q ~= "\"" and q ~= "'" then return nil end
    local parts = {}
    i = i + 1
    while i <= string.len(text) do
        local c = string.sub(text, i, i)
        if c == q then
            return table.concat(parts), i + 1
        elseif c == "\\" then
            local e = string.sub(text, i + 1, i + 1)
            if escapes[e] then
                table.insert(parts, escapes[e])
                i = i + 2
            elseif string.find(e, "^%d") then
                local digits = string.match(text, "^%d%d?%d?", i + 1)
                local code = tonumber(digits)
                if code > 255 then return nil end
                table.insert(parts, string.char(code))
                i = i + 1 + string.len(digits)
            else
                return nil
            end
        else
            table.insert(parts, c)
            i = i + 1
        end
    end
    return nil
end

-- One scalar value at position i: returns the value and the next position.
local function ParseScalar(text, i)
    i = string.find(text, "[^%s]", i) or (string.len(text) + 1)
    local c = string.sub(text, i, i)
    if c == "\"" or c == "'" then
        return ParseQuoted(text, i)
    end
    local word = string.match(text, "^[%w%.%-%+_]+", i)
    if not word then return nil end
    local after = i + string.len(word)
    if word == "true" then return true, after end
    if word == "false" then return false, after end
    local n = tonumber(word)
    if n then return n, after end
    return nil
end

-- The whole value text of one line, or nil when it is not a valid value.
local function ParseValue(text)
    local i = string.find(text, "[^%s]") or 1
    if string.sub(text, i, i) == "{" then
        local list = {}
        i = i + 1
        while true do
            i = string.find(text, "[^%s]", i)
            if not i then return nil end
            if string.sub(text, i, i) == "}" then
                if string.find(text, "[^%s]", i + 1) then return nil end
                return list
            end
            local v, after = ParseScalar(text, i)
            if v == nil then return nil end
            table.insert(list, v)
            i = string.find(text, "[^%s]", after)
            if not i then return nil end
            local sep = string.sub(text, i, i)
            if sep == "," or sep == ";" then
                i = i + 1
            elseif sep ~= "}" then
                return nil
            end
        end
    end
    local v, after = ParseScalar(text, i)
    if v == nil then return nil end
    if string.find(text, "[^%s]", after) then return nil end
    return v
end

-- Parses the text of a configuration file into a table of name = value.
function Cfg:Parse(text)
    local values = {}
    for line in string.gmatch(text .. "\n", "([^\n]*)\n") do
        local name, rest = string.match(line, "^%s*([%a_][%w_]*)%s*=%s*(.-)%s*$")
        if name and string.sub(name, 1, 1) ~= "_" then
            local v = ParseValue(rest)
            if v ~= nil then
                values[name] = v
            end
        end
    end
    return values
end

function Cfg:Load()
    local f = io.open(CfgFile or "config.ini", "r")
    if not f then return end
    local text = f:read("*a") or ""
    f:close()
    for name, v in pairs(self:Parse(text)) do
        -- The file may change values, never the table's functions.
        if type(self[name]) ~= "function" then
            self[name] = v
        end
    end
end

local function Quote(s)
    -- %q writes a line break as a backslash and a real break; keep every
    -- value on its own line.
    local q = string.format("%q", s)
    q = string.gsub(q, "\\\n", "\\n")
    return q
end

local function Format(v)
    local t = type(v)
    if t == "string" then return Quote(v) end
    if t == "number" then return string.format("%.14g", v) end
    if t == "boolean" then return tostring(v) end
    return nil
end

-- The file text for the current values, one line a value, sorted by name.
function Cfg:Serialize()
    local names = {}
    for name, v in pairs(self) do
        if type(name) == "string" and string.find(name, "^[%a_][%w_]*$") and string.sub(name, 1, 1) ~= "_" then
            table.insert(names, name)
        end
    end
    table.sort(names)
    local out = {}
    for _, name in ipairs(names) do
        local v = self[name]
        if type(v) == "table" then
            local items = {}
            for i = 1, table.getn(v) do
                local s = Format(v[i])
                if s then table.insert(items, s) end
            end
            table.insert(out, name .. " = {" .. table.concat(items, ", ") .. "}")
        else
            local s = Format(v)
            if s then table.insert(out, name .. " = " .. s) end
        end
    end
    return table.concat(out, "\n") .. "\n"
end

function Cfg:Save()
    local f = io.open(CfgFile or "config.ini", "w")
    if not f then return false end
    f:write(self:Serialize())
    f:close()
    return true
end

-- The dedicated server's settings that the server front end edits, with
-- their defaults (a key config.ini already holds keeps its value).
for key, value in pairs({
    ServerPassword = "", MaxSpectators = 0, PublicServer = false, LimitServerFPS = false,
    FragLimit = 20, TimeLimit = 15, CaptureLimit = 5, LMSLives = 3, WeaponsStay = false,
    WeaponRespawnTime = 30, PlayerRespawnTime = 3, AllowBunnyhopping = false, AllowForwardRJ = false,
    AllowBrightskins = false, PowerupDrop = false, Powerups = true, TeamDamage = false,
    ClientConsoleLockdown = false, RealisticGamePlay = false, Medikits = true,
    UserMapChange = true, UserReloadMap = true, UserGameMode = true, UserKick = true, UserBankick = false,
    UserMaxPlayers = false, UserMaxSpectators = false, UserTimeLimit = true, UserFragLimit = true,
    UserCaptureLimit = true, UserLMSLives = true, UserPowerups = false, UserPowerupDrop = false,
    UserWeaponsStay = false, UserWeaponRespawnTime = false, UserTeamDamage = false,
    UserAllowBunnyhopping = false, UserAllowBrightskins = false, UserAllowForwardRJ = false,
    UserStartupWeapon = false,
}) do
    if Cfg[key] == nil then Cfg[key] = value end
end

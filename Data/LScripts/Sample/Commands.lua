-- The sample game's console commands (typed in the launcher's console or
-- the server's): where the player is, back to the start, save and load.
local Say = function(text) Sample:Say(text) end

local function Where()
    if not Player:Exists() then return "no player" end
    local x, y, z = Player:Position()
    return string.format("player at %.2f %.2f %.2f yaw %.1f pitch %.1f", x, y, z, Player.Yaw, Player.Pitch)
end

Game.AddCommand("pos", "shows where the player stands", function() Say(Where()) end)
Game.AddCommand("spawn", "puts the player back at the start", function()
    if not Player:Exists() then return Say("spawn: no player") end
    local s = Sample.Spawn
    Player:PutAt(s.x, s.y, s.z, s.yaw)
    Say(Where())
end)

-- Save games live beside the program as NAME.sav; a name is letters,
-- digits, "_" and "-" (never a path).
local function SaveFile(rest)
    local name = (rest and rest ~= "") and rest or "quick"
    if string.len(name) > 32 or not string.find(name, "^[%w_%-]+$") then return nil end
    return name .. ".sav"
end

Game.AddCommand("save", "saves the game (save [name])", function(rest)
    local file = SaveFile(rest)
    if not file then return Say("save: a name is up to 32 letters, digits, _ or -") end
    if WORLD.SaveGame(file) then
        Say("saved " .. file .. ": " .. Where())
    else
        Say("save failed: " .. file)
    end
end)

Game.AddCommand("load", "loads a saved game (load [name])", function(rest)
    local file = SaveFile(rest)
    if not file then return Say("load: a name is up to 32 letters, digits, _ or -") end
    if not FS.File_Exist(file) then return Say("load: there is no " .. file) end
    local level = Game.Level
    if not level then return Say("load: no level is loaded") end
    -- The save holds the level as it was: the level is built again in the
    -- restoring form before the save is read.
    if Game:LoadLevel(level, true) and WORLD.LoadGame(file) then
        Player:PlaceCamera()
        Say("loaded " .. file .. ": " .. Where())
    else
        -- What was read is gone with the failed load: start the level again.
        Say("load failed: " .. file)
        Game:LoadLevel(level)
        Player.Id = nil
        Player:Spawn(Sample.Spawn.x, Sample.Spawn.y, Sample.Spawn.z, Sample.Spawn.yaw)
        Blinker:Spawn(Sample.LightAt.x, Sample.LightAt.y, Sample.LightAt.z)
    end
end)

-- Run by the engine once a save game's entities are back: the player is
-- the entity of the same handle again.
SaveGame = SaveGame or {}
function SaveGame:AfterLoadEntities()
    if Player.Id and not ENTITY.Exist(Player.Id) then Player.Id = nil end
    if Player:Exists() then
        Player.LastX, _, Player.LastZ = Player:Position()
    end
end

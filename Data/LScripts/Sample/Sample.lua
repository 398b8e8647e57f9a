-- The sample game on top of the hooks in Game.lua: the level, the player
-- with a camera on its head, the HUD line and crosshair, the sounds, a
-- blinking light, the shot, a ragdoll to drop, the console's save and load, and the
-- multiplayer pawns.
-- The launcher starts straight into the level until the menus exist.
Sample = {
    Map = "DM_Sacred",
    Model = "sample_chain",
    -- Where the player stands at the start: its feet in the hall, looking
    -- east along it (yaw in degrees).
    Spawn = { x = 3, y = 0, z = 12, yaw = 90 },
    -- Where each sample level starts (DM_Sacred at Spawn, below): the level
    -- editor opens a level seen from there. The other levels start in
    -- their court_spawn zone (x and z 2 to 6), facing the court's middle.
    Starts = {
        DM_Cloister = { x = 4, y = 0, z = 4, yaw = 135 },
        CTF_Twinkeep = { x = 4, y = 0, z = 4, yaw = 135 },
        CTA_Relicyard = { x = 4, y = 0, z = 4, yaw = 135 },
    },
    -- The blinking light: above the hall's doorway to the yard.
    LightAt = { x = 14, y = 6, z = 8 },
    Started = false,
}
Sample.Starts.DM_Sacred = Sample.Spawn

-- The console commands answer through DSConsole_AddMessage, which only the
-- dedicated server's console shows: in the launcher the answers go to the
-- console's message lines and to standard output.
local hostConsole = DSConsole_AddMessage
function DSConsole_AddMessage(text)
    if IsDedicatedServer() then return hostConsole(text) end
    text = tostring(text)
    if CONSOLE and CONSOLE.AddMessage then CONSOLE.AddMessage(text) end
    print(text)
    io.stdout:flush()
end

function Sample:Say(text) DSConsole_AddMessage(text) end

-- Writes a warning to the log (standard output) once per key.
local warned = {}
function Sample:WarnOnce(key, text)
    if warned[key] then return end
    warned[key] = true
    print("WARNING " .. text)
    io.stdout:flush()
end

-- The local game: the level, the player, the light and the ambient sound.
-- A client (state 5) gets the server's level and pawns over the network.
function Sample:Start()
    if self.Started or Game.State ~= Definitions.EngineStates.LocalGame then return end
    self.Started = true
    if not Game:LoadLevel(self.Map) then
        self:Say("ERROR: the level " .. self.Map .. " is not in the data tree")
        return
    end
    Lev._Name = self.Map
    Player:Spawn(self.Spawn.x, self.Spawn.y, self.Spawn.z, self.Spawn.yaw)
    Blinker:Spawn(self.LightAt.x, self.LightAt.y, self.LightAt.z)
    Sounds:StartAmbient()
    Doll:Bind()
    VoiceMenu:Bind()
    if MOUSE and MOUSE.Lock then MOUSE.Lock(true) end
    print("Playing " .. self.Map)
    io.stdout:flush()
end

-- Game_Tick: before the physics step.
function Sample:Tick(dt)
    PauseMenu:Tick()
    if Game.State == Definitions.EngineStates.Client then
        Multiplayer:ClientTick(dt)
    else
        Player:Tick(dt)
        if Player:Exists() then Weapon:Tick() end
        Multiplayer:ServerTick()
    end
end

-- Game_GetMsg: the player falling into the level's death pit loses its
-- health and starts again at the start, as does a client's pawn on the
-- server (also one that fell out of the world); a client learns its pawn.
function Sample:OnEvent(event, entity, name, ...)
    if event == "IN_DEATH_ZONE" and Player.Id and entity == Player.Id then
        Player:Die()
    elseif event == "IN_DEATH_ZONE" then
        Multiplayer:OnDeathZone(entity, name, ...)
    elseif event == "ENTITY_CREATE" then
        Multiplayer:OnEntityCreated(entity, name)
    end
end

-- Game_PostRender: the HUD over the frame.
function Sample:Draw(dt)
    Hud:DrawPlayerHud()
    PauseMenu:Draw()
end

-- A level loaded gets its lights.
local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded then Lights:Place(name, restoring) end
    return loaded
end

DoFile("../Data/LScripts/Sample/Lights.lua")
DoFile("../Data/LScripts/Sample/Player.lua")
DoFile("../Data/LScripts/Sample/Sounds.lua")
DoFile("../Data/LScripts/Sample/Weapon.lua")
DoFile("../Data/LScripts/Sample/Doll.lua")
DoFile("../Data/LScripts/Sample/Hud.lua")
DoFile("../Data/LScripts/Sample/Blinker.lua")
DoFile("../Data/LScripts/Sample/Commands.lua")
DoFile("../Data/LScripts/Sample/Multiplayer.lua")
DoFile("../Data/LScripts/Sample/Menu.lua")
DoFile("../Data/LScripts/Sample/Demo.lua")
DoFile("../Data/LScripts/Sample/Waypoints.lua")
-- The console's route command (after the waypoints).
DoFile("../Data/LScripts/Sample/Paths.lua")
-- The dedicated server's bot walking between the hall and the yard.
DoFile("../Data/LScripts/Sample/Bot.lua")

-- The full-screen overlays: scoreboard, class selector, map select, card board.
DoFile("../Data/LScripts/Sample/Overlays.lua")

-- The tank and the barrel (after the player, the weapon and the commands
-- whose functions it wraps).
DoFile("../Data/LScripts/Sample/Vehicle.lua")
-- The sun's shadow casters of the levels.
DoFile("../Data/LScripts/Sample/Shadows.lua")

-- The yard's shadow grid and the blinking light's shadows.
DoFile("../Data/LScripts/Sample/YardShadows.lua")

-- The wisp over the pond.
DoFile("../Data/LScripts/Sample/Wisp.lua")

-- The particle effect files' loader.
DoFile("../Data/LScripts/Sample/ParticleFX.lua")

-- (The level script beside the level makes the wisp with its trail, the
-- corona on the blinking light and the drip by the pond.)

-- The screen-effect console commands.
DoFile("../Data/LScripts/Sample/Effects.lua")

-- The pond's water (after the weapon, whose shots it ripples).
DoFile("../Data/LScripts/Sample/Water.lua")

-- The refracting glass of the yard.
DoFile("../Data/LScripts/Sample/Glass.lua")

-- Watching a server's match through its spectator relay.
DoFile("../Data/LScripts/Sample/Relay.lua")

-- The level's sky.
DoFile("../Data/LScripts/Sample/Sky.lua")

-- The voice-message menu (Cfg.KeyVoiceMenu).
DoFile("../Data/LScripts/Sample/VoiceMenu.lua")

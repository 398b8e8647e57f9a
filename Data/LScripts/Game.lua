-- The sample game: the hooks the engine and the host programs call. It
-- does little more than count its frames and answer the server console.
Lev = { _Name = "NoName" }
Editor = Editor or {}
Editor.Enabled = false
KilnMenu = { mapsOnServer = {} }
function KilnMenu:Draw() end
-- The front end's hooks the engine calls; the menu pages
-- (Data/LScripts/Menu) fill them in.
function KilnMenu:ActivateScreen(screen) end
function KilnMenu:OpenMenu() end
function KilnMenu:CloseMenu() end
function KilnMenu:EnableApplyButton() end
function KilnMenu:AfterControlChange(name) end
function KilnMenu:SwapTextButtonEx(name, forward) end
function KilnMenu:RenderPlayerModel(name) end
function KilnMenu:ReleasePlayerModel(name) end
Hud = { _mpStatsDrawFunc = function() end }

Game = {
    Paused = false,
    Frames = 0,
    State = 0,
    IntroPlayed = false,
    MenuLoaded = false,
    -- The input system's switched-fire flags of weapon slots 1 to 7.
    SwitchFire = {},
}

function Game:Init() end
function Game:OnSwitchToState(state) self.State = state end
function Game:BeforeChangeGameType(state) end

-- The level: its mesh package and its object package, loaded while the
-- loading screen runs, then built with its physics world. A map that is
-- not in the data tree leaves the server without a level.
Game.MapsFolder = "../Data/Maps/"
MenuLocalLoadingScreenObjectsOverall = 0
MenuLocalLoadingScreenObjectsCounter = 0
function Menu_RenderLoadingScreen(counter) end
-- With `restoring` the level is built again for a save game: the loaded
-- level goes with the release for a save, and the world starts in its
-- restoring form (WORLD.LoadGame then reads the save).
function Game:LoadLevel(name, restoring)
    local base = self.MapsFolder .. name
    -- A level already loaded goes first: its meshes, portals and ids (the
    -- network device loads the server's map again when it starts serving).
    if self.Level then
        -- The name of the map that follows: the same map again keeps its
        -- render targets and cached models.
        if restoring then WORLD.Release(true, nil, true) else WORLD.Release(true, name .. ".miw") end
        self.Level = nil
    end
    if not FS.File_Exist(base .. ".miw") then
        return false
    end
    MenuLocalLoadingScreenObjectsOverall = 0
    MenuLocalLoadingScreenObjectsCounter = 0
    WORLD.SetInLoadingScreen(true)
    -- The movement tweaks of Tweak.lua (the physics world takes its gravity);
    -- a network client plays by the tweaks its server sent instead.
    if not NET.ClientConnected() then WORLD.ApplyTweaks() end
    WORLD.LoadMap(base .. ".miw", name, 1.0)
    if FS.File_Exist(base .. ".dat") then
        WORLD.LoadMap(base .. ".dat", name, 1.0)
    end
    WORLD.Init(1.0, 0.5, 0.5, 5.0, 0.3, false, restoring and true or false)
    -- The level script the level builder writes beside the mesh package
    -- makes the level's effects, trails, coronas and placed sounds; a
    -- restored game gets its own back from the save.
    if not restoring and not (IsDedicatedServer and IsDedicatedServer()) and FS.File_Exist(base .. ".lua") then
        DoFile(base .. ".lua")
    end
    WORLD.SetInLoadingScreen(false)
    -- Loading switched the loading screen on; the level is in, so it goes
    -- (a network client draws nothing while it is up).
    KMENU.ActivateLoadingScreen(false)
    self.Level = name
    return true
end

-- The dedicated server's network device loads the map it serves through
-- Game:LoadLevel once it listens.
function Game:AfterChangeGameType() end

-- Counts of the loaded level's parts, for the console.
function Game:LevelSummary()
    local meshes, first = 0, nil
    for id, _ in pairs(WORLD.GetEntityList(1)) do
        meshes = meshes + 1
        if not first or id < first then first = id end
    end
    return "level: " .. tostring(self.Level) .. "  meshes: " .. meshes ..
           "  portals: " .. table.getn(WORLD.EnumeratePortals()) ..
           "  anti-portals: " .. table.getn(WORLD.EnumerateAntiPortals()) ..
           "  first id: " .. tostring(first)
end
function Game:Pause(on) self.Paused = on end
function Game:PlayTarnIntro() self.IntroPlayed = true end
-- The menus' scene: the front end opens over it, and "Play" starts the
-- level (Game:NewGame, Data/LScripts/Menu).
function Game:LoadMenuScene()
    self.MenuLoaded = true
end
-- The configuration as the menus show it, applied before a page opens.
function Game:ApplySettings() end
function Game:Print(text)
    print(text)
    io.stdout:flush()
end
-- The launcher's "+map NAME": the menu closes and the sample level starts
-- without the front end (Data/LScripts/Menu replaces this with its "Play").
function Game_PlayMap(name)
    KMENU.ReturnToGame()
    if Sample then
        if name then Sample.Map = name end
        Sample:Start()
    end
end

-- The launcher calls this through "Exit": the configuration goes back to
-- config.ini.
function Game:Close()
    Cfg:Save()
end

-- Sound: once the sound engine is there (none on the dedicated server), the
-- music loop starts in stream slot 0 and a chime greets the player; a tone
-- hums at the level's centre.
function Game:StartSound()
    if self.SoundStarted or SOUND.GetNumOfProviders() == 0 then return end
    self.SoundStarted = true
    SOUND.StreamLoad(0, "theme")
    SOUND.StreamPlay(0)
    SOUND.StreamSetVolume(0, 60)
    self.Chime = SOUND.Play2D("chime", 80)
    self.Hum = SOUND3D.Create("tone")
    SOUND3D.SetPosition(self.Hum, 0, 0, 4)
    SOUND3D.SetHearingDistance(self.Hum, 2, 40)
    SOUND3D.SetLoopCount(self.Hum, 0)
    SOUND3D.SetVolume(self.Hum, 30)
    SOUND3D.Play(self.Hum)
end

function Game_Tick(dt)
    Game.Frames = Game.Frames + 1
    Game:StartSound()
    Game:WalkTestPoint()
    if Sample then Sample:Tick(dt) end
end
function Game_Tick2(dt) end
function Game_Tick3(dt) end
function Game_Render(dt) end
function Game_PostRender(dt) if Sample then Sample:Draw(dt) end end
function Game_GC() end
function Game_GetMsg(event, a, b, c, d, e)
    if Sample then Sample:OnEvent(event, a, b, c, d, e) end
    if event == "BROKEN_GLASS" then Game.BrokenGlass = (Game.BrokenGlass or 0) + 1 end
    if event == "IN_DEATH_ZONE" then
        Game.DeathZoneEvents = (Game.DeathZoneEvents or 0) + 1
        Game.DeathZoneLast = (a == Game.Walker and "walker" or tostring(a)) .. "," .. b .. "," .. c .. "," .. d ..
                             "," .. tostring(e)
    end
end
function Game_IsInCinematic() return false end
function Game_SkipActionRequest() end
-- A connection speed given on the command line (+connect with a speed).
function KilnMenu_ConnectionSpeedPreset(preset) KilnMenu.speedPreset = preset end
function Game_BackupServerSettings() Game.ServerSettings = { Port = Cfg.ServerPort, Mode = Cfg.GameMode } end

-- Server console commands.
local commands = {}
local names = {}
local function Command(name, help, fn)
    commands[name] = { help = help, fn = fn }
    table.insert(names, name)
    table.sort(names)
end
Game.AddCommand = Command

Command("help", "lists the commands", function()
    for _, name in ipairs(names) do
        DSConsole_AddMessage(name .. " - " .. commands[name].help)
    end
end)
Command("status", "shows the map, the port and the frame count", function()
    local maps = table.concat(Cfg.ServerMaps or {}, ", ")
    DSConsole_AddMessage("mode: " .. tostring(Cfg.GameMode) .. "  maps: " .. maps ..
                         "  port: " .. tostring(Cfg.ServerPort) .. "  frames: " .. Game.Frames)
    if Multiplayer then
        for _, line in ipairs(Multiplayer:StatusLines()) do DSConsole_AddMessage(line) end
    end
end)
Command("echo", "prints its text", function(rest) DSConsole_AddMessage(rest) end)
Command("level", "shows the loaded level's meshes, portals and anti-portals", function()
    DSConsole_AddMessage(Game:LevelSummary())
end)
Command("reload", "releases the level and loads it again", function()
    local name = Game.Level
    WORLD.Release()
    if name then Game:LoadLevel(name) end
    DSConsole_AddMessage(Game:LevelSummary())
end)
-- A crate of the level dropped as a loose box, for watching the physics.
local function LevelCrate()
    for id, name in pairs(WORLD.GetEntityList(1)) do
        if name == "crate_actgrp3" then return id end
    end
end
Command("drop", "drops the level's crate as a box from x y z", function(rest)
    local id = LevelCrate()
    local _, _, x, y, z = string.find(rest or "", "(%S+)%s+(%S+)%s+(%S+)")
    if not id or not x then
        DSConsole_AddMessage("drop: no crate or no position")
        return
    end
    ENTITY.PO_SimpleShapeCreate(id, 20, 3, 1, 1, 1)
    PHYSICS.SetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(id), tonumber(x), tonumber(y), tonumber(z))
    DSConsole_AddMessage("dropped " .. id)
end)
-- The physics stepped apart from the frames: the same number of fixed steps
-- however fast the frames come.
Command("warmup", "runs the level's physics alone for s seconds in fixed steps", function(rest)
    local seconds = tonumber(rest)
    if not seconds then
        DSConsole_AddMessage("warmup: not a time")
        return
    end
    PHYSICS.WarmUp(seconds)
    DSConsole_AddMessage("warmed up " .. seconds)
end)
Command("where", "shows where the dropped crate is", function()
    local id = LevelCrate()
    local x, y, z = PHYSICS.GetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(id or 0))
    DSConsole_AddMessage(string.format("crate at %.17g %.17g %.17g awake %s", x, y, z,
                                       tostring(ENTITY.PO_IsActive(id or 0))))
end)
Command("trace", "traces a line down from above the dropped crate", function()
    local id = LevelCrate() or 0
    local body = ENTITY.PO_GetPhysicsBody(id)
    local x, y, z = PHYSICS.GetHavokBodyPosition(body)
    -- From under the hall's ceiling (8 above the floor) to under the floor.
    local hit, _, _, hy, _, _, _, _, hitBody = WORLD.LineTrace(x, y + 5, z, x, y - 10, z)
    DSConsole_AddMessage(string.format("trace hit %s at %.3f crate %s", tostring(hit), hy or 0,
                                       tostring(hit and hitBody == body)))
end)
-- The hall's breakable pane: shot through, its pieces counted (and how low
-- they lie), and a save taken and loaded into the level built again.
local function GlassReport()
    local pieces, lowest = 0, nil
    for id, name in pairs(WORLD.GetEntityList(1)) do
        if string.find(name, "^breakglass_hall_panephys") then
            pieces = pieces + 1
            local _, y = ENTITY.GetPosition(id)
            if not lowest or y < lowest then lowest = y end
        end
    end
    local blocked = WORLD.LineTrace(9, 1.5, 4, 11, 1.5, 4)
    return string.format("pieces %d lowest %.2f pane stops a shot %s events %d", pieces, lowest or 0,
                         tostring(blocked), Game.BrokenGlass or 0)
end
Command("glass", "glass shoot | glass look | glass saveload: the hall's breakable pane", function(rest)
    if rest == "shoot" then
        local hit, _, x, y, z, _, _, _, body = WORLD.LineTrace(9, 1.5, 4, 11, 1.5, 4)
        local broke = hit and WORLD.CheckStartGlass(body, x, y, z) or false
        DSConsole_AddMessage("glass shot: hit " .. tostring(hit) .. " broke " .. tostring(broke))
    elseif rest == "saveload" then
        local path = os.tmpname()
        local saved = WORLD.SaveGame(path)
        Game:LoadLevel(Game.Level, true)
        local loaded = WORLD.LoadGame(path)
        os.remove(path)
        DSConsole_AddMessage("glass saved " .. tostring(saved) .. " loaded " .. tostring(loaded))
    end
    DSConsole_AddMessage("glass: " .. GlassReport())
end)
-- The sample model dropped as a ragdoll, for watching it fall.
Command("ragdoll", "drops the sample model as a ragdoll from x y z", function(rest)
    local _, _, x, y, z = string.find(rest or "", "(%S+)%s+(%S+)%s+(%S+)")
    local id = x and ENTITY.Create(4, "sample_chain", "doll") or 0
    if id == 0 then
        DSConsole_AddMessage("ragdoll: no model or no position")
        return
    end
    WORLD.AddEntity(id)
    ENTITY.SetPosition(id, tonumber(x), tonumber(y), tonumber(z))
    -- Group 10, a body's group that meets the level's geometry.
    MDL.EnableRagdoll(id, true, 10)
    Game.Doll = id
    DSConsole_AddMessage("ragdoll " .. id .. " driven " .. tostring(MDL.IsRagdoll(id)))
end)
Command("doll", "shows where the ragdoll's joints are", function()
    for j = 0, 2 do
        local x, y, z = MDL.GetJointPos(Game.Doll or 0, j)
        DSConsole_AddMessage(string.format("doll joint %d at %.3f %.3f %.3f", j, x, y, z))
    end
end)
-- The world's life: entities made, parented, moved and deleted, and a test
-- point that walks down into the level's death pit one step a frame.
function Game:WalkTestPoint()
    local w = self.Walker
    if not w or not ENTITY.Exist(w) then return end
    local x, y, z = ENTITY.GetPosition(w)
    if y > -0.5 then ENTITY.SetPosition(w, x, y - 0.5, z) end
end
Command("life", "makes, parents, moves and deletes entities; walks a point into the death pit", function()
    local parent, child = ENTITY.Create(0), ENTITY.Create(0)
    WORLD.AddEntity(parent) WORLD.AddEntity(child)
    ENTITY.SetPosition(child, 1, 0, 0)
    ENTITY.RegisterChild(parent, child)
    ENTITY.SetPosition(parent, 10, 2, 0)
    local x, y, z = ENTITY.TransformLocalPointToWorld(child, 0, 0, 0)
    ENTITY.Release(parent)
    WORLD.DeleteDelayedEntities()
    local gone = not ENTITY.Exist(parent) and not ENTITY.Exist(child)
    Game.Walker = ENTITY.Create(0)
    WORLD.AddEntity(Game.Walker)
    ENTITY.SetPosition(Game.Walker, 24, 3, 6)
    ENTITY.EnableDeathZoneTest(Game.Walker, true)
    DSConsole_AddMessage("life: child at " .. x .. " " .. y .. " " .. z .. "  deleted with its parent: " ..
                         tostring(gone))
end)
Command("lifecheck", "reports the death-pit events and saves and loads the game", function()
    local path = os.tmpname()
    local saved = WORLD.SaveGame(path)
    os.remove(path)
    DSConsole_AddMessage("death events: " .. tostring(Game.DeathZoneEvents or 0) .. " (" ..
                         tostring(Game.DeathZoneLast) .. ")  saved: " .. tostring(saved))
end)
Command("quit", "ends the server", function() Exit() end)

-- The editor's server console page sends its lines while Console exists.
Console = Console or { Commands = commands }
function Hud_OnConsoleCommand(text)
    local name, rest = string.match(text, "^%s*(%S+)%s*(.-)%s*$")
    if not name then return end
    local c = commands[string.lower(name)]
    if c then
        c.fn(rest)
    else
        DSConsole_AddMessage("Unknown command: " .. name .. " (try help)")
    end
end

-- Tab completes a command name when exactly one begins with the text.
function Hud_OnConsoleTab(text)
    local found
    for _, name in ipairs(names) do
        if string.sub(name, 1, string.len(text)) == string.lower(text) then
            if found then return end
            found = name
        end
    end
    if found then DSConsole_SetCurrText(found .. " ") end
end

-- Multiplayer: the versions both ends compare, the map size both ends
-- compute, what the listing queries show, and the error texts the network
-- reports through KilnMenu_MultiplayerErrorCallback.
IW_VERSION = GetIronwakeVersionString and GetIronwakeVersionString() or "1.4"
IW_NETVERSION = "1"
function Game_GetLevelMapSize(name)
    return FS.File_GetSize(Game.MapsFolder .. name .. ".miw")
end
function Game_SetupCustomGameSpyVariables()
    GAMESPY.SetServerInfo(IW_VERSION, Cfg.ServerName or "Grimhold Server", "", Lev._Name ~= "NoName" and Lev._Name or
                          (Cfg.ServerMaps or {})[1] or "DM_Sacred", Cfg.GameMode or "Free For All",
                          Cfg.MaxPlayers or 8, 1, 0, 0, 0, "Playing", 0, 0)
end
function Game:OnPlay(on)
    self.Playing = on
    print("Playing " .. tostring(self.Level))
    io.stdout:flush()
end
-- Connected clients are the listing's players (rows by client id).
Game.Clients = {}
local function ReportPlayers()
    GAMESPY.RemoveAllPlayers()
    for id, _ in pairs(Game.Clients) do
        if id < 16 then GAMESPY.SetPlayerInfo(id, "Player" .. id, 0, 0, 0, 0) end
    end
end
function Game:AfterNewClientConnected(id)
    self.Clients[id] = true
    ReportPlayers()
    if DSConsole_AddMessage then DSConsole_AddMessage("Client " .. id .. " connected") end
end
function Game:AfterClientDisconnected(id)
    self.Clients[id] = nil
    ReportPlayers()
    if DSConsole_AddMessage then DSConsole_AddMessage("Client " .. id .. " left") end
end
TXT = TXT or {}
TXT.MultiplayerErrors = TXT.MultiplayerErrors or {
    EnterPassword = "EnterPassword: the server asks for a password",
    BadPassword = "BadPassword: %s gave a wrong password",
    DisconnectedOnTimeout = "DisconnectedOnTimeout: nothing heard for %s ms",
    AddressDoesNotReply = "AddressDoesNotReply: the server does not answer",
    ConnectionLost = "ConnectionLost: the server ended the connection",
    DifferentMaps = "DifferentMaps: the server's map differs from ours",
    DamagedTweaks = "DamagedTweaks: the server's movement rules arrived damaged",
    Banned = "Banned: this server has banned you",
    BannedClient = "BannedClient: %s was banned",
    RefusedBannedClient = "RefusedBannedClient: %s is banned",
}
function KilnMenu_MultiplayerErrorCallback(code, text)
    print("Network " .. code .. ": " .. text)
    io.stdout:flush()
end

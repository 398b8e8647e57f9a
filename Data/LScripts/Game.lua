-- The sample game: the hooks the engine and the host programs call. It
-- does little more than count its frames and answer the server console.
Lev = { _Name = "NoName" }
Editor = Editor or {}
Editor.Enabled = false
KilnMenu = { mapsOnServer = {} }
function KilnMenu:Draw() end
Hud = { _mpStatsDrawFunc = function() end }

Game = {
    Paused = false,
    Frames = 0,
    State = 0,
    IntroPlayed = false,
    MenuLoaded = false,
}

function Game:Init() end
function Game:OnSwitchToState(state) self.State = state end
function Game:BeforeChangeGameType(state) end
function Game:AfterChangeGameType() end
function Game:Pause(on) self.Paused = on end
function Game:PlayTarnIntro() self.IntroPlayed = true end
function Game:LoadMenuScene() self.MenuLoaded = true end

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
end
function Game_Tick2(dt) end
function Game_Tick3(dt) end
function Game_Render(dt) end
function Game_PostRender(dt) end
function Game_GC() end
function Game_GetMsg(event, ...) end
function Game_IsInCinematic() return false end
function Game_SkipActionRequest() end
function Game_BackupServerSettings() Game.ServerSettings = { Port = Cfg.ServerPort, Mode = Cfg.GameMode } end

-- Server console commands.
local commands = {}
local names = {}
local function Command(name, help, fn)
    commands[name] = { help = help, fn = fn }
    table.insert(names, name)
    table.sort(names)
end

Command("help", "lists the commands", function()
    for _, name in ipairs(names) do
        DSConsole_AddMessage(name .. " - " .. commands[name].help)
    end
end)
Command("status", "shows the map, the port and the frame count", function()
    local maps = table.concat(Cfg.ServerMaps or {}, ", ")
    DSConsole_AddMessage("mode: " .. tostring(Cfg.GameMode) .. "  maps: " .. maps ..
                         "  port: " .. tostring(Cfg.ServerPort) .. "  frames: " .. Game.Frames)
end)
Command("echo", "prints its text", function(rest) DSConsole_AddMessage(rest) end)
Command("quit", "ends the server", function() Exit() end)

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

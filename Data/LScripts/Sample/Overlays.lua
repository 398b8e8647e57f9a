-- The sample game's full-screen overlays: the multiplayer scoreboard (held
-- Tab), the class selector ("class"), the map-select screen ("maps") with
-- its card board, and their texts. In a network game the server sends every
-- player's name, ping, packet loss and spectator flag once a second; the
-- clients list them on their scoreboard.
Overlays = {
    TabKey = 9,
    -- Cfg.KeyPrimaryScoreboard names the key; the sample binds Tab.
    Classes = {
        { id = 1, label = "Knight", picture = "HUD/Classes/knight" },
        { id = 2, label = "Archer", picture = "HUD/Classes/archer" },
        { id = 3, label = "Monk", picture = "" },
    },
    ChoosingClass = false,
    ClassPending = false, -- "class" was typed: the selector opens once the console closes
    Shown = false,
    Names = {},          -- the server: client id -> the name it sent
    NameSent = false,    -- a client: its name went to the server
    Listed = {},         -- a client: ids on its scoreboard
    LastStats = -1,
    MaxNameLength = 24,
}
Cfg.KeyPrimaryScoreboard = Cfg.KeyPrimaryScoreboard or "Tab"

MPCfg = MPCfg or {}
MPCfg.GameMode = MPCfg.GameMode or Cfg.GameMode
MPCfg.GameState = MPCfg.GameState or 0
function IsTeamBlue(team) return team == 1 end
function AreTeamsEqual(a, b) return a == b end

local function Fill(t, values)
    for k, v in pairs(values) do if t[k] == nil then t[k] = v end end
    return t
end
TXT.Menu = Fill(TXT.Menu or {}, {
    TeamName = "Team", English = "Blue", German = "Red", Undead = "Dead", Wins = "wins",
    Chapter = "Chapter", Cinderfall = "Cinderfall", Level = "Level", SelectLevel = "Pick a level",
    SelectChapter = "Pick a chapter", LevelNotAvailable = "Not available", GoToBlackBoard = "The card board",
    GoToMainMenu = "Main menu", PlayLevel = "Play this level",
})
TXT.MenuDesc = Fill(TXT.MenuDesc or {}, { BlackBoardNotDaydream = "No cards on the easiest difficulty" })
TXT.MPStats = Fill(TXT.MPStats or {}, {
    Player = "Player", Frags = "Frags", Score = "Score", Kills = "Kills", Deaths = "Deaths", Ping = "Ping",
    Time = "Time", PacketLoss = "Loss", Ready = "Ready", Break = "Break", SpecShort = "Spec",
    FragLimit = "Frag limit", TimeLimit = "Time limit", TimeLeft = "Time left", CaptureLimit = "Capture limit",
    LMSLives = "Lives",
})
TXT.MagicBoard = Fill(TXT.MagicBoard or {}, {
    Price = "Price", Refund = "Refund", MoneyAfter = "Money after",
    Hint1 = "Drag a card here to use it", Hint2 = "[x] gold card slots are open",
})

Hud._mpStatsDrawFunc = function() MPSTATS.Draw() end

-- The map-select screen's first chapter: the server's maps (Cfg.ServerMaps,
-- else the list of the game mode); a map in the data tree is open, a
-- missing one is shown as not available.
local ModeMaps = {
    ["Free For All"] = "ServerMapsFFA", ["Team Deathmatch"] = "ServerMapsTDM",
    ["Last Man Standing"] = "ServerMapsLMS", ["Capture The Artifact"] = "ServerMapsCTA",
    ["Gas Attack"] = "ServerMapsGAT", ["Duel"] = "ServerMapsDuelist",
}
function Levels_FillMap()
    local maps = Cfg.ServerMaps
    if not maps or not maps[1] then maps = Cfg[ModeMaps[Cfg.GameMode] or "ServerMapsFFA"] or {} end
    for i, name in ipairs(maps) do
        local present = FS.File_Exist(Game.MapsFolder .. name .. ".miw")
        KMENU.AddLevelToMap(1, name, name, "", "", i, present and 1 or 3)
    end
end

function Hud_RenderLevelStats()
    local name = KMENU.MapGetCurrLevelName()
    if name then HUD.PrintXY(24, 24, "Map " .. name, "arialbd", 230, 161, 97, 16) end
end

-- The class selector's details: the name of the class under the pick.
function KilnMenu:DrawPlayerClass() end

-- The card board: two rows of collection slots, two active rows, and the
-- cards (eleven of the second kind, so that its eleventh, index 10, is the
-- card that makes every active card free).
MagicBoard = MagicBoard or {}
function MagicBoard:Setup()
    MBOARD.SetupSlots(0, 6, 300, 80, 110, 0, 300)
    MBOARD.SetupSlots(1, 11, 440, 60, 90, 0, 440)
    MBOARD.SetupSlots(2, 2, 90, 80, 110, 0, 90)
    MBOARD.SetupSlots(3, 3, 90, 80, 110, 0, 90)
    for s = 0, 5 do MBOARD.SetSlotPosition(0, s, 60 + s * 100) end
    for s = 0, 10 do MBOARD.SetSlotPosition(1, s, 30 + s * 70) end
    for s = 0, 1 do MBOARD.SetSlotPosition(2, s, 60 + s * 100) end
    for s = 0, 2 do MBOARD.SetSlotPosition(3, s, 360 + s * 100) end
    local owned = Game.Cards or {}
    for i = 0, 3 do
        MBOARD.AddCard(1, "Silver " .. (i + 1), "HUD/Board/card1", "A silver card", 100 * (i + 1), true,
                       owned["s" .. i] == true, "HUD/Board/card1")
    end
    for i = 0, 10 do
        MBOARD.AddCard(2, "Gold " .. (i + 1), "HUD/Board/card2", i == 10 and "Makes every active card free" or
                       "A gold card", 150 + 50 * i, true, owned["g" .. i] == true, "HUD/Board/card2")
    end
end
Game.PlayerMoney = Game.PlayerMoney or 1000
function MagicBoard_SaveStatus() print("Money " .. tostring(Game.PlayerMoney)) io.stdout:flush() end

-- The launcher has no level editor: EDITOR.PostMessage(1) is the play
-- line's "start the level named in Lev._Name".
EDITOR = EDITOR or {}
if not EDITOR.PostMessage then
    function EDITOR.PostMessage(message)
        if message == 1 and Lev._Name and Lev._Name ~= "NoName" then Sample:PlayMap(Lev._Name) end
    end
end

function Sample:PlayMap(name)
    if not Game:LoadLevel(name) then return self:Say("ERROR: the level " .. name .. " is not in the data tree") end
    Lev._Name = name
    Player.Id = nil
    Player:Spawn(self.Spawn.x, self.Spawn.y, self.Spawn.z, self.Spawn.yaw)
    Blinker:Spawn(self.LightAt.x, self.LightAt.y, self.LightAt.z)
    -- Started from the map-select screen, the view was left without its
    -- world (the play line's "keep world" is false).
    WORLD.SetGameVisible(true)
    print("Playing " .. name)
    io.stdout:flush()
end

Game.AddCommand("maps", "opens the map select on the server's maps", function()
    KMENU.ActivateMap()
end)
Game.AddCommand("class", "shows the class selector and prints the pick", function()
    MPSTATS.ClearPlayerClasses()
    for _, c in ipairs(Overlays.Classes) do MPSTATS.AddPlayerClass(c.id, c.label, c.picture) end
    -- The selector takes every key while it is shown, the console's too:
    -- it opens once the console has closed.
    Overlays.ClassPending = true
end)

-- Each frame: Tab shows the scoreboard while held; a class picked is
-- printed and the selector closes.
function Overlays:Tick()
    local tab = INP.Key(self.TabKey)
    if tab == 1 then MPSTATS.Show() elseif tab == 3 then MPSTATS.Hide() end
    local shown = MPSTATS.IsActive()
    if shown ~= nil and shown ~= self.Shown then
        self.Shown = shown
        print(shown and "Scoreboard shown" or "Scoreboard hidden")
        io.stdout:flush()
    end
    if self.ClassPending and not CONSOLE.IsActive() then
        self.ClassPending = false
        MPSTATS.ShowClassSelector(true)
        self.ChoosingClass = true
    end
    if self.ChoosingClass and MPSTATS.IsActiveClassSelector() then
        local id = MPSTATS.GetSelectedClass()
        for _, c in ipairs(self.Classes) do
            if c.id == id then
                print("Class " .. c.label)
                io.stdout:flush()
                MPSTATS.HideClassSelector()
                self.ChoosingClass = false
            end
        end
    end
    if Game.State == Definitions.EngineStates.Client then self:ClientTick() end
    if Game.State == Definitions.EngineStates.DedicatedServer or
       Game.State == Definitions.EngineStates.ListenServer then self:ServerTick() end
end

-- A client sends its name once it plays (its pawn has arrived): reliable
-- messages go only to a peer in play.
function Overlays:ClientTick()
    local me = NET.GetClientID()
    if self.NameSent or me < 0 or not Multiplayer.Pawns[me] then return end
    local m = NET.MsgCreate()
    NET.MsgWriteVar(m, "s", "name")
    NET.MsgWriteVar(m, "s", string.sub(tostring(Cfg.PlayerName or "Player"), 1, self.MaxNameLength))
    NET.MsgSend(m, true, false, 255)
    self.NameSent = true
end

-- The server: once a second every player's row to every client.
function Overlays:ServerTick()
    local now = math.floor(INP.GetTime())
    if now == self.LastStats then return end
    self.LastStats = now
    local ids = {}
    for id in pairs(Game.Clients) do table.insert(ids, id) end
    table.sort(ids)
    local m = NET.MsgCreate()
    NET.MsgWriteVar(m, "s", "stats")
    NET.MsgWriteVar(m, "i", table.getn(ids))
    for _, id in ipairs(ids) do
        NET.MsgWriteVar(m, "i", id)
        NET.MsgWriteVar(m, "s", self.Names[id] or ("Player" .. id))
        NET.MsgWriteVar(m, "i", NET.GetClientPing(id))
        NET.MsgWriteVar(m, "i", NET.GetClientPacketLoss(id))
        NET.MsgWriteVar(m, "B", NET.IsSpectator(id))
    end
    NET.MsgSend(m, false, false, 255)
end

-- Script messages: a client's name on the server, the rows on a client.
-- Names are kept as data (cut to the longest name a client may send).
local otherNetEvent = GetNetEvent
function GetNetEvent(m, from)
    local kind = NET.MsgReadVar(m, "s")
    if kind == "name" then
        local name = NET.MsgReadVar(m, "s")
        if type(name) == "string" then Overlays.Names[from] = string.sub(name, 1, Overlays.MaxNameLength) end
    elseif kind == "stats" then
        local n = NET.MsgReadVar(m, "i") or 0
        local seen = {}
        for _ = 1, math.min(n, 64) do
            local id, name = NET.MsgReadVar(m, "i"), NET.MsgReadVar(m, "s")
            local ping, loss, spec = NET.MsgReadVar(m, "i"), NET.MsgReadVar(m, "i"), NET.MsgReadVar(m, "B")
            if not (id and name and ping and loss) then break end
            seen[id] = true
            MPSTATS.Update(id, name, 0, 0, 0, ping, loss, 0, 0, spec and 1 or 0)
        end
        local count, before = 0, 0
        for _ in pairs(seen) do count = count + 1 end
        for id in pairs(Overlays.Listed) do
            before = before + 1
            if not seen[id] then MPSTATS.RemovePlayer(id) end
        end
        Overlays.Listed = seen
        if count ~= before then
            local names = {}
            for id in pairs(seen) do table.insert(names, id) end
            table.sort(names)
            print("Scoreboard lists " .. count .. ": " .. table.concat(names, " "))
            io.stdout:flush()
        end
    elseif otherNetEvent then
        otherNetEvent(m, from)
    end
end

local sampleTick = Sample.Tick
function Sample:Tick(dt)
    sampleTick(self, dt)
    Overlays:Tick()
end

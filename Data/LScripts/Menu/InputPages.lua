-- The front end's input pages: the key configuration, the player's name in
-- colour, the save slots and the create-server page's map rotation. The
-- options page opens them from a row of buttons at its foot.

local function Fill(t, values)
    for k, v in pairs(values) do if t[k] == nil then t[k] = v end end
    return t
end
TXT = TXT or {}
TXT.None = TXT.None or "---"
TXT.Menu = Fill(TXT.Menu or {}, {
    Controls = "Controls", PlayerNameLabel = "Name", Saves = "Saves", CreateServer = "Server",
    Action = "Action", Primary = "Primary", Alternative = "Alternative",
    AvailableMaps = "Available maps", ServerMaps = "Server maps",
    Add = ">", Remove = "<", Up = "Up", Down = "Down", AddAll = ">>", RemoveAll = "<<",
    AutoPrefix = "[Auto]", CheckptPrefix = "[Checkpoint]", QuickPrefix = "[Quick]",
    Unlimited = "Unlimited", GameMode = "Mode", FragLimit = "Frag limit", ServerName = "Server name",
    SaveName = "Name", SaveTime = "Played", SaveDate = "Date", SaveDifficulty = "Difficulty",
    Delete = "Delete", Save = "Save", Load = "Load", OK = "OK", Back = "Back", Start = "Start",
})
TXT.MenuDesc = Fill(TXT.MenuDesc or {}, {
    Add = "Adds the selected map to the server", Remove = "Takes the selected map off the server",
    Up = "Plays the selected map earlier", Down = "Plays the selected map later",
    AddAll = "Adds every map", RemoveAll = "Takes every map off the server",
})

-- The save list's columns, in menu units.
LoadSaveMenu = {
    BorderSize = 880, ColumnWidth0 = 380, ColumnWidth1 = 160, ColumnWidth2 = 180, ColumnWidth3 = 160,
    NamePosition = 380, ElapsedPosition = 380, ElapsedOffset = 160, DatePosition = 540, DateOffset = 180,
    DifficultyPosition = 720, DifficultyOffset = 160,
}

-- The optional map pack's levels: hidden from the create-server page's
-- maps unless the pack is installed.
OptionalMapPack = {
    "DM_Ashfall", "DM_Brinecourt", "DM_Cinderhall", "DM_Frostmere", "DM_Gallowmoor", "DM_Saltworks", "DM_Thornkeep",
}

-- A key left by the key page: every binding of the configuration that
-- holds the key (by its English name) lets it go.
function Cfg_ClearKeyBinding(name)
    for k, v in pairs(Cfg) do
        if type(k) == "string" and string.find(k, "^Key") and v == name then Cfg[k] = "None" end
    end
end

-- The options page's row of further pages.
local BuildOptions = OptionsMenu.Build
function OptionsMenu:Build()
    BuildOptions(self)
    local t = TXT.Menu
    KilnMenu:Button("ControlsButton", t.Controls, "Keys of every action", 240, 555, "KilnMenu:ActivateScreen(ControlsMenu)")
    KilnMenu:Button("PlayerButton", t.PlayerNameLabel, "Your name in colour", 420, 555, "KilnMenu:ActivateScreen(PlayerMenu)")
    KilnMenu:Button("SavesButton", t.Saves, "Load and save the game", 570, 555, "KilnMenu:ActivateScreen(SaveMenu)")
    KilnMenu:Button("ServerButton", t.CreateServer, "Maps of a server", 700, 555, "KilnMenu:ActivateScreen(CreateServerMenu)")
    for _, name in ipairs({ "ControlsButton", "PlayerButton", "SavesButton", "ServerButton" }) do
        KMENU.SetItemFonts(name, KilnMenu.Look.Font, 24, KilnMenu.Look.SmallFont, KilnMenu.Look.SmallFontSize)
    end
end

local function Back(page)
    KilnMenu:Button("BackButton", TXT.Menu.Back, "Back to the options", nil, 680, page)
end

-- ---------------------------------------------------------------- keys

ControlsMenu = {
    -- Each row: its name, its text and the configuration's two values.
    Actions = {
        { "MoveForward", "Forward" }, { "MoveBackward", "Backward" }, { "StrafeLeft", "Strafe left" },
        { "StrafeRight", "Strafe right" }, { "Jump", "Jump" }, { "Fire", "Fire" },
        { "AlternativeFire", "Alternative fire" }, { "NextWeapon", "Next weapon" },
        { "PreviousWeapon", "Previous weapon" }, { "Use", "Use" }, { "Sprint", "Sprint" },
        { "Crouch", "Crouch" }, { "Reload", "Reload" }, { "Weapon1", "Weapon 1" }, { "Weapon2", "Weapon 2" },
        { "Weapon3", "Weapon 3" },
    },
}

function ControlsMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    KMENU.SetMenuWidth(900)
    KMENU.SetTopPosition(140)
    KMENU.AddKeyList("KeyList", false)
    KMENU.SetItemPosition("KeyList", 62, 120)
    KMENU.SetListBorderWidth("KeyList", 900)
    KMENU.SetListMaxHeight("KeyList", 420)
    KMENU.AddItemToList("KeyList", "keys") -- a row, so that the frame takes its size
    local l, t = KilnMenu.Look, TXT.Menu
    local function row(name, text, primary, alternative)
        local p = primary or "None"
        local a = alternative or "None"
        KMENU.AddKeyControl(name, text, "", "", INP.GetKeyNameByEngName(p) or p, INP.GetKeyNameByEngName(a) or a, p, a)
        KMENU.SetItemFonts(name, l.Font, 24, l.SmallFont, l.SmallFontSize)
        KMENU.SetItemColors(name, l.Normal, l.Disabled, l.Hover, l.Desc)
    end
    KMENU.AddKeyControl("KeyHeader", t.Action, "", "", t.Primary, t.Alternative, "None", "None")
    KMENU.SetItemFonts("KeyHeader", l.Font, 24, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors("KeyHeader", l.Normal, l.Disabled, l.Hover, l.Desc)
    KMENU.SetKeyItemIndex("KeyHeader", 0)
    for i, a in ipairs(self.Actions) do
        row("Key" .. a[1], a[2], Cfg["KeyPrimary" .. a[1]], Cfg["KeyAlternative" .. a[1]])
        KMENU.SetKeyItemIndex("Key" .. a[1], i)
    end
    KMENU.AddScroller("KeyScroller", "", "", 0, 0, 0, 530)
    KMENU.SetItemPosition("KeyScroller", 940, 150)
    KMENU.SetItemColors("KeyScroller", l.Normal, l.Disabled, l.Hover, l.Desc)
    Back("ControlsMenu:Leave()")
end

-- The keys go back to the configuration and the input system.
function ControlsMenu:Leave()
    for _, a in ipairs(self.Actions) do
        Cfg["KeyPrimary" .. a[1]] = KMENU.GetPrimaryKey("Key" .. a[1]) or "None"
        Cfg["KeyAlternative" .. a[1]] = KMENU.GetAlternateKey("Key" .. a[1]) or "None"
    end
    Cfg:Save()
    INP.LoadBindings()
    KilnMenu:ActivateScreen(OptionsMenu)
end

-- ---------------------------------------------------------------- the name

PlayerMenu = {}

function PlayerMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    local l, t = KilnMenu.Look, TXT.Menu
    KMENU.AddTextEdit("PlayerName", t.PlayerNameLabel, "Click, then type or pick letters below", 16,
                      Cfg.PlayerName or "Player")
    KilnMenu:Style("PlayerName", 120, 200, 36)
    KMENU.AddColorPicker("ColorPicker", "", "")
    KMENU.SetItemPosition("ColorPicker", 208, 300)
    KMENU.AddCharPicker("CharPicker", "", "")
    KMENU.SetItemFonts("CharPicker", "arialbd", 22, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemPosition("CharPicker", 112, 380)
    KilnMenu:Button("OKButton", t.OK, "Keeps the name", 380, 640, "PlayerMenu:Keep()")
    KilnMenu:Button("BackButton", t.Back, "Back to the options", 560, 640, "KilnMenu:ActivateScreen(OptionsMenu)")
end

function PlayerMenu:Keep()
    Cfg.PlayerName = KMENU.GetTextEditValue("PlayerName")
    Cfg:Save()
    KilnMenu:ActivateScreen(OptionsMenu)
end

-- ---------------------------------------------------------------- saves

-- Four slots, each a folder of its own with the save and a line of what it
-- holds (name, time played, date, difficulty, by tabs).
SaveMenu = { Slots = { "slot1", "slot2", "slot3", "slot4" }, Folder = "Saves/" }

local function SlotInfo(slot)
    local f = io.open(SaveMenu.Folder .. slot .. "/info.txt", "r")
    if not f then return nil end
    local line = f:read("*l") or ""
    f:close()
    local parts = {}
    for p in string.gmatch(line .. "\t", "([^\t]*)\t") do table.insert(parts, p) end
    return parts
end

function SaveMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    local l, t = KilnMenu.Look, TXT.Menu
    KMENU.AddLoadSave("SaveList", true)
    KMENU.SetItemFonts("SaveList", l.Font, 24, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors("SaveList", l.Normal, l.Disabled, l.Hover, l.Desc)
    KMENU.SetListMaxHeight("SaveList", 260)
    KMENU.SetItemPosition("SaveList", 80, 200)
    KMENU.AddSaveGameToList("SaveList", "header", t.SaveName, t.SaveTime, t.SaveDate, t.SaveDifficulty)
    -- The slots in use, then one free slot (the first) as the row "empty".
    self.FreeSlot = nil
    for _, slot in ipairs(self.Slots) do
        local info = SlotInfo(slot)
        if info then
            KMENU.AddSaveGameToList("SaveList", slot, info[1] or slot, info[2] or "", info[3] or "", info[4] or "")
        elseif not self.FreeSlot then
            self.FreeSlot = slot
        end
    end
    if self.FreeSlot then KMENU.AddSaveGameToList("SaveList", "empty", "-", "", "", "") end
    KMENU.SetAllowSave(KMENU.RunningInGame())
    KilnMenu:Button("DeleteButton", t.Delete, "Deletes the selected save", 220, 600, "SaveMenu:Delete()")
    KilnMenu:Button("SaveButton", t.Save, "Saves into the selected slot", 440, 600, "SaveMenu:Save()")
    KilnMenu:Button("LoadButton", t.Load, "Loads the selected save", 640, 600, "SaveMenu:Load()")
    Back("KilnMenu:ActivateScreen(OptionsMenu)")
end

-- The slot of the selected row: its key, or the free slot for the row
-- "empty" (the only selected row without a key: Save is enabled only with
-- a row selected).
function SaveMenu:Selected()
    local slot = KMENU.GetSelectedSGSlot("SaveList")
    if slot == nil then return self.FreeSlot end
    if slot == "header" then return nil end
    return slot
end

function SaveMenu:Delete()
    local slot = KMENU.GetSelectedSGSlot("SaveList")
    if not slot then return end
    FS.DeleteFiles(self.Folder .. slot .. "/")
    KilnMenu:ActivateScreen(SaveMenu)
end

function SaveMenu:Save()
    local slot = self:Selected()
    if not slot or not Game.Level then return end
    FS.CreateDirectory(self.Folder)
    FS.CreateDirectory(self.Folder .. slot)
    if WORLD.SaveGame(self.Folder .. slot .. "/game.sav") then
        local f = io.open(self.Folder .. slot .. "/info.txt", "w")
        if f then
            f:write(table.concat({ Game.Level, string.format("%d s", math.floor(INP.GetTime() or 0)),
                                   os and os.date and os.date("%Y-%m-%d") or "", "Normal" }, "\t"), "\n")
            f:close()
        end
    end
    KilnMenu:ActivateScreen(SaveMenu)
end

function SaveMenu:Load()
    local slot = KMENU.GetSelectedSGSlot("SaveList")
    local info = slot and SlotInfo(slot)
    if not info or not info[1] then return end
    KMENU.ReturnToGame()
    if Game:LoadLevel(info[1], true) and WORLD.LoadGame(self.Folder .. slot .. "/game.sav") then
        Player:PlaceCamera()
    end
end

-- ---------------------------------------------------------------- server maps

-- "Start" runs CreateServerMenu:Start(), the listen server's start, which
-- the multiplayer pages define (the table may exist already).
CreateServerMenu = CreateServerMenu or {}
CreateServerMenu.Modes = { "Free For All", "Capture The Flag", "Capture The Artifact" }

function CreateServerMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    local l, t = KilnMenu.Look, TXT.Menu
    self.Mode = self.Mode or 1
    KMENU.AddTextButtonEx("GameMode", t.GameMode, "The game mode of the server", self.Modes[self.Mode])
    KilnMenu:Style("GameMode", 120, 150, 28)
    KMENU.AddMapTable("MapSelect")
    KMENU.SetItemFonts("MapSelect", l.Font, 22, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors("MapSelect", l.Normal, l.Disabled, l.Hover, l.Desc)
    KMENU.SetListMaxHeight("MapSelect", 200)
    KMENU.SetItemPosition("MapSelect", 100, 260)
    KilnMenu:Button("Start", t.Start, "Starts the server with these maps", 700, 600, "CreateServerMenu:Start()")
    KMENU.UpdateMapTable("MapSelect", self.Modes[self.Mode])
    Back("KilnMenu:ActivateScreen(OptionsMenu)")
end

function CreateServerMenu:Swap(name, forward)
    if name ~= "GameMode" then return end
    local n = #self.Modes
    self.Mode = (self.Mode - 1 + (forward and 1 or n - 1)) % n + 1
    KMENU.ChangeTextButtonExValue("GameMode", self.Modes[self.Mode])
    KMENU.UpdateMapTable("MapSelect", self.Modes[self.Mode])
end

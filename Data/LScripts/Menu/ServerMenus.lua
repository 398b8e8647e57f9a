-- The multiplayer pages: the server browser of the local network (with
-- "Join", "AddToFavorites" and "RefreshStop"), the favourites, and the
-- create-server page with "Start". Also the loading screen's script hooks.

local function Fill(t, values)
    for k, v in pairs(values) do if t[k] == nil then t[k] = v end end
    return t
end
TXT = TXT or {}
TXT.Loading = TXT.Loading or "Loading"
TXT.None = TXT.None or "None"
TXT.Yes = TXT.Yes or "Yes"
TXT.No = TXT.No or "No"
TXT.Menu = Fill(TXT.Menu or {}, {
    ServerName = "Server", Map = "Map", Players = "Players", Game = "Game", Ping = "Ping", Password = "Password",
    ClickToSelect = "Click to pick this server, twice to join it", NoName = "Unnamed", NoMap = "No map",
    Unknown = "Unknown", Servers = "Servers", UpdatingServerList = "Looking for servers...",
    UpdateFinished = "Search finished", CouldntFindAnyServer = "No server found", Refresh = "Refresh",
    Stop = "Stop", EnterIP = "Address", Join = "Join", AddToFavorites = "Add to favourites",
    Internet = "Internet", LocalNetwork = "Local network",
    Multiplayer = "Multiplayer", Favorites = "Favourites", CreateServer = "Create server", Start = "Start",
    Back = "Back",
})
TXT.MenuDesc = Fill(TXT.MenuDesc or {}, {
    Refresh = "Looks for servers again", Stop = "Stops looking for servers",
    EnterIP = "The address of a server to join", Join = "Joins the picked server",
    AddToFavorites = "Keeps the picked server among the favourites", Start = "Starts a server of your own",
    Internet = "Lists the servers the listing master (Cfg.ListingMaster) knows",
    LocalNetwork = "Lists the servers of the local network",
})

Cfg.Favorites = Cfg.Favorites or {}

-- The browser page; favourites shows the favourite servers instead of the
-- local network's, Internet those of the listing master.
MultiplayerMenu = { Favourites = false, Internet = false }

local function Browser(favourites, internet)
    local l = KilnMenu.Look
    KMENU.SetMenuWidth(880)
    KMENU.SetTopPosition(130)
    KMENU.AddServerList("ServerList", "", "", not favourites and not internet, favourites)
    KMENU.SetItemFonts("ServerList", "arial", 20, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors("ServerList", l.Normal, 0xFFFFBA7A, l.Hover, l.Desc)
    KMENU.SetListMaxHeight("ServerList", 400)
    KilnMenu:Button("Join", TXT.Menu.Join, TXT.MenuDesc.Join, 160, 640, "MultiplayerMenu:Join()")
    KMENU.DisableItem("Join")
    KilnMenu:Button("AddToFavorites", TXT.Menu.AddToFavorites, TXT.MenuDesc.AddToFavorites, 330, 640,
                    "KilnMenu:AddSelectedToFavorites()")
    KMENU.SetItemVisibility("AddToFavorites", false)
    KilnMenu:Button("RefreshStop", TXT.Menu.Refresh, TXT.MenuDesc.Refresh, 700, 640, "KilnMenu:RefreshServerList()")
    if not favourites then
        KilnMenu:Button("ListSource", internet and TXT.Menu.LocalNetwork or TXT.Menu.Internet,
                        internet and TXT.MenuDesc.LocalNetwork or TXT.MenuDesc.Internet, 160, 690,
                        "MultiplayerMenu:SwitchSource()")
    end
    KilnMenu:Button("BackButton", TXT.Menu.Back, "", 860, 640, "KilnMenu:ActivateScreen(MainMenu)")
    KMENU.RefreshServerList("ServerList")
end

function MultiplayerMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    Browser(self.Favourites, self.Internet and not self.Favourites)
end

-- Between the local network and the listing master's servers.
function MultiplayerMenu:SwitchSource()
    self.Internet = not self.Internet
    KilnMenu:ActivateScreen(MultiplayerMenu)
end

function KilnMenu:RefreshServerList() KMENU.RefreshServerList("ServerList") end
function KilnMenu:StopServerList() KMENU.StopServerList("ServerList") end

-- The favourites are kept in Cfg.Favorites as "address:port" texts.
function KilnMenu:AddFavorites()
    for _, f in ipairs(Cfg.Favorites) do
        local _, _, ip, port = string.find(tostring(f), "^([%d%.]+):(%d+)$")
        if ip then KMENU.AddServerToList(ip, tonumber(port)) end
    end
end

function KilnMenu:AddSelectedToFavorites()
    local ip, port = KMENU.GetSelectedServerIP(), KMENU.GetSelectedServerPort()
    if ip == "" or port == 0 then return end
    local entry = ip .. ":" .. port
    for _, f in ipairs(Cfg.Favorites) do if f == entry then return end end
    table.insert(Cfg.Favorites, entry)
    Cfg:Save()
end

-- Joins the picked server; the menu gives way once the join has started.
function MultiplayerMenu:Join()
    local ip, port = KMENU.GetSelectedServerIP(), KMENU.GetSelectedServerPort()
    if ip == "" or port == 0 then return end
    if KMENU.JoinServer("", Cfg.JoinPassword or "", "", ip, port, false, false) then
        KMENU.ReturnToGame()
    end
end

-- The create-server page: a listen server on the first of the server's
-- maps (the page's table, else Cfg.ServerMaps), on the configured port.
CreateServerMenu = {}

-- The page itself (its map table and "Start") is the input pages'.
function CreateServerMenu:Map()
    local picked = KMENU.GetMapsOnServer()
    return (picked and picked[1]) or (Cfg.ServerMaps or {})[1] or "DM_Sacred"
end

function CreateServerMenu:Start()
    local ok = KMENU.StartServer("", Cfg.ServerPassword or "", self:Map(), "", Cfg.ServerPort or 3455, "",
                                 Cfg.PublicServer == true)
    print("StartServer " .. tostring(ok))
    io.stdout:flush()
    if ok then KMENU.ReturnToGame() end
end

-- The loading screen's hooks. Icon 0 is the bronze progress band, revealed
-- from the left as the level loads (across in pixels, down in menu units);
-- icons 1 and 2 are the pictures shown in turn: the hall for three seconds,
-- then the yard at night with its voice-over and a letter fading in. A
-- quick load ends before the yard: the letter's fade holds the load for its
-- 255 frames, which only a long load should spend. The tip and the level's
-- name, when given, are printed over the band.
TXT.LoadingLetter = TXT.LoadingLetter or "A letter from the keep"
function LoadScreen_FillIcons()
    KMENU.SetProgressIcon(0, 0, 700, "HUD/loading/loading_screen_pasek")
    KMENU.SetProgressIcon(1, 0, 0, "HUD/loading/loading_screen_1", "", "", 3)
    if Cfg.LoadingLetter == false then
        KMENU.SetProgressIcon(2, 0, 0, "HUD/loading/loading_screen_2", "", "", 10)
    else
        KMENU.SetProgressIcon(2, 0, 0, "HUD/loading/loading_screen_2", "loading/voice_1", TXT.LoadingLetter, 10,
                              80, 180, "HUD/loading/letter_1", 384, 288)
    end
end
function LoadScreen_FillTips() end
function HUD_ShowTip(text, a, b, alpha)
    local w, h = R3D.ScreenSize()
    HUD.PrintXY(40, h - h * 0.12, tostring(text), "timesbd", 230, 230, 230, 20)
end
function HUD_ShowLoadLevelName() end
-- The letter's caption, above the letter and as opaque as it.
function Hud_ShowLetter(x, y, w, alpha, text)
    HUD.PrintXY(x, y - 34, tostring(text), "timesbd", 255, 230, 190, 26, tonumber(alpha) or 255)
end
-- The prompt after a load that waits for a key: centred over the tip band,
-- its opacity pulsed by the loading screen.
TXT.PressAnyKey = TXT.PressAnyKey or "Press any key to continue"
function Hud_PressAnyKeyToContinue(alpha)
    local w, h = R3D.ScreenSize()
    HUD.PrintXY(-1, h - h * 0.07, TXT.PressAnyKey, "timesbd", 255, 186, 122, 40, tonumber(alpha) or 255)
end

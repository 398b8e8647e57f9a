-- The first page: Play, Options, Quit over the menu background.
MainMenu = {}

-- The buttons' labels by Cfg.Language (the Chinese configuration prints
-- UTF-8 over the glyph pages of its Ming face); other languages show the
-- English ones.
MainMenu.Labels = {
    English = { Play = "Play", Options = "Options", Quit = "Quit", Multiplayer = "Multiplayer",
                CreateServer = "Create server", Credits = "Credits" },
    chinese = { Play = "开始", Options = "选项", Quit = "退出", Multiplayer = "多人游戏",
                CreateServer = "创建服务器", Credits = "制作人员" },
}
function MainMenu:Label(key)
    local labels = self.Labels[Cfg and Cfg.Language] or self.Labels.English
    return labels[key] or self.Labels.English[key]
end

function MainMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    KilnMenu:Button("Play", self:Label("Play"), "Starts a new game in DM_Sacred", nil, 300, "Game:NewGame()")
    KilnMenu:Button("Options", self:Label("Options"), "Mouse, shadows and screen", nil, 380,
                    "KilnMenu:ActivateScreen(OptionsMenu)")
    KilnMenu:Button("Quit", self:Label("Quit"), "Ends the game", nil, 460, "Exit()")
    -- The multiplayer pages.
    KilnMenu:Button("Multiplayer", self:Label("Multiplayer"), "Servers of the local network", nil, 540,
                    "KilnMenu:ActivateScreen(MultiplayerMenu)")
    KilnMenu:Button("CreateServer", self:Label("CreateServer"), "A server of your own", nil, 620,
                    "KilnMenu:ActivateScreen(CreateServerMenu)")
    -- The credits roll; it returns to this page when it ends.
    KilnMenu:Button("Credits", self:Label("Credits"), "Who made the game", nil, 700, "KMENU.ShowCredits(false)")
end

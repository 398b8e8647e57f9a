-- The first page: Play, Options, the multiplayer pages, Credits and Quit
-- over the menu background.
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

-- The labels one below the other, 80 menu units apart, "Quit" last; the
-- description of the label under the mouse is drawn at menu y 700, below
-- them all.
function MainMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    KilnMenu:Button("Play", self:Label("Play"), "Starts a new game in DM_Sacred", nil, 220, "Game:NewGame()")
    KilnMenu:Button("Options", self:Label("Options"), "Mouse, shadows and screen", nil, 300,
                    "KilnMenu:ActivateScreen(OptionsMenu)")
    -- The multiplayer pages.
    KilnMenu:Button("Multiplayer", self:Label("Multiplayer"), "Servers of the local network", nil, 380,
                    "KilnMenu:ActivateScreen(MultiplayerMenu)")
    KilnMenu:Button("CreateServer", self:Label("CreateServer"), "A server of your own", nil, 460,
                    "KilnMenu:ActivateScreen(CreateServerMenu)")
    -- The credits roll; it returns to this page when it ends.
    KilnMenu:Button("Credits", self:Label("Credits"), "Who made the game", nil, 540, "KMENU.ShowCredits(false)")
    KilnMenu:Button("Quit", self:Label("Quit"), "Ends the game", nil, 620, "Exit()")
end

-- The first page: Play, Options, Quit over the menu background.
MainMenu = {}

function MainMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    KilnMenu:Button("Play", "Play", "Starts a new game in DM_Sacred", nil, 300, "Game:NewGame()")
    KilnMenu:Button("Options", "Options", "Mouse, shadows and screen", nil, 380, "KilnMenu:ActivateScreen(OptionsMenu)")
    KilnMenu:Button("Quit", "Quit", "Ends the game", nil, 460, "Exit()")
    -- The multiplayer pages.
    KilnMenu:Button("Multiplayer", "Multiplayer", "Servers of the local network", nil, 540,
                    "KilnMenu:ActivateScreen(MultiplayerMenu)")
    KilnMenu:Button("CreateServer", "Create server", "A server of your own", nil, 620,
                    "KilnMenu:ActivateScreen(CreateServerMenu)")
    -- The credits roll; it returns to this page when it ends.
    KilnMenu:Button("Credits", "Credits", "Who made the game", nil, 700, "KMENU.ShowCredits(false)")
end

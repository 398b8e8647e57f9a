-- The page a network game opens: until its server pages exist, a way back.
MultiplayerGameMenu = {}

function MultiplayerGameMenu:Build()
    KMENU.AddStaticText("Title", "Multiplayer")
    KilnMenu:Style("Title", -1, 200, 40)
    KilnMenu:Button("BackButton", "Back", "Back to the game", nil, 460, "KMENU.ReturnToGame()")
end

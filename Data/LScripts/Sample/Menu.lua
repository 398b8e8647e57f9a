-- The menu while playing. Escape over the level opens the pause page, a
-- menu page built like the others: Escape's release (its "BackButton") or
-- a click on "Back to the game" goes back to the game. The pause key
-- pauses the game and its sounds as well, and the game says so.
PauseMenu = {
    InPlay = false, -- a network game's start menu has given way to the game
    Title = "Paused",
    Hint = "Escape: back to the game",
    PauseHint = "Pause: go on playing",
    Color = { r = 255, g = 230, b = 140 },
}

-- A level is being played: the main menu's place is taken by this page.
function PauseMenu:Playing() return Lev._Name ~= nil and Lev._Name ~= "NoName" end

function PauseMenu:Build()
    local c = self.Color
    local colour = 0xFF000000 + c.r * 65536 + c.g * 256 + c.b
    KMENU.AddStaticText("PauseTitle", self.Title)
    KMENU.SetItemFonts("PauseTitle", "arialbd", 40, "arial", 16)
    KMENU.SetItemColors("PauseTitle", colour, colour, colour, colour)
    KMENU.SetItemPosition("PauseTitle", -1, 300)
    KMENU.AddStaticText("PauseHint", self.Hint)
    KMENU.SetItemFonts("PauseHint", "arialbd", 20, "arial", 16)
    KMENU.SetItemColors("PauseHint", colour, colour, colour, colour)
    KMENU.SetItemPosition("PauseHint", -1, 370)
    KilnMenu:Button("BackButton", "Back to the game", "", nil, 440, "PauseMenu:Close()")
    KilnMenu:Button("QuitButton", "Quit", "Ends the game", nil, 510, "Exit()")
end

function PauseMenu:Close()
    KMENU.ReturnToGame()
    if KMENU.Active() then return end -- the scripts' pause holds it
    KMENU.ResumeSounds()
end

-- Game_Tick: a network game ticks under its menu; the menu the launcher
-- opens when a network game starts gives way to play.
function PauseMenu:Tick()
    if not KMENU or not Game.MenuLoaded then return end
    if not KMENU.Active() then
        self.InPlay = true
        return
    end
    if Game.State == Definitions.EngineStates.LocalGame or self.InPlay then return end
    KMENU.ReturnToGame()
    self.InPlay = not KMENU.Active()
end

-- Game_PostRender: while the pause key holds the game, it says so.
function PauseMenu:Draw()
    if not KMENU or KMENU.Active() or not Game.Paused then return end
    local w, h = R3D.ScreenSize()
    local c = self.Color
    HUD.PrintXY(math.floor(w / 2) - 60, math.floor(h / 2) - 40, self.Title, "arialbd", c.r, c.g, c.b, 32)
    HUD.PrintXY(math.floor(w / 2) - 240, math.floor(h / 2) + 10, self.PauseHint, "arialbd", c.r, c.g, c.b, 16)
end

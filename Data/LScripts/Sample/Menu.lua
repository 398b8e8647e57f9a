-- The menu while playing. The launcher opens the front-end menu over the
-- level when it starts, and Escape opens it over the game, pausing it.
-- Until the menu pages exist the sample game plays at once, and the menu
-- opened from the game is a pause page: Escape goes back to the game. The
-- pause key pauses the game and its sounds as well.
PauseMenu = {
    InPlay = false,     -- the start menu has given way to the game
    Open = false,       -- the pause page is up
    EscapeDown = false, -- a frame without Escape's release since the page opened
    Title = "Paused",
    Hint = "Escape: back to the game    console: quit ends the game",
    PauseHint = "Pause: go on playing",
    Color = { r = 255, g = 230, b = 140 },
}

local kEscape = 27

local function Menus() return KMENU and KMENU.Active end

-- Game_Tick: the menu the launcher opens over the level (at the start, and
-- again when a level is loaded anew) makes way for play. The local game
-- does not tick under the Escape menu; a network game does, and there the
-- release of Escape in this frame tells the Escape menu from the other.
function PauseMenu:Tick()
    if not Menus() or not Game.MenuLoaded then return end
    if not KMENU.Active() then
        self.InPlay = true
        return
    end
    if self.Open then return end
    if self.InPlay and INP.Key(kEscape) == 3 then
        self:Opened()
        return
    end
    KMENU.ReturnToGame()
    self.InPlay = not KMENU.Active()
end

function PauseMenu:Opened()
    self.Open, self.EscapeDown = true, false
    self.MouseWasLocked = MOUSE.IsLocked()
    MOUSE.Lock(false)
    MOUSE.Show(true)
end

function PauseMenu:Close()
    KMENU.ReturnToGame()
    if KMENU.Active() then return end -- the scripts' pause holds it
    self.Open = false
    KMENU.ResumeSounds()
    MOUSE.Show(false)
    if self.MouseWasLocked then MOUSE.Lock(true) end
end

function PauseMenu:DrawPage(hint)
    local w, h = R3D.ScreenSize()
    local c = self.Color
    HUD.PrintXY(math.floor(w / 2) - 60, math.floor(h / 2) - 40, self.Title, "arialbd", c.r, c.g, c.b, 32)
    HUD.PrintXY(math.floor(w / 2) - 240, math.floor(h / 2) + 10, hint, "arialbd", c.r, c.g, c.b, 16)
end

-- Game_PostRender (also while paused): the pause page; a release of
-- Escape closes it, but not the one that opened it (a key's press and
-- release may come in one frame).
function PauseMenu:Draw()
    if not Menus() then return end
    if KMENU.Active() and self.InPlay then
        if not self.Open then self:Opened() end
        self:DrawPage(self.Hint)
        local k = INP.Key(kEscape)
        if k ~= 3 then
            self.EscapeDown = true
        elseif self.EscapeDown then
            self:Close()
        end
    elseif Game.Paused then
        self:DrawPage(self.PauseHint)
    end
end

-- The pause key (the launcher runs Game:Pause): the game's sounds pause
-- with it.
local gamePause = Game.Pause
function Game:Pause(on)
    gamePause(self, on)
    if not Menus() then return end
    if on then KMENU.PauseSounds() else KMENU.ResumeSounds() end
end

-- Tuning values of the sample game. Tweak:Load() runs after Cfg:Load() so
-- that values derived from the configuration are set up in one place.
Tweak = {
    -- The pawns' movement (metres, seconds), read by the physics when a
    -- level loads (WORLD.ApplyTweaks): the local player's and the
    -- multiplayer pawns'. A jump leaves the floor at
    -- JumpStrength x PlayerSpeed x 0.7 metres a second.
    PlayerMove = { PlayerSpeed = 9.0, JumpStrength = 1.1 },
    MultiPlayerMove = { PlayerSpeed = 9.0, JumpStrength = 1.1 },
    GlobalData = { Gravity = 19.62 },
    MouseSensitivity = 1.0,
    ServerTickRate = 45,
    -- The path finder's overlay (channels 0 to 255; others read as 255):
    -- the selection, the current set, disabled sets, links between sets
    -- and the six colours of the sets by their number.
    PathfinderColors = {
        SelectedR = 0, SelectedG = 255, SelectedB = 0,
        ChosenSetR = 255, ChosenSetG = 0, ChosenSetB = 0,
        DisabledR = 64, DisabledG = 64, DisabledB = 64,
        BorderR = 255, BorderG = 255, BorderB = 0,
        SetColor1R = 255, SetColor1G = 255, SetColor1B = 255,
        SetColor2R = 0, SetColor2G = 0, SetColor2B = 255,
        SetColor3R = 0, SetColor3G = 255, SetColor3B = 255,
        SetColor4R = 255, SetColor4G = 0, SetColor4B = 255,
        SetColor5R = 255, SetColor5G = 255, SetColor5B = 255,
        SetColor6R = 0, SetColor6G = 0, SetColor6B = 255,
    },
}

-- The credits roll: its movie (made by the build), no music, and the
-- scroll speed in milliseconds a pixel.
Tweak.Credits = { Movie1 = "../Data/Movies/credits.mkv" }
Tweak.HUD = Tweak.HUD or {}
Tweak.HUD.CreditsScrollSpeed = 20

function Tweak:Load()
    if type(Cfg) == "table" and type(Cfg.MouseSensitivity) == "number" then
        self.MouseSensitivity = Cfg.MouseSensitivity
    end
    if type(Cfg) == "table" and type(Cfg.ServerFPS) == "number" then
        self.ServerTickRate = Cfg.ServerFPS
    end
end

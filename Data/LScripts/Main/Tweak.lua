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

-- Tuning values of the sample game. Tweak:Load() runs after Cfg:Load() so
-- that values derived from the configuration are set up in one place.
Tweak = {
    PlayerSpeed = 4.0,
    MouseSensitivity = 1.0,
    ServerTickRate = 45,
}

function Tweak:Load()
    if type(Cfg) == "table" and type(Cfg.MouseSensitivity) == "number" then
        self.MouseSensitivity = Cfg.MouseSensitivity
    end
    if type(Cfg) == "table" and type(Cfg.ServerFPS) == "number" then
        self.ServerTickRate = Cfg.ServerFPS
    end
end

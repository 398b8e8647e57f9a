-- The daytime sky over DM_Sacred: the dome of the sky package, its one
-- layer showing the day texture (under the sky texture folder). The pond
-- mirrors it through its water record's sky flag (Water.lua).
Sky = {
    Package = "../Data/Maps/sky_sacred_day.miw",
    Texture = "sacred_day",
    Layers = 0, -- the layers the package gave
    CloudDrift = 0.01,
}

function Sky:Setup()
    -- A package that does not load leaves the sky off; the engine's log
    -- says why.
    self.Layers = WORLD.LoadSky(self.Package, 0, 0)
    if self.Layers == 0 then return end
    -- Layer 0: no mesh-wide maps, the day texture in its first stage,
    -- untiled, drifting slowly round the dome (CloudDrift of the texture's
    -- width a second) so that its clouds move (setting it up takes its
    -- texture).
    WORLD.SetupSkyLayer(0, "", "", self.Texture, 0, self.CloudDrift, 0, 1, 1, "", 0, 0, 0, 1, 1)
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and name == "DM_Sacred" and not IsDedicatedServer() then Sky:Setup() end
    return loaded
end

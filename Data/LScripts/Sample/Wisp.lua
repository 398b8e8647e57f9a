-- The wisp over the pond: the level script makes a particle effect of soft
-- blue glows above the yard's water with a fading streak behind it (a trail
-- that follows the effect); this circles it. A restored game gets its own
-- back from the save and the circling picks it up by name.
Wisp = {
    Name = "sample_wisp",
    -- The middle of the pond, a little above the water, and the circle's
    -- half-widths along x and z (the pond is 4 by 2).
    Centre = { x = 26, y = 1.4, z = 3 },
    Reach = { x = 1.3, z = 0.6 },
    -- Radians a second.
    Speed = 0.9,
    Angle = 0,
}

function Wisp:Place(id)
    local c, r = self.Centre, self.Reach
    ENTITY.SetPosition(id, c.x + r.x * math.cos(self.Angle), c.y, c.z + r.z * math.sin(self.Angle))
end

function Wisp:Tick(dt)
    local id = WORLD.FindEntityByName(self.Name)
    if not id or id == 0 then return end
    self.Angle = math.fmod(self.Angle + self.Speed * dt, 2 * math.pi)
    self:Place(id)
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and not restoring then Wisp.Angle = 0 end
    return loaded
end

local tick = Sample.Tick
function Sample:Tick(dt)
    tick(self, dt)
    if Game.State ~= Definitions.EngineStates.Client then Wisp:Tick(dt) end
end

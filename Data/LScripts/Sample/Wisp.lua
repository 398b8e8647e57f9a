-- The wisp over the pond: a particle effect of soft blue glows that circles
-- above the yard's water, drawing a fading streak behind it (a trail that
-- follows the effect). A level loaded afresh gets one; a restored game
-- gets its own back from the save and the circling picks it up by name.
Wisp = {
    Name = "sample_wisp",
    Emitter = "wisp.ini",
    Trail = "wisp",
    -- The middle of the pond, a little above the water, and the circle's
    -- half-widths along x and z (the pond is 4 by 2).
    Centre = { x = 26, y = 1.4, z = 3 },
    Reach = { x = 1.3, z = 0.6 },
    -- Radians a second.
    Speed = 0.9,
    Angle = 0,
}

function Wisp:Spawn()
    if not PARTICLE then
        Sample:WarnOnce("particle", "the PARTICLE library is not there: no wisp over the pond")
        return
    end
    local id = ENTITY.Create(3, "", self.Name)
    if not id or id == 0 then return end
    if PARTICLE.AddEmitter(id, self.Emitter) < 0 then
        Sample:WarnOnce("wisp", "the wisp's emitter " .. self.Emitter .. " cannot be made")
    end
    self.Angle = 0
    self:Place(id)
    WORLD.AddEntity(id)
    local trail = ENTITY.Create(10, self.Trail, self.Name .. "_trail")
    if trail and trail ~= 0 then
        ENTITY.AttachTrailToBones(id, trail)
        WORLD.AddEntity(trail)
    end
end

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
    if loaded and name == "DM_Sacred" and not restoring and not IsDedicatedServer() then Wisp:Spawn() end
    return loaded
end

local tick = Sample.Tick
function Sample:Tick(dt)
    tick(self, dt)
    if Game.State ~= Definitions.EngineStates.Client then Wisp:Tick(dt) end
end

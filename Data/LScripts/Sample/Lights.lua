-- The levels' lighting as their designer set it. The world's two
-- directional lights are white and shine straight down unless a level says
-- otherwise, lighting everything twice over: a level here gives the first
-- the sun's place, switches the second off and adds a dim sky ambient and
-- lamps.
Lights = {
    DM_Sacred = {
        -- The sky's light in the shade, a little blue.
        Ambient = { 50, 54, 64 },
        -- The sun, warm, high in the south-east: it shines down through
        -- the yard's glass roof and in at the doorway (the way it travels,
        -- west, down and north).
        Sun = { Direction = { -0.45, -0.8, 0.4 }, Colour = 0xFFFFF0D8, Intensity = 0.75 },
        -- Lamps hanging under the hall's ceiling, warm, each lighting its
        -- own part of the floor and walls (full up to Near, none past
        -- Radius).
        Lamps = {
            Colour = 0xFFFFD8A8, Intensity = 0.8, Near = 2, Radius = 9,
            At = { { 4, 6.5, 4 }, { 4, 6.5, 12 }, { 11, 6.5, 3 }, { 11, 6.5, 13 } },
        },
        -- A spot lamp in the middle of the hall, shining straight down: its
        -- beam shows in the air as a shaft of light. The lamp that lights is
        -- walked as a light (the light pass draws it); the shaft is drawn by
        -- a second spot light of the same place, cone and colour that is
        -- always visible, so that the frame draws its projector volume with
        -- the translucent entities, and that lights nothing itself
        -- (intensity 0).
        Spot = {
            At = { 7.5, 6.4, 8 }, Direction = { 0, -1, 0 }, Colour = 0xFFFFE8C0, Intensity = 1.0,
            Near = 3, Radius = 9, Cone = 28, Inner = 18,
        },
    },
}

-- A point light entity at the place, of the colour and intensity and
-- falloff; nil where lights cannot be made. The place comes last: the light
-- works out its reach from its settings when it is placed.
local function MakeLamp(at, colour, intensity, near, radius)
    local id = ENTITY.Create(2)
    if not id or id == 0 then return nil end
    LIGHT.Setup(id, 2, colour, 0, -1, 0, intensity)
    LIGHT.SetFalloff(id, near, radius, 0, 0)
    ENTITY.SetPosition(id, at[1], at[2], at[3])
    WORLD.AddEntity(id)
    return id
end

-- A spot light entity of the plan's place, cone and colour, of the given
-- intensity; nil where lights cannot be made.
local function MakeSpot(sp, intensity)
    local id = ENTITY.Create(2)
    if not id or id == 0 then return nil end
    local d = sp.Direction
    LIGHT.Setup(id, 3, sp.Colour, d[1], d[2], d[3], intensity)
    LIGHT.SetFalloff(id, sp.Near, sp.Radius, sp.Cone, sp.Inner)
    -- Placed last: the light builds its cone from its settings here.
    ENTITY.SetPosition(id, sp.At[1], sp.At[2], sp.At[3])
    WORLD.AddEntity(id)
    return id
end

-- Lights the level just loaded. The world's settings are set each time
-- (a save does not hold them); the lamps are entities, which a restored
-- game brings back from its save, so they are made only for a level loaded
-- afresh, and only where there is something to draw them.
function Lights:Place(map, restoring)
    local plan = self[map]
    if not plan then return end
    local a, s = plan.Ambient, plan.Sun
    WORLD.AmbientColor(a[1], a[2], a[3], 1.0)
    WORLD.SetDirLight(0, s.Direction[1], s.Direction[2], s.Direction[3], s.Colour, s.Intensity)
    WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
    if restoring or IsDedicatedServer() then return end
    if not LIGHT then
        Sample:WarnOnce("light", "the LIGHT library is not there: the level's lamps do not shine")
        return
    end
    local l = plan.Lamps
    for _, p in ipairs(l.At) do MakeLamp(p, l.Colour, l.Intensity, l.Near, l.Radius) end
    local sp = plan.Spot
    if sp then
        self.SpotId = MakeSpot(sp, sp.Intensity)
        self.ShaftId = MakeSpot(sp, 0)
        if self.ShaftId then ENTITY.EnableAlwaysVisible(self.ShaftId, true) end
    end
end

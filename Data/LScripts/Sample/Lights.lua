-- The levels' lighting as their designer set it. The world's two
-- directional lights are white and shine straight down unless a level says
-- otherwise, lighting everything twice over: a level here switches them
-- off and lights itself with a dim sky ambient, a sun and lamps.
Lights = {
    DM_Sacred = {
        -- The sky's light in the shade, a little blue.
        Ambient = { 58, 62, 72 },
        -- The sun shines from the south-east, high over the open yard: a
        -- wide spot light far above it, its cone taking in the yard and
        -- the doorway, while the hall under its ceiling stays out of it.
        Sun = {
            At = { 24, 0, 8 }, From = { 34, 34, -4 },
            Colour = 0xFFFFF2DC, Intensity = 1.1, Radius = 80, Near = 60, Cone = 19, Inner = 14,
        },
        -- Lamps hanging under the hall's ceiling, warm and each lighting
        -- its own part of the floor and walls.
        Lamps = {
            Colour = 0xFFFFD8A8, Intensity = 0.85, Near = 2, Radius = 9,
            At = { { 4, 6.5, 4 }, { 4, 6.5, 12 }, { 11, 6.5, 3 }, { 11, 6.5, 13 } },
        },
    },
}

-- A light entity of the type (2 point, 3 spot) at the place, shining along
-- the direction; nil where lights cannot be made.
local function MakeLight(kind, x, y, z, colour, dx, dy, dz, intensity)
    local id = ENTITY.Create(2)
    if not id or id == 0 then return nil end
    ENTITY.SetPosition(id, x, y, z)
    WORLD.AddEntity(id)
    LIGHT.Setup(id, kind, colour, dx, dy, dz, intensity)
    return id
end

-- Lights the level just loaded. The world's settings are set each time
-- (a save does not hold them); the sun and the lamps are entities, which a
-- restored game brings back from its save, so they are made only for a
-- level loaded afresh, and only where there is something to draw them.
function Lights:Place(map, restoring)
    local plan = self[map]
    if not plan then return end
    local a = plan.Ambient
    WORLD.AmbientColor(a[1], a[2], a[3], 1.0)
    WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 0.0)
    WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
    if restoring or IsDedicatedServer() then return end
    if not LIGHT then
        Sample:WarnOnce("light", "the LIGHT library is not there: the level's sun and lamps do not shine")
        return
    end
    local s = plan.Sun
    local id = MakeLight(3, s.From[1], s.From[2], s.From[3], s.Colour,
        s.At[1] - s.From[1], s.At[2] - s.From[2], s.At[3] - s.From[3], s.Intensity)
    if id then LIGHT.SetFalloff(id, s.Near, s.Radius, s.Cone, s.Inner) end
    local l = plan.Lamps
    for _, p in ipairs(l.At) do
        id = MakeLight(2, p[1], p[2], p[3], l.Colour, 0, -1, 0, l.Intensity)
        if id then LIGHT.SetFalloff(id, l.Near, l.Radius, 0, 0) end
    end
end

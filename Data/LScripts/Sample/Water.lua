-- The pond: its water record (colours, waves, the layers' scroll and
-- tiling), the yard's meshes it mirrors, and the ripple a shot leaves
-- where it crosses the water.
Water = {
    Name = "pond_water",
    Reflected = { "floor", "wall_east", "wall_north", "wall_south", "stair_top", "balcony", "crate_actgrp3", "roof_yard_trans" },
}

function Water:Setup()
    local id = WORLD.FindEntityByName(self.Name)
    if not id or id == 0 then return end
    self.Id = id
    -- mesh, mix, A, XZ scale, wave amplitude and frequency, the horizon
    -- colour, the deep colour, wave speed, colour scale, B, C, flags, (18),
    -- the two reflection values, the clip offset, the reflection box's half
    -- size, the distance from which only the list is mirrored, whether the
    -- sky shows in the mirror, then the four layers' scroll (u, v) and
    -- tiling (u, v).
    MESH.SetWaterSurface(id, 0, 1, 1, 0.004, 1.0,
        150, 185, 215, 18, 52, 70,
        2.6, 1.0, 1.0, 0, 0, 0,
        0.25, 0.25, 0.2, 1024, 256, true,
        0.05, 0.02, 1, 1,
        -0.03, 0.04, 1.3, 1.3,
        0, 0, 1, 1,
        0, 0, 1, 1)
    MESH.ResetReflectList(id)
    for _, name in ipairs(self.Reflected) do
        MESH.AddReflectMesh(id, name)
    end
end

-- Where the ray from (x, y, z) along (dx, dy, dz) meets the water's plane
-- before the point it stopped at, or nil.
function Water:Crossing(x, y, z, dx, dy, dz, px, py, pz)
    local level = 0.01
    if not self.Id or dy >= 0 or y <= level then return nil end
    local t = (y - level) / -dy
    local cx, cz = x + dx * t, z + dz * t
    if px then
        local reach = (px - x) * dx + (py - y) * dy + (pz - z) * dz
        if t > reach + 0.05 then return nil end
    end
    if cx < 24 or cx > 28 or cz < 2 or cz > 4 then return nil end
    return cx, level, cz
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and name == "DM_Sacred" and not IsDedicatedServer() then Water:Setup() end
    return loaded
end

local shoot = Weapon.Shoot
function Weapon:Shoot(x, y, z, dx, dy, dz, shooter)
    local what, px, py, pz = shoot(self, x, y, z, dx, dy, dz, shooter)
    local cx, cy, cz = Water:Crossing(x, y, z, dx, dy, dz, px, py, pz)
    if cx then ENTITY.SpawnDecal(Water.Id, "WaterImpulse", cx, cy, cz, 0, 1, 0) end
    return what, px, py, pz
end

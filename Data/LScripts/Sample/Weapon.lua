-- The player's shot: the fire action (Cfg.KeyPrimaryFire, the left mouse
-- button) traces a line from the camera along the view. A breakable pane it
-- hits breaks into falling pieces; a loose body it hits is pushed along the
-- shot; a wall or floor it stops at keeps a bullet hole (a decal). One shot
-- a press.
Weapon = {
    FireBit = 64,       -- action 6 (Fire) in INP's action bits
    Range = 100,        -- metres
    Push = 30,          -- impulse handed to a body that is hit
    Shots = 0,
    Last = "none",      -- what the last shot hit: "pane", "glass" (a piece), "body", "wall", "nothing"
    Panes = 0,          -- panes broken
    Pushed = 0,         -- bodies pushed
    Holes = 0,          -- bullet holes left
    Hole = "bullethole", -- the decal (Data/Scripts/Decals/bullethole.ini)
}

-- A line from x, y, z along the unit vector dx, dy, dz, at most range
-- metres: whether it hit, how far, where, the body and entity hit and the
-- surface's normal there. The shooter's own pawn (the player's unless
-- given) is passed through (a line from its head starts inside it).
function Weapon:Trace(x, y, z, dx, dy, dz, range, shooter)
    shooter = shooter or Player.Id
    local from = 0
    for _ = 1, 4 do
        local ax, ay, az = x + dx * from, y + dy * from, z + dz * from
        local bx, by, bz = x + dx * range, y + dy * range, z + dz * range
        local hit, dist, px, py, pz, nx, ny, nz, body, entity = WORLD.LineTrace(ax, ay, az, bx, by, bz)
        if not hit then return false end
        if not shooter or entity ~= shooter then
            return true, from + (dist or 0), px, py, pz, body, entity, nx, ny, nz
        end
        -- Hit the player's own pawn: go on from just past the hit.
        from = from + (dist or 0) + 0.05
    end
    return false
end

-- One shot from x, y, z along the unit vector dx, dy, dz (by the shooter's
-- pawn, the player's unless given): what it hit and where.
function Weapon:Shoot(x, y, z, dx, dy, dz, shooter)
    local hit, _, px, py, pz, body, entity, nx, ny, nz = self:Trace(x, y, z, dx, dy, dz, self.Range, shooter)
    if not hit then return "nothing" end
    if body and WORLD.CheckStartGlass(body, px, py, pz) then
        -- Glass: a whole pane breaks; a piece of a broken one (an entity
        -- named after its pane, "<pane>physNN") is only knocked.
        local name = entity and ENTITY.GetName(entity)
        if name and string.find(name, "phys%d+$") then return "glass", px, py, pz end
        self.Panes = self.Panes + 1
        return "pane", px, py, pz
    end
    if body and entity then
        -- The push changes a loose body's speed at once; a fixed one keeps still.
        local _, _, _, before = ENTITY.GetVelocity(entity)
        WORLD.HitPhysicObject(body, px, py, pz, dx * self.Push, dy * self.Push, dz * self.Push)
        local _, _, _, after = ENTITY.GetVelocity(entity)
        if math.abs(after - before) > 1e-3 then
            self.Pushed = self.Pushed + 1
            return "body", px, py, pz
        end
    end
    -- A world mesh keeps a bullet hole where the shot stopped (0 or -1:
    -- none made; nil without a graphics device).
    local hole = entity and nx and ENTITY.SpawnDecal(entity, self.Hole, px, py, pz, nx, ny, nz)
    if hole and hole > 0 then self.Holes = self.Holes + 1 end
    return "wall", px, py, pz
end

-- A shot from the camera along the view.
function Weapon:Fire()
    local x, y, z = CAM.GetPos()
    local dx, dy, dz = CAM.GetForwardVector()
    self:FireFrom(nil, x, y, z, dx, dy, dz)
end

-- A shot by the shooter's pawn (the player's when nil) from x, y, z along
-- the unit vector dx, dy, dz; the server fires for its clients this way.
function Weapon:FireFrom(shooter, x, y, z, dx, dy, dz)
    self.Shots = self.Shots + 1
    local px, py, pz
    self.Last, px, py, pz = self:Shoot(x, y, z, dx, dy, dz, shooter)
    self.At = px and string.format("%.2f %.2f %.2f", px, py, pz) or "-"
    Sounds:Play("shot")
end

function Weapon:Tick()
    local down = math.floor(INP.GetActionStatus() / self.FireBit) % 2 == 1
    if down and not self.Down then self:Fire() end
    self.Down = down
end

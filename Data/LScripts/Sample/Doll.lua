-- A ragdoll of the sample model dropped in front of the player, to watch it
-- fall and lie: the G key or the console's "dropdoll". The console's
-- "ragdoll x y z" drops one at a given place.
Doll = {
    Ahead = 2,      -- metres in front of the camera, along the view's heading
    Clearance = 0.5, -- kept from a wall in the way
    Group = 10,     -- the bodies' collision group: one that meets the level
    Most = 8,       -- dolls at once; a further one takes the oldest one's place
    Dropped = {},   -- the dolls' entities, oldest first
    KeyName = "G",  -- the key that drops one
}

-- The input system runs Cfg_BindKeyCommands while it is being made, before
-- INP can reach it: the key is bound when the game starts, and again
-- whenever the bindings are read again.
function Doll:Bind() INP.BindKeyCommand(self.KeyName, "Doll:Key()") end
local configured = Cfg_BindKeyCommands
function Cfg_BindKeyCommands()
    if configured then configured() end
    Doll:Bind()
end

-- Where a doll goes: on the view's heading (level, so looking down does not
-- put it into the floor), at the camera's height, short of a wall between.
function Doll:PlaceInFront()
    local x, y, z = CAM.GetPos()
    local fx, _, fz = CAM.GetForwardVector()
    local l = math.sqrt(fx * fx + fz * fz)
    if l < 1e-3 then
        -- Looking straight up or down: the player's heading.
        local yaw = math.rad(Player.Yaw or 0)
        fx, fz, l = math.sin(yaw), math.cos(yaw), 1
    end
    fx, fz = fx / l, fz / l
    local ahead = self.Ahead
    local hit, _, px, _, pz = Weapon:Trace(x, y, z, fx, 0, fz, ahead + self.Clearance)
    if hit then
        local d = math.sqrt((px - x) * (px - x) + (pz - z) * (pz - z))
        ahead = math.max(0, math.min(ahead, d - self.Clearance))
    end
    return x + fx * ahead, y, z + fz * ahead
end

-- Drops one; returns its entity and whether a ragdoll drives it, or nil and
-- why not.
function Doll:DropInFront()
    if not Player:Exists() then return nil, "no player" end
    local x, y, z = self:PlaceInFront()
    local id = ENTITY.Create(4, Sample.Model, "doll")
    if not id or id == 0 then return nil, "no model " .. Sample.Model end
    WORLD.AddEntity(id)
    ENTITY.SetPosition(id, x, y, z)
    MDL.EnableRagdoll(id, true, self.Group)
    table.insert(self.Dropped, id)
    while table.getn(self.Dropped) > self.Most do
        local old = table.remove(self.Dropped, 1)
        if ENTITY.Exist(old) then ENTITY.Release(old) end
    end
    return id, MDL.IsRagdoll(id)
end

-- The key's binding runs this.
function Doll:Key()
    local id, why = self:DropInFront()
    if not id then Sample:Say("dropdoll: " .. why) end
end

Game.AddCommand("dropdoll", "drops a ragdoll in front of the player", function()
    local id, driven = Doll:DropInFront()
    if not id then return Sample:Say("dropdoll: " .. driven) end
    local x, y, z = ENTITY.GetPosition(id)
    Sample:Say(string.format("doll %d at %.2f %.2f %.2f ragdoll %s", id, x, y, z, tostring(driven)))
end)

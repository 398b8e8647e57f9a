-- The sample tank in the yard and the barrel in the hall.
-- Use (E) within Reach metres of the tank gets in: the player is hidden and
-- the camera follows behind the tank; the movement keys drive it (W and S
-- the pedal, A and D the steering, Space the handbrake) and E gets out
-- again beside it. The wheels turn by the spin the vehicle reports.
-- A shot at the barrel sets off an explosion there, which shatters it,
-- throws the loose bodies and dolls near it and breaks the hall's pane.
DoFile("../Data/LScripts/Sample/TankDefinitions.lua")

Tank = {
    Model = "sample_tank",
    Spawn = { x = 19, y = 1.2, z = 3, yaw = -90 }, -- the level's tank_spawn zone, facing east (a positive yaw turns toward -x)
    Reach = 3,
    UseBit = 268435456,   -- action 28 (Use) in INP's action bits
    Forward = 2, Back = 4, Right = 8, Left = 16, Brake = 32, -- the movement actions
    CameraBack = 8,
    CameraUp = 3,
    Id = nil,
    Driving = false,
    UseDown = false,
}

Barrel = {
    Name = "barrel_actgrp4_statdest1",
    Group = 4,
    Strength = 400,
    Radius = 5,
    Damage = 100,
    Blasts = 0,
}

local function Bit(bits, bit) return math.floor(bits / bit) % 2 == 1 end

-- The tank at its spawn, a kind-16 body from TankDefinitions.
function Tank:Place()
    local id = ENTITY.Create(4, self.Model, "tank")
    if not id or id == 0 then
        Sample:WarnOnce("tank", "the model " .. self.Model .. " is not in the data tree: no tank")
        return false
    end
    WORLD.AddEntity(id)
    local s = self.Spawn
    ENTITY.SetPosition(id, s.x, s.y, s.z)
    ENTITY.SetRotation(id, 0, math.rad(s.yaw), 0)
    ENTITY.PO_Create(id, 16, 1)
    if not ENTITY.PO_Exist(id) then
        Sample:WarnOnce("tankdef", "TankDefinitions was refused: no tank")
        ENTITY.Release(id)
        return false
    end
    self.Id, self.Driving = id, false
    return true
end

function Tank:Exists() return self.Id and ENTITY.Exist(self.Id) end

-- The tank's forward direction, flat: from its rear wheels to its front.
function Tank:Heading()
    local fx, _, fz = MDL.GetJointPos(self.Id, MDL.GetJointIndex(self.Id, "wheel0"))
    local rx, _, rz = MDL.GetJointPos(self.Id, MDL.GetJointIndex(self.Id, "wheel2"))
    local dx, dz = fx - rx, fz - rz
    local l = math.sqrt(dx * dx + dz * dz)
    if l < 1e-4 then return 0, 1 end
    return dx / l, dz / l
end

function Tank:GetIn()
    self.Driving = true
    ENTITY.EnableDraw(Player.Id, false)
    ENTITY.PO_Enable(Player.Id, false)
    Sample:Say("in the tank")
end

function Tank:GetOut()
    self.Driving = false
    ENTITY.VEHICLE_SetInputPosition(self.Id, 0, 0, true)
    local x, _, z = ENTITY.GetPosition(self.Id)
    local fx, fz = self:Heading()
    -- Beside the tank, on its left.
    ENTITY.PO_Enable(Player.Id, true)
    ENTITY.EnableDraw(Player.Id, true)
    Player:PutAt(x - fz * 2.5, 0, z + fx * 2.5, math.deg(math.atan2(fx, fz)))
    Sample:Say("on foot")
end

-- Use pressed: in when near, out when driving.
function Tank:Use()
    if not self:Exists() or not Player:Exists() then return end
    if self.Driving then return self:GetOut() end
    local px, _, pz = Player:Position()
    local x, _, z = ENTITY.GetPosition(self.Id)
    if (px - x) * (px - x) + (pz - z) * (pz - z) <= self.Reach * self.Reach then self:GetIn() end
end

-- The wheel joints turn by their reported spin, the front ones also by
-- the steering.
function Tank:TurnWheels(steer)
    for w = 0, 3 do
        local _, _, _, angle = ENTITY.VEHICLE_GetWheelInfo(self.Id, w)
        local j = MDL.GetJointIndex(self.Id, "wheel" .. w)
        if j and j >= 0 then MDL.ApplyJointRotation(self.Id, j, angle, w < 2 and steer * 0.6 or 0, 0) end
    end
end

-- One frame; true while the player drives (the player's own tick rests).
function Tank:Tick(dt)
    local bits = INP.GetActionStatus()
    local use = Bit(bits, self.UseBit)
    if use and not self.UseDown then self:Use() end
    self.UseDown = use
    if not self:Exists() then return false end
    local steer = 0
    if self.Driving then
        local y = (Bit(bits, self.Forward) and 1 or 0) - (Bit(bits, self.Back) and 1 or 0)
        steer = (Bit(bits, self.Right) and 1 or 0) - (Bit(bits, self.Left) and 1 or 0)
        ENTITY.VEHICLE_SetInputPosition(self.Id, steer, y, Bit(bits, self.Brake))
        local x, ty, z = ENTITY.GetPosition(self.Id)
        local fx, fz = self:Heading()
        CAM.SetPos(x - fx * self.CameraBack, ty + self.CameraUp, z - fz * self.CameraBack)
        CAM.SetAng(math.deg(math.atan2(fx, fz)), -15, 0)
    end
    self:TurnWheels(steer)
    return self.Driving
end

-- A save game brings the tank's body back without its vehicle action.
function Tank:AfterLoad()
    self.Driving = false
    if self:Exists() and ENTITY.PO_Exist(self.Id) then ENTITY.VEHICLE_AddVehicleAction(self.Id) end
end

-- The barrel's group tells when it breaks ("EXPLODEMESH").
function Barrel:Arm() PHYSICS.ActiveMeshGroupSetActivationParams(self.Group, true, 0.6, 8, 0, 5000, 10, 20, 5) end

function Barrel:Blast(x, y, z)
    self.Blasts = self.Blasts + 1
    WORLD.Explosion2(x, y, z, self.Strength, self.Radius, -1, 0, self.Damage)
    Sample:Say(string.format("the barrel blew up at %.2f %.2f %.2f", x, y, z))
end

-- The game's hooks, each wrapped so that what was there still runs.
local start = Sample.Start
function Sample:Start()
    local was = self.Started
    start(self)
    if not was and self.Started then
        Barrel:Arm()
        Tank:Place()
    end
end

local playerTick = Player.Tick
function Player:Tick(dt)
    if Tank:Tick(dt) then return end
    return playerTick(self, dt)
end

local shoot = Weapon.Shoot
function Weapon:Shoot(x, y, z, dx, dy, dz, shooter)
    -- The barrel, looked at before the shot changes anything.
    local hit, _, px, py, pz, _, entity = self:Trace(x, y, z, dx, dy, dz, self.Range, shooter)
    local result, rx, ry, rz = shoot(self, x, y, z, dx, dy, dz, shooter)
    if hit and entity and ENTITY.GetName(entity) == Barrel.Name then Barrel:Blast(px, py, pz) end
    return result, rx, ry, rz
end

local onEvent = Sample.OnEvent
function Sample:OnEvent(event, ...)
    if event == "EXPLOSION" or event == "EXPLODEMESH" then
        local a = { ... }
        print(event .. " " .. tostring(a[1]))
        io.stdout:flush()
    end
    return onEvent(self, event, ...)
end

SaveGame = SaveGame or {}
local afterLoad = SaveGame.AfterLoadEntities
function SaveGame:AfterLoadEntities()
    if afterLoad then afterLoad(self) end
    Tank:AfterLoad()
end

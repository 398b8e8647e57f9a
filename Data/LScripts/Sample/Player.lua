-- The player: a pawn of the sample model, moved by the bound keys
-- (INP's action bits) and turned by the mouse; the camera sits on its head.
Player = {
    Id = nil,
    Yaw = 0,        -- degrees about the vertical axis
    Pitch = 0,      -- degrees, up is positive, held within +-80
    Health = 100,
    Steps = 0,      -- footsteps taken
    Jumps = 0,
    StepLength = 1.5,
    Walked = 0,     -- distance on the floor since the last step
    LookSpeed = 0.15,
}

local function Flat(x, z)
    local l = math.sqrt(x * x + z * z)
    if l < 1e-6 then return 0, 0 end
    return x / l, z / l
end

-- Makes the pawn and stands its feet at x, y, z.
function Player:Spawn(x, y, z, yaw)
    local id = CreatePlayer(Sample.Model, false)
    if not id or id == 0 then
        Sample:Say("ERROR: the player could not be made")
        return false
    end
    self.Id = id
    -- CreatePlayer makes the pawn's bodies outside the simulation.
    ENTITY.PO_Enable(id, true)
    self:PutAt(x, y, z, yaw)
    return true
end

-- Puts the pawn's feet at x, y, z and turns it to yaw.
function Player:PutAt(x, y, z, yaw)
    local id = self.Id
    local _, hy = ENTITY.PO_GetPawnHeadPos(id)
    local _, fy = ENTITY.PO_GetPawnFloorPos(id)
    local eye = hy - fy
    ENTITY.PO_SetPawnHeadPos(id, x, y + eye + 0.05, z)
    -- The death pit is looked for again (a report clears the test).
    ENTITY.EnableDeathZoneTest(id, true)
    ENTITY.SetVelocity(id, 0, 0, 0)
    self.Yaw, self.Pitch = yaw or self.Yaw, 0
    self.LastX, self.LastZ = x, z
    self.Walked = 0
    self:PlaceCamera()
end

function Player:Exists() return self.Id and ENTITY.Exist(self.Id) end

function Player:Position()
    if not self:Exists() then return 0, 0, 0 end
    return ENTITY.PO_GetPawnFloorPos(self.Id)
end

-- The camera at the pawn's head, turned by the player's yaw and pitch.
function Player:PlaceCamera()
    if not self:Exists() then return end
    CAM.SetPos(ENTITY.PO_GetPawnHeadPos(self.Id))
    CAM.SetAng(self.Yaw, self.Pitch, 0)
end

-- The mouse turns the view.
function Player:Look()
    local dx, dy = MOUSE.GetDelta()
    local k = self.LookSpeed * (Tweak.MouseSensitivity or 1)
    self.Yaw = (self.Yaw + dx * k) % 360
    self.Pitch = math.max(-80, math.min(80, self.Pitch - dy * k))
end

-- One frame of movement: the bound keys' bits go to the pawn, which walks
-- along the view (flattened) with the right-hand vector beside it.
function Player:Move()
    -- The input system's movement actions (bits 1 to 5: forward, backward,
    -- strafe left and right, jump) are also the pawn's action bits.
    local bits = INP.GetActionStatus() % 64
    bits = bits - bits % 2
    ENTITY.PO_SetAction(self.Id, bits, 0)
    if not (PLAYER and PLAYER.ExecAction) then
        Sample:WarnOnce("player", "the PLAYER library is not there: the player cannot walk")
        return
    end
    local fx, _, fz = CAM.GetForwardVector()
    fx, fz = Flat(fx, fz)
    -- side = look x up
    PLAYER.ExecAction(self.Id, 0, fx, 0, fz, -fz, 0, fx)
    -- A jump is reported for every action until the pawn leaves the
    -- ground: its sound plays once, when the report begins.
    local jumped = ENTITY.PO_JumpedInLastAction(self.Id)
    if jumped and not self.Jumping then
        self.Jumps = self.Jumps + 1
        Sounds:Play("jump")
    end
    self.Jumping = jumped
end

-- Footsteps: one every StepLength of the way walked on the floor.
function Player:CountSteps()
    local x, _, z = ENTITY.PO_GetPawnFloorPos(self.Id)
    local dx, dz = x - (self.LastX or x), z - (self.LastZ or z)
    self.LastX, self.LastZ = x, z
    if not ENTITY.PO_IsOnFloor(self.Id) then return end
    self.Walked = self.Walked + math.sqrt(dx * dx + dz * dz)
    if self.Walked >= self.StepLength then
        self.Walked = self.Walked % self.StepLength
        self:Step()
    end
end

-- Fell into the death pit: the health is gone, and the player starts
-- again at the start with full health.
function Player:Die()
    self.Health = 0
    self.Deaths = (self.Deaths or 0) + 1
    Sample:Say("You fell into the pit.")
    local s = Sample.Spawn
    self:PutAt(s.x, s.y, s.z, s.yaw)
    self.Health = 100
end

-- A footstep: its sound and the counter.
function Player:Step()
    self.Steps = self.Steps + 1
    Sounds:Play("step")
end

function Player:Tick(dt)
    if not self:Exists() then return end
    self:Look()
    self:Move()
    self:CountSteps()
    self:PlaceCamera()
end

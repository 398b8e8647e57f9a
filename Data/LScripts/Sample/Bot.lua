-- The dedicated server's bot: one model pawn, synchronised to the clients
-- under the name "bot", that walks PATH routes from the hall to the yard
-- and back for ever. It is steered with PLAYER.BotAction towards each next
-- point of its follower and plans again from where it stands when it has
-- stopped gaining ground on the point. A next point more than a step above
-- it is the top of a ladder: it looks up and heads for the point past the
-- top, which climbs the ladder's face and steps over its top edge.
Bot = {
    Ends = { { x = 3, y = 0, z = 12, name = "hall" }, { x = 21, y = 0, z = 13, name = "yard" } },
    Reach = 0.4,      -- a point this near is passed
    StallTime = 2,    -- seconds without gaining Gain on the point before planning again
    Gain = 0.1,
    ForwardBit = 2,
    Step = 0.6,       -- a next point higher than this above the pawn is up a ladder
    ClimbPitch = 0.8, -- how far the pawn looks up on a ladder (radians)
}

local function Say(text) Sample:Say(text) end

function Bot:Spawn()
    self:Remove()
    local id = CreatePlayer(Sample.Model, false)
    if not id or id == 0 then return Say("bot: the pawn could not be made") end
    self.Id = id
    ENTITY.PO_Enable(id, true)
    local start = self.Ends[1]
    local _, hy = ENTITY.PO_GetPawnHeadPos(id)
    local _, fy = ENTITY.PO_GetPawnFloorPos(id)
    ENTITY.PO_SetPawnHeadPos(id, start.x, start.y + hy - fy + 0.05, start.z)
    ENTITY.SetVelocity(id, 0, 0, 0)
    ENTITY.SetSynchroString(id, "bot")
    ENTITY.EnableNetworkSynchronization(id, true)
    self.Leg = 2
    self:Plan()
end

function Bot:Remove()
    if self.Path then PATH.Release(self.Path) end
    if self.Id and ENTITY.Exist(self.Id) then ENTITY.Release(self.Id) end
    self.Id, self.Path, self.Target = nil, nil, nil
end

-- Where the pawn stands: its entity follows the body that the bot's
-- actions move.
function Bot:Position()
    local x, _, z = ENTITY.GetPosition(self.Id)
    local _, fy = ENTITY.PO_GetPawnFloorPos(self.Id)
    return x, fy, z
end

-- A route from where the pawn stands to the end of the current leg.
function Bot:Plan()
    if self.Path then PATH.Release(self.Path) end
    local x, y, z = self:Position()
    local goal = self.Ends[self.Leg]
    self.Path = PATH.Create()
    local length = PATH.GetShortest(self.Path, x, y, z, goal.x, goal.y, goal.z)
    self.Target, self.Best, self.Stalled = nil, nil, 0
    Say(string.format("bot: towards the %s from %.2f %.2f %.2f (%.2f)", goal.name, x, y, z, length))
end

function Bot:Tick(dt)
    local id = self.Id
    if not id then return end
    if not ENTITY.Exist(id) then return self:Remove() end
    local x, y, z = self:Position()
    if not self.Target then
        if PATH.IsFinished(self.Path) == 1 then
            local goal = self.Ends[self.Leg]
            Say(string.format("bot: reached the %s at %.2f %.2f %.2f", goal.name, x, y, z))
            self.Leg = 3 - self.Leg
            return self:Plan()
        end
        local tx, ty, tz = PATH.GetNextPoint(self.Path)
        local climb = ty > y + self.Step
        if climb and PATH.IsFinished(self.Path) ~= 1 then
            tx, ty, tz = PATH.GetNextPoint(self.Path)
        end
        self.Target, self.Best, self.Stalled = { x = tx, y = ty, z = tz, climb = climb }, nil, 0
    end
    local t = self.Target
    local dx, dz = t.x - x, t.z - z
    local d = math.sqrt(dx * dx + dz * dz)
    local below = t.climb and math.max(0, t.y - self.Step - y) or 0
    if d < self.Reach and below == 0 then
        self.Target = nil
        return
    end
    -- On a ladder the height still to climb counts as ground to gain.
    local left = d + below
    if not self.Best or left < self.Best - self.Gain then
        self.Best, self.Stalled = left, 0
    else
        self.Stalled = self.Stalled + dt
        if self.Stalled > self.StallTime then return self:Plan() end
    end
    -- BotAction turns the angle by half a turn: forward is then
    -- (-sin a, -cos a) in x and z.
    PLAYER.BotAction(id, self.ForwardBit, math.atan2(-dx, -dz), t.climb and self.ClimbPitch or 0, dt)
end

-- The server's level gets its bot once it is loaded. A level built again
-- for a save gets none: the save brings the pawn and its follower back.
local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and IsDedicatedServer() and name == Sample.Map and not restoring then Bot:Spawn() end
    return loaded
end

-- After a save is read the pawn of the same handle walks on along its
-- restored follower; a save without the pawn gets a new bot.
SaveGame = SaveGame or {}
local afterLoad = SaveGame.AfterLoadEntities
function SaveGame:AfterLoadEntities()
    if afterLoad then afterLoad(self) end
    if not IsDedicatedServer() or Game.Level ~= Sample.Map then return end
    Bot.Target, Bot.Best, Bot.Stalled = nil, nil, 0
    if not (Bot.Id and ENTITY.Exist(Bot.Id)) then
        Bot.Id, Bot.Path = nil, nil
        Bot:Spawn()
    end
end

local tick = Sample.Tick
function Sample:Tick(dt)
    tick(self, dt)
    if IsDedicatedServer() then Bot:Tick(dt) end
end

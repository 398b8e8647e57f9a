-- Multiplayer: the dedicated server runs the sample level and makes a pawn
-- for every client that joins; the network asks for a client's pawn
-- through GetPlayerEntityByClient (255 is the server's own player).
Multiplayer = {
    Pawns = {},     -- client id -> entity handle
    -- The yard, where joining players appear side by side.
    Spawn = { x = 19, y = 0, z = 3 },
}

function Multiplayer:SpawnPawn(client)
    if not WORLD or Game.State ~= Definitions.EngineStates.DedicatedServer and
       Game.State ~= Definitions.EngineStates.ListenServer then return end
    local id = CreatePlayer(Sample.Model, false)
    if not id or id == 0 then return end
    self.Pawns[client] = id
    self:PlacePawn(client)
    -- The pawn goes to the clients, named so that each finds its own.
    if ENTITY.EnableNetworkSynchronization then
        ENTITY.SetSynchroString(id, "pawn" .. client)
        ENTITY.EnableNetworkSynchronization(id, true)
    end
end

-- Client N's place in the yard: side by side, three to a row.
function Multiplayer:SpawnPoint(client)
    local s = self.Spawn
    return s.x + (client % 3) * 1.5, s.y, s.z + (math.floor(client / 3) % 3) * 1.5
end

-- Stands a client's pawn at its spawn point, at rest. Its body goes back
-- into the simulation first: CreatePlayer makes it outside, and a body
-- that left the world's bounds was taken out.
function Multiplayer:PlacePawn(client)
    local id = self.Pawns[client]
    if not (id and ENTITY.Exist(id)) then return end
    ENTITY.PO_Enable(id, true)
    local x, y, z = self:SpawnPoint(client)
    local _, hy = ENTITY.PO_GetPawnHeadPos(id)
    local _, fy = ENTITY.PO_GetPawnFloorPos(id)
    ENTITY.PO_SetPawnHeadPos(id, x, y + hy - fy + 0.05, z)
    ENTITY.SetVelocity(id, 0, 0, 0)
    -- The death pit is looked for again (a report clears the test).
    ENTITY.EnableDeathZoneTest(id, true)
end

-- A client's pawn fell into the death pit or out of the world: it starts
-- again at its spawn point at the server's next tick. True when the entity
-- was a client's pawn.
Multiplayer.Fallen = {}
function Multiplayer:OnDeathZone(entity)
    if Game.State ~= Definitions.EngineStates.DedicatedServer and
       Game.State ~= Definitions.EngineStates.ListenServer then return false end
    for client, id in pairs(self.Pawns) do
        if id == entity then
            self.Fallen[client] = true
            return true
        end
    end
    return false
end

-- The server's tick: the pawns that fell are placed again. One whose body
-- left the world's bounds was taken out of the simulation and its entity
-- marked as gone (after the report): it is made afresh.
function Multiplayer:ServerTick()
    for client in pairs(self.Fallen) do
        self.Fallen[client] = nil
        self.Falls = (self.Falls or 0) + 1
        local id = self.Pawns[client]
        if id and ENTITY.Exist(id) and ENTITY.PO_IsEnabled(id) then
            self:PlacePawn(client)
        else
            self:RemovePawn(client)
            self:SpawnPawn(client)
        end
    end
end

-- The server: a client's newest action (its buttons and its camera's
-- angles, in 16 bits each). Its fire button shoots from its pawn's head
-- along its view, one shot a press.
Multiplayer.Firing = {}
function Multiplayer:OnAction(client, buttons, yaw, pitch)
    local down = math.floor(buttons / Weapon.FireBit) % 2 == 1
    local was = self.Firing[client]
    self.Firing[client] = down
    local id = self.Pawns[client]
    if not down or was or not (id and ENTITY.Exist(id)) then return end
    -- The camera's yaw is yaw / 65536 of a turn; its pitch (down
    -- positive) is (pitch - 0x8000) / 65536 of a half turn.
    local a = yaw * math.pi / 32768
    local b = (pitch - 32768) * math.pi / 65535
    local x, y, z = ENTITY.PO_GetPawnHeadPos(id)
    local c = math.cos(b)
    self.LastShooter = client
    Weapon:FireFrom(id, x, y, z, math.sin(a) * c, -math.sin(b), -math.cos(a) * c)
end

function CPlayer_SetupAction(client, buttons, yaw, pitch)
    Multiplayer:OnAction(client, buttons, yaw, pitch)
end

-- A client: the server's entities arrive as "ENTITY_CREATE" events with
-- their names; "pawnN" is client N's pawn.
function Multiplayer:OnEntityCreated(id, name)
    local client = tonumber(string.match(tostring(name), "^pawn(%d+)$") or "")
    if client then self:SetPawn(client, id) end
end

function Multiplayer:RemovePawn(client)
    local id = self.Pawns[client]
    self.Pawns[client] = nil
    self.Firing[client] = nil
    self.Fallen[client] = nil
    if id and ENTITY.Exist(id) then ENTITY.Release(id) end
end

-- One line a player for the server's status.
function Multiplayer:StatusLines()
    local lines = {}
    for client, _ in pairs(Game.Clients) do
        local id = self.Pawns[client]
        if id and ENTITY.Exist(id) then
            local x, y, z = ENTITY.PO_GetPawnFloorPos(id)
            table.insert(lines, string.format("Player%d at %.2f %.2f %.2f", client, x, y, z))
        else
            table.insert(lines, string.format("Player%d without a pawn", client))
        end
    end
    table.sort(lines)
    return lines
end

-- A client: once the server's pawn for this client is known (the network
-- hands it over through Multiplayer:SetPawn), the camera sits on its head
-- and the mouse turns it; the engine moves the pawn from the camera's
-- angles and the bound keys.
function Multiplayer:SetPawn(client, id) self.Pawns[client] = id end

function Multiplayer:ClientTick(dt)
    local id = self.Pawns[NET.GetClientID()]
    if not (id and ENTITY.Exist(id)) then return end
    Player.Id = id
    Player:Look()
    -- The bound movement actions and the fire button become the pawn's
    -- action bits; the engine runs them through the pawn's controller (its
    -- movement step keeps only the movement bits) and sends them upstream,
    -- where the server's CPlayer_SetupAction sees them all.
    local bits = INP.GetActionStatus() % (2 * Weapon.FireBit)
    ENTITY.PO_SetAction(id, bits - bits % 2, 0)
    Player:PlaceCamera()
end

function GetPlayerEntityByClient(client)
    if client == 255 then return Player.Id or 0 end
    return Multiplayer.Pawns[client] or 0
end

-- The connection hooks of Game.lua, with the pawns added.
local connected, left = Game.AfterNewClientConnected, Game.AfterClientDisconnected
function Game:AfterNewClientConnected(id)
    connected(self, id)
    Multiplayer:SpawnPawn(id)
end
function Game:AfterClientDisconnected(id)
    Multiplayer:RemovePawn(id)
    left(self, id)
end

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
    ENTITY.PO_Enable(id, true)
    local s = self.Spawn
    local _, hy = ENTITY.PO_GetPawnHeadPos(id)
    local _, fy = ENTITY.PO_GetPawnFloorPos(id)
    ENTITY.PO_SetPawnHeadPos(id, s.x + (client % 3) * 1.5, s.y + hy - fy + 0.05,
                             s.z + (math.floor(client / 3) % 3) * 1.5)
    self.Pawns[client] = id
    -- The pawn goes to the clients, named so that each finds its own.
    if ENTITY.EnableNetworkSynchronization then
        ENTITY.SetSynchroString(id, "pawn" .. client)
        ENTITY.EnableNetworkSynchronization(id, true)
    end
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
    -- The bound movement actions become the pawn's action bits; the engine
    -- runs them through the pawn's controller and sends them upstream.
    local bits = INP.GetActionStatus() % 64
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

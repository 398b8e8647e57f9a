-- The level's walk map: loaded with the level (the second-generation files
-- the build makes, DM_Sacred.wps and .fls, or the first-generation .wpm and
-- .flm when those are missing), the console's "wpt" (the walk map's counts
-- and the waypoint nearest the player) and "pathwalk" (a pawn led by a path
-- follower from the hall through the doorway into the yard). A save game
-- carries second-generation followers: a walk under way goes on after the
-- save is loaded.
Waypoints = {
    From = { x = 3, y = 0, z = 12 },
    To = { x = 21, y = 0, z = 13 },
    -- Zone sets are looked for up to this index.
    MaxSets = 64,
}

local Say = function(text) Sample:Say(text) end

-- Every load of a level loads its walk map; a new level ends a walk under
-- way, a save being restored keeps it (the save brings its follower back
-- under the same handle, and the walker pawn with its entity).
local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded then
        WPT.Load(self.MapsFolder .. name .. ".wpm")
        if not (restoring and Waypoints:SecondGeneration()) then Waypoints:StopWalk() end
    end
    return loaded
end

-- Second-generation path handles are numbers.
function Waypoints:SecondGeneration()
    local probe = PATH.Create()
    local second = type(probe) == "number"
    PATH.Release(probe)
    return second
end

-- The waypoints and connections of the zone sets, counted through the
-- positions the sets answer for.
function Waypoints:Counts()
    local sets, points, paths = 0, 0, 0
    for set = 0, self.MaxSets - 1 do
        local i = 0
        while WPT.GetPosition(set, i) do
            paths = paths + WPT.GetPathsNumber(set, i)
            i = i + 1
        end
        if i > 0 then sets = sets + 1 end
        points = points + i
    end
    return sets, points, paths
end

-- The second generation's waypoints, counted through the positions (the
-- set argument is not used there).
function Waypoints:CountsSecond()
    local points, paths = 0, 0
    while WPT.GetPosition(0, points) do
        paths = paths + WPT.GetPathsNumber(0, points)
        points = points + 1
    end
    return points, paths
end

Game.AddCommand("wpt", "shows the walk map's counts and the waypoint nearest the player", function()
    if Waypoints:SecondGeneration() then
        local points, paths = Waypoints:CountsSecond()
        Say(string.format("walk map: %d waypoints, %d connections (second generation)", points, paths))
    else
        local sets, points, paths = Waypoints:Counts()
        Say(string.format("walk map: %d waypoints in %d zone sets, %d connections", points, sets, paths))
    end
    if not Player:Exists() then return Say("nearest waypoint: no player") end
    local px, py, pz = Player:Position()
    local set, index = WPT.GetClosest(px, py, pz)
    if index < 0 then return Say("nearest waypoint: none") end
    local x, y, z = WPT.GetPosition(set, index)
    Say(string.format("nearest waypoint: set %d index %d at %.2f %.2f %.2f (%d paths)", set, index, x, y, z,
                      WPT.GetPathsNumber(set, index)))
end)

-- The walk: a pawn at the start, a path follower planned to the goal, the
-- pawn walked towards each point the follower hands out.
function Waypoints:StopWalk()
    if self.Path then PATH.Release(self.Path) end
    self.Path, self.Target, self.Walker = nil, nil, nil
end

function Waypoints:StartWalk()
    self:StopWalk()
    local f, t = self.From, self.To
    -- A model pawn, which a save game carries with its entity handle.
    local pawn = CreatePlayer(Sample.Model, false)
    if not pawn or pawn == 0 then return 0 end
    ENTITY.PO_Enable(pawn, true)
    local _, hy = ENTITY.PO_GetPawnHeadPos(pawn)
    local _, fy = ENTITY.PO_GetPawnFloorPos(pawn)
    ENTITY.PO_SetPawnHeadPos(pawn, f.x, f.y + hy - fy + 0.05, f.z)
    ENTITY.SetVelocity(pawn, 0, 0, 0)
    self.Walker = pawn
    self.Path = PATH.Create()
    local length = PATH.GetShortest(self.Path, f.x, f.y, f.z, t.x, t.y, t.z)
    self.Time = 0
    return length
end

local function act(pawn, bits, lx, lz)
    ENTITY.PO_SetAction(pawn, bits, 0)
    -- The side vector is look x up.
    PLAYER.ExecAction(pawn, 0, lx, 0, lz, -lz, 0, lx)
end

function Waypoints:Tick(dt)
    local pawn = self.Walker
    if not pawn then return end
    if not ENTITY.Exist(pawn) then return self:StopWalk() end
    self.Time = self.Time + dt
    local fx, fy, fz = ENTITY.PO_GetPawnFloorPos(pawn)
    if not self.Target then
        if PATH.IsFinished(self.Path) == 1 then
            act(pawn, 0, 1, 0)
            Say(string.format("pathwalk: arrived at %.2f %.2f %.2f", fx, fy, fz))
            PATH.Release(self.Path)
            self.Path, self.Walker = nil, nil
            return
        end
        local x, y, z = PATH.GetNextPoint(self.Path)
        self.Target = { x = x, z = z }
        Say(string.format("pathwalk: towards %.2f %.2f %.2f", x, y, z))
    end
    local dx, dz = self.Target.x - fx, self.Target.z - fz
    local d = math.sqrt(dx * dx + dz * dz)
    if d < 0.3 then
        self.Target = nil
        return
    end
    act(pawn, 2, dx / d, dz / d)
    if self.Time > 60 then
        Say(string.format("pathwalk: stuck at %.2f %.2f %.2f", fx, fy, fz))
        act(pawn, 0, 1, 0)
        self:StopWalk()
    end
end

Game.AddCommand("pathwalk", "walks a pawn along the walk map from the hall into the yard", function()
    local length = Waypoints:StartWalk()
    Say(string.format("pathwalk: planned %.2f", length))
end)

local tick = Sample.Tick
function Sample:Tick(dt)
    tick(self, dt)
    Waypoints:Tick(dt)
end

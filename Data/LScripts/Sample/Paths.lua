-- The console's "path x y z": the route from the player to the point, one
-- line a point as the path follower hands them out, then its length as
-- WPT.GetLength gives it; the route is drawn for five seconds.
Paths = {
    ShowFor = 5,
    Colour = 0x00FF00,
    MaxPoints = 500,
}

local Say = function(text) Sample:Say(text) end

function Paths:Plan(x, y, z)
    local px, py, pz = Player:Position()
    local path = PATH.Create()
    PATH.GetShortest(path, px, py, pz, x, y, z)
    local points = { { px, py, pz } }
    while PATH.IsFinished(path) ~= 1 and table.getn(points) <= self.MaxPoints do
        local nx, ny, nz = PATH.GetNextPoint(path)
        table.insert(points, { nx, ny, nz })
        Say(string.format("path: point %.2f %.2f %.2f", nx, ny, nz))
    end
    PATH.Release(path)
    local length = WPT.GetLength(px, py, pz, x, y, z)
    Say(string.format("path: length %.2f, %d points", length, table.getn(points) - 1))
    self.Points, self.Until = points, INP.GetTime() + self.ShowFor
end

Game.AddCommand("path", "prints and draws the route from the player to a point (path x y z)", function(rest)
    local _, _, x, y, z = string.find(rest or "", "^%s*(%-?[%d%.]+)%s+(%-?[%d%.]+)%s+(%-?[%d%.]+)%s*$")
    x, y, z = tonumber(x), tonumber(y), tonumber(z)
    if not (x and y and z) then return Say("path: give the point as three numbers (path x y z)") end
    if not Player:Exists() then return Say("path: no player") end
    Paths:Plan(x, y, z)
end)

local draw = Sample.Draw
function Sample:Draw(dt)
    draw(self, dt)
    local points = Paths.Points
    if not points then return end
    if INP.GetTime() > Paths.Until then
        Paths.Points = nil
        return
    end
    for i = 2, table.getn(points) do
        local a, b = points[i - 1], points[i]
        R3D.RenderLine(a[1], a[2] + 0.5, a[3], b[1], b[2] + 0.5, b[3], Paths.Colour)
    end
end

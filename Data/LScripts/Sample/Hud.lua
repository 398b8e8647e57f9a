-- The player's HUD: a line with the health and the footstep counter at the
-- top left, and a crosshair in the middle (HUD coordinates are 1024 x 768).
Hud.Color = { r = 255, g = 220, b = 120 }
Hud.Crosshair = { size = 12, thickness = 2, color = -1 } -- -1: opaque white

function Hud:Line()
    return string.format("Health %d  Steps %d", Player.Health, Player.Steps)
end

function Hud:DrawPlayerHud()
    if not Player:Exists() then return end
    local c = self.Color
    HUD.PrintXY(24, 20, self:Line(), nil, c.r, c.g, c.b)
    local s, t, col = self.Crosshair.size, self.Crosshair.thickness, self.Crosshair.color
    HUD.DrawRect(512 - s, 384 - t / 2, 2 * s, t, col)
    HUD.DrawRect(512 - t / 2, 384 - s, t, 2 * s, col)
end

-- The player's HUD: a line with the health and the footstep counter at the
-- bottom left, and a crosshair in the middle (HUD coordinates are the view's
-- pixels).
Hud.Color = { r = 120, g = 255, b = 120 }
Hud.Font = { name = "arialbd", size = 20 }
Hud.Crosshair = { size = 12, thickness = 2, color = -1 } -- -1: opaque white

function Hud:Line()
    return string.format("Health %d  Steps %d", Player.Health, Player.Steps)
end

function Hud:DrawPlayerHud()
    if not Player:Exists() then return end
    local w, h = R3D.ScreenSize()
    local c, f = self.Color, self.Font
    HUD.PrintXY(24, h - 44, self:Line(), f.name, c.r, c.g, c.b, f.size)
    local cx, cy = math.floor(w / 2), math.floor(h / 2)
    local s, t, col = self.Crosshair.size, self.Crosshair.thickness, self.Crosshair.color
    HUD.DrawRect(cx - s, cy - t / 2, 2 * s, t, col)
    HUD.DrawRect(cx - t / 2, cy - s, t, 2 * s, col)
end

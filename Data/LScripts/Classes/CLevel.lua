-- CLevel: the level object (Lev): its name and the settings it applies to
-- the world.
CLevel = EditorClass("CLevel", { _Name = "NoName", Ambient = NewColor(40, 40, 40, 255), Map = "" })
CLevel.OnCreate = nil
function CLevel:Apply(old)
    if WORLD and self.Ambient then
        WORLD.AmbientColor(self.Ambient.R, self.Ambient.G, self.Ambient.B, 1.0)
    end
end
-- Places the camera a little above and behind the object, looking at it.
function CLevel:LookAt(obj)
    if type(obj) ~= "table" or type(obj.Pos) ~= "table" or not CAM then return end
    local p = obj.Pos
    CAM.SetPos(p.X, p.Y + 2, p.Z - 4)
    if CAM.LookAt then CAM.LookAt(p.X, p.Y, p.Z) end
end

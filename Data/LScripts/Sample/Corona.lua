-- A corona on the blinking light: a warm glow that fades in while the
-- camera sees the light and out when something (the hall's pillar) hides
-- it. A level loaded afresh gets one; a restored game gets its own back from
-- the save.
Corona = {
    Name = "sample_corona",
    Texture = "Particles/glow",
}

function Corona:Spawn(at)
    if not BILLBOARD then
        Sample:WarnOnce("billboard", "the BILLBOARD library is not there: the light has no corona")
        return
    end
    local id = ENTITY.Create(8, "", self.Name)
    if not id or id == 0 then return end
    -- Alpha 0.8, fading in 0.25 s and out 0.4 s; 0.6 wide within 2 units,
    -- 2.5 from 20 on; seen up to 60 units, the ray stopping 0.5 short.
    BILLBOARD.SetupCorona(id, 0.8, 0.25, 0.4, 0.6, 2, 2.5, 20, 60, 0.5, self.Texture, 0xFFFFC080, 3, false,
        nil, 0, 0.3)
    ENTITY.SetPosition(id, at.x, at.y, at.z)
    WORLD.AddEntity(id)
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and name == Sample.Map and not restoring and not IsDedicatedServer() then
        Corona:Spawn(Sample.LightAt)
    end
    return loaded
end

-- A drip by the pond: a placed 3D sound that plays now and then (every two
-- to three seconds), heard within a few metres and louder as the player
-- nears it. A level loaded afresh gets one; a restored game gets its own
-- back from the save.
Drip = {
    Name = "sample_drip",
    Sound = "drip",
    At = { x = 24.5, y = 0.2, z = 3 },
}

function Drip:Spawn()
    if not SND then
        Sample:WarnOnce("snd", "the SND library is not there: the pond is silent")
        return
    end
    local id = ENTITY.Create(11, self.Sound, self.Name)
    if not id or id == 0 then return end
    ENTITY.SetPosition(id, self.At.x, self.At.y, self.At.z)
    -- Full within 1.5 m, gone at 12 m; a start every 2 s plus up to 1 s;
    -- kept after each drop.
    SND.Setup3D(id, self.Sound, 1.5, 12, 2, 1, true)
    WORLD.AddEntity(id)
    SND.Play(id)
    print("DRIP " .. tostring(SND.GetSound3DPtr(id)))
    io.stdout:flush()
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and name == Sample.Map and not restoring and not IsDedicatedServer() then Drip:Spawn() end
    return loaded
end

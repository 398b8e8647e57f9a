-- A point light made by the script that blinks between two intensities.
Blinker = { Id = nil }

function Blinker:Spawn(x, y, z)
    local id = ENTITY.Create(2)
    if not id or id == 0 then return end
    ENTITY.SetPosition(id, x, y, z)
    WORLD.AddEntity(id)
    self.Id = id
    if not LIGHT then
        Sample:WarnOnce("light", "the LIGHT library is not there: the light neither shines nor blinks")
        return
    end
    -- A warm point light (type 2) of radius 10 ...
    LIGHT.Setup(id, 2, 0xFFFFC080, 0, -1, 0, 1.0)
    LIGHT.SetFalloff(id, 3, 10, 0, 0)
    -- ... that blinks once a second: a sine (its phase advancing 100 x
    -- the speed radians a second) lifted by 0.5 and held within 0.1 .. 1.
    LIGHT.SetupBlinkParams(id, 0.1, 1.0, 2 * math.pi / 100, true, true, 1, 0.5)
end

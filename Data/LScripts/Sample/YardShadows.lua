-- The yard's own shadows: an environment over the yard whose shadow grid
-- (2 x 2 cells) is drawn from the level's meshes along the sun's way, so
-- that its box light leaves the strips by the south and east walls in
-- their shade; and the blinking light casting its cube shadows at the
-- highest shadow level. Environments are not in a save: it is made each
-- time the level loads.
YardShadows = {
    DM_Sacred = {
        Box = { 16, 0, 0, 32, 8, 16 },
        -- Set 0 (the sun's direction), 150 back from each cell, one blur
        -- pass, a warm light, maps of 512.
        Light = { Distance = 150, Blur = 1, Passes = 1, Colour = 0xFF605040, Size = 512 },
        Cells = { 2, 2 },
    },
    Env = nil,
}

function YardShadows:Place(map)
    local plan = self[map]
    self.Env = nil
    if not plan or IsDedicatedServer() or not ENVIRONMENT then return end
    local id = ENTITY.Create(9)
    if not id or id == 0 then return end
    -- Placed at the box's centre: moving it works out its world box.
    local b = plan.Box
    local cx, cy, cz = (b[1] + b[4]) / 2, (b[2] + b[5]) / 2, (b[3] + b[6]) / 2
    ENTITY.SetLocalBBox(id, b[1] - cx, b[2] - cy, b[3] - cz, b[4] - cx, b[5] - cy, b[6] - cz)
    ENTITY.SetPosition(id, cx, cy, cz)
    WORLD.AddEntity(id)
    local l = plan.Light
    ENVIRONMENT.SetShadows(id, 0, true, l.Distance, l.Blur, l.Passes, l.Colour, l.Size, plan.Cells[1], plan.Cells[2])
    ENVIRONMENT.RenderShadows(id)
    self.Env = id
end

-- A level built again for a save waits for the save's entities: the
-- environment, which the save does not hold, must not take a handle one of
-- them needs.
local loadLevelBeforeYard = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevelBeforeYard(self, name, restoring)
    YardShadows.Pending = nil
    if loaded and restoring then
        YardShadows.Pending = name
    elseif loaded then
        YardShadows:Place(name)
    end
    return loaded
end

SaveGame = SaveGame or {}
local afterLoadBeforeYard = SaveGame.AfterLoadEntities
function SaveGame:AfterLoadEntities(...)
    if afterLoadBeforeYard then afterLoadBeforeYard(self, ...) end
    local map = YardShadows.Pending
    YardShadows.Pending = nil
    if map then YardShadows:Place(map) end
end

if Blinker then
    local spawnBlinkerBeforeShadow = Blinker.Spawn
    function Blinker:Spawn(x, y, z)
        spawnBlinkerBeforeShadow(self, x, y, z)
        if self.Id and LIGHT then LIGHT.SetCastShadow(self.Id, true) end
    end
end

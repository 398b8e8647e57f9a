-- The sun's shadows of the level: which of its meshes cast them. The
-- setting is the renderer's, not the save's, so it is made each time a
-- level is loaded.
Shadows = {
    DM_Sacred = {
        Casters = {
            "pillar", "crate_actgrp3",
            "stair_up1", "stair_up2", "stair_up3", "stair_up4", "stair_top",
            "stair_down4", "stair_down3", "stair_down2", "stair_down1",
            -- The beam by the blinking light, for its cube shadows.
            "hall_beam",
        },
    },
}

function Shadows:Place(map)
    local plan = self[map]
    if not plan or IsDedicatedServer() then return end
    local wanted = {}
    for _, name in ipairs(plan.Casters) do wanted[name] = true end
    for id, name in pairs(WORLD.GetEntityList(1)) do
        if wanted[name] then ENTITY.SetShadow(id, true) end
    end
end

local loadLevelBeforeShadows = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevelBeforeShadows(self, name, restoring)
    if loaded then Shadows:Place(name) end
    return loaded
end

-- The yard's window refracts what lies behind it: the warp effects are
-- switched on and the pane takes the refracting glass material (while the
-- warp effects are off it draws as plain translucent glass).
Glass = {
    Names = { "window_trans_2sided" },
}

function Glass:Setup()
    R3D.EnableWarpEffects(true)
    for _, name in ipairs(self.Names) do
        local id = WORLD.FindEntityByName(name)
        if id and id ~= 0 then MESH.SetDefaultMaterial(id, "ntu_trans_warp") end
    end
end

local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and name == "DM_Sacred" and not IsDedicatedServer() then Glass:Setup() end
    return loaded
end

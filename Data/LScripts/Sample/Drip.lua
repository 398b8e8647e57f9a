-- The drip by the pond: the level script places a 3D sound that plays now
-- and then, heard within a few metres and louder as the player nears it.
-- Once the level is loaded afresh its voice is reported on the console
-- output.
local loadLevel = Game.LoadLevel
function Game:LoadLevel(name, restoring)
    local loaded = loadLevel(self, name, restoring)
    if loaded and not restoring and SND then
        local id = WORLD.FindEntityByName("sample_drip")
        if id and id ~= 0 then
            print("DRIP " .. tostring(SND.GetSound3DPtr(id)))
            io.stdout:flush()
        end
    end
    return loaded
end

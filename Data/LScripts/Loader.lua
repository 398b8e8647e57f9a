-- Loads the sample game: the Game table with the hooks the engine and the
-- host programs call, and the tables those hooks use.
DoFile("../Data/LScripts/Game.lua")
-- The sample game's play: level, player, HUD, sounds, light, commands.
DoFile("../Data/LScripts/Sample/Sample.lua")
-- The front-end menus: the main menu, the options and the multiplayer page.
DoFile("../Data/LScripts/Menu/FrontEnd.lua")
-- The editor's materials, world-mesh entities and weapon templates (only
-- the editor has the EDITOR library).
if EDITOR then
    DoFile("../Data/LScripts/Editor/Surface.lua")
    DoFile("../Data/LScripts/Editor/EMesh.lua")
    DoFile("../Data/LScripts/Editor/Weapons.lua")
end

-- Loads the sample game: the Game table with the hooks the engine and the
-- host programs call, and the tables those hooks use.
DoFile("../Data/LScripts/Game.lua")
-- The sample game's play: level, player, HUD, sounds, light, commands.
DoFile("../Data/LScripts/Sample/Sample.lua")
-- The front-end menus: the main menu, the options and the multiplayer page.
DoFile("../Data/LScripts/Menu/FrontEnd.lua")
-- The level editor's layer: its objects, templates, layers and level
-- commands, its materials, world-mesh entities and weapon templates. Only
-- the editor registers OBJFILE (the launcher and the server have an EDITOR
-- library of their own too, which does nothing).
if OBJFILE then
    DoFile("../Data/LScripts/Editor/Editor.lua")
    DoFile("../Data/LScripts/Editor/Surface.lua")
    DoFile("../Data/LScripts/Editor/EMesh.lua")
    DoFile("../Data/LScripts/Editor/Weapons.lua")
end

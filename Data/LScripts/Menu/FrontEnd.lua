-- The front-end menus: the script side of the menu manager. The engine
-- opens the menu with "KilnMenu:ActivateScreen(MainMenu)" (or the
-- multiplayer page in a network game) and "KilnMenu:OpenMenu()", closes it
-- with "KilnMenu:CloseMenu()", and calls the methods below with an item's
-- name as an argument when a control changes. Each screen is a table with
-- Build(), which fills the emptied page through KMENU.
KilnMenu.Version = "Grimhold"

-- The look every page shares: big and small fonts, and the colours of a
-- label (normal, disabled, under the mouse, description).
KilnMenu.Look = {
    Font = "arialbd", FontSize = 40, SmallFont = "arial", SmallFontSize = 20,
    Normal = 0xFFD2BE8C, Disabled = 0xFF606060, Hover = 0xFFFFFF00, Desc = 0xFFE6E6E6,
}

-- A text button of the page's look; x nil centres it.
function KilnMenu:Button(name, text, desc, x, y, action)
    local l = self.Look
    KMENU.AddTextButton(name, text, desc or "")
    KMENU.SetItemFonts(name, l.Font, l.FontSize, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors(name, l.Normal, l.Disabled, l.Hover, l.Desc)
    KMENU.SetItemSounds(name, "menu/menu/accept", "menu/menu/light-on")
    KMENU.SetItemPosition(name, x or -1, y)
    KMENU.SetItemAction(name, action)
end

-- Styles an item made by another factory the same way.
function KilnMenu:Style(name, x, y, size)
    local l = self.Look
    KMENU.SetItemFonts(name, l.Font, size or 28, l.SmallFont, l.SmallFontSize)
    KMENU.SetItemColors(name, l.Normal, l.Disabled, l.Hover, l.Desc)
    KMENU.SetItemPosition(name, x, y)
end

function KilnMenu:ActivateScreen(screen)
    if screen == MainMenu and PauseMenu and PauseMenu:Playing() then screen = PauseMenu end
    KMENU.ClearScreen()
    self.Screen = screen
    if screen and screen.Build then screen:Build() end
end

function KilnMenu:OpenMenu() self.IsOpen = true end
function KilnMenu:CloseMenu()
    self.IsOpen = false
    self.Screen = nil
end
function KilnMenu:EnableApplyButton() KMENU.EnableItem("ApplyButton") end

-- A control changed: the page that owns it stores the new value.
function KilnMenu:AfterControlChange(name)
    local screen = self.Screen
    if screen and screen.Changed then screen:Changed(name) end
end

-- A value button asks for its next (1) or previous (0) value.
function KilnMenu:SwapTextButtonEx(name, forward)
    local screen = self.Screen
    if screen and screen.Swap then screen:Swap(name, forward == 1) end
end

function KilnMenu:RenderPlayerModel(name) end
function KilnMenu:ReleasePlayerModel(name) end

-- Every drawn frame of the menu: the version in the corner.
function KilnMenu_PrintGameVersion()
    local w, h = R3D.ScreenSize()
    HUD.PrintXY(w - 160, h - 24, KilnMenu.Version .. " " .. GetIronwakeVersionString(), "arial", 150, 150, 150, 14)
end

-- "Play": a new game of the sample level.
function Game:NewGame(map)
    KMENU.ReturnToGame()
    if Sample then
        if map then Sample.Map = map end
        Sample:Start()
    end
end

-- The launcher's "+map NAME": the level starts without the front end.
function Game_PlayMap(name) Game:NewGame(name) end

DoFile("../Data/LScripts/Menu/MainMenu.lua")
DoFile("../Data/LScripts/Menu/OptionsMenu.lua")
DoFile("../Data/LScripts/Menu/MultiplayerGameMenu.lua")
DoFile("../Data/LScripts/Menu/InputPages.lua")

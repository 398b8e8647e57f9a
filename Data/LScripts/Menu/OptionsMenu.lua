-- The options page: a checkbox, a slider, value buttons and a list inside a
-- "Settings" panel, written back to the configuration as they change.
OptionsMenu = {
    Shadows = { "Off", "Low", "High" },
    Resolutions = { "640X480", "800X600", "1024X768" },
}

function OptionsMenu:Build()
    KMENU.SetBackground("HUD/menu_tlo", 1)
    KMENU.AddBorder("SettingsBorder")
    KMENU.SetItemPosition("SettingsBorder", 212, 150)
    KMENU.SetBorderSize("SettingsBorder", 600, 460)

    KMENU.AddCheckbox("Bloom", "Bloom", "Glow around bright light", Cfg.Bloom == true)
    KilnMenu:Style("Bloom", 260, 180)

    KMENU.AddSlider("MouseSensitivity", "Mouse", "How far the view turns", 10, 300, true,
                    math.floor((Cfg.MouseSensitivity or 1) * 100 + 0.5), 240, 520)
    KilnMenu:Style("MouseSensitivity", 260, 250)

    KMENU.AddTextButtonEx("Shadows", "Shadows", "Shadow quality", self.Shadows[(Cfg.Shadows or 0) + 1] or "Off")
    KilnMenu:Style("Shadows", 260, 320)

    KMENU.AddList("Resolution", true)
    KilnMenu:Style("Resolution", 260, 400, 22)
    KMENU.SetListBorderWidth("Resolution", 300)
    KMENU.SetListMaxHeight("Resolution", 120)
    KMENU.AddItemToList("Resolution", "Resolution")
    for _, r in ipairs(self.Resolutions) do KMENU.AddItemToList("Resolution", r) end
    KMENU.SelectItemByName("Resolution", Cfg.Resolution)
    KMENU.SetItemAction("Resolution", "OptionsMenu:Changed('Resolution')")

    KilnMenu:Button("BackButton", "Back", "Back to the main menu", nil, 640, "KilnMenu:ActivateScreen(MainMenu)")
end

function OptionsMenu:Changed(name)
    if name == "Bloom" then
        Cfg.Bloom = KMENU.IsItemChecked("Bloom") == true
    elseif name == "MouseSensitivity" then
        Cfg.MouseSensitivity = (KMENU.GetSliderValue("MouseSensitivity") or 100) / 100
    elseif name == "Shadows" then
        -- the value was written back by Swap
    elseif name == "Resolution" then
        local r = KMENU.GetSelectedItemFromList("Resolution")
        if r and r ~= "Resolution" then Cfg.Resolution = r end
    end
end

function OptionsMenu:Swap(name, forward)
    if name ~= "Shadows" then return end
    local n = #self.Shadows
    local i = (Cfg.Shadows or 0) + (forward and 1 or -1)
    Cfg.Shadows = (i % n + n) % n
    KMENU.ChangeTextButtonExValue("Shadows", self.Shadows[Cfg.Shadows + 1])
end

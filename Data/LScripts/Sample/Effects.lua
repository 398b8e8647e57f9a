-- The sample game's screen-effect console commands. Each takes "off" to
-- switch its effect off, otherwise optional numbers; the words typed are
-- read as numbers here, never run.
local Say = function(text) Sample:Say(text) end

-- The numbers of a command's text, at most n of them; nil where a word is
-- not a number.
local function Numbers(rest, n)
    local out = {}
    for word in string.gmatch(rest or "", "%S+") do
        if table.getn(out) >= n then break end
        table.insert(out, tonumber(word) or false)
    end
    for i = 1, table.getn(out) do
        if out[i] == false then out[i] = nil end
    end
    return out
end

local function Off(rest) return string.lower(rest or "") == "off" end

local function Effect(name, help, count, enable)
    Game.AddCommand(name, help, function(rest)
        local on = not Off(rest)
        local v = on and Numbers(rest, count) or {}
        enable(on, v)
        Say(name .. (on and " on" or " off"))
    end)
end

Effect("mblur", "motion blur (mblur [strength] [seconds] | off)", 2, function(on, v)
    R3D.EnableMotionBlur(on, v[1] or 0.125, v[2] or 0)
end)
Effect("dof", "depth of field (dof [focus] [near] [far] | off)", 3, function(on, v)
    R3D.EnableDOF(on, v[1] or 8, v[2] or 2, v[3] or 40, 1, 2, 0.5, 0, 0, 0)
end)
Effect("simpledof", "simple depth of field (simpledof [focus] [range] | off)", 2, function(on, v)
    R3D.EnableSimpleDOF(on, v[1] or 0, v[2] or 50, 1, 0.5, 0, 0)
end)
Effect("blur", "box blur (blur [size] | off)", 1, function(on, v) R3D.EnableBoxBlur(on, v[1] or 4, 1, 0.2, 0, 0) end)
Effect("radial", "radial blur towards a point (radial [x y z] | off)", 3, function(on, v)
    R3D.EnableRadialBlur(on, 1, v[1] or 0, v[2] or 0, v[3] or 0, 0.2, 0, 0)
end)
Effect("grain", "film grain (grain [size] [speed] [strength] | off)", 3, function(on, v)
    R3D.EnableFilmGrain(on, v[1] or 8, v[2] or 12, v[3] or 0.03)
end)
Effect("sat", "saturation (sat [amount] | off)", 1, function(on, v) R3D.EnableSatChange(on, v[1] or 0, 0.5, 0, 0) end)
Effect("sepia", "sepia tone (sepia [amount] | off)", 1, function(on, v)
    R3D.EnableSepia(on, "special/sepia_lookup.dds", v[1] or 1)
end)
Effect("vignette", "darker corners (vignette [amount] | off)", 1, function(on, v) R3D.EnableVignette(on, v[1] or 1) end)
Effect("glow", "glow of the bright parts (glow [threshold] [strength] | off)", 2, function(on, v)
    R3D.EnableGlow(on, v[1] or 0.25, v[2] or 1)
end)
Effect("colorize", "tints the frame (colorize [r g b] | off)", 3, function(on, v)
    R3D.EnableColorize(on, v[1] or 1, v[2] or 0.8, v[3] or 0.6, 1, 0.5, 0, 0)
end)
Game.AddCommand("fade", "fades the frame to a colour (fade r g b [seconds])", function(rest)
    local v = Numbers(rest, 4)
    R3D.EnableFade(v[1] or 0, v[2] or 0, v[3] or 0, v[4] or 1)
    Say("fade")
end)
Game.AddCommand("noeffects", "switches the timed screen effects off", function()
    R3D.DisableAllPP()
    Say("screen effects off")
end)

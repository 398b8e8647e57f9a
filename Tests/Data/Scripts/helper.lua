-- Loaded by main.lua through the global DoFile.
function Helper_Twice(x)
    return x * 2
end

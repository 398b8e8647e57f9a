-- A game script in the style of the original scripting language version:
-- implicit "arg" in vararg functions, table.getn/setn, string.gfind,
-- math.mod, and a nested DoFile.
Results = Results or {}

local function Sum(...)
    local s = 0
    for i = 1, arg.n do
        s = s + arg[i]
    end
    return s
end
Results.sum = Sum(1, 2, 3, 4)

local list = { "a", "b", "c" }
table.setn(list, 2)
Results.count = table.getn(list)

local words = {}
for w in string.gfind("alpha beta gamma", "%a+") do
    table.insert(words, w)
end
Results.words = table.concat(words, "+")
Results.mod = math.mod(17, 5)

DoFile(ScriptRoot .. "helper.lua")
Results.helper = Helper_Twice(21)

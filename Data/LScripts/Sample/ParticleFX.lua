-- Particle effect files: "../Data/Scripts/Effects/<name>.pfx" is a chunk
-- that builds the one table ParticleFX = { Emitters = { { File, Scale,
-- Position, Rotation, StartTime }, ... }, FixedTransform }. The chunk runs
-- in an empty environment of its own, so that it can build its table and
-- reach nothing else. ParticleFXArray keeps each effect's table by name
-- (the editor empties an entry to have the file read again).
ParticleFXArray = ParticleFXArray or {}

local function ReadEffect(name)
    if type(name) ~= "string" or name == "" or string.find(name, "[/\\]") or string.find(name, "..", 1, true) then
        return nil
    end
    local f = io.open("../Data/Scripts/Effects/" .. name .. ".pfx", "rb")
    if not f then return nil end
    local text = f:read("*a")
    f:close()
    if not text or string.byte(text, 1) == 27 then return nil end -- no precompiled chunks
    local chunk = loadstring(text, "=" .. name .. ".pfx")
    if not chunk then return nil end
    local env = {}
    setfenv(chunk, env)
    if not pcall(chunk) or type(env.ParticleFX) ~= "table" then return nil end
    return env.ParticleFX
end

local function Number(v) return type(v) == "number" and v or 0 end

-- Fills the effect entity's slots from the effect of that name.
function LoadParticleFX(effect, name)
    local fx = ParticleFXArray[name]
    if not fx then
        fx = ReadEffect(name)
        if not fx then return end
        ParticleFXArray[name] = fx
    end
    for _, e in ipairs(type(fx.Emitters) == "table" and fx.Emitters or {}) do
        if type(e) == "table" and type(e.File) == "string" then
            local slot = PARTICLE.AddEmitter(effect, e.File)
            if slot and slot >= 0 then
                local p = type(e.Position) == "table" and e.Position or {}
                local r = type(e.Rotation) == "table" and e.Rotation or {}
                PARTICLE.SetupEmitter(effect, slot, Number(e.Scale), Number(p[1]), Number(p[2]), Number(p[3]),
                    Number(r[1]), Number(r[2]), Number(r[3]), Number(e.StartTime))
            end
        end
    end
    PARTICLE.SetFixedTransform(effect, fx.FixedTransform == true)
end

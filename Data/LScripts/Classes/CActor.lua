-- CActor: a character placed in the level.
EditorClass("CActor", { Pos = NewVector(0, 0, 0) })

-- The actor's model entity, when it has one in the world.
local function ModelEntity(self)
    local e = self._Entity
    if not (e and ENTITY and MDL and ENTITY.Exist(e)) then return nil end
    if ENTITY.GetType and ENTITY.GetType(e) ~= 4 then return nil end
    return e
end

-- The number of the named animation on the model, loading it when the
-- model has not got it yet; nil when there is none.
local function AnimId(e, name)
    if type(name) ~= "string" or name == "" then return nil end
    local id = MDL.GetAnim(e, name)
    if not id or id < 0 then id = MDL.LoadAnim(e, name, false) end
    if not id or id < 0 then return nil end
    return id
end

-- Shows the named animation held still: at its start for a fraction below
-- 0 (the animation was just chosen), else at that fraction (0 to 1) of its
-- length. A fraction for an animation that is not playing starts it first,
-- so a scrub needs no earlier call. Returns the time shown, or nil when the
-- model has no such animation.
function CActor:SetAnimTime(name, fraction)
    local e = ModelEntity(self)
    local id = e and AnimId(e, name)
    if not id then return nil end
    fraction = tonumber(fraction) or 0
    if fraction ~= fraction then fraction = 0 end
    local start = fraction < 0
    if start then
        self._editorAnimStarted = false
        fraction = 0
    else
        if fraction > 1 then fraction = 1 end
        -- The model takes a time scale only for an animation it plays; for
        -- any other the scale reads back as 1.
        MDL.SetAnimTimeScale(e, id, 0)
        start = MDL.GetAnimTimeScale(e, id) ~= 0
    end
    if start then
        MDL.SetAnim(e, name, false)
        MDL.SetAnimTimeScale(e, id, 0)
    end
    local t = fraction * (MDL.GetAnimLength(e, id) or 0)
    MDL.SetAnimTime(e, id, t)
    return t
end

-- Plays the named animation from its start at its own speed, looped when
-- asked. Returns the animation's number, or nil.
function CActor:SetAnim(name, loop)
    local e = ModelEntity(self)
    local id = e and AnimId(e, name)
    if not id then return nil end
    MDL.SetAnim(e, name, loop and true or false)
    MDL.SetAnimTimeScale(e, id, 1)
    MDL.SetAnimTime(e, id, 0)
    return id
end

-- The surface editor highlights the submesh the user picked (by name).
function CActor:LitSubMesh(name)
    if not Editor_LitSubMesh then return false end
    return Editor_LitSubMesh(self, name)
end

-- Puts the materials given to the actor's submeshes onto its model: the
-- whole-model one first, then each submesh's own.
function CActor:ApplySubMesh()
    if not Editor_ApplyModelMaterials then return 0 end
    return Editor_ApplyModelMaterials(self, ModelEntity(self))
end

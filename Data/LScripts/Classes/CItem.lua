-- CItem: a thing placed in the level.
EditorClass("CItem", { Pos = NewVector(0, 0, 0), Rot = NewQuaternion(1, 0, 0, 0) })

-- The surface editor highlights the submesh the user picked (by name).
function CItem:LitSubMesh(name)
    if not Editor_LitSubMesh then return false end
    return Editor_LitSubMesh(self, name)
end

-- Puts the materials given to the item's submeshes onto its model: the
-- whole-model one first, then each submesh's own.
function CItem:ApplySurface()
    local e = self._Entity
    if not (Editor_ApplyModelMaterials and e and ENTITY and MDL and ENTITY.Exist(e)) then return 0 end
    if ENTITY.GetType and ENTITY.GetType(e) ~= 4 then return 0 end
    return Editor_ApplyModelMaterials(self, e)
end

-- A world mesh placed in a level: one "*.EMesh" file of the level's
-- MapEntities folder, run into a clone of this class. It names its mesh,
-- its detail, normal and cube maps and the material of each submesh (by
-- submesh number, "Category/Name.mat").
EMesh = EMesh or {}
EMesh._Class = "EMesh"
EMesh.Mesh = ""
EMesh.Materials = {}

-- The surface editor lights the submesh the user picked.
function EMesh:LitSubMesh(index)
    self._LitSubMesh = index
end

-- A world mesh placed in a level: one "*.EMesh" file of the level's
-- MapEntities folder, run into a clone of this class. It names its mesh,
-- its detail, normal and cube maps and the material of each submesh (by
-- submesh number, "Category/Name.mat").
EMesh = EMesh or {}
EMesh._Class = "EMesh"
EMesh.Mesh = ""
EMesh.Materials = {}

-- The surface editor highlights the submesh the user picked (by number);
-- nil clears the highlight.
function EMesh:LitSubMesh(index)
    self._LitSubMesh = index
    return Editor_LitSubMesh(self, tonumber(index))
end

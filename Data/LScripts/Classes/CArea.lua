-- CArea: a box of the level that scripts test against.
EditorClass("CArea", { Pos = NewVector(0, 0, 0), Size = NewVector(1, 1, 1) })

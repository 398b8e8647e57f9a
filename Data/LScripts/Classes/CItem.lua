-- CItem: a thing placed in the level.
EditorClass("CItem", { Pos = NewVector(0, 0, 0), Rot = NewQuaternion(1, 0, 0, 0) })

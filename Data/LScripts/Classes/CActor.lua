-- CActor: a character placed in the level.
EditorClass("CActor", { Pos = NewVector(0, 0, 0) })

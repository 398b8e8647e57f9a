-- CLight: a light of the level.
EditorClass("CLight", { Pos = NewVector(0, 2, 0), Color = NewColor(255, 255, 255, 255), Range = 8 })

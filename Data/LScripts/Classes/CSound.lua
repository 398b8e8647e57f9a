-- CSound: a placed sound.
EditorClass("CSound", { Pos = NewVector(0, 1, 0), Sound = { Name = "", Volume = 100 } })

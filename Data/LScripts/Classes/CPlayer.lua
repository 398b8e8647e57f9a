-- CPlayer: the player's start.
EditorClass("CPlayer", { Pos = NewVector(0, 0, 0) })

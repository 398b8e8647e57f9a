-- CEnvironment: an acoustic and fog environment.
EditorClass("CEnvironment", { Pos = NewVector(0, 0, 0), Fog = NewColor(128, 128, 128, 255) })

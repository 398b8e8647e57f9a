#pragma once

// Shared by the sound libraries (SOUND, SOUND2D, SOUND3D).

class MilesEngine;

// Formats the name into the 264-byte path buffer; false (and an empty
// buffer) when the name is null or the path does not fit.
bool FormatSoundPath(char (&buffer)[264], char const* format, char const* name);

// The engine's sound engine, null when there is none.
MilesEngine* ScriptSound();

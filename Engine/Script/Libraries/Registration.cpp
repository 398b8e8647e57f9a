// The order in which the engine's global functions and libraries enter the
// Lua state. A library whose engine part is not built yet is added in its
// place in this order when that part arrives.

#include "Script/Libraries/Globals.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

void RegisterScriptLibraries()
{
    Script& s = GScript;
    RegisterGlobalFunctions(s);

    // INP, MOUSE, MDL, MESH, ENTITY, ENVIRONMENT and WORLD come first,
    // with their subsystems.
    s.RegisterLibrary("R3D", GetR3DLibrary(), true);
    // LIGHT and BILLBOARD, with their subsystems.
    s.RegisterLibrary("FS", GetFSLibrary(), true);
    // SOUND, SOUND3D, SOUND2D, SND, PLAYER and NET.
    s.RegisterLibrary("HUD", GetHUDLibrary(), true);
    // CAM, WPT, PATH, MATERIAL, REGION, PARTICLE, PHYSICS, FOGVOL and
    // GAMESPY.
    s.RegisterLibrary("LANG", GetLANGLibrary(), true);
    s.RegisterLibrary("VARRAY", GetVARRAYLibrary(), true);
    // Then the menu (KMENU), card board (MBOARD) and scoreboard (MPSTATS)
    // libraries of their subsystems, and the console's (not constant).
    s.RegisterLibrary("CONSOLE", GetCONSOLELibrary(), false);
}

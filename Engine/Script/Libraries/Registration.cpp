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

    // INP, MOUSE, MDL, MESH, ENTITY and ENVIRONMENT come first, with their
    // subsystems, then WORLD.
    s.RegisterLibrary("ENTITY", GetENTITYPhysicsLibrary(), true);
    s.RegisterLibrary("WORLD", GetWORLDLibrary(), true);
    s.RegisterLibrary("WORLD", GetWORLDPhysicsLibrary(), true);
    s.RegisterLibrary("R3D", GetR3DLibrary(), true);
    // LIGHT and BILLBOARD, with their subsystems.
    s.RegisterLibrary("FS", GetFSLibrary(), true);
    // SOUND, SOUND3D, SOUND2D, SND, PLAYER, NET, HUD, CAM, WPT, PATH,
    // MATERIAL, REGION, PARTICLE,
    s.RegisterLibrary("PHYSICS", GetPHYSICSLibrary(), true);
    // FOGVOL and GAMESPY.
    s.RegisterLibrary("LANG", GetLANGLibrary(), true);
    s.RegisterLibrary("VARRAY", GetVARRAYLibrary(), true);
    // Then the menu (KMENU), card board (MBOARD), scoreboard (MPSTATS) and
    // console (CONSOLE, not constant) libraries of their subsystems.
}

// The order in which the engine's global functions and libraries enter the
// Lua state. A library whose engine part is not built yet is added in its
// place in this order when that part arrives.

#include "Menu/KMENU.h"
#include "Script/Libraries/Globals.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

// Fills the global script object GScript: first the global functions, then the libraries, one
// RegisterLibrary call for each table of functions. A table comes from a getter such as
// GetSNDLibrary, which the library's own file defines, so adding a library takes a getter there
// and a line here. Some names appear on several lines because their functions are split over
// several tables. The menu functions take no argument and so find their script state themselves.
void RegisterScriptLibraries()
{
    // A reference, not a copy: what is registered through s lands in GScript itself.
    Script& s = GScript;
    RegisterGlobalFunctions(s);

    s.RegisterLibrary("INP", GetINPLibrary(), true);
    s.RegisterLibrary("MOUSE", GetMOUSELibrary(), true);
    s.RegisterLibrary("MDL", GetMDLLibrary(), true);
    // MESH, ENTITY and ENVIRONMENT come next, with their subsystems, then
    // WORLD.
    s.RegisterLibrary("MESH", GetMESHLibrary(), true);
    // Seven tables go in under the one name ENTITY. A function name should stay unique across all
    // seven, as scripts see only the library name and not which table a function came from.
    s.RegisterLibrary("ENTITY", GetENTITYLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYPhysicsLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYPawnsLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYRenderLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYDecalsLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYRagdollLibrary(), true);
    s.RegisterLibrary("ENTITY", GetENTITYSightLibrary(), true);
    s.RegisterLibrary("ENVIRONMENT", GetENVIRONMENTLibrary(), true);
    // WORLD and R3D are split the same way, into four tables each, and NET further down into two.
    s.RegisterLibrary("WORLD", GetWORLDLibrary(), true);
    s.RegisterLibrary("WORLD", GetWORLDPhysicsLibrary(), true);
    s.RegisterLibrary("WORLD", GetWORLDSkyLibrary(), true);
    s.RegisterLibrary("WORLD", GetWORLDLookLibrary(), true);
    s.RegisterLibrary("R3D", GetR3DLibrary(), true);
    s.RegisterLibrary("R3D", GetR3DScreenLibrary(), true);
    s.RegisterLibrary("R3D", GetR3DEffectsLibrary(), true);
    s.RegisterLibrary("R3D", GetR3DSpritesLibrary(), true);
    s.RegisterLibrary("LIGHT", GetLIGHTLibrary(), true);
    s.RegisterLibrary("BILLBOARD", GetBILLBOARDLibrary(), true);
    s.RegisterLibrary("FS", GetFSLibrary(), true);
    // Four separate sound libraries: SOUND has the one-shots, music streams and settings, SOUND3D
    // and SOUND2D work on sound handles, and SND works on a placed sound entity.
    s.RegisterLibrary("SOUND", GetSOUNDLibrary(), true);
    s.RegisterLibrary("SOUND3D", GetSOUND3DLibrary(), true);
    s.RegisterLibrary("SOUND2D", GetSOUND2DLibrary(), true);
    s.RegisterLibrary("SND", GetSNDLibrary(), true);
    s.RegisterLibrary("PLAYER", GetPLAYERLibrary(), true);
    s.RegisterLibrary("NET", GetNETLibrary(), true);
    s.RegisterLibrary("NET", GetNETLocalLibrary(), true);
    s.RegisterLibrary("HUD", GetHUDLibrary(), true);
    s.RegisterLibrary("CAM", GetCAMLibrary(), true);
    s.RegisterLibrary("WPT", GetWPTLibrary(), true);
    s.RegisterLibrary("PATH", GetPATHLibrary(), true);
    s.RegisterLibrary("MATERIAL", GetMATERIALLibrary(), true);
    s.RegisterLibrary("REGION", GetREGIONLibrary(), true);
    s.RegisterLibrary("PARTICLE", GetPARTICLELibrary(), true);
    s.RegisterLibrary("PHYSICS", GetPHYSICSLibrary(), true);
    s.RegisterLibrary("FOGVOL", GetFOGVOLLibrary(), true);
    s.RegisterLibrary("GAMESPY", GetGAMESPYLibrary(), true);
    s.RegisterLibrary("LANG", GetLANGLibrary(), true);
    s.RegisterLibrary("VARRAY", GetVARRAYLibrary(), true);
    RegisterMenuLibrary();
    RegisterMenuMapFunctions();
    RegisterMenuInputFunctions();
    s.RegisterLibrary("MBOARD", GetMBOARDLibrary(), true);
    s.RegisterLibrary("MPSTATS", GetMPSTATSLibrary(), true);
    // The console's library is not constant.
    s.RegisterLibrary("CONSOLE", GetCONSOLELibrary(), false);
}

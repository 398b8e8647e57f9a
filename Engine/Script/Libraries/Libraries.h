#pragma once

#include <lua.hpp>

class GraphicsDevice;

// The warp-effects switch of the R3D library (script and video settings
// alike), with every loaded glass mesh set up again for it.
void SetWarpEffects(GraphicsDevice* g, bool on);

// The registration arrays of the engine's script libraries, each ended by a
// pair of nulls.
luaL_Reg const* GetCAMLibrary();
luaL_Reg const* GetCONSOLELibrary();
luaL_Reg const* GetMBOARDLibrary();
luaL_Reg const* GetMPSTATSLibrary();
luaL_Reg const* GetENTITYPhysicsLibrary();
luaL_Reg const* GetENTITYPawnsLibrary();
luaL_Reg const* GetPLAYERLibrary();
luaL_Reg const* GetFSLibrary();
luaL_Reg const* GetHUDLibrary();
luaL_Reg const* GetINPLibrary();
luaL_Reg const* GetLANGLibrary();
luaL_Reg const* GetMOUSELibrary();
luaL_Reg const* GetPHYSICSLibrary();
luaL_Reg const* GetREGIONLibrary();
luaL_Reg const* GetFOGVOLLibrary();
luaL_Reg const* GetPARTICLELibrary();
luaL_Reg const* GetBILLBOARDLibrary();
luaL_Reg const* GetSNDLibrary();
luaL_Reg const* GetR3DLibrary();
luaL_Reg const* GetR3DScreenLibrary();
luaL_Reg const* GetR3DEffectsLibrary();
luaL_Reg const* GetR3DSpritesLibrary();
luaL_Reg const* GetSOUNDLibrary();
luaL_Reg const* GetSOUND2DLibrary();
luaL_Reg const* GetSOUND3DLibrary();
luaL_Reg const* GetVARRAYLibrary();
luaL_Reg const* GetMATERIALLibrary();
luaL_Reg const* GetNETLibrary();
luaL_Reg const* GetNETLocalLibrary();
luaL_Reg const* GetGAMESPYLibrary();
luaL_Reg const* GetWORLDPhysicsLibrary();
luaL_Reg const* GetWORLDSkyLibrary();
luaL_Reg const* GetENTITYRenderLibrary();
luaL_Reg const* GetENTITYDecalsLibrary();
luaL_Reg const* GetENTITYRagdollLibrary();
luaL_Reg const* GetENTITYSightLibrary();
luaL_Reg const* GetMDLLibrary();
luaL_Reg const* GetWORLDLibrary();
luaL_Reg const* GetWORLDLookLibrary();
luaL_Reg const* GetENTITYLibrary();
luaL_Reg const* GetMESHLibrary();
luaL_Reg const* GetENVIRONMENTLibrary();
luaL_Reg const* GetLIGHTLibrary();
luaL_Reg const* GetWPTLibrary();
luaL_Reg const* GetPATHLibrary();

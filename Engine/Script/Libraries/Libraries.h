#pragma once

#include <lua.hpp>

// The registration arrays of the engine's script libraries, each ended by a
// pair of nulls.
luaL_Reg const* GetENTITYPhysicsLibrary();
luaL_Reg const* GetFSLibrary();
luaL_Reg const* GetLANGLibrary();
luaL_Reg const* GetPHYSICSLibrary();
luaL_Reg const* GetR3DLibrary();
luaL_Reg const* GetVARRAYLibrary();
luaL_Reg const* GetWORLDPhysicsLibrary();
luaL_Reg const* GetWORLDLibrary();

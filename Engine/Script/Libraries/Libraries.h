#pragma once

#include <lua.hpp>

// The registration arrays of the engine's script libraries, each ended by a
// pair of nulls.
luaL_Reg const* GetCONSOLELibrary();
luaL_Reg const* GetFSLibrary();
luaL_Reg const* GetHUDLibrary();
luaL_Reg const* GetLANGLibrary();
luaL_Reg const* GetR3DLibrary();
luaL_Reg const* GetVARRAYLibrary();

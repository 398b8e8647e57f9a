#pragma once

#include <lua.hpp>

// Registers the menu library KMENU (constant) on the engine's script host:
// the functions that open, close and switch the front-end menu, build the
// page's items and set and read their properties.
void RegisterMenuLibrary();

// The library's blocks of functions, each ended by an empty pair. A block
// of other menu screens is declared beside these and added to the list in
// KMENU.cpp (kKmenuBlocks).
extern luaL_Reg const kKmenuControl[];
extern luaL_Reg const kKmenuFactories[];
extern luaL_Reg const kKmenuItemProperties[];

// Adds the map-select rows to KMENU (after RegisterMenuLibrary): switching
// to the map screen and the card board, and the chapter and level map.
void RegisterMenuMapFunctions();

// Adds the input items to KMENU (after RegisterMenuLibrary): key rows and
// simple keys, text edits, pickers, the save list and the server map table,
// the menu sounds and the bonus flags.
void RegisterMenuInputFunctions();

#pragma once

// Registers the menu library KMENU (constant) on the engine's script host.
// It holds the functions that open, close and switch the front-end menu
// and pause or resume the game's sounds around it; the page-building ones
// come with the menu screens' items.
void RegisterMenuLibrary();

// Adds the map-select rows to KMENU (after RegisterMenuLibrary): switching
// to the map screen and the card board, and the chapter and level map.
void RegisterMenuMapFunctions();

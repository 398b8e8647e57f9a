#pragma once

#include <string>

// Writes the menus' pictures under root (the "HUD/" folder of a textures
// tree); false when one could not be written.
bool WriteMenuPictures(std::string const& root);

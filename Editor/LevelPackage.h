#pragma once

// The level chooser's file work, without windows: the level list, deleting
// a level folder, and building a level package (".iwm"): the level's files
// are gathered in "../Data/_Tmp" and packed by the scripts' FS.CreatePack.

#include <string>
#include <vector>

namespace LevelPackage
{
// The folders of "../Data/Levels/" whose names do not begin with "_".
std::vector<std::string> ListLevels();

// Removes a folder and what it holds. A symbolic link is removed as a link
// and never followed; names beginning with "." are left (and with them the
// folder). Failures are ignored.
void DeleteTree(std::string const& folder);
// Copies a folder's files and subfolders (not those beginning with ".")
// into the target, overwriting; failures are ignored. Links are not
// followed out of the source.
void CopyTree(std::string const& source, std::string const& target);
// Copies "<name>.bmp", ".tga" and ".dds" where they exist; a name ending
// in "_00" (its extension dropped) is the first frame of a sequence and
// also copies frames _01 to _98.
void CopyTexture(std::string const& source, std::string const& target);

// A file name read from level data (a map, a sky or texture name) is used
// only when it stays inside its data folder: relative, without a ".."
// step and without control characters.
bool StaysInDataTree(std::string const& name);

// The whole build for one level. Empties "../Data/_Tmp" first (also for an
// empty name, which then builds nothing). True only when the pack
// "../Data/<level>.iwm" was written by this build.
bool Build(std::string const& level);
} // namespace LevelPackage

#pragma once

// The file work of the object trees: moving an object's files into the
// level trash and the walk map's floors file name. Every failure comes back
// as text for the user; nothing here deletes a file that is not moved.

#include <string>
#include <vector>

namespace ObjectFiles
{
constexpr char const* TrashFolder = "../Data/Levels/_Trash_";

// Moves the file into the trash folder (made when needed). A trash file of
// the same name stays: the newer one gets the first free name "<name>.N".
// "" on success, else what failed.
std::string MoveToTrash(std::string const& path);

// The files of an object in its class folder: the names that are exactly
// the object's name, a dot and an extension (no pattern is made from the
// name). Empty for an unsafe name.
std::vector<std::string> FilesOfObject(std::string const& level, std::string const& cls, std::string const& name);

// The floors file beside a walk map: ".wps" becomes ".fls" and ".wpm"
// ".flm" (letters in any case); any other name gets ".fls" added.
std::string FloorsFileOf(std::string const& walkMap);
} // namespace ObjectFiles

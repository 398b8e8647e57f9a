/*
 * Moves object files into the trash folder, lists the files of one object and derives the floors
 * file name of a walk map. The paths FilesOfObject returns have the form MoveToTrash takes, one
 * file a call. No state is kept between calls, so the first two answer from the disk as it is at
 * that moment, while FloorsFileOf works on the text alone.
 */
#include "Editor/ObjectFiles.h"

#include <cerrno>
#include <cstring>

#include "Editor/ObjectFile.h"
#include "Platform/Files/PlatformFiles.h"

namespace ObjectFiles
{
std::string MoveToTrash(std::string const& path)
{
    if (!PlatformFileExists(path.c_str()) || PlatformIsDirectory(path.c_str()))
        return "there is no file " + path;
    if (!PlatformCreateDirectories(TrashFolder))
        return std::string("the trash folder ") + TrashFolder + " cannot be made";
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string target = std::string(TrashFolder) + "/" + name;
    // With Barrel1.CItem already in the trash the next one becomes Barrel1.CItem.1, then .2, up to
    // .9999; after that the move is refused and the source stays.
    for (int n = 1; PlatformFileExists(target.c_str()); ++n)
    {
        if (n > 9999)
            return "the trash holds too many files named " + name;
        target = std::string(TrashFolder) + "/" + name + "." + std::to_string(n);
    }
    if (!PlatformReplaceFile(path.c_str(), target.c_str()))
        return "cannot move " + path + " to " + target + ": " + std::strerror(errno);
    return {};
}

std::vector<std::string> FilesOfObject(std::string const& level, std::string const& cls, std::string const& name)
{
    std::vector<std::string> files;
    if (!ObjectFile::IsSafeName(level) || !ObjectFile::IsSafeName(cls) || !ObjectFile::IsSafeName(name))
        return files;
    const std::string folder = "../Data/Levels/" + level + "/" + cls;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst((folder + "/*").c_str(), data);
    if (!find)
        return files;
    const std::string prefix = name + ".";
    // For "Barrel1" this takes "Barrel1.CItem" but not "Barrel10.CItem" (the dot is part of the
    // prefix) nor "Barrel1.CItem.1" (a second dot).
    do
    {
        const std::string entry = data.name;
        if (!data.isDirectory && entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
            entry.find('.', prefix.size()) == std::string::npos)
            files.push_back(folder + "/" + entry);
    } while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return files;
}

std::string FloorsFileOf(std::string const& walkMap)
{
    // Only the map's side is lowered, so ext must be given in lower case.
    auto endsWith = [&](char const* ext) {
        const std::size_t n = std::strlen(ext);
        if (walkMap.size() < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(walkMap[walkMap.size() - n + i])) != ext[i])
                return false;
        return true;
    };
    if (endsWith(".wps"))
        return walkMap.substr(0, walkMap.size() - 4) + ".fls";
    if (endsWith(".wpm"))
        return walkMap.substr(0, walkMap.size() - 4) + ".flm";
    return walkMap + ".fls";
}
} // namespace ObjectFiles

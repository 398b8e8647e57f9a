/*
 * Gathers the files one level uses in a scratch folder and has the scripts pack that folder. A
 * level's description file is run into the script global o, and the map, sky and texture names are
 * read back from it as strings. Each such name must pass StaysInDataTree before it becomes part of
 * a path. Copying and deleting report no failures, so Build judges its result by comparing the
 * pack file's stat data from before and after. The global o is reused for each entity mesh, so the
 * level's own fields have to be read before the first mesh is loaded.
 */
#include "Editor/LevelPackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Editor/EditorLua.h"
#include "Platform/Files/PlatformFiles.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

extern "C" {
#include <lua.h>
}

namespace LevelPackage
{
namespace
{
struct Entry
{
    std::string name;
    bool folder;
};

// The entries of a folder by lstat, so that a link is seen as a link.
std::vector<Entry> List(std::string const& folder, bool& isLink, std::vector<std::string>* links)
{
    std::vector<Entry> entries;
    isLink = false;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst((folder + "/*.*").c_str(), data);
    if (!find)
        return entries;
    do
    {
        const std::string path = folder + "/" + data.name;
        struct stat st;
        // A link goes into the caller's list, if one was given, and never into the returned
        // entries, so recursion over the entries cannot walk through a link.
        if (lstat(PlatformResolvePath(path.c_str()).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        {
            if (links)
                links->push_back(data.name);
            continue;
        }
        entries.push_back({data.name, data.isDirectory});
    } while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return entries;
}

// A path that lstat cannot read counts as no link, so callers still have to cope with a missing
// file.
bool IsLink(std::string const& path)
{
    struct stat st;
    return lstat(PlatformResolvePath(path.c_str()).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void CopyFile(std::string const& from, std::string const& to, bool makeFolders = false)
{
    if (IsLink(from) || !PlatformFileExists(from.c_str()) || PlatformIsDirectory(from.c_str()))
        return;
    // The source is opened before the target, so a source that cannot be read leaves an existing
    // target untouched.
    std::FILE* in = PlatformOpenFile(from.c_str(), "rb");
    if (!in)
        return;
    if (makeFolders)
    {
        const size_t slash = to.find_last_of('/');
        if (slash != std::string::npos)
            PlatformCreateDirectories(to.substr(0, slash).c_str());
    }
    std::FILE* out = PlatformOpenFile(to.c_str(), "wb");
    if (!out)
    {
        std::fclose(in);
        return;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, out) != n)
            break;
    std::fclose(in);
    std::fclose(out);
}

// A dot before the last separator belongs to a folder and is kept: "a.b/c" stays whole, while
// "a.b/c.tga" becomes "a.b/c".
std::string WithoutExtension(std::string const& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// A string field of a script value, or "" (which names no file).
std::string Field(lua_State* L, std::vector<std::string> const& path)
{
    EditorLua::PushPath(L, path, false);
    std::string text;
    // The type is tested first because lua_tolstring would also accept a number and convert it in
    // place. The length is passed along so that an embedded zero byte survives and is then refused
    // as a control character.
    if (lua_type(L, -1) == LUA_TSTRING)
    {
        size_t n = 0;
        char const* s = lua_tolstring(L, -1, &n);
        text.assign(s, n);
    }
    lua_pop(L, 1);
    return StaysInDataTree(text) ? text : std::string();
}

// The script global `o` becomes a clone of the class and the file is run
// into it, as the level's description files are written to be run.
void LoadDescription(char const* className, std::string const& file)
{
    // Replaces whatever o held before, so Field calls with a path starting at "o" see the
    // description loaded last.
    EditorLua::AssignCall("o", "Clone", {EditorLua::Arg::Glob(className)});
    EditorLua::CallFunction("DoFile", {EditorLua::Arg::Str(file)});
}

void CopyTextures(lua_State* L)
{
    for (char const* key : {"DetailMap", "NormalMap", "CubeMap"})
    {
        const std::string tex = Field(L, {"o", key, "Tex"});
        if (!tex.empty())
            CopyTexture("../Data/Textures/" + tex, "../Data/_Tmp/Textures/" + tex);
    }
}

// Tells one written state of a file from another: a new inode shows a replaced file, size and time
// show one rewritten in place. Two missing files compare equal, since both keep the default
// values.
struct Signature
{
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;
    bool operator==(Signature const& o) const
    {
        return exists == o.exists && inode == o.inode && size == o.size && modified == o.modified;
    }
};

Signature SignatureOf(std::string const& path)
{
    Signature s;
    struct stat st;
    if (stat(PlatformResolvePath(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
        s.exists = true;
        s.inode = st.st_ino;
        s.size = st.st_size;
        // Seconds and nanoseconds are joined into one number: 5 s and 20 ns give 5000000020. Two
        // writes within the same second can therefore still differ.
        s.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}
} // namespace

std::vector<std::string> ListLevels()
{
    std::vector<std::string> levels;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst("../Data/Levels/*.*", data);
    if (!find)
        return levels;
    do
        if (data.isDirectory && data.name[0] != '_')
            levels.emplace_back(data.name);
    while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return levels;
}

void DeleteTree(std::string const& folder)
{
    if (IsLink(folder))
    {
        PlatformDeleteFile(folder.c_str());
        return;
    }
    // A removal that succeeds at once ends the work. Otherwise the contents are deleted first and
    // the same removal is tried again at the end.
    if (PlatformRemoveDirectory(folder.c_str()))
        return;
    bool link = false;
    std::vector<std::string> links;
    for (Entry const& e : List(folder, link, &links))
    {
        const std::string path = folder + "/" + e.name;
        if (!e.folder)
            PlatformDeleteFile(path.c_str());
        else if (e.name[0] != '.')
            DeleteTree(path);
    }
    // Links inside are removed as links.
    for (std::string const& name : links)
        unlink(PlatformResolvePath((folder + "/" + name).c_str()).c_str());
    PlatformRemoveDirectory(folder.c_str());
}

void CopyTree(std::string const& source, std::string const& target)
{
    // Made before the link test, so the target folder exists even when nothing is copied into it.
    PlatformCreateDirectory(target.c_str());
    if (IsLink(source))
        return;
    bool link = false;
    for (Entry const& e : List(source, link, nullptr))
    {
        const std::string from = source + "/" + e.name;
        const std::string to = target + "/" + e.name;
        if (!e.folder)
            CopyFile(from, to);
        else if (e.name[0] != '.')
            CopyTree(from, to);
    }
}

// Extensions are dropped and the three known ones tried, so "glow.tga" also brings "glow.dds". For
// "fire_00" the frames "fire_01" to "fire_98" are copied by recursion, which goes one level deep
// because none of them ends in "_00"; the code then goes on to copy "fire_00" itself.
void CopyTexture(std::string const& source, std::string const& target)
{
    const std::string from = WithoutExtension(source);
    const std::string to = WithoutExtension(target);
    // The target's length is checked too, because its last three characters are cut off without
    // being compared.
    if (from.size() >= 3 && from.compare(from.size() - 3, 3, "_00") == 0 && to.size() >= 3)
    {
        const std::string fromBase = from.substr(0, from.size() - 3);
        const std::string toBase = to.substr(0, to.size() - 3);
        char frame[8];
        for (int i = 1; i <= 98; ++i)
        {
            std::snprintf(frame, sizeof frame, "_%02d", i);
            CopyTexture(fromBase + frame, toBase + frame);
        }
    }
    // A texture named with a folder ("Detail/glow") keeps its folder.
    for (char const* ext : {".bmp", ".tga", ".dds"})
        CopyFile(from + ext, to + ext, true);
}

bool StaysInDataTree(std::string const& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127)
            return false;
    size_t start = 0;
    // Whole path parts are compared: "a/../b" is refused at its second part, while "a..b" passes.
    // After the last part start is one past the size, which ends the loop before compare could
    // throw.
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool Build(std::string const& level)
{
    DeleteTree("../Data/_Tmp");
    lua_State* L = EditorLua::State();
    // StaysInDataTree would accept "a/b", but a level is a single folder name that also names its
    // file and its pack, so separators are refused here.
    if (level.empty() || !L || !StaysInDataTree(level) || level.find_first_of("/\\") != std::string::npos)
        return false;
    for (char const* folder :
         {"../Data/_Tmp", "../Data/_Tmp/Levels", "../Data/_Tmp/Maps", "../Data/_Tmp/Maps/MOPPCode",
          "../Data/_Tmp/Textures", "../Data/_Tmp/Textures/Levels", "../Data/_Tmp/Textures/Special",
          "../Data/_Tmp/Textures/Skies", "../Data/_Tmp/Textures/Skies/LowQuality"})
        PlatformCreateDirectory(folder);

    // Must come before the Field calls below, which read the level's names out of o.
    LoadDescription("CLevel", "../Data/Levels/" + level + "/" + level + ".CLevel");
    const std::string map = Field(L, {"o", "Map"});
    CopyTree("../Data/Levels/" + level, "../Data/_Tmp/Levels/" + level);
    for (std::string const& m : {map, Field(L, {"o", "SkyDome", "Map"}), Field(L, {"o", "SkyDome", "LowQuality", "Map"})})
        if (!m.empty())
            CopyFile("../Data/Maps/" + m, "../Data/_Tmp/Maps/" + m, true);
    std::vector<std::string> skies = {Field(L, {"o", "SkyDome", "LowQuality", "Tex"})};
    // With the low quality texture this makes up to 1 + 4 * 4 = 17 names; a missing field gives an
    // empty string and is skipped below.
    for (int n = 1; n <= 4; ++n)
        for (char const* key : {"Tex_Mask", "Tex_LMap", "Tex1", "Tex2"})
            skies.push_back(Field(L, {"o", "SkyDome", "Layer" + std::to_string(n), key}));
    for (std::string const& sky : skies)
        if (!sky.empty())
            CopyTexture("../Data/Textures/Skies/" + sky, "../Data/_Tmp/Textures/Skies/" + sky);
    // Done while o is still the level; the mesh loop below replaces it.
    CopyTextures(L);
    if (!map.empty())
    {
        // The MOPPCode folder carries the map's full file name and the texture folder the name
        // without extension: for a map "hall.abc" these are "hall.abc" and "hall".
        CopyTree("../Data/Maps/MOPPCode/" + map, "../Data/_Tmp/Maps/MOPPCode/" + map);
        const std::string bare = WithoutExtension(map);
        CopyTree("../Data/Textures/Levels/" + bare, "../Data/_Tmp/Textures/Levels/" + bare);
    }

    PlatformFindData data;
    const std::string entities = "../Data/Levels/" + level + "/MapEntities/";
    if (PlatformFind* find = PlatformFindFirst((entities + "*.EMesh").c_str(), data))
    {
        // The names are collected and the search closed before any description is run.
        std::vector<std::string> files;
        do
            if (!data.isDirectory)
                files.emplace_back(data.name);
        while (PlatformFindNext(find, data));
        PlatformFindClose(find);
        for (std::string const& f : files)
        {
            LoadDescription("EMesh", entities + f);
            CopyTextures(L);
        }
    }

    lua_pushnil(L);
    lua_setglobal(L, "o");
    const std::string pack = "../Data/" + level + ".iwm";
    const Signature before = SignatureOf(pack);
    lua_getglobal(L, "FS");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "CreatePack");
        if (lua_isfunction(L, -1))
        {
            lua_pushlstring(L, pack.data(), pack.size());
            lua_pushstring(L, "../Data/_Tmp");
            lua_pushboolean(L, 1);
            // The call takes the function and its three arguments off the stack; the else branch
            // pops the value that was no function. The last lua_pop is then left with FS.
            if (lua_pcall(L, 3, 0, 0) != 0)
                lua_reporterror(L);
        }
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
    const Signature after = SignatureOf(pack);
    // A pack left by an earlier build exists too, so it counts only when its signature has
    // changed.
    return after.exists && !(after == before);
}
} // namespace LevelPackage

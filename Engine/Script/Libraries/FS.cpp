// FS: the file system for scripts: the virtual file system (GFileMan for
// game data, GFileManAudio for sounds), the pack and zip writers used by the
// tools, plain folder operations and a small text-file writer. Files and
// packs cross as light user data; File_Write and File_Close refuse, with a
// script error, a handle that is no file File_Open handed out and that is
// still open.

#include "Script/Libraries/FS.h"

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptHandles.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Text/String.h"
#include "Platform/Files/PlatformFiles.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// ---------------------------------------------------------------- plain assignments

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// Digits count here but not in IsNameStart, so "a1" is a name and "1a" is not. The cast keeps
// bytes above 127 from reaching std::isalnum as negative values, for which it is undefined.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Moves the caller's own pointer and stops at the terminator, which is not in the set. Newlines
// count as space, so a line that still ends in "\r\n" passes the end check of ParseAssignment.
void SkipSpace(char const*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
}

// A quoted literal with the language's escapes; false on anything odd.
bool ParseQuoted(char const*& p, std::string& out)
{
    // The opening quote is remembered so that the other kind can stand inside unescaped, as in
    // "it's".
    char quote = *p++;
    for (;;)
    {
        char c = *p++;
        // An unclosed literal ends here. p may already stand past the terminator, so a caller must
        // not read it again after false.
        if (c == '\0' || c == '\n' || c == '\r')
            return false;
        if (c == quote)
            return true;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        // A backslash as the last character puts '\0' in c, which falls to the default case and
        // fails there.
        c = *p++;
        switch (c)
        {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        default:
            if (std::isdigit(static_cast<unsigned char>(c)))
            {
                int value = c - '0';
                // One digit is already taken, so at most two more belong to the escape: "\0655"
                // gives character 65, 'A', followed by a plain '5'. A value such as "\300" does
                // not fit a byte and is refused.
                for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i)
                    value = value * 10 + (*p++ - '0');
                if (value > 255)
                    return false;
                out += static_cast<char>(value);
                break;
            }
            return false;
        }
    }
}

// Tells which field of ParsedLine holds the value; Nil needs none.
enum class ValueKind
{
    Nil,
    Boolean,
    Number,
    String
};

// Only the field that kind selects has a meaning. ParseAssignment appends to target and text, so
// it needs a fresh object for each line.
struct ParsedLine
{
    std::string target;
    ValueKind kind = ValueKind::Nil;
    bool boolean = false;
    double number = 0;
    std::string text;
};

// Walks the line once with p and may leave out half filled when it returns false. "a.b = 3.5; --
// x" gives target "a.b", kind Number and number 3.5; the semicolon and the comment are checked but
// not kept.
bool ParseAssignment(char const* line, ParsedLine& out)
{
    char const* p = line;
    SkipSpace(p);
    // Target: names joined by dots.
    for (;;)
    {
        // Tested again after each dot, so "a..b" and "a. = 1" fail.
        if (!IsNameStart(*p))
            return false;
        while (IsNameChar(*p))
            out.target += *p++;
        if (*p != '.')
            break;
        out.target += *p++;
    }
    SkipSpace(p);
    // No space may stand around a dot: "a . b = 1" leaves the loop with target "a" and fails here
    // on the '.'.
    if (*p++ != '=')
        return false;
    SkipSpace(p);

    if (*p == '"' || *p == '\'')
    {
        if (!ParseQuoted(p, out.text))
            return false;
        out.kind = ValueKind::String;
    }
    else if (p[0] == '[' && p[1] == '[')
    {
        // The first "]]" ends the literal, so the text cannot contain that pair. Nothing between
        // the brackets is treated as an escape.
        char const* end = std::strstr(p + 2, "]]");
        if (!end)
            return false;
        char const* start = p + 2;
        // As in Lua, a newline directly after the opening brackets is not part of the text.
        if (*start == '\n')
            ++start;
        out.text.assign(start, end);
        out.kind = ValueKind::String;
        p = end + 2;
    }
    else if (IsNameStart(*p))
    {
        std::string word;
        // Takes the longest name before comparing, so "trueish" is not read as true. Any other
        // word is refused, which means a value cannot refer to another variable or call a
        // function.
        while (IsNameChar(*p))
            word += *p++;
        if (word == "true" || word == "false")
        {
            out.kind = ValueKind::Boolean;
            out.boolean = word == "true";
        }
        else if (word == "nil")
            out.kind = ValueKind::Nil;
        else
            return false;
    }
    else
    {
        char const* start = p;
        // A "--" after the first character starts a comment, so "5--note" yields "5". A number may
        // begin with a single minus.
        while (*p && *p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && !(p[0] == '-' && p[1] == '-' && p != start))
            ++p;
        std::string number(start, p);
        // The character filter keeps out forms that std::strtod would accept but the format does
        // not, such as "0x1F" or "-inf". An empty value, as in "a =", also ends here.
        if (number.empty() || number.find_first_not_of("0123456789.eE+-") != std::string::npos)
            return false;
        char* end = nullptr;
        out.number = std::strtod(number.c_str(), &end);
        // The whole text must be used up: for "1-2" the conversion stops at the minus and the line
        // is refused.
        if (!end || *end != '\0')
            return false;
        out.kind = ValueKind::Number;
    }

    SkipSpace(p);
    if (*p == ';')
        ++p;
    SkipSpace(p);
    // One semicolon at most has been skipped, so "a = 1;;" and "a = 1 2" both fail.
    return *p == '\0' || (p[0] == '-' && p[1] == '-');
}

// ---------------------------------------------------------------- helpers

// The files File_Open handed out and File_Close has not closed yet.
ScriptHandles<GFile>& OpenFiles()
{
    // Created at the first call and shared by File_Open, File_Write and File_Close, which must all
    // look in the same set.
    static ScriptHandles<GFile> files;
    return files;
}

// The common body of FindFiles and FindAudioFiles, which differ only in the manager. Without a
// mask, or with both switches zero, the script gets an empty table rather than nil.
int FindFilesIn(lua_State* L, GFileManager& manager)
{
    Script s(L, 0);
    char const* mask = s.GetString(1, nullptr);
    int files = s.GetInt(2, 0);
    int folders = s.GetInt(3, 0);
    // The two switches become a bit set: files alone give 2, folders alone 4, both 6.
    std::uint32_t flags = (files ? 2u : 0u) | (folders ? 4u : 0u);
    DynamicArray<String> list;
    if (mask && flags)
        manager.FindFiles(mask, list, flags);
    int table = s.NewTable();
    for (int i = 0; i < list.count; ++i)
    {
        // Script arrays start at 1, hence i + 1. The key goes on the stack before the value, and a
        // null name becomes "" so that the array has no hole.
        s.PushInt(i + 1);
        char const* name = list.data[i].AsChar();
        s.PushString(name ? name : "");
        s.SetTable(table);
    }
    // Must come after the loop, which reads the names out of the list.
    GFileManager::ClearFiles(list);
    return 1;
}

// ---------------------------------------------------------------- the library

int CreateDirectory(lua_State* L)
{
    Script s(L, 0);
    char const* path = s.GetString(1, nullptr);
    // The answer is the number 1 or 0, not a boolean. Lua treats 0 as true, so a script has to
    // compare it with 1.
    s.PushInt(path && PlatformCreateDirectory(path) ? 1 : 0);
    return 1;
}

int FindFiles(lua_State* L) { return FindFilesIn(L, GFileMan); }
int FindAudioFiles(lua_State* L) { return FindFilesIn(L, GFileManAudio); }

int DeleteFiles(lua_State* L)
{
    Script s(L, 0);
    char const* folder = s.GetString(1, nullptr);
    if (!folder)
        return 0;
    DynamicArray<String> list;
    std::string mask = std::string(folder) + "*.*";
    // 2 is the files bit of FindFilesIn, so folders are not asked for.
    GFileMan.FindFiles(mask.c_str(), list, 2);
    for (int i = 0; i < list.count; ++i)
    {
        char const* name = list.data[i].AsChar();
        // Adding a null pointer to a std::string is undefined, so such an entry is passed over.
        if (!name)
            continue;
        std::string path = std::string(folder) + name;
        PlatformDeleteFile(path.c_str());
    }
    GFileManager::ClearFiles(list);
    return 0;
}

// Looks for the first line that contains "BaseObj" and carries out its assignment. The script gets
// no return value; the result is the global that the line names.
int GetBaseObjInfo(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (!name)
        return 0;
    GFile* file = GFileMan.CreateFileReader(name, "rb");
    if (!file)
        return 0;
    char line[1024];
    std::string found;
    bool have = false;
    for (;;)
    {
        // The limit of 1023 leaves the last byte of the buffer for the terminator written at
        // line[n].
        int n = file->GetS(line, 1023);
        if (n <= 0)
            break;
        line[n] = '\0';
        if (std::strstr(line, "BaseObj"))
        {
            found = line;
            have = true;
            break;
        }
    }
    // Closed before the script state is touched, so that an error raised there cannot leave the
    // file open.
    GFileMan.Close(file);
    if (have)
        AssignBaseObjLine(s, found.c_str());
    return 0;
}

// Packs without compression and with an empty prefix unless arguments 3 and 4 say otherwise.
// Without a pack name or folder the call does nothing.
int CreatePack(lua_State* L)
{
    Script s(L, 0);
    char const* pack = s.GetString(1, nullptr);
    char const* folder = s.GetString(2, nullptr);
    bool compress = s.GetBool(3, false);
    char const* prefix = s.GetString(4, nullptr);
    if (pack && folder)
        GPack::Make(pack, folder, compress, prefix ? prefix : "");
    return 0;
}

int ExtractPack(lua_State* L)
{
    Script s(L, 0);
    char const* pack = s.GetString(1, nullptr);
    char const* folder = s.GetString(2, nullptr);
    if (pack && folder)
        GPack::Extract(pack, folder);
    return 0;
}

// Gives no result back, unlike CreateDirectory, so a script cannot tell from the call whether the
// folder is gone.
int RemoveDirectory(lua_State* L)
{
    Script s(L, 0);
    if (char const* path = s.GetString(1, nullptr))
        PlatformRemoveDirectory(path);
    return 0;
}

// No handle goes back to the script and CloseZIP takes none: GFileMan itself keeps track of the
// archive. CreatePAK and ClosePAK pair up in the same way.
int CreateZIP(lua_State* L)
{
    Script s(L, 0);
    if (char const* name = s.GetString(1, nullptr))
        GFileMan.CreateZIP(name);
    return 0;
}

int CloseZIP(lua_State*)
{
    GFileMan.CloseZIP();
    return 0;
}

int CreatePAK(lua_State* L)
{
    Script s(L, 0);
    if (char const* name = s.GetString(1, nullptr))
        GFileMan.CreatePAK(name);
    return 0;
}

int ClosePAK(lua_State*)
{
    GFileMan.ClosePAK();
    return 0;
}

// The writer is entered in OpenFiles on its way to the script; without that entry File_Write and
// File_Close would refuse it. A missing name opens nothing and yields null.
int File_Open(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    s.PushLightUD(name ? OpenFiles().Give(GFileMan.CreateFileWriter(name, "wp")) : nullptr);
    return 1;
}

int File_Write(lua_State* L)
{
    Script s(L, 0);
    GFile* file = OpenFiles().Arg(L, 1, "FS.File_Write", "file of FS.File_Open");
    // GetString serves only as the check of argument 2. The text itself is fetched below with its
    // length, so zero bytes inside it are written too.
    if (!s.GetString(2, nullptr) || !file)
        return 0;
    std::size_t length = 0;
    char const* text = lua_tolstring(L, 2, &length);
    // Only the last character is looked at: "abc\n" writes "abc" and then "\r\n", while line ends
    // further inside stay as they are. The length is tested first because empty text has no last
    // character.
    if (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
    {
        file->Write(text, static_cast<int>(length - 1));
        file->Write("\r\n", 2);
    }
    else if (length > 0)
        file->Write(text, static_cast<int>(length));
    return 0;
}

int File_Close(lua_State* L)
{
    if (GFile* file = OpenFiles().Arg(L, 1, "FS.File_Close", "file of FS.File_Open"))
    {
        // The entry is removed before the file is closed, so OpenFiles never holds a closed file
        // and a second File_Close with the same handle is refused.
        OpenFiles().Take(file);
        GFileMan.Close(file);
    }
    return 0;
}

int File_Exist(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    s.PushBool(name && GFileMan.FileExist(name));
    return 1;
}

// A missing name gives 0, which a script cannot tell from an empty file.
int File_GetSize(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    s.PushNumber(name ? GFileMan.FileSize(name) : 0);
    return 1;
}

// Shared by RegisterPack and CheckPack. The new pack is handed straight to GFileMan, and from then
// on only the pointer that comes back is used; null means there is nothing to unregister.
GPack* RegisterNewPack(char const* packFile, char const* folder)
{
    if (!packFile || !folder)
        return nullptr;
    GPack* pack = GFileMan.RegisterPack(new GPack, packFile, folder, false);
    if (pack)
        pack->SetUseSharedBuffer(false); // its entries always get blocks of their own
    return pack;
}

int RegisterPack(lua_State* L)
{
    Script s(L, 0);
    char const* packFile = s.GetString(1, nullptr);
    char const* folder = s.GetString(2, nullptr);
    s.PushLightUD(RegisterNewPack(packFile, folder));
    return 1;
}

// Expects the pointer that RegisterPack returned; null or a missing argument does nothing.
int UnregisterPack(lua_State* L)
{
    Script s(L, 0);
    if (GPack* pack = static_cast<GPack*>(s.GetLightUD(1, nullptr)))
        GFileMan.UnregisterPack(pack);
    return 0;
}

// Tests a pack by really registering it and removing it again at once. After the removal the
// pointer is compared with null and must not be followed.
int CheckPack(lua_State* L)
{
    Script s(L, 0);
    char const* packFile = s.GetString(1, nullptr);
    char const* folder = s.GetString(2, nullptr);
    GPack* pack = RegisterNewPack(packFile, folder);
    if (pack)
        GFileMan.UnregisterPack(pack);
    s.PushBool(pack != nullptr);
    return 1;
}

// Reads both arguments and drops them, so existing script calls run without effect.
int MultiLog(lua_State* L)
{
    Script s(L, 0);
    s.GetInt(1, 0);
    s.GetString(2, nullptr);
    return 0;
}

// Rewrites a ".miw" mesh package in place with the tangents of every mesh;
// a package that cannot be read whole is left as it is.
int PreprocessMIW(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (!name || !std::strstr(name, ".miw"))
        return 0;
    int stored = 0;
    DynamicArray<WorldMesh*> meshes = World::LoadMeshPakArray(name, &stored);
    // stored is the count reported by the package. If it says 10 and 9 were loaded, saving would
    // lose the tenth mesh, so nothing is written; an empty package is not written either.
    if (meshes.count > 0 && meshes.count == stored)
    {
        for (int i = 0; i < meshes.count; ++i)
            meshes[i]->SetupTangents();
        World::SaveMeshPakArray(name, meshes);
    }
    // The loaded meshes belong to this function. They are deleted on both paths, and only after
    // the save that reads them.
    for (int i = 0; i < meshes.count; ++i)
        delete meshes[i];
    return 0;
}

// Pairs the names scripts use with the functions. The null row marks the end for code that walks
// the table and must stay last.
luaL_Reg const kFS[] = {
    {"PreprocessMIW", PreprocessMIW},
    {"CreateDirectory", CreateDirectory},
    {"FindFiles", FindFiles},
    {"FindAudioFiles", FindAudioFiles},
    {"DeleteFiles", DeleteFiles},
    {"GetBaseObjInfo", GetBaseObjInfo},
    {"CreatePack", CreatePack},
    {"ExtractPack", ExtractPack},
    {"RemoveDirectory", RemoveDirectory},
    {"CreateZIP", CreateZIP},
    {"CloseZIP", CloseZIP},
    {"CreatePAK", CreatePAK},
    {"ClosePAK", ClosePAK},
    {"File_Open", File_Open},
    {"File_Write", File_Write},
    {"File_Close", File_Close},
    {"File_Exist", File_Exist},
    {"File_GetSize", File_GetSize},
    {"RegisterPack", RegisterPack},
    {"UnregisterPack", UnregisterPack},
    {"CheckPack", CheckPack},
    {"MultiLog", MultiLog},
    {nullptr, nullptr},
};
} // namespace

// The globals are touched only after the whole line has been accepted, so a bad tail as in "a = 1
// x" leaves the old value of a in place.
bool AssignBaseObjLine(Script& script, char const* line)
{
    lua_State* L = script.GetState();
    if (!L || !line)
        return false;
    ParsedLine parsed;
    if (!ParseAssignment(line, parsed))
    {
        // The line is passed as an argument and not as the format, so percent signs in it have no
        // effect.
        lua_pushfstring(L, "FS.GetBaseObjInfo: not a plain assignment: %s", line);
        lua_reporterror(L);
        return false;
    }
    // Every case pushes exactly one value, the one SetGlobalValue then stores under the target
    // with its dots.
    switch (parsed.kind)
    {
    case ValueKind::Nil: lua_pushnil(L); break;
    case ValueKind::Boolean: lua_pushboolean(L, parsed.boolean); break;
    case ValueKind::Number: lua_pushnumber(L, parsed.number); break;
    // Passing the length keeps a zero byte that came from a "\0" escape.
    case ValueKind::String: lua_pushlstring(L, parsed.text.data(), parsed.text.size()); break;
    }
    script.SetGlobalValue(parsed.target.c_str());
    return true;
}

luaL_Reg const* GetFSLibrary() { return kFS; }

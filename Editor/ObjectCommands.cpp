/*
 * Carries out the object trees' actions by calling the scripts' GObjects and Editor tables through
 * EditorLua and by moving files to the trash with ObjectFiles. Rename and DeleteObject note
 * whether a file exists before the scripts run, and touch files only afterwards. A few helpers
 * read and set fields of global Lua tables straight through the C API and leave the Lua stack at
 * the height they found. Messages go through ShowBox, whose handler is shared by the whole
 * namespace and has to be set first if real boxes are to appear.
 */
#include "Editor/ObjectCommands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Editor/EditorLua.h"
#include "Editor/ObjectFile.h"
#include "Editor/ObjectFiles.h"
#include "Platform/Files/PlatformFiles.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"

namespace ObjectCommands
{
using EditorLua::Arg;

namespace
{
Box gBox = nullptr;

// A field of a global table set (or cleared) through the API.
void SetField(std::string const& global, char const* field, std::string const* text)
{
    // Without a Lua state nothing changes. The global is fetched raw, so no metamethod of the
    // globals table runs, and a global that is not a table is left as it is.
    lua_State* L = GScript.GetState();
    if (!L)
        return;
    lua_pushlstring(L, global.data(), global.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1))
    {
        // A null text assigns nil, which removes the field, while an empty text stores an empty
        // string. SaveAsTemplate needs the difference when it puts BaseObj back.
        if (text)
            lua_pushlstring(L, text->data(), text->size());
        else
            lua_pushnil(L);
        lua_setfield(L, -2, field);
    }
    lua_pop(L, 1);
}

// False stands for three cases alike: no Lua state, a global that is not a table, and a nil field.
// A field holding the value false counts as present.
bool HasField(std::string const& global, char const* field)
{
    lua_State* L = GScript.GetState();
    if (!L)
        return false;
    lua_pushlstring(L, global.data(), global.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    bool has = false;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, field);
        has = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return has;
}

// The text of Templates[file].BaseObj; false when the template is not there.
bool TemplateBase(std::string const& file, std::string& base)
{
    // Templates is looked up by file name with its extension, as SaveAsTemplate passes it. An
    // entry whose BaseObj is not a string gives true with an empty base; when the answer is false,
    // base is left untouched.
    lua_State* L = GScript.GetState();
    if (!L)
        return false;
    lua_getglobal(L, "Templates");
    bool found = false;
    if (lua_istable(L, -1))
    {
        lua_pushlstring(L, file.data(), file.size());
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            found = true;
            lua_getfield(L, -1, "BaseObj");
            base = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// The equal lengths let one index serve both strings. The casts keep bytes above 127 from reaching
// tolower as negative values, which it does not accept.
bool SameIgnoringCase(std::string const& a, std::string const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void Report(std::string const& text) { ShowBox(text.c_str(), "", MessageBoxOk | MessageBoxIconError); }
} // namespace

void SetBox(Box box) { gBox = box; }

// With no handler set, the text goes to stderr and the default answer for the flags comes back, so
// callers go on without waiting for a user.
int ShowBox(char const* text, char const* caption, unsigned flags)
{
    if (gBox)
        return gBox(text, caption, flags);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return MessageBoxDefaultAnswer(flags);
}

// Opening for reading is the test, so a file that cannot be opened counts as missing. ObjectPath
// returns an empty path for a refused name, and then the disk is not touched.
bool ObjectFileExists(std::string const& name, std::string const& cls)
{
    const std::string path = ObjectFile::ObjectPath(EditorLua::LevelName(), cls, name);
    if (path.empty())
        return false;
    std::FILE* f = PlatformOpenFile(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Refusals are settled before anything changes. Once the scripts have renamed the object the
// result is Renamed, even if a file step below fails and is reported.
RenameResult Rename(std::string const& oldName, std::string const& cls, std::string const& newName)
{
    if (cls.empty() || cls == "_CLevel" || cls == "CPlayer" || !ObjectFile::IsAcceptedObjectName(newName))
        return RenameResult::Refused;
    if (EditorLua::GlobalExists(newName))
    {
        ShowBox("This name is already used.", "", MessageBoxOk);
        return RenameResult::InUse;
    }
    const bool saved = ObjectFileExists(oldName, cls);
    const std::string oldFile = ObjectFile::ObjectPath(EditorLua::LevelName(), cls, oldName);
    // A call that ran may still have changed nothing, so the new global must exist before the old
    // file is moved.
    if (!EditorLua::CallMethod("GObjects", "Rename", {Arg::Glob(oldName), Arg::Str(newName)}).ran ||
        !EditorLua::GlobalExists(newName))
        return RenameResult::Failed;
    if (saved)
    {
        // MoveToTrash returns an error text, empty on success. The save under the new name goes
        // ahead either way.
        const std::string moved = ObjectFiles::MoveToTrash(oldFile);
        if (!moved.empty())
            Report("The file of " + oldName + " was not moved to the trash: " + moved);
        const EditorLua::Result r =
            EditorLua::CallMethod("GObjects", "SaveToCurrentLevel", {Arg::Glob(newName), Arg::Bool(true)});
        if (!r.ran)
            Report("The object " + newName + " was not saved: " + r.error);
    }
    return RenameResult::Renamed;
}

// The level name "NoName" stands for having no level. That case gets a box, while an unknown name
// or the player's object is refused silently.
bool SaveObject(std::string const& shown)
{
    if (EditorLua::LevelName() == "NoName")
    {
        ShowBox("You must first create level.", "", MessageBoxOk);
        return false;
    }
    if (shown.empty() || !EditorLua::GlobalExists(shown) || EditorLua::GlobalField(shown, "_Class") == "CPlayer")
        return false;
    const EditorLua::Result r = EditorLua::CallMethod("GObjects", "SaveToCurrentLevel", {Arg::Glob(shown), Arg::Bool(true)});
    if (!r.ran)
    {
        Report("The object " + shown + " was not saved: " + r.error);
        return false;
    }
    return true;
}

bool SaveEngineEntity()
{
    if (EditorLua::LevelName() == "NoName")
    {
        ShowBox("You must first create level.", "", MessageBoxOk);
        return false;
    }
    if (!EditorLua::GlobalExists("EdEntity") || !HasField("EdEntity", "_MapEntity"))
        return false;
    const EditorLua::Result r =
        EditorLua::CallMethod("GObjects", "SaveToCurrentLevel", {Arg::Glob("EdEntity"), Arg::Bool(true)});
    if (!r.ran)
    {
        Report("EdEntity was not saved: " + r.error);
        return false;
    }
    return true;
}

bool ResetObject(std::string const& name, std::string const& cls)
{
    if (cls.empty() || cls == "CPlayer" || cls == "_CLevel")
        return false;
    if (!ObjectFileExists(name, cls))
    {
        ShowBox("Object is not saved!", "", MessageBoxOk);
        return false;
    }
    if (!EditorLua::CallMethod("GObjects", "ResetObject", {Arg::Glob(name)}).ran)
        return false;
    // The selection is set to the table the global holds now, because one fetched before the reset
    // could be out of date. If the global is gone, SelObj becomes nil.
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Editor");
    if (lua_istable(L, -1))
    {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_setfield(L, -2, "SelObj");
    }
    lua_pop(L, 1);
    return true;
}

void DeleteObject(std::string const& name, std::string const& cls)
{
    // Noted before the object is killed. The kill does not wait for the question below: answering
    // no keeps the files, not the object.
    const bool saved = ObjectFileExists(name, cls);
    EditorLua::CallMethod("GObjects", "ToKill", {Arg::Glob(name)});
    EditorLua::CallMethod("GObjects", "DeleteKilled", {});
    EditorLua::CallMethod("Editor", "SelectObject", {Arg::None(), Arg::Bool(true)});
    if (!saved)
        return;
    if (ShowBox("Remove object files from the level?", name.c_str(), MessageBoxYesNo) != MessageBoxAnswerYes)
        return;
    // A failed move is reported and the loop goes on to the next file.
    for (std::string const& file : ObjectFiles::FilesOfObject(EditorLua::LevelName(), cls, name))
    {
        const std::string moved = ObjectFiles::MoveToTrash(file);
        if (!moved.empty())
            Report("Not moved to the trash: " + moved);
    }
}

bool SaveAsTemplate(std::string const& object, std::string const& chosen)
{
    const std::string path = DataTreePath(chosen);
    if (path.empty() || !ObjectFile::IsWritablePath(path))
    {
        Report("A template must be saved inside the data folder: " + chosen);
        return false;
    }
    if (!EditorLua::GlobalExists(object))
        return false;
    // "../Data/Templates/Foo.CActor" splits into the folder "../Data/Templates", the file
    // "Foo.CActor" and the bare name "Foo".
    const std::size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::size_t dot = file.find_last_of('.');
    const std::string bare = dot == std::string::npos ? file : file.substr(0, dot);
    std::string existingBase;
    const bool existed = TemplateBase(file, existingBase);
    if (existed && ShowBox("This template name is already used.\nDo you want to save?", "Warning", MessageBoxYesNo) !=
                       MessageBoxAnswerYes)
        return false;
    // An absent BaseObj and an empty one must be told apart when the field is restored, and the
    // text alone cannot do that.
    const bool hadBase = HasField(object, "BaseObj");
    const std::string base = EditorLua::GlobalField(object, "BaseObj");
    // A template saved over the object's own base keeps that base's base.
    if (existed && SameIgnoringCase(file, base))
        SetField(object, "BaseObj", &existingBase);
    SetField(object, "_Name", &bare);
    const EditorLua::Result saved = EditorLua::CallFunction("SaveObj", {Arg::Str(path), Arg::Glob(object), Arg::Bool(true)});
    // Whatever happened, the object gets its own name and base back.
    SetField(object, "_Name", &object);
    SetField(object, "BaseObj", hadBase ? &base : nullptr);
    if (!saved.ran)
    {
        Report("The template " + file + " was not saved: " + saved.error);
        return false;
    }
    EditorLua::CallFunction("LoadTML", {Arg::Str(folder), Arg::Str(file)});
    return true;
}

std::string EntityKindLabel(int kind, bool mapMesh, bool hasBody)
{
    // The position is the kind number, so 3 gives "ParticleFX"; moving an entry would relabel its
    // kind. Numbers outside 0 to 11 fall through to decimal text.
    static char const* const kNames[] = {"None",  "EMesh",  "Light",       "ParticleFX", "Model", "Region",
                                         "Decal", "EVolumetric", "Billboard", "Environment", "Trail", "Sound"};
    if (kind == 1 && hasBody)
        return "EMeshPhysical";
    if (kind == 1 && mapMesh)
        return "EMeshFixed";
    if (kind >= 0 && kind < int(sizeof kNames / sizeof kNames[0]))
        return kNames[kind];
    return std::to_string(kind);
}

std::string DataTreePath(std::string const& chosen)
{
    if (chosen.empty())
        return {};
    if (chosen[0] != '/')
    {
        // Already relative: it must name the data tree.
        return ObjectFile::IsWritablePath(chosen) ? chosen : std::string();
    }
    char data[PATH_MAX];
    if (!realpath("../Data", data))
        return {};
    // The chosen file may not exist yet: its folder must.
    const std::size_t slash = chosen.find_last_of('/');
    // A file directly under "/" has its slash at 0, and the folder must then be "/" rather than an
    // empty string.
    const std::string folder = chosen.substr(0, slash == 0 ? 1 : slash);
    char where[PATH_MAX];
    if (!realpath(folder.c_str(), where))
        return {};
    const std::string root(data), at(where);
    // The slash is part of the comparison so that "/g/Data2" does not pass as lying inside
    // "/g/Data".
    if (at != root && at.compare(0, root.size() + 1, root + "/") != 0)
        return {};
    // With the root "/g/Data", the choice "/g/Data/Levels/a.CBox" leaves "Levels/" here and ends
    // as "../Data/Levels/a.CBox".
    const std::string inside = at.size() > root.size() ? at.substr(root.size() + 1) + "/" : std::string();
    return "../Data/" + inside + chosen.substr(slash + 1);
}
} // namespace ObjectCommands

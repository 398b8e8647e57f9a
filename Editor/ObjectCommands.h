#pragma once

// What the object trees do to a script object of the level: rename, save,
// reset, delete and save as a template. Each action calls the editor layer
// of the scripts through the API (EditorLua) and moves files with
// ObjectFiles; every failure reaches the user in a box. Kept free of
// windows so that the rules can be tested without a display.

#include <string>

namespace ObjectCommands
{
// The boxes: text, caption ("" for the application's title), flags of
// Platform/Window/MessageBox.h; the answer. The editor sets its own.
using Box = int (*)(char const* text, char const* caption, unsigned flags);
void SetBox(Box box);
int ShowBox(char const* text, char const* caption, unsigned flags);

// The object's file exists ("../Data/Levels/<level>/<class>/<name>.<class>").
bool ObjectFileExists(std::string const& name, std::string const& cls);

enum class RenameResult
{
    Refused, // empty, first byte not "A" to "z", or not a file name: nothing changes
    InUse,   // "This name is already used."
    Failed,  // the scripts refused or raised; reported
    Renamed,
};
// Renames the object O of class cls to N: GObjects:Rename, then, when O was
// saved, its file goes to the trash and N is saved.
RenameResult Rename(std::string const& oldName, std::string const& cls, std::string const& newName);

// Command 10: saves the object shown in the property inspector (its
// "_Class" must not be "CPlayer"); without a level "You must first create
// level.". False when nothing was saved.
bool SaveObject(std::string const& shown);
// Command 10 with nothing selected: EdEntity when it stands for a map
// entity.
bool SaveEngineEntity();
// Command 8: the object read again from its file; "Object is not saved!"
// when it has none.
bool ResetObject(std::string const& name, std::string const& cls);
// Command 14: the object goes; when it was saved and the user agrees, its
// files go to the trash (each failed move is reported).
void DeleteObject(std::string const& name, std::string const& cls);

// Commands 11 and 12 after the file dialog: the object T saved as the
// template file at path (inside the data tree). The object's "_Name" and
// "BaseObj" are restored whatever the save did. False when it was not
// saved (reported).
bool SaveAsTemplate(std::string const& object, std::string const& path);

// The path of a chosen file as the data tree names it ("../Data/..."), or
// "" when the file lies outside the data tree.
std::string DataTreePath(std::string const& chosen);

// The entity tree's group of an entity: its kind's name, "EMeshFixed" for a
// mesh of the level's map, "EMeshPhysical" for a mesh with a physics body
// (which wins), any other kind number as its decimal text.
std::string EntityKindLabel(int kind, bool mapMesh, bool hasBody);
} // namespace ObjectCommands

#pragma once

// The level's object files and templates: each holds one script object as
// data, a table constructor of literal keys and values:
//
//   -- Barrel1.CItem
//   {
//       BaseObj = "Barrel.CItem",
//       Health = 100,
//       Pos = {_Class = "Vector", X = 1, Y = 0, Z = 4},
//       Points = {"x", "y"},
//       ["3D"] = true,
//   }
//
// Values are strings (double or single quotes, C escapes and \ddd), finite
// numbers, true, false and tables; keys are names, [string] or [number],
// or none (the next array index). A leading "return" is accepted. Nothing
// in a file is ever run: the reader builds the table through the API.
// Keys that begin with "_" are run-time fields and are not written, except
// "_Name" and "_Class"; functions and other values that are not data are
// skipped.

#include <cstddef>
#include <string>

struct lua_State;

namespace ObjectFile
{
// Nesting deeper than this is refused (reading and writing).
constexpr int MaxDepth = 32;
// More values than this in one file are refused.
constexpr int MaxValues = 200000;
// Larger files are refused.
constexpr std::size_t MaxFileSize = 8u << 20;

// Reads the text and pushes the table; false (nothing pushed, the reason in
// error) on anything that is not the format.
bool Read(lua_State* L, char const* text, std::size_t size, std::string& error);
// Writes the table at the stack index as text; false (the reason in error)
// for a table nested too deep or holding itself, or a number that is not
// finite.
bool Write(lua_State* L, int index, std::string& text, std::string& error);

// A name that may stand as one component of a path (a level, a class, an
// object or a template name): not empty, no "/", "\", "..", "*", "?", ":",
// control characters, and not "." alone.
bool IsSafeName(std::string const& name);
// The file of an object: "../Data/Levels/" + level + "/" + cls + "/" +
// name + "." + cls; empty when a component is not a safe name.
std::string ObjectPath(std::string const& level, std::string const& cls, std::string const& name);
// A new object name as the trees accept it in a rename: not empty, its first
// byte "A" to "z", and a safe name.
bool IsAcceptedObjectName(std::string const& name);
// A path the object writer accepts: inside the data tree (relative, no
// "..", after an optional "../Data/"), without wildcards, ending in a file
// name.
bool IsWritablePath(std::string const& path);

// Registers the script library OBJFILE: Read(path) gives the table or nil
// and the reason; Write(path, table) gives true or nil and the reason (the
// folders are made; the file is replaced in one step); SafeName(text) and
// ObjectPath(level, class, name) (nil for an unsafe name) as above.
void RegisterLibrary(lua_State* L);
} // namespace ObjectFile

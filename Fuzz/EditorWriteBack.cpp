// Typed values of the Properties pane written back into a fixed script
// object: the input picks a row of the object and gives the text typed
// into it. Whatever is typed, only the object (and the scratch global
// "old", cleared again) may change: a sentinel global and the set of
// globals stay as they were, and the Lua stack is balanced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Editor/PropertyItems.h"
#include "Editor/WriteBack.h"
#include "Script/LuaCompat.h"

using namespace PropertyItems;

namespace
{
char const kObject[] = R"(
function Clone(t)
    if type(t) ~= "table" then return t end
    local c = {}
    for k, v in pairs(t) do c[k] = Clone(v) end
    return c
end
Sentinel = 12345
Spark = {Size = 2}
TPart = {s_Editor = {Kind = {"ComboBox", {"A|1", "B|2"}}, ["Kind.OnChangeRefresh"] = "Note"}}
Obj = {
    _Name = "Obj", Health = 40, Lit = true, Name = "n",
    Pos = {_Class = "Vector", X = 0, Y = 0, Z = 0, Set = function(s, a, b, c) s.X, s.Y, s.Z = a, b, c end},
    Rot = {_Class = "Quaternion", W = 0, X = 0, Y = 0, Z = 1, FromEuler = function(s, a, b, c) s.E = {a, b, c} end},
    Tint = {_Class = "Color", R = 1, G = 2, B = 3, Set = function(s, r, g, b) s.R, s.G, s.B = r, g, b end},
    Points = {"x", "y", "z"},
    Parts = {{n_name = "@TPart", Kind = 1, Note = "q"}},
    ["3D"] = {Depth = 1},
    Quality = 5,
    s_Editor = {["Points.[new]"] = {"TextEdit"}, Quality = {"ComboBox", {"Low|1", "High|5"}}},
}
function Obj:Apply(old) self.applied = (self.applied or 0) + 1 end
)";

void Flatten(std::vector<Row> const& rows, std::vector<Row const*>& out)
{
    for (Row const& r : rows)
    {
        out.push_back(&r);
        Flatten(r.children, out);
    }
}

std::set<std::string> GlobalNames(lua_State* L)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        if (lua_type(L, -2) == LUA_TSTRING)
            names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return names;
}

void Quiet(lua_State*, char const*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_compat50(L);
    if (luaL_dostring(L, kObject) != 0)
        std::abort();
    // Nothing typed may reach the process or the files.
    lua_pushnil(L);
    lua_setglobal(L, "os");
    lua_pushnil(L);
    lua_setglobal(L, "io");
    const std::set<std::string> before = GlobalNames(L);

    const ObjectView view = ReadObject(L, "Obj", Quiet);
    std::vector<Row const*> rows;
    Flatten(view.properties, rows);
    if (rows.empty())
        std::abort();
    // Up to four edits, one a line: a row byte, then the text.
    std::size_t at = 0;
    for (int edit = 0; edit < 4 && at < size; ++edit)
    {
        Row const& row = *rows[data[at++] % rows.size()];
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string text(reinterpret_cast<char const*>(data + at), end - at);
        at = end + 1;
        EditTarget target;
        target.objectName = "Obj";
        target.keys = row.keys;
        target.newRow = row.isNewRow;
        target.kind = row.kind;
        target.labels = &row.labels;
        target.hasSibling = [](std::string const& s) { return s.size() % 2 == 0; };
        const int top = lua_gettop(L);
        WriteBack(L, target, text);
        if (lua_gettop(L) != top)
            __builtin_trap();
        // The object is read again as the pane would after the edit.
        ReadObject(L, "Obj", Quiet);
    }
    lua_getglobal(L, "Sentinel");
    if (lua_tonumber(L, -1) != 12345)
        __builtin_trap();
    lua_pop(L, 1);
    if (GlobalNames(L) != before)
        __builtin_trap();
    lua_close(L);
    return 0;
}

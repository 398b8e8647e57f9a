// Property paths with dots, digits and brackets: the input gives the keys
// of a script object (string keys such as "a.b", "3D", "[new]", "01" and
// number keys), nested as it says, and description paths for them. Every
// row the pane reads leads back, by its typed keys, to the value it shows,
// and a text written back through a string row lands at exactly those keys
// and nowhere else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Editor/PropertyItems.h"
#include "Editor/WriteBack.h"
#include "Script/LuaCompat.h"

using namespace PropertyItems;

namespace
{
void Quiet(lua_State*, char const*) {}

// Pushes the raw value at the keys from the global Obj.
void PushValue(lua_State* L, KeyPath const& keys)
{
    lua_getglobal(L, "Obj");
    PushAt(L, lua_gettop(L), keys, keys.size());
    lua_remove(L, -2);
}

void CheckRows(lua_State* L, std::vector<Row> const& rows, int depth)
{
    for (Row const& r : rows)
    {
        if (r.keys.size() != std::size_t(depth) && !r.isNewRow)
            __builtin_trap();
        if (JoinPath(SplitPath(r.path)) != r.path)
            __builtin_trap();
        if (!r.isNewRow && r.kind == RowKind::Plain && !r.isTable && r.value != "{Reference}" &&
            r.value.find(' ') == std::string::npos)
        {
            // A plain string row shows the string at its keys.
            PushValue(L, r.keys);
            std::size_t length = 0;
            char const* shown = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
            if (shown && r.value != std::string(shown, length))
                __builtin_trap();
            lua_pop(L, 1);
        }
        CheckRows(L, r.children, depth + 1);
    }
}

void Collect(std::vector<Row> const& rows, std::vector<Row const*>& out)
{
    for (Row const& r : rows)
    {
        out.push_back(&r);
        Collect(r.children, out);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<char const*>(data), size);
    for (std::string const& p : SplitPath(input))
        (void)NewRowPath(input, p);
    if (JoinPath(SplitPath(input)) != input)
        __builtin_trap();

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_compat50(L);
    if (luaL_dostring(L, "function Clone(t) if type(t) ~= 'table' then return t end "
                         "local c = {} for k, v in pairs(t) do c[k] = Clone(v) end return c end "
                         "Sentinel = 'kept' Obj = {s_Editor = {}} function Obj:Apply() end") != 0)
        std::abort();
    lua_getglobal(L, "Obj");
    const int object = lua_gettop(L);
    lua_getfield(L, object, "s_Editor");
    const int editor = lua_gettop(L);
    // Lines: "<op><text>": '+' a string key that opens a nested table, '-'
    // back out of it, '#' a number key (the text read as a number), '='
    // a string key with a string value, '!' a description path (TextEdit).
    std::vector<int> tables{object};
    std::size_t at = 0;
    int count = 0;
    while (at < size && count < 256)
    {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = size;
        lua_checkstack(L, 8);
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        ++count;
        const char op = line[0];
        const std::string text = line.substr(1);
        const int table = tables.back();
        if (op == '+' && tables.size() < 48)
        {
            lua_pushlstring(L, text.data(), text.size());
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_insert(L, -3);
            lua_rawset(L, table);
            tables.push_back(lua_gettop(L));
        }
        else if (op == '-' && tables.size() > 1)
            tables.pop_back();
        else if (op == '#')
        {
            lua_pushnumber(L, double(std::strtol(text.c_str(), nullptr, 10) % 1000));
            lua_pushlstring(L, text.data(), text.size());
            lua_rawset(L, table);
        }
        else if (op == '=')
        {
            lua_pushlstring(L, text.data(), text.size());
            lua_pushstring(L, "v");
            lua_rawset(L, table);
        }
        else if (op == '!')
        {
            lua_pushlstring(L, text.data(), text.size());
            lua_newtable(L);
            lua_pushstring(L, "TextEdit");
            lua_rawseti(L, -2, 1);
            lua_rawset(L, editor);
        }
    }
    lua_settop(L, 0);

    const ObjectView view = ReadObject(L, "Obj", Quiet);
    CheckRows(L, view.properties, 1);
    std::vector<Row const*> rows;
    Collect(view.properties, rows);
    for (Row const* r : rows)
    {
        if (r->isNewRow || r->isTable)
            continue;
        PushValue(L, r->keys);
        const bool isString = lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!isString)
            continue;
        EditTarget target;
        target.objectName = "Obj";
        target.keys = r->keys;
        target.kind = r->kind;
        target.labels = &r->labels;
        const WriteBackResult res = WriteBack(L, target, "written");
        if (res.outcome != WriteOutcome::Written)
            __builtin_trap();
        PushValue(L, r->keys);
        std::size_t length = 0;
        char const* now = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        if (!now || std::string(now, length) != "written")
            __builtin_trap();
        lua_pop(L, 1);
    }
    lua_getglobal(L, "Sentinel");
    if (std::string(lua_tostring(L, -1)) != "kept")
        __builtin_trap();
    lua_close(L);
    return 0;
}

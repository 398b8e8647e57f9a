// The watch sheet's rows from script values, without windows.
#include "Editor/WatchText.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <lua.h>
}

namespace WatchText
{
namespace
{
// Reads the field raw, so that looking at a table runs no metamethod. The table index must be
// absolute, because the key pushed first would shift a relative one. A field that is neither a
// string nor a number gives "...".
std::string RawText(lua_State* L, int table, char const* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    std::string text = "...";
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

void SortRows(std::vector<Row>& rows)
{
    // Captions compare as text, so "10" comes before "2"; rows with equal captions keep the order
    // they were read in.
    std::stable_sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) { return a.caption < b.caption; });
    for (Row& r : rows)
        SortRows(r.children);
}
} // namespace

bool ValueText(lua_State* L, int index, std::string& text, bool& table)
{
    table = false;
    char buffer[64];
    switch (lua_type(L, index))
    {
    case LUA_TNUMBER:
        // The cast to float bounds the length: at most a sign, 39 digits, the point and six
        // decimals, which fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(static_cast<float>(lua_tonumber(L, index))));
        text = buffer;
        return true;
    case LUA_TBOOLEAN: text = lua_toboolean(L, index) ? "true" : "false"; return true;
    case LUA_TSTRING:
    {
        size_t n = 0;
        char const* s = lua_tolstring(L, index, &n);
        text = "\"" + std::string(s, n) + "\"";
        return true;
    }
    case LUA_TLIGHTUSERDATA: text = "???"; return true;
    case LUA_TTABLE:
    {
        // A relative index is made absolute before RawText pushes its key: with five values on the
        // stack, -1 becomes 5. Pseudo-indices such as LUA_GLOBALSINDEX stay as they are.
        const int t = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
        text = "{" + RawText(L, t, "_Class") + "-" + RawText(L, t, "_Name") + "}";
        table = true;
        return true;
    }
    case LUA_TFUNCTION: text = "function"; return true;
    default: return false;
    }
}

std::vector<Row> ChildrenOf(lua_State* L, int index)
{
    std::vector<Row> rows;
    if (!lua_istable(L, index))
        return rows;
    const int t = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    int functions = -1;
    lua_pushnil(L);
    // Each round finds the key at -2 and the value at -1. The value is popped at the end and the
    // key left for the next lua_next.
    while (lua_next(L, t))
    {
        Row row;
        bool known = true;
        switch (lua_type(L, -2))
        {
        case LUA_TNUMBER:
            // Read as a number, since lua_tolstring would turn the key itself into a string and
            // confuse lua_next. The fraction is dropped: 1.5 shows as "1".
            row.caption = std::to_string(static_cast<long long>(lua_tonumber(L, -2)));
            break;
        case LUA_TSTRING:
        {
            size_t n = 0;
            char const* s = lua_tolstring(L, -2, &n); // a string key: no conversion
            row.caption.assign(s, n);
            break;
        }
        case LUA_TLIGHTUSERDATA:
            row.caption = "ptr";
            row.value = "???";
            rows.push_back(row);
            known = false;
            break;
        default: known = false; break;
        }
        bool table = false;
        if (known && ValueText(L, -1, row.value, table))
        {
            row.expandable = table;
            if (table)
                row.children.push_back(Row{});
            if (lua_type(L, -1) == LUA_TFUNCTION)
            {
                if (functions < 0)
                {
                    // An index and not a pointer, because later push_back calls may move the rows.
                    // It stays right as sorting waits until the loop is done.
                    functions = static_cast<int>(rows.size());
                    rows.push_back(Row{"Functions", "{...}", false, {}});
                }
                rows[functions].children.push_back(row);
            }
            else
                rows.push_back(row);
        }
        lua_pop(L, 1);
    }
    SortRows(rows);
    return rows;
}
} // namespace WatchText


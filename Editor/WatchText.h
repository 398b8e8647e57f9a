#pragma once

// The rows of the script watch sheet, made from script values.

#include <string>
#include <vector>

struct lua_State;

namespace WatchText
{
// One row of a sheet: a table gets one empty child so that it shows as
// expandable; functions are gathered under one "Functions" row.
struct Row
{
    std::string caption, value;
    bool expandable = false;
    std::vector<Row> children;
};
// The value text of the value at the stack index; false for a type that
// makes no row.
bool ValueText(lua_State* L, int index, std::string& text, bool& table);
// The rows of the table at the stack index (none for a value that is no
// table), sorted by caption, each row's children too.
std::vector<Row> ChildrenOf(lua_State* L, int index);
} // namespace WatchText

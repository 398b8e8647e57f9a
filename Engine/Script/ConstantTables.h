#pragma once

// Constant tables: a table, and everything reachable from it when it is
// marked (its metatable, the functions, tables and strings it holds, the
// tables in the functions' upvalues), is fixed against the collector: it
// stays allocated until the state is closed, whatever refers to it.
// "Constant" means fixed for the collector only; nothing refuses writes into
// such a table, and a value stored after the marking is not fixed.
//
// The fixed objects are anchored in a table of the registry, so the runtime
// itself needs no change.

#include <lua.hpp>

// Marks the value on the top of the stack (a table; anything else is left
// alone). The stack is left as it was.
void MarkTableConstant(lua_State* L);
// 0x10 when the value on the top of the stack is a constant table, else 0.
// The stack is left as it was.
int IsTableConstant(lua_State* L);

// Adds table.setconstant and table.isconstant to the opened table library.
void luaopen_constanttables(lua_State* L);

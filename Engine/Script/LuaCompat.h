#pragma once

// The Lua 5.0 calls the engine is written against, over the Lua 5.1 runtime.
// Scripts written for 5.0 run unchanged: the runtime itself gives them the
// implicit "arg" table of vararg functions, string.gfind and math.mod; this
// layer adds 5.0's table.getn and table.setn (a numeric field "n" first, then
// the size set by setn, then the count of consecutive items from 1), the
// table functions that follow those sizes, collectgarbage with a threshold
// and gcinfo with two results, and 5.0's wording of argument errors.

#include <lua.hpp>

#include <cstddef>

// The message Lua's memory error carries in this engine.
inline constexpr char const kScriptMemoryErrorText[] = "ERROR: Not enough memory for LUA processing!";
// The message of a request too large for the script heap to take at all.
inline constexpr char const kScriptBlockTooBigText[] = "memory allocation error: block too big";
// The message for Lua's memory error just raised: one of the two above.
char const* ScriptMemoryErrorMessage();
// Pushes that message in place of Lua's own, after collecting the garbage
// the failed call left; it needs no memory of its own to do so.
void lua_pushmemoryerror(lua_State* L);

// Loads the text as one chunk and runs it protected. A syntax or run-time
// error is handed, as its message, to the global function "_ALERT" when that
// is a function, else written to stderr followed by a line feed. Returns 0
// or the Lua status; the chunk's results stay on the stack.
int lua_dobuffer(lua_State* L, char const* buffer, std::size_t size, char const* chunkName);
// lua_dobuffer with the text as its own chunk name.
int lua_dostring(lua_State* L, char const* text);

// Hands an error message (the value on the top of the stack, which is
// popped) to "_ALERT" or stderr, as lua_dobuffer does.
void lua_reporterror(lua_State* L);

// The collector's threshold in kilobytes; setting one below the memory in
// use collects at once.
int lua_getgcthreshold(lua_State* L);
void lua_setgcthreshold(lua_State* L, int kilobytes);

// 5.0's table size rules (see above).
#undef luaL_getn
#undef luaL_setn
int luaL_getn(lua_State* L, int t);
void luaL_setn(lua_State* L, int t, int n);

// 5.0's argument errors: "bad argument #%d to `%s' (%s)" and, for a wrong
// type, "%s expected, got %s". They do not return.
int luaL50_argerror(lua_State* L, int narg, char const* extraMessage);
int luaL50_typeerror(lua_State* L, int narg, char const* typeName);

// Installs the 5.0 table functions and the engine's math.random into the
// opened standard libraries of L.
void luaopen_compat50(lua_State* L);

// Pushes the table kept in the registry under `key`, making it on first use
// with weak keys ("k") or weak values ("v") as `mode` says.
void PushWeakRegistryTable(lua_State* L, void* key, char const* mode);

// Truncation of a Lua number toward zero into a 32-bit integer as x86 does
// it: NaN and values out of range give INT32_MIN.
int LuaNumberToInt32(lua_Number n);
// A Lua number as a 32-bit float; values beyond the float range become
// infinities, as the FPU rounds them.
float LuaNumberToFloat(lua_Number n);

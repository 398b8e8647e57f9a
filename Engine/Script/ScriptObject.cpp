/*
 * Copies Lua values out of a state into C++ objects and back. SetTObject reads a stack slot into a
 * type tag and a small value, and Push recreates that value on the stack; lookups inside a table
 * push it, work on the stack and pop what they added. Collectable values pass through the weak
 * cache both ways, so a handle may outlive its object. The iterator keeps its current key as such
 * a handle, and both NewKey and the iteration step run under lua_pcall.
 */
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cstring>

// A ScriptObject keeps collectable values (tables, functions, user data,
// threads) by address. To push such a value back, the address is looked up
// in a table of the registry whose values are weak: the table never keeps a
// value alive, so an object the scripts dropped reads as nil afterwards.
// Strings are kept as the state's own text and pushed back by content.

namespace
{
// Only the address is used, as a registry key that cannot collide with another variable's.
char gObjectCacheKey;

void PushObjectCache(lua_State* L)
{
    PushWeakRegistryTable(L, &gObjectCacheKey, "v");
}

bool IsCollectable(int type)
{
    return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD;
}

// A relative index shifts once something is pushed, so it is made absolute first. With 5 values on
// the stack, -1 becomes 5 - 1 + 1 = 5; pseudo-indices such as the registry pass through unchanged.
int AbsIndex(lua_State* L, int i) { return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1; }

// Runs under lua_pcall because lua_settable raises an error when a collected table was pushed as
// nil, or when a __newindex handler fails.
int NewKeyProtected(lua_State* L)
{
    lua_settable(L, 1); // 1: table, 2: key, 3: value
    return 0;
}
} // namespace

ScriptObject::ScriptObject() : m_state(nullptr), m_type(LUA_TNIL), m_length(0) { m_value.pointer = nullptr; }

ScriptObject::ScriptObject(lua_State* state, int stackIndex) : ScriptObject() { SetTObject(state, stackIndex); }

void ScriptObject::SetTObject(lua_State* L, int stackIndex)
{
    m_state = L;
    m_type = LUA_TNIL;
    m_value.pointer = nullptr;
    m_length = 0;
    if (!L)
        return;
    stackIndex = AbsIndex(L, stackIndex);
    int type = lua_type(L, stackIndex);
    switch (type)
    {
    case LUA_TNONE:
    case LUA_TNIL:
        return;
    case LUA_TBOOLEAN:
        m_value.boolean = lua_toboolean(L, stackIndex);
        break;
    case LUA_TLIGHTUSERDATA:
        m_value.pointer = lua_touserdata(L, stackIndex);
        break;
    case LUA_TNUMBER:
        m_value.number = lua_tonumber(L, stackIndex);
        break;
    case LUA_TSTRING:
        m_value.text = lua_tolstring(L, stackIndex, &m_length);
        break;
    default:
    {
        // The address is the key and the object itself the weak value. A light user data key keeps
        // nothing alive, and storing the same object again just rewrites its entry.
        void const* p = lua_topointer(L, stackIndex);
        m_value.pointer = const_cast<void*>(p);
        PushObjectCache(L);
        lua_pushlightuserdata(L, m_value.pointer);
        lua_pushvalue(L, stackIndex);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        break;
    }
    }
    // Set last, so a Lua memory error during the cache write leaves the object nil.
    m_type = type;
}

// Leaves exactly one value on the stack when there is a state. A nil object without a state pushes
// nothing, which matters to callers that count slots.
void ScriptObject::Push() const
{
    lua_State* L = m_state;
    switch (m_type)
    {
    case LUA_TBOOLEAN:
        lua_pushboolean(L, m_value.boolean);
        break;
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(L, m_value.pointer);
        break;
    case LUA_TNUMBER:
        lua_pushnumber(L, m_value.number);
        break;
    case LUA_TSTRING:
        lua_pushlstring(L, m_value.text, m_length);
        break;
    default:
        if (IsCollectable(m_type))
        {
            PushObjectCache(L);
            lua_pushlightuserdata(L, m_value.pointer);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            // A cleared entry reads as nil, and an address since taken by an object of another
            // type fails this test too; both give nil.
            if (lua_type(L, -1) != m_type)
            {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
        }
        else if (L)
            lua_pushnil(L);
        break;
    }
}

float ScriptObject::GetFloat() const { return m_type == LUA_TNUMBER ? LuaNumberToFloat(m_value.number) : 0.0f; }
int ScriptObject::GetInt() const { return m_type == LUA_TNUMBER ? LuaNumberToInt32(m_value.number) : 0; }
char const* ScriptObject::GetString() const { return m_type == LUA_TSTRING ? m_value.text : nullptr; }

// Follows Lua's truth rule: the number 0 and the empty string are true. A collected table also
// still answers true, because only Push consults the cache.
bool ScriptObject::GetBool() const
{
    if (m_type == LUA_TNIL || m_type == LUA_TNONE)
        return false;
    if (m_type == LUA_TBOOLEAN)
        return m_value.boolean != 0;
    return true;
}

void* ScriptObject::GetLightUD() const { return m_type == LUA_TLIGHTUSERDATA ? m_value.pointer : nullptr; }

int ScriptObject::GetCount() const
{
    if (m_type != LUA_TTABLE)
        return 0;
    Push();
    int n = lua_istable(m_state, -1) ? luaL_getn(m_state, -1) : 0;
    lua_pop(m_state, 1);
    return n;
}

ScriptObject ScriptObject::GetMetatable() const
{
    if (!m_state || m_type == LUA_TNIL || m_type == LUA_TNONE)
        return ScriptObject();
    Push();
    ScriptObject result;
    // Without a metatable lua_getmetatable pushes nothing, so the extra slot is popped only inside
    // the branch.
    if (lua_getmetatable(m_state, -1))
    {
        result = ScriptObject(m_state, -1);
        lua_pop(m_state, 1);
    }
    lua_pop(m_state, 1);
    return result;
}

// Reads raw, without __index. Anything but a live table yields a nil object, so a chained lookup
// with a missing step ends in nil instead of an error.
ScriptObject ScriptObject::operator[](char const* name) const
{
    if (m_type != LUA_TTABLE || !name)
        return ScriptObject();
    Push();
    if (!lua_istable(m_state, -1))
    {
        lua_pop(m_state, 1);
        return ScriptObject();
    }
    lua_pushstring(m_state, name);
    lua_rawget(m_state, -2);
    ScriptObject result(m_state, -1);
    lua_pop(m_state, 2);
    return result;
}

ScriptObject ScriptObject::operator[](int index) const
{
    if (m_type != LUA_TTABLE)
        return ScriptObject();
    Push();
    if (!lua_istable(m_state, -1))
    {
        lua_pop(m_state, 1);
        return ScriptObject();
    }
    lua_rawgeti(m_state, -1, index);
    ScriptObject result(m_state, -1);
    lua_pop(m_state, 2);
    return result;
}

// Keeps m_state, so the object can still push a nil.
void ScriptObject::SetNil()
{
    m_type = LUA_TNIL;
    m_value.pointer = nullptr;
    m_length = 0;
}

// Does not touch m_state: the object can be pushed only if it already had a state.
void ScriptObject::SetInteger(int value)
{
    m_type = LUA_TNUMBER;
    m_value.number = value;
}

void ScriptObject::SetFloat(float value)
{
    m_type = LUA_TNUMBER;
    m_value.number = value;
}

void ScriptObject::SetBool(bool value)
{
    m_type = LUA_TBOOLEAN;
    m_value.boolean = value;
}

void ScriptObject::SetString(char const* text)
{
    if (!text || !m_state)
    {
        SetNil();
        return;
    }
    lua_pushstring(m_state, text);
    SetTObject(m_state, -1);
    lua_pop(m_state, 1);
}

ScriptObject& ScriptObject::NewKey(char const* name)
{
    if (m_type != LUA_TTABLE || !name)
        return *this;
    lua_State* L = m_state;
    int top = lua_gettop(L);
    lua_pushcfunction(L, NewKeyProtected);
    Push();
    lua_pushstring(L, name);
    lua_pushnumber(L, -2.0);
    if (lua_pcall(L, 3, 0, 0) != 0)
        lua_reporterror(L);
    lua_settop(L, top);
    return *this;
}

ScriptObject& ScriptObject::NewKey(int index)
{
    if (m_type != LUA_TTABLE)
        return *this;
    lua_State* L = m_state;
    int top = lua_gettop(L);
    lua_pushcfunction(L, NewKeyProtected);
    Push();
    lua_pushnumber(L, index);
    lua_pushnil(L);
    if (lua_pcall(L, 3, 0, 0) != 0)
        lua_reporterror(L);
    lua_settop(L, top);
    return *this;
}

// ---------------------------------------------------------------- ScriptTableIterator

namespace
{
int NextProtected(lua_State* L)
{
    lua_settop(L, 2); // 1: table, 2: key
    if (lua_next(L, 1) == 0)
        return 0;
    return 2;
}
} // namespace

ScriptTableIterator::ScriptTableIterator(ScriptObject const& table, bool start)
    : m_table(&table), m_ended(false)
{
    if (start)
        Next();
}

bool ScriptTableIterator::Next()
{
    lua_State* L = m_table->m_state;
    if (m_table->m_type != LUA_TTABLE || !L)
    {
        m_ended = true;
        return false;
    }
    // With top at 4 the function sits at 5, the table at 6 and the key at 7; after the call the
    // new key is at 5 and its value at 6. A finished walk returns nothing, which lua_pcall pads
    // with nils.
    int top = lua_gettop(L);
    lua_pushcfunction(L, NextProtected);
    m_table->Push();
    // A nil key starts the walk, but without a state Push would leave its slot out and shift the
    // arguments.
    m_key.m_state = L;
    m_key.Push();
    bool found = false;
    // A key that is no longer in the table makes next raise its error; the
    // walk then reports it and ends instead of taking the process down.
    if (lua_istable(L, -2))
    {
        if (lua_pcall(L, 2, 2, 0) != 0)
            lua_reporterror(L);
        else if (lua_gettop(L) >= top + 2 && !lua_isnil(L, top + 1))
        {
            m_key = ScriptObject(L, top + 1);
            m_value = ScriptObject(L, top + 2);
            found = true;
        }
    }
    lua_settop(L, top);
    if (!found)
        m_ended = true;
    return found;
}

void ScriptTableIterator::Reset()
{
    m_key.SetNil();
    m_ended = false;
    Next();
}

void ScriptTableIterator::Invalidate()
{
    m_key.SetNil();
    m_value.SetNil();
}

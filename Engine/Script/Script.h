#pragma once

// The engine's Lua host.
//
// Script: one view on the process's Lua state. The exported global GScript
// owns the state (Init opens it, Release closes it); every other Script is a
// temporary, non-owning view built from a state and a base stack slot, as
// each script-callable C function builds one around the state it is called
// with. Copying a Script copies the view; only the owner closes the state.
//
// ScriptObject: a copy of one Lua value that native code uses to read script
// tables (Cfg, Tweak, Game, ...). The copy is not anchored: it stays
// meaningful only while Lua itself keeps the value alive. Its Set operations
// change only the copy.
//
// ScriptTableIterator: walks the pairs of a table held by a ScriptObject, in
// the order of Lua's next.
//
// Script errors: text run through DoFile, DoString and DoBuffer runs
// protected; an error is handed, as its message, to the global "_ALERT" (or
// written to stderr when there is none) and the caller goes on. Call and
// QueueMessage behave as unprotected calls: an error inside them unwinds to
// the script chunk that (through a C function) caused the call, if there is
// one; when native code outside every script made the call, the call stack
// is reported through "_ALERT" and the process ends with exit status 1. A
// function no script defines is such an error, reported as "the scripts do
// not define the function "<name>"". An error with neither a call stack nor
// a name shows the box "Unknown error" captioned "LUA CRITICAL ERROR" and
// ends the process the same way.
//
// Script text is never built from outside input: texts from files, the
// network or users travel as call arguments (Call with %s) or as string
// values (SetGlobalString), never through DoString's format.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

class Entity;
class ScriptObject;

class Script
{
public:
    // An empty host: no state. Constant, so GScript is ready before any
    // other global of the library is constructed.
    constexpr Script() : m_state(nullptr), m_ownsState(false), m_base(0) {}
    // A non-owning view on a state and a stack slot (0: the globals).
    Script(lua_State* state, int base);
    Script(Script const&) = default;
    Script& operator=(Script const&) = default;
    ~Script();

    // ---------------------------------------------------------------- life
    // Opens the state (memory from the script heap), the standard libraries
    // (base with coroutine, table, io with os, string, math; not debug) with
    // their 5.0 behaviours, "GetCallStackInfo", the panic handler and the
    // engine's libraries. False when Lua cannot create its state.
    bool Init();
    bool Initialized() const { return m_state != nullptr; }
    // Closes the state when this object owns it.
    void Release();
    lua_State* GetState() const { return m_state; }

    // ---------------------------------------------------------------- running code
    // Runs a script file from the virtual file system under its own name.
    // False without a state, or when the file cannot be opened (with report
    // set: the box "File not found: %s" captioned "Script::DoFile"), read
    // whole, or is too large to run (the box "Script::DoFile: Buffer
    // Overflow"); true once the text was handed to Lua.
    bool DoFile(char const* fileName, bool report = true);
    // Runs a zero-terminated text (or `length` bytes of it) as one chunk.
    void DoBuffer(char const* text, char const* chunkName);
    void DoBuffer(char const* text, std::size_t length, char const* chunkName);
    // Formats a printf text of the engine's own statements and runs it as
    // one chunk named by its text; what the chunk returns is dropped. Never
    // give it a %s filled with outside text.
    void DoString(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Assigns a text as a string value to a global or to a field of a global
    // table: "CfgFile", "KilnMenu.host". The path is a dotted list of names;
    // ordinary assignment rules (metamethods) apply. Errors go to "_ALERT".
    void SetGlobalString(char const* path, char const* text);
    // The same with the value on the top of the stack, which is popped.
    void SetGlobalValue(char const* path);

    // Stores a C function as the global of that name.
    void RegisterFunction(char const* name, lua_CFunction function);
    // Opens a library table (an existing global table of that name is
    // reused and extended) and, when constant is set, fixes it against the
    // collector.
    void RegisterLibrary(char const* name, luaL_Reg const* functions, bool constant);

    // Calls the global function of that name with the arguments the format
    // describes: comma-separated tokens whose second character is the code
    //   b bool (int), c char (int), d int, e Entity* (its handle, 0 for null),
    //   f double, p pointer (light user data), s text (nil for null);
    // other codes and empty tokens take and push nothing. With results 0 the
    // stack top is restored; otherwise the results stay on the stack for the
    // caller to read (from -1) and pop.
    void Call(char const* function, int results, char const* format, ...);
    // A call of what the caller pushed: the function, then `args` values.
    void Call(int args, int results);
    // Calls "Game_GetMsg" with the event name and the format's arguments.
    void QueueMessage(char const* event, char const* format, ...);

    // ---------------------------------------------------------------- arguments
    // Readers by 1-based stack position with defaults: absent or nil gives
    // the default; a wrong type raises Lua's argument error.
    int GetInt(int position, int def);
    float GetFloat(int position, float def);
    char const* GetString(int position, char const* def);
    bool GetBool(int position, bool def);
    void* GetLightUD(int position, void* def);

    void PushInt(int value);
    void PushFloat(float value);
    void PushNumber(double value);
    void PushString(char const* text); // null pushes nil
    void PushBool(bool value);
    void PushLightUD(void* pointer);
    void PushNil();

    int GetTop();
    void SetTop(int top);
    // A new table on the stack; returns its stack index.
    int NewTable();
    // lua_settable on that position with the key and value on the top.
    void SetTable(int position);
    // Element count of the table there by table.getn's rule.
    int GetCount(int position);
    int GetType(int position);
    bool IsNil(int position);
    int GetMetatable(int position);

    // Views: push the raw field of the table at this view's base slot and
    // return a view on the new top. They push and never pop.
    Script operator[](char const* name);
    Script operator[](int index);
    bool IsString();
    bool IsNumber();
    bool IsFunction();
    bool IsTable();

    // ---------------------------------------------------------------- collector and debug
    int GetGCCount();
    int GetGCThreshold();
    void SetGCThreshold(int kilobytes);
    void SetHook(lua_Hook hook, int mask);
    int GetInfo(char const* what, lua_Debug* info);

    // The globals table (nil without a state).
    ScriptObject Globals();

private:
    int BaseIndex() const { return m_base == 0 ? LUA_GLOBALSINDEX : m_base; }

    lua_State* m_state;
    bool m_ownsState;
    int m_base;
};

extern Script GScript;

// The handle an entity crosses into Lua as: its index in the world's entity
// table (its id), 0 for null.
std::int32_t ScriptEntityHandle(Entity const* entity);

class ScriptObject
{
public:
    ScriptObject();
    // A copy of the value at a stack index of the state (none gives nil).
    ScriptObject(lua_State* state, int stackIndex);

    int GetType() const { return m_type; }
    lua_State* GetState() const { return m_state; }

    // Typed getters without conversion.
    float GetFloat() const;
    int GetInt() const;
    char const* GetString() const;
    bool GetBool() const;
    void* GetLightUD() const;
    int GetCount() const;
    ScriptObject GetMetatable() const;

    bool IsNumber() const { return m_type == LUA_TNUMBER; }
    bool IsString() const { return m_type == LUA_TSTRING; }
    bool IsBool() const { return m_type == LUA_TBOOLEAN; }
    bool IsFunction() const { return m_type == LUA_TFUNCTION; }
    bool IsLightUD() const { return m_type == LUA_TLIGHTUSERDATA; }
    bool IsTable() const { return m_type == LUA_TTABLE; }
    bool IsNil() const { return m_type == LUA_TNIL || m_type == LUA_TNONE; }

    // Raw field reads of the held table; nil for a value that is no table.
    ScriptObject operator[](char const* name) const;
    ScriptObject operator[](int index) const;

    // Change the copy only.
    void SetNil();
    void SetInteger(int value);
    void SetFloat(float value);
    void SetBool(bool value);
    void SetString(char const* text); // interned in the state; null gives nil
    void SetTObject(lua_State* state, int stackIndex);

    // Stores -2.0 under the name (nil at the integer key) in the held table
    // by ordinary assignment (metamethods apply); returns this object.
    ScriptObject& NewKey(char const* name);
    ScriptObject& NewKey(int index);

    // Pushes the held value onto its state's stack (nil when it no longer
    // exists).
    void Push() const;

private:
    friend class ScriptTableIterator;

    lua_State* m_state;
    int m_type;
    union
    {
        double number;
        int boolean;
        void* pointer;
        char const* text;
    } m_value;
    std::size_t m_length; // of a string
};

class ScriptTableIterator
{
public:
    // Key and value nil; with start set the first pair is fetched at once.
    // The table object must outlive the iterator.
    ScriptTableIterator(ScriptObject const& table, bool start);

    bool Next();
    ScriptTableIterator& operator++()
    {
        Next();
        return *this;
    }
    explicit operator bool() const { return !m_ended; }
    bool IsValid() const { return !m_ended; }
    ScriptObject const& GetKey() const { return m_key; }
    ScriptObject const& GetValue() const { return m_value; }
    void Reset();
    void Invalidate();

private:
    ScriptObject const* m_table;
    ScriptObject m_key;
    ScriptObject m_value;
    bool m_ended;
};

// Registers the engine's global functions and libraries into GScript, in
// the engine's order; called at the end of Script::Init.
void RegisterScriptLibraries();

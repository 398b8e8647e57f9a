#include "Script/Script.h"

#include "Script/ConstantTables.h"
#include "Script/LuaCompat.h"
#include "Script/ScriptHeap.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Entity.h"
#include "Platform/Window/MessageBox.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace
{
// The message handler of Call and QueueMessage, kept in the registry of the
// owned state so that a call allocates no closure.
lua_State* gHandlerState = nullptr;
int gHandlerRef = LUA_NOREF;

// Call-stack lines of the last error raised inside Call or QueueMessage,
// gathered by the message handler while the stack still stands.
std::string gErrorLines;
bool gHaveErrorLines = false;

// "%s:%d:%s\n" for each level from `first` on, innermost first; false when
// level `first` does not exist.
bool CollectStackLines(lua_State* L, int first, std::string& out)
{
    out.clear();
    lua_Debug ar;
    int level = first;
    for (; lua_getstack(L, level, &ar) && lua_getinfo(L, "Sln", &ar); ++level)
    {
        char const* source = (ar.source && ar.source[0]) ? ar.source + 1 : "";
        char line[64];
        out += source;
        std::snprintf(line, sizeof line, ":%d:", ar.currentline);
        out += line;
        out += ar.name ? ar.name : "?";
        out += '\n';
    }
    return level > first;
}

int CallErrorHandler(lua_State* L)
{
    // Level 0 is this handler; level 1 the function that raised the error.
    gHaveErrorLines = CollectStackLines(L, 1, gErrorLines);
    return 1; // the error value, unchanged
}

void PushErrorHandler(lua_State* L)
{
    if (L == gHandlerState && gHandlerRef != LUA_NOREF)
        lua_rawgeti(L, LUA_REGISTRYINDEX, gHandlerRef);
    else
        lua_pushcfunction(L, CallErrorHandler);
}

// Ends the process, as an error outside every protected call does. The call
// stack gathered when the error was raised goes to "_ALERT"; without one, a
// message that says what went wrong (a hook no script defines) goes there
// instead, and with neither the box "Unknown error" captioned "LUA CRITICAL
// ERROR" is shown.
[[noreturn]] void FatalScriptError(lua_State* L, char const* message = nullptr)
{
    if (gHaveErrorLines)
    {
        lua_pushlstring(L, gErrorLines.data(), gErrorLines.size());
        lua_reporterror(L);
    }
    else if (message)
    {
        lua_pushstring(L, message);
        lua_reporterror(L);
    }
    else
        ShowMessageBox("Unknown error", "LUA CRITICAL ERROR", MessageBoxOk | MessageBoxTopmost);
    std::fflush(stderr);
    std::exit(1);
}

// Lua's panic handler, for an error raised outside every protected call.
int PanicHandler(lua_State* L)
{
    gHaveErrorLines = CollectStackLines(L, 0, gErrorLines);
    FatalScriptError(L);
}

// After a failed call: unwinds on to the script that caused the call, when
// a script is running below us, else ends the process.
void RaiseOrDie(lua_State* L, int status)
{
    if (status == LUA_ERRMEM)
    {
        lua_pop(L, 1);
        lua_pushmemoryerror(L);
    }
    lua_Debug ar;
    if (lua_getstack(L, 0, &ar))
    {
        gHaveErrorLines = false; // the script below reports it its own way
        lua_error(L);
    }
    FatalScriptError(L);
}

// The global pushed for a call by name is nil: no script defines that hook.
// Takes the error path of a failed call with a message naming the hook (Lua
// itself would only say "attempt to call a nil value"). `top` is the stack
// top the caller noted.
[[noreturn]] void MissingHook(lua_State* L, int top, char const* name)
{
    lua_settop(L, top);
    lua_pushfstring(L, "the scripts do not define the function \"%s\"", name);
    lua_Debug ar;
    if (lua_getstack(L, 0, &ar))
        lua_error(L); // a script below us gets the error, like any other
    gHaveErrorLines = false;
    FatalScriptError(L, lua_tostring(L, -1));
}

// Runs the function below `args` values on the top like lua_call, with the
// error rules above.
void CallUnprotected(lua_State* L, int args, int results)
{
    int functionIndex = lua_gettop(L) - args;
    PushErrorHandler(L);
    lua_insert(L, functionIndex);
    int status = lua_pcall(L, args, results, functionIndex);
    lua_remove(L, functionIndex);
    if (status != 0)
        RaiseOrDie(L, status);
}

// Pushes the global of that name by ordinary indexing, so a metamethod of
// the globals can supply it. Like the call itself this is unprotected: an
// error raised by such a metamethod unwinds to the script below, or, with
// none, reaches the panic handler.
void PushGlobal(lua_State* L, char const* name) { lua_getfield(L, LUA_GLOBALSINDEX, name); }

// Pushes one value for each token of the format; returns how many. Tokens
// are separated by commas and their second character is their code; a token
// shorter than that, or with a code not listed, pushes nothing and takes no
// argument. Checked in the order of how often the engine passes each kind.
int PushFormatArguments(lua_State* L, char const* format, va_list args)
{
    if (!format)
        return 0;
    int pushed = 0;
    char const* p = format;
    for (;;)
    {
        char const c = *p;
        if (c == '\0')
            break;
        if (c == ',')
        {
            ++p;
            continue;
        }
        char const code = p[1];
        if (code == '\0' || code == ',')
        {
            ++p;
            continue; // a token without a second character has no code
        }
        p += 2;
        while (*p && *p != ',')
            ++p;
        if (code == 'd')
            lua_pushnumber(L, va_arg(args, int));
        else if (code == 'f')
            lua_pushnumber(L, va_arg(args, double));
        else if (code == 's')
        {
            char const* s = va_arg(args, char const*);
            if (s)
                lua_pushstring(L, s);
            else
                lua_pushnil(L);
        }
        else if (code == 'e')
            lua_pushnumber(L, ScriptEntityHandle(va_arg(args, Entity const*)));
        else if (code == 'b')
            lua_pushboolean(L, static_cast<unsigned char>(va_arg(args, int)) != 0);
        else if (code == 'c')
            lua_pushnumber(L, static_cast<signed char>(va_arg(args, int)));
        else if (code == 'p')
            lua_pushlightuserdata(L, va_arg(args, void*));
        else
            continue;
        ++pushed;
    }
    return pushed;
}

// "GetCallStackInfo" (level, default 0): "%s:%d - %s" for that level, or ""
// when it does not exist or runs no Lua line.
int GetCallStackInfo(lua_State* L)
{
    int level = LuaNumberToInt32(luaL_optnumber(L, 1, 0));
    lua_Debug ar;
    if (level < 0 || !lua_getstack(L, level, &ar) || !lua_getinfo(L, "Sln", &ar) || ar.currentline < 0)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushfstring(L, "%s:%d - %s", ar.short_src, ar.currentline, ar.name ? ar.name : "?");
    return 1;
}


void OpenLibrary(lua_State* L, lua_CFunction open, char const* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

std::string gDoStringBuffer;

int SetFieldProtected(lua_State* L)
{
    // 1: path, 2: text
    std::size_t length = 0;
    char const* path = lua_tolstring(L, 1, &length);
    char const* end = path + length;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    char const* name = path;
    for (;;)
    {
        char const* dot = static_cast<char const*>(std::memchr(name, '.', static_cast<std::size_t>(end - name)));
        if (!dot)
            break;
        lua_pushlstring(L, name, static_cast<std::size_t>(dot - name));
        lua_gettable(L, -2);
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1))
        {
            lua_pushlstring(L, path, static_cast<std::size_t>(dot - path));
            return luaL_error(L, "cannot assign to `%s': `%s' is not a table", path, lua_tostring(L, -1));
        }
        lua_remove(L, -2);
        name = dot + 1;
    }
    lua_pushlstring(L, name, static_cast<std::size_t>(end - name));
    lua_pushvalue(L, 2);
    lua_settable(L, -3);
    return 0;
}
} // namespace

std::int32_t ScriptEntityHandle(Entity const* entity) { return entity ? entity->Id : 0; }

// ---------------------------------------------------------------- Script: life

Script::Script(lua_State* state, int base) : m_state(state), m_ownsState(false), m_base(base) {}

Script::~Script() { Release(); }

bool Script::Init()
{
    if (m_state)
        return true;
    lua_State* L = lua_newstate(ScriptLuaAlloc, nullptr);
    if (!L)
        return false;
    m_state = L;
    lua_atpanic(L, PanicHandler);
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    luaopen_compat50(L);
    luaopen_constanttables(L);
    lua_settop(L, 0);

    lua_pushcfunction(L, CallErrorHandler);
    gHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    gHandlerState = L;

    RegisterFunction("GetCallStackInfo", GetCallStackInfo);
    m_ownsState = true;
    RegisterScriptLibraries();
    lua_settop(L, 0);
    return true;
}

void Script::Release()
{
    if (!m_ownsState || !m_state)
        return;
    if (gHandlerState == m_state)
    {
        gHandlerState = nullptr;
        gHandlerRef = LUA_NOREF;
    }
    lua_close(m_state);
    m_state = nullptr;
    m_ownsState = false;
}

// ---------------------------------------------------------------- Script: running code

void Script::DoBuffer(char const* text, char const* chunkName)
{
    if (!m_state || !text)
        return;
    DoBuffer(text, std::strlen(text), chunkName);
}

void Script::DoBuffer(char const* text, std::size_t length, char const* chunkName)
{
    if (!m_state || !text)
        return;
    int top = lua_gettop(m_state);
    lua_dobuffer(m_state, text, length, chunkName ? chunkName : "");
    lua_settop(m_state, top);
}

void Script::DoString(char const* format, ...)
{
    if (!m_state || !format)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
    {
        va_end(copy);
        return;
    }
    // The chunk is compiled before it runs, so a nested DoString may reuse
    // the buffer safely; it grows instead of cutting a long text.
    char const* text = small;
    if (static_cast<std::size_t>(n) >= sizeof small)
    {
        std::string& buffer = gDoStringBuffer;
        buffer.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        text = buffer.c_str();
    }
    va_end(copy);
    int top = lua_gettop(m_state);
    lua_dobuffer(m_state, text, static_cast<std::size_t>(n), text);
    lua_settop(m_state, top);
}

void Script::SetGlobalString(char const* path, char const* text)
{
    if (!m_state)
        return;
    if (text)
        lua_pushstring(m_state, text);
    else
        lua_pushnil(m_state);
    SetGlobalValue(path);
}

void Script::SetGlobalValue(char const* path)
{
    if (!m_state)
        return;
    if (!path || !*path)
    {
        lua_pop(m_state, 1);
        return;
    }
    int top = lua_gettop(m_state) - 1;
    lua_pushcfunction(m_state, SetFieldProtected);
    lua_pushstring(m_state, path);
    lua_pushvalue(m_state, -3);
    if (lua_pcall(m_state, 2, 0, 0) != 0)
        lua_reporterror(m_state);
    lua_settop(m_state, top);
}

void Script::RegisterFunction(char const* name, lua_CFunction function)
{
    if (!m_state || !name)
        return;
    lua_pushcfunction(m_state, function);
    lua_setfield(m_state, LUA_GLOBALSINDEX, name);
}

void Script::RegisterLibrary(char const* name, luaL_Reg const* functions, bool constant)
{
    if (!m_state || !name || !functions)
        return;
    luaL_openlib(m_state, name, functions, 0);
    if (constant)
        MarkTableConstant(m_state);
    lua_pop(m_state, 1);
}

void Script::Call(char const* function, int results, char const* format, ...)
{
    if (!m_state || !function)
        return;
    lua_State* L = m_state;
    int top = lua_gettop(L);
    // The message handler goes below the function, so that nothing has to
    // be moved on the stack around the call.
    PushErrorHandler(L);
    PushGlobal(L, function);
    if (lua_isnil(L, -1))
        MissingHook(L, top, function);
    va_list args;
    va_start(args, format);
    int pushed = PushFormatArguments(L, format, args);
    va_end(args);
    int status = lua_pcall(L, pushed, results, top + 1);
    if (status != 0)
        RaiseOrDie(L, status);
    if (results == 0)
        lua_settop(L, top);
    else
        lua_remove(L, top + 1);
}

void Script::Call(int args, int results)
{
    if (!m_state)
        return;
    CallUnprotected(m_state, args, results);
}

void Script::QueueMessage(char const* event, char const* format, ...)
{
    if (!m_state)
        return;
    lua_State* L = m_state;
    int top = lua_gettop(L);
    PushErrorHandler(L);
    PushGlobal(L, "Game_GetMsg");
    if (lua_isnil(L, -1))
        MissingHook(L, top, "Game_GetMsg");
    if (event)
        lua_pushstring(L, event);
    else
        lua_pushnil(L);
    va_list args;
    va_start(args, format);
    int pushed = PushFormatArguments(L, format, args);
    va_end(args);
    int status = lua_pcall(L, 1 + pushed, 0, top + 1);
    if (status != 0)
        RaiseOrDie(L, status);
    lua_settop(L, top);
}

// ---------------------------------------------------------------- Script: stack access

int Script::GetInt(int position, int def)
{
    if (lua_isnoneornil(m_state, position))
        return def;
    lua_Number n = lua_tonumber(m_state, position);
    if (n == 0 && !lua_isnumber(m_state, position))
        luaL50_typeerror(m_state, position, lua_typename(m_state, LUA_TNUMBER));
    return LuaNumberToInt32(n);
}

float Script::GetFloat(int position, float def)
{
    if (lua_isnoneornil(m_state, position))
        return def;
    lua_Number n = lua_tonumber(m_state, position);
    if (n == 0 && !lua_isnumber(m_state, position))
        luaL50_typeerror(m_state, position, lua_typename(m_state, LUA_TNUMBER));
    return LuaNumberToFloat(n);
}

char const* Script::GetString(int position, char const* def)
{
    if (lua_isnoneornil(m_state, position))
        return def;
    char const* s = lua_tostring(m_state, position);
    if (!s)
        luaL50_typeerror(m_state, position, lua_typename(m_state, LUA_TSTRING));
    return s;
}

bool Script::GetBool(int position, bool def)
{
    if (lua_isnoneornil(m_state, position))
        return def;
    return lua_toboolean(m_state, position) != 0;
}

void* Script::GetLightUD(int position, void* def)
{
    if (lua_isnoneornil(m_state, position))
        return def;
    int type = lua_type(m_state, position);
    if (type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA)
        return lua_touserdata(m_state, position);
    return nullptr;
}

void Script::PushInt(int value) { lua_pushnumber(m_state, value); }
void Script::PushFloat(float value) { lua_pushnumber(m_state, value); }
void Script::PushNumber(double value) { lua_pushnumber(m_state, value); }

void Script::PushString(char const* text)
{
    if (text)
        lua_pushstring(m_state, text);
    else
        lua_pushnil(m_state);
}

void Script::PushBool(bool value) { lua_pushboolean(m_state, value); }
void Script::PushLightUD(void* pointer) { lua_pushlightuserdata(m_state, pointer); }
void Script::PushNil() { lua_pushnil(m_state); }

int Script::GetTop() { return lua_gettop(m_state); }
void Script::SetTop(int top) { lua_settop(m_state, top); }

int Script::NewTable()
{
    lua_newtable(m_state);
    return lua_gettop(m_state);
}

void Script::SetTable(int position) { lua_settable(m_state, position); }

int Script::GetCount(int position)
{
    if (!lua_istable(m_state, position))
        return 0;
    return luaL_getn(m_state, position);
}

int Script::GetType(int position) { return lua_type(m_state, position); }
bool Script::IsNil(int position) { return lua_isnoneornil(m_state, position); }
int Script::GetMetatable(int position) { return lua_getmetatable(m_state, position); }

Script Script::operator[](char const* name)
{
    int base = BaseIndex();
    if (lua_istable(m_state, base))
    {
        lua_pushstring(m_state, name);
        lua_rawget(m_state, base < 0 && base > LUA_REGISTRYINDEX ? base - 1 : base);
    }
    else
        lua_pushnil(m_state);
    return Script(m_state, lua_gettop(m_state));
}

Script Script::operator[](int index)
{
    int base = BaseIndex();
    if (lua_istable(m_state, base))
        lua_rawgeti(m_state, base, index);
    else
        lua_pushnil(m_state);
    return Script(m_state, lua_gettop(m_state));
}

bool Script::IsString() { return lua_isstring(m_state, BaseIndex()) != 0; }
bool Script::IsNumber() { return lua_isnumber(m_state, BaseIndex()) != 0; }
bool Script::IsFunction() { return lua_isfunction(m_state, BaseIndex()); }
bool Script::IsTable() { return lua_istable(m_state, BaseIndex()); }

// ---------------------------------------------------------------- Script: collector and debug

int Script::GetGCCount() { return m_state ? lua_gc(m_state, LUA_GCCOUNT, 0) : 0; }
int Script::GetGCThreshold() { return m_state ? lua_getgcthreshold(m_state) : 0; }

void Script::SetGCThreshold(int kilobytes)
{
    if (m_state)
        lua_setgcthreshold(m_state, kilobytes);
}

void Script::SetHook(lua_Hook hook, int mask) { lua_sethook(m_state, hook, mask, 1); }
int Script::GetInfo(char const* what, lua_Debug* info) { return lua_getinfo(m_state, what, info); }

ScriptObject Script::Globals()
{
    if (!m_state)
        return ScriptObject();
    return ScriptObject(m_state, LUA_GLOBALSINDEX);
}

// ---------------------------------------------------------------- Script: files

namespace
{
// Scripts larger than this are refused whole rather than run cut short.
constexpr std::size_t kMaxScriptFileSize = 16u << 20;

std::string gDoFileBuffer;

void ShowDoFileBox(std::string const& text, char const* caption)
{
    ShowMessageBox(text.c_str(), caption, MessageBoxOk | MessageBoxTopmost);
}
} // namespace

bool Script::DoFile(char const* fileName, bool report)
{
    if (!m_state || !fileName)
        return false;
    GFile* file = GFileMan.CreateFileReader(fileName, "rb");
    if (!file)
    {
        if (report)
            ShowDoFileBox(std::string("File not found: ") + fileName, "Script::DoFile");
        return false;
    }

    std::int32_t expected = file->GetSize();
    std::string& text = gDoFileBuffer;
    text.clear();
    bool tooLarge = expected > 0 && static_cast<std::size_t>(expected) > kMaxScriptFileSize;
    if (!tooLarge)
    {
        text.reserve(expected > 0 ? static_cast<std::size_t>(expected) : 0);
        char chunk[4096];
        for (;;)
        {
            int got = file->Read(chunk, static_cast<int>(sizeof chunk));
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
            if (text.size() > kMaxScriptFileSize)
            {
                tooLarge = true;
                break;
            }
        }
    }
    GFileMan.Close(file);

    if (tooLarge)
    {
        ShowDoFileBox(fileName, "Script::DoFile: Buffer Overflow");
        text.clear();
        return false;
    }
    if (expected >= 0 && text.size() != static_cast<std::size_t>(expected))
    {
        ShowDoFileBox(std::string("Could not read: ") + fileName, "Script::DoFile");
        text.clear();
        return false;
    }

    // The chunk is compiled before it runs, so a nested DoFile may reuse the
    // buffer.
    int top = lua_gettop(m_state);
    lua_dobuffer(m_state, text.data(), text.size(), fileName);
    lua_settop(m_state, top);
    return true;
}

// Defined after the buffers above, so that it is destroyed (and the state
// closed) while they still exist.
constinit Script GScript;

// The level editor's object files (levels' objects and templates) come from
// the data tree: the reader takes any text, and what it accepts is data
// that writes back and reads again to the same text. The name checks take
// names from those files.
#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "Editor/ObjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        return s;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The names: a safe name never holds a separator or a wildcard, and an
    // object path is made of safe names only.
    if (ObjectFile::IsSafeName(text) &&
        (text.find('/') != std::string::npos || text.find("..") != std::string::npos ||
         text.find('*') != std::string::npos || text.find('?') != std::string::npos))
        __builtin_trap();
    const std::string path = ObjectFile::ObjectPath("L", "CItem", text);
    if (!path.empty() && !ObjectFile::IsWritablePath(path))
        __builtin_trap();
    std::string error;
    const int top = lua_gettop(L);
    if (ObjectFile::Read(L, text.data(), text.size(), error))
    {
        std::string once, twice;
        if (!ObjectFile::Write(L, -1, once, error))
            __builtin_trap();
        lua_settop(L, top);
        if (!ObjectFile::Read(L, once.data(), once.size(), error) || !ObjectFile::Write(L, -1, twice, error) ||
            once != twice)
            __builtin_trap();
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

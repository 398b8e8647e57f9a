// Values typed into the surface editor's material grid reach the material
// table by field: whatever the caption and the text, no script runs and
// nothing but the named field changes.
#include "Editor/SurfaceRules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // caption, a zero byte, the text; the first byte picks the colour.
    if (size < 2)
        return 0;
    const unsigned rgb = data[0] * 0x010101u;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const char* zero = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const std::string caption(rest, zero ? static_cast<size_t>(zero - rest) : restSize);
    const std::string text = zero ? std::string(zero + 1, rest + restSize) : std::string();

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // A material of every field kind; each global that exists afterwards
    // must have existed before.
    luaL_dostring(L, "M = {Lit = true, Shininess = 8, Texture = 'a', Layers = {{Scale = 1}},"
                     " DiffuseColor = {_Class = 'Color', Set = function(self, r, g, b, a) self.R = r end}}"
                     " Before = {} for k in pairs(_G) do Before[k] = true end Before.Before = true");
    SurfaceRules::WriteField(L, "M", caption, text, rgb);
    luaL_dostring(L, "for k in pairs(_G) do if not Before[k] then error('new global ' .. tostring(k)) end end "
                     "local n = 0 for k in pairs(M) do n = n + 1 end if n ~= 5 then error('fields changed') end "
                     "if type(M.Lit) ~= 'boolean' or type(M.Shininess) ~= 'number' or type(M.Texture) ~= 'string' "
                     "then error('a field changed its type') end "
                     "if M.Shininess ~= M.Shininess or M.Shininess == math.huge or M.Shininess == -math.huge "
                     "then error('not a finite number') end");
    if (lua_gettop(L) > 0 && lua_isstring(L, -1))
        __builtin_trap();
    lua_close(L);
    return 0;
}

#pragma once

#include <cstdint>

#include <lua.hpp>

// A packed 32-bit colour (0xAARRGGBB) or other unsigned word from a script
// argument: a number up to 0xFFFFFFFF, or a negative 32-bit value for the
// same bits; anything else, a non-number included, is 0.
inline uint32_t PackedColour(lua_State* L, int position)
{
    if (lua_type(L, position) != LUA_TNUMBER)
        return 0;
    const double v = lua_tonumber(L, position);
    if (!(v >= -2147483648.0 && v <= 4294967295.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

/*
 * Moves single values between the Lua stack and a network message, with a type letter choosing the
 * encoding. The letter itself is not written, so the reading script has to ask for the same
 * letters in the same order as the writing one used. Integers for writing pass through one
 * range-limiting conversion and are then cut to the width of their field. Reading pushes exactly
 * one value per call, nil included, so a caller can count its results.
 */
#include "Script/Libraries/NetMessages.h"

#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>

namespace
{
// A script number as a 64-bit integer: truncated, NaN as 0, held at the
// ends of the range.
int64_t Whole(lua_State* L, int i)
{
    const double d = lua_tonumber(L, i);
    if (!(d == d))
        return 0;
    // Converting a double outside the int64_t range is undefined in C++, so both ends are held at
    // 9.0e18, just inside the limit of about 9.22e18.
    if (d >= 9.0e18)
        return int64_t(9.0e18);
    if (d <= -9.0e18)
        return int64_t(-9.0e18);
    return int64_t(d);
}
} // namespace

void NetMessageWriteVar(lua_State* L, UdpMessage* m, char type, int i)
{
    switch (type)
    {
    case 'B': m->WriteByte(lua_toboolean(L, i) ? 1 : 0); break;
    case 'b': m->WriteByte(uint8_t(Whole(L, i))); break;
    case 'c':
    {
        const char* s = lua_tostring(L, i);
        m->WriteByte(uint8_t(s ? s[0] : 0));
        break;
    }
    case 'e':
    {
        World* w = GEngine ? GEngine->world : nullptr;
        // A non-number or a missing world still writes a null entity, which keeps the later fields
        // in step.
        m->WriteEntityPtr(w && lua_isnumber(L, i) ? w->GetEntityByIndex(int(Whole(L, i))) : nullptr);
        break;
    }
    case 'f': m->WriteFloat(float(lua_tonumber(L, i))); break;
    // Keeps the low 32 bits, so 4294967295 is sent as -1.
    case 'i': m->WriteLong(int32_t(uint32_t(uint64_t(Whole(L, i))))); break;
    case 's': m->WriteString(lua_tostring(L, i)); break;
    case 't': m->WriteFloat(0.0f); break;
    case 'u': m->WriteUShort(uint16_t(uint64_t(Whole(L, i)))); break;
    case 'z': m->WriteStringNL(lua_tostring(L, i)); break;
    default: break;
    }
}

void NetMessageReadVar(lua_State* L, UdpMessage* m, char type)
{
    // Clears a failure left by an earlier read, so that Failed() below speaks for this field
    // alone.
    m->ClearFailed();
    switch (type)
    {
    case 'B': { const bool v = m->ReadBool(); if (!m->Failed()) { lua_pushboolean(L, v); return; } break; }
    case 'b': { const int v = m->ReadByte(); if (!m->Failed()) { lua_pushinteger(L, v); return; } break; }
    case 'c':
    {
        const char c = char(m->ReadByte());
        if (!m->Failed())
        {
            lua_pushlstring(L, &c, 1);
            return;
        }
        break;
    }
    case 'e':
    {
        Entity* e = m->ReadEntityPtr();
        if (!m->Failed() && e && e->Id > 0)
        {
            lua_pushinteger(L, e->Id);
            return;
        }
        break;
    }
    case 'f': { const float v = m->ReadFloat(); if (!m->Failed()) { lua_pushnumber(L, v); return; } break; }
    case 'i': { const int32_t v = m->ReadLong(); if (!m->Failed()) { lua_pushinteger(L, v); return; } break; }
    case 's':
    case 'z':
    {
        const String s = type == 's' ? m->ReadString() : m->ReadStringNL();
        if (!m->Failed())
        {
            // lua_pushstring turns a null pointer into nil, which here means a failed read, so a
            // string without a buffer is pushed as "".
            lua_pushstring(L, s.AsChar() ? s.AsChar() : "");
            return;
        }
        break;
    }
    // Skips the four-byte float the writer puts in for this letter, then falls to the nil below.
    case 't': m->ScrapData(4); break;
    case 'u': { const int v = m->ReadUShort(); if (!m->Failed()) { lua_pushinteger(L, v); return; } break; }
    default: break;
    }
    lua_pushnil(L);
}

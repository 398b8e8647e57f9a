// SND: drives a placed sound (kind 11). A handle that names no entity or an
// entity of another kind does nothing; SND.IsPlaying asks only whether the
// handle names an entity.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Entities/Sound.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Reads argument 1 as an entity index. The type test lets only real numbers through, so a numeric
// string such as "12" gives null here although GetInt would convert it.
Entity* EntityArg(Script& s)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || lua_type(s.GetState(), 1) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(s.GetInt(1, 0));
}

// The functions that act on the sound go through here, so one null test covers no world, no entity
// and an entity that is no sound.
Sound* SoundArg(Script& s)
{
    Entity* e = EntityArg(s);
    return e ? e->AsSound() : nullptr;
}

int Setup3D(lua_State* L)
{
    Script s(L, 0);
    // Arguments 2 to 7 are read only when the handle names a sound, so a wrong value there goes
    // unnoticed otherwise.
    if (Sound* e = SoundArg(s))
        e->Setup3D(s.GetString(2, nullptr), s.GetFloat(3, 10.0f), s.GetFloat(4, 20.0f), s.GetFloat(5, -1.0f),
                   s.GetFloat(6, 10.0f), s.GetBool(7, false));
    return 0;
}

int Play(lua_State* L)
{
    Script s(L, 0);
    if (Sound* e = SoundArg(s))
        e->Play(s.GetFloat(2, -1.0f));
    return 0;
}

int Stop(lua_State* L)
{
    Script s(L, 0);
    if (Sound* e = SoundArg(s))
        e->Stop();
    return 0;
}

int IsPlaying(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(EntityArg(s) != nullptr);
    return 1;
}

int SetVelocityScaleFactor(lua_State* L)
{
    Script s(L, 0);
    if (Sound* e = SoundArg(s))
        e->SetVelocityScaleFactor(s.GetFloat(2, 0.0f));
    return 0;
}

int GetSound3DPtr(lua_State* L)
{
    Script s(L, 0);
    Sound* e = SoundArg(s);
    // -1 is also what the SOUND3D functions take for no sound, so a script can pass the answer on
    // unchecked.
    s.PushInt(e ? e->GetSound3DIndex() : -1);
    return 1;
}

luaL_Reg const kSND[] = {
    {"GetSound3DPtr", GetSound3DPtr},
    {"IsPlaying", IsPlaying},
    {"Play", Play},
    {"SetVelocityScaleFactor", SetVelocityScaleFactor},
    {"Setup3D", Setup3D},
    {"Stop", Stop},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetSNDLibrary() { return kSND; }

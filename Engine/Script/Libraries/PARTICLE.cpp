// PARTICLE: drives a particle effect (kind 3) and its emitters. A handle
// that names no entity or an entity of another kind does nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Entities/Models/Model.h"
#include "Entities/ParticleEffect.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Finds the effect named by the first argument. The type test is strict: a numeric string, which
// Lua would convert, is refused too. AsParticleFx then filters out entities of other kinds, so
// callers only have to test for null.
ParticleEffect* EffectArg(Script& s)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || lua_type(s.GetState(), 1) != LUA_TNUMBER)
        return nullptr;
    Entity* e = world->GetEntityByIndex(s.GetInt(1, 0));
    return e ? e->AsParticleFx() : nullptr;
}

int SetPaused(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->SetPaused(s.GetBool(2, false));
    return 0;
}

int SetCanSkipUpdate(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->SetCanSkipUpdate(s.GetBool(2, false));
    return 0;
}

// A missing second argument means true here, while the pause, skip-update and fixed-transform
// switches take it as false.
int SetImmortal(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->immortal = s.GetBool(2, true) ? 1 : 0;
    return 0;
}

int SetFixedTransform(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->fixedTransform = s.GetBool(2, false) ? 1 : 0;
    return 0;
}

int Restart(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->Restart();
    return 0;
}

// Winds the effect down through its emitters and deletes nothing itself. The effect is first taken
// off its parent's list of children, then each emitter present loses its immortality, stops
// evolving and is flagged as stopping.
int Die(lua_State* L)
{
    Script s(L, 0);
    ParticleEffect* p = EffectArg(s);
    if (!p)
        return 0;
    if (p->parent)
        p->parent->UnregisterChild(p);
    // A slot can exist without an emitter, so each pointer is tested before use.
    for (int i = 0; i < p->emitterCount; ++i)
        if (ParticleEmitter* e = p->emitters[i].emitter)
        {
            e->Immortal = 0;
            e->Flags = (e->Flags & ~EmitterFlagEvolve) | EmitterFlagStopping;
        }
    return 0;
}

int SetEvolve(lua_State* L)
{
    Script s(L, 0);
    ParticleEffect* p = EffectArg(s);
    if (!p)
        return 0;
    const bool on = s.GetBool(2, true);
    // The two directions are not mirror images: switching on also sets the active flag, while
    // switching off clears only the evolve flag and leaves the emitter active.
    for (int i = 0; i < p->emitterCount; ++i)
        if (ParticleEmitter* e = p->emitters[i].emitter)
            e->Flags = on ? (e->Flags | EmitterFlagEvolve | EmitterFlagActive) : (e->Flags & ~EmitterFlagEvolve);
    return 0;
}

int SetInheritVelocityFromParent(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->SetInheritVelocityFromParent(s.GetBool(2, false), s.GetFloat(3, 0.0f));
    // The script gets 0 whether or not the effect was found.
    s.PushInt(0);
    return 1;
}

int SetLifeTimeMul(lua_State* L)
{
    Script s(L, 0);
    if (ParticleEffect* p = EffectArg(s))
        p->SetLifeTimeMultiplier(s.GetInt(2, 0), s.GetFloat(3, 0.0f));
    return 0;
}

// Creates an emitter by name and gives it to the effect, returning the index the effect answers
// with. When the effect, the graphics device or the particle system is missing, the answer is 0
// and nothing is created.
int AddEmitter(lua_State* L)
{
    Script s(L, 0);
    ParticleEffect* p = EffectArg(s);
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    ParticleSystem* system = p ? p->GetParticleSystem() : nullptr;
    if (!p || !g || !system)
    {
        s.PushInt(0);
        return 1;
    }
    char const* name = s.GetString(2, nullptr);
    ParticleEmitter* e = name ? system->CreateEmitter(name, false) : nullptr;
    // Without a name, e is null and is still passed on, so the effect decides which index that
    // gives.
    const int index = p->AddEmitter(e);
    // An emitter made but not taken goes back to the system's free ones.
    if (index < 0 && e && !e->Owner)
        e->Flags &= ~EmitterFlagActive;
    s.PushInt(index);
    return 1;
}

// Rewrites one emitter slot as a whole: scale, offset, angles and start time. Each number left out
// is stored as 0 rather than keeping its old value, so scripts should pass them all. A slot
// outside 0 to emitterCount - 1 changes nothing.
int SetupEmitter(lua_State* L)
{
    Script s(L, 0);
    ParticleEffect* p = EffectArg(s);
    if (!p)
        return 0;
    const int slot = s.GetInt(2, 0);
    if (slot < 0 || slot >= p->emitterCount)
        return 0;
    ParticleEffect::EmitterDef& d = p->emitters[slot];
    d.emitterScale = s.GetFloat(3, 0.0f);
    d.offset = Vector(s.GetFloat(4, 0.0f), s.GetFloat(5, 0.0f), s.GetFloat(6, 0.0f));
    d.angles = Vector(s.GetFloat(7, 0.0f), s.GetFloat(8, 0.0f), s.GetFloat(9, 0.0f));
    d.startTime = s.GetFloat(10, 0.0f);
    // The live emitter holds its own copy of the start time, so it is updated along with the slot.
    if (d.emitter)
        d.emitter->StartTime = d.startTime;
    // Must stay after the assignments above, since the transform is set up from the slot once its
    // new scale, offset and angles are in place.
    d.SetupTransform(p);
    return 0;
}

int SetParentOffset(lua_State* L)
{
    Script s(L, 0);
    ParticleEffect* p = EffectArg(s);
    if (!p)
        return 0;
    // 255 stands when the joint argument is absent or nil, or when a name cannot be looked up.
    // Masking to a byte gives the same number for -1, since -1 & 0xFF is 255.
    int joint = 255;
    const int type = lua_type(L, 5);
    if (type == LUA_TNUMBER)
        joint = s.GetInt(5, 0) & 0xFF;
    else if (type != LUA_TNONE && type != LUA_TNIL)
    {
        char const* name = lua_tostring(L, 5);
        // A name can be looked up only on a parent that is a model, and the kind test is what
        // makes the cast valid. The effect therefore has to be attached before a joint is given by
        // name.
        if (name && p->parent && p->parent->Kind == EntityKindModel)
            joint = static_cast<Model*>(p->parent)->GetJointIndex(name) & 0xFF;
    }
    p->SetParentOffset(Vector(s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f), s.GetFloat(4, 0.0f)), joint,
                       Vector(s.GetFloat(6, 0.0f), s.GetFloat(7, 0.0f), s.GetFloat(8, 0.0f)));
    // The last angle decides whether a rotation was given at all. Without it the earlier rotation
    // offset stays as it was, even if arguments 9 and 10 are present.
    if (lua_type(L, 11) != LUA_TNONE && lua_type(L, 11) != LUA_TNIL)
    {
        p->hasRotationOffset = 1;
        p->rotationOffset = Quaternion::FromEuler(s.GetFloat(9, 0.0f), s.GetFloat(10, 0.0f), s.GetFloat(11, 0.0f));
    }
    return 0;
}

// The closing null pair marks the end of the list for Lua's registration, so new entries go above
// it.
luaL_Reg const kPARTICLE[] = {
    {"AddEmitter", AddEmitter},
    {"Die", Die},
    {"Restart", Restart},
    {"SetCanSkipUpdate", SetCanSkipUpdate},
    {"SetEvolve", SetEvolve},
    {"SetFixedTransform", SetFixedTransform},
    {"SetImmortal", SetImmortal},
    {"SetInheritVelocityFromParent", SetInheritVelocityFromParent},
    {"SetLifeTimeMul", SetLifeTimeMul},
    {"SetParentOffset", SetParentOffset},
    {"SetPaused", SetPaused},
    {"SetupEmitter", SetupEmitter},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetPARTICLELibrary() { return kPARTICLE; }

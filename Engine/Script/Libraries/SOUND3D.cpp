// SOUND3D and SOUND2D: sound objects that a script makes, keeps by handle
// and controls over time. Every function but Create takes the handle as its
// first argument (default -1) and does nothing for -1 or without a sound
// engine; the readers then give their neutral answers. Volumes are
// percentages.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Libraries/SoundPaths.h"

#include <tuple>

#include "Audio/MilesEngine.h"

using Arg::Bool;
using Arg::Float;
using Arg::Int;
using Arg::Text;
using Arg::Vec;

namespace
{
// Reads the handle and the kinds after it and, when the handle names
// something and there is a sound engine, calls f(engine, handle, values).
template <class... K, class F>
int OnSound(lua_State* L, F&& f)
{
    // The handle is put in front of the listed kinds, so those start at argument 2. Everything is
    // read before the engine is looked up, and a wrong argument is therefore reported even without
    // sound.
    auto args = ReadArgs<Int<-1>, K...>(L);
    MilesEngine* m = ScriptSound();
    // apply spreads the tuple into the call: with Float<>, Float<> the function receives the
    // engine, the handle and two floats. Its result is dropped and nothing is returned to the
    // script, so functions that answer something use Answering instead.
    if (m && std::get<0>(args) != -1)
        std::apply([&](int h, auto... rest) { f(*m, h, rest...); }, args);
    return 0;
}

// The engine when the handle names something, else null.
MilesEngine* Answering(int h) { return h == -1 ? nullptr : ScriptSound(); }

// Makes a complete glue function for an engine call that needs nothing but the handle.
// HANDLE_CALL(Stop3D, Sound3D_Stop) defines Stop3D, which calls m.Sound3D_Stop(h).
#define HANDLE_CALL(name, call) \
    int name(lua_State* L) { return OnSound<>(L, [](MilesEngine& m, int h) { m.call(h); }); }

// ---------------------------------------------------------------- SOUND3D

int Create3D(lua_State* L)
{
    // Argument 1 is the name here, not a handle. When it is missing, name is null, FormatSoundPath
    // refuses it and the script gets -1, which the other functions ignore.
    auto [name] = ReadArgs<Text>(L);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        h = m->Sound3D_Create(path, 0);
    return PushArgs(L, h);
}

// These become Lua functions through the table below; a new one needs a line there too.
HANDLE_CALL(Delete3D, Sound3D_Delete)
HANDLE_CALL(Play3D, Sound3D_Play)
HANDLE_CALL(PlayAndForget3D, Sound3D_PlayAndForget)
HANDLE_CALL(Forget3D, Sound3D_Forget)
HANDLE_CALL(Stop3D, Sound3D_Stop)
HANDLE_CALL(Resume3D, Sound3D_Resume)
HANDLE_CALL(DisableRandomize3D, Sound3D_SetNoSpeedRandomize)

int IsPlaying3D(lua_State* L)
{
    auto [h] = ReadArgs<Int<-1>>(L);
    MilesEngine* m = Answering(h);
    // The && makes a bool, so the script gets false, not nil, for -1 or without a sound engine.
    return PushArgs(L, m && m->Sound3D_IsPlaying(h));
}

int SetLoopCount3D(lua_State* L)
{
    return OnSound<Int<0>>(L, [](MilesEngine& m, int h, int count) { m.Sound3D_SetLoopCount(h, count); });
}

int SetVolume3D(lua_State* L)
{
    // The volume is divided by 100, so 50 becomes 0.5, while the fade value is passed as it is.
    // Both default to 0, so a call with only a handle sets the volume to 0.
    return OnSound<Float<>, Float<>>(
        L, [](MilesEngine& m, int h, float v, float fade) { m.Sound3D_SetVolume(h, v / 100.0f, fade); });
}

int SetLowPass3D(lua_State* L)
{
    return OnSound<Float<>>(L, [](MilesEngine& m, int h, float v) { m.Sound3D_SetLowPass(h, v); });
}

int GetLowPass3D(lua_State* L)
{
    auto [h] = ReadArgs<Int<-1>>(L);
    MilesEngine* m = Answering(h);
    // 1 is the neutral answer, the same one SOUND.StreamGetLowPass gives for an empty slot.
    return PushArgs(L, m ? m->Sound3D_GetLowPass(h) : 1.0f);
}

int SetPosition3D(lua_State* L)
{
    // Vec<> takes three positions, so x, y and z are arguments 2, 3 and 4, and each one left out
    // is 0.
    return OnSound<Vec<>>(L, [](MilesEngine& m, int h, Vector p) { m.Sound3D_SetPosition(h, p); });
}

int SetOrientation3D(lua_State* L)
{
    return OnSound<Vec<>>(L, [](MilesEngine& m, int h, Vector f) {
        // Up is the Y axis, as in SOUND.SetPlayerOrientation; the script gives only the forward
        // direction.
        Vector up(0, 1, 0);
        m.Sound3D_SetOrientation(h, f, up);
    });
}

int SetVelocity3D(lua_State* L)
{
    return OnSound<Vec<>>(L, [](MilesEngine& m, int h, Vector v) { m.Sound3D_SetVelocity(h, v); });
}

int SetHearingDistance3D(lua_State* L)
{
    // Both distances default to 0. The 6 and near + 24 of SOUND.Play3D do not apply here.
    return OnSound<Float<>, Float<>>(
        L, [](MilesEngine& m, int h, float nearD, float farD) { m.Sound3D_SetHearingDistance(h, nearD, farD); });
}

int SetObstructed3D(lua_State* L)
{
    return OnSound<Bool<false>>(L, [](MilesEngine& m, int h, bool on) { m.Sound3D_SetObstructed(h, on); });
}

int SetIntensity3D(lua_State* L)
{
    // Unlike a volume, the intensity is not a percentage and is passed on undivided.
    return OnSound<Float<>, Float<>>(
        L, [](MilesEngine& m, int h, float v, float fade) { m.Sound3D_SetIntensity(h, v, fade); });
}

int SetSoundSpeed3D(lua_State* L)
{
    // The default is 1 and not 0, so a call without a value sets the speed factor to 1.
    return OnSound<Float<1>>(L, [](MilesEngine& m, int h, float v) { m.Sound3D_SetSoundSpeed(h, v); });
}

int UseOnlyMasterVolume3D(lua_State* L)
{
    return OnSound<Bool<false>>(L, [](MilesEngine& m, int h, bool on) { m.Sound3D_UseOnlyMasterVolume(h, on); });
}

// Stop and Pause are two names for the same function, so a change to Stop3D changes both.
luaL_Reg const kSOUND3D[] = {
    {"Create", Create3D},
    {"Delete", Delete3D},
    {"Play", Play3D},
    {"PlayAndForget", PlayAndForget3D},
    {"Forget", Forget3D},
    {"Stop", Stop3D},
    {"Pause", Stop3D},
    {"Resume", Resume3D},
    {"IsPlaying", IsPlaying3D},
    {"SetLoopCount", SetLoopCount3D},
    {"SetVolume", SetVolume3D},
    {"SetLowPass", SetLowPass3D},
    {"GetLowPass", GetLowPass3D},
    {"SetPosition", SetPosition3D},
    {"SetOrientation", SetOrientation3D},
    {"SetVelocity", SetVelocity3D},
    {"SetHearingDistance", SetHearingDistance3D},
    {"SetObstructed", SetObstructed3D},
    {"SetIntensity", SetIntensity3D},
    {"SetSoundSpeed", SetSoundSpeed3D},
    {"DisableRandomize", DisableRandomize3D},
    {"UseOnlyMasterVolume", UseOnlyMasterVolume3D},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------- SOUND2D

int Create2D(lua_State* L)
{
    auto [name, exempt, noRandom, notSaved] = ReadArgs<Text, Bool<false>, Bool<false>, Bool<false>>(L);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        h = m->Sound2D_CreateEx(path, 0, 1.0f, exempt, noRandom, false, 1.0f, notSaved);
    return PushArgs(L, h);
}

HANDLE_CALL(Delete2D, Sound2D_Delete)
HANDLE_CALL(Play2D, Sound2D_Play)
HANDLE_CALL(PlayAndForget2D, Sound2D_PlayAndForget)
HANDLE_CALL(Forget2D, Sound2D_Forget)
HANDLE_CALL(Stop2D, Sound2D_Stop)
HANDLE_CALL(Resume2D, Sound2D_Resume)
HANDLE_CALL(DisableRandomize2D, Sound2D_NoSpeedRandomize)

int IsPlaying2D(lua_State* L)
{
    auto [h] = ReadArgs<Int<-1>>(L);
    MilesEngine* m = Answering(h);
    return PushArgs(L, m && m->Sound2D_IsPlaying(h));
}

int SetLoopCount2D(lua_State* L)
{
    return OnSound<Int<0>>(L, [](MilesEngine& m, int h, int count) { m.Sound2D_SetLoopCount(h, count); });
}

int SetVolume2D(lua_State* L)
{
    // Scales the volume as SetVolume3D does; keep the two alike so that scripts can use one range
    // for both libraries.
    return OnSound<Float<>, Float<>>(
        L, [](MilesEngine& m, int h, float v, float fade) { m.Sound2D_SetVolume(h, v / 100.0f, fade); });
}

int SetLowPass2D(lua_State* L)
{
    return OnSound<Float<>>(L, [](MilesEngine& m, int h, float v) { m.Sound2D_SetLowPass(h, v); });
}

int GetLowPass2D(lua_State* L)
{
    auto [h] = ReadArgs<Int<-1>>(L);
    MilesEngine* m = Answering(h);
    return PushArgs(L, m ? m->Sound2D_GetLowPass(h) : 1.0f);
}

int SetSoundSpeed2D(lua_State* L)
{
    // Defaults to 1, as for 3D sounds.
    return OnSound<Float<1>>(L, [](MilesEngine& m, int h, float v) { m.Sound2D_SetSoundSpeed(h, v); });
}

int UseOnlyMasterVolume2D(lua_State* L)
{
    return OnSound<Bool<false>>(L, [](MilesEngine& m, int h, bool on) { m.Sound2D_UseOnlyMasterVolume(h, on); });
}

// The same script names as SOUND3D, without those that need a place in the world: position,
// orientation, velocity, hearing distance, obstruction and intensity. Pause is again the same
// function as Stop.
luaL_Reg const kSOUND2D[] = {
    {"Create", Create2D},
    {"Delete", Delete2D},
    {"Play", Play2D},
    {"PlayAndForget", PlayAndForget2D},
    {"Forget", Forget2D},
    {"Stop", Stop2D},
    {"Pause", Stop2D},
    {"Resume", Resume2D},
    {"IsPlaying", IsPlaying2D},
    {"SetLoopCount", SetLoopCount2D},
    {"SetVolume", SetVolume2D},
    {"SetLowPass", SetLowPass2D},
    {"GetLowPass", GetLowPass2D},
    {"SetSoundSpeed", SetSoundSpeed2D},
    {"DisableRandomize", DisableRandomize2D},
    {"UseOnlyMasterVolume", UseOnlyMasterVolume2D},
    {nullptr, nullptr},
};

#undef HANDLE_CALL
} // namespace

// RegisterScriptLibraries fetches both tables through these getters, as the tables themselves are
// visible only in this file.
luaL_Reg const* GetSOUND3DLibrary() { return kSOUND3D; }
luaL_Reg const* GetSOUND2DLibrary() { return kSOUND2D; }

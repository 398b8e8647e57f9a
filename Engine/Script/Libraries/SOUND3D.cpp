// SOUND3D and SOUND2D: sound objects that a script makes, keeps by handle
// and controls over time. Every function but Create takes the handle as its
// first argument (default -1) and does nothing for -1 or without a sound
// engine; the readers then give their neutral answers. Volumes are
// percentages.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/SoundPaths.h"
#include "Script/Script.h"

#include "Audio/MilesEngine.h"

namespace
{
// The sound engine when the handle (argument 1) names something to work on.
MilesEngine* With(Script& s, int& h)
{
    h = s.GetInt(1, -1);
    MilesEngine* m = ScriptSound();
    return h == -1 ? nullptr : m;
}

#define HANDLE_CALL(name, call) \
    int name(lua_State* L) \
    { \
        Script s(L, 0); \
        int h; \
        if (MilesEngine* m = With(s, h)) \
            m->call(h); \
        return 0; \
    }

// ---------------------------------------------------------------- SOUND3D

int Create3D(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        h = m->Sound3D_Create(path, 0);
    s.PushInt(h);
    return 1;
}

HANDLE_CALL(Delete3D, Sound3D_Delete)
HANDLE_CALL(Play3D, Sound3D_Play)
HANDLE_CALL(PlayAndForget3D, Sound3D_PlayAndForget)
HANDLE_CALL(Forget3D, Sound3D_Forget)
HANDLE_CALL(Stop3D, Sound3D_Stop)
HANDLE_CALL(Resume3D, Sound3D_Resume)
HANDLE_CALL(DisableRandomize3D, Sound3D_SetNoSpeedRandomize)

int IsPlaying3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    MilesEngine* m = With(s, h);
    s.PushBool(m && m->Sound3D_IsPlaying(h));
    return 1;
}

int SetLoopCount3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    int count = s.GetInt(2, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetLoopCount(h, count);
    return 0;
}

int SetVolume3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 0), fade = s.GetFloat(3, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetVolume(h, v / 100.0f, fade);
    return 0;
}

int SetLowPass3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetLowPass(h, v);
    return 0;
}

int GetLowPass3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    MilesEngine* m = With(s, h);
    s.PushFloat(m ? m->Sound3D_GetLowPass(h) : 1.0f);
    return 1;
}

int SetPosition3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    Vector p(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0));
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetPosition(h, p);
    return 0;
}

int SetOrientation3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    Vector f(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0));
    Vector up(0, 1, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetOrientation(h, f, up);
    return 0;
}

int SetVelocity3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    Vector v(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0));
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetVelocity(h, v);
    return 0;
}

int SetHearingDistance3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float nearD = s.GetFloat(2, 0), farD = s.GetFloat(3, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetHearingDistance(h, nearD, farD);
    return 0;
}

int SetObstructed3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    bool on = s.GetBool(2, false);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetObstructed(h, on);
    return 0;
}

int SetIntensity3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 0), fade = s.GetFloat(3, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetIntensity(h, v, fade);
    return 0;
}

int SetSoundSpeed3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 1);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_SetSoundSpeed(h, v);
    return 0;
}

int UseOnlyMasterVolume3D(lua_State* L)
{
    Script s(L, 0);
    int h;
    bool on = s.GetBool(2, false);
    if (MilesEngine* m = With(s, h))
        m->Sound3D_UseOnlyMasterVolume(h, on);
    return 0;
}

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
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    bool exempt = s.GetBool(2, false);
    bool noRandom = s.GetBool(3, false);
    bool notSaved = s.GetBool(4, false);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        h = m->Sound2D_CreateEx(path, 0, 1.0f, exempt, noRandom, false, 1.0f, notSaved);
    s.PushInt(h);
    return 1;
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
    Script s(L, 0);
    int h;
    MilesEngine* m = With(s, h);
    s.PushBool(m && m->Sound2D_IsPlaying(h));
    return 1;
}

int SetLoopCount2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    int count = s.GetInt(2, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound2D_SetLoopCount(h, count);
    return 0;
}

int SetVolume2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 0), fade = s.GetFloat(3, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound2D_SetVolume(h, v / 100.0f, fade);
    return 0;
}

int SetLowPass2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 0);
    if (MilesEngine* m = With(s, h))
        m->Sound2D_SetLowPass(h, v);
    return 0;
}

int GetLowPass2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    MilesEngine* m = With(s, h);
    s.PushFloat(m ? m->Sound2D_GetLowPass(h) : 1.0f);
    return 1;
}

int SetSoundSpeed2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    float v = s.GetFloat(2, 1);
    if (MilesEngine* m = With(s, h))
        m->Sound2D_SetSoundSpeed(h, v);
    return 0;
}

int UseOnlyMasterVolume2D(lua_State* L)
{
    Script s(L, 0);
    int h;
    bool on = s.GetBool(2, false);
    if (MilesEngine* m = With(s, h))
        m->Sound2D_UseOnlyMasterVolume(h, on);
    return 0;
}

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

luaL_Reg const* GetSOUND3DLibrary() { return kSOUND3D; }
luaL_Reg const* GetSOUND2DLibrary() { return kSOUND2D; }

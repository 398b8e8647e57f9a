// WORLD, the level's look and pace: the render and effect settings that the
// renderer reads (LOD, shadows, biases, lights, bloom, demon and HDR
// values, the default water, render-to-texture blending), the game's speed
// and pause, the frame limit and the texture cache's modes. Functions that
// reach a part of the engine that does not exist (a dedicated server has
// no graphics device, no sound, no input) do nothing with it.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/Libraries/WaterArguments.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Audio/MilesEngine.h"
#include "Core/System/Refusals.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/TextureAtlasCache.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/ShadowTargetPool.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Gives Lua scripts a table of functions that store their arguments in live engine objects: the
// world's render settings, the active view's flags and blend targets, the game, the sound engine
// and the texture cache. The accessors at the top follow the chain from GEngine and return null at
// the first missing link, so a function tests one pointer before it writes. Absent arguments take
// the default given at the read. Where several values belong together, such as the sun or a blend
// list, they are checked before the first one is stored.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
View* ActiveView() { return Graphics() ? Graphics()->GetActiveView() : nullptr; }
WorldRenderSettings* Settings() { return TheWorld() ? &TheWorld()->settings : nullptr; }

// Stores argument 1, read as the kind, in one field of the world's render
// settings.
template <auto Field, class Kind>
int SetSetting(lua_State* L)
{
    // Kind decides how the Lua value is converted, and Field, a pointer to member fixed at compile
    // time, says where it goes, so one body serves float and integer settings.
    auto [v] = ReadArgs<Kind>(L);
    if (WorldRenderSettings* w = Settings())
        w->*Field = v;
    return 0;
}

void SetViewFlag(View* view, uint32_t flag, bool on)
{
    if (on)
        view->Flags |= flag;
    else
        view->Flags &= ~flag;
}

// ---------------------------------------------------------------- pace

int SwitchToState(lua_State* L)
{
    Script s(L, 0);
    if (GEngine)
        GEngine->SwitchToState(s.GetInt(1, 0));
    return 0;
}

int SetGamePaused(lua_State* L)
{
    Script s(L, 0);
    if (GEngine && GEngine->game)
        GEngine->game->paused = s.GetBool(1, false);
    return 0;
}

int IsGamePaused(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(GEngine && GEngine->game && GEngine->game->paused);
    return 1;
}

// The view's bit means hidden while the script's argument means visible, hence the negation. An
// absent argument counts as false and hides the scene.
int SetGameVisible(lua_State* L)
{
    Script s(L, 0);
    if (View* view = ActiveView())
        SetViewFlag(view, View::FlagSceneHidden, !s.GetBool(1, false));
    return 0;
}

int SetMaxFPS(lua_State* L)
{
    Script s(L, 0);
    const double fps = s.GetFloat(1, 0.0f);
    // The limit is kept as the shortest time a frame may take: 50 gives 0.02 seconds. Zero is
    // stored as 0 and not divided, since 1.0 / 0.0 would give infinity.
    if (GEngine)
        GEngine->minFrameTime = fps == 0.0 ? 0.0 : 1.0 / fps;
    return 0;
}

int SetWorldSpeed(lua_State* L)
{
    Script s(L, 0);
    if (!GEngine)
        return 0;
    const float speed = s.GetFloat(1, 1.0f);
    GEngine->SetTimeMultiplier(speed);
    if (GEngine->sound)
    {
        float soundSpeed = s.GetFloat(2, -1.0f);
        // -1 stands for an absent second argument, and a script that passes -1 gets the same
        // result. The sound then follows at half strength: a game speed of 0.5 gives 0.75, and 2.0
        // gives 1.5.
        if (soundSpeed == -1.0f)
            soundSpeed = 1.0f + (speed - 1.0f) * 0.5f; // half the change of the game's speed
        GEngine->sound->SetSpeed(soundSpeed, 0.0f);
    }
    return 0;
}

int SetSlowdownProtection(lua_State* L)
{
    Script s(L, 0);
    if (GEngine)
        GEngine->SetSlowdownProtection(s.GetBool(1, true));
    return 0;
}

// ---------------------------------------------------------------- texture cache

TextureAtlasCache* Cache()
{
    GraphicsDevice* g = Graphics();
    // A device can exist without its material system, so both links are tested before the cache is
    // asked for.
    return g && g->materials ? g->materials->GetTextureCache() : nullptr;
}

int EnableFreezeMode(lua_State* L)
{
    Script s(L, 0);
    if (TextureAtlasCache* c = Cache())
        c->SetFreezeMode(s.GetBool(1, false));
    return 0;
}

int EnableCacheMode(lua_State* L)
{
    Script s(L, 0);
    if (TextureAtlasCache* c = Cache())
        c->SetCacheMode(s.GetBool(1, false));
    return 0;
}

int Cleanup(lua_State* L)
{
    Script s(L, 0);
    if (TextureAtlasCache* c = Cache())
    {
        if (s.GetBool(1, false))
            c->PurgeUnused();
        else
            c->DropReferences();
    }
    return 0;
}

int ShowMemoryStats(lua_State* L)
{
    Script s(L, 0);
    if (World* w = TheWorld())
        w->ShowMemoryStats(s.GetBool(1, false));
    return 0;
}

// ---------------------------------------------------------------- settings

int SetSceneCubeMap(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    GraphicsDevice* g = Graphics();
    // An absent or empty name leaves the present cube map in place, so this function cannot be
    // used to clear it.
    if (WorldRenderSettings* w = Settings())
        if (name && *name && g && g->materials)
            w->sceneCubeMap = g->materials->CreateCubeMap(name, 0, 0);
    return 0;
}

int SetDynamicSpecular(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
    {
        // The first three values are divided by 255, so 51 is stored as 0.2 and 255 as 1. The
        // fourth is stored unscaled.
        w->dynamicSpecular[0] = float(s.GetFloat(1, 0.0f)) / 255.0f;
        w->dynamicSpecular[1] = float(s.GetFloat(2, 0.0f)) / 255.0f;
        w->dynamicSpecular[2] = float(s.GetFloat(3, 0.0f)) / 255.0f;
        w->dynamicSpecular[3] = s.GetFloat(4, 0.0f);
    }
    return 0;
}

template <int N>
void ReadFloats(Script& s, float (&into)[N], int first = 1)
{
    // N is deduced from the array passed in, so the size of the field fixes how many arguments a
    // script must give. Absent ones are stored as 0.
    for (int i = 0; i < N; ++i)
        into[i] = s.GetFloat(first + i, 0.0f);
}

int SetupHDR(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
        ReadFloats(s, w->hdr);
    return 0;
}

int SetEnvParams(lua_State* L) { return SetSetting<&WorldRenderSettings::envParam, Arg::Float<>>(L); }

int SetupSkinBackLight(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
        ReadFloats(s, w->skinBackLight);
    return 0;
}

int SetLightDistance(lua_State* L) { return SetSetting<&WorldRenderSettings::lightDistance, Arg::Float<>>(L); }

// The shadow settings take finite numbers only: a call with one that is
// not (nan, inf) is refused with a line and changes nothing.
bool FiniteArgs(lua_State* L, char const* function, int first, int count)
{
    // An absent or nil argument is not of type LUA_TNUMBER, so it passes here and the caller's
    // default applies. Callers run this before their first write, which is what keeps a refused
    // call from changing half of a group.
    for (int i = first; i < first + count; ++i)
        if (lua_type(L, i) == LUA_TNUMBER && !std::isfinite(lua_tonumber(L, i)))
        {
            ReportRefusal("WARNING WORLD.%s: argument %d is not a finite number; the call is refused\n", function, i);
            return false;
        }
    return true;
}

int SetShadowDistance(lua_State* L)
{
    if (!FiniteArgs(L, "SetShadowDistance", 1, 1))
        return 0;
    return SetSetting<&WorldRenderSettings::shadowDistance, Arg::Float<>>(L);
}

int SetShadowParams(lua_State* L)
{
    Script s(L, 0);
    if (!FiniteArgs(L, "SetShadowParams", 1, 2))
        return 0;
    if (WorldRenderSettings* w = Settings())
    {
        w->shadowParams[0] = s.GetFloat(1, 0.06f);
        w->shadowParams[1] = s.GetFloat(2, 0.035f);
        // The third argument is kept just when there is a graphics device. Without one the two
        // shadow values still change and deferredSetting stays as it was.
        if (Graphics())
            w->deferredSetting = s.GetInt(3, 0);
    }
    return 0;
}

// Holds a bias between 0.00001 and 1: 0 becomes 0.00001 and 3 becomes 1. std::clamp hands nan back
// unchanged because its comparisons are false, so the caller has to refuse nan first.
float ClampBias(float v) { return std::clamp(v, 0.00001f, 1.0f); }

int SetDepthBias(lua_State* L)
{
    Script s(L, 0);
    if (!FiniteArgs(L, "SetDepthBias", 1, 2))
        return 0;
    if (WorldRenderSettings* w = Settings())
    {
        w->depthBias = ClampBias(s.GetFloat(1, 0.001f));
        w->slopeBias = ClampBias(s.GetFloat(2, 0.025f));
    }
    return 0;
}

int SetSunPosition(lua_State* L)
{
    Script s(L, 0);
    if (!FiniteArgs(L, "SetSunPosition", 1, 4))
        return 0;
    if (WorldRenderSettings* w = Settings())
    {
        // The settings are filled first because the pool's copy below is taken from them and not
        // from the arguments. Code that changes one copy has to change the other, or the shadows
        // and the settings disagree about the sun.
        ReadFloats(s, w->sunPosition);
        // The shadow target pool keeps its own copy of the sun.
        if (GraphicsDevice* g = Graphics(); g && g->shadowPool)
            for (int i = 0; i < 4; ++i)
                g->shadowPool->sunPosition[i] = w->sunPosition[i];
    }
    return 0;
}

int SetLODParams(lua_State* L)
{
    Script s(L, 0);
    WorldRenderSettings* w = Settings();
    // Without a graphics device not even the lod field is stored. With a device but no active
    // view, lod is stored and the distance is dropped.
    if (!w || !Graphics())
        return 0;
    if (View* view = ActiveView())
        view->LodDistance = s.GetFloat(1, 0.0f);
    w->lod = s.GetBool(2, false);
    return 0;
}

int SetDrawDynLights(lua_State* L) { return SetSetting<&WorldRenderSettings::drawDynamicLights, Arg::Int<0>>(L); }

int SetupWater(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
        ReadWorldWater(s, w->water);
    return 0;
}

// The view blends up to three of the world's render targets (numbers 1 to
// 3) into one of them; other numbers and counts name nothing.
int SetRenderTarget(lua_State* L)
{
    Script s(L, 0);
    WorldRenderSettings* w = Settings();
    View* view = ActiveView();
    if (!w || !view)
        return 0;
    const int target = s.GetInt(1, 0);
    const int count = s.GetInt(2, 0);
    // The old blend is cleared before the new arguments are judged, so a refused call ends
    // blending instead of leaving the earlier one running. Target 0 therefore works as a way to
    // switch it off.
    view->RenderTarget = nullptr;
    view->BlendCount = 0;
    if (target < 1 || target > 3 || count < 0 || count > View::MaxBlendSources)
        return 0;
    // The sources get a pass of their own before anything is stored, so one bad number cannot
    // leave a half-filled list. Sources and weights alternate from argument 3 on: with a count of
    // 2, the sources are arguments 3 and 5 and the weights 4 and 6.
    for (int i = 0; i < count; ++i)
    {
        const int source = s.GetInt(3 + 2 * i, 0);
        if (source < 1 || source > 3)
            return 0;
    }
    // The targets are made on first use; a target that cannot be made
    // stays null, and the view keeps drawing the world as usual.
    if (World* world = TheWorld())
        world->PrepareRenderTargets();
    // This has to follow PrepareRenderTargets, which may have just made the target. Script numbers
    // start at 1 and the array at 0, so target 3 is renderTargets[2]; the range checks above keep
    // the index within 0 to 2.
    view->RenderTarget = w->renderTargets[target - 1];
    view->BlendCount = count;
    for (int i = 0; i < count; ++i)
    {
        view->BlendSource[i] = w->renderTargets[s.GetInt(3 + 2 * i, 0) - 1];
        view->BlendWeight[i] = s.GetFloat(4 + 2 * i, 0.0f);
    }
    return 0;
}

int EnableOcclude(lua_State* L)
{
    Script s(L, 0);
    if (View* view = ActiveView())
        SetViewFlag(view, View::FlagOcclusionCulling, s.GetBool(1, true));
    return 0;
}

int EnableOccludeAntiPortals(lua_State* L)
{
    Script s(L, 0);
    // This bit switches the feature off, so the argument is negated: true, also the default,
    // clears the bit.
    if (View* view = ActiveView())
        SetViewFlag(view, View::FlagAntiPortalOcclusionOff, !s.GetBool(1, true));
    return 0;
}

// ---------------------------------------------------------------- screen effects

int EnableGhostsFX(lua_State* L)
{
    Script s(L, 0);
    if (World* w = TheWorld())
        w->ghostsFX = s.GetInt(1, 0) != 0;
    return 0;
}

int EnableDemonFX(lua_State* L)
{
    Script s(L, 0);
    World* w = TheWorld();
    if (!w || !Graphics())
        return 0;
    const bool on = s.GetBool(1, false);
    w->demonFX = on;
    if (View* view = ActiveView())
    {
        // The defaults depend on the switch: on gives 0.2 and 15, off gives 0.125 and 7. Switching
        // off without further arguments writes these fixed values and does not bring back what the
        // view held before.
        view->MotionBlurStrength = s.GetFloat(2, on ? 0.2f : 0.125f);
        view->MotionBlurParam = s.GetFloat(3, on ? 15.0f : 7.0f);
    }
    return 0;
}

int EnableSuperDemonFX(lua_State* L)
{
    Script s(L, 0);
    if (World* w = TheWorld())
        w->superDemonFX = s.GetBool(1, false);
    return 0;
}

int DemonFXParams(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
    {
        w->demonParams[0] = s.GetFloat(1, 1.0f);
        w->demonParams[1] = s.GetFloat(2, 0.0f);
        w->demonParams[2] = s.GetFloat(3, 0.3f);
        w->demonParams[3] = s.GetFloat(4, 0.7f);
    }
    return 0;
}

int DemonFXWarp(lua_State* L) { return SetSetting<&WorldRenderSettings::demonWarp, Arg::Float<>>(L); }

int BloomFXParams(lua_State* L)
{
    Script s(L, 0);
    if (WorldRenderSettings* w = Settings())
    {
        w->bloom[0] = s.GetFloat(1, 0.25f);
        w->bloom[1] = s.GetFloat(2, 0.0f);
        w->bloomInt = PackedColour(L, 3);
        w->bloomLast = s.GetFloat(4, 0.8f);
    }
    return 0;
}

int GetBloomFXParams(lua_State* L)
{
    Script s(L, 0);
    const WorldRenderSettings* w = Settings();
    // The results come in the order in which BloomFXParams takes its arguments, so a script can
    // save them and pass them back. Without a world there are still four results, all zero.
    s.PushFloat(w ? w->bloom[0] : 0.0f);
    s.PushFloat(w ? w->bloom[1] : 0.0f);
    // A float holds whole numbers exactly only up to 16777216, so the packed colour is pushed as a
    // double to keep its low bits.
    lua_pushnumber(L, w ? double(w->bloomInt) : 0.0);
    s.PushFloat(w ? w->bloomLast : 0.0f);
    return 4;
}

// The strings are the names that scripts call, so changing one breaks scripts, while a C++
// function can be renamed freely. The null pair marks the end for whoever walks the table and has
// to stay last.
luaL_Reg const kWORLDLook[] = {
    {"SwitchToState", SwitchToState},
    {"SetGamePaused", SetGamePaused},
    {"IsGamePaused", IsGamePaused},
    {"SetGameVisible", SetGameVisible},
    {"SetMaxFPS", SetMaxFPS},
    {"SetWorldSpeed", SetWorldSpeed},
    {"SetSlowdownProtection", SetSlowdownProtection},
    {"EnableFreezeMode", EnableFreezeMode},
    {"EnableCacheMode", EnableCacheMode},
    {"Cleanup", Cleanup},
    {"ShowMemoryStats", ShowMemoryStats},
    {"SetSceneCubeMap", SetSceneCubeMap},
    {"SetDynamicSpecular", SetDynamicSpecular},
    {"SetupHDR", SetupHDR},
    {"SetEnvParams", SetEnvParams},
    {"SetupSkinBackLight", SetupSkinBackLight},
    {"SetLightDistance", SetLightDistance},
    {"SetShadowDistance", SetShadowDistance},
    {"SetShadowParams", SetShadowParams},
    {"SetDepthBias", SetDepthBias},
    {"SetSunPosition", SetSunPosition},
    {"SetLODParams", SetLODParams},
    {"SetDrawDynLights", SetDrawDynLights},
    {"SetupWater", SetupWater},
    {"SetRenderTarget", SetRenderTarget},
    {"EnableOcclude", EnableOcclude},
    {"EnableOccludeAntiPortals", EnableOccludeAntiPortals},
    {"EnableGhostsFX", EnableGhostsFX},
    {"EnableDemonFX", EnableDemonFX},
    {"EnableSuperDemonFX", EnableSuperDemonFX},
    {"DemonFXParams", DemonFXParams},
    {"DemonFXWarp", DemonFXWarp},
    {"BloomFXParams", BloomFXParams},
    {"GetBloomFXParams", GetBloomFXParams},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWORLDLookLibrary() { return kWORLDLook; }

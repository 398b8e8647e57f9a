// KMENU, the loading-screen rows: switching the menu manager's loading
// screen on and off, filling its icon and tip records, the overall step
// count and the progress. Without a graphics device every function does
// nothing; the two getters then answer 0 and -1.

#include "Menu/KMENU.h"

#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/VyxSystem.h"

namespace
{
// Follows engine, graphics device and menu, any of which may be null. The result points into the
// menu object and is fetched anew on each call, so callers must neither keep nor delete it.
LoadingScreen* Loading()
{
    return GEngine && GEngine->graphics && GEngine->graphics->menu ? &GEngine->graphics->menu->loadingScreen : nullptr;
}

int ActivateLoadingScreen(lua_State* L)
{
    // The template arguments are the defaults: a call without arguments switches the screen on
    // with number 0 and the flag false. The names on the left must match the readers in count and
    // order.
    auto [on, number, text, flag] = ReadArgs<Arg::Bool<true>, Arg::Int<0>, Arg::Name, Arg::Bool<false>>(L);
    if (LoadingScreen* s = Loading())
        s->Activate(on, number, String(text), flag);
    return 0;
}

int SetProgressIcon(lua_State* L)
{
    // Twelve script arguments in fixed order. Left-out numbers become 0 except time, which becomes
    // 10, so a new argument belongs at the end if existing calls are to keep their meaning.
    auto [index, x, y, texture, voice, letter, time, letterX, letterY, letterTexture, letterW, letterH] =
        ReadArgs<Arg::Int<0>, Arg::Int<0>, Arg::Int<0>, Arg::Name, Arg::Name, Arg::Name, Arg::Float<10>,
                 Arg::Float<0>, Arg::Float<0>, Arg::Name, Arg::Float<0>, Arg::Float<0>>(L);
    if (LoadingScreen* s = Loading())
        s->SetIcon(index, x, y, String(texture), String(voice), String(letter), time, letterX, letterY,
                   String(letterTexture), letterW, letterH);
    return 0;
}

int SetProgressLoadingTip(lua_State* L)
{
    auto [index, a, b, text] = ReadArgs<Arg::Int<0>, Arg::Int<0>, Arg::Int<0>, Arg::Name>(L);
    if (LoadingScreen* s = Loading())
        s->SetLoadingTip(index, a, b, String(text));
    return 0;
}

int SetLoadingText(lua_State* L)
{
    auto [text] = ReadArgs<Arg::Name>(L);
    if (LoadingScreen* s = Loading())
        s->SetLoadingText(text, false);
    return 0;
}

int SetLoadingScreenOverall(lua_State* L)
{
    // Without arguments the step count is 0 and the value 100.
    auto [steps, value] = ReadArgs<Arg::Int<0>, Arg::Float<100>>(L);
    if (LoadingScreen* s = Loading())
        s->SetOverall(steps, value);
    return 0;
}

int GetLoadingScreenOverall(lua_State* L)
{
    LoadingScreen* s = Loading();
    // Without a loading screen the answer is 0, so a script cannot tell that case from an overall
    // count of 0.
    return PushArgs(L, s ? s->GetOverall() : 0);
}

int GetLoadingProgress(lua_State* L)
{
    LoadingScreen* s = Loading();
    // Here the answer without a loading screen is -1, which keeps it apart from a progress of 0.
    return PushArgs(L, s ? s->GetProgress() : -1);
}

int LoadingProgress(lua_State* L)
{
    // A call without arguments reports a single step, so a script can call this once for each
    // piece of work it finishes.
    auto [steps, flag] = ReadArgs<Arg::Int<1>, Arg::Bool<false>>(L);
    if (LoadingScreen* s = Loading())
        s->Progress(steps, flag);
    return 0;
}

int ContinueAfterLoading(lua_State*)
{
    if (LoadingScreen* s = Loading())
        s->ContinueAfterLoading();
    return 0;
}

int DrawProgress(lua_State*)
{
    if (LoadingScreen* s = Loading())
        s->DrawProgress();
    return 0;
}

// The null pair ends the table, so new rows go above it.
luaL_Reg const kKMENULoading[] = {
    {"ActivateLoadingScreen", ActivateLoadingScreen},
    {"SetProgressIcon", SetProgressIcon},
    {"SetProgressLoadingTip", SetProgressLoadingTip},
    {"SetLoadingText", SetLoadingText},
    {"SetLoadingScreenOverall", SetLoadingScreenOverall},
    {"GetLoadingScreenOverall", GetLoadingScreenOverall},
    {"GetLoadingProgress", GetLoadingProgress},
    {"LoadingProgress", LoadingProgress},
    {"ContinueAfterLoading", ContinueAfterLoading},
    {"DrawProgress", DrawProgress},
    {nullptr, nullptr},
};
} // namespace

void RegisterMenuLoadingFunctions() { GScript.RegisterLibrary("KMENU", kKMENULoading, true); }

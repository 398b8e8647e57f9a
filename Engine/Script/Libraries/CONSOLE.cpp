// CONSOLE: the scripts' side of the in-game console: messages and lines, the
// open state, the edit text, the message and console looks, and the demo
// recorder's commands. Without a graphics device (the dedicated server)
// every function but the demo ones does nothing.

#include "Core/System/LogBuffer.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Net/DemoRecording2.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// Null until the engine, its graphics device and the HUD all exist. The console is part of the
// HUD, so each function asks for it anew and none keeps the pointer.
Console* TheConsole()
{
    HUD* hud = GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr;
    return hud ? &hud->console : nullptr;
}

// Turns a null character pointer into "", so that an empty edit text reaches scripts as an empty
// string.
char const* Text(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

int AddMessage(lua_State* L)
{
    Script s(L, 0);
    Console* c = TheConsole();
    if (!c)
        return 0;
    const String text(s.GetString(1, ""));
    // The default colour is above the signed range, so it is cast to int for GetInt and back
    // again; the bits stay the same.
    const uint32_t colour = uint32_t(s.GetInt(2, int(0xFFFFBA7Au)));
    // The text goes to two places, the console's lines and the messages, both in the same colour.
    c->AddLine(text, colour);
    c->AddMessage(text, colour);
    return 0;
}

int Activate(lua_State* L)
{
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->Activate(s.GetBool(1, true), s.GetInt(2, 0));
    return 0;
}

// Pushes false when there is no console, so a script gets a boolean in every case.
int IsActive(lua_State* L)
{
    Script s(L, 0);
    Console* c = TheConsole();
    s.PushBool(c && c->Active);
    return 1;
}

int Print(lua_State* L)
{
    Script s(L, 0);
    Console* c = TheConsole();
    if (!c)
        return 0;
    const String text(s.GetString(1, ""));
    c->AddLine(text, Console::TextColor);
    // The message is given -1 as its colour, while the line above uses the console's own text
    // colour.
    c->AddMessage(text, -1);
    return 0;
}

int SetMPMsgColor(lua_State* L)
{
    // The three arguments are added into one value below a top byte of 0xFF: 1, 2, 3 gives
    // 0xFF010203. They are not masked, so each has to lie in 0 to 255; 256 as the third would
    // carry into the second.
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->SetMessageColor(0xFF000000u + uint32_t(s.GetInt(1, 0)) * 65536u + uint32_t(s.GetInt(2, 0)) * 256u +
                           uint32_t(s.GetInt(3, 0)));
    return 0;
}

int SetMPMsgPosition(lua_State* L)
{
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->SetMessagePosition(s.GetInt(1, 0), s.GetInt(2, 0));
    return 0;
}

int SetMPMsgFont(lua_State* L)
{
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->SetMessageFont(String(s.GetString(1, "")), String(s.GetString(2, "")), s.GetInt(3, 0));
    return 0;
}

int SetCurrentText(lua_State* L)
{
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->SetText(String(s.GetString(1, "")));
    return 0;
}

// Without a console no value is returned, so nil means no console and "" means empty text.
int GetCurrentText(lua_State* L)
{
    Script s(L, 0);
    Console* c = TheConsole();
    if (!c)
        return 0;
    s.PushString(Text(c->Text()));
    return 1;
}

int GetCursorPos(lua_State* L)
{
    Script s(L, 0);
    Console* c = TheConsole();
    if (!c)
        return 0;
    s.PushInt(c->Cursor());
    return 1;
}

int SetFont(lua_State* L)
{
    Script s(L, 0);
    if (Console* c = TheConsole())
        c->SetConsoleFont(String(s.GetString(1, "")), s.GetInt(2, 0));
    return 0;
}

// The demo recorder, made on first use; it lives until the engine goes.
DemoRecording2* Recorder()
{
    // Reached from DemoRecord and DemoPlay. The other demo functions test gDemoRec themselves, so
    // asking about a demo or stopping one does not create a recorder.
    if (!gDemoRec)
        gDemoRec = new DemoRecording2;
    return gDemoRec;
}

int DemoRecord(lua_State* L)
{
    auto [name] = ReadArgs<Arg::Text>(L);
    Recorder()->StartRecording(name);
    return 0;
}

int DemoStop(lua_State*)
{
    if (gDemoRec)
        gDemoRec->Stop();
    return 0;
}

int DemoPlay(lua_State* L)
{
    auto [name, timeDemo, screenshots] = ReadArgs<Arg::Text, Arg::Bool<false>, Arg::Bool<false>>(L);
    String message;
    // The console is closed when playback has started; after a failed start it stays as it was.
    // Playback itself does not depend on a console.
    if (Recorder()->StartPlaying(name, &message, timeDemo, screenshots))
        if (Console* c = TheConsole())
            c->Activate(false, 0);
    return 0;
}

// False as long as no recorder has been made.
int DemoIsPlaying(lua_State* L) { return PushArgs(L, gDemoRec && gDemoRec->Mode == DemoRecording2::ModePlaying); }

// Does nothing before a recorder exists. The second argument is cut to 16 bits, so 65537 arrives
// as 1.
int DemoRecordPlayer(lua_State* L)
{
    auto [a, b, c, d] = ReadArgs<Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<0>>(L);
    if (gDemoRec)
        gDemoRec->RecordPlayer(a, static_cast<unsigned short>(b), c, d);
    return 0;
}

int DemoGetLastFPS(lua_State* L)
{
    // With no recorder a null is pushed in place of a number, which keeps "nothing measured" apart
    // from a rate of 0.
    if (!gDemoRec)
        return PushArgs(L, nullptr);
    return PushArgs(L, gDemoRec->GetFPS());
}

// The names scripts see; the null pair marks the end of the list.
const luaL_Reg kCONSOLE[] = {
    {"AddMessage", AddMessage},
    {"Activate", Activate},
    {"IsActive", IsActive},
    {"Print", Print},
    {"SetMPMsgColor", SetMPMsgColor},
    {"SetMPMsgPosition", SetMPMsgPosition},
    {"SetMPMsgFont", SetMPMsgFont},
    {"SetCurrentText", SetCurrentText},
    {"GetCurrentText", GetCurrentText},
    {"GetCursorPos", GetCursorPos},
    {"SetFont", SetFont},
    {"DemoRecord", DemoRecord},
    {"DemoStop", DemoStop},
    {"DemoPlay", DemoPlay},
    {"DemoIsPlaying", DemoIsPlaying},
    {"DemoRecordPlayer", DemoRecordPlayer},
    {"DemoGetLastFPS", DemoGetLastFPS},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetCONSOLELibrary() { return kCONSOLE; }

// GHServer: the dedicated server. Prepares the script host and the file
// system, chooses the map list of the configured game mode, starts the
// engine in its dedicated-server state and then alternates one console step
// with one engine tick until a script ends the process ("Exit", "_ALERT").

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Core/Containers/DynamicArray.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/System/Refusals.h"
#include "Core/Text/String.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"
#include "Server/Console.h"
#include "Server/ExportToLua.h"
#include "Server/RefusedSettings.h"

namespace
{
class ServerGame : public EngineGame
{
public:
    // The game's per-frame script hooks run every frame.
    ServerGame() { scriptHooks = true; }
    void HandleInput() override {}
    void ApplyVideoSettings(bool) override {}
    bool QueryFlag() override { return false; }
};

EngineGame* MakeAGame() { return new ServerGame; }

void Mount(GFileManager& files, char const* pack, char const* folder)
{
    files.RegisterPack(new GPack, pack, folder, false);
}

// A map name goes onto the engine's command line: it must stay one word
// that no switch can be read from.
bool ValidMapName(char const* name, char const** why)
{
    if (!name || !*name)
        return *why = "it is empty", false;
    if (std::strlen(name) > 64)
        return *why = "it is longer than 64 characters", false;
    for (char const* p = name; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7F)
            return *why = "it holds a space or a control character", false;
        if (c == '+' || c == '"' || c == '\'' || c == '\\' || c == '`')
            return *why = "it holds '+', a quote or a backslash", false;
    }
    return true;
}

// A refusal ("ERROR:", "WARNING") goes to standard error as well as to the
// message area; without curses the message area is standard output, so the
// refusal is written to standard error alone.
void Report(String const& text)
{
    if (GCursConsole.IsCursesMode())
    {
        GCursConsole.AddLine(text);
        std::fprintf(stderr, "%s\n", text.AsChar());
        return;
    }
    const bool refusal = text.IsPrefix(String("ERROR:")) || text.IsPrefix(String("WARNING"));
    GCursConsole.AddLine(text, refusal ? stderr : stdout);
}

std::thread::id gMainThread;

// The engine's refusals (a damaged package, a refused setting, a datagram)
// go to the console's message area like the server's own. The console
// belongs to the main thread: a refusal made on a worker (a sound file read
// there) goes to stderr alone.
void ReportEngineRefusal(char const* line)
{
    if (std::this_thread::get_id() == gMainThread)
        Report(String(line));
    else
        std::fprintf(stderr, "%s\n", line);
}

bool Init()
{
    // The console first, so that the refusals of the start-up reach it.
    GCursConsole.Init();
    gMainThread = std::this_thread::get_id();
    SetRefusalSink(ReportEngineRefusal);
    GScript.Init();
    RegisterHostFunctions();
    Mount(GFileMan, "../data/lscripts.pak", "../data/lscripts/");
    Mount(GFileMan, "../data/levels.pak", "../data/levels/");

    DynamicArray<String> levels;
    GFileMan.FindFiles("../Data/*.iwm", levels, 2);
    for (int i = 0; i < levels.Size(); ++i)
    {
        const String pack = String("../data/") + levels[i];
        Mount(GFileMan, pack.AsChar(), "../data/");
    }
    GFileManager::ClearFiles(levels);
    return true;
}

void LoadConfiguration()
{
    GScript.SetGlobalString("CfgFile", "config.ini");
    GScript.DoString("Cfg:Load();Tweak:Load()");
}

// The map-list key of the configured game mode, or null.
char const* MapListKey()
{
    static char const* const kModes[][2] = {
        {"Free For All", "ServerMapsFFA"},         {"Team Deathmatch", "ServerMapsTDM"},
        {"Last Man Standing", "ServerMapsLMS"},    {"Capture The Artifact", "ServerMapsCTA"},
        {"Gas Attack", "ServerMapsGAT"},           {"Duelist", "ServerMapsDuelist"},
    };
    const ScriptObject mode = GScript.Globals()["Cfg"]["GameMode"];
    if (!mode.IsString())
        return nullptr;
    for (auto const& m : kModes)
        if (std::strcmp(mode.GetString(), m[0]) == 0)
            return m[1];
    return nullptr;
}

// The valid names of Cfg.ServerMaps, in use for this run; says which were
// refused, and returns the first valid one (or the default map).
String CheckServerMaps()
{
    String startMap("DM_Sacred");
    const ScriptObject maps = GScript.Globals()["Cfg"]["ServerMaps"];
    if (!maps.IsTable())
        return startMap;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_newtable(L);
    int kept = 0;
    bool refused = false;
    const int n = maps.GetCount();
    for (int i = 1; i <= n; ++i)
    {
        const ScriptObject entry = maps[i];
        char const* name = entry.IsString() ? entry.GetString() : nullptr;
        char const* why = "it is not a text";
        if (name && ValidMapName(name, &why))
        {
            if (kept == 0)
                startMap = String(name);
            lua_pushstring(L, name);
            lua_rawseti(L, -2, ++kept);
        }
        else
        {
            Report(String::Sprintf("ERROR: map name \"%s\" refused: %s; it is not served", name ? name : "?", why));
            refused = true;
        }
    }
    if (refused)
        UseForThisRun("ServerMaps");
    lua_settop(L, top);
    return startMap;
}

// Cfg.ServerPort, or 3455 in its place (in use for this run) when it is not
// a port.
int ServerPort()
{
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Cfg");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "ServerPort");
    else
        lua_pushnil(L);
    const int type = lua_type(L, -1);
    const double p = lua_tonumber(L, -1);
    lua_pop(L, 2);
    if (type == LUA_TNIL)
        return 3455;
    if (type == LUA_TNUMBER && p >= 1 && p <= 65535 && p == double(int(p)))
        return int(p);
    if (type == LUA_TNUMBER)
        Report(String::Sprintf("ERROR: server port %.14g refused: a port is a whole number from 1 to 65535; "
                               "using 3455",
                               p));
    else
        Report(String("ERROR: server port refused: it is not a number; using 3455"));
    lua_pushnumber(L, 3455);
    UseForThisRun("ServerPort");
    return 3455;
}

// "+interface ADDRESS" from the server's own command line: the address its
// sockets (the game's, the relay's) bind to, so that several servers and
// relay nodes share one machine on their own loopback addresses.
std::string gInterface;
// "+private" from the server's own command line: the server is not
// announced on the public server list (the engine's "+private").
bool gPrivate = false;

void ServerStart()
{
    GScript.Release();
    GScript.Init();
    RegisterHostFunctions();
    GScript.DoFile("../Data/LScripts/Main/Tweak.lua", false);
    GScript.DoFile("../Data/LScripts/Main/Cfg.lua", false);
    GScript.DoFile("../Data/LScripts/Main/Definitions.lua", false);
    LoadConfiguration();

    Mount(GFileMan, "../data/textures.pak", "../data/textures/");
    Mount(GFileMan, "../data/textures1.pak", "../data/textures/");
    Mount(GFileMan, "../data/textures2.pak", "../data/textures/");
    Mount(GFileMan, "../data/shaders.pak", "../data/shaders/");
    Mount(GFileMan, "../data/maps.pak", "../data/maps/");
    Mount(GFileMan, "../data/maps1.pak", "../data/maps/");
    Mount(GFileMan, "../data/maps2.pak", "../data/maps/");
    Mount(GFileMan, "../data/items.pak", "../data/items/");
    Mount(GFileMan, "../data/models.pak", "../data/models/");
    Mount(GFileMan, "../data/models1.pak", "../data/models/");
    Mount(GFileMan, "../data/scripts.pak", "../data/scripts/");
    Mount(GFileMan, "../data/fonts.pak", "../data/fonts/");
    Mount(GFileManAudio, "../data/sounds.pak", "../data/sounds/");
    Mount(GFileManAudio, "../data/sounds1.pak", "../data/sounds/");

    GScript.DoFile("../Data/LScripts/Loader.lua", false);
    LoadConfiguration();

    // The key is one of the fixed names above, never configuration text.
    if (char const* key = MapListKey())
        GScript.DoString("Cfg.ServerMaps = {}; for i=1,table.getn(Cfg.%s) do Cfg.ServerMaps[i] = Cfg.%s[i] end",
                         key, key);
    const String map = CheckServerMaps();
    const int port = ServerPort();

    String commandLine = String::Sprintf("+dedicatedserver +map %s +port %d", map.AsChar(), port);
    // The server password is kept in config.ini only as its verifier
    // (HandshakeAuth.h), which cannot answer a challenge: a clear password
    // found there is replaced by the verifier's text, which Cfg:Save writes
    // back. That text has no blanks or quotes, so it stays one word of the
    // command line. A stored verifier is passed on as it is.
    const ScriptObject serverPassword = GScript.Globals()["Cfg"]["ServerPassword"];
    if (serverPassword.IsString() && serverPassword.GetString()[0])
    {
        const char* text = serverPassword.GetString();
        String stored(text);
        if (IsOldKeyText(text))
        {
            // Older versions kept a key this server can no longer check
            // against; it does not start unguarded, and config.ini stays.
            GCursConsole.Shutdown();
            std::fprintf(stderr, "GHServer: ServerPassword in config.ini is stored in an older form that cannot "
                                 "be checked; set the password again\n");
            ServerExit(1);
        }
        if (!IsVerifierText(text))
        {
            PasswordVerifier verifier;
            if (!MakePasswordVerifier(text, GPasswordHashLimits(), verifier))
            {
                GCursConsole.Shutdown();
                std::fprintf(stderr, "GHServer: the server password's verifier could not be derived\n");
                ServerExit(1);
            }
            stored = VerifierText(verifier);
            GScript.SetGlobalString("Cfg.ServerPassword", stored.AsChar());
        }
        commandLine += String(" +password ") + stored;
    }
    if (gPrivate)
        commandLine += " +private";
    if (!gInterface.empty())
        commandLine += String(" +interface ") + String(gInterface.c_str());
    commandLine += " -game editorgame";
    OurGame = MakeAGame;
    GEngine = new VyxSystem;
    if (!GEngine->Initialize(nullptr, commandLine.AsChar()))
    {
        // The engine has said why; a server with nothing to serve ends,
        // saying so again on the restored terminal.
        GCursConsole.Shutdown();
        std::fprintf(stderr, "GHServer: the dedicated server did not start (map %s, port %d)\n", map.AsChar(),
                     port);
        ServerExit(1);
    }
    GCursConsole.AddLine(String::Sprintf("Serving %s on port %d", map.AsChar(), port));

    GScript.DoString("Game_BackupServerSettings()");
    GScript.DoString("KilnMenu.mapsOnServer = {}; for i=1,table.getn(Cfg.ServerMaps) do "
                     "KilnMenu.mapsOnServer[i] = Cfg.ServerMaps[i] end");
    GScript.DoString("Cfg:Save()");
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "+private")
            gPrivate = true;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "+interface")
        {
            // One word of dotted digits: it becomes one word of the
            // engine's command line.
            const std::string a = argv[i + 1];
            if (!a.empty() && a.size() < 40 && a.find_first_not_of("0123456789.") == std::string::npos)
                gInterface = a;
            else
                std::fprintf(stderr, "GHServer: +interface takes a dotted address\n");
        }
    if (!ChangeToProgramFolder())
        std::perror("GHServer: cannot enter the program folder");
    SetMessageBoxServerProcess(true);
    // Boxes are shown in the console's own window and never wait.
    SetMessageBoxHandler(CursConsole::BoxHandler);
    Init();
    ServerStart();
    for (;;)
    {
        GCursConsole.Update();
        if (GEngine)
            GEngine->TickEngine(false);
        GCursConsole.ExecutePending();
    }
}

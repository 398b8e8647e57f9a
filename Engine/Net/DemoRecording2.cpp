/*
 * Records the running game to a file in timed steps and plays such files back into the live world.
 * Recording gathers a step in memory (delay, scoreboard, zoom, view, entities, departures, sound)
 * and appends it with one write; playback reads the same fields in the same order, so writer and
 * reader must change together. Update drives whichever side Mode names. Both sides share the file,
 * the sound recorder and the entity table, so each start calls Stop first. Failures on either side
 * also end in Stop, which returns everything to idle.
 */
#include "Net/DemoRecording2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <lua.hpp>

#include "Audio/MilesEngine.h"
#include "Audio/Recorder/AudioRecorder.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GReadAheadFile.h"
#include "Entities/Entity.h"
#include "Menu/KilnMenu.h"
#include "Physics/PhysicsObject.h"
#include "Platform/Clock/PlatformClock.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

DemoRecording2* gDemoRec = nullptr;

namespace
{
// Milliseconds between two recorded steps, so at most 25 steps a second are written.
constexpr uint32_t kStepInterval = 40;
constexpr uint32_t kMaxVersionLength = 1399;
constexpr uint32_t kMaxIndex = 65534;
constexpr int kMaxNameLength = 32;
// The smallest entity record (index, kind, full, update) and the most a
// change record may hold.
constexpr uint32_t kMinEntityRecord = 7;
// That is 1,048,576 bytes. PlayEntity tests a size from the file against it before making room, so
// a damaged size cannot ask for gigabytes.
constexpr uint32_t kMaxChangeRecord = 1u << 20;

// Holds the scoreboard's callbacks in a static local, made at first use, so SetScoreboardChunk may
// run before a recorder exists. Callbacks may be unset, which is why each use below tests them
// first.
DemoRecording2::ScoreboardChunk& Scoreboard()
{
    static DemoRecording2::ScoreboardChunk chunk;
    return chunk;
}

World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
View* ActiveView() { return GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr; }
MilesEngine* SoundEngine() { return GEngine ? GEngine->sound : nullptr; }
lua_State* Lua() { return GScript.GetState(); }

// Runs engine text as a chunk (errors go to the script host's alert).
void Run(char const* text)
{
    if (Lua())
        GScript.DoBuffer(text, text);
}

// The registry key of the table of chunks compiled by RunStep.
char const kStepChunks = 0;

// As Run, for the texts run at every step: each text is compiled once for
// the script state (kept in a registry table keyed by the text's address)
// and called again from there, so a step neither compiles it anew nor
// hashes it. The text is a literal: its address names it. Errors, a failed
// compile included, are reported as Run reports them.
void RunStep(char const* text)
{
    lua_State* L = Lua();
    if (!L)
        return;
    // Remembered so that the settop at the end clears the table, the results and any error text,
    // whichever path was taken.
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kStepChunks));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // First call for this script state: the table is made, one reference goes into the registry
    // and one stays on the stack for the lookup below.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&kStepChunks));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<char*>(text));
    lua_rawget(L, -2);
    int status = 0;
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        status = luaL_loadbuffer(L, text, std::strlen(text), text);
        if (status == 0)
        {
            lua_pushlightuserdata(L, const_cast<char*>(text));
            lua_pushvalue(L, -2);
            // Here the stack holds table, chunk, key and a copy of the chunk, so the table is at
            // -4. The rawset takes the upper two and leaves the chunk ready for the call.
            lua_rawset(L, -4);
        }
    }
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0)
    {
        if (status == LUA_ERRMEM)
        {
            lua_pop(L, 1);
            lua_pushstring(L, kScriptMemoryErrorText);
        }
        lua_reporterror(L);
    }
    lua_settop(L, top);
}

// Calls a global function (or a field of a global table: "CONSOLE.AddMessage")
// with at most one string argument, protected; pushes `results` values
// (nil when the function is missing or fails). True when the call ran.
bool CallProtected(char const* path, char const* argument, int results)
{
    // After a call that ran, the caller finds `results` values on the stack and must pop them.
    // Without a script state nothing is pushed, so the state has to be tested before popping.
    lua_State* L = Lua();
    if (!L)
        return false;
    char const* dot = std::strchr(path, '.');
    if (dot)
    {
        // For CONSOLE.AddMessage the dot is at 7: the first 7 characters name the table and the
        // rest the field. lua_remove then drops the table, leaving one value as in the plain case.
        lua_pushlstring(L, path, size_t(dot - path));
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, dot + 1);
            lua_gettable(L, -2);
            lua_remove(L, -2);
        }
    }
    else
    {
        lua_getglobal(L, path);
    }
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        for (int i = 0; i < results; ++i)
            lua_pushnil(L);
        return false;
    }
    int args = 0;
    if (argument)
    {
        lua_pushstring(L, argument);
        args = 1;
    }
    if (lua_pcall(L, args, results, 0) != 0)
    {
        std::fprintf(stderr, "ERROR: %s: %s\n", path, lua_tostring(L, -1) ? lua_tostring(L, -1) : "script error");
        lua_pop(L, 1);
        for (int i = 0; i < results; ++i)
            lua_pushnil(L);
        return false;
    }
    return true;
}

// A console message; the text travels as an argument, never as script text.
void ConsoleMessage(char const* text) { CallProtected("CONSOLE.AddMessage", text, 0); }

bool ScriptFlag(char const* table, char const* field)
{
    lua_State* L = Lua();
    if (!L)
        return false;
    lua_getglobal(L, table);
    bool on = false;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, field);
        on = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return on;
}

String ScriptGlobalText(char const* name)
{
    lua_State* L = Lua();
    if (!L)
        return String("");
    lua_getglobal(L, name);
    size_t n = 0;
    char const* s = lua_isstring(L, -1) ? lua_tolstring(L, -1, &n) : nullptr;
    // The text is copied before the pop, after which Lua may collect the string that s points to.
    String out(s ? s : "");
    lua_pop(L, 1);
    return out;
}

bool MenuActive()
{
    return GEngine && GEngine->graphics && GEngine->graphics->menu && GEngine->graphics->menu->Active;
}

// Writes the value's bytes as they lie in memory, so the type's size is part of the file format:
// the reader expects 4 bytes for an int32_t or a float and 12 for a Vector.
template <class T>
bool Put(GFile* f, T const& v)
{
    return f->Write(&v, int(sizeof(T))) > 0;
}

// Whether the view drew the entity in its current frame.
bool SeenByView(Entity const* e, View const* view)
{
    if (!view || !view->scene)
        return false;
    // An entity stamped with the current frame gives 0 and counts as seen; one stamped a frame
    // earlier gives -1 and does not.
    return int32_t(e->visibleFrame - view->scene->frameStamp) >= 0;
}

bool RegisteredDrawnSeen(Entity const* e, World const* w, View const* view)
{
    return e->world == w && !(e->Flags & EntityFlagNoDraw) && SeenByView(e, view);
}

// Whether the text equals the literal, as String's == compares it with a
// String made of the literal (no String made at every step; a first byte
// that differs settles it without a library call).
bool TextIs(String const& text, char const* literal)
{
    return text.Size() > 0 && text.AsChar()[0] == literal[0] && std::strcmp(text.AsChar(), literal) == 0;
}

// Whether a changed or new entity goes into the step, by kind.
bool KindRecords(Entity* e, bool isNew)
{
    // Decals go in once, when new, and are not updated afterwards; world meshes only with this
    // meshNumber and without glass. Kinds not listed are left out of the recording altogether.
    switch (e->Kind)
    {
    case EntityKindWorldMesh:
    {
        WorldMesh* m = static_cast<WorldMesh*>(e);
        return m->meshNumber == 0xFFFF && !(e->GetPO() && e->GetPO()->GetGlass());
    }
    case EntityKindLight:
    case EntityKindParticleEffect:
    case EntityKindBillboard:
    case EntityKindEnvironment:
    case EntityKindTrail:
        return true;
    case EntityKindModel:
        return !TextIs(e->ResourceName, "player_box");
    case EntityKindDecal:
        return isNew && !TextIs(e->ResourceName, "shadow");
    default:
        return false;
    }
}

char const* KindName(int kind)
{
    switch (kind)
    {
    case EntityKindPlain: return "plain entity";
    case EntityKindWorldMesh: return "world mesh";
    case EntityKindLight: return "light";
    case EntityKindParticleEffect: return "particle effect";
    case EntityKindModel: return "model";
    case EntityKindRegion: return "region";
    case EntityKindDecal: return "decal";
    case EntityKindVolume: return "volume";
    case EntityKindBillboard: return "billboard";
    case EntityKindEnvironment: return "environment";
    case EntityKindTrail: return "trail";
    case EntityKindSound: return "sound";
    default: return "unknown kind";
    }
}

// A level's name as the data tree names its maps: letters, digits, "_",
// "-", "." and blanks, never a path, at most 127 bytes.
bool IsLevelName(char const* name)
{
    // 127 characters and the closing zero make 128 bytes, the largest count UpdatePlaying accepts
    // for a level name.
    const size_t n = std::strlen(name);
    if (n < 1 || n > 127 || std::strstr(name, ".."))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' '))
            return false;
    }
    return true;
}

// An empty memory file over a block of its own of `capacity` bytes (it
// grows when written past its end); null when no block can be had.
std::unique_ptr<GMemFile> NewMemFile(int32_t capacity)
{
    auto f = std::make_unique<GMemFile>();
    if (!f->OpenBlock(std::malloc(size_t(capacity)), 0, capacity, true))
        return nullptr;
    return f;
}
} // namespace

// ---------------------------------------------------------------- set-up

void DemoRecording2::SetScoreboardChunk(ScoreboardChunk chunk) { Scoreboard() = std::move(chunk); }

DemoRecording2::DemoRecording2() = default;

DemoRecording2::~DemoRecording2()
{
    Stop();
    step = nullptr;
}

// The name becomes part of a file path, so neither dots nor slashes may occur in it: match_01
// passes, ../x does not. StartRecording and StartPlaying ask here before they call FileName.
bool DemoRecording2::IsValidName(char const* name)
{
    if (!name)
        return false;
    const size_t n = std::strlen(name);
    if (n < 1 || n > size_t(kMaxNameLength))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

String DemoRecording2::FileName(char const* name) { return String::Sprintf("../Recordings/%s.iwd", name); }

void DemoRecording2::SetSpeed(float s)
{
    // Values outside the range, NaN included, leave the speed as it was. A speed of 0 would make
    // UpdatePlaying wait for ever on a step with a delay.
    if (s >= 0.5f && s <= 4.0f)
        speed = s;
}

// ---------------------------------------------------------------- header

bool DemoRecording2::WriteHeader(char const* version, char const* netVersion, int32_t value)
{
    // Each text is stored as a 4-byte length and its characters without a closing zero: a version
    // of 1.2 takes 4 + 3 bytes. The chain stops at the first write that fails.
    const uint32_t n = uint32_t(std::strlen(version)), m = uint32_t(std::strlen(netVersion));
    return Put(file, n) && (n == 0 || file->Write(version, int(n)) > 0) && Put(file, m) &&
           (m == 0 || file->Write(netVersion, int(m)) > 0) && Put(file, value);
}

bool DemoRecording2::ReadHeader(String& version, String& netVersion, int32_t& value)
{
    for (String* text : {&version, &netVersion})
    {
        uint32_t n = 0;
        if (!ReadExact(&n, 4) || n > kMaxVersionLength || n > BytesLeft())
            return false;
        std::vector<char> bytes(n + 1, 0);
        if (!ReadExact(bytes.data(), n))
            return false;
        *text = String(bytes.data());
    }
    return ReadExact(&value, 4);
}

bool DemoRecording2::ReadExact(void* out, uint32_t n)
{
    if (!playFile)
        return false;
    // A short read counts as a failure; `out` may then be partly filled and must not be used.
    return n == 0 || playFile->Read(out, int(n)) == int(n);
}

template <class T>
bool DemoRecording2::ReadField(T& field)
{
    return playFile && playFile->Read(&field, int(sizeof field)) == int(sizeof field);
}

// Lets the readers test a count from the file before they act on it. A failed Tell or a position
// at the end gives 0, so such tests then refuse every count but zero.
uint32_t DemoRecording2::BytesLeft()
{
    if (!playFile)
        return 0;
    const int64_t at = playFile->Tell();
    return at < 0 || uint64_t(at) >= fileSize ? 0 : uint32_t(fileSize - uint64_t(at));
}

// ---------------------------------------------------------------- recording

void DemoRecording2::StartRecording(char const* name)
{
    Stop();
    if (!IsValidName(name))
    {
        ConsoleMessage("A recording name is 1 to 32 letters, digits, _ or -. Not recording.");
        return;
    }
    GFileMan.CreateDirectoryA("../Recordings/");
    const String path = FileName(name);
    file = new GFile;
    if (!file->Open(path.AsChar(), "wb"))
    {
        delete file;
        file = nullptr;
        Run("CONSOLE.AddMessage('Couldn\\'t open a recording file! Not recording.')");
        return;
    }
    const String version = ScriptGlobalText("IW_VERSION");
    const String netVersion = ScriptGlobalText("IW_NETVERSION");
    if (version.Len() > int(kMaxVersionLength) || netVersion.Len() > int(kMaxVersionLength) ||
        !WriteHeader(version.AsChar() ? version.AsChar() : "", netVersion.AsChar() ? netVersion.AsChar() : "", 0))
    {
        file->Close();
        delete file;
        file = nullptr;
        ConsoleMessage(String::Sprintf("Couldn't write the recording file %s! Not recording.", path.AsChar()).AsChar());
        return;
    }
    // From here on a failure has to go through FailRecording. Before Mode is set there is only the
    // file to close, which is done by hand above.
    Mode = ModeRecording;
    recordedEntities.clear();
    mapName = String("");
    deleteList.clear();
    screenshots = false;
    recordingName = String(name);
    startTick = 0;
    menuWasActive = false;
    soundRecorder = new AudioRecorder(SoundEngine());
    // Has to come directly after the header, since StartPlaying calls BeginPlaying at the same
    // place in the file.
    if (!soundRecorder->BeginRecording(file))
        FailRecording();
}

void DemoRecording2::FailRecording()
{
    // The path is built first because Stop empties recordingName; FailPlayback keeps the same
    // order.
    const String path = FileName(recordingName.AsChar() ? recordingName.AsChar() : "");
    ConsoleMessage(String::Sprintf("Couldn't write the recording file %s! Recording stopped.", path.AsChar()).AsChar());
    Stop();
}

void DemoRecording2::WriteViewRecord(GFile* f)
{
    // A negative selector tells PlayStepBody that a camera record follows and not a player's view.
    const int32_t selector = -1;
    View* view = ActiveView();
    World* w = TheWorld();
    Vector angles(0, 0, 0), position(0, 0, 0);
    float fov = 90.0f;
    if (view)
    {
        angles = view->camera.GetRawRotation();
        position = view->camera.GetPosition();
        fov = view->camera.GetFOV();
    }
    const uint8_t fx[3] = {uint8_t(w && w->ghostsFX), uint8_t(w && w->demonFX), uint8_t(w && w->superDemonFX)};
    const float warp = w ? w->settings.demonWarp : 0.0f;
    // The selector is followed by 12 + 12 + 4 + 3 + 4 = 35 bytes, which PlayStepBody reads in one
    // piece, so the order of these writes is fixed. Without a view or a world the defaults above
    // still fill the record to its full length.
    Put(f, selector);
    Put(f, angles);
    Put(f, position);
    Put(f, fov);
    f->Write(fx, 3);
    Put(f, warp);
}

void DemoRecording2::RecordPlayer(int, unsigned short, int, int)
{
    // Only inside a recording step, once: the reader expects one view
    // record exactly.
    if (Mode != ModeRecording || !step || viewWritten)
        return;
    WriteViewRecord(step);
    viewWritten = true;
}

void DemoRecording2::UpdateRecording()
{
    if (!file)
        return;
    const uint32_t now = ClockMilliseconds();
    if (MenuActive())
    {
        menuWasActive = true;
        return;
    }
    // Tick 0 serves as the mark for "not started". The first call sets both clocks, so elapsed is
    // 0 and the first step follows at least 40 ms later.
    if (startTick == 0)
        startTick = lastRecordTick = now;
    // The time under the menu is not part of the recording: the step clock
    // starts again when it closes.
    if (menuWasActive)
    {
        menuWasActive = false;
        lastRecordTick = now;
        return;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 30
    // it gives 36, still short of a step.
    uint32_t elapsed = now - lastRecordTick;
    if (elapsed < kStepInterval)
        return;

    // The step's bytes go into one block kept from step to step.
    if (!stepFile || !stepFile->Empty())
        stepFile = NewMemFile(4096);
    if (!stepFile)
    {
        FailRecording();
        return;
    }
    // A set `step` means that a step is being gathered: RecordPlayer writes only while it is set,
    // and Stop clears it.
    step = stepFile.get();
    viewWritten = false;
    GMemFile* f = step;

    // The level's name as the scripts give it (text up to its first zero),
    // compared where it lies on the script stack: a String is made only
    // when the level changed.
    CallProtected("Game_DemoGetMapName", nullptr, 1);
    lua_State* L = Lua();
    char const* level = L && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    if (!(mapName.Size() > 0 && std::strcmp(mapName.AsChar(), level) == 0))
    {
        // A level change is a record of its own: byte 1, the length with the closing zero, then
        // the text. For a level dm_x that is 1, 5 and five bytes. The step behind it gets delay 0
        // and so plays without waiting.
        const uint8_t change = 1;
        const int32_t count = int32_t(std::strlen(level)) + 1;
        Put(f, change);
        Put(f, count);
        f->Write(level, count - 1);
        const uint8_t zero = 0;
        Put(f, zero);
        mapName = String(level);
        startTick = now;
        elapsed = 0;
    }
    // Removes the result of Game_DemoGetMapName. This comes only now because `level` points into
    // that string.
    if (L)
        lua_pop(L, 1);
    // Step records begin with 0, by which UpdatePlaying tells them from level changes.
    const uint8_t stepByte = 0;
    Put(f, stepByte);
    lastRecordTick = now;
    Put(f, elapsed);

    ScoreboardChunk& board = Scoreboard();
    // The byte must match what follows it: without a `write` callback the board counts as hidden,
    // or the reader would take the next field for a scoreboard.
    const bool boardShown = board.shown && board.write && board.shown();
    const uint8_t boardByte = boardShown ? 1 : 0;
    Put(f, boardByte);
    if (boardShown)
        board.write(f);
    const uint8_t zoom = ScriptFlag("Hud", "_zoom") ? 1 : 0;
    Put(f, zoom);

    // The scripts can come back through RecordPlayer during this call. They may also stop the
    // recording, which clears step and closes the file, and then nothing below may run.
    RunStep("Game:RecordPlayers()");
    if (!step)
        return; // the scripts stopped the recording
    if (!viewWritten)
        WriteViewRecord(f); // the scripts wrote none: the camera stands in
    viewWritten = true;

    World* w = TheWorld();
    View* view = ActiveView();
    // The entities are gathered first and written afterwards, as their number stands in front of
    // the records.
    std::vector<Entity*>& chosen = stepEntities;
    std::vector<uint8_t>& isNew = stepEntitiesNew;
    chosen.clear();
    isNew.clear();
    if (w)
    {
        for (int i = 1; i < w->entities.count; ++i)
        {
            Entity* e = w->entities.data[i];
            if (!e || e->world != w)
                continue;
            // Lights and environments skip the visibility test. The sweep for departed entities
            // below makes the same exception, and the two must agree, or such an entity would be
            // sent and withdrawn in the same step.
            const bool always = e->Kind == EntityKindLight || e->Kind == EntityKindEnvironment;
            if (!always && !RegisteredDrawnSeen(e, w, view))
                continue;
            // An entity missing from recordedEntities is unknown to the playback, so it goes in
            // whole even when DemoCalcSize reports no change. Later steps send its changes only,
            // until the sweep below forgets it.
            const bool fresh = recordedEntities.find(i) == recordedEntities.end();
            // A model's record always goes (its animation state is in
            // every record: its DemoCalcSize is always true).
            int size = 0;
            uint32_t mask = 0;
            const bool changed = e->Kind == EntityKindModel || e->DemoCalcSize(size, mask);
            if ((changed || fresh) && KindRecords(e, fresh))
            {
                chosen.push_back(e);
                isNew.push_back(fresh ? 1 : 0);
            }
        }
    }
    const uint32_t n = uint32_t(chosen.size());
    Put(f, n);
    for (size_t k = 0; k < chosen.size(); ++k)
    {
        Entity* e = chosen[k];
        // Index (4 bytes), kind, full, update.
        const uint32_t index = uint32_t(e->Id);
        const uint8_t full = isNew[k];
        uint8_t head[7];
        std::memcpy(head, &index, 4);
        head[4] = uint8_t(e->Kind);
        head[5] = full;
        head[6] = 1;
        f->Write(head, 7);
        if (full)
        {
            recordedEntities[e->Id] = 1;
            e->DemoWriteFull(f);
        }
        // The change record's size is always there: a record of fewer
        // than 4 bytes (none written) is replaced by a zero size.
        const int64_t at = f->Tell();
        e->DemoWriteEntity(f);
        if (f->Tell() - at < 4)
        {
            // Goes back over any stray 1 to 3 bytes; the four bytes of the zero cover them all.
            f->Seek(at, 0);
            Put(f, uint32_t(0));
        }
    }

    // Entities the playback knows but which are gone, hidden or unseen now are listed for deletion
    // there. Forgetting them here makes them fresh when they reappear, which brings a full record
    // again.
    deleteList.clear();
    for (auto it = recordedEntities.begin(); it != recordedEntities.end();)
    {
        Entity* e = w ? w->GetEntityByIndex(it->first) : nullptr;
        const bool kept = e && (e->Kind == EntityKindLight || e->Kind == EntityKindEnvironment ||
                                RegisteredDrawnSeen(e, w, view));
        if (!kept)
        {
            deleteList.push_back(it->first);
            it = recordedEntities.erase(it);
        }
        else
        {
            ++it;
        }
    }
    const uint32_t d = uint32_t(deleteList.size());
    Put(f, d);
    for (int32_t index : deleteList)
        Put(f, uint32_t(index));

    if (soundRecorder)
        soundRecorder->WriteCommands(f);
    else
    {
        // Stands in for the sound recorder's block, because PlayStepBody looks for one at this
        // place of the step.
        const uint8_t one = 1;
        const uint16_t empty = 0;
        Put(f, one);
        Put(f, empty);
    }

    // One checked write of the whole step.
    const int32_t bytes = f->GetSize();
    const bool ok = file->Write(f->GetPtr(), bytes) > 0;
    step = nullptr;
    if (!ok)
        FailRecording();
}

// ---------------------------------------------------------------- playback

bool DemoRecording2::StartPlaying(char const* name, String* error, bool demo, bool shots)
{
    Stop();
    screenshots = shots;
    screenshotsTaken = 0;
    screenshotBytes = 0;
    timeDemo = demo || shots;
    playedSteps = 0;
    speed = 1.0f;
    if (!IsValidName(name))
    {
        ConsoleMessage("A recording name is 1 to 32 letters, digits, _ or -. Not playing.");
        if (error)
            *error = String("A recording name is 1 to 32 letters, digits, _ or -.\n");
        return false;
    }
    const String path = FileName(name);
    // Read a block at a time: a step is many small fields.
    playFile = new GReadAheadFile;
    // One object under two pointers: ReadExact and the size checks go through playFile, entities
    // and sound through file. It is deleted once, by way of file, and both pointers are cleared.
    file = playFile;
    if (!file->Open(path.AsChar(), "rb"))
    {
        delete file;
        file = nullptr;
        playFile = nullptr;
        Run("CONSOLE.AddMessage('Couldn\\'t open a recording file! Not playing.')");
        return false;
    }
    fileSize = uint64_t(file->GetSize() > 0 ? file->GetSize() : 0);
    String version, netVersion;
    int32_t value = 0;
    if (!ReadHeader(version, netVersion, value))
    {
        file->Close();
        delete file;
        file = nullptr;
        playFile = nullptr;
        ConsoleMessage("This recording is damaged (its header cannot be read). Not playing.");
        return false;
    }
    const String current = ScriptGlobalText("IW_VERSION");
    // Steps hold raw fields and entity records laid out by the program that wrote them, so only an
    // equal version text is accepted.
    if (!(version == current))
    {
        if (error)
            *error = String("Ironwake can't play this recording. This Ironwake version differs from the one that it "
                            "was recorded in.\n");
        Run("CONSOLE.AddMessage('Ironwake can\\'t play this recording. This Ironwake version differs from the one "
            "that it was recorded in.')");
        file->Close();
        delete file;
        file = nullptr;
        playFile = nullptr;
        return false;
    }
    recordedEntities.clear();
    // Set before the sound state is read, because Stop undoes the script changes made below only
    // when it finds ModePlaying.
    Mode = ModePlaying;
    Run("Game.CameraFromPlayer = false; Hud.Enabled = false; GlobalAIDisable()");
    mapName = String("");
    stepPending = false;
    playedSteps = 0;
    lastFrameRate = 0.0f;
    recordingName = String(name);
    startTick = 0;
    playStarted = false;
    failure = String("");
    soundRecorder = new AudioRecorder(SoundEngine());
    const bool soundRead = soundRecorder->BeginPlaying(file, timeDemo);
    if (!soundRead)
    {
        FailPlayback("its sound state cannot be read");
        return false;
    }
    // The streams are muted once the recorded sound state is in place (it
    // brings the streams back with their recorded volumes).
    Run("SOUND.StreamSetVolume(0,0); SOUND.StreamSetVolume(1,0)");
    return true;
}

void DemoRecording2::FailPlayback(char const* why)
{
    ConsoleMessage(String::Sprintf("The recording %s is damaged (%s). Playback stopped.",
                                   recordingName.AsChar() ? recordingName.AsChar() : "", why)
                       .AsChar());
    Stop();
}

void DemoRecording2::UpdateView(Vector position, float pitch, float yaw)
{
    View* view = ActiveView();
    if (Mode != ModePlaying || !view)
        return;
    Camera& cam = view->camera;
    // A yaw of exactly 1000 means that no heading was given, and the camera keeps its own.
    float angle = cam.Rotation.x;
    if (yaw != 1000.0f)
    {
        // Radians become degrees, counted the other way round from 180: a yaw of pi/2 gives 90,
        // and 3pi/2 gives -90, which is turned into 270.
        angle = float(180.0 - double(yaw) * 57.29577791868204);
        if (angle < 0.0f)
            angle += 360.0f;
        else if (angle >= 360.0f)
            angle -= 360.0f;
    }
    // Small movements are smoothed by covering about a third of the way at a time: from x 10
    // towards 11 the camera goes to 10.33. A jump of 3 units or more is taken at once.
    if (cam.Interpolation && (position - previousCameraPosition).Length() < 3.0f)
        position = previousCameraPosition + (position - previousCameraPosition) * 0.33f;
    cam.SetPosition(position);
    cam.SetDispPosition(Vector(0, 0, 0));
    previousCameraPosition = position;
    // The negated comparison also turns a NaN pitch into -80, which a plain less-than would let
    // through.
    if (!(pitch >= -80.0f))
        pitch = -80.0f;
    if (pitch > 80.0f)
        pitch = 80.0f;
    cam.SetRotation(Vector(angle, pitch, 0.0f));
    cam.InverseTransform();
}

void DemoRecording2::UpdatePlaying()
{
    if (!file)
        return;
    const uint32_t now = ClockMilliseconds();
    if (!playStarted)
    {
        playStarted = true;
        playStartTick = now;
        lastPlayTick = now;
    }
    if (startTick == 0)
        startTick = now;

    // A step is read in two parts. The front part, up to the zoom byte, is read once, and
    // stepPending keeps later calls from reading it again while the delay runs. The body follows
    // when the step is due.
    if (!stepPending)
    {
        uint8_t record = 0;
        if (!ReadExact(&record, 1))
        {
            Stop(); // the end of the file
            return;
        }
        if (record == 1)
        {
            int32_t count = 0;
            if (!ReadExact(&count, 4) || count < 1 || count > 128 || uint32_t(count) > BytesLeft())
            {
                FailPlayback("a level name cannot be read");
                return;
            }
            std::vector<char> name(size_t(count) + 1, 0);
            ReadExact(name.data(), uint32_t(count));
            name[size_t(count)] = 0;
            // The name is handed over as a value and must name a level in
            // the data tree.
            if (!IsLevelName(name.data()))
            {
                FailPlayback("its level name is not a level of the data tree");
                return;
            }
            mapName = String(name.data());
            CallProtected("Game_DemoLoadLevel", name.data(), 0);
            if (World* w = TheWorld())
            {
                // Models and lights that came with the loaded level are removed here; the
                // recording brings its own in full records.
                w->DeleteDelayedEntities();
                for (int i = 1; i < w->entities.count; ++i)
                {
                    Entity* e = w->entities.data[i];
                    if (e && (e->Kind == EntityKindModel || e->Kind == EntityKindLight))
                        w->DeleteEntity(e);
                }
                w->modelCache.Release();
            }
            recordedEntities.clear();
            startTick = now;
            waitedDelay = 0;
            return;
        }
        if (record != 0)
        {
            FailPlayback("a record of an unknown kind");
            return;
        }
        uint32_t delay = 0;
        uint8_t board = 0, zoom = 0;
        if (!ReadExact(&delay, 4) || !ReadExact(&board, 1))
        {
            FailPlayback("a step is cut short");
            return;
        }
        waitedDelay = delay;
        ScoreboardChunk& chunk = Scoreboard();
        if (board == 1)
        {
            // The scoreboard block has no length in front of it and so cannot be skipped; without
            // a reader the playback has to end.
            if (!chunk.read)
            {
                FailPlayback("it holds a scoreboard this game cannot show");
                return;
            }
            if (!chunk.read(file))
            {
                FailPlayback("its scoreboard cannot be read");
                return;
            }
        }
        else if (board == 0)
        {
            if (chunk.shown && chunk.hide && chunk.shown())
                chunk.hide();
        }
        else
        {
            FailPlayback("a step is damaged");
            return;
        }
        if (!ReadExact(&zoom, 1))
        {
            FailPlayback("a step is cut short");
            return;
        }
        if (zoom)
            RunStep("if Hud then Hud._zoom = true; if not Hud._matZoom then Hud._matZoom = MATERIAL.Create('HUD/zoom', "
                "TextureFlags.NoLOD + TextureFlags.NoMipMaps) end end");
        else
            RunStep("if Hud then Hud._zoom = false; if Hud._matZoom then MATERIAL.Release(Hud._matZoom) end; "
                "Hud._matZoom = nil end");
        stepPending = true;
    }

    // With speed 2, a delay of 40 is over after 20 ms. A timeDemo skips the wait, yet still plays
    // no more than one step per call.
    const uint32_t scaled = uint32_t(double(uint32_t(now - lastPlayTick)) * double(speed));
    if (waitedDelay > scaled && !timeDemo)
        return;

    ++playedSteps;
    if (screenshots && (screenshotsTaken >= screenshotLimit || screenshotBytes >= screenshotByteLimit))
    {
        screenshots = false;
        ConsoleMessage(String::Sprintf("Demo screenshots stopped after %u pictures (%llu MB); the demo plays on "
                                       "without them.",
                                       unsigned(screenshotsTaken), (unsigned long long)(screenshotBytes >> 20))
                           .AsChar());
    }
    if (screenshots)
    {
        GFileMan.CreateDirectoryA("../Data/DemoScreenshots");
        if (GEngine && GEngine->graphics && GEngine->graphics->device)
        {
            // Pictures are numbered by step from 0000. They are taken before the step's body is
            // applied, so a picture cannot show that step's changes.
            const String shot = String::Sprintf("../Data/DemoScreenshots/%s%04d.bmp", recordingName.AsChar(),
                                                int(playedSteps - 1));
            if (GEngine->graphics->device->SaveScreenshot(shot.AsChar()) != 0)
            {
                screenshots = false;
                ConsoleMessage(
                    String::Sprintf("Couldn't write the demo screenshot %s! Screenshots stopped.", shot.AsChar())
                        .AsChar());
            }
            else
            {
                ++screenshotsTaken;
                std::error_code ec;
                // The error_code form reports a failure through ec instead of throwing; a size
                // that cannot be had is not counted.
                const std::uintmax_t bytes = std::filesystem::file_size(shot.AsChar(), ec);
                if (!ec)
                    screenshotBytes += bytes;
            }
        }
    }
    // A failed body has already ended the playback through FailPlayback, so the timing fields that
    // Stop has reset must be left alone.
    if (!PlayStepBody())
        return;
    stepPending = false;
    if (waitedDelay == 0)
        startTick = now;
    lastPlayTick = now;
}

bool DemoRecording2::PlayStepBody()
{
    int32_t selector = 0;
    if (!ReadExact(&selector, 4))
    {
        FailPlayback("a view record is cut short");
        return false;
    }
    if (selector <= -1)
    {
        // Angles, position, field of view, the three effect bytes, warp.
        uint8_t record[35];
        if (!ReadExact(record, sizeof record))
        {
            FailPlayback("a view record is cut short");
            return false;
        }
        Vector angles, position;
        float fov = 0, warp = 0;
        uint8_t fx[3];
        // The fields are packed without padding: after the three effect bytes warp begins at
        // offset 31, where a float cannot be read in place, hence the copies.
        std::memcpy(&angles, record, 12);
        std::memcpy(&position, record + 12, 12);
        std::memcpy(&fov, record + 24, 4);
        std::memcpy(fx, record + 28, 3);
        std::memcpy(&warp, record + 31, 4);
        if (View* view = ActiveView())
        {
            view->camera.SetPosition(position);
            view->camera.SetDispPosition(Vector(0, 0, 0));
            view->camera.SetRotation(angles);
            view->camera.InverseTransform();
            view->camera.SetFOV(fov);
        }
        if (World* w = TheWorld())
        {
            w->ghostsFX = fx[0] != 0;
            w->demonFX = fx[1] != 0;
            w->superDemonFX = fx[2] != 0;
            w->settings.demonWarp = warp;
        }
    }
    else
    {
        // The player form takes 2 + 4 + 12 + 4 + 4 = 26 bytes after the selector. Its angles
        // become a camera through UpdateView, with smoothing and a pitch limit, whereas the camera
        // form above is applied as it stands.
        uint16_t packedPitch = 0;
        float yaw = 0;
        Vector position;
        int32_t health = 0, armour = 0;
        if (!ReadExact(&packedPitch, 2) || !ReadExact(&yaw, 4) || !ReadExact(&position, 12) ||
            !ReadExact(&health, 4) || !ReadExact(&armour, 4))
        {
            FailPlayback("a player view is cut short");
            return false;
        }
        // The factor is 1/32768, so 32767 looks level, 65535 gives 90 degrees and 16384 about -45;
        // UpdateView then limits the pitch to 80 either way.
        UpdateView(position, float((double(packedPitch) - 32767.0) * 90.0 * 3.0517578125e-05), yaw);
        if (lua_State* L = Lua())
        {
            // Numbers only: handed to the script as values.
            lua_getglobal(L, "Player");
            if (lua_istable(L, -1))
            {
                lua_pushnumber(L, health);
                lua_setfield(L, -2, "Health");
                lua_pushnumber(L, armour);
                lua_setfield(L, -2, "Armor");
            }
            lua_pop(L, 1);
        }
    }
    if (!PlayEntities())
        return false;
    uint32_t d = 0;
    // Dividing the bytes left avoids an overflow: 1073741825 entries times 4 would wrap round to 4
    // and pass the test.
    if (!ReadExact(&d, 4) || d > BytesLeft() / 4)
    {
        FailPlayback("the list of entities that left is damaged");
        return false;
    }
    for (uint32_t i = 0; i < d; ++i)
    {
        uint32_t index = 0;
        if (!ReadExact(&index, 4))
        {
            FailPlayback("the list of entities that left is cut short");
            return false;
        }
        World* w = TheWorld();
        if (Entity* e = w && index <= kMaxIndex ? w->GetEntityByIndex(int(index)) : nullptr)
            w->DeleteEntity(e);
        recordedEntities.erase(int32_t(index));
    }
    const bool soundPlayed = !soundRecorder || soundRecorder->PlayCommands(file, timeDemo);
    if (!soundPlayed)
    {
        FailPlayback("its sound block is damaged");
        return false;
    }
    return true;
}

bool DemoRecording2::PlayEntities()
{
    uint32_t n = 0;
    // A record takes at least 7 bytes, so with 70 bytes left a count above 10 can only be damage.
    if (!ReadField(n) || n > BytesLeft() / kMinEntityRecord)
    {
        FailPlayback("its entity count is damaged");
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Index (4 bytes), kind, full, update.
        uint8_t head[7];
        if (!ReadField(head))
        {
            FailPlayback("an entity record is cut short");
            return false;
        }
        uint32_t index = 0;
        std::memcpy(&index, head, 4);
        const uint8_t kind = head[4], full = head[5], update = head[6];
        if (index == 0 || index > kMaxIndex)
        {
            FailPlayback("an entity index is out of range");
            return false;
        }
        if (!PlayEntity(index, kind, full, update))
            return false;
    }
    return true;
}

bool DemoRecording2::PlayEntity(uint32_t index, uint8_t kind, uint8_t full, uint8_t update)
{
    World* w = TheWorld();
    Entity* e = w ? w->GetEntityByIndex(int(index)) : nullptr;
    if (full)
    {
        String names[2];
        for (String& s : names)
        {
            // A signed byte holds the name to 127 characters, which leaves room for a closing zero
            // in the 128 bytes.
            int8_t length = 0;
            if (!ReadExact(&length, 1) || length < 0)
            {
                FailPlayback("an entity name is damaged");
                return false;
            }
            char bytes[128] = {};
            if (!ReadExact(bytes, uint32_t(length)))
            {
                FailPlayback("an entity name is cut short");
                return false;
            }
            s = String(bytes);
        }
        float scale = 1.0f, timeToDie = 0, fadeOut = 0;
        uint32_t flags = 0;
        int32_t group = 0;
        if (!ReadExact(&scale, 4) || !ReadExact(&flags, 4) || !ReadExact(&timeToDie, 4) || !ReadExact(&fadeOut, 4) ||
            !ReadExact(&group, 4))
        {
            FailPlayback("an entity record is cut short");
            return false;
        }
        String const& resource = names[0];
        String const& name = names[1];
        // The resource name comes from the file and goes on to CreateEntity, so it is tested
        // first; an empty one is let through.
        if (resource.Len() > 0 && !IsDataTreeName(resource.AsChar()))
        {
            FailPlayback("an entity's resource lies outside the data tree");
            return false;
        }
        if (!w)
        {
            FailPlayback("there is no world to play it in");
            return false;
        }
        // An entity already in the slot with the same kind, name and resource is kept and only
        // given the new fields, which saves making it anew.
        const bool reuse = e && e->Kind == int32_t(kind) && e->GetName() == name && e->ResourceName == resource;
        if (!reuse)
        {
            // What holds the recorded slot now goes first.
            if (e)
                w->DeleteEntity(e);
            // Pads with empty slots until the next one at the end is the recorded one: with 5
            // entries and index 8, three nulls are added.
            while (w->entities.count < int(index))
                w->entities.Add(nullptr);
            e = w->CreateEntity(kind, resource.AsChar(), name.AsChar(), scale, (flags & 0x80) != 0, -1);
            if (!e)
            {
                FailPlayback(String::Sprintf("the world cannot make a %s", KindName(kind)).AsChar());
                return false;
            }
        }
        e->Flags = flags;
        e->timeToDie = timeToDie;
        e->fadeOutTime = fadeOut;
        e->RenderGroup = group;
        w->AddEntity(e);
        // The entity may still have another Id here. It then moves to the recorded slot, its old
        // slot is emptied so that it is not held twice, and Id follows. Later records and the list
        // of departures find entities by this index alone.
        if (e->Id != int32_t(index))
        {
            while (w->entities.count <= int(index))
                w->entities.Add(nullptr);
            if (e->Id > 0 && e->Id < w->entities.count && w->entities.data[e->Id] == e)
                w->entities.data[e->Id] = nullptr;
            w->entities.data[index] = e;
            e->Id = int32_t(index);
        }
        // Reads straight from the recording with no length in front, so it has to take exactly the
        // bytes DemoWriteFull put there; the size of the change record comes next.
        e->DemoReadFull(file);
    }
    else if (!update)
    {
        // No change record follows in this case, so the early return keeps the reading in step.
        // UpdateRecording itself writes the update byte as 1.
        if (e)
            e->EnableDraw(false);
        return true;
    }
    uint32_t size = 0;
    if (!ReadField(size) || size > BytesLeft() || size > kMaxChangeRecord)
    {
        FailPlayback("an entity's change record is damaged");
        return false;
    }
    if (size == 0)
        return true;
    // The entity reads from exactly its record's bytes; the file moves on
    // to the record's end whatever the entity made of them.
    if (changeBytes.size() < size_t(size) + 1)
        changeBytes.resize(size_t(size) + 1);
    // Read even when no entity has this index, as the file must move past the record either way.
    if (!ReadExact(changeBytes.data(), size))
    {
        FailPlayback("an entity's change record is cut short");
        return false;
    }
    if (e)
    {
        if (!changeFile)
            changeFile = std::make_unique<GMemFile>();
        changeFile->OpenBlock(changeBytes.data(), int32_t(size), int32_t(size + 1), false);
        e->DemoReadEntity(changeFile.get());
        // Closed at once, because the block lies in changeBytes, which a later and larger record
        // may move to other memory.
        changeFile->Close();
    }
    return true;
}

// ---------------------------------------------------------------- stop

void DemoRecording2::Stop()
{
    // The two starts and the destructor call Stop whether or not something runs; when idle, the
    // script commands below must not touch the game.
    if (Mode == ModeIdle && !file)
        return;
    const bool wasPlaying = Mode == ModePlaying;
    const bool wasRecording = Mode == ModeRecording;
    if (file)
    {
        // Buffered data may fail to reach the disk only at closing, so for a recording this result
        // decides whether the file is complete.
        const bool closed = file->Close();
        delete file;
        file = nullptr;
        playFile = nullptr;
        if (wasRecording && !closed)
        {
            const String path = FileName(recordingName.AsChar() ? recordingName.AsChar() : "");
            ConsoleMessage(
                String::Sprintf("Couldn't write the recording file %s! Recording stopped.", path.AsChar()).AsChar());
        }
    }
    recordedEntities.clear();
    step = nullptr;
    if (wasPlaying)
    {
        if (timeDemo)
        {
            // Steps and time both count from the playback's start.
            const uint32_t elapsed = ClockMilliseconds() - playStartTick;
            // 500 steps in 4000 ms give 125 a second, and an elapsed time of 0 gives 0 instead of
            // a division by zero. The rate is not reset below, so it can still be read afterwards.
            lastFrameRate = elapsed == 0 ? 0.0f : float(double(playedSteps) * 1000.0 / double(elapsed));
            const String text = String::Sprintf("CONSOLE.AddMessage('TimeDemo FPS: %.2f')", double(lastFrameRate));
            Run(text.AsChar());
        }
        Run("Game.LevelStarted = false; Game.GameInProgress = false; KMENU.Activate(true); "
            "Game:NewLevel('NoName','','',0.3); WORLD.Release(); Game.CameraFromPlayer = true");
    }
    mapName = String("");
    deleteList.clear();
    speed = 1.0f;
    stepPending = false;
    startTick = 0;
    playedSteps = 0;
    screenshots = false;
    recordingName = String("");
    playStarted = false;
    if (soundRecorder)
    {
        soundRecorder->Clear();
        delete soundRecorder;
        soundRecorder = nullptr;
    }
    // Undoes the muting done by StartPlaying. It runs after a recording as well, where it sets the
    // configured volumes again.
    Run("SOUND.StreamSetVolume(0,Cfg.AmbientVolume); SOUND.StreamSetVolume(1,Cfg.MusicVolume)");
    Mode = ModeIdle;
}

// ---------------------------------------------------------------- frame

void DemoRecording2::Update()
{
    if (Mode == ModeRecording)
        UpdateRecording();
    else if (Mode == ModePlaying)
        UpdatePlaying();
}

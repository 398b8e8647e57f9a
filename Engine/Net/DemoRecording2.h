#pragma once

// Demo recording and playback (global gDemoRec): what the local player sees
// goes into "../Recordings/<name>.iwd" as timed steps, and plays back at the
// recorded pace (scaled by a speed) or as fast as it can (a time demo).
//
// File, little-endian:
//   header      u32 n, n bytes of IW_VERSION; u32 m, m bytes of IW_NETVERSION;
//               i32 0 (each text at most 1399 bytes)
//   audio       the sound engine's save block (through the AudioRecorder)
//   records     until the end of the file, each starting with a byte:
//     1 level   i32 count (terminator included), count bytes of the name
//     0 step    u32 delay (ms since the previous step; 0 after a level)
//               scoreboard: byte 1 and the scoreboard chunk, or byte 0
//               byte zoom (Hud._zoom)
//               view record: i32 -1, f32 x3 camera angles, f32 x3 camera
//                 position (with its offset), f32 field of view, bytes
//                 ghosts / demon / super-demon effect on, f32 demon warp;
//                 or i32 player >= 0, u16 packed pitch, f32 yaw (radians),
//                 f32 x3 position, i32 health, i32 armour
//               u32 N, N entity records: u32 world index, byte kind,
//                 byte full, byte update (1); when full the entity's full
//                 record (names of at most 127 bytes each, scale, flags,
//                 three fields, then the kind's part); u32 size and size
//                 bytes of the entity's change record
//               u32 D, D world indexes of entities that left the view
//               the step's sound block
//
// Steps are at least 40 ms apart. Names of recordings are 1 to 32 letters,
// digits, "_" or "-", so the file stays inside "../Recordings/".
//
// A recording step is built in memory and written with one checked write; a
// failed write (a full disk) stops the recording with a console message
// naming the file. Playback bounds every count and length by the bytes left
// in the file; a record that cannot be read stops playback with a console
// message (the end of the file ends it quietly), and the game goes back to
// its menu scene as after Stop.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class AudioRecorder;
class Entity;
class GFile;
class GMemFile;
class GReadAheadFile;

class DemoRecording2
{
public:
    enum : int32_t
    {
        ModeIdle = 0,
        ModeRecording = 1,
        ModePlaying = 2,
    };

    // The multiplayer scoreboard's part of each step. `shown` tells whether
    // the board is up, `write` writes its chunk, `read` reads it back on
    // playback and shows it, `hide` hides the board. Without a reader a
    // chunk in a file stops playback with a console message.
    struct ScoreboardChunk
    {
        std::function<bool()> shown;
        std::function<bool(GFile*)> write;
        std::function<bool(GFile*)> read;
        std::function<void()> hide;
    };
    static void SetScoreboardChunk(ScoreboardChunk chunk);

    DemoRecording2();
    virtual ~DemoRecording2();
    DemoRecording2(DemoRecording2 const&) = delete;
    DemoRecording2& operator=(DemoRecording2 const&) = delete;

    // Whether a recording name keeps its file inside "../Recordings/".
    static bool IsValidName(char const* name);
    // "../Recordings/" + name + ".iwd".
    static String FileName(char const* name);

    void StartRecording(char const* name);
    bool StartPlaying(char const* name, String* error, bool timeDemo, bool screenshots);
    void Stop();
    // Records or plays one step.
    virtual void Update();
    // Writes the view record of the step being recorded (the arguments are
    // not used). Nothing outside a recording step, and only once a step.
    void RecordPlayer(int, unsigned short, int, int);

    bool IsPlaying() const { return Mode == ModePlaying; }
    bool IsRecording() const { return Mode == ModeRecording; }
    bool IsIdle() const { return Mode == ModeIdle; }
    // Takes speeds from 0.5 to 4; ignores others.
    void SetSpeed(float s);
    float GetSpeed() const { return speed; }
    float GetFPS() const { return lastFrameRate; }
    // Playback in screenshot mode writes one picture a step, up to these
    // bounds (the pictures' names have four digits); past one of them, or
    // after a picture that could not be written, the playback goes on
    // without pictures and says so on the console.
    uint32_t screenshotLimit = 10000;
    uint64_t screenshotByteLimit = uint64_t(2) << 30;
    void AddToDelete(int index) { deleteList.push_back(index); }

    int32_t Mode = ModeIdle; // first field
    // Steps played since the start of the playback.
    uint32_t PlayedSteps() const { return playedSteps; }

private:
    void UpdateRecording();
    void UpdatePlaying();
    void UpdateView(Vector position, float pitch, float yaw);
    bool WriteHeader(char const* version, char const* netVersion, int32_t value);
    bool ReadHeader(String& version, String& netVersion, int32_t& value);

    // Playback parts; false when the record cannot be read (message set
    // when the file is damaged rather than at its end).
    bool PlayStepBody();
    bool PlayEntities();
    bool PlayEntity(uint32_t index, uint8_t kind, uint8_t full, uint8_t update);
    bool ReadExact(void* out, uint32_t n);
    // As ReadExact, for a field of a fixed size (copied inline).
    template <class T>
    bool ReadField(T& field);
    uint32_t BytesLeft();
    // Ends playback because of a damaged file: the message, then Stop.
    void FailPlayback(char const* why);
    void FailRecording();
    void WriteViewRecord(GFile* f);

    GFile* file = nullptr;
    // The same file while playing (its reads and position are served from
    // its own buffer); null otherwise.
    GReadAheadFile* playFile = nullptr;
    uint32_t startTick = 0;
    String mapName;
    std::vector<int32_t> deleteList;
    std::unordered_map<int32_t, int32_t> recordedEntities;
    float speed = 1.0f;
    bool stepPending = false;
    bool timeDemo = false;
    uint32_t playedSteps = 0;
    float lastFrameRate = 0.0f;
    bool screenshots = false;
    uint32_t screenshotsTaken = 0;
    uint64_t screenshotBytes = 0;
    String recordingName;
    AudioRecorder* soundRecorder = nullptr;

    // Per engine (one recorder exists): the step clocks.
    uint32_t lastRecordTick = 0;
    uint32_t lastPlayTick = 0;
    uint32_t waitedDelay = 0;
    Vector previousCameraPosition{0, 0, 0};
    // The playback's own start, never moved by level changes (time demo).
    uint32_t playStartTick = 0;
    bool playStarted = false;
    bool menuWasActive = false;

    // The step being recorded (null outside a step) and whether its view
    // record has been written. A step is written into stepFile, whose block
    // is kept from one step to the next.
    GMemFile* step = nullptr;
    std::unique_ptr<GMemFile> stepFile;
    bool viewWritten = false;
    // The bytes of the entity change record being played, kept from one
    // record to the next.
    std::vector<uint8_t> changeBytes;
    // The memory file an entity reads its change record from, opened anew
    // on each record's bytes.
    std::unique_ptr<GMemFile> changeFile;
    // The entities a recorded step carries and whether each is new there,
    // kept from one step to the next.
    std::vector<Entity*> stepEntities;
    std::vector<uint8_t> stepEntitiesNew;
    // Why playback failed (empty: the file ended).
    String failure;
    uint64_t fileSize = 0;
};

// The demo recorder; deleted by the engine object's destructor.
extern DemoRecording2* gDemoRec;

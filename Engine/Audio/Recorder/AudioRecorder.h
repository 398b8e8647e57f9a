#pragma once

// The sound side of a demo. While a recording runs, every state-changing
// operation of the sound engine hands its opcode and arguments to the
// recorder first; the recorder packs them into command messages, and each
// demo step carries the messages collected since the previous one. On
// playback the recorder reads a step's messages and calls the same
// operations again (the recorder is then "playing", so the replayed calls
// are not recorded once more).
//
// Command: one opcode byte (0..66), then its arguments, little-endian, in
// the operation's own parameter order (Sound3D_CreateEx: file name last):
// integers as u32, floats as f32, bools and the priority byte as one byte,
// vectors as three f32, texts as their bytes and a zero byte. The integer
// arguments of the per-sound operations are the sound handles as they were
// when recorded; the handle counters travel in the audio save block, so a
// replayed create hands out the recorded handle again.
//
// Sound block of a step: u8 message count, then, oldest first, each message
// as u16 length and that many bytes of whole commands. A message holds
// fewer than 1300 bytes; a command that would bring the newest message to
// 1300 bytes or more starts a new one. A step whose commands would need more
// than 255 messages writes the first 255 and carries the rest over to the
// next step.
//
// Reading a step is bounded by what the block says: a message length above
// 1300 is refused (the block is damaged), a command running past its
// message's end drops the rest of that message, a byte above 66 is passed
// over, and file names resolve under the sound and music folders only.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class GFile;
class MilesEngine;

class AudioRecorder
{
public:
    static constexpr int MaxOpcode = 66;
    static constexpr std::size_t MessageCapacity = 1400;
    static constexpr std::size_t MessageLimit = 1300;
    static constexpr std::size_t MaxMessages = 255;

    // Attaches to the engine (its recorder becomes this one).
    explicit AudioRecorder(MilesEngine* engine);
    ~AudioRecorder();
    AudioRecorder(AudioRecorder const&) = delete;
    AudioRecorder& operator=(AudioRecorder const&) = delete;

    // Writes the engine's audio save block (sounds paused around it, and
    // nothing of that recorded). False when the block could not be written.
    bool BeginRecording(GFile* file);
    // Loads the audio save block; then resets the engine (reset set: a time
    // demo) or resumes the loaded sounds. False when the block does not load.
    bool BeginPlaying(GFile* file, bool reset);

    // Called first thing by every recorded sound-engine operation.
    template <class... A>
    static void RecordCommand(AudioRecorder* recorder, int opcode, A const&... args)
    {
        if (!recorder || recorder->playing || recorder->suspended)
            return;
        std::vector<std::uint8_t>& c = recorder->scratch;
        c.clear();
        c.push_back(std::uint8_t(opcode));
        (Put(c, args), ...);
        recorder->Append(c);
    }

    // Writes the step's sound block; false when a write failed.
    bool WriteCommands(GFile* file);
    // Reads the step's sound block and replays it unless skip is set; false
    // when the block is cut short or damaged (what was read before that has
    // been replayed).
    bool PlayCommands(GFile* file, bool skip);
    // Deletes every message and detaches from the engine.
    void Clear();

    // The sound engine is being deleted: the recorder forgets it.
    void EngineDeleted() { engine = nullptr; }

    bool IsPlaying() const { return playing; }
    MilesEngine* Engine() const { return engine; }

    // The messages waiting for the next step, oldest first (for tests).
    std::vector<std::vector<std::uint8_t>> const& Pending() const { return messages; }

    // Replays one message's commands (the walk of PlayCommands).
    void PlayMessage(std::uint8_t const* bytes, std::size_t length);

    // Whether a file name taken from a demo may be opened: it lies under
    // "../Data/Sounds/" or "../Data/Music/" (any case, either separator)
    // and does not climb out of them.
    static bool IsSoundFolderName(char const* name);

private:
    static void Put(std::vector<std::uint8_t>& c, std::uint32_t v) { PutRaw(c, &v, 4); }
    static void Put(std::vector<std::uint8_t>& c, int v) { Put(c, std::uint32_t(v)); }
    static void Put(std::vector<std::uint8_t>& c, float v) { PutRaw(c, &v, 4); }
    static void Put(std::vector<std::uint8_t>& c, bool v) { c.push_back(v ? 1 : 0); }
    static void Put(std::vector<std::uint8_t>& c, unsigned char v) { c.push_back(v); }
    static void Put(std::vector<std::uint8_t>& c, Vector const& v)
    {
        Put(c, v.x);
        Put(c, v.y);
        Put(c, v.z);
    }
    static void Put(std::vector<std::uint8_t>& c, char const* text)
    {
        if (text)
            PutRaw(c, text, std::strlen(text));
        c.push_back(0);
    }
    static void Put(std::vector<std::uint8_t>& c, String const& text) { Put(c, text.AsChar()); }
    static void PutRaw(std::vector<std::uint8_t>& c, void const* p, std::size_t n)
    {
        std::uint8_t const* b = static_cast<std::uint8_t const*>(p);
        c.insert(c.end(), b, b + n);
    }

    void Append(std::vector<std::uint8_t> const& command);

    MilesEngine* engine = nullptr;
    // Oldest first; the last one is being filled. Never empty while attached.
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> scratch;
    // The message being played, kept from one step to the next.
    std::vector<std::uint8_t> playBytes;
    bool playing = false;
    bool suspended = false;
};

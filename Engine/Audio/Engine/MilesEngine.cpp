// Start-up and shut-down of the sound engine, the speaker set-ups it offers
// as its 3D providers, its counts and the file callbacks with their lock.

#include "Audio/MilesEngine.h"
#include "Audio/Recorder/AudioRecorder.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Clock/PlatformClock.h"
#include "Audio/Engine/AudioInternal.h"
#include "Script/Script.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// Brings the sound output up and down and supplies the file access the audio layer reads through.
// Construction registers the four callbacks, probes which speaker set-ups open, and matches the
// script's configured name against that list before opening the driver the engine keeps. The
// destructor takes things apart in dependency order: sounds, files, streams, voices, then the
// driver. The callbacks share one lock, and the provider list built by the probe serves both the
// constructor and later switches by index or name.
struct SpeakerSetup
{
    char const* name;
    int value;
};

// Probing walks the rows in this order and drops those that fail to open, so a provider index need
// not equal a row index.
SpeakerSetup const kSpeakerSetups[6] = {
    {"Headphones", 32}, {"Two Speakers", 2}, {"Surround", 48},
    {"Four Speakers", 80}, {"Five-One", 96}, {"Seven-One", 128},
};

// Held for the whole of each callback, so an open, seek, read or close never overlaps another,
// even on different files.
std::mutex gAudioFileLock;
} // namespace

// ---------------------------------------------------------------- file callbacks

int MilesOpenCallback(char const* name, void** handle)
{
    std::lock_guard<std::mutex> hold(gAudioFileLock);
    *handle = nullptr;
    GFile* file = GFileManAudio.CreateFileReader(name, "rb");
    if (!file)
        return 0;
    // Detached because this code deletes the file itself, either below or in MilesCloseCallback.
    GFileManAudio.DetachFile(file);
    if (file->IsMemFile())
    {
        // A file out of a pack may lie in the pack reader's shared buffer,
        // which the next pack read on the main thread overwrites: sound files
        // keep a block of their own.
        GMemFile* mem = static_cast<GMemFile*>(file);
        std::int32_t size = mem->GetSize();
        // At least one byte is asked for, since malloc(0) may return null and an empty file would
        // then look like a failed allocation.
        void* copy = std::malloc(std::size_t(size > 0 ? size : 1));
        if (!copy)
        {
            delete file;
            return 0;
        }
        if (size > 0)
            std::memcpy(copy, mem->GetPtr(), std::size_t(size));
        GMemFile* own = new GMemFile;
        own->Open(copy, size, true);
        delete file;
        file = own;
    }
    *handle = file;
    return 1;
}

void MilesCloseCallback(void* handle)
{
    std::lock_guard<std::mutex> hold(gAudioFileLock);
    delete static_cast<GFile*>(handle);
}

std::uint32_t MilesSeekCallback(void* handle, std::int32_t offset, int origin)
{
    std::lock_guard<std::mutex> hold(gAudioFileLock);
    GFile* file = static_cast<GFile*>(handle);
    // Origins other than 1 and 2 count from the start.
    int from = origin == 1 ? 1 : origin == 2 ? 2 : 0;
    // A failed seek rewinds and returns 0, the same answer as a successful seek to the start.
    if (file->Seek(std::int64_t(offset), from) != 0)
    {
        file->Seek(0, 0);
        return 0;
    }
    return std::uint32_t(file->Tell());
}

std::uint32_t MilesReadCallback(void* handle, void* buffer, std::uint32_t bytes)
{
    std::lock_guard<std::mutex> hold(gAudioFileLock);
    // Read takes a signed int, and a larger count would turn negative in the cast.
    if (bytes > 0x7FFFFFFFu)
        bytes = 0x7FFFFFFFu;
    int got = static_cast<GFile*>(handle)->Read(buffer, int(bytes));
    // A negative result becomes 0, not a huge unsigned count.
    return got > 0 ? std::uint32_t(got) : 0;
}

// ---------------------------------------------------------------- records

MilesLoadedFile::MilesLoadedFile(char const* n, int voices, std::uint32_t interval)
    : name(NormalisedSoundPath(n)), lastUseTime(ClockMilliseconds()), minStartInterval(interval), maxVoices(voices)
{
}

MilesLoadedFile::~MilesLoadedFile() { delete data; }

// Takes ownership of the image and frees the one held before, so the same image must not be passed
// twice. Null zeroes the copied figures and leaves the record listed but unloaded.
void MilesLoadedFile::SetData(SoundImage* image)
{
    delete data;
    data = image;
    dataLength = image ? image->DataLength() : 0;
    rate = image ? image->rate : 0;
    bits = image ? image->bits : 0;
    samples = image ? image->frames : 0;
}

// ---------------------------------------------------------------- start-up

MilesEngine::MilesEngine() : MilesEngine(true) {}

MilesEngine::MilesEngine(bool startOutput)
{
    if (!startOutput)
        return;
    AudioSetFileCallbacks({MilesOpenCallback, MilesCloseCallback, MilesSeekCallback, MilesReadCallback});
    Enumerate3DSoundProviders();

    // The set-up named by Cfg.SpeakersSetup; the first one is the default
    // and is never matched by name.
    int chosen = 0;
    int channels = kSpeakerSetups[0].value;
    ScriptObject key;
    // Without a running script the key stays nil and the first set-up is kept.
    if (GScript.Initialized())
        key = GScript.Globals()["Cfg"]["SpeakersSetup"];
    if (!key.IsNil())
    {
        char const* text = key.GetString();
        std::string wanted = text ? text : "";
        for (int i = 1; i < int(providers.size()); ++i)
        {
            // The setting only has to contain the provider's name: "Four Speakers, rear" selects
            // "Four Speakers". The first hit in list order wins.
            if (wanted.find(providers[std::size_t(i)]) == std::string::npos)
                continue;
            chosen = i;
            // Goes back to the table by name because the indexes can differ: if only "Surround"
            // failed to open, "Four Speakers" is provider 2 but row 3.
            for (SpeakerSetup const& row : kSpeakerSetups)
                if (providers[std::size_t(i)].find(row.name) != std::string::npos)
                {
                    channels = row.value;
                    break;
                }
            break;
        }
    }
    currentProvider = chosen;
    startupChannels = channels;
    driver = AudioDriver::Open(44100, channels);
    startedOk = driver != nullptr;
    if (driver)
        driver->SetRolloffFactor(falloffFactor);
}

// Tests each set-up by opening an output and deleting it at once. Names are appended without
// clearing the list, so a second call would list them twice.
void MilesEngine::Enumerate3DSoundProviders()
{
    for (SpeakerSetup const& row : kSpeakerSetups)
    {
        AudioDriver* d = AudioDriver::Open(44100, row.value);
        if (!d)
            continue;
        providers.push_back(row.name);
        delete d;
    }
}

MilesEngine::~MilesEngine()
{
    // A demo's recorder outlives the engine; nothing of the shutdown is
    // recorded.
    if (recorder)
        recorder->EngineDeleted();
    // Cleared before the calls below, so any of them that opens a MilesRecordScope finds no
    // recorder.
    recorder = nullptr;
    if (!startedOk)
        return;
    ResetFlagsFromPauseStack();
    saveGamePauseId = -1;
    SetRoom(0, true);
    SetRoomIntensity2D(0, 0);
    SetRoomIntensity3D(0, 0);
    restartsBlocked = true;
    DeleteAllSounds();
    for (std::vector<AudioSample*>* v : {&set2D.voices, &set3D.voices})
        for (AudioSample* s : *v)
            if (s)
                s->Unbind();
    // Frees the decoded images, so it has to follow the deletion of the sounds and the unbinding
    // of the voices.
    DeleteAllFiles();
    CloseAllStreams();
    Release3DSoundProvider();
    // Only the 2D voices are left, the 3D ones having gone with the provider. Removing from the
    // back keeps the index valid.
    while (!set2D.voices.empty())
        RemoveVoice(int(set2D.voices.size()) - 1, false);
    delete driver;
    driver = nullptr;
}

// ---------------------------------------------------------------- providers

String MilesEngine::GetProviderName(int index) const
{
    if (index < 0 || index >= int(providers.size()))
        return String("");
    return String(providers[std::size_t(index)].c_str());
}

// Empties the 3D voice set from the front, stopping an owning sound before its voice is removed;
// the loop ends only because RemoveVoice shrinks the set. Restarts stay blocked and no provider is
// current until Set3DSoundProvider picks one.
void MilesEngine::Release3DSoundProvider()
{
    restartsBlocked = true;
    while (!set3D.voices.empty())
    {
        if (MilesSound* owner = set3D.owners[0])
            owner->StopVoice();
        RemoveVoice(0, true);
    }
    currentProvider = -1;
}

// The index must name a listed set-up: an unlisted one is refused before
// anything is released (an unchecked index was stored as current).
bool MilesEngine::Set3DSoundProvider(int index)
{
    if (index < 0 || index >= int(providers.size()))
        return false;
    Release3DSoundProvider();
    restartsBlocked = false;
    // The driver is not reopened, so the channel value from start-up stays; only the rolloff and
    // the room are applied again.
    if (driver)
    {
        driver->SetRolloffFactor(falloffFactor);
        // A room type of -1 means no reverb, and the stored room is then not sent.
        reverbAvailable = driver->RoomType() != -1;
        if (reverbAvailable)
            driver->SetRoomType(currentRoomType);
    }
    currentProvider = index;
    return true;
}

// Needs the whole name to match exactly, unlike the constructor's substring search. An unlisted
// name returns false before anything is released.
bool MilesEngine::Set3DSoundProvider(String name)
{
    char const* text = name.AsChar() ? name.AsChar() : "";
    for (std::size_t i = 0; i < providers.size(); ++i)
        if (providers[i] == text)
            return Set3DSoundProvider(int(i));
    return false;
}

// The speaker set-up is chosen once, at start-up: these two keep it and
// report success.
bool MilesEngine::SetFirstSuccesfulProvider(int) { return true; }

bool MilesEngine::SetMostSuitableProvider() { return true; }

void MilesEngine::GetSoundCounts(int& sounds2D, int& sounds3D, int& streamsOpen, int& voices2D, int& voices3D,
                                 int& streamsPlaying, int& cpuPercent) const
{
    sounds2D = int(set2D.sounds.size());
    sounds3D = int(set3D.sounds.size());
    // Free slots stay in the stream list, so ten entries with three free make seven open streams.
    streamsOpen = int(streams.size()) - int(freeStreamSlots.size());
    voices2D = int(set2D.voices.size());
    voices3D = int(set3D.voices.size());
    streamsPlaying = 0;
    // The status is asked only of active entries that hold a stream; both 4 and 16 count as
    // playing.
    for (MilesStreamingSound const& s : streams)
        if (s.active && s.stream && (s.stream->Status() == 4 || s.stream->Status() == 16))
            ++streamsPlaying;
    cpuPercent = driver ? driver->CpuPercent() : 0;
}

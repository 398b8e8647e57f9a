// The cache of decoded sound files: one record a normalised path, shared by
// every sound of that path, with its playing rules; unloading when more than
// the limit are loaded; memory use.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Clock/PlatformClock.h"

#include <cstring>

// Keeps decoded sounds in memory under their normalised paths, which serve as the keys. A map
// leads from path to index and a list holds the records, so the two must change together. A record
// outlives its image: unloading drops the data but keeps the playing rules for the next load.
// PrepareSample joins the steps, choosing the extension, finding or adding the record, decoding,
// and unloading an idle image when too many are held. The user count protects an image from being
// unloaded.
std::string NormalisedSoundPath(char const* name)
{
    String n = NormalizePath(name ? name : "");
    std::string out = n.AsChar() ? n.AsChar() : "";
    // Collapse any run of separators that pair-wise folding left.
    std::string::size_type at;
    // Each pass drops one separator and searches again from the start: "a///b" becomes "a//b",
    // then "a/b".
    while ((at = out.find("//")) != std::string::npos)
        out.erase(at, 1);
    return out;
}

bool IsSoundFolderName(char const* name)
{
    if (!name || !*name)
        return false;
    // Normalising resolves "..", so what it leaves must still start with
    // one of the folders and must not climb any further.
    const std::string n = NormalisedSoundPath(name);
    for (char const* folder : {"../data/sounds/", "../data/music/"})
    {
        const std::size_t len = std::strlen(folder);
        // The bare folder is refused, as is any later "..", even inside a file name such as
        // "a..b.ogg". The search starts past the folder because that itself begins with "..".
        if (n.size() > len && n.compare(0, len, folder) == 0)
            return n.find("..", len) == std::string::npos && n.find(':') == std::string::npos;
    }
    return false;
}

std::uint32_t AudioNow() { return ClockMilliseconds(); }

namespace
{
// The name without its extension (the last dot after the last separator).
std::string Stem(std::string const& name)
{
    std::string::size_type slash = name.find_last_of("/\\");
    std::string::size_type dot = name.find_last_of('.');
    // In "v1.2/hit" the last dot belongs to the folder, so the name comes back whole;
    // "v1.2/hit.wav" gives "v1.2/hit".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}
} // namespace

// The caller owns the returned image. A file of size 0 or a failed read gives null.
SoundImage* MilesEngine::LoadAndUnpackFile(char const* name)
{
    if (GFileManAudio.FileSize(name) == 0)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    if (!AudioFileRead(name, bytes))
        return nullptr;
    return AudioDecode(bytes.data(), std::uint32_t(bytes.size()), name);
}

MilesLoadedFile* MilesEngine::AddFile(char const* normalised)
{
    // The cache keeps 16-bit indexes: past them no new record is made.
    if (fileList.size() >= 65535)
        return nullptr;
    MilesLoadedFile* f = new MilesLoadedFile(normalised, defaultMaxVoices, defaultMinInterval);
    // The index is taken before the push, so it is the new record's position. Removing a single
    // entry from the list would shift the later ones and break their indexes.
    fileCache[f->name] = std::uint16_t(fileList.size());
    fileList.push_back(f);
    return f;
}

// Adds an empty record for an unknown name, so rules can be set before the sound is loaded. Null
// means the list is full.
MilesLoadedFile* MilesEngine::SureGetFile(char const* name)
{
    std::string key = NormalisedSoundPath(name);
    auto it = fileCache.find(key);
    if (it != fileCache.end())
        return fileList[it->second];
    return AddFile(key.c_str());
}

MilesLoadedFile* MilesEngine::GetFileByName(char const* name)
{
    auto it = fileCache.find(NormalisedSoundPath(name));
    if (it == fileCache.end())
        return nullptr;
    MilesLoadedFile* f = fileList[it->second];
    return f->data ? f : nullptr;
}

// The counterpart of GetFileByName: finds a record only while it has no image. Both return null
// for an unknown name.
MilesLoadedFile* MilesEngine::GetEmptyFileByName(char const* name)
{
    auto it = fileCache.find(NormalisedSoundPath(name));
    if (it == fileCache.end())
        return nullptr;
    MilesLoadedFile* f = fileList[it->second];
    return f->data ? nullptr : f;
}

// The record must hold an image, since the count drops unconditionally; callers check that first.
void MilesEngine::UnloadFile(MilesLoadedFile* f)
{
    f->SetData(nullptr);
    --loadedFileCount;
}

// The returned record carries one more user, which the caller must give back, as PreloadFile does.
// If loading fails, the empty record stays listed.
MilesLoadedFile* MilesEngine::PrepareSample(char const* name)
{
    if (!name)
        return nullptr;
    // The extension passed in does not decide the format: "hit.wav" loads "hit.ogg" when that
    // exists, and "hit.wav" otherwise.
    std::string stem = Stem(name);
    std::string path = stem + ".ogg";
    if (!GFileManAudio.FileExist(path.c_str()))
        path = stem + ".wav";

    if (MilesLoadedFile* loaded = GetFileByName(path.c_str()))
    {
        ++loaded->users;
        return loaded;
    }
    // Reusing the empty record keeps the voice limit and interval already set on it.
    MilesLoadedFile* f = GetEmptyFileByName(path.c_str());
    if (!f)
        f = AddFile(NormalisedSoundPath(path.c_str()).c_str());
    if (!f)
        return nullptr;
    SoundImage* image = LoadAndUnpackFile(path.c_str());
    if (!image)
        return nullptr;

    std::uint32_t now = AudioNow();
    // Tested before the new image is counted. With a limit of 10, a load at ten held unloads
    // nothing and makes eleven; the next one drops the idle image with the oldest use time and
    // stays at eleven. If every image is in use, the count grows further.
    if (loadedFileCount > loadedFileLimit)
    {
        MilesLoadedFile* oldest = nullptr;
        for (MilesLoadedFile* c : fileList)
        {
            if (!c->data || c->users >= 1 || c == f)
                continue;
            if (now - c->lastUseTime == 0)
                continue; // used this very moment
            if (!oldest || c->lastUseTime < oldest->lastUseTime)
                oldest = c;
        }
        if (oldest)
            UnloadFile(oldest);
    }
    f->SetData(image);
    f->lastUseTime = now;
    f->lastStartTime = 0;
    f->users = 1;
    f->voicesPlaying = 0;
    f->size = GFileManAudio.FileSize(path.c_str());
    ++loadedFileCount;
    return f;
}

void MilesEngine::PreloadFile(char const* name)
{
    AUDIO_RECORD(0, name);
    // Gives the user back at once: the image stays loaded but may be unloaded when room is needed.
    if (MilesLoadedFile* f = PrepareSample(name))
        --f->users;
}

// Affects only records added later, because AddFile copies these values into each new one.
void MilesEngine::SetDefaultSoundProperties(int maxVoices, std::uint32_t minIntervalMs)
{
    defaultMaxVoices = maxVoices;
    defaultMinInterval = minIntervalMs;
}

void MilesEngine::SetSoundProperties(String name, int maxVoices, int minIntervalMs)
{
    AUDIO_RECORD(20, name, maxVoices, minIntervalMs);
    char const* text = name.AsChar() ? name.AsChar() : "";
    if (std::strcmp(text, "default") == 0)
    {
        SetDefaultSoundProperties(maxVoices, std::uint32_t(minIntervalMs));
        return;
    }
    if (MilesLoadedFile* f = SureGetFile(text))
    {
        f->maxVoices = maxVoices;
        f->minStartInterval = std::uint32_t(minIntervalMs);
    }
}

void MilesEngine::LoadFilesOffMemory()
{
    AUDIO_RECORD(19);
    for (MilesLoadedFile* f : fileList)
        if (f->users <= 0 && f->data)
            UnloadFile(f);
}

int MilesEngine::GetMemoryUsage() const
{
    // An image is counted once for its record and once for each sound holding it, so 1000 bytes
    // shared by two sounds add 3000. The 64-bit sum is capped to fit the int result.
    std::uint64_t total = 0;
    for (MilesLoadedFile const* f : fileList)
        total += f->dataLength;
    for (VoiceSet const* set : {&set2D, &set3D})
        for (MilesSound const* s : set->sounds)
            if (s->file)
                total += s->file->dataLength;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
}

// Sounds keep pointers to these records, so they must be gone first, as in the engine's
// destructor.
void MilesEngine::DeleteAllFiles()
{
    for (MilesLoadedFile* f : fileList)
        delete f;
    fileList.clear();
    fileCache.clear();
}

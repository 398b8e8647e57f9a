// Sound files: type detection, whole-file reads through the file callbacks
// and decoding into 16-bit images with the sound-file library, which reads
// through virtual I/O (from memory here, from the stream's file for streams).

#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Audio/SoundFileIO.h"

#include "Core/Files/GFileManager.h"

#include <cstring>
#include <limits>

namespace
{
AudioFileCallbacks gCallbacks{};
// True only when open, close, seek and read were all supplied. CallbackFile::Open tests it, so
// code working on a file opened there calls the pointers without testing each one.
bool gHaveCallbacks = false;

// Builds little-endian values byte by byte, so neither the alignment of p nor the byte order of
// the host matters: bytes 11 00 (hex) give 0x0011.
std::uint16_t U16(std::uint8_t const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(std::uint8_t const* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// ---------------------------------------------------------------- memory I/O
struct MemoryIO
{
    // Borrowed, not owned: the bytes must stay alive until the library has closed the file.
    std::uint8_t const* data;
    sf_count_t size;
    // Stays within 0..size, because MemSeek refuses targets outside that range and MemRead clamps
    // its count. The subtraction in MemRead relies on this.
    sf_count_t position;
};

sf_count_t MemLength(void* user) { return static_cast<MemoryIO*>(user)->size; }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    MemoryIO* m = static_cast<MemoryIO*>(user);
    sf_count_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    sf_count_t target = base + offset;
    // Landing exactly on the end is allowed. A refused seek returns before position is touched.
    if (target < 0 || target > m->size)
        return -1;
    m->position = target;
    return target;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user)
{
    MemoryIO* m = static_cast<MemoryIO*>(user);
    if (count < 0)
        return 0;
    // With size 100 and position 90, a request for 64 bytes yields 10, and the next request yields
    // 0, which the library takes as the end.
    sf_count_t n = std::min(count, m->size - m->position);
    std::memcpy(out, m->data + m->position, std::size_t(n));
    m->position += n;
    return n;
}
// Both I/O tables fill their write slot with this; it consumes nothing.
sf_count_t MemWrite(void const*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<MemoryIO*>(user)->position; }

SF_VIRTUAL_IO gMemoryIO = {MemLength, MemSeek, MemRead, MemWrite, MemTell};

// ---------------------------------------------------------------- callback I/O
sf_count_t CbLength(void* user)
{
    CallbackFile* f = static_cast<CallbackFile*>(user);
    return f->size;
}
sf_count_t CbSeek(sf_count_t offset, int whence, void* user)
{
    CallbackFile* f = static_cast<CallbackFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->size : 0;
    sf_count_t target = base + offset;
    // The callback takes a signed 32-bit offset, so a larger target is refused here instead of
    // being truncated by the cast below.
    if (target < 0 || target > f->size || target > std::numeric_limits<std::int32_t>::max())
        return -1;
    // The seek is always made from the start of the file, with the target already worked out from
    // position. The callback must return the new offset; otherwise position stays as it was and
    // the seek fails.
    std::uint32_t got = gCallbacks.seek(f->handle, std::int32_t(target), 0);
    if (got != std::uint32_t(target))
        return -1;
    f->position = target;
    return target;
}
sf_count_t CbRead(void* out, sf_count_t count, void* user)
{
    CallbackFile* f = static_cast<CallbackFile*>(user);
    if (count <= 0)
        return 0;
    sf_count_t total = 0;
    while (count > 0)
    {
        // The callback counts in 32 bits, so large reads are split into pieces of at most 1 MiB:
        // 2.5 MiB becomes requests of 1, 1 and 0.5 MiB.
        std::uint32_t chunk = std::uint32_t(std::min<sf_count_t>(count, 1 << 20));
        std::uint32_t got = gCallbacks.read(f->handle, static_cast<std::uint8_t*>(out) + total, chunk);
        total += got;
        count -= got;
        // A short piece means the end of the file or an error. The bytes read so far still count,
        // and the caller sees the shortfall in the total.
        if (got < chunk)
            break;
    }
    f->position += total;
    return total;
}
sf_count_t CbTell(void* user) { return static_cast<CallbackFile*>(user)->position; }

SF_VIRTUAL_IO gCallbackIO = {CbLength, CbSeek, CbRead, MemWrite, CbTell};

} // namespace

// Checks what the decoder reports of a file before anything is sized or
// divided by it.
bool CheckSoundInfo(SF_INFO const& info, char const* name)
{
    if (info.samplerate <= 0)
    {
        GFileManager::LogFileError("ERROR: sound file %s has no sample rate\n", name);
        return false;
    }
    if (info.channels != 1 && info.channels != 2)
    {
        GFileManager::LogFileError("ERROR: sound file %s has %d channels (1 or 2 are played)\n", name, info.channels);
        return false;
    }
    if (info.frames <= 0)
    {
        GFileManager::LogFileError("ERROR: sound file %s holds no samples\n", name);
        return false;
    }
    // Decoded samples take two bytes each: 44100 stereo frames need 44100 * 2 * 2 = 176400 bytes.
    if (std::uint64_t(info.frames) * std::uint64_t(info.channels) * 2 > AudioMaxDecodedBytes)
    {
        GFileManager::LogFileError("ERROR: sound file %s is too large to play\n", name);
        return false;
    }
    return true;
}

void AudioSetFileCallbacks(AudioFileCallbacks const& callbacks)
{
    gCallbacks = callbacks;
    gHaveCallbacks = callbacks.open && callbacks.close && callbacks.seek && callbacks.read;
}

bool AudioHasFileCallbacks() { return gHaveCallbacks; }

bool CallbackFile::Open(char const* name)
{
    // A failed open leaves handle null, so a later Close does nothing.
    if (!gHaveCallbacks || !gCallbacks.open(name, &handle) || !handle)
    {
        handle = nullptr;
        return false;
    }
    // The size is whatever the callback returns for a seek to the end. The second seek rewinds the
    // file so that it agrees with position = 0.
    std::uint32_t end = gCallbacks.seek(handle, 0, 2);
    size = end;
    gCallbacks.seek(handle, 0, 0);
    position = 0;
    return true;
}

void CallbackFile::Close()
{
    if (handle)
        gCallbacks.close(handle);
    handle = nullptr;
}

SF_VIRTUAL_IO* CallbackFileIO() { return &gCallbackIO; }

// Tells the type from the leading bytes alone, never from a file name; 0 means unknown or
// malformed.
int AudioFileType(void const* data, std::uint32_t size)
{
    std::uint8_t const* p = static_cast<std::uint8_t const*>(data);
    if (!p || size < 4)
        return 0;
    if (size >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0)
    {
        // Walk the chunks to the format chunk.
        std::uint32_t at = 12;
        while (at + 8 <= size)
        {
            std::uint32_t length = U32(p + at + 4);
            if (std::memcmp(p + at, "fmt ", 4) == 0)
            {
                // Only the two tag bytes after the chunk header are needed, so the stated length
                // of the format chunk is not checked.
                if (at + 10 > size)
                    return 0;
                std::uint16_t tag = U16(p + at + 8);
                // WAVE format tags for PCM, floating point and the extensible header.
                if (tag == 1 || tag == 3 || tag == 0xFFFE)
                    return 1;
                // The Microsoft and IMA ADPCM tags.
                if (tag == 2 || tag == 0x11)
                    return 2;
                return 0;
            }
            // The loop condition guarantees at + 8 <= size, so this subtraction cannot wrap,
            // whereas adding a huge length to at could.
            if (length > size - at - 8)
                return 0;
            // RIFF pads chunks to an even length: a 5-byte chunk at 12 puts the next one at 12 + 8
            // + 5 + 1 = 26.
            at += 8 + length + (length & 1);
        }
        return 0;
    }
    if (std::memcmp(p, "OggS", 4) == 0)
        return 16;
    // MP3 data starts either with an ID3 tag or directly with a frame header, whose first eleven
    // bits are all set.
    if (std::memcmp(p, "ID3", 3) == 0 || (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0))
        return 13;
    return 0;
}

bool AudioFileRead(char const* name, std::vector<std::uint8_t>& out)
{
    CallbackFile f;
    if (!f.Open(name))
        return false;
    bool ok = f.size > 0 && f.size <= sf_count_t(AudioMaxDecodedBytes);
    if (ok)
    {
        out.resize(std::size_t(f.size));
        // Calls the read helper directly, without the library. Anything short of the full size
        // fails the whole read, though out has been resized by then.
        ok = CbRead(out.data(), f.size, &f) == f.size;
    }
    f.Close();
    return ok;
}

// Leaves file open for the caller to close. The caller also owns the returned image.
SoundImage* DecodeOpened(SNDFILE* file, SF_INFO const& info, char const* name)
{
    if (!CheckSoundInfo(info, name))
        return nullptr;
    SoundImage* image = new SoundImage;
    image->rate = std::uint32_t(info.samplerate);
    image->channels = std::uint32_t(info.channels);
    image->samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    // Counts in frames, not single samples, and converts to 16 bits whatever the file stores.
    sf_count_t got = sf_readf_short(file, image->samples.data(), info.frames);
    if (got <= 0)
    {
        GFileManager::LogFileError("ERROR: sound file %s could not be decoded\n", name);
        delete image;
        return nullptr;
    }
    // Fewer frames may decode than the header promised. If 1000 stereo frames are announced and
    // 900 arrive, the 2000 samples are trimmed to 1800.
    image->frames = std::uint32_t(got);
    image->samples.resize(std::size_t(got) * image->channels);
    return image;
}

SoundImage* AudioDecode(void const* data, std::uint32_t size, char const* name)
{
    int type = AudioFileType(data, size);
    if (type != 1 && type != 2 && type != 13 && type != 16)
    {
        GFileManager::LogFileError("ERROR: %s is not a sound file that can be played\n", name);
        return nullptr;
    }
    // The library keeps a pointer to this local until sf_close, so the file has to be closed
    // before the function returns.
    MemoryIO io{static_cast<std::uint8_t const*>(data), sf_count_t(size), 0};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&gMemoryIO, SFM_READ, &info, &io);
    if (!file)
    {
        GFileManager::LogFileError("ERROR: sound file %s could not be decoded\n", name);
        return nullptr;
    }
    SoundImage* image = DecodeOpened(file, info, name);
    sf_close(file);
    return image;
}

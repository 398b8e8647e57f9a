// Arbitrary bytes as a sound file: type detection and decoding into a sound
// image, the path every loaded sound takes, then a stream over the same
// bytes through the sound engine's file callbacks.
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// A read-only file of the input bytes behind the four callbacks.
struct Memory
{
    std::uint8_t const* data;
    std::uint32_t size;
    std::uint32_t position;
};
Memory gInput;

int Open(char const*, void** handle)
{
    gInput.position = 0;
    *handle = &gInput;
    return 1;
}
void Close(void*) {}
std::uint32_t Seek(void* h, std::int32_t offset, int origin)
{
    Memory* m = static_cast<Memory*>(h);
    std::int64_t base = origin == 1 ? m->position : origin == 2 ? m->size : 0;
    std::int64_t target = base + offset;
    if (target < 0 || target > m->size)
    {
        m->position = 0;
        return 0;
    }
    m->position = std::uint32_t(target);
    return m->position;
}
std::uint32_t Read(void* h, void* out, std::uint32_t n)
{
    Memory* m = static_cast<Memory*>(h);
    std::uint32_t left = m->size - m->position;
    if (n > left)
        n = left;
    std::memcpy(out, m->data + m->position, n);
    m->position += n;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool ready = [] {
        GFileManager::SetQuiet(true);
        AudioSetFileCallbacks({Open, Close, Seek, Read});
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    AudioFileType(data, std::uint32_t(size));
    delete AudioDecode(data, std::uint32_t(size), "fuzz");
    // The whole-file read through the callbacks gives back the same bytes.
    gInput = {data, std::uint32_t(size), 0};
    std::vector<std::uint8_t> read;
    if (AudioFileRead("fuzz", read) && (read.size() != size || std::memcmp(read.data(), data, size) != 0))
        __builtin_trap();
    return 0;
}

// Loads arbitrary bytes as a save game. The stand-in sections read what a
// real section would: a 32-bit count and that many bytes, bounded by the
// stream.
#include "Core/Files/GFile.h"
#include "Core/System/SaveGame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool ReadCounted(GFile* f)
{
    std::uint32_t n = 0;
    if (f->Read(&n, 4) != 4 || n > 4096)
        return false;
    std::vector<char> bytes(n);
    return n == 0 || f->Read(bytes.data(), int(n)) == int(n);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, std::int32_t(size), std::int32_t(size + 1), true);

    SaveGame game;
    game.versionWarning = [](std::int32_t) {};
    bool withSound = size > 0 && (data[size - 1] & 1);
    for (int s = 0; s < SaveGame::SectionCount; ++s)
        if (withSound || s != SaveGame::Audio)
            game.Register(SaveGame::Section(s), nullptr, ReadCounted);
    game.Read(&file);
    return 0;
}

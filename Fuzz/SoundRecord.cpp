// Reads arbitrary bytes as a saved placed sound (creation header, then the
// sound's record) with no sound engine, as a console save can be loaded on a
// machine without one. A sound that was taken holds finite numbers and saves
// and reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Sound.h"

namespace
{
void Check(const Sound& s)
{
    if (!std::isfinite(s.volume) || s.soundHandle != -1)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GFileManager::SetQuiet(true);
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    EntityCreationHeader header;
    if (header.Read(&file))
    {
        Sound s;
        if (s.LoadEntity(&file))
        {
            Check(s);
            GMemFile out;
            out.OpenBlock(std::malloc(256), 0, 256, true);
            if (!s.SaveEntity(&out))
                __builtin_trap();
            std::string bytes(static_cast<char*>(out.GetPtr()), size_t(out.GetSize()));
            GMemFile in;
            in.Open(bytes.data(), int32_t(bytes.size()), false);
            EntityCreationHeader h;
            Sound back;
            if (!h.Read(&in) || !back.LoadEntity(&in))
                __builtin_trap();
            Check(back);
            if (back.volume != s.volume || back.flags != s.flags || !(back.currentSound == s.currentSound))
                __builtin_trap();
        }
    }
    return 0;
}

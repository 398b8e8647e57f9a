// Reads arbitrary bytes as a zone, portal or anti-portal object record (the
// first byte chooses which); a record that loads is written again and must
// load back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
template <class T>
void Check(GMemFile& file)
{
    T object;
    if (!object.Load(&file))
        return;
    void* out = std::malloc(64);
    GMemFile written;
    written.OpenBlock(out, 0, 64, true);
    if (!object.Save(&written))
        return;
    written.Seek(0, 0);
    T back;
    if (!back.Load(&written))
        std::abort(); // the writer made a record its reader refuses
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data + 1, size - 1);
    GMemFile file;
    file.OpenBlock(block, int32_t(size - 1), int32_t(size), true);
    switch (data[0] % 3)
    {
    case 0: Check<Zone>(file); break;
    case 1: Check<Portal>(file); break;
    default: Check<AntiPortal>(file); break;
    }
    return 0;
}

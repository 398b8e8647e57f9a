// The character map of the glyph pages ("char_map.txt"): every code point
// taken is a Unicode one, and no line gives more than one.
#include <cstdint>
#include <cstdlib>

#include "Core/Files/GFileManager.h"
#include "Hud/Fonts/ScalableFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    GFileManager::SetQuiet(true);
    DynamicArray<int> codes;
    ScalableFont::ParseCharMap(reinterpret_cast<char const*>(data), size, codes);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    if (size_t(codes.Size()) > lines + size / 1023)
        std::abort();
    for (int i = 0; i < codes.Size(); ++i)
        if (codes[i] < 0 || codes[i] > 0x10FFFF)
            std::abort();
    return 0;
}

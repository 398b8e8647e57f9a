// A glyph-page cache file (".uv"): refused when its record count does not
// fit the file or a value is out of range; a cache that is taken gives
// exactly its records, each found again by its code point.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Hud/Fonts/ScalableFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    ScalableFontPage page;
    if (!page.ReadCache(data, int64_t(size)))
    {
        if (page.EntryCount() != 0)
            std::abort();
        return 0;
    }
    if (16 + 20 * size_t(page.EntryCount()) != size)
        std::abort();
    for (int i = 0; i < page.EntryCount(); ++i)
    {
        ScalableFontPage::Entry const& e = page.EntryAt(i);
        if (!std::isfinite(e.u0) || !std::isfinite(e.v1) || !page.Find(uint32_t(e.codePoint)))
            std::abort();
    }
    DynamicArray<unsigned char> again;
    page.WriteCache(again);
    if (size_t(again.Size()) != size)
        std::abort();
    return 0;
}

// A subtitle file ("<movie>-<language>.srt"): every entry has finite times
// and a text of at most 1023 characters, and at most three show at once.
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstdlib>

#include "Hud/Movies/Movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    DynamicArray<Subtitle> subs;
    Movie::ParseSubtitles(reinterpret_cast<char const*>(data), size, subs);
    for (int i = 0; i < subs.Size(); ++i)
        if (!std::isfinite(subs[i].start) || !std::isfinite(subs[i].end) || subs[i].text.Len() > 1023 ||
            subs[i].text.Len() < 2)
            std::abort();
    int first = 0, shown[3];
    for (float t : {0.0f, 1.0f, 60.0f, 3600.0f})
        if (Movie::ActiveSubtitles(subs, t, first, shown) > 3 || first < 0)
            std::abort();
    return 0;
}

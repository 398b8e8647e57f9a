// A credits file ("Credits_<language>.txt"): no more than the bound of
// lines, each at most 1023 characters, a drawn line's size and colour from
// its two codes, and the text shown after the codes inside the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Menu/CreditsRoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    std::vector<CreditLine> lines;
    credits::ReadLines(reinterpret_cast<char const*>(data), size, lines);
    if (lines.size() > credits::MaxLines)
        std::abort();
    for (CreditLine const& l : lines)
    {
        const int len = l.text.Len();
        if (len > 1023 || std::strchr(l.text.AsChar() ? l.text.AsChar() : "", '#'))
            std::abort();
        if (l.drawn && (len < 3 || (l.size != 40 && l.size != 32 && l.size != 24 && l.size != 20) ||
                        l.colour > 0xFFFFFFu || std::strlen(l.Shown()) != size_t(len - 2)))
            std::abort();
    }
    return 0;
}

// The effect file writer takes emitter file names and numbers from the
// editor's panes (names from the data tree, numbers typed): whatever they
// are, the chunk either is refused (a number not finite) or, run in a bare
// Lua state, builds exactly the table of the given slots and nothing else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Editor/EffectChunk.h"
#include "Editor/EffectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool fixed = data[0] & 0x80;
    const size_t count = data[0] % 17;
    size_t at = 1;
    std::vector<EffectFile::Slot> slots;
    bool finite = true;
    auto take = [&](float& v) {
        v = 0;
        if (at + sizeof v <= size)
            std::memcpy(&v, data + at, sizeof v);
        at += sizeof v;
        finite = finite && std::isfinite(v);
    };
    for (size_t i = 0; i < count; ++i)
    {
        EffectFile::Slot s;
        const size_t n = at < size ? data[at] : 0;
        ++at;
        if (at < size)
            s.file.assign(reinterpret_cast<char const*>(data + at), std::min(n, size - at));
        at += n;
        take(s.scale);
        for (float& v : s.position)
            take(v);
        for (float& v : s.rotation)
            take(v);
        take(s.startTime);
        slots.push_back(s);
    }
    std::string text;
    const bool written = EffectFile::Write(slots, fixed, text);
    if (written != finite)
        __builtin_trap();
    if (written && !EffectChunk::Check(text, slots, fixed).empty())
        __builtin_trap();
    return 0;
}

// Parses the input as effect text and checks what a successful parse gives
// the devices: at most four passes a technique, programs that begin with the
// common code, and parameter names that find themselves.
#include <cstdint>
#include <cstring>

#include "Render/Materials/EffectSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    EffectSource effect;
    std::string error;
    if (!effect.Parse(data, int(size), &error))
    {
        if (error.empty() || !effect.Techniques.empty() || !effect.Parameters.empty())
            __builtin_trap();
        return 0;
    }
    for (EffectSourceTechnique const& t : effect.Techniques)
    {
        if (t.Passes.size() > size_t(EffectSourceTechnique::MaxPasses) || t.Name.empty())
            __builtin_trap();
        for (EffectSourcePass const& p : t.Passes)
        {
            if (p.HasVertex && p.VertexCode.compare(0, effect.Common.size(), effect.Common) != 0)
                __builtin_trap();
            if (p.HasPixel && p.PixelCode.compare(0, effect.Common.size(), effect.Common) != 0)
                __builtin_trap();
            if (std::strlen(p.VertexCode.c_str()) != p.VertexCode.size())
                __builtin_trap();
        }
    }
    for (size_t i = 0; i < effect.Parameters.size(); ++i)
        if (effect.FindParameter(effect.Parameters[i].Name.c_str()) != int(i))
            __builtin_trap();
    return 0;
}

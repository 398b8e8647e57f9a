// Reads the input as an emitter definition file; a definition that was read
// must save, and its saved file must read again.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Render/Particles/EmitterDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string path = fuzz::WriteInput("emitter", data, size);
    if (path.empty())
        return 0;
    EmitterDefinition def;
    if (!def.Load(String(path.c_str())))
        return 0;
    const std::string saved = fuzz::WorkFolder() + "/saved";
    if (!def.Save(String(saved.c_str())))
        __builtin_trap();
    EmitterDefinition again;
    if (!again.Load(String(saved.c_str())))
        __builtin_trap();
    return 0;
}

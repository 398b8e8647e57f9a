// The walk-map prompts read typed text as one number: a field they take
// holds one finite float and nothing else but blanks around it.
#include "Editor/WalkMapCommands.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    float value = 7.0f;
    const bool taken = WalkMap::ReadFloatField(text, value);
    if (!taken)
    {
        // A refused field leaves the prompt's value as it was.
        if (value != 7.0f)
            __builtin_trap();
        return 0;
    }
    if (!std::isfinite(value))
        __builtin_trap();
    // Nothing but the number between the blanks: the same text without its
    // outer blanks reads to the same value, to its end.
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos)
        __builtin_trap();
    const std::string inner = text.substr(begin, end - begin + 1);
    char* stop = nullptr;
    const double again = std::strtod(inner.c_str(), &stop);
    if (stop != inner.c_str() + inner.size() || float(again) != value)
        __builtin_trap();
    return 0;
}

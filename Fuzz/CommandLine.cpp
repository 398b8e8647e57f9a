// The engine command line comes from whoever starts the program.
#include "System/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the input as one command line and traps when a parsed number falls outside its accepted
// values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw input has no terminating zero; the copy supplies one for c_str().
    const std::string line(reinterpret_cast<const char*>(data), size);
    EngineCommandLine parsed;
    std::vector<ScriptFieldAssignment> assignments;
    ParseEngineCommandLine(line.c_str(), parsed, assignments);
    if (parsed.connectionSpeed != 255 && (parsed.connectionSpeed < 0 || parsed.connectionSpeed > 3))
        __builtin_trap();
    // 0 and 2 to 6 pass, so 1 traps.
    if (parsed.hardwareClass != 0 && (parsed.hardwareClass < 2 || parsed.hardwareClass > 6))
        __builtin_trap();
    return 0;
}

// Reads the input as a config file, queries it, writes it out and reads the
// result again, so that the line parser and the writer meet arbitrary text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const input = fuzz::WriteInput("input.ini", data, size);
    if (input.empty())
        return 0;
    std::string const output = fuzz::WorkFolder() + "/output.ini";

    ConfigFile cfg;
    if (cfg.Load(input.c_str()) != 1)
        std::abort();
    // Every option read is found again through the lookups.
    for (int i = 0; i < cfg.GetSectionCount(); ++i) {
        ConfigFile::Section const& s = cfg.GetSection(i);
        for (int j = 0; j < s.options.pairs.count; ++j) {
            char const* v = cfg.GetString(s.name.AsChar(), s.options.pairs[j].key.AsChar());
            if (!v)
                std::abort();
            (void)cfg.GetInt(s.name.AsChar(), s.options.pairs[j].key.AsChar());
        }
    }
    if (cfg.Save(output.c_str()) == 1) {
        ConfigFile back;
        back.Load(output.c_str());
    }
    std::remove(output.c_str());
    return 0;
}

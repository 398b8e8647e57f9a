// Reads arbitrary bytes as a settings file, writes the values back and reads
// them again: the second reading must give the same values.
#include "Platform/Settings/PlatformSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::map<std::string, SettingsValue> values;
    ParseSettingsText(std::string(reinterpret_cast<char const*>(data), size), values);
    std::map<std::string, SettingsValue> again;
    ParseSettingsText(FormatSettingsText(values), again);
    if (again.size() != values.size())
        std::abort();
    for (auto const& [name, value] : values)
    {
        auto it = again.find(name);
        if (it == again.end() || it->second.type != value.type || it->second.text != value.text ||
            it->second.number != value.number || it->second.bytes != value.bytes)
            std::abort();
    }
    return 0;
}

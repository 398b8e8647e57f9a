// The level editor reads the profile's "CommandBars" section, text the
// user may have edited, and hands each record it accepts to the docking
// manager: an accepted record holds only the manager's own fields, each
// once, with numbers the manager can read.
#include "Editor/EditorText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Entries are lines "name\ttext"; a name is one of the bars by its
    // first byte, or taken as written.
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at < input.size() && entries.size() < 8)
    {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        std::string name = tab == std::string::npos ? std::string() : line.substr(0, tab);
        const std::string text = tab == std::string::npos ? line : line.substr(tab + 1);
        if (name.size() == 1)
            name = EditorText::kCommandBarNames[static_cast<unsigned char>(name[0]) % 3];
        entries.emplace_back(name, text);
        at = end + 1;
    }
    const std::string why = EditorText::CheckCommandBars(entries);
    if (!why.empty())
        return 0;
    for (auto const& [name, text] : entries)
    {
        if (name != "Standard Bar" && name != "Pathfinding Bar" && name != "Status Bar")
            __builtin_trap();
        if (text == "0" || text == "1")
            continue;
        if (name == "Status Bar" || !EditorText::CheckBarRecord(name, text).empty())
            __builtin_trap();
        // Every field has a key the manager knows; the name is the bar's.
        if (text.find("name=" + name) == std::string::npos)
            __builtin_trap();
    }
    return 0;
}

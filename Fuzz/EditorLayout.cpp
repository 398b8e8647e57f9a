// The level editor reads the profile's docking layout ("NormalLayout4"),
// text the user may have edited, and hands a layout it accepts to the
// docking manager: an accepted layout is the manager's own version, holds
// only records the manager reads and keeps the engine's view among them.
#include "Editor/EditorText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string layout(reinterpret_cast<const char*>(data), size);
    const std::string why = EditorText::CheckLayout(layout, "views");
    if (!why.empty())
        return 0;
    const std::size_t start = layout.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos || layout.compare(start, 8, "layout2|") != 0)
        __builtin_trap();
    if (layout.find("name=views") == std::string::npos)
        __builtin_trap();
    return 0;
}

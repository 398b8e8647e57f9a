// The level editor's text rules read outside text: script-error messages
// (the script editor is started from them), range labels of number fields
// and the command line; the server front end's field checks read values
// from the configuration file.
#include "Editor/EditorText.h"
#include "Editor/ServerFields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 0)
    {
        const EditorText::ScriptLocation at =
            EditorText::LocateScriptError(text, [](std::string const& f) { return f.size() % 2 == 0; });
        if (at.found)
        {
            // A started script editor gets a digit line and a file the
            // check accepted, never anything else.
            if (at.line.empty() || at.line.find_first_not_of("0123456789") != std::string::npos)
                __builtin_trap();
            if (at.file.size() % 2 != 0)
                __builtin_trap();
            if (EditorText::ScriptEditorArguments(at).size() != 3)
                __builtin_trap();
        }
    }
    else if (mode == 1)
    {
        double x = 0;
        if (text.size() >= sizeof x)
            std::memcpy(&x, text.data(), sizeof x);
        std::string message;
        const std::string label = text.size() >= sizeof x ? text.substr(sizeof x) : text;
        if (EditorText::CheckRangeLabel(x, label, message) != message.empty())
            __builtin_trap();
        float v = 0;
        EditorText::ReadNumberField(label, v);
        if (v != v)
            __builtin_trap();
    }
    else if (mode == 3)
    {
        // A refusal or a value inside the limits; a step stays inside the
        // spinner's range.
        const long lo = long(int8_t(data[0])) - 64, hi = lo + long(size % 700);
        long v = lo - 1;
        const std::string why = ServerFields::CheckInteger(text, lo, hi, v);
        if (why.empty() && (v < lo || v > hi))
            __builtin_trap();
        for (long step : {-1L, 1L})
        {
            const long next = ServerFields::Step(text, step, lo, hi);
            if (next < lo || next > hi)
                __builtin_trap();
        }
        if (ServerFields::CheckLength(text, 15).empty() != (text.size() <= 15))
            __builtin_trap();
    }
    else
    {
        const EditorText::EditorOptions o = EditorText::ReadEditorOptions(text);
        if (o.configFile.empty() || o.scriptsPack.empty())
            __builtin_trap();
        EditorText::ServerStart s;
        s.firstMap = o.configFile;
        s.networkInterface = o.scriptsPack;
        std::string line, why;
        if (EditorText::BuildServerCommandLine(s, {o.configFile}, {o.scriptsPack}, line, why))
        {
            // Only a level name and known values reach the engine's
            // command line: no further switch can be read from it.
            std::size_t plus = 0;
            for (char c : line)
                plus += c == '+';
            if (plus > 5)
                __builtin_trap();
        }
    }
    return 0;
}

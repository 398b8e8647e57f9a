/*
 * Turns the command line into engine settings and a list of script assignments. The text is split
 * into tokens, then walked once from left to right; a switch that takes a value consumes the next
 * token as well. Fields whose switch does not appear keep what the caller put in them, and a
 * repeated switch overwrites the earlier setting while both of its script assignments stay listed.
 */
#include "System/CommandLine.h"

#include <climits>
#include <cstring>

#include "Core/Text/String.h"

namespace
{
// Blank-separated tokens; a stretch between double quotes stays in one
// token, quotes included.
std::vector<std::string> Tokenize(char const* text)
{
    DynamicArray<String> parts;
    String::TokenizeWithLiteral(text, " ", parts, '"');
    std::vector<std::string> tokens;
    tokens.reserve(size_t(parts.count));
    for (int i = 0; i < parts.count; ++i)
        tokens.emplace_back(parts.data[i].AsChar() ? parts.data[i].AsChar() : "");
    return tokens;
}

// Folds only A to Z, independent of the locale. The lengths are compared first, so a mere prefix
// does not match.
bool EqualsNoCase(const std::string& a, char const* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

ScriptFieldAssignment Text(char const* table, char const* field, const std::string& value)
{
    ScriptFieldAssignment a;
    a.table = table;
    a.field = field;
    a.isText = true;
    a.text = value;
    return a;
}

// Leaves isText at its default of false, which marks number as the member that counts.
ScriptFieldAssignment Number(char const* table, char const* field, int32_t value)
{
    ScriptFieldAssignment a;
    a.table = table;
    a.field = field;
    a.number = value;
    return a;
}
} // namespace

int32_t CommandLineAtoi(char const* text)
{
    if (!text)
        return 0;
    char const* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p++ - '0');
        // Clamping at 2147483648, one above INT_MAX, keeps the magnitude of INT_MIN representable.
        // The next step then reaches at most 21474836489, far inside 64 bits; "-2147483649" ends
        // as INT_MIN and "2147483648" as INT_MAX.
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1; // saturate; stays far from overflow
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int32_t(value);
}

void ParseEngineCommandLine(char const* commandLine, EngineCommandLine& out,
                            std::vector<ScriptFieldAssignment>& assignments)
{
    const std::vector<std::string> tokens = Tokenize(commandLine ? commandLine : "");
    const size_t count = tokens.size();
    for (size_t i = 0; i < count; ++i)
    {
        const std::string& token = tokens[i];
        const bool hasValue = i + 1 < count;
        // A value is taken whatever it looks like: in "+connect +private" the host becomes
        // "+private" and the private switch is not seen.
        const std::string* value = hasValue ? &tokens[i + 1] : nullptr;

        if (token == "+connect" && hasValue)
        {
            out.host = *value;
            out.connect = true;
            assignments.push_back(Text("KilnMenu", "host", out.host));
            ++i;
        }
        else if (token == "+playrecording" && hasValue)
        {
            out.recordingName = *value;
            out.recordingNameSet = true;
            out.playback = true;
            ++i;
        }
        else if (token == "+dedicatedserver")
        {
            out.dedicated = true;
        }
        else if (token == "+private")
        {
            out.privateServer = true;
        }
        else if (token == "+name" && hasValue)
        {
            std::string name = *value;
            // At least three characters are needed, so stripping a quote pair leaves at least one:
            // "Bob" in quotes has 5 and becomes the 3 between them. A shorter value is consumed
            // but ignored. The other text switches keep their quotes.
            if (name.size() >= 3)
            {
                const char first = name.front();
                if ((first == '"' || first == '\'') && name.back() == first)
                    name = name.substr(1, name.size() - 2);
                out.playerName = name;
                assignments.push_back(Text("KilnMenu", "playerName", out.playerName));
            }
            ++i;
        }
        else if (token == "+map" && hasValue)
        {
            out.mapName = *value;
            ++i;
        }
        else if (token == "+interface" && hasValue)
        {
            out.interfaceAddress = *value;
            ++i;
        }
        else if (token == "+speed" && hasValue)
        {
            // The unsigned cast sends negative numbers above 3 too, so one test covers both ends:
            // 2 stays 2, while 7 and -1 both become 255. Text without digits reads as 0.
            const uint32_t speed = uint32_t(CommandLineAtoi(value->c_str()));
            out.connectionSpeed = speed > 3 ? 255 : int32_t(speed);
            assignments.push_back(Number("KilnMenu", "speed", out.connectionSpeed));
            ++i;
        }
        else if (token == "+port" && hasValue)
        {
            // Keeps the low 16 bits: 70000 becomes 70000 - 65536 = 4464.
            out.port = uint16_t(uint32_t(CommandLineAtoi(value->c_str())));
            assignments.push_back(Number("KilnMenu", "port", out.port));
            ++i;
        }
        else if (token == "+maxfps" && hasValue)
        {
            const int32_t n = CommandLineAtoi(value->c_str());
            // Frames per second become seconds per frame, so 50 gives 0.02. Zero, which text
            // without digits also yields, is kept out of the division and means 0.0.
            out.minFrameTime = n == 0 ? 0.0 : 1.0 / n;
            ++i;
        }
        else if (token == "+password" && hasValue)
        {
            out.password = *value;
            assignments.push_back(Text("KilnMenu", "passwd", out.password));
            ++i;
        }
        else if (token == "+hwclass" && hasValue)
        {
            static char const* const classes[] = {"nv20", "nv25", "r200", "nv30", "nv40"};
            for (int c = 0; c < 5; ++c)
                if (EqualsNoCase(*value, classes[c]))
                    out.hardwareClass = c + 2;
            ++i;
        }
        else if (token == "+dx10")
        {
            // Takes no value: the token after it is looked at like any other.
            assignments.push_back(Number("Cfg", "RenderDevice", 2));
        }
    }
}

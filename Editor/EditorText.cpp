/*
 * Turns text the editor is given (error messages, number fields, names, command lines, docking
 * records) into checked values and refuses what does not fit. Knowledge of files, levels or names
 * in use comes in through callbacks and lists. The docking checks build on one another:
 * CheckCommandBars calls CheckBarRecord, which like CheckLayout reads a record through
 * ReadPaneRecord. LogPending holds state shared between threads: Append asks for a flush, Take
 * copies the text, and Consume then removes what was inserted.
 */
#include "Editor/EditorText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace EditorText
{
namespace
{
bool AllDigits(std::string const& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// ASCII letters, digits and underscores only.
bool WordCharactersOnly(std::string const& s)
{
    // The empty text passes here, so both callers test for emptiness themselves. Bytes from 0x80
    // up are refused before isalnum, whose answer for them depends on the locale.
    for (char c : s)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || u == '_'))
            return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

// ---------------------------------------------------------------- script errors

ScriptLocation LocateScriptError(std::string const& message,
                                 std::function<bool(std::string const&)> const& fileExists)
{
    ScriptLocation at;
    // The chunk prefix is the nine characters of [string " before the name.
    static constexpr std::size_t kChunkPrefix = 9;
    std::string prefix;
    std::string file;
    std::size_t separator = message.find("\"]:");
    std::size_t separatorLength = 3;
    if (separator != std::string::npos && separator > 0)
    {
        // Without this test the unsigned subtraction below would wrap round to a huge length.
        if (separator < kChunkPrefix)
            return at.why = "the chunk name is shorter than its prefix", at;
        file = message.substr(kChunkPrefix, separator - kChunkPrefix);
    }
    else
    {
        prefix = ".";
        separator = message.find(':');
        separatorLength = 1;
        if (separator == std::string::npos)
            return at.why = "the message names no file", at;
        file = message.substr(0, separator);
    }
    if (separator == 0)
        return at.why = "the message begins with its separator", at;
    const std::size_t lineStart = separator + separatorLength;
    const std::size_t lineEnd = message.find(':', lineStart);
    at.line = message.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
    at.file = prefix + file;
    if (!AllDigits(at.line))
        return at.why = "the line number is not a number", at.found = false, at;
    // An empty callback counts as no file existing. file and line stay filled in on this refusal,
    // so callers must go by found.
    if (!fileExists || !fileExists(at.file))
        return at.why = "the file " + at.file + " does not exist", at.found = false, at;
    at.found = true;
    return at;
}

std::vector<std::string> ScriptEditorArguments(ScriptLocation const& at)
{
    return {"scite", "-open:" + at.file, "-goto:" + at.line};
}

// ---------------------------------------------------------------- number fields

NumberRead ReadNumberField(std::string const& text, float& value)
{
    std::string head = text.substr(0, 31);
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t'))
        ++i;
    char const* start = head.c_str() + i;
    char* end = nullptr;
    const double d = std::strtod(start, &end);
    // strtod leaves end at start when it reads no number, so an empty field or abc gives 0 and
    // still counts as a number.
    if (end == start)
    {
        value = 0.0f;
        return NumberRead::Number;
    }
    // Both widths are tested: 1e39 is finite as a double but too large for a float, so it is
    // refused.
    if (!std::isfinite(d) || !std::isfinite(float(d)))
    {
        value = 0.0f;
        return NumberRead::NotFinite;
    }
    value = float(d);
    return NumberRead::Number;
}

// Finds the last range in the label and compares x with its bounds. For Speed [0, 10) the open
// bracket is at 6, the comma at 8 and the close at 12; x = 10 fails the exclusive upper bound. A
// label without a complete range sets no limit, so x passes.
bool CheckRangeLabel(double x, std::string const& t, std::string& message)
{
    message.clear();
    const std::size_t paren = t.rfind('(');
    const std::size_t bracket = t.rfind('[');
    std::size_t open = std::string::npos;
    if (paren != std::string::npos && (bracket == std::string::npos || paren > bracket))
        open = paren;
    else if (bracket != std::string::npos)
        open = bracket;
    if (open == std::string::npos)
        return true;
    const bool lowerInclusive = t[open] == '[';
    const std::size_t comma = t.rfind(',');
    if (comma == std::string::npos || comma < open)
        return true;
    const std::size_t cparen = t.rfind(')');
    const std::size_t cbracket = t.rfind(']');
    std::size_t close = std::string::npos;
    if (cparen != std::string::npos && (cbracket == std::string::npos || cparen > cbracket))
        close = cparen;
    else if (cbracket != std::string::npos)
        close = cbracket;
    if (close == std::string::npos || close < comma || close < open)
        return true;
    const bool upperInclusive = t[close] == ']';
    const std::string lowerText = Trim(t.substr(open + 1, comma - open - 1));
    const std::string upperText = Trim(t.substr(comma + 1, close - comma - 1));
    const bool lowerUnbounded = lowerText == "-~" || Lower(lowerText) == "-inf";
    const bool upperUnbounded = upperText == "~" || Lower(upperText) == "inf";
    // atof gives 0 for a bound that is no number. The 0.0 of an unbounded side is a filler that is
    // not compared with x.
    const double lower = lowerUnbounded ? 0.0 : std::atof(lowerText.c_str());
    const double upper = upperUnbounded ? 0.0 : std::atof(upperText.c_str());
    std::string name = t.substr(0, open);
    if (name.empty())
        name = "Value ";
    if (lowerUnbounded)
    {
        // Unbounded on both sides accepts even a NaN; with one real bound a NaN fails the
        // comparisons and is refused.
        if (upperUnbounded || x < upper || (upperInclusive && x == upper))
            return true;
        message = name + "is out of range. The value should be less than " + (upperInclusive ? "or equal to " : "") +
                  upperText;
        return false;
    }
    if (upperUnbounded)
    {
        if (x > lower || (lowerInclusive && x == lower))
            return true;
        message = name + "is out of range. The value should be greater than " +
                  (lowerInclusive ? "or equal to " : "") + lowerText;
        return false;
    }
    if ((lower < x && x < upper) || (x == lower && lowerInclusive) || (x == upper && upperInclusive))
        return true;
    message = name + "is out of range. The valid value range is " + t.substr(open, close - open + 1) + ".";
    return false;
}

// ---------------------------------------------------------------- names

bool IsValidScriptName(std::string const& name)
{
    // The range from A to z also holds six punctuation characters, which the isalpha test below
    // drops except for the underscore. The empty test comes first because name[0] is read next.
    if (name.empty() || name[0] == ' ' || name[0] < 'A' || name[0] > 'z')
        return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(first) && first != '_')
        return false;
    return WordCharactersOnly(name);
}

std::string CheckNewLevelName(std::string const& name,
                              std::function<bool(std::string const&)> const& folderExists)
{
    // The folder is asked about before the form is checked, so a name that fails both gets the
    // message about the existing project.
    if (!name.empty() && folderExists && folderExists(name))
        return "Project already exist! Please change the name.";
    if (!IsValidScriptName(name))
        return "Please enter a valid name.";
    return "";
}

std::string CheckNewObjectName(std::string const& name, std::function<bool(std::string const&)> const& inUse)
{
    if (!IsValidScriptName(name))
        return "Please enter a valid name.";
    if (inUse && inUse(name))
        return "This name is already in use.";
    return "";
}

std::string Trim(std::string const& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// ---------------------------------------------------------------- command line

EditorOptions ReadEditorOptions(std::string const& line)
{
    EditorOptions o;
    o.dedicated = line.find("-dedicated") != std::string::npos;
    o.start = line.find("-start") != std::string::npos;
    // "-lscripts name.pak": from the option word and one separator through
    // the ".pak" that follows it.
    if (std::size_t at = line.find("-lscripts"); at != std::string::npos)
    {
        const std::size_t pak = line.find(".pak", at);
        // The option word takes 9 characters and its separator 1, so the name starts at at + 10.
        // For -lscripts a.pak, .pak is found at 11 and 5 characters are taken: a.pak. A .pak
        // closer than that leaves no room for the separator, and the default stays.
        if (pak != std::string::npos && pak >= at + 10)
        {
            const std::string name = Trim(line.substr(at + 10, pak + 4 - (at + 10)));
            if (!name.empty())
                o.scriptsPack = name;
        }
    }
    if (std::size_t at = line.find("-script"); at != std::string::npos)
    {
        o.hasScript = true;
        // The script text runs to the end of the line, blanks included. When the line ends with
        // the option itself, at + 8 lies one past the size, where substr would throw.
        o.script = at + 8 <= line.size() ? line.substr(at + 8) : std::string();
    }
    if (std::size_t at = line.find("-cfg"); at != std::string::npos)
    {
        const std::size_t ini = line.find(".ini", at);
        if (ini != std::string::npos && ini >= at + 5)
        {
            const std::string name = Trim(line.substr(at + 5, ini + 4 - (at + 5)));
            if (!name.empty())
                o.configFile = name;
        }
    }
    return o;
}

std::string JoinArguments(int argc, char const* const* argv)
{
    std::string line;
    // argv[0], the program itself, is left out. Nothing is quoted, so an argument holding a blank
    // can no longer be told from two.
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

bool IsServerMapName(std::string const& name)
{
    // Unlike a script name, a map name may start with a digit. Blanks and plus signs are refused,
    // so the name stays one word of the server's command line.
    return !name.empty() && name.size() <= 64 && WordCharactersOnly(name);
}

// Checks the map, the port and the interface in that order and stops at the first refusal, with
// commandLine empty. Map test, port 3455 and local set give +dedicatedserver +map test +port 3455
// +private. why is written only on refusal and keeps its older text on success.
bool BuildServerCommandLine(ServerStart const& start, std::vector<std::string> const& existingLevels,
                            std::vector<std::string> const& addresses, std::string& commandLine,
                            std::string& why)
{
    commandLine.clear();
    if (!IsServerMapName(start.firstMap))
        return why = "the map name \"" + start.firstMap + "\" is not a level name", false;
    bool exists = false;
    for (std::string const& level : existingLevels)
        exists = exists || Lower(level) == Lower(start.firstMap);
    if (!exists)
        return why = "the map " + start.firstMap + " is not in the data tree", false;
    if (start.port < 1 || start.port > 65535)
        return why = "the port " + std::to_string(start.port) + " is not a port", false;
    commandLine = "+dedicatedserver +map " + start.firstMap + " +port " + std::to_string(start.port);
    if (start.local)
        commandLine += " +private";
    // An entry of 5 characters or fewer is passed over without an error, and the command line then
    // names no interface.
    if (start.networkInterface.size() > 5)
    {
        bool known = false;
        for (std::string const& a : addresses)
            known = known || a == start.networkInterface;
        if (!known)
        {
            commandLine.clear();
            return why = "the interface " + start.networkInterface + " is not an address of this machine", false;
        }
        commandLine += " +interface " + start.networkInterface;
    }
    return true;
}

// ---------------------------------------------------------------- resolution list

std::string ResolutionSetting(std::string const& entry)
{
    std::string s = entry;
    for (char& c : s)
        if (c == 'x')
            c = 'X';
    return s;
}

int FindResolutionEntry(std::vector<std::string> const& entries, std::string const& setting)
{
    std::string want = setting;
    for (char& c : want)
        if (c == 'X')
            c = 'x';
    want = Lower(want);
    // Only the start of an entry has to match: 1280X720 finds 1280x720x32. An empty setting
    // matches the first entry.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (Lower(entries[i]).compare(0, want.size(), want) == 0)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------- key handler helpers

std::uint8_t NextOverlayByte(std::uint8_t v)
{
    // Only bits 0, 1 and 3 change; the others pass through. From 0 comes 3, then (3 & ~2) | 8 = 9,
    // then 1, then 0. The low pair is tested before bit 3, so 11 becomes 9 and not 3.
    if (!(v & 1u))
        return std::uint8_t(v | 3u);
    if ((v & 3u) == 3u)
        return std::uint8_t((v & ~2u) | 8u);
    if (v & 8u)
        return std::uint8_t(v & ~8u);
    return std::uint8_t(v & ~1u);
}

float StepDemoSpeed(float speed, bool up)
{
    float next;
    if (up)
        next = speed < 1.0f ? speed + 0.1f : speed + 1.0f;
    else
        next = speed <= 1.0f ? speed - 0.1f : speed - 1.0f;
    // The tenths come out a little off; 1 stays 1.
    if (std::fabs(next - 1.0f) < 1e-4f)
        next = 1.0f;
    // The margin lets through a speed that lands a hair outside 0.5 or 4. A larger overshoot is
    // dropped, not clamped: up from 3.5 would give 4.5, so the speed stays 3.5.
    if (next < 0.5f - 1e-4f || next > 4.0f + 1e-4f)
        return speed;
    return next;
}

// ---------------------------------------------------------------- pane hosts

int ClampInnerOffset(int offset, int clipHeight, int dialogHeight)
{
    // A clip height of 300 and a dialog height of 500 give -199. For a dialog of 200 this is 101,
    // and the upper limit brings the result to -1; that limit must therefore be applied last.
    const int lowest = clipHeight - dialogHeight + 1;
    if (offset < lowest)
        offset = lowest;
    if (offset > -1)
        offset = -1;
    return offset;
}

// ---------------------------------------------------------------- profiler

std::string ByteCounterLine(char const* what, std::int64_t bytes)
{
    // The test keeps a negative count from turning into a huge size_t; such a count is printed
    // with no bar. 2500 bytes give OO.
    std::string bar(bytes > 0 ? std::size_t(bytes / 1000) : 0, 'O');
    if (bar.size() > 200)
        bar.resize(200);
    return std::string(what) + ": " + std::to_string(bytes) + " " + bar + "\n";
}

// ---------------------------------------------------------------- log control

bool CaretNearerStart(std::int64_t start, std::int64_t end, std::int64_t caret)
{
    // Distances are taken without sign, so the caret may lie outside the selection. At equal
    // distance the end wins: 10, 20 and caret 15 give false.
    const std::int64_t toStart = caret > start ? caret - start : start - caret;
    const std::int64_t toEnd = caret > end ? caret - end : end - caret;
    return toStart < toEnd;
}

// Adds the text in any case, but returns true once per flush: posted then stays set until Take,
// and further text waits for the flush already asked for. Without a window posted is not set, so a
// later call can still ask.
bool LogPending::Append(std::string const& text, bool convert, bool hasWindow)
{
    std::lock_guard<std::mutex> guard(lock);
    if (convert)
    {
        for (char c : text)
        {
            if (c == '\n')
                pending += '\r';
            pending += c;
        }
    }
    else
        pending += text;
    if (posted || !hasWindow)
        return false;
    posted = true;
    return true;
}

std::string LogPending::Take()
{
    std::lock_guard<std::mutex> guard(lock);
    // Clearing the flag and copying happen under one lock, so text appended afterwards asks for a
    // flush of its own. The text stays until Consume, so a second Take before that returns it
    // again.
    posted = false;
    return pending;
}

void LogPending::Consume(std::size_t n)
{
    std::lock_guard<std::mutex> guard(lock);
    // Removes from the front, because text appended since Take stands at the end and is not
    // inserted yet. n counts added carriage returns too.
    pending.erase(0, n < pending.size() ? n : pending.size());
}

bool LogPending::Posted() const
{
    std::lock_guard<std::mutex> guard(lock);
    return posted;
}

std::size_t LogPending::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return pending.size();
}

std::string WithCarriageReturns(std::string const& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
} // namespace EditorText

// ---------------------------------------------------------------- command bars

namespace EditorText
{
// CheckCommandBars picks its rule by position, so the order matters: 2 takes only 0 or 1, 0 takes
// that or a record, and 1 takes only a record.
char const* const kCommandBarNames[3] = {"Standard Bar", "Pathfinding Bar", "Status Bar"};

namespace
{
// A whole number of at most nine digits (so that it fits the manager's
// int), with an optional minus sign.
bool ReadWhole(std::string const& text, long& value)
{
    // at skips the minus sign, so the length test refuses both an empty text and a lone minus.
    // value is written only on success.
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (text.size() == at || text.size() - at > 9)
        return false;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}
} // namespace

namespace
{
// The keys the docking manager writes for a pane, with the range each of
// its numbers may take here (the side: 1 to 4 for a bar, 1 to 5 for a pane,
// 5 being the middle).
struct PaneKey
{
    char const* key;
    long low, high;
};
// The position in this table is also the index into the values and seen arrays. The ranges of name
// and caption are not used, as their text is free, and the upper limit of dir gives way to the
// caller's highestSide.
constexpr PaneKey kPaneKeys[] = {{"name", 0, 0},          {"caption", 0, 0},         {"state", 0, 999999999},
                                 {"dir", 1, 5},           {"layer", 0, 1000},        {"row", 0, 1000},
                                 {"pos", -100000, 100000}, {"prop", 0, 999999999},    {"bestw", -1, 100000},
                                 {"besth", -1, 100000},   {"minw", -1, 100000},      {"minh", -1, 100000},
                                 {"maxw", -1, 100000},    {"maxh", -1, 100000},      {"floatx", -100000, 100000},
                                 {"floaty", -100000, 100000}, {"floatw", -1, 100000}, {"floath", -1, 100000}};
constexpr std::size_t kPaneKeyCount = sizeof kPaneKeys / sizeof kPaneKeys[0];

// One pane's record as the manager reads it: its fields by key, numbers
// checked. `what` names the record in the reasons ("the record of the
// Standard Bar"); `highestSide` is 4 for a bar, 5 for a pane. Returns ""
// and fills `values` (the text of each key, "" where absent) when the
// record may be read.
std::string ReadPaneRecord(std::string const& what, std::string const& record, long highestSide,
                           std::string (&values)[kPaneKeyCount], bool (&seen)[kPaneKeyCount])
{
    // Fields end at a ';' that no backslash escapes; the last may end the
    // record without one.
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = 0; i < record.size(); ++i)
    {
        // An escaped ; or | is copied together with its backslash, so values keep the escapes as
        // written.
        if (record[i] == '\\' && i + 1 < record.size() && (record[i + 1] == ';' || record[i + 1] == '|'))
        {
            field += record[i];
            field += record[++i];
        }
        else if (record[i] == ';')
        {
            fields.push_back(field);
            field.clear();
        }
        else
            field += record[i];
    }
    if (!field.empty())
        fields.push_back(field);
    if (fields.empty())
        return what + " is empty";
    for (std::string const& f : fields)
    {
        const std::size_t equals = f.find('=');
        if (equals == std::string::npos || equals == 0)
            return what + " has a field without a key: \"" + f + "\"";
        const std::string key = f.substr(0, equals), value = f.substr(equals + 1);
        std::size_t k = 0;
        while (k < kPaneKeyCount && key != kPaneKeys[k].key)
            ++k;
        if (k == kPaneKeyCount)
            return what + " has an unknown field \"" + key + "\"";
        if (seen[k])
            return what + " has the field \"" + key + "\" twice";
        seen[k] = true;
        values[k] = value;
        if (key != "name" && key != "caption")
        {
            long v = 0;
            const long high = key == "dir" ? highestSide : kPaneKeys[k].high;
            if (!ReadWhole(value, v) || v < kPaneKeys[k].low || v > high)
                return what + " has a bad " + key + ": \"" + value + "\"";
        }
    }
    // These six must be there; the remaining keys may be absent and then keep an empty text.
    for (char const* needed : {"name", "state", "dir", "layer", "row", "pos"})
        for (std::size_t k = 0; k < kPaneKeyCount; ++k)
            if (!std::strcmp(kPaneKeys[k].key, needed) && !seen[k])
                return what + " has no " + needed;
    return "";
}

std::size_t PaneKeyIndex(char const* key)
{
    // An unknown key gives kPaneKeyCount, one past the arrays. Callers index with the result
    // directly, so they must pass keys of the table.
    std::size_t k = 0;
    while (k < kPaneKeyCount && std::strcmp(kPaneKeys[k].key, key))
        ++k;
    return k;
}
} // namespace

std::string CheckBarRecord(std::string const& bar, std::string const& record)
{
    std::string values[kPaneKeyCount];
    bool seen[kPaneKeyCount] = {};
    const std::string what = "the record of the " + bar;
    const std::string why = ReadPaneRecord(what, record, 4, values, seen);
    if (!why.empty())
        return why;
    if (values[PaneKeyIndex("name")] != bar)
        return what + " names another bar: \"" + values[PaneKeyIndex("name")] + "\"";
    return "";
}

// Splits the layout into parts, requires layout2 as the first, then checks each further part as a
// dock size or a pane record and returns at the first refusal. Whether the view pane is there can
// be decided only after the last part.
std::string CheckLayout(std::string const& layout, std::string const& viewPane)
{
    // Parts end at a '|' that no backslash escapes, as the manager splits
    // them; the manager stops at the first empty part.
    std::vector<std::string> parts;
    std::string part;
    bool ended = false;
    for (std::size_t i = 0; i < layout.size() && !ended; ++i)
    {
        if (layout[i] == '\\' && i + 1 < layout.size() && (layout[i + 1] == ';' || layout[i + 1] == '|'))
        {
            part += layout[i];
            part += layout[++i];
        }
        else if (layout[i] == '|')
        {
            while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
                part.pop_back();
            // An empty part ends the list only after the head; an empty head is kept so that the
            // layout2 test refuses it.
            if (part.empty() && !parts.empty())
                ended = true;
            else
                parts.push_back(part);
            part.clear();
        }
        else
            part += layout[i];
    }
    // Text after the last | counts as a part too. An empty layout gets one empty part, so there is
    // a head to refuse.
    if (!ended)
    {
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
            part.pop_back();
        if (!part.empty() || parts.empty())
            parts.push_back(part);
    }
    std::string head = parts.empty() ? std::string() : parts[0];
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
        head.erase(head.begin());
    if (head != "layout2")
        return "it is not a docking layout the editor reads";
    bool viewSeen = false;
    for (std::size_t i = 1; i < parts.size(); ++i)
    {
        std::string const& p = parts[i];
        if (p.rfind("dock_size", 0) == 0)
        {
            // dock_size(side,layer,row)=size
            const std::size_t open = 9, close = p.find(")=");
            bool good = p.size() > open && p[open] == '(' && close != std::string::npos;
            long n[4] = {};
            if (good)
            {
                // For dock_size(5,0,0)=200 the close is at 15, so inner is 5,0,0 with commas at 1
                // and 3, and n becomes 5, 0, 0, 200. A fourth number inside would leave a comma in
                // the last piece, which ReadWhole refuses.
                const std::string inner = p.substr(open + 1, close - open - 1);
                const std::size_t c1 = inner.find(','), c2 = c1 == std::string::npos ? c1 : inner.find(',', c1 + 1);
                good = c2 != std::string::npos && ReadWhole(inner.substr(0, c1), n[0]) &&
                       ReadWhole(inner.substr(c1 + 1, c2 - c1 - 1), n[1]) && ReadWhole(inner.substr(c2 + 1), n[2]) &&
                       ReadWhole(p.substr(close + 2), n[3]);
            }
            if (!good || n[0] < 1 || n[0] > 5 || n[1] < 0 || n[1] > 1000 || n[2] < 0 || n[2] > 1000 || n[3] < 0 ||
                n[3] > 100000)
                return "it has a bad dock size: \"" + p + "\"";
            continue;
        }
        std::string values[kPaneKeyCount];
        bool seen[kPaneKeyCount] = {};
        const std::string why = ReadPaneRecord("the record of pane " + std::to_string(i), p, 5, values, seen);
        if (!why.empty())
            return why;
        long state = 0, side = 0;
        // The results need no test: ReadPaneRecord has already required both fields and read them
        // as whole numbers.
        ReadWhole(values[PaneKeyIndex("state")], state);
        ReadWhole(values[PaneKeyIndex("dir")], side);
        const std::string& name = values[PaneKeyIndex("name")];
        if (name == viewPane)
        {
            viewSeen = true;
            // The engine's view stays the middle of the frame, shown and
            // docked.
            if (state & kPaneHidden)
                return "it would hide the engine's view";
            // A state of 1 floats the view and 2 hides it, so either bit alone is enough for a
            // refusal.
            if ((state & kPaneFloating) || side != 5)
                return "it would take the engine's view out of the middle of the frame";
        }
        else if (state & kPaneMaximized)
            return "it would cover the engine's view with the " + name + " pane";
    }
    if (!viewSeen)
        return "it would hide the engine's view";
    return "";
}

std::string CheckCommandBars(std::vector<std::pair<std::string, std::string>> const& entries)
{
    for (auto const& [name, text] : entries)
    {
        // The = tells the Standard Bar's two forms apart: a plain 1 is the older flag, anything
        // with = goes to CheckBarRecord. The Pathfinding Bar has no older form, so a plain 1 is
        // refused there as a field without a key.
        if (name == kCommandBarNames[2] || (name == kCommandBarNames[0] && text.find('=') == std::string::npos))
        {
            if (text != "0" && text != "1")
                return "the " + name + " is neither shown (1) nor hidden (0): \"" + text + "\"";
        }
        else if (name == kCommandBarNames[0] || name == kCommandBarNames[1])
        {
            const std::string why = CheckBarRecord(name, text);
            if (!why.empty())
                return why;
        }
        else
            return "names a bar that does not exist: \"" + name + "\"";
    }
    return "";
}
} // namespace EditorText

/*
 * Turns Lua tables into text and back without running the text as Lua code, and decides which
 * names and paths are acceptable. Read drives a recursive Reader that pushes values on the Lua
 * stack as it parses; Write drives a Writer that walks a table and appends text in the syntax the
 * Reader parses. When either fails, the stack is back at its height on entry and an error string
 * holds the reason. RegisterLibrary offers both to scripts as OBJFILE, whose file functions check
 * the path before they open or write anything.
 */
#include "Editor/ObjectFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Files/PlatformFiles.h"

namespace ObjectFile
{
namespace
{
// ---------------------------------------------------------------- reading

class Reader
{
public:
    // The text is not copied, so it must outlive the Reader. The size alone bounds the parse; no
    // closing zero byte is needed.
    Reader(lua_State* L, char const* text, std::size_t size) : begin(text), L(L), p(text), end(text + size) {}

    // Accepts an optional return, one table, then nothing but blanks and comments. On success the
    // table stays on the Lua stack; on failure nothing is left there.
    bool File(std::string& error)
    {
        Space();
        if (Word("return"))
            Space();
        if (!Table(0))
        {
            error = why + " at byte " + std::to_string(offset());
            return false;
        }
        Space();
        if (p != end)
        {
            lua_pop(L, 1);
            error = "text after the table at byte " + std::to_string(offset());
            return false;
        }
        return true;
    }

    char const* begin;

private:
    std::size_t offset() const { return std::size_t(p - begin); }

    // The first reason is kept, so a later one cannot hide it. Returning false lets callers fail
    // in a single statement.
    bool Fail(char const* reason)
    {
        if (why.empty())
            why = reason;
        return false;
    }

    void Space()
    {
        while (p < end)
        {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            else if (end - p >= 2 && p[0] == '-' && p[1] == '-')
            {
                while (p < end && *p != '\n')
                    ++p;
            }
            else
                break;
        }
    }

    static bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

    // A keyword standing alone.
    bool Word(char const* w)
    {
        // Moves on only when the word matches and no name character follows: "return{" matches,
        // "returned" does not.
        const std::size_t n = std::strlen(w);
        if (std::size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            return false;
        if (p + n < end && NameChar(p[n]))
            return false;
        p += n;
        return true;
    }

    bool Name(std::string& out)
    {
        if (p >= end || !NameStart(*p))
            return false;
        char const* start = p;
        while (p < end && NameChar(*p))
            ++p;
        out.assign(start, p);
        return true;
    }

    bool String()
    {
        // The caller has already seen the opening quote. The text is gathered in a C++ string and
        // pushed only after the closing quote, so a failure leaves the Lua stack unchanged.
        const char quote = *p++;
        std::string out;
        while (true)
        {
            if (p >= end)
                return Fail("unfinished string");
            char c = *p++;
            if (c == quote)
                break;
            if (c == '\n')
                return Fail("line break in a string");
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (p >= end)
                return Fail("unfinished escape");
            c = *p++;
            switch (c)
            {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\n': out += '\n'; break;
            default:
                // A decimal escape takes one to three digits: \0651 gives byte 65 and then the
                // character 1. Values from 256 up are refused.
                if (c >= '0' && c <= '9')
                {
                    int v = c - '0';
                    for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '9'; ++i)
                        v = v * 10 + (*p++ - '0');
                    if (v > 255)
                        return Fail("escape out of range");
                    out += char(v);
                }
                else
                    return Fail("unknown escape");
            }
        }
        lua_pushlstring(L, out.data(), out.size());
        return true;
    }

    bool Number()
    {
        // Digits, sign, point and exponent only: no hexadecimal, no words.
        char const* start = p;
        // One leading sign is taken here, so a sign met in the loop has a byte of this number
        // before it and p[-1] can be read. It is accepted only after e or E, as in 1e-5.
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        bool digits = false;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' ||
                           ((*p == '-' || *p == '+') && (p[-1] == 'e' || p[-1] == 'E'))))
        {
            digits = digits || (*p >= '0' && *p <= '9');
            ++p;
        }
        if (!digits || p - start > 64)
            return Fail("not a number");
        const std::string text(start, p);
        char* stop = nullptr;
        const double v = std::strtod(text.c_str(), &stop);
        // The scan above is loose, so strtod must use up the whole text: 1.2.3 passes the scan but
        // stops at the second point. 1e999 overflows to infinity and is refused too.
        if (!stop || *stop != '\0' || !std::isfinite(v))
            return Fail("not a finite number");
        lua_pushnumber(L, v);
        return true;
    }

    // Pushes exactly one value on success and none on failure; Table's clean-up counts on it. The
    // word nil is not accepted as a value.
    bool Value(int depth)
    {
        Space();
        if (p >= end)
            return Fail("value missing");
        // The count runs over the whole file, nested tables included, and does not restart with
        // each table.
        if (++values > MaxValues)
            return Fail("too many values");
        const char c = *p;
        if (c == '{')
            return Table(depth + 1);
        if (c == '"' || c == '\'')
            return String();
        if (Word("true"))
        {
            lua_pushboolean(L, 1);
            return true;
        }
        if (Word("false"))
        {
            lua_pushboolean(L, 0);
            return true;
        }
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
            return Number();
        return Fail("not a value");
    }

    bool Table(int depth)
    {
        // The outermost table has depth 0. The limit also bounds the C++ recursion, since each
        // nested table calls Value and Table again.
        if (depth >= MaxDepth)
            return Fail("tables nested too deep");
        if (p >= end || *p != '{')
            return Fail("a table must begin with {");
        ++p;
        if (!lua_checkstack(L, 4))
            return Fail("out of stack");
        lua_newtable(L);
        // The index for the next value without a key. Keyed entries do not advance it, so {10, [5]
        // = 1, 20} puts 20 at index 2.
        double next = 1;
        while (true)
        {
            Space();
            if (p >= end)
            {
                lua_pop(L, 1);
                return Fail("unfinished table");
            }
            if (*p == '}')
            {
                ++p;
                return true;
            }
            // The key: [value], name =, or none.
            char const* mark = p;
            bool keyed = false;
            if (*p == '[')
            {
                ++p;
                Space();
                if (p < end && (*p == '"' || *p == '\''))
                {
                    if (!String())
                        return Drop();
                }
                else if (!Number())
                    return Drop();
                Space();
                if (p >= end || *p != ']')
                {
                    // The key already lies above the table here, so it has to go before Drop
                    // removes the table.
                    lua_pop(L, 1);
                    Fail("] missing");
                    return Drop();
                }
                ++p;
                keyed = true;
            }
            else
            {
                std::string name;
                if (Name(name))
                {
                    Space();
                    // The sign is only looked at, not taken, so that the check after both key
                    // forms consumes it in one place. A double = does not make the word a key.
                    if (p < end && *p == '=' && !(p + 1 < end && p[1] == '='))
                    {
                        lua_pushlstring(L, name.data(), name.size());
                        keyed = true;
                    }
                    else
                        p = mark; // a word value (true, false) or an error
                }
            }
            if (keyed)
            {
                Space();
                if (p >= end || *p != '=')
                {
                    lua_pop(L, 1);
                    Fail("= missing");
                    return Drop();
                }
                ++p;
            }
            else
                lua_pushnumber(L, next++);
            if (!Value(depth))
            {
                lua_pop(L, 1);
                return Drop();
            }
            // The raw set takes the key and value off and leaves the table on top for the next
            // entry. A repeated key overwrites the earlier value.
            lua_rawset(L, -3);
            Space();
            if (p < end && (*p == ',' || *p == ';'))
                ++p;
            else if (p < end && *p != '}')
            {
                Fail(", or } missing");
                return Drop();
            }
        }
    }

    // Drops the table being read.
    bool Drop()
    {
        lua_pop(L, 1);
        return false;
    }

    lua_State* L;
    char const* p;
    char const* end;
    int values = 0;
    std::string why;
};

// ---------------------------------------------------------------- writing

bool Skipped(int type) { return type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TBOOLEAN && type != LUA_TTABLE; }

// Writes only escapes that Reader's String understands. Bytes from 128 up go out unchanged, so
// UTF-8 text stays readable.
void Quote(std::string& out, char const* s, std::size_t n)
{
    out += '"';
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c == 127)
        {
            char buf[8];
            // Three digits are written each time so that a digit which follows is not drawn into
            // the escape: byte 1 before the character 2 becomes \0012, not \12.
            std::snprintf(buf, sizeof buf, "\\%03u", unsigned(c));
            out += buf;
        }
        else
            out += char(c);
    }
    out += '"';
}

// Tells whether a key can be written bare. Keywords cannot, since Lua's grammar does not take them
// as names, so the key end is written as ["end"].
bool IsName(char const* s, std::size_t n)
{
    static char const* const kWords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
                                         "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true",
                                         "until", "while"};
    if (n == 0 || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z') || s[0] == '_'))
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') || s[i] == '_' || (s[i] >= '0' && s[i] <= '9')))
            return false;
    for (char const* w : kWords)
        if (std::strlen(w) == n && std::memcmp(w, s, n) == 0)
            return false;
    return true;
}

bool Number(std::string& out, double v, std::string& error)
{
    if (!std::isfinite(v))
    {
        error = "a number that is not finite";
        return false;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // The shortest text that reads back the same.
    for (int digits = 1; digits <= 17; ++digits)
    {
        // 0.1 is settled at one digit instead of 0.10000000000000001, while 1.5 needs two, because
        // one digit gives 2.
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
        if (std::strtod(shorter, nullptr) == v)
        {
            std::memcpy(buf, shorter, sizeof buf);
            break;
        }
    }
    out += buf;
    return true;
}

// Walks tables depth first. The member path holds the addresses of the tables now open, outermost
// first, which is how a table that contains itself is found.
class Writer
{
public:
    explicit Writer(lua_State* L) : L(L) {}

    bool Table(int index, int depth, std::string& out, std::string& error)
    {
        if (depth >= MaxDepth)
        {
            error = "tables nested too deep (or a table that holds itself)";
            return false;
        }
        // A negative index counts from the top and would shift as keys are pushed, so it is made
        // absolute: with five values on the stack, -1 becomes 5.
        index = index < 0 ? lua_gettop(L) + index + 1 : index;
        const void* self = lua_topointer(L, index);
        // Only open tables are searched. A table reached twice from separate places is no loop and
        // is written out twice.
        if (std::find(path.begin(), path.end(), self) != path.end())
        {
            error = "a table that holds itself";
            return false;
        }
        if (!lua_checkstack(L, 6))
        {
            error = "out of stack";
            return false;
        }
        path.push_back(self);
        // Keys in a fixed order: numbers rising, then names in byte order.
        struct Key
        {
            bool number;
            double n;
            std::string s;
        };
        std::vector<Key> keys;
        lua_pushnil(L);
        while (lua_next(L, index))
        {
            const int kt = lua_type(L, -2);
            const int vt = lua_type(L, -1);
            if (!Skipped(vt))
            {
                // The type is tested before any conversion, because lua_tolstring would turn a
                // number key into a string in place and confuse lua_next.
                if (kt == LUA_TNUMBER)
                {
                    const double n = lua_tonumber(L, -2);
                    if (std::isfinite(n))
                        keys.push_back({true, n, {}});
                }
                else if (kt == LUA_TSTRING)
                {
                    std::size_t len = 0;
                    char const* s = lua_tolstring(L, -2, &len);
                    std::string key(s, len);
                    // Other names that begin with an underscore are left out of the text. The
                    // empty key is tested first because it has no first byte to look at.
                    if (key.empty() || key[0] != '_' || key == "_Name" || key == "_Class")
                        keys.push_back({false, 0, std::move(key)});
                }
            }
            lua_pop(L, 1);
        }
        std::sort(keys.begin(), keys.end(), [](Key const& a, Key const& b) {
            // lua_next promises no order, so sorting makes the text repeatable. It also brings 1,
            // 2, 3 to the positional counter below in turn.
            if (a.number != b.number)
                return a.number;
            return a.number ? a.n < b.n : a.s < b.s;
        });
        const std::string indent(std::size_t(depth + 1) * 4, ' ');
        out += "{\n";
        double next = 1;
        for (Key const& k : keys)
        {
            out += indent;
            if (k.number)
            {
                lua_pushnumber(L, k.n);
                // A value without a key takes the next positional index,
                // which counts only the values written without keys.
                if (k.n == next)
                    next += 1;
                else
                {
                    out += '[';
                    Number(out, k.n, error);
                    out += "] = ";
                }
            }
            else
            {
                lua_pushlstring(L, k.s.data(), k.s.size());
                if (IsName(k.s.data(), k.s.size()))
                    out += k.s;
                else
                {
                    out += '[';
                    Quote(out, k.s.data(), k.s.size());
                    out += ']';
                }
                out += " = ";
            }
            lua_rawget(L, index);
            const bool ok = Value(depth, out, error);
            lua_pop(L, 1);
            if (!ok)
            {
                // Each level adds its own name on the way out, innermost first: a bad value at b
                // inside a ends with "(under b) (under a)". Number keys are not mentioned.
                if (!k.number)
                    error += " (under " + k.s + ")";
                path.pop_back();
                return false;
            }
            out += ",\n";
        }
        out += std::string(std::size_t(depth) * 4, ' ') + "}";
        path.pop_back();
        return true;
    }

private:
    bool Value(int depth, std::string& out, std::string& error)
    {
        switch (lua_type(L, -1))
        {
        case LUA_TNUMBER: return Number(out, lua_tonumber(L, -1), error);
        case LUA_TBOOLEAN: out += lua_toboolean(L, -1) ? "true" : "false"; return true;
        case LUA_TSTRING:
        {
            std::size_t len = 0;
            char const* s = lua_tolstring(L, -1, &len);
            Quote(out, s, len);
            return true;
        }
        case LUA_TTABLE: return Table(-1, depth + 1, out, error);
        // Table has already filtered out other types with Skipped, so this case adds nothing.
        default: return true;
        }
    }

    lua_State* L;
    std::vector<const void*> path;
};

// ---------------------------------------------------------------- the library

int luaRead(lua_State* L)
{
    char const* path = lua_tostring(L, 1);
    lua_settop(L, 1);
    auto refuse = [L](std::string const& why) {
        lua_pushnil(L);
        lua_pushlstring(L, why.data(), why.size());
        return 2;
    };
    if (!path || !IsWritablePath(path))
        return refuse("not a file of the data tree");
    GFile* file = GFileMan.CreateFileReader(path, "rb");
    if (!file)
        return refuse(std::string("cannot open ") + path);
    const std::int32_t size = file->GetSize();
    std::string text;
    // The size is tested before the buffer is made, so a negative or oversized answer allocates
    // nothing. An empty file passes here, but Read refuses it for lack of a table.
    bool ok = size >= 0 && std::size_t(size) <= MaxFileSize;
    if (ok && size > 0)
    {
        text.resize(std::size_t(size));
        ok = file->Read(text.data(), size) == size;
    }
    // Closed before the result is examined, so that no return below leaves the file open.
    GFileMan.Close(file);
    if (!ok)
        return refuse(std::string("cannot read ") + path);
    std::string error;
    if (!Read(L, text.data(), text.size(), error))
        return refuse(std::string(path) + ": " + error);
    return 1;
}

// The whole text is built in memory before the folder or file is touched, so a table that cannot
// be written leaves an existing file as it was.
int luaWrite(lua_State* L)
{
    char const* path = lua_tostring(L, 1);
    auto refuse = [L](std::string const& why) {
        lua_pushnil(L);
        lua_pushlstring(L, why.data(), why.size());
        return 2;
    };
    if (!path || !IsWritablePath(path))
        return refuse(std::string("not a file of the data tree: ") + (path ? path : "(none)"));
    if (!lua_istable(L, 2))
        return refuse("no table to write");
    lua_settop(L, 2);
    std::string text, error;
    std::string name(path);
    const std::size_t slash = name.find_last_of("/\\");
    // The text opens with the file name as a comment, which Reader skips. IsWritablePath has
    // refused line breaks, so the name stays on that one line.
    text = "-- " + (slash == std::string::npos ? name : name.substr(slash + 1)) + "\n";
    if (!Write(L, 2, text, error))
        return refuse(std::string(path) + ": " + error);
    text += "\n";
    if (slash != std::string::npos && slash > 0 && !PlatformCreateDirectories(name.substr(0, slash).c_str()))
        return refuse("cannot make the folder of " + name);
    if (!PlatformWriteFileAtomically(path, text.data(), text.size()))
        return refuse(std::string("cannot write ") + path);
    lua_pushboolean(L, 1);
    return 1;
}

int luaSafeName(lua_State* L)
{
    // A number is not converted to text here, so it gives false.
    std::size_t n = 0;
    char const* s = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
    lua_pushboolean(L, s && IsSafeName(std::string(s, n)));
    return 1;
}

// Takes the level, class and name in that order. A wrong type and a refused name both give nil, so
// scripts have one case to test.
int luaObjectPath(lua_State* L)
{
    std::string parts[3];
    for (int i = 0; i < 3; ++i)
    {
        std::size_t n = 0;
        char const* s = lua_type(L, i + 1) == LUA_TSTRING ? lua_tolstring(L, i + 1, &n) : nullptr;
        if (!s)
        {
            lua_pushnil(L);
            return 1;
        }
        parts[i].assign(s, n);
    }
    const std::string path = ObjectPath(parts[0], parts[1], parts[2]);
    if (path.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, path.data(), path.size());
    return 1;
}
} // namespace

// On success the stack is one value higher, with the new table on top. A null text is parsed as
// empty and needs a size of 0.
bool Read(lua_State* L, char const* text, std::size_t size, std::string& error)
{
    if (!text)
        text = "";
    if (size > MaxFileSize)
    {
        error = "file too large";
        return false;
    }
    const int top = lua_gettop(L);
    Reader reader(L, text, size);
    if (!reader.File(error))
    {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// The text is appended, not replaced, which lets luaWrite put its heading first. After a failure
// it may hold part of a table.
bool Write(lua_State* L, int index, std::string& text, std::string& error)
{
    if (!lua_istable(L, index))
    {
        error = "not a table";
        return false;
    }
    const int top = lua_gettop(L);
    Writer writer(L);
    const bool ok = writer.Table(index, 0, text, error);
    lua_settop(L, top);
    return ok;
}

// Judges one path component, not a path, so both slashes are refused. Two dots in a row fail
// anywhere, which rules out "a..b" too.
bool IsSafeName(std::string const& name)
{
    if (name.empty() || name == "." || name.size() > 200)
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    for (char c : name)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == '*' || c == '?' || c == ':' || u < 32 || u == 127)
            return false;
    }
    return true;
}

std::string ObjectPath(std::string const& level, std::string const& cls, std::string const& name)
{
    if (!IsSafeName(level) || !IsSafeName(cls) || !IsSafeName(name))
        return {};
    return "../Data/Levels/" + level + "/" + cls + "/" + name + "." + cls;
}

bool IsAcceptedObjectName(std::string const& name)
{
    if (name.empty())
        return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // 65 to 122 covers the letters and the six characters between Z and a, underscore among them.
    // A leading digit or non-ASCII byte fails.
    return first >= 65 && first <= 122 && IsSafeName(name);
}

bool IsWritablePath(std::string const& path)
{
    if (path.empty() || path.size() > 1024 || path.find('\0') != std::string::npos)
        return false;
    if (path.back() == '/' || path.back() == '\\')
        return false;
    std::string rest = path;
    std::string lower = path;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The prefix matches in any letter case and with either slash; all four forms are 8 bytes
    // long, hence the 8 below. It must come off first, because its ".." would fail the component
    // test.
    if (lower.rfind("../data/", 0) == 0 || lower.rfind("..\\data\\", 0) == 0 || lower.rfind("../data\\", 0) == 0 ||
        lower.rfind("..\\data/", 0) == 0)
        rest = path.substr(8);
    if (rest.empty() || rest[0] == '/' || rest[0] == '\\')
        return false;
    for (char c : rest)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '*' || c == '?' || c == ':' || u < 32)
            return false;
    }
    // No component may be "." or "..".
    std::size_t start = 0;
    // For "a/b" the parts are "a" and "b"; start then becomes 4, past the size of 3, and the loop
    // ends. "a//b" yields an empty part and is refused.
    while (start <= rest.size())
    {
        std::size_t stop = rest.find_first_of("/\\", start);
        if (stop == std::string::npos)
            stop = rest.size();
        const std::string part = rest.substr(start, stop - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = stop + 1;
    }
    return true;
}

void RegisterLibrary(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {
        {"Read", luaRead},
        {"Write", luaWrite},
        {"SafeName", luaSafeName},
        {"ObjectPath", luaObjectPath},
        {nullptr, nullptr},
    };
    luaL_register(L, "OBJFILE", kFunctions);
    // luaL_register leaves the library table on the stack; dropping it keeps the caller's stack
    // level.
    lua_pop(L, 1);
}
} // namespace ObjectFile

// The surface editor's rules that need no window: writing a typed value
// into a material field, the texture path a browse gives, the submesh
// search and the number formats of the material descriptions.
#include "Editor/SurfaceRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Script/LuaCompat.h"

extern "C" {
#include <lua.h>
}

namespace SurfaceRules
{
namespace
{
// Turns text typed or picked in the surface editor into values the material can hold. WriteField
// does the main work: it splits the dotted caption, follows the parts from a Lua global down to
// the table holding the field, and lets the field's present type decide how the text is read. The
// other public functions work on plain strings and keep no state, so they can be called in any
// order. Bad input comes back as false, -1 or a default format.
std::vector<std::string> Split(std::string const& caption)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t dot = caption.find('.', start);
        parts.push_back(caption.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// Trailing spaces are accepted, but other leftover text such as "1.5m" is refused. A number too
// large for a double becomes infinity and fails the finite test.
bool ParseNumber(std::string const& text, double& value)
{
    if (text.empty() || text.size() > 64)
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    while (end && *end == ' ')
        ++end;
    return end && *end == 0 && std::isfinite(value);
}
} // namespace

bool WriteField(lua_State* L, char const* material, std::string const& caption, std::string const& text,
                unsigned rgb)
{
    if (!L || caption.empty())
        return false;
    // The stack height is remembered so that each later exit can restore it, whatever was pushed
    // in between.
    const int top = lua_gettop(L);
    lua_getglobal(L, material);
    const std::vector<std::string> parts = Split(caption);
    // Walk to the table that holds the field; the field's key stays last.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        // Indexing a value that is not a table could raise a Lua error, so the walk stops here and
        // the check after the loop returns false.
        if (!lua_istable(L, -1))
            break;
        std::string const& p = parts[i];
        // Lua treats t[1] and t["1"] as different entries, so a part that starts with a digit is
        // looked up as a number.
        if (!p.empty() && std::isdigit(static_cast<unsigned char>(p[0])))
            lua_pushnumber(L, std::atof(p.c_str()));
        else
            lua_pushlstring(L, p.data(), p.size());
        lua_gettable(L, -2);
    }
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    // An absolute index keeps pointing at the holder while keys and values are pushed above it.
    const int holder = lua_gettop(L);
    std::string const& last = parts.back();
    // Needed once for the read and again for the write, because lua_gettable replaces the key with
    // the value.
    auto pushKey = [&] {
        if (!last.empty() && std::isdigit(static_cast<unsigned char>(last[0])))
            lua_pushnumber(L, std::atof(last.c_str()));
        else
            lua_pushlstring(L, last.data(), last.size());
    };
    pushKey();
    lua_gettable(L, holder);
    // lua_type gives the actual type, whereas lua_isstring would also accept numbers. A missing
    // field is nil, matches no branch and is not created.
    const int type = lua_type(L, -1);
    bool written = false;
    if (type == LUA_TBOOLEAN)
    {
        std::string lower = text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "true" || lower == "false")
        {
            pushKey();
            lua_pushboolean(L, lower == "true");
            lua_settable(L, holder);
            written = true;
        }
    }
    else if (type == LUA_TNUMBER)
    {
        double v = 0;
        if (ParseNumber(text, v))
        {
            pushKey();
            lua_pushnumber(L, v);
            lua_settable(L, holder);
            written = true;
        }
    }
    else if (type == LUA_TSTRING)
    {
        pushKey();
        lua_pushlstring(L, text.data(), text.size());
        lua_settable(L, holder);
        written = true;
    }
    else if (type == LUA_TTABLE)
    {
        const int colour = lua_gettop(L);
        lua_getfield(L, colour, "_Class");
        const bool isColour = lua_type(L, -1) == LUA_TSTRING && std::string(lua_tostring(L, -1)) == "Color";
        lua_pop(L, 1);
        if (isColour)
        {
            lua_getfield(L, colour, "Set");
            if (lua_isfunction(L, -1))
            {
                lua_pushvalue(L, colour);
                // Red is the lowest byte: 0x336699 passes 153, 102 and 51.
                lua_pushnumber(L, rgb & 0xFF);
                lua_pushnumber(L, (rgb >> 8) & 0xFF);
                lua_pushnumber(L, (rgb >> 16) & 0xFF);
                lua_pushnumber(L, 0);
                if (lua_pcall(L, 5, 0, 0) != 0)
                    lua_reporterror(L);
                else
                    written = true;
            }
        }
    }
    lua_settop(L, top);
    return written;
}

// For example, "C:\Game\Data\Textures\wood\oak.dds" gives "wood/oak.dds". The match is
// case-sensitive, and a path without the folder keeps its full length.
std::string BrowsedTexture(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string mark = "Data/Textures/";
    const size_t at = path.find(mark);
    if (at != std::string::npos)
        path = path.substr(at + mark.size());
    return path;
}

int FindSubmesh(std::vector<std::string> const& names, std::string const& submesh)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == submesh)
            return static_cast<int>(i);
    return -1;
}

// A number format from the material descriptions: one conversion of a
// floating-point number ("%0.3f"), or the grid's own "%0.2f".
std::string NumberFormat(std::string const& format)
{
    size_t percent = format.find('%');
    if (percent == std::string::npos || format.size() > 32)
        return "%0.2f";
    size_t i = percent + 1;
    while (i < format.size() && std::strchr("-+ #0", format[i]))
        ++i;
    int digits = 0;
    // At most two digits are taken for the width, and likewise for the precision. In "%123f" the 3
    // is left over, is no conversion letter, and so the default is returned.
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 2)
        ++i, ++digits;
    if (i < format.size() && format[i] == '.')
    {
        ++i;
        digits = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 2)
            ++i, ++digits;
    }
    if (i >= format.size() || !std::strchr("fgeFGE", format[i]))
        return "%0.2f";
    // A second conversion, as in "%f%f", would make a printf-style call read an argument that a
    // single number does not supply.
    if (format.find('%', i + 1) != std::string::npos || format.find('%') != percent)
        return "%0.2f";
    return format;
}
} // namespace SurfaceRules


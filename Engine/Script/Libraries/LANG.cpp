// LANG: feeds a language file line by line to the scripts' own parser,
// "Languages_ParseLangLine". Each line travels as a string argument, never
// as script text.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"

#include <cstring>

namespace
{
constexpr int kLineLength = 4095;

struct ParseState
{
    GFile* file;
    char line[kLineLength + 1];
};

// Runs protected below ParseLangFile so that the file is closed before an
// error from the parser travels on.
int ParseLines(lua_State* L)
{
    ParseState* state = static_cast<ParseState*>(lua_touserdata(L, 1));
    Script s(L, 0);
    for (;;)
    {
        int n = state->file->GetS(state->line, kLineLength);
        // 0 ends the data, or marks a line longer than the buffer; the line
        // reader's callers stop at both.
        if (n <= 0)
            break;
        if (state->line[n - 1] == '\n')
            state->line[n - 1] = '\0';
        s.Call("Languages_ParseLangLine", 0, "%s", state->line);
    }
    return 0;
}

int ParseLangFile(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (!name)
        return 0;
    GFile* file = GFileMan.CreateFileReader(name, "rb");
    if (!file)
        return 0;
    ParseState* state = new ParseState;
    state->file = file;
    lua_pushcfunction(L, ParseLines);
    lua_pushlightuserdata(L, state);
    int status = lua_pcall(L, 1, 0, 0);
    GFileMan.Close(file);
    delete state;
    if (status != 0)
        lua_error(L);
    return 0;
}

luaL_Reg const kLANG[] = {
    {"ParseLangFile", ParseLangFile},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetLANGLibrary() { return kLANG; }

#pragma once

// Calls from the editor's panes into the game scripts. Names and values
// travel as call arguments, never as script text: an object's name is
// looked up among the globals, a material field is reached by walking its
// table, and a text typed by the user or read from a file is passed as a
// Lua string.

#include <string>
#include <vector>

struct lua_State;

namespace EditorLua
{
// One argument of a call.
struct Arg
{
    enum Kind
    {
        Nil,
        Number,
        Text,
        Flag,
        Global, // the value of the global named by `text`
    };
    Kind kind = Nil;
    double number = 0;
    std::string text;
    bool flag = false;

    static Arg None() { return {}; }
    static Arg Num(double v)
    {
        Arg a;
        a.kind = Number;
        a.number = v;
        return a;
    }
    static Arg Str(std::string v)
    {
        Arg a;
        a.kind = Text;
        a.text = std::move(v);
        return a;
    }
    static Arg Bool(bool v)
    {
        Arg a;
        a.kind = Flag;
        a.flag = v;
        return a;
    }
    static Arg Glob(std::string name)
    {
        Arg a;
        a.kind = Global;
        a.text = std::move(name);
        return a;
    }
};

// What a call gave back: whether it ran (the function existed and raised
// no error) and its first result.
struct Result
{
    bool ran = false;
    int type = 0;       // the first result's Lua type (LUA_TNIL when none)
    bool truthy = false; // neither nil nor false
    std::string text;    // a string or number result as text
    std::string second;  // the second result when it is a string (a reason)
    std::string error;   // why the call did not run (a missing function or the script's error)
};

// The state the calls run on (GScript's unless set; tests set their own).
lua_State* State();

// Calls the global function with the arguments; a script error goes to the
// script host's error reporter.
Result CallFunction(char const* function, std::vector<Arg> const& args);
// Calls object:method(args) where object is the global of that name.
Result CallMethod(std::string const& object, char const* method, std::vector<Arg> const& args);
// Calls value:method(args) where value is reached from the globals along
// the path (Editor.SelObj is {"Editor", "SelObj"}).
Result CallMethodAt(std::vector<std::string> const& path, char const* method, std::vector<Arg> const& args);
// Sets the global to the first result of function(args); false when the
// call did not run (the global is then left as it was).
bool AssignCall(char const* global, char const* function, std::vector<Arg> const& args);

// Pushes the value reached from the globals along the path (each step a
// field name; a step of digits indexes by number when numeric is set). Nil
// when any step is no table.
void PushPath(lua_State* L, std::vector<std::string> const& path, bool numericDigits);

// Reads of the script data.
bool GlobalExists(std::string const& name);
// The text of a field of a global table ("" when it is not a text).
std::string GlobalField(std::string const& global, char const* field);
// Lev._Name, "NoName" when there is none.
std::string LevelName();
} // namespace EditorLua

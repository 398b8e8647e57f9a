#pragma once

// Calls of the game scripts' editor layer through the script API: names are
// looked up as globals and every value goes as an argument, so no text of a
// tree label, a file or the user ever becomes script source.

#include <initializer_list>
#include <string>

namespace ScriptCall
{
struct Arg
{
    enum Kind
    {
        Nil,
        Global, // the global of that name (nil when there is none)
        Text,
        Number,
        Flag,
    } kind = Nil;
    std::string text;
    double number = 0;
    bool flag = false;
};
inline Arg Nil() { return {}; }
inline Arg Global(std::string name) { return {Arg::Global, std::move(name), 0, false}; }
inline Arg Text(std::string text) { return {Arg::Text, std::move(text), 0, false}; }
inline Arg Number(double n) { return {Arg::Number, {}, n, false}; }
inline Arg Flag(bool b) { return {Arg::Flag, {}, 0, b}; }

// table:method(args...), or the global function when table is null. False
// when the table or function is missing or the call raised an error; the
// error goes to the script-error handler "_ALERT" (or stderr) and, when
// asked, into error.
bool Call(char const* table, char const* method, std::initializer_list<Arg> args, std::string* error = nullptr);

// Reads of the script data.
bool GlobalExists(std::string const& name);
// The text of a field of a global table ("" when it is not a text).
std::string GlobalField(std::string const& global, char const* field);
// Lev._Name, "NoName" when there is none.
std::string LevelName();
} // namespace ScriptCall

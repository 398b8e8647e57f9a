#pragma once

class Script;

// Reads one line of an object description as a plain assignment
//   Name(.Name)* = value [;] [-- comment]
// whose value is a string literal ('...', "..." or [[...]]), a number, true,
// false or nil, and makes that assignment in the script globals. The line is
// data, never run as script code. False (nothing assigned) for any other
// line.
bool AssignBaseObjLine(Script& script, char const* line);

#pragma once

// A static stack of names of the code being run. Code that wants to appear in
// crash reports pushes its name on entry and lowers Count itself on leaving.
// The names are held, never copied: they must stay valid while pushed.
//
// ErrorMessageBox reports an exception nothing else handled: it writes
// "crash.log" in the working folder and shows the crash box. A fatal signal
// writes the same "crash.log" through the crash filter (Platform/Crash).
class StackTracer
{
public:
    static constexpr int MaxNames = 128;

    static char const* NameStack[MaxNames];
    static int Count;

    // Appends the name while fewer than MaxNames are held; else does nothing.
    static void Push(char const* name);

    // Writes "crash.log" ("SHIT HIT THE FAN\n\n", the names newest first each
    // followed by ": ", "\n") and shows the names in a box captioned
    // "SHIT HIT THE FAN".
    static void ErrorMessageBox();
};

#include "Core/System/StackTracer.h"

#include "Platform/Crash/PlatformCrash.h"
#include "Platform/Window/MessageBox.h"

char const* StackTracer::NameStack[StackTracer::MaxNames] = {};
int StackTracer::Count = 0;

namespace
{
// The crash filter reads the same stack.
struct RegisterNameStack
{
    RegisterNameStack() { CrashSetNameStack(StackTracer::NameStack, &StackTracer::Count, StackTracer::MaxNames); }
} const g_registerNameStack;
} // namespace

void StackTracer::Push(char const* name)
{
    if (Count >= 0 && Count < MaxNames)
        NameStack[Count++] = name;
}

void StackTracer::ErrorMessageBox()
{
    char text[CrashNameTextCapacity];
    CrashBuildNameText(text, sizeof(text));
    // The box is shown whether or not "crash.log" could be written.
    CrashWriteLog("crash.log");
    ShowMessageBox(text, "SHIT HIT THE FAN", MessageBoxOk);
}

#pragma once

#include <csignal>
#include <cstddef>

// Crash reports.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) runs the crash
// filter on an alternate signal stack, so that a stack overflow can still be
// reported. The filter writes, into the current working folder:
//   - "crash.log": "SHIT HIT THE FAN\n\n", the registered code names newest
//     (innermost) first, each followed by ": ", then "\n";
//   - a dump file named "<product>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp" (local
//     date and time), replacing a file of that name.
// It then hands the signal on to the handling that was in place before it
// (the system's default: the process ends by the signal).
//
// Dump file layout (text, one item a line):
//   "crash dump of <product>"
//   "signal <n> <name> code <c>"
//   "address 0x<16 hex digits>"        the faulting address from siginfo
//   "process <pid> thread <tid>"
//   "time YYYY-MM-DD HH:MM:SS"         local time
//   "registers"                        x86-64 only: one "  <name> 0x<hex>" a line
//   "names"                            the code names, innermost first, "  <name>" a line
//   "backtrace"                        the return addresses with their symbols
//   "maps"                             a copy of /proc/self/maps
//
// Everything the filter does is safe inside a signal handler: no heap, no
// stdio, no locks.

// Longest text of names put into "crash.log" and the crash box.
constexpr std::size_t CrashNameTextCapacity = 4096;

// Registers the stack of code names the reports show: an array of capacity
// text pointers and the number of them in use. Both must live as long as the
// process; the names are read, never copied, when a report is written.
void CrashSetNameStack(char const* const* names, int const* count, int capacity);

// Builds the name text: names newest first, each followed by ": ", at most
// CrashNameTextCapacity - 1 characters (a name that no longer fits is left
// out), zero-terminated. Returns its length.
std::size_t CrashBuildNameText(char* out, std::size_t outSize);

// Writes "crash.log" (at the path given) with the header and the name text.
// Returns false when the file cannot be created.
bool CrashWriteLog(char const* path);

// Formats the dump file name for the product, the local time given as
// broken-down fields, and the process and thread ids. Returns its length.
std::size_t CrashFormatDumpName(char* out, std::size_t outSize, char const* product, int year, int month, int day,
                                int hour, int minute, int second, long processId, long threadId);

// Installs the crash filter for the product ("Grimhold"), with the alternate
// signal stack of the calling thread. Calling it again only updates the
// product name. Returns false when the signal handlers cannot be installed.
bool CrashInstallExceptionFilter(char const* product);

// Writes the dump file for a signal; info and context may be null. Returns
// false when the file cannot be created.
bool WriteCrashDump(int signal, siginfo_t const* info, void const* context);

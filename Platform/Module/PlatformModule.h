#pragma once

#include <string>

// Loading shared libraries at run time. A ModuleHandle is opaque; null means
// "no module" for the loaders and "the main program" for ModuleFileName.
using ModuleHandle = void*;

// Loads the library at the path; null on failure (ModuleLastError tells why).
ModuleHandle ModuleLoad(char const* path);
// Unloads a library from ModuleLoad; a null handle is ignored.
void ModuleUnload(ModuleHandle module);
// The address of an exported symbol, null when missing.
void* ModuleSymbol(ModuleHandle module, char const* name);
// The last loader error as text (empty when none).
std::string ModuleLastError();
// The full path of the module's file; the running program's for null.
// Empty when it cannot be learnt.
std::string ModuleFileName(ModuleHandle module);
// Makes the running program's own folder the current folder, so that the
// relative data paths ("../Data/...", "config.ini") mean the same wherever
// the program was started from. False when the folder cannot be learnt or
// entered.
bool ChangeToProgramFolder();

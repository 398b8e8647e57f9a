#pragma once

// The server's global script functions: "_ALERT", "MsgBox", "Exit",
// "DoFile", "GetIronwakeVersionString", the empty library EDITOR (so that
// editor scripts run unchanged), "DSConsole_AddMessage" and
// "DSConsole_SetCurrText". Registered after every Script::Init.
void RegisterHostFunctions();

// Gives the terminal back, releases the script host and the engine, and
// ends the process with the code.
[[noreturn]] void ServerExit(int code);

#pragma once

// Settings the server refuses for this run. Cfg then holds the value the
// server uses, so whatever reports a setting (the console's status, the
// scripts) shows what is in use, while config.ini keeps what the user wrote:
// Cfg:Save is wrapped so that every save writes the user's value of a
// setting that still holds its substitute. A setting changed since is the
// user's new choice and is saved as it is.

// Cfg.<key> becomes the value on the top of GScript's stack (popped) for
// this run; saves write the value it holds now.
void UseForThisRun(char const* key);

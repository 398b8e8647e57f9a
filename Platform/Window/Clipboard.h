#pragma once

#include <string>

// The text on the system clipboard (UTF-8 as the window system gives it),
// empty when there is none or no video system runs.
std::string ReadClipboardText();

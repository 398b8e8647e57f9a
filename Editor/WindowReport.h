#pragma once

// Where the editor's windows are, for programs that drive it from outside
// (the integration tests click its controls through it). With the
// environment variable KILNEDITOR_WINDOW_REPORT naming a file, the editor
// keeps in that file one line for each shown window:
//   <number> <name> <x> <y> <width> <height>
// (the window's number, -1 and below for one without a number of its own;
// its name with blanks as "_"; its rectangle on the screen), and one line
//   tab <page name> <x> <y> <width> <height>
// for each visible notebook tab. The file is checked every 100 ms and
// replaced whole (a temporary file and a rename) when anything moved.
// Without the variable nothing is done.

#include <string>

class wxWindow;

void StartWindowReport();
// The report's text for the shown top-level windows, as written.
std::string WindowReportText();

#pragma once

// Reading the scripts' configuration table `Cfg`, one rule for every
// subsystem.

// Cfg.<key> as an integer, read as an integer (never through a float, which
// holds whole numbers exactly only up to 2^24). A number beyond the 32-bit
// range is held at the range's ends, NaN reads as 0; a missing key, a value
// that is not a number, or no script host reads as whenNil.
int CfgInt(char const* key, int whenNil = 0);

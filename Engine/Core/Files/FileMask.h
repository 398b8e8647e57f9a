#pragma once

// Wildcard test of a path against an enumeration mask, as the file manager
// uses it for pack entries: bytes are compared exactly, '?' matches any one
// character and '*' any run (including slashes). The mask is matched in three
// steps -- literal prefix, literal suffix, then every '*'-separated middle
// piece anywhere in the name -- and the middle pieces are searched
// independently of each other, so their order is not checked ("*x*y*" accepts
// both "xy" and "yx").
bool MatchFileMask(char const* mask, char const* name);

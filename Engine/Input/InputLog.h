#pragma once

// A warning line of the input system: to the engine log and to stderr, so
// that a player whose configuration is refused can see why.
void InputWarning(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Keeps the warnings off stderr (the engine log still has them).
void SetInputWarningsQuiet(bool quiet);

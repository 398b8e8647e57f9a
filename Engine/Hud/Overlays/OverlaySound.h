#pragma once

// The menu sounds of the full-screen overlays (map select, card board), by
// name without folder and extension: "../Data/Sounds/<name>.wav" on the
// engine's sound engine, played once (and forgotten by the engine) or, with
// loop, held as the one looping sound until Stop. Nothing plays without a
// sound engine. Tests may replace both hooks.
namespace OverlaySound
{
extern void (*Play)(char const* name, bool loop);
extern void (*Stop)();
} // namespace OverlaySound

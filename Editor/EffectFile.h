#pragma once

// The particle editors' rules that need no window: the effect file (".pfx")
// writer, the check of a typed save name, the replacing file write, and the
// emitter pane's value rules (tile sizes, spawn interval, range rounding).
//
// Effect file: a Lua chunk that the game's loader runs; it assigns the one
// global table ParticleFX:
//
//   ParticleFX =
//   {
//       Emitters =
//       {
//           {
//               File = "wisp.ini",
//               Scale = 1.00,
//               Position = {0.50,-2.00,10.00},
//               Rotation = {0.00,0.00,0.00},
//               StartTime = 0.00,
//           },
//       },
//       FixedTransform = false
//   }
//
// Numbers are written with two decimals. The emitter's file name is written
// as an escaped Lua string literal, so that no name can end the literal or
// the line early; a number that is not finite is refused (no chunk at all).
// With no emitters the Emitters table opens and closes on one line:
// "    Emitters =\n    {    },\n".

#include <string>
#include <vector>

namespace EffectFile
{
// One emitter slot of an effect.
struct Slot
{
    std::string file; // the emitter's definition file name, with ".ini"
    float scale = 1.0f;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float startTime = 0.0f;
};

// The chunk for these slots; false, leaving text empty, when a number is not
// finite.
bool Write(std::vector<Slot> const& slots, bool fixedTransform, std::string& text);

// A Lua string literal (with its double quotes) whose value is exactly the
// given bytes: backslash, the double quote and control bytes are escaped
// (control bytes as three-digit decimal escapes).
std::string LuaString(std::string const& bytes);

// A typed save name: trimmed of blanks at both ends, at least two
// characters long, and with no "/", "\\" or ".." in it, so that the file
// stays in its folder. Returns the trimmed name, or "" when refused.
std::string CheckSaveName(std::string const& typed);

// Writes the text to path through a temporary file beside it that is then
// renamed over it, so that a failed write leaves the earlier file whole.
// False when the temporary file cannot be made, written or renamed (it is
// then removed).
bool WriteReplacing(std::string const& path, std::string const& text);
// Whether a file may be written at path: false when something is there that
// is no regular file or may not be written.
bool MayReplace(std::string const& path);

// ---------------------------------------------------------------- emitter pane

// A tile width or height as typed: 0 or less becomes 1.
int TileSize(int typed);
// The seconds between spawns for a rate a second: infinite for 0.
float SpawnInterval(unsigned rate);
// The rate shown for an interval: the integer part of 1 / interval (a
// float's rounding below a whole number not counted), 0 for an interval of
// 0 or less or not finite.
unsigned SpawnRate(float interval);
// A range slider's value as stored: truncated toward zero to one decimal.
float OneDecimal(double value);
// The pair an inverted or plain slider stands for: (min, max).
void SliderPair(bool inverted, double left, double right, float& min, float& max);
// The alpha shown for an alpha of 0..1: times 255, truncated into 0..255.
unsigned AlphaByte(float alpha);
} // namespace EffectFile

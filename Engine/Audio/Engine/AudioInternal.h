#pragma once

// Helpers the sound engine's rooms share.

#include <cstdint>
#include <string>

#include "Core/Math/Vector.h"

// Lower case, slashes, doubled separators collapsed, up-level steps resolved.
std::string NormalisedSoundPath(char const* name);

inline float AudioClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Engine coordinates to the output's (z negated) and back.
inline Vector ToOutput(Vector const& v) { return Vector(v.x, v.y, -v.z); }

// The engine clock in milliseconds.
std::uint32_t AudioNow();

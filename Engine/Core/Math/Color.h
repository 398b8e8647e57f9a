#pragma once

#include <cstdint>

#include "Core/Math/Truncate.h"

// A packed 32-bit colour: read as an integer, alpha is the top byte, then
// red, green and blue; in memory the bytes are blue, green, red, alpha.
class Color
{
public:
    uint32_t argb;

    constexpr Color() : argb(0) {}
    constexpr explicit Color(uint32_t value) : argb(value) {}

    // Each channel is the float times 255, truncated towards zero, keeping
    // the low 8 bits: 1.0 gives 255 and values outside 0 to 1 wrap.
    constexpr Color(float r, float g, float b, float a)
        : argb((Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b))
    {
    }

    constexpr operator uint32_t() const { return argb; }

    constexpr uint8_t A() const { return static_cast<uint8_t>(argb >> 24); }
    constexpr uint8_t R() const { return static_cast<uint8_t>(argb >> 16); }
    constexpr uint8_t G() const { return static_cast<uint8_t>(argb >> 8); }
    constexpr uint8_t B() const { return static_cast<uint8_t>(argb); }

private:
    static constexpr uint32_t Channel(float f)
    {
        return static_cast<uint32_t>(TruncateToInt32(f * 255.0f)) & 0xFFu;
    }
};

static_assert(sizeof(Color) == 4);

// The packed colour of four floats red, green, blue, alpha (in that order in
// memory), each channel made as Color's float constructor makes it: times
// 255, truncated, low 8 bits kept, so values outside 0 to 1 wrap.
inline uint32_t Float4ToARGB(const float* rgba)
{
    return Color(rgba[0], rgba[1], rgba[2], rgba[3]).argb;
}

#pragma once

#include <cstdint>

// Float to signed 32-bit integer, truncating towards zero, with the result the
// x86 conversion instruction gives for values it cannot represent (NaN and
// anything outside the int32 range become INT32_MIN) instead of the undefined
// behaviour of a plain cast. Packers keep only the low bits of the result.
constexpr int32_t TruncateToInt32(float f)
{
    if (f >= -2147483648.0f && f < 2147483648.0f)
        return static_cast<int32_t>(f);
    return INT32_MIN;
}

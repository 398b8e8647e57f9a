// Display modes and the gamma curve of the second render device, as plain
// functions over plain records so that their rules can be checked without a
// display.
#pragma once

#include <cstdint>

#include "Render/Device/RenderDevice.h"

namespace Lumen10
{

// One display mode as the output lists it: size, exact refresh rate as a
// fraction, and the scan-out fields the swap chain is made with.
struct ModeDescription
{
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t RefreshNumerator = 0;
    uint32_t RefreshDenominator = 1;
    int32_t ScanlineOrdering = 0;
    int32_t Scaling = 0;
};

struct RefreshRate
{
    uint32_t Numerator = 0;
    uint32_t Denominator = 1;
};

// What the swap chain needs to set one entry of the engine's mode table:
// the description of the first mode listed at that resolution, and up to
// eight exact refresh rates.
struct ModeRecord
{
    ModeDescription Description;
    RefreshRate Rates[8];
    int32_t RateCount = 0;
};

constexpr int MaxModes = 32;
constexpr int MaxRefreshRates = 8;

// A refresh rate as the engine reads it: numerator / denominator, rounded
// down (0 for a zero denominator).
int32_t RoundedRefreshRate(uint32_t numerator, uint32_t denominator);

// Builds the engine's table (Modes, ModeCount) and the matching records from
// the output's list, in its order. acceptable filters sizes (null accepts
// every size). At most 32 resolutions with at most 8 rates each are kept: a
// rate for the resolution most recently added is appended as listed; a rate
// for an older resolution is inserted in ascending order without its exact
// fraction.
void BuildModeTable(ModeDescription const* listed, int listedCount, bool (*acceptable)(unsigned, unsigned),
                    DisplayMode* modes, ModeRecord* records, int32_t& modeCount);

// Index of the first table entry of exactly that size, or -1.
int FindModeIndex(DisplayMode const* modes, int32_t modeCount, int width, int height);

// One point of the gamma curve for x in 0..1: 65535 (contrast + 0.5)
// x^(1/gamma) + 32768 (brightness - 0.5) - 32768 contrast + 16384, rounded
// and clamped to 0..65535.
uint16_t GammaValue(float contrast, float gamma, float brightness, float x);

// The 256-entry ramp of the desktop (x = i / 255).
void BuildGammaRamp(float contrast, float gamma, float brightness, uint16_t ramp[256]);

} // namespace Lumen10

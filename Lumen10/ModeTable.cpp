/*
 * Condenses an output's mode list into the engine's resolution table and computes the desktop
 * gamma ramp. The table and the swap chain records are filled side by side, so one index addresses
 * the same resolution in both. Neither half keeps state between calls.
 */
#include "Lumen10/ModeTable.h"

#include <cmath>

namespace Lumen10
{

int32_t RoundedRefreshRate(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return 0;
    // Integer division drops the fraction: 60000 / 1001 gives 59.
    return static_cast<int32_t>(numerator / denominator);
}

void BuildModeTable(ModeDescription const* listed, int listedCount, bool (*acceptable)(unsigned, unsigned),
                    DisplayMode* modes, ModeRecord* records, int32_t& modeCount)
{
    modeCount = 0;
    // Moves only when a new entry is appended; sorting a rate into an older entry leaves it alone.
    int recent = -1; // the entry added or extended most recently
    for (int i = 0; i < listedCount; ++i)
    {
        ModeDescription const& mode = listed[i];
        if (acceptable && !acceptable(static_cast<unsigned>(mode.Width), static_cast<unsigned>(mode.Height)))
            continue;
        int32_t rate = RoundedRefreshRate(mode.RefreshNumerator, mode.RefreshDenominator);

        if (recent >= 0)
        {
            DisplayMode& last = modes[recent];
            if (mode.Width != last.Width && mode.Height != last.Height)
            {
                // A resolution seen before, further back: sort the rate in.
                int found = FindModeIndex(modes, modeCount, mode.Width, mode.Height);
                if (found >= 0)
                {
                    DisplayMode& entry = modes[found];
                    if (entry.RefreshCount < MaxRefreshRates)
                    {
                        int at = 0;
                        // Equal rates are passed over, so a duplicate lands behind its twin. With
                        // 60 and 75 stored, 70 stops at index 1 and 75 shifts to index 2.
                        while (at < entry.RefreshCount && entry.RefreshRates[at] <= rate)
                            ++at;
                        for (int k = entry.RefreshCount; k > at; --k)
                            entry.RefreshRates[k] = entry.RefreshRates[k - 1];
                        entry.RefreshRates[at] = rate;
                        ++entry.RefreshCount;
                    }
                    continue;
                }
            }
            else if (mode.Width == last.Width && mode.Height == last.Height)
            {
                ModeRecord& record = records[recent];
                // This check protects both arrays: RateCount grows only together with
                // RefreshCount, so it can't be the larger of the two.
                if (last.RefreshCount < MaxRefreshRates)
                {
                    record.Rates[record.RateCount].Numerator = mode.RefreshNumerator;
                    record.Rates[record.RateCount].Denominator = mode.RefreshDenominator;
                    ++record.RateCount;
                    last.RefreshRates[last.RefreshCount++] = rate;
                }
                continue;
            }
        }

        // Skips instead of ending the loop, because later modes may still add rates to entries
        // already in the full table.
        if (modeCount >= MaxModes)
            continue;
        ModeRecord& record = records[modeCount];
        record = ModeRecord();
        record.Description = mode;
        record.Rates[0].Numerator = mode.RefreshNumerator;
        record.Rates[0].Denominator = mode.RefreshDenominator;
        record.RateCount = 1;
        DisplayMode& entry = modes[modeCount];
        entry = DisplayMode();
        entry.Width = mode.Width;
        entry.Height = mode.Height;
        entry.RefreshRates[0] = rate;
        entry.RefreshCount = 1;
        recent = modeCount++;
    }
}

int FindModeIndex(DisplayMode const* modes, int32_t modeCount, int width, int height)
{
    for (int i = 0; i < modeCount; ++i)
        if (modes[i].Width == width && modes[i].Height == height)
            return i;
    return -1;
}

uint16_t GammaValue(float contrast, float gamma, float brightness, float x)
{
    // With contrast 0.5, gamma 1 and brightness 0.5 the offsets cancel and 65535 x remains; x =
    // 0.5 gives 32767.5, rounded to 32768.
    double v = 65535.0 * (contrast + 0.5) * std::pow(static_cast<double>(x), 1.0 / gamma) +
               32768.0 * (brightness - 0.5) - 32768.0 * contrast + 16384.0;
    v = std::floor(v + 0.5);
    // Written as a negation so that NaN also ends up here and never reaches the integer cast.
    if (!(v > 0.0))
        return 0;
    if (v > 65535.0)
        return 65535;
    return static_cast<uint16_t>(v);
}

void BuildGammaRamp(float contrast, float gamma, float brightness, uint16_t ramp[256])
{
    // Dividing by 255 makes the last entry exactly x = 1. At the neutral settings entry i is 257
    // i.
    for (int i = 0; i < 256; ++i)
        ramp[i] = GammaValue(contrast, gamma, brightness, static_cast<float>(i) / 255.0f);
}

} // namespace Lumen10

// The display-mode table and the gamma curve of the second render device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Lumen10/ModeTable.h"

using namespace Lumen10;

namespace
{

ModeDescription Mode(int w, int h, uint32_t num, uint32_t den = 1)
{
    ModeDescription m;
    m.Width = w;
    m.Height = h;
    m.RefreshNumerator = num;
    m.RefreshDenominator = den;
    return m;
}

bool AtLeast800x600(unsigned w, unsigned h) { return w >= 800 && h >= 600; }

struct Table
{
    DisplayMode modes[MaxModes];
    ModeRecord records[MaxModes];
    int32_t count = -1;

    explicit Table(std::vector<ModeDescription> const& listed, bool (*accept)(unsigned, unsigned) = AtLeast800x600)
    {
        BuildModeTable(listed.data(), static_cast<int>(listed.size()), accept, modes, records, count);
    }
    std::vector<int> Rates(int i) const
    {
        return std::vector<int>(modes[i].RefreshRates, modes[i].RefreshRates + modes[i].RefreshCount);
    }
};

} // namespace

TEST(Lumen10ModeTable, RefreshRatesRoundDown)
{
    struct Case
    {
        uint32_t num, den;
        int32_t rate;
    } const cases[] = {
        {60000, 1001, 59}, {60, 1, 60}, {74997, 1000, 74}, {0, 1, 0}, {75, 0, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.rate, RoundedRefreshRate(c.num, c.den)) << c.num << "/" << c.den;
}

TEST(Lumen10ModeTable, ResolutionsAndRatesInListedOrder)
{
    // 640 x 480 is refused; rates of the most recent resolution are
    // appended as listed (unsorted, duplicates kept) with their exact pairs.
    Table t({Mode(640, 480, 60), Mode(800, 600, 75), Mode(800, 600, 60000, 1001), Mode(800, 600, 75),
             Mode(1024, 768, 60)});
    ASSERT_EQ(2, t.count);
    EXPECT_EQ(800, t.modes[0].Width);
    EXPECT_EQ(600, t.modes[0].Height);
    EXPECT_EQ((std::vector<int>{75, 59, 75}), t.Rates(0));
    ASSERT_EQ(3, t.records[0].RateCount);
    EXPECT_EQ(60000u, t.records[0].Rates[1].Numerator);
    EXPECT_EQ(1001u, t.records[0].Rates[1].Denominator);
    EXPECT_EQ(800, t.records[0].Description.Width);
    EXPECT_EQ(75u, t.records[0].Description.RefreshNumerator); // the first mode listed at that size
    EXPECT_EQ(1024, t.modes[1].Width);
    EXPECT_EQ((std::vector<int>{60}), t.Rates(1));
}

TEST(Lumen10ModeTable, OlderResolutionGetsItsRateSortedInWithoutAPair)
{
    Table t({Mode(800, 600, 85), Mode(800, 600, 60), Mode(1024, 768, 60), Mode(800, 600, 70), Mode(800, 600, 100)});
    ASSERT_EQ(2, t.count);
    // 85, 60 appended as listed; 70 and 100 sorted in before the first
    // greater rate.
    EXPECT_EQ((std::vector<int>{70, 85, 60, 100}), t.Rates(0));
    EXPECT_EQ(2, t.records[0].RateCount);
    // The most recent entry stays 1024 x 768: its next rate is appended.
    EXPECT_EQ((std::vector<int>{60}), t.Rates(1));
}

TEST(Lumen10ModeTable, OnlyOneSideDifferingMakesANewEntry)
{
    // 1024 x 600 differs from 800 x 600 in width only, and 1024 x 768 then
    // differs from 1024 x 600 in height only: both are new entries without a
    // search, so 1024 x 768 appears twice and the first one is found.
    Table t({Mode(1024, 768, 60), Mode(800, 600, 60), Mode(1024, 600, 60), Mode(1024, 768, 75)});
    ASSERT_EQ(4, t.count);
    EXPECT_EQ(1024, t.modes[2].Width);
    EXPECT_EQ(600, t.modes[2].Height);
    EXPECT_EQ((std::vector<int>{60}), t.Rates(0));
    EXPECT_EQ(1024, t.modes[3].Width);
    EXPECT_EQ(768, t.modes[3].Height);
    EXPECT_EQ((std::vector<int>{75}), t.Rates(3));
    EXPECT_EQ(0, FindModeIndex(t.modes, t.count, 1024, 768));
}

TEST(Lumen10ModeTable, KeepsThirtyTwoResolutionsAndEightRates)
{
    std::vector<ModeDescription> listed;
    for (int i = 0; i < 40; ++i)
        listed.push_back(Mode(800 + 8 * i, 600 + 8 * i, 60));
    for (int r = 0; r < 10; ++r)
        listed.push_back(Mode(800 + 8 * 39, 600 + 8 * 39, 61 + r)); // resolution 40 was dropped
    Table full(listed);
    EXPECT_EQ(32, full.count);
    EXPECT_EQ(800 + 8 * 31, full.modes[31].Width);

    std::vector<ModeDescription> rates;
    for (int r = 0; r < 10; ++r)
        rates.push_back(Mode(1024, 768, 50 + r));
    rates.push_back(Mode(1280, 1024, 60));
    rates.push_back(Mode(1024, 768, 40)); // older entry already full
    Table eight(rates);
    ASSERT_EQ(2, eight.count);
    EXPECT_EQ((std::vector<int>{50, 51, 52, 53, 54, 55, 56, 57}), eight.Rates(0));
    EXPECT_EQ(8, eight.records[0].RateCount);
}

TEST(Lumen10ModeTable, NullFilterAcceptsEverySize)
{
    Table t({Mode(320, 200, 70), Mode(640, 480, 60)}, nullptr);
    EXPECT_EQ(2, t.count);
    EXPECT_EQ(0, FindModeIndex(t.modes, t.count, 320, 200));
    EXPECT_EQ(1, FindModeIndex(t.modes, t.count, 640, 480));
    EXPECT_EQ(-1, FindModeIndex(t.modes, t.count, 640, 200));
    EXPECT_EQ(-1, FindModeIndex(t.modes, 0, 320, 200));
}

TEST(Lumen10Gamma, NeutralCurveIsTheIdentityRamp)
{
    uint16_t ramp[256];
    BuildGammaRamp(0.5f, 1.0f, 0.5f, ramp);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(static_cast<uint16_t>(std::lround(65535.0 * i / 255.0)), ramp[i]) << i;
}

TEST(Lumen10Gamma, CurvePointsRoundAndClamp)
{
    struct Case
    {
        float contrast, gamma, brightness, x;
        uint16_t value;
    } const cases[] = {
        {0.5f, 1.0f, 0.5f, 0.0f, 0},
        {0.5f, 1.0f, 0.5f, 1.0f, 65535},
        {0.5f, 1.0f, 0.5f, 0.5f, 32768},  // 32767.5 rounds up
        {0.5f, 2.0f, 0.5f, 0.25f, 32768}, // x^(1/gamma) = 0.5
        {0.5f, 1.0f, 1.0f, 1.0f, 65535},  // 81919: clamped at the top
        {0.5f, 1.0f, 0.0f, 0.25f, 0},     // -0.25: clamped at the bottom
        {0.0f, 1.0f, 0.5f, 0.5f, 32768},  // 16383.75 + 16384
        {1.0f, 1.0f, 0.5f, 0.5f, 32767},  // 49151.25 - 32768 + 16384
        {0.5f, 1.0f, 0.75f, 0.0f, 8192},  // brightness lifts black
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.value, GammaValue(c.contrast, c.gamma, c.brightness, c.x))
            << c.contrast << " " << c.gamma << " " << c.brightness << " " << c.x;
}

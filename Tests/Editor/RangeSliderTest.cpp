/*
 * Drives the range slider's model without a window and checks the values it holds, the pixels it
 * lays out and the notices it sends. The model keeps a pair of ends inside a minimum and a
 * maximum, with left not above right, and setters, drags and key steps must all keep to that.
 * Layout turns values into pixels along the track; Drag and Step turn pixels back into values with
 * the arrow and track sizes the caller passes in. Notices are collected per slider, and most tests
 * clear them after the setup so that only the action under test is counted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Editor/RangeSliderModel.h"

namespace
{
// A slider that records its notices.
struct Slider
{
    RangeSliderModel m;
    // Codes in the order they arrive, so a test can check the sequence as well as the number of
    // notices.
    std::vector<int> codes;
    Slider()
    {
        // The callback holds the address of this object, so a Slider must stay where it was made
        // and not be copied or moved.
        m.SetNotice([this](int c) { codes.push_back(c); });
    }
};

// A control 120 pixels long and 16 thick: arrows of 12, a track of 96.
constexpr int kLength = 120, kThickness = 16, kArrow = 12, kTrack = 96;
} // namespace

TEST(RangeSlider, SettersOrderAndClampThePair)
{
    Slider s;
    // The right value wins when the pair is the wrong way round: left is cut down to 0.2, the two
    // are not swapped. SetMinMax below does swap its arguments.
    s.m.SetRange(0.8, 0.2);
    EXPECT_DOUBLE_EQ(s.m.GetLeft(), 0.2);
    EXPECT_DOUBLE_EQ(s.m.GetRight(), 0.2);
    EXPECT_TRUE(s.codes.empty());

    Slider t;
    t.m.SetMinMax(5, 1);
    EXPECT_DOUBLE_EQ(t.m.GetMin(), 1);
    EXPECT_DOUBLE_EQ(t.m.GetMax(), 5);
    EXPECT_DOUBLE_EQ(t.m.GetLeft(), 1);
    EXPECT_DOUBLE_EQ(t.m.GetRight(), 1);
    EXPECT_EQ(t.codes, (std::vector<int>{0}));

    // A smaller range pulls both ends in: right first, then left after it.
    Slider u;
    u.m.SetMinMax(0, 10);
    u.m.SetRange(6, 8);
    u.codes.clear();
    u.m.SetMinMax(0, 5);
    EXPECT_DOUBLE_EQ(u.m.GetLeft(), 5);
    EXPECT_DOUBLE_EQ(u.m.GetRight(), 5);
    // Right goes from 8 to 5 and sends 1, then left goes from 6 to 5 and sends 0. In the other
    // order left would be above right for a moment.
    EXPECT_EQ(u.codes, (std::vector<int>{1, 0}));

    // SetLeft never passes right, SetRight never falls below left.
    u.m.SetMinMax(0, 10);
    u.m.SetRange(2, 4);
    // Left stops at the right end, 4, and then right cannot go below that 4, so the range ends up
    // empty.
    u.m.SetLeft(7);
    u.m.SetRight(1);
    EXPECT_DOUBLE_EQ(u.m.GetLeft(), 4);
    EXPECT_DOUBLE_EQ(u.m.GetRight(), 4);
}

TEST(RangeSlider, InvertedModeMirrorsEveryValue)
{
    Slider s;
    s.m.SetMinMax(0, 10);
    s.m.SetRange(2, 5);
    s.m.SetVisibleRange(1, 3);
    // Each value changes sign and the two ends trade places, since negating turns the order round:
    // 2..5 becomes -5..-2.
    s.m.SetInverted(true);
    EXPECT_DOUBLE_EQ(s.m.GetMin(), -10);
    EXPECT_DOUBLE_EQ(s.m.GetMax(), 0);
    EXPECT_DOUBLE_EQ(s.m.GetLeft(), -5);
    EXPECT_DOUBLE_EQ(s.m.GetRight(), -2);
    EXPECT_DOUBLE_EQ(s.m.GetVisibleRangeStart(), -3);
    EXPECT_DOUBLE_EQ(s.m.GetVisibleRangeEnd(), -1);
    // Setters take the caller's values and store them mirrored.
    s.m.SetRange(1, 4);
    EXPECT_DOUBLE_EQ(s.m.GetLeft(), -4);
    EXPECT_DOUBLE_EQ(s.m.GetRight(), -1);
    s.m.SetMinMax(-2, 20);
    EXPECT_DOUBLE_EQ(s.m.GetMin(), -20);
    EXPECT_DOUBLE_EQ(s.m.GetMax(), 2);
    // Setting the same flag again changes nothing.
    s.m.SetInverted(true);
    // A second mirroring would have turned -4..-1 back into 1..4.
    EXPECT_DOUBLE_EQ(s.m.GetLeft(), -4);
}

TEST(RangeSlider, DragsFollowThePointerAndKeepTheInvariant)
{
    struct Case
    {
        char const* what;
        // Target 0 is the left arrow, 1 the right arrow and 2 the bar between them; p is the
        // pointer's pixel along the control. The pointer holds the middle of a part: left is p -
        // 6, so 36 gives 30, and right is p - 18, because the left arrow's 12 pixels come before
        // it, so 78 gives 60. For the bar p - 12 is the centre: 60 gives 48, and a width of 24
        // makes 36..60.
        int target, p;
        double left, right;
        int code;
    } const cases[] = {
        // Slider 0..96 over the track, range 24..48: one unit a pixel.
        {"left arrow to pixel 30", 0, 30 + kArrow / 2, 30, 48, 0},
        {"left arrow past the right one", 0, 90, 48, 48, 0},
        {"left arrow before the start", 0, -40, 0, 48, 0},
        {"right arrow to pixel 60", 1, 60 + 3 * kArrow / 2, 24, 60, 1},
        {"right arrow back where it was", 1, 48 + 3 * kArrow / 2, 24, 48, 0},
        {"right arrow past the end", 1, 500, 24, 96, 1},
        {"bar against max keeps its width", 2, 400, 72, 96, 2},
        {"bar against min keeps its width", 2, -400, 0, 24, 2},
        {"bar to the middle", 2, 48 + kArrow, 36, 60, 2},
    };
    for (Case const& c : cases)
    {
        Slider s;
        s.m.SetMinMax(0, kTrack);
        s.m.SetRange(24, 48);
        s.codes.clear();
        EXPECT_TRUE(s.m.Drag(c.target, c.p, kArrow, kTrack)) << c.what;
        EXPECT_DOUBLE_EQ(s.m.GetLeft(), c.left) << c.what;
        EXPECT_DOUBLE_EQ(s.m.GetRight(), c.right) << c.what;
        // One notice per drag, even if nothing moved; a right arrow put back on its old value
        // sends 0 and not 1.
        EXPECT_EQ(s.codes, (std::vector<int>{c.code})) << c.what;
    }
}

TEST(RangeSlider, EmptyValueRangeOrNoTrackHasNoScale)
{
    Slider s;
    // With minimum and maximum equal there is no value per pixel to compute, so handles lie at 0
    // and Drag and Step report false without a notice.
    s.m.SetMinMax(3, 3);
    s.codes.clear();
    const RangeSliderModel::Layout l = s.m.LayoutFor(kLength, kThickness);
    EXPECT_EQ(l.left, 0);
    EXPECT_EQ(l.right, 0);
    EXPECT_FALSE(s.m.Drag(0, 50, l.arrow, l.track));
    EXPECT_FALSE(s.m.Drag(2, 50, l.arrow, l.track));
    EXPECT_FALSE(s.m.Step(true, false, l.track));
    EXPECT_DOUBLE_EQ(s.m.GetLeft(), 3);
    EXPECT_DOUBLE_EQ(s.m.GetRight(), 3);
    EXPECT_TRUE(s.codes.empty());

    // A control thicker than it is long leaves no track: nothing moves.
    Slider t;
    const RangeSliderModel::Layout n = t.m.LayoutFor(20, 40);
    EXPECT_LE(n.track, 0);
    EXPECT_EQ(n.left, 0);
    EXPECT_FALSE(t.m.Drag(1, 10, n.arrow, n.track));
    EXPECT_FALSE(t.m.Step(false, true, n.track));
    EXPECT_TRUE(t.codes.empty());
}

TEST(RangeSlider, LayoutPlacesHandlesAndBand)
{
    Slider s;
    s.m.SetMinMax(0, 10);
    // 2.5 of 10 over 96 pixels is 24, and 5 of 10 is 48.
    s.m.SetRange(2.5, 5);
    RangeSliderModel::Layout l = s.m.LayoutFor(kLength, kThickness);
    EXPECT_EQ(l.arrow, kArrow);
    EXPECT_EQ(l.track, kTrack);
    EXPECT_EQ(l.left, 24);
    EXPECT_EQ(l.right, 48);
    EXPECT_FALSE(l.band);
    s.m.SetVisibleRange(0, 4);
    s.m.SetShowVisibleRange(true);
    l = s.m.LayoutFor(kLength, kThickness);
    EXPECT_TRUE(l.band);
    EXPECT_EQ(l.bandStart, kArrow + 24); // clipped to the bar
    EXPECT_EQ(l.bandEnd, kArrow + 38);   // 4 of 10 over 96 pixels, rounded
    // A band beside the range is not drawn.
    s.m.SetVisibleRange(6, 9);
    // The range ends at 5 and the visible part starts at 6, so clipping leaves nothing to draw.
    EXPECT_FALSE(s.m.LayoutFor(kLength, kThickness).band);
}

TEST(RangeSlider, ArrowKeysStepOnePixel)
{
    // With 96 units on 96 pixels a step is one unit. Without Shift both ends move together and
    // keep their distance, so at the edge of the track neither moves; with Shift only the right
    // end moves, and not below the left one. Step returns true and sends its notice even when the
    // values stay the same.
    struct Case
    {
        char const* what;
        double left, right;
        bool increase, shift;
        double newLeft, newRight;
        int code;
    } const cases[] = {
        {"Right moves the range", 24, 48, true, false, 25, 49, 2},
        {"Left moves the range", 24, 48, false, false, 23, 47, 2},
        {"Shift+Right grows the right end", 24, 48, true, true, 24, 49, 0},
        {"Shift+Left shrinks the right end", 24, 48, false, true, 24, 47, 0},
        {"at the end of the track nothing moves", 50, 96, true, false, 50, 96, 2},
        {"at the start nothing moves", 0, 10, false, false, 0, 10, 2},
        {"Shift+Left on an empty range keeps it", 30, 30, false, true, 30, 30, 0},
    };
    for (Case const& c : cases)
    {
        Slider s;
        s.m.SetMinMax(0, kTrack);
        s.m.SetRange(c.left, c.right);
        s.codes.clear();
        EXPECT_TRUE(s.m.Step(c.increase, c.shift, kTrack)) << c.what;
        EXPECT_DOUBLE_EQ(s.m.GetLeft(), c.newLeft) << c.what;
        EXPECT_DOUBLE_EQ(s.m.GetRight(), c.newRight) << c.what;
        EXPECT_EQ(s.codes, (std::vector<int>{c.code})) << c.what;
        EXPECT_LE(s.m.GetLeft(), s.m.GetRight()) << c.what;
    }
}

/*
 * Fixes the numeric behaviour of the small math types: vectors, planes, boxes, texture
 * coordinates, packed colours and distances to a segment. Most checks run over tables of inputs
 * and expected results, with emphasis on the edges: vectors too short to normalize, colour
 * channels out of range, and segments of no length.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/MathRoutines.h"
#include "Core/Math/Plane.h"
#include "Core/Math/TexCoord.h"
#include "Core/Math/Vector.h"

namespace
{

// length is what Normalize returns, which is 0 for a vector it leaves alone, even when the vector
// is not exactly zero.
struct NormalizeCase
{
    Vector in;
    float length;
    Vector out;
};

TEST(VectorTest, NormalizeScalesOnlyAboveThreshold)
{
    const NormalizeCase cases[] = {
        {{3, 4, 0}, 5, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 2, {0, 0, -1}},
        {{0, 0, 0}, 0, {0, 0, 0}},
        {{1e-8f, 0, 0}, 0, {1e-8f, 0, 0}},   // too short: left as it was
        {{0, 5e-8f, 5e-8f}, 0, {0, 5e-8f, 5e-8f}},
    };
    for (const auto& c : cases)
    {
        Vector v = c.in;
        EXPECT_FLOAT_EQ(v.Normalize(), c.length);
        EXPECT_FLOAT_EQ(v.x, c.out.x);
        EXPECT_FLOAT_EQ(v.y, c.out.y);
        EXPECT_FLOAT_EQ(v.z, c.out.z);
    }
}

TEST(VectorTest, ComparisonIsExact)
{
    EXPECT_TRUE(Vector(1, 2, 3) == Vector(1, 2, 3));
    // The neighbouring float already counts as different, so a comparison with a tolerance would
    // fail here.
    EXPECT_FALSE(Vector(1, 2, 3) == Vector(1, 2, std::nextafter(3.0f, 4.0f)));
    EXPECT_EQ(Vector(5, 7, 9) - Vector(1, 2, 3), Vector(4, 5, 6));
    EXPECT_FLOAT_EQ(Vector(1, 2, 2).LengthSquared(), 9.0f);
    EXPECT_FLOAT_EQ(Vector(1, 2, 2).Length(), 3.0f);
}

TEST(VectorTest, CrossFollowsRightHandRule)
{
    EXPECT_EQ(Cross(Vector(1, 0, 0), Vector(0, 1, 0)), Vector(0, 0, 1));
    EXPECT_EQ(Cross(Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1, 0, 0));
    EXPECT_EQ(Cross(Vector(0, 0, 1), Vector(1, 0, 0)), Vector(0, 1, 0));
}

TEST(VectorTest, PlaneDistanceIsPositiveInFront)
{
    // The fourth number is subtracted from the dot product with the normal: for z = 7 the distance
    // is 7 - 5 = 2.
    const Plane p(0, 0, 1, 5);   // z = 5, facing +z
    EXPECT_FLOAT_EQ(p.Distance(Vector(3, 4, 7)), 2.0f);
    EXPECT_FLOAT_EQ(p.Distance(Vector(0, 0, 5)), 0.0f);
    EXPECT_FLOAT_EQ(p.Distance(Vector(0, 0, 0)), -5.0f);
}

TEST(VectorTest, BoundingBoxResetThenAddGivesPointBox)
{
    BoundingBox box;
    // An inverted box makes the first added point win every comparison and become both corners; a
    // box starting at zero would keep the origin inside.
    box.Reset();
    EXPECT_EQ(box.min, Vector(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(box.max, Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX));

    const Vector p(1.5f, -2, 3);
    box += p;
    EXPECT_EQ(box.min, p);
    EXPECT_EQ(box.max, p);

    box += Vector(-1, 4, 3);
    EXPECT_EQ(box.min, Vector(-1, -2, 3));
    EXPECT_EQ(box.max, Vector(1.5f, 4, 3));
}

TEST(VectorTest, TexCoordArithmetic)
{
    TexCoord t(0.25f, 0.5f);
    t += TexCoord(0.25f, 1);
    EXPECT_TRUE(t == TexCoord(0.5f, 1.5f));
    EXPECT_TRUE(t + TexCoord(1, 1) == TexCoord(1.5f, 2.5f));
    EXPECT_FALSE(t == TexCoord(0.5f, 1));
}

struct ColorCase
{
    float r, g, b, a;
    uint32_t argb;
};

TEST(VectorTest, ColorFromFloatsTruncatesAndWraps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each channel is multiplied by 255, truncated and reduced to its low byte, with no clamping:
    // 0.5 gives 127.5, then 127, which is 0x7F.
    const ColorCase cases[] = {
        {1, 0.5f, 0, 1, 0xFFFF7F00u},
        {0, 0, 1, 0, 0x000000FFu},
        {0.999f, 0.004f, 0.003f, 0.5f, 0x7FFE0100u},   // 254.7 → 254, 1.02 → 1, 0.765 → 0
        {2, 0, 0, 1, 0xFFFE0000u},                      // 510 keeps its low byte 0xFE
        {-0.5f, 0, 0, 1, 0xFF810000u},                  // −127 wraps to 0x81
        {nan, 0, 0, 1e30f, 0x00000000u},                // unrepresentable values give 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(Color(c.r, c.g, c.b, c.a)), c.argb) << c.r << " " << c.g << " " << c.b << " " << c.a;
}

TEST(VectorTest, ColorBytesAreBlueGreenRedAlphaInMemory)
{
    const Color c(1, 0.5f, 0, 1);
    // The value 0xFFFF7F00 stored low byte first, as on a little-endian machine.
    const unsigned char expected[4] = {0x00, 0x7F, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&c, expected, 4), 0);
    EXPECT_EQ(c.A(), 255);
    EXPECT_EQ(c.R(), 255);
    EXPECT_EQ(c.G(), 127);
    EXPECT_EQ(c.B(), 0);
}

struct SegmentCase
{
    Vector p, a, b;
    Vector closest;
    float distance;
};

TEST(VectorTest, ClosestPointOnSegmentClampsToEnds)
{
    // The projection is clamped to the segment: (-4, 3, 0) falls before a, so its distance is
    // sqrt(16 + 9) = 5. With a = b there is no direction to project on, and the point itself is
    // the answer: (3, 3, 3) to (1, 1, 1) gives sqrt(4 + 4 + 4).
    const SegmentCase cases[] = {
        {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, 3},     // inside the segment
        {{-4, 3, 0}, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, 5},    // before a
        {{13, 4, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, 5},   // beyond b
        {{0, 7, 0}, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, 7},     // exactly at a's end
        {{3, 3, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, std::sqrt(12.0f)},   // a = b
        {{-9, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, std::sqrt(102.0f)},
    };
    for (const auto& c : cases)
    {
        const Vector q = ClosestPointOnSegment(c.p, c.a, c.b);
        EXPECT_NEAR(q.x, c.closest.x, 1e-5f);
        EXPECT_NEAR(q.y, c.closest.y, 1e-5f);
        EXPECT_NEAR(q.z, c.closest.z, 1e-5f);
        EXPECT_NEAR(DistanceToSegment(c.p, c.a, c.b), c.distance, 1e-5f);
    }
}

} // namespace

// The server front end's field checks and its spinners' steps.

#include <gtest/gtest.h>

#include "Editor/ServerFields.h"

// An empty refusal means the text was accepted. A number too long to convert, such as
// 99999999999999999999, gets the plain message without limits, as text that is no number does.
TEST(ServerFields, WholeNumbersInsideTheirLimits)
{
    struct Case
    {
        char const* text;
        long lo, hi;
        char const* refusal;
        long value;
    } const cases[] = {
        {"16", 1, 16, "", 16},
        {" 1 ", 1, 16, "", 1},
        {"+3", 0, 8, "", 3},
        {"17", 1, 16, "Please enter an integer between 1 and 16.", -5},
        {"0", 1, 16, "Please enter an integer between 1 and 16.", -5},
        {"-1", 0, 8, "Please enter an integer between 0 and 8.", -5},
        {"601", 0, 600, "Please enter an integer between 0 and 600.", -5},
        {"", 0, 8, "Please enter an integer.", -5},
        {"4.5", 0, 8, "Please enter an integer.", -5},
        {"12abc", 0, 100, "Please enter an integer.", -5},
        {"-", 0, 8, "Please enter an integer.", -5},
        {"99999999999999999999", 0, 8, "Please enter an integer.", -5},
    };
    for (Case const& c : cases)
    {
        // The value -5 lies outside every range in the table, so a refused text that still wrote
        // its result would fail the second check.
        long v = -5;
        EXPECT_EQ(c.refusal, ServerFields::CheckInteger(c.text, c.lo, c.hi, v)) << c.text;
        EXPECT_EQ(c.value, v) << c.text;
    }
}

TEST(ServerFields, TextsOfAtMostTheirLength)
{
    EXPECT_EQ("", ServerFields::CheckLength("", 15));
    // Exactly 15 characters, so the limit itself is still allowed; the next text has 16.
    EXPECT_EQ("", ServerFields::CheckLength("fifteen chars!!", 15));
    EXPECT_EQ("Please enter no more than 15 characters.", ServerFields::CheckLength("sixteen chars!!!", 15));
}

TEST(ServerFields, SpinnerStepsStayInTheirRange)
{
    EXPECT_EQ(0, ServerFields::Step("0", -1, 0, 8));   // spectators at 0 stay at 0
    EXPECT_EQ(1, ServerFields::Step("1", -1, 1, 16));  // players at 1 stay at 1
    EXPECT_EQ(16, ServerFields::Step("16", 1, 1, 16));
    EXPECT_EQ(31, ServerFields::Step("30", 1, 30, 120));
    // 40 - 1 = 39 is still above the range, so the result is its top, 8.
    EXPECT_EQ(8, ServerFields::Step("40", -1, 0, 8));  // a typed value out of range comes back inside
    EXPECT_EQ(1, ServerFields::Step("abc", 1, 0, 8));  // no number: from the low end
    // The limit is the largest 32-bit value, so adding 1 before comparing would overflow where
    // long has 32 bits.
    EXPECT_EQ(2147483647L, ServerFields::Step("2147483647", 1, 0, 2147483647L));
}

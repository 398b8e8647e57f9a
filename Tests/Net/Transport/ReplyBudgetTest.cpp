#include <gtest/gtest.h>

#include <cstdint>

#include "Net/Transport/ReplyBudget.h"

// Whether a host's budget was left untouched: a full burst can be spent
// whole at once, and nothing more.
static bool HasFullBurst(ReplyBudget& b, uint32_t host, uint32_t burst, uint32_t now)
{
    return b.Spend(host, burst, now) && !b.Spend(host, 1, now);
}

TEST(ReplyBudget, EachHostEarnsItsRateUpToItsBurst)
{
    ReplyBudget b(1000, 100); // a byte a millisecond, 100 at most
    EXPECT_TRUE(b.Spend(1, 100, 0));
    EXPECT_FALSE(b.Spend(1, 1, 0)) << "the burst is spent";
    EXPECT_TRUE(b.Spend(2, 100, 0)) << "another host has its own budget";
    EXPECT_FALSE(b.Spend(1, 50, 49));
    EXPECT_TRUE(b.Spend(1, 50, 50)) << "a refused spend costs nothing and the time still counts";
    EXPECT_TRUE(HasFullBurst(b, 1, 100, 100000)) << "earned no further than its burst";
    // The clock wraps: elapsed time is a difference.
    ReplyBudget w(1000, 100);
    EXPECT_TRUE(w.Spend(7, 100, UINT32_MAX - 9));
    EXPECT_TRUE(w.Spend(7, 20, 10));
}

TEST(ReplyBudget, TheLeastRecentlySeenHostGivesWay)
{
    ReplyBudget b(0, 10, 3); // earns nothing: a spent budget stays spent
    uint32_t t = 0;
    // A, B and C spend their bursts; A is seen again (a refused spend is a
    // sighting too), so B is the least recently seen when D comes.
    for (uint32_t h : {0xA, 0xB, 0xC})
        ASSERT_TRUE(b.Spend(h, 10, ++t));
    EXPECT_FALSE(b.Spend(0xA, 1, ++t));
    EXPECT_TRUE(b.Spend(0xD, 10, ++t));
    EXPECT_EQ(b.Hosts(), 3u);
    EXPECT_FALSE(b.Spend(0xA, 1, ++t)) << "A kept its spent budget";
    EXPECT_FALSE(b.Spend(0xC, 1, ++t)) << "C kept its spent budget";
    // Last seen now, oldest first: D, A, C. B was dropped: it comes back
    // with a fresh burst and D gives way, so D's budget is fresh again too.
    EXPECT_TRUE(HasFullBurst(b, 0xB, 10, ++t));
    EXPECT_EQ(b.Hosts(), 3u);
    EXPECT_TRUE(HasFullBurst(b, 0xD, 10, ++t));
}

TEST(ReplyBudget, AFloodOfForgedSourcesKeepsTheTableBoundedAndAHostSeenAmongThemKeepsItsState)
{
    ReplyBudget b(0, 100, 64);
    uint32_t t = 0;
    ASSERT_TRUE(b.Spend(42, 100, ++t));
    for (uint32_t i = 0; i < 100000; ++i)
    {
        b.Spend(0x0A000000u + i, 100, ++t);
        if (i % 32 == 0)
        {
            EXPECT_FALSE(b.Spend(42, 1, ++t)) << "at " << i;
        }
        ASSERT_LE(b.Hosts(), 64u);
    }
    // Once 64 others have been seen after it, it gives way like any other.
    for (uint32_t i = 0; i < 64; ++i)
        b.Spend(0x0B000000u + i, 100, ++t);
    EXPECT_TRUE(HasFullBurst(b, 42, 100, ++t));
}

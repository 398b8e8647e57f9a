/*
 * Checks that the script runtime keeps the behaviour of Lua 5.0 that later versions changed or
 * dropped: the arg table, table sizes, old function names and collector thresholds. Scripts leave
 * their results in globals, which the tests then read. Random numbers are compared with draws from
 * the engine's own generator under the same seed. The last test calls the number conversion
 * directly, without a script.
 */
#include "ScriptFixture.h"

#include "Core/Math/Random.h"
#include "Script/LuaCompat.h"

#include <cmath>

using Lua50Compat = ScriptTest;

TEST_F(Lua50Compat, VarargFunctionsSeeArg)
{
    // arg.n counts the nil in the middle, so the size is 3 and the third argument can still be
    // reached.
    Run("function F(...) return arg.n, arg[1], arg[3] end; N, First, Third = F('a', nil, 'c')");
    EXPECT_EQ(GlobalNumber("N"), 3);
    EXPECT_EQ(GlobalString("First"), "a");
    EXPECT_EQ(GlobalString("Third"), "c");
}

TEST_F(Lua50Compat, GetnAndSetn)
{
    struct Case
    {
        char const* setup;
        int expected;
    } const cases[] = {
        {"T = {1, 2, 3}", 3},
        {"T = {1, 2, nil, 4}", 2},              // counts consecutive items from 1
        {"T = {1, 2, 3, n = 1}", 1},            // a numeric n wins
        {"T = {n = '5'}", 5},                   // numeric strings count as numbers
        {"T = {1, 2, 3}; table.setn(T, 10)", 10}, // size kept beside the table
        {"T = {1, n = 2}; table.setn(T, 7)", 7},  // setn writes an existing n
        {"T = {}", 0},
    };
    // Each setup makes a new T, so a size that setn kept for an earlier table does not carry over.
    for (auto const& c : cases)
    {
        Run(c.setup);
        Run("N = table.getn(T)");
        EXPECT_EQ(GlobalNumber("N"), c.expected) << c.setup;
    }
    // The size went into the existing field itself, not beside the table.
    Run("T = {1, n = 2}; table.setn(T, 7); Field = T.n");
    EXPECT_EQ(GlobalNumber("Field"), 7);
    GScript.DoString("table.getn(nil)");
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].find("bad argument #1 to `getn' (table expected, got nil)"), std::string::npos)
        << Alerts()[0];
}

TEST_F(Lua50Compat, TableFunctionsFollowGetn)
{
    // T has an n, so inserting and removing keep it up to date: 0 grows to 3, and remove takes the
    // last item and writes 2. U holds three items but says 2, and both foreachi and unpack believe
    // n.
    Run(R"(
        T = { n = 0 }
        table.insert(T, 'a'); table.insert(T, 'b'); table.insert(T, 1, 'z')
        AfterInsert = T.n .. ':' .. table.concat(T, ',')
        Removed = table.remove(T)
        AfterRemove = T.n .. ':' .. table.concat(T, ',')
        U = { 'x', 'y', 'z', n = 2 }
        Visits = 0
        table.foreachi(U, function(i, v) Visits = Visits + 1 end)
        A, B, C = unpack(U)
    )");
    EXPECT_EQ(GlobalString("AfterInsert"), "3:z,a,b");
    EXPECT_EQ(GlobalString("Removed"), "b");
    EXPECT_EQ(GlobalString("AfterRemove"), "2:z,a");
    EXPECT_EQ(GlobalNumber("Visits"), 2);
    EXPECT_EQ(GlobalString("B"), "y");
    EXPECT_EQ(GlobalString("C"), "<nil>") << "unpack stops at n";
}

TEST_F(Lua50Compat, OldStringAndMathNames)
{
    Run("Words = '' for w in string.gfind('one two', '%a+') do Words = Words .. w .. ';' end; Mod = math.mod(7, 3)");
    EXPECT_EQ(GlobalString("Words"), "one;two;");
    EXPECT_EQ(GlobalNumber("Mod"), 1);
}

TEST_F(Lua50Compat, CollectorCallsTakeThresholds)
{
    // Before is read while the 20000 tables are still referenced; setting Junk to nil then leaves
    // them for the collector.
    Run("Junk = {} for i = 1, 20000 do Junk[i] = { i } end; Before = gcinfo(); Junk = nil");
    Run("collectgarbage(0); After, Threshold = gcinfo()");
    EXPECT_LT(GlobalNumber("After"), GlobalNumber("Before") / 2) << "a threshold of 0 collects at once";
    EXPECT_EQ(GlobalNumber("Threshold"), 2 * static_cast<int>(GlobalNumber("After")))
        << "after a collection the threshold is twice the use";
    // A large threshold is just stored. The calls without an argument and with 'count' must work
    // beside the old numeric form.
    Run("collectgarbage(50000); _, T2 = gcinfo(); collectgarbage(); Count = collectgarbage('count')");
    EXPECT_EQ(GlobalNumber("T2"), 50000);
    EXPECT_GT(GlobalNumber("Count"), 0);
}

TEST_F(Lua50Compat, RandomDrawsFromTheEngineGenerator)
{
    // Seeding twice with the same value lets the C++ draws below repeat those of the script. This
    // holds as long as each math.random call takes one draw, in the same order.
    GRandomSeed.Seed(1234);
    Run("R0 = math.random(); R1 = math.random(6); R2 = math.random(-3, 3)");
    GRandomSeed.Seed(1234);
    // Dividing by 32767 keeps the result below 1. At most 32766 / 32767 * 6 = 5.9998, so the floor
    // plus 1 stays within 1 to 6.
    double r0 = RandomInt(0, 32766) / 32767.0;
    double r1 = RandomInt(0, 32766) / 32767.0;
    double r2 = RandomInt(0, 32766) / 32767.0;
    EXPECT_DOUBLE_EQ(GlobalNumber("R0"), r0);
    EXPECT_EQ(GlobalNumber("R1"), std::floor(r1 * 6) + 1);
    EXPECT_EQ(GlobalNumber("R2"), std::floor(r2 * 7) - 3);

    // randomseed seeds the runtime library's generator, not the engine's.
    GRandomSeed.Seed(99);
    Run("math.randomseed(5); S = math.random()");
    GRandomSeed.Seed(99);
    EXPECT_DOUBLE_EQ(GlobalNumber("S"), RandomInt(0, 32766) / 32767.0);

    // One argument is the upper bound with 1 as the lower, so 0 leaves nothing to draw from.
    Run("Ok, Err = pcall(math.random, 0)");
    EXPECT_NE(GlobalString("Err").find("interval is empty"), std::string::npos);
    Run("Ok, Err = pcall(math.random, 1, 2, 3)");
    EXPECT_NE(GlobalString("Err").find("wrong number of arguments"), std::string::npos);
}

TEST(LuaNumberToInt32, TruncatesTowardZeroLikeTheFpu)
{
    // Values outside the 32-bit range and NaN all give INT32_MIN, even large positive ones:
    // 2147483647 still fits, 2147483648 does not. A plain C++ cast is undefined for them.
    struct Case
    {
        double in;
        int out;
    } const cases[] = {{2.9, 2},          {-2.9, -2},        {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN},
                       {2147483648.0, INT32_MIN}, {1e300, INT32_MIN}, {-1e300, INT32_MIN},     {std::nan(""), INT32_MIN}};
    for (auto const& c : cases)
        EXPECT_EQ(LuaNumberToInt32(c.in), c.out) << c.in;
}

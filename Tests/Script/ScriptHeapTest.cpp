#include "ScriptFixture.h"

#include "Script/LuaCompat.h"
#include "Script/ScriptHeap.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

TEST(ScriptHeap, BlocksAreAlignedAndKeepTheirContent)
{
    std::vector<void*> blocks;
    for (std::size_t size : {1u, 7u, 16u, 24u, 255u, 256u, 1000u, 5000u, 70000u, 200000u})
    {
        unsigned char* p = static_cast<unsigned char*>(ScriptHeapRealloc(nullptr, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
        EXPECT_GE(ScriptHeapUsableSize(p), size);
        std::memset(p, static_cast<int>(size & 0xFF), size);
        blocks.push_back(p);
    }
    // Growing moves or extends, and keeps the bytes.
    unsigned char* grown = static_cast<unsigned char*>(ScriptHeapRealloc(blocks[6], 3000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(grown[i], 1000 & 0xFF);
    blocks[6] = grown;
    for (void* p : blocks)
        ScriptHeapFree(p);
    ScriptHeapFree(nullptr);
}

TEST(ScriptHeap, FreedSmallBlocksAreReused)
{
    void* a = ScriptHeapRealloc(nullptr, 40);
    ScriptHeapFree(a);
    void* b = ScriptHeapRealloc(nullptr, 40);
    EXPECT_EQ(a, b);
    ScriptHeapFree(b);
}

// A request of 256 KiB or more that no free block serves (larger than all
// the heap holds) is a mapping of its own, given back when it is freed.
TEST(ScriptHeap, LargeBlocksAreOwnMappingsReleasedOnFree)
{
    std::size_t before = ScriptHeapFootprint();
    const std::size_t size = std::max<std::size_t>(300 * 1024, before + 4096);
    void* p = ScriptHeapRealloc(nullptr, size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ScriptHeapIsDirect(p));
    EXPECT_GE(ScriptHeapFootprint(), before + size);
    static_cast<char*>(p)[size - 1] = 1;
    p = ScriptHeapRealloc(p, 2 * size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<char*>(p)[size - 1], 1);
    ScriptHeapFree(p);
    EXPECT_EQ(ScriptHeapFootprint(), before);
    EXPECT_GE(ScriptHeapMaxFootprint(), before + 2 * size);

    void* small = ScriptHeapRealloc(nullptr, 100);
    EXPECT_FALSE(ScriptHeapIsDirect(small));
    ScriptHeapFree(small);
}

TEST(ScriptHeap, CallocZeroesAndChecksOverflow)
{
    unsigned char* p = static_cast<unsigned char*>(ScriptHeapCalloc(10, 30));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(p[i], 0);
    ScriptHeapFree(p);
    EXPECT_EQ(ScriptHeapCalloc(0x10000, 0x10001), nullptr) << "product above 32 bits";
    EXPECT_EQ(ScriptHeapCalloc(SIZE_MAX / 2, 3), nullptr);
}

TEST(ScriptHeap, LuaMemoryFunction)
{
    void* p = ScriptLuaAlloc(nullptr, nullptr, 0, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(ScriptLuaAlloc(nullptr, p, 24, 0), nullptr);
    EXPECT_EQ(ScriptLuaAlloc(nullptr, nullptr, 0, 0xFFFFFFFDu), nullptr);
}

// Freed neighbours merge, and free blocks serve requests of other sizes:
// blocks of 1000 bytes freed between guards hold blocks of 1900 without
// more memory from the system.
TEST(ScriptHeap, FreedNeighboursMergeAndServeOtherSizes)
{
    std::vector<void*> first;
    for (int i = 0; i < 3000; ++i)
        first.push_back(ScriptHeapRealloc(nullptr, 1000));
    for (std::size_t i = 0; i < first.size(); ++i)
        if (i % 10 != 9)
        {
            ScriptHeapFree(first[i]);
            first[i] = nullptr;
        }
    EXPECT_TRUE(ScriptHeapValidate());
    const std::size_t held = ScriptHeapFootprint();
    std::vector<void*> second;
    for (int i = 0; i < 1000; ++i)
    {
        second.push_back(ScriptHeapRealloc(nullptr, 1900));
        std::memset(second.back(), 0x5A, 1900);
    }
    EXPECT_LE(ScriptHeapFootprint(), held + kScriptHeapSegmentSize)
        << "the 1.9 MB of new blocks fit into the freed runs";
    EXPECT_TRUE(ScriptHeapValidate());
    for (void* p : first)
        ScriptHeapFree(p);
    for (void* p : second)
        ScriptHeapFree(p);

    // Shrinking splits in place; growing back takes the freed rest again.
    char* p = static_cast<char*>(ScriptHeapRealloc(nullptr, 3000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, ScriptHeapRealloc(p, 100));
    EXPECT_EQ(p, ScriptHeapRealloc(p, 3000));
    ScriptHeapFree(p);
    EXPECT_TRUE(ScriptHeapValidate());
}

// Memory freed in bulk goes back to the system: the top's tail after a free
// that leaves more than 2 MiB there, and the segments left with nothing in
// use.
TEST(ScriptHeap, FreedMemoryIsGivenBack)
{
    const std::size_t before = ScriptHeapFootprint();
    std::vector<void*> blocks;
    for (int i = 0; i < 6000; ++i)
        blocks.push_back(ScriptHeapRealloc(nullptr, 1000 + (i % 7) * 16));
    const std::size_t full = ScriptHeapFootprint();
    ASSERT_GT(full, before + (5u << 20));
    for (void* p : blocks)
        ScriptHeapFree(p);
    EXPECT_TRUE(ScriptHeapValidate());
    EXPECT_LE(ScriptHeapTopSize(), std::size_t(0x200000));
    EXPECT_LT(ScriptHeapFootprint(), before + (3u << 20)) << "of " << full - before << " bytes taken";
}

TEST(ScriptHeapDeathTest, DoubleFreeAndForeignBlocksAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* p = ScriptHeapRealloc(nullptr, 32);
            ScriptHeapFree(p);
            ScriptHeapFree(p);
        },
        "freed twice");
    alignas(16) static unsigned char foreign[64] = {};
    EXPECT_DEATH(ScriptHeapFree(foreign + 16), "foreign");
}

using ScriptHeapLua = ScriptTest;

TEST_F(ScriptHeapLua, ExhaustionGivesTheEngineMemoryError)
{
    // Leave the state a little room, then ask for far more: the garbage the
    // failed chunk leaves may fill the heap to its last byte, and the
    // message must still be told (not end the process as an error outside
    // every protected call would).
    for (char const* text : {"local t = {} for i = 1, 1e8 do t[i] = { i } end",
                             "local t = {} for i = 1, 1e8 do t[i] = {  } end",
                             "local t = {} for i = 1, 1e8 do t[i] = 'x' .. i end"})
    {
        Alerts().clear();
        ScriptHeapSetFootprintLimit(ScriptHeapFootprint() + (2u << 20));
        GScript.DoString("%s", text);
        ScriptHeapSetFootprintLimit(0);
        ASSERT_EQ(Alerts().size(), 1u) << text;
        EXPECT_EQ(Alerts()[0], kScriptMemoryErrorText) << text;
        // The state is still usable.
        Run("collectgarbage('collect'); After = 1");
        EXPECT_EQ(GlobalNumber("After"), 1) << text;
    }
}

namespace
{
int AskTooMuch(lua_State* L)
{
    lua_newuserdata(L, 0xFFFFFFF0u);
    return 1;
}
} // namespace

// A request of 0xFFFFFFFD bytes or more is refused as too big, not as
// exhausted memory; the next real exhaustion reads as that again.
TEST_F(ScriptHeapLua, ARequestTooBigIsReportedAsSuch)
{
    lua_register(L, "AskTooMuch", AskTooMuch);
    GScript.DoString("AskTooMuch()");
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0], kScriptBlockTooBigText);
    EXPECT_EQ(ScriptLuaAlloc(nullptr, nullptr, 0, 0xFFFFFFFDu), nullptr);
    EXPECT_TRUE(ScriptHeapLastRefusalWasTooBig());
    EXPECT_FALSE(ScriptHeapLastRefusalWasTooBig()) << "told once";
    Run("After = 1");
}

TEST(ScriptHeap, RandomWorkloadKeepsEveryBlockIntact)
{
    // Blocks of every class, grown, shrunk and freed in random order; each
    // keeps a fill pattern that must survive every other operation.
    struct Block
    {
        unsigned char* p = nullptr;
        std::size_t size = 0;
        unsigned char fill = 0;
    };
    std::vector<Block> blocks(300);
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto check = [](Block const& b) {
        for (std::size_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.fill)
                return false;
        return true;
    };
    for (int step = 0; step < 8000; ++step)
    {
        Block& b = blocks[next() % blocks.size()];
        std::uint32_t r = next();
        std::size_t size = (r & 31) == 0 ? (r >> 8) % 400000 : (r >> 8) % 2000;
        if (b.p && (r & 16))
        {
            ASSERT_TRUE(check(b)) << "step " << step;
            ScriptHeapFree(b.p);
            b = Block();
            continue;
        }
        if (b.p)
        {
            ASSERT_TRUE(check(b)) << "step " << step;
        }
        unsigned char* p = static_cast<unsigned char*>(ScriptHeapRealloc(b.p, size));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        std::size_t kept = std::min(size, b.size);
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(p[i], b.fill) << "content lost by realloc at step " << step;
        b.p = p;
        b.size = size;
        b.fill = static_cast<unsigned char>(next());
        std::memset(p, b.fill, size);
        if (step % 500 == 0)
        {
            ASSERT_TRUE(ScriptHeapValidate()) << "step " << step;
        }
    }
    for (Block& b : blocks)
    {
        if (b.p)
        {
            EXPECT_TRUE(check(b));
            ScriptHeapFree(b.p);
        }
    }
}

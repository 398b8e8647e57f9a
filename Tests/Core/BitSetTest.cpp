/*
 * Checks how a bit set lays out its bits in 32-bit words and what its copy operations share or
 * keep. Bit n sits in word n / 32 at position n % 32, and the raw words are compared beside Test
 * to pin that layout. The copy tests then change or release the source and read the copy again,
 * which would fail if both used one buffer.
 */
#include <gtest/gtest.h>

#include "Core/Containers/BitSet.h"

TEST(BitSet, ResizeGivesBitsOver32PlusOneZeroWords)
{
    const struct
    {
        // The word count is bits / 32 + 1, so an exact multiple gets a spare word: 32 gives 2 and
        // 64 gives 3.
        int bits, words;
    } cases[] = {{0, 1}, {1, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {1000, 32}};
    for (const auto& c : cases)
    {
        BitSet b;
        b.Resize(c.bits);
        EXPECT_EQ(b.GetSize(), c.words) << c.bits;
        for (int w = 0; w < b.GetSize(); ++w)
            EXPECT_EQ(b.GetPtrToData()[w], 0u);
    }
}

TEST(BitSet, BitPositionsInWords)
{
    BitSet b;
    b.Resize(100);
    b.Set(5);
    // Test returns the masked word, 1 << 5 here, and not 0 or 1.
    EXPECT_EQ(b.Test(5), 32u);
    EXPECT_EQ(b.Test(4), 0u);
    b.Set(31);
    b.Set(32);
    b.Set(99);
    EXPECT_EQ(b.GetPtrToData()[0], 0x80000020u);
    EXPECT_EQ(b.GetPtrToData()[1], 0x00000001u);
    // 99 is 3 * 32 + 3, so this is bit 3 of word 3.
    EXPECT_EQ(b.GetPtrToData()[3], 1u << 3);
    EXPECT_EQ(b.Test(31), 0x80000000u);
    b.Clear(31);
    b.Clear(30);  // clearing a clear bit changes nothing
    EXPECT_EQ(b.GetPtrToData()[0], 0x20u);
    b.ClearAll();
    for (int w = 0; w < b.GetSize(); ++w)
        EXPECT_EQ(b.GetPtrToData()[w], 0u);
    // Resizing drops the old bits.
    b.Set(7);
    b.Resize(10);
    EXPECT_EQ(b.Test(7), 0u);
}

TEST(BitSet, CopyFromCopiesTheCommonWords)
{
    BitSet big, small;
    big.Resize(95);  // 3 words
    small.Resize(40);  // 2 words
    big.Set(0);
    big.Set(33);
    big.Set(70);
    small.CopyFrom(big);
    EXPECT_EQ(small.GetSize(), 2);
    EXPECT_NE(small.Test(0), 0u);
    EXPECT_NE(small.Test(33), 0u);

    BitSet other;
    other.Resize(10);
    other.Set(1);
    big.CopyFrom(other);
    EXPECT_EQ(big.GetSize(), 3);
    // The one common word is overwritten whole, so bit 0 of big is gone.
    EXPECT_EQ(big.GetPtrToData()[0], 2u);
    EXPECT_NE(big.Test(33), 0u);  // beyond the other's words: kept
    EXPECT_NE(big.Test(70), 0u);
}

TEST(BitSet, CompleteCopiesOwnTheirWords)
{
    BitSet a;
    a.Resize(64);
    a.Set(40);
    BitSet b;
    b.Resize(5);
    b.MakeCompleteCopy(a);
    EXPECT_EQ(b.GetSize(), 3);
    EXPECT_NE(b.GetPtrToData(), a.GetPtrToData());
    EXPECT_NE(b.Test(40), 0u);
    a.Clear(40);
    EXPECT_NE(b.Test(40), 0u);

    BitSet c(b), d;
    d = b;
    const BitSet& self = d;
    d = self;
    b.Release();
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetPtrToData(), nullptr);
    EXPECT_NE(c.Test(40), 0u);
    EXPECT_NE(d.Test(40), 0u);
    EXPECT_NE(c.GetPtrToData(), d.GetPtrToData());

    BitSet empty, e;
    e.Resize(3);
    e.MakeCompleteCopy(empty);
    EXPECT_EQ(e.GetSize(), 0);
    EXPECT_EQ(e.GetPtrToData(), nullptr);
}

/*
 * Exercises two allocation families, a plain one and one whose blocks start on 16-byte boundaries,
 * each released by its own function. Blocks are filled with known bytes, resized and read back, so
 * lost content shows up at the exact byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Core/Memory/Memory.h"

namespace
{
bool Aligned16(void const* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}
} // namespace

TEST(EngineAllocator, PlainFamily)
{
    unsigned char* p = static_cast<unsigned char*>(m_malloc(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 100);
    p = static_cast<unsigned char*>(m_realloc(p, 5000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0x5A);
    m_free(p);

    unsigned char* z = static_cast<unsigned char*>(m_calloc(333));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 333; ++i)
        ASSERT_EQ(z[i], 0);
    m_free(z);
    m_free(nullptr);
}

TEST(EngineAllocator, AlignedReallocationKeepsContentAndAlignment)
{
    // Growing and shrinking steps, each must keep the common prefix.
    const unsigned sizes[] = {1, 15, 16, 17, 100, 4096, 3, 70000, 40, 1 << 20, 8};
    unsigned char* p = static_cast<unsigned char*>(m_malloc_a16(sizes[0]));
    ASSERT_TRUE(Aligned16(p));
    unsigned size = sizes[0];
    // Byte i holds i · 7 cut to eight bits. The first pass resizes from 1 to 1 and already checks
    // byte 0, so that byte needs its value now.
    p[0] = 0;
    for (unsigned next : sizes)
    {
        p = static_cast<unsigned char*>(m_realloc_a16(p, next));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(Aligned16(p)) << next;
        const unsigned common = size < next ? size : next;
        for (unsigned i = 0; i < common; ++i)
            ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << "size " << next << " byte " << i;
        // The whole block is rewritten because the next step compares up to its full size; after 3
        // → 70000 only three bytes carried over.
        for (unsigned i = 0; i < next; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        size = next;
    }
    m_free_a16(p);
}

TEST(EngineAllocator, AlignedEdgeCases)
{
    // A null block allocates, size 0 releases.
    void* p = m_realloc_a16(nullptr, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(m_realloc_a16(p, 0), nullptr);

    void* q = m_malloc_a16(0);
    // Null would pass this check too, so either answer to size 0 is accepted.
    EXPECT_TRUE(Aligned16(q));
    m_free_a16(q);
    m_free_a16(nullptr);

    // Many small blocks at once, all aligned.
    void* blocks[64];
    for (unsigned i = 0; i < 64; ++i)
    {
        blocks[i] = m_malloc_a16(i + 1);
        EXPECT_TRUE(Aligned16(blocks[i]));
    }
    for (void* b : blocks)
        m_free_a16(b);
}

/*
 * Allocates, copies and frees the word array behind a bit set; copy construction and assignment
 * both go through MakeCompleteCopy, and Release leaves an empty set that can be sized again.
 */
#include "Core/Containers/BitSet.h"

#include <cstring>

BitSet::BitSet(const BitSet& other) : words(nullptr), size(0)
{
    MakeCompleteCopy(other);
}

BitSet& BitSet::operator=(const BitSet& other)
{
    if (this != &other)
        MakeCompleteCopy(other);
    return *this;
}

void BitSet::Resize(int bits)
{
    Release();
    // A negative count of bits still gives the one word that 0 bits give.
    const int n = bits > 0 ? bits / 32 + 1 : 1;
    words = new uint32_t[n]();
    size = n;
}

void BitSet::ClearAll()
{
    if (size > 0)
        std::memset(words, 0, static_cast<size_t>(size) * sizeof(uint32_t));
}

void BitSet::CopyFrom(const BitSet& other)
{
    const int n = size < other.size ? size : other.size;
    // Equal pointers leave nothing to copy, and memcpy must not be given overlapping ranges.
    if (n > 0 && words != other.words)
        std::memcpy(words, other.words, static_cast<size_t>(n) * sizeof(uint32_t));
}

void BitSet::MakeCompleteCopy(const BitSet& other)
{
    if (this == &other)
        return;
    // The new words are allocated and filled before the old ones go, so this set is unchanged if
    // new throws.
    uint32_t* copy = other.size > 0 ? new uint32_t[other.size] : nullptr;
    if (copy)
        std::memcpy(copy, other.words, static_cast<size_t>(other.size) * sizeof(uint32_t));
    Release();
    words = copy;
    size = other.size;
}

void BitSet::Release()
{
    delete[] words;
    words = nullptr;
    size = 0;
}

// BitSet: a set of bits sized at run time, kept in 32-bit words; bit i lives
// in word i / 32 at position i % 32 (least significant bit first). Indices are
// not checked.
#pragma once

#include <cstdint>

class BitSet
{
public:
    BitSet() : words(nullptr), size(0) {}
    ~BitSet() { Release(); }

    // Copies take their own words, so two sets never own the same ones.
    BitSet(const BitSet& other);
    BitSet& operator=(const BitSet& other);

    // Room for bits / 32 + 1 words (so 32 bits take 2 words), all zero.
    void Resize(int bits);

    void Set(int i) { words[i >> 5] |= 1u << (i & 31); }
    void Clear(int i) { words[i >> 5] &= ~(1u << (i & 31)); }
    // The word masked to bit i: nonzero (not necessarily 1) when set.
    uint32_t Test(int i) const { return words[i >> 5] & (1u << (i & 31)); }

    void ClearAll();
    // Copies as many words as both sets hold; the size is unchanged.
    void CopyFrom(const BitSet& other);
    // Takes the other's size and all of its words.
    void MakeCompleteCopy(const BitSet& other);
    void Release();

    int GetSize() const { return size; }
    uint32_t* GetPtrToData() const { return words; }

private:
    uint32_t* words;
    int32_t size;  // in words
};

#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class GFile;

// A tagged, sized stretch of a stream. On file its header is
//   u32 n       byte count of the tag including its terminating zero
//               (0 for a chunk without a tag)
//   n bytes     the tag and its zero
//   u32 start   stream position of the header
//   u32 size    bytes from the start of the header to the end of the chunk,
//               header included
// all little-endian. A chunk whose size equals its header length is empty;
// a reader skips a chunk by seeking to start + size.
class SaveChunk
{
public:
    // Longest tag a reader accepts (its zero included).
    static constexpr std::uint32_t MaxTagBytes = 1024;

    void Clear();

    // Begins writing at the current position: start := position, size := 0,
    // the header is written. False when the header could not be written.
    bool Begin(GFile* file, char const* tag);
    // size := position - start; the header is written again at start with
    // the real size and the position is restored.
    bool End(GFile* file);
    // Reads a header at the current position; header length := position -
    // start. False for a header that is cut short, a tag above MaxTagBytes
    // or a size that does not cover its own header.
    bool Open(GFile* file);
    // Moves to the first byte after the chunk.
    bool Skip(GFile* file) const;

    bool WriteHeader(GFile* file) const;
    bool ReadHeader(GFile* file);

    bool IsEmpty() const { return size == headerLength; }

    String tag;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t headerLength = 0;
};

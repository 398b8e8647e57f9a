#pragma once

// Reading and writing the little-endian records of the walk-map and floor
// files through a GFile: every count is checked against the bytes left
// before anything is allocated for it.

#include <cstdint>

#include "Core/Files/GFile.h"

namespace WalkMapIO
{
class Reader
{
public:
    explicit Reader(GFile* f) : file(f) {}

    int64_t Left() const
    {
        const int64_t left = int64_t(file->GetSize()) - file->Tell();
        return left > 0 ? left : 0;
    }
    bool Bytes(void* out, int64_t n)
    {
        if (n < 0 || n > Left())
            return false;
        return n == 0 || file->Read(out, int(n)) == int(n);
    }
    bool I32(int32_t& v) { return Bytes(&v, 4); }
    bool Byte(uint8_t& v) { return Bytes(&v, 1); }
    // A count whose items of `each` bytes fit in what is left.
    bool Count(int32_t& v, int64_t each) { return I32(v) && v >= 0 && int64_t(v) * each <= Left(); }

private:
    GFile* file;
};

// Disk files count written items and memory files bytes: either is
// nonzero only when the whole block went out.
inline bool WriteBytes(GFile* f, const void* p, int64_t n)
{
    return n == 0 || (n <= INT32_MAX && f->Write(p, int(n)) > 0);
}
inline bool WriteI32(GFile* f, int32_t v) { return WriteBytes(f, &v, 4); }
inline bool WriteByte(GFile* f, uint8_t v) { return WriteBytes(f, &v, 1); }
} // namespace WalkMapIO

/*
 * Writes and reads the headers of chunks whose size is known only once their content is written.
 * Begin writes a header with size 0, the caller writes the content, and End goes back to fill in
 * the size. The tag must not change in between, or the second header would differ in length and no
 * longer fit in front of the content.
 */
#include "Core/System/SaveChunk.h"

#include "Core/Files/GFile.h"

#include <cstring>
#include <vector>

namespace
{
bool WriteU32(GFile* f, std::uint32_t v)
{
    // Shifts fix the byte order whatever the machine's own: 21 is written as 21, 0, 0, 0.
    std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return f->Write(b, 4) > 0;
}

bool ReadU32(GFile* f, std::uint32_t& v)
{
    std::uint8_t b[4];
    if (f->Read(b, 4) != 4)
        return false;
    v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
}
} // namespace

void SaveChunk::Clear()
{
    tag = String();
    start = 0;
    size = 0;
    headerLength = 0;
}

bool SaveChunk::WriteHeader(GFile* file) const
{
    // "AUDIOv01" gives n = 9, so its header takes 4 + 9 + 4 + 4 = 21 bytes.
    std::uint32_t n = tag.Len() ? std::uint32_t(tag.Len() + 1) : 0;
    if (!WriteU32(file, n))
        return false;
    if (n && file->Write(tag.AsChar(), int(n)) <= 0)
        return false;
    return WriteU32(file, start) && WriteU32(file, size);
}

bool SaveChunk::ReadHeader(GFile* file)
{
    std::uint32_t n = 0;
    // The limit is tested before n sizes the buffer, so a damaged count cannot cause a huge
    // allocation.
    if (!ReadU32(file, n) || n > MaxTagBytes)
        return false;
    if (n)
    {
        // The extra zero byte ends the text even when the stored tag lacks its own.
        std::vector<char> bytes(n + 1, 0);
        if (file->Read(bytes.data(), int(n)) != int(n))
            return false;
        tag = String(bytes.data());
    }
    else
        tag = String();
    return ReadU32(file, start) && ReadU32(file, size);
}

bool SaveChunk::Begin(GFile* file, char const* text)
{
    Clear();
    if (!file)
        return false;
    start = std::uint32_t(file->Tell());
    size = 0;
    if (text && *text)
        tag = String(text);
    return WriteHeader(file);
}

bool SaveChunk::End(GFile* file)
{
    if (!file)
        return false;
    std::int64_t here = file->Tell();
    size = std::uint32_t(here - std::int64_t(start));
    if (file->Seek(start, 0) != 0)
        return false;
    bool ok = WriteHeader(file);
    // The position is restored even when the header could not be rewritten.
    return file->Seek(here, 0) == 0 && ok;
}

bool SaveChunk::Open(GFile* file)
{
    Clear();
    if (!file)
        return false;
    std::int64_t at = file->Tell();
    if (!ReadHeader(file))
        return false;
    std::int64_t here = file->Tell();
    // The header length counts from where the header was actually read; a
    // size that does not even cover the header is damage.
    headerLength = std::uint32_t(here - std::int64_t(start));
    std::uint32_t readLength = std::uint32_t(here - at);
    // Compared with the bytes just read, not with headerLength, which depends on the stored start.
    return size >= readLength;
}

bool SaveChunk::Skip(GFile* file) const
{
    return file && file->Seek(std::int64_t(start) + std::int64_t(size), 0) == 0;
}

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFile.h"
#include "Core/Text/String.h"

// Reading and writing the little-endian fields of entity, mesh and world
// records. Every reader reports whether the whole field was there, and the
// counted readers refuse a count whose elements cannot fit in what is left of
// the file, so a damaged record never asks for more memory than the file
// could hold.
namespace Record
{
// Bytes from the current position to the end of the file; 0 when the file
// cannot tell (a closed file).
inline std::int64_t Remaining(GFile* file)
{
    const std::int64_t size = file->GetSize();
    const std::int64_t pos = file->Tell();
    return size > pos ? size - pos : 0;
}

template <class T>
inline bool Read(GFile* file, T& value)
{
    return file->Read(&value, static_cast<int>(sizeof(T))) == static_cast<int>(sizeof(T));
}

template <class T>
inline bool Write(GFile* file, const T& value)
{
    return file->Write(&value, static_cast<int>(sizeof(T))) > 0;
}

inline bool ReadBytes(GFile* file, void* data, std::int64_t n)
{
    return n >= 0 && n <= 0x7fffffff && file->Read(data, static_cast<int>(n)) == static_cast<int>(n);
}

inline bool WriteBytes(GFile* file, const void* data, std::int64_t n)
{
    return n <= 0 || file->Write(data, static_cast<int>(n)) > 0;
}

// A count of elements of elementSize bytes each that must fit in the rest of
// the file; false for one that does not.
inline bool ReadCount(GFile* file, std::uint32_t& count, std::int64_t elementSize)
{
    if (!Read(file, count))
        return false;
    return static_cast<std::int64_t>(count) * elementSize <= Remaining(file);
}

// A string in the counted form: u32 n (the characters and the terminating
// zero), then n bytes. A count of 0 leaves the string as it was. The stored
// bytes are kept with a terminator at the end even when the file holds none.
inline bool ReadString(GFile* file, String& text)
{
    std::uint32_t n = 0;
    if (!ReadCount(file, n, 1))
        return false;
    if (n == 0)
        return true;
    text.Resize(static_cast<int>(n));
    if (!ReadBytes(file, text.AsChar(), n))
        return false;
    text.AsChar()[n - 1] = '\0';
    return true;
}

inline bool WriteString(GFile* file, const String& text)
{
    const std::uint32_t n = static_cast<std::uint32_t>(text.Size());
    return Write(file, n) && WriteBytes(file, text.AsChar(), n);
}

// Gathers the small fields of a record and hands them to the file a block at
// a time: the same bytes in the same order as writing each field with Write,
// in a few calls instead of one a field. Flush (or the destructor) writes
// what is still held; a field larger than the block goes straight through.
// Like the field writers, it leaves a failed write for the caller's own
// check of the file (a memory step's size, a disk file's close).
class Batch
{
public:
    explicit Batch(GFile* file) : m_file(file) {}
    ~Batch() { Flush(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void Bytes(const void* data, std::int64_t n)
    {
        if (n <= 0)
            return;
        if (n > static_cast<std::int64_t>(sizeof m_block) - m_used)
        {
            Flush();
            if (n > static_cast<std::int64_t>(sizeof m_block))
            {
                WriteBytes(m_file, data, n);
                return;
            }
        }
        std::memcpy(m_block + m_used, data, static_cast<std::size_t>(n));
        m_used += static_cast<int>(n);
    }
    template <class T>
    void Put(const T& value)
    {
        Bytes(&value, static_cast<std::int64_t>(sizeof(T)));
    }
    void Flush()
    {
        if (m_used > 0)
            m_file->Write(m_block, m_used);
        m_used = 0;
    }

private:
    GFile* m_file;
    int m_used = 0;
    unsigned char m_block[512];
};

// Reads the fields of a record the way the readers above do, straight from
// the block when the file is a memory file (no call a field); the file's
// position follows what was read when the reader goes. A read takes what is
// left of the file, as the file's own Read does: a field cut short keeps
// the bytes that were there and reports false.
class Reader
{
public:
    explicit Reader(GFile* file) : m_file(file)
    {
        if (file->IsMemFile())
        {
            auto* mem = static_cast<GMemFile*>(file);
            m_data = static_cast<const unsigned char*>(mem->GetPtr());
            if (m_data)
            {
                m_start = m_at = mem->Tell();
                m_size = mem->GetSize();
            }
        }
    }
    ~Reader()
    {
        if (m_data && m_at != m_start)
            m_file->Seek(m_at, 0);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Hands the position to the file, for a reader that reads the file
    // itself in between; Resume takes it back from the file afterwards.
    void Release()
    {
        if (m_data && m_at != m_start)
            m_file->Seek(m_at, 0);
        m_start = m_at;
    }
    void Resume()
    {
        if (m_data)
            m_start = m_at = m_file->Tell();
    }

    // Bytes read, at most n.
    int Bytes(void* out, int n)
    {
        if (m_data && out && n > 0 && m_at >= 0 && n <= m_size - m_at)
        {
            std::memcpy(out, m_data + m_at, static_cast<std::size_t>(n));
            m_at += n;
            return n;
        }
        return BytesCutShort(out, n);
    }
    // As Bytes, leaving the position where it was.
    int Peek(void* out, int n)
    {
        if (!m_data)
        {
            const std::int64_t at = m_file->Tell();
            const int got = m_file->Read(out, n);
            m_file->Seek(at, 0);
            return got;
        }
        const int count = Available(out, n);
        if (count > 0)
            std::memcpy(out, m_data + m_at, static_cast<std::size_t>(count));
        return count;
    }
    template <class T>
    bool Get(T& value)
    {
        constexpr int n = static_cast<int>(sizeof(T));
        if (m_data && m_at >= 0 && n <= m_size - m_at)
        {
            std::memcpy(&value, m_data + m_at, sizeof(T));
            m_at += n;
            return true;
        }
        return BytesCutShort(&value, n) == n;
    }
    bool GetBytes(void* data, std::int64_t n)
    {
        return n >= 0 && n <= 0x7fffffff && Bytes(data, static_cast<int>(n)) == static_cast<int>(n);
    }
    // As ReadCount.
    bool GetCount(std::uint32_t& count, std::int64_t elementSize)
    {
        if (!Get(count))
            return false;
        return static_cast<std::int64_t>(count) * elementSize <= Left();
    }
    // As Remaining.
    std::int64_t Left() const
    {
        if (!m_data)
            return Remaining(m_file);
        return m_size > m_at ? m_size - m_at : 0;
    }

private:
    // A read from a file without a block, or one the block cannot hold whole.
    int BytesCutShort(void* out, int n)
    {
        if (!m_data)
            return m_file->Read(out, n);
        const int count = Available(out, n);
        if (count > 0)
            std::memcpy(out, m_data + m_at, static_cast<std::size_t>(count));
        m_at += count;
        return count;
    }
    // What a read of n bytes takes from the block, as GMemFile::Read counts it.
    int Available(const void* out, int n) const
    {
        if (!out || n <= 0 || m_at < 0 || m_at >= m_size)
            return 0;
        return static_cast<int>(std::min<std::int64_t>(n, m_size - m_at));
    }

    GFile* m_file;
    const unsigned char* m_data = nullptr;
    std::int64_t m_start = 0;
    std::int64_t m_at = 0;
    std::int64_t m_size = 0;
};

// An array of plain elements: u32 count, then count elements as they lie in
// memory.
template <class T>
inline bool ReadArray(GFile* file, DynamicArray<T>& array)
{
    std::uint32_t n = 0;
    if (!ReadCount(file, n, static_cast<std::int64_t>(sizeof(T))))
        return false;
    if (n == 0)
        return true;
    array.Resize(static_cast<int>(n));
    return ReadBytes(file, array.Elements(), static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(T)));
}

template <class T>
inline bool WriteArray(GFile* file, const DynamicArray<T>& array)
{
    const std::uint32_t n = static_cast<std::uint32_t>(array.Size());
    return Write(file, n) &&
           WriteBytes(file, array.Elements(), static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(T)));
}
} // namespace Record

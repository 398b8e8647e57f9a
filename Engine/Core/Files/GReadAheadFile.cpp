#include "Core/Files/GReadAheadFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "Platform/Files/PlatformFiles.h"

GReadAheadFile::GReadAheadFile() = default;

GReadAheadFile::~GReadAheadFile() { GReadAheadFile::Close(); }

bool GReadAheadFile::Open(char const* name, char const* mode)
{
    Close();
    if (!mode || !GFile::Open(name, "rb"))
        return false;
    // The stream itself keeps no buffer: the blocks are read straight into
    // this file's own.
    std::setvbuf(m_stream, nullptr, _IONBF, 0);
    if (!m_block)
        m_block = std::make_unique<std::uint8_t[]>(BlockBytes);
    return true;
}

bool GReadAheadFile::Close()
{
    m_base = 0;
    m_at = m_end = 0;
    return GFile::Close();
}

bool GReadAheadFile::Refill()
{
    m_base += m_end;
    m_at = m_end = 0;
    const std::size_t got = std::fread(m_block.get(), 1, std::size_t(BlockBytes), m_stream);
    m_end = int(got);
    return got > 0;
}

int GReadAheadFile::ReadSlow(void* buffer, int n)
{
    if (!m_stream || !buffer || n <= 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    int got = m_end - m_at;
    std::memcpy(out, m_block.get() + m_at, std::size_t(got));
    m_at = m_end;
    if (n - got >= BlockBytes)
    {
        // A large request goes straight into the caller's memory.
        const std::size_t direct = std::fread(out + got, 1, std::size_t(n - got), m_stream);
        m_base += m_end + std::int64_t(direct);
        m_at = m_end = 0;
        return got + int(direct);
    }
    while (got < n && Refill())
    {
        const int take = std::min(n - got, m_end);
        std::memcpy(out + got, m_block.get(), std::size_t(take));
        m_at = take;
        got += take;
    }
    return got;
}

int GReadAheadFile::Write(void const* buffer, int n)
{
    // Opened for reading: the write fails as the stream's own would.
    if (m_stream && buffer && n > 0)
        m_writeFailed = true;
    return 0;
}

int GReadAheadFile::GetC()
{
    if (m_at < m_end)
        return m_block[std::size_t(m_at++)];
    if (!m_stream || !Refill())
        return -1;
    return m_block[std::size_t(m_at++)];
}

int GReadAheadFile::Seek(std::int64_t offset, int origin)
{
    if (!m_stream)
        return -1;
    std::int64_t target = 0;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
    {
        const std::int64_t here = Tell();
        if (offset > 0 && here > std::numeric_limits<std::int64_t>::max() - offset)
            return -1;
        target = here + offset;
    }
    else if (origin == 2)
    {
        if (fseeko(m_stream, off_t(offset), SEEK_END) != 0)
            return -1;
        const off_t at = ftello(m_stream);
        m_base = at < 0 ? 0 : std::int64_t(at);
        m_at = m_end = 0;
        return 0;
    }
    else
        return -1;
    if (target < 0)
        return -1; // as the stream refuses it; the position stays
    if (target >= m_base && target - m_base <= m_end)
    {
        // A seek forgets the end of the file as the stream's own does, so
        // that a file grown since is read on.
        if (std::feof(m_stream))
            fseeko(m_stream, 0, SEEK_CUR);
        m_at = int(target - m_base);
        return 0;
    }
    if (fseeko(m_stream, off_t(target), SEEK_SET) != 0)
        return -1;
    m_base = target;
    m_at = m_end = 0;
    return 0;
}

std::int32_t GReadAheadFile::GetSize()
{
    if (!m_stream)
        return 0;
    std::uint64_t bytes = 0;
    if (PlatformStreamFileSize(m_stream, &bytes))
        return std::int32_t(bytes);
    // The stream stands at the end of what the buffer holds.
    const off_t streamAt = off_t(m_base + m_end);
    if (fseeko(m_stream, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(m_stream);
    if (fseeko(m_stream, streamAt, SEEK_SET) != 0)
    {
        // The stream could not go back: reading goes on from where it now
        // stands (its end), and Tell says so.
        m_base = size < 0 ? 0 : std::int64_t(size);
        m_at = m_end = 0;
    }
    return std::int32_t(size);
}

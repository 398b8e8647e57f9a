#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "Core/Files/GFile.h"

// A disk file read front to back in small fields (a demo's records): the
// file is read a block at a time into a buffer of its own, and each Read,
// GetC and Tell is served from that buffer without a call into the C
// library. Seeking inside the buffer moves in it; any other seek goes to the
// stream and the buffer is read anew from there.
//
// The file is opened for reading whatever the mode says, and writes fail as
// on any stream opened for reading (nothing is written, and Close reports
// the failed write). GetSize is the disk file's size at the time it is
// asked, as for GFile.
class GReadAheadFile final : public GFile
{
public:
    static constexpr int BlockBytes = 64 * 1024;

    GReadAheadFile();
    ~GReadAheadFile() override;

    bool Open(char const* name, char const* mode) override;
    bool Close() override;
    int Read(void* buffer, int n) override
    {
        if (buffer && n > 0 && n <= m_end - m_at)
        {
            std::memcpy(buffer, m_block.get() + m_at, std::size_t(n));
            m_at += n;
            return n;
        }
        return ReadSlow(buffer, n);
    }
    int ReadA(void* buffer, int n) override { return Read(buffer, n); }
    int Write(void const* buffer, int n) override;
    void Flush() override {}
    std::int64_t Tell() override { return m_stream ? m_base + m_at : 0; }
    int Seek(std::int64_t offset, int origin) override;
    int GetC() override;
    std::int32_t GetSize() override;

private:
    // What Read does when the request is not all in the buffer.
    int ReadSlow(void* buffer, int n);
    // Reads the next block; false at the end of the file or on an error.
    bool Refill();

    std::unique_ptr<std::uint8_t[]> m_block;
    // The file position of the buffer's first byte; the buffer holds
    // m_end bytes, of which m_at have been read.
    std::int64_t m_base = 0;
    int m_at = 0;
    int m_end = 0;
};

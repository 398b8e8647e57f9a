/*
 * Moves bytes between callers and either a C stream or a block of memory behind one interface.
 * GFile passes its calls to stdio, while GMemFile replaces the primitives (Read, Write, Seek,
 * Tell, GetC) with work on a block, a 32-bit position and a size. Line reading, tokens and the
 * checksum are written once on those virtual primitives, so they work on both kinds. A failed
 * write is remembered in m_writeFailed and comes back as the result of Close, where a GMemFile in
 * mode "wz" or "wp" also hands its content to GFileMan.
 */
#include "Core/Files/GFile.h"

#include "Core/Files/GFileManager.h"
#include "Core/Math/CRCTable.h"
#include "Platform/Files/PlatformFiles.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- GFile

GFile::GFile() : m_owner(nullptr), m_stream(nullptr), m_writeFailed(false)
{
    m_name[0] = 0;
}

GFile::~GFile()
{
    // The manager must drop its pointer before the object is gone. For a GMemFile the owner is
    // already null here, because its own destructor has detached it.
    if (m_owner)
        m_owner->DetachFile(this);
    GFile::Close();
}

bool GFile::SetName(char const* name)
{
    if (!name) {
        m_name[0] = 0;
        return true;
    }
    std::size_t len = std::strlen(name);
    // The terminator needs a byte too, so the longest name that fits has 259 characters. A refused
    // name leaves the buffer empty rather than cut short.
    if (len >= sizeof(m_name)) {
        m_name[0] = 0;
        return false;
    }
    std::memcpy(m_name, name, len + 1);
    return true;
}

bool GFile::Open(char const* name, char const* mode)
{
    Close();
    if (!name || !mode || !SetName(name))
        return false;
    m_stream = PlatformOpenFile(name, mode);
    m_writeFailed = false;
    return m_stream != nullptr;
}

bool GFile::Close()
{
    bool ok = !m_writeFailed;
    if (m_stream) {
        // fclose writes out what is still buffered, so a full disk may first show here. That is
        // why its result counts as much as m_writeFailed.
        if (std::fclose(m_stream) != 0)
            ok = false;
        m_stream = nullptr;
    }
    m_writeFailed = false;
    return ok;
}

int GFile::Read(void* buffer, int n)
{
    if (!m_stream || !buffer || n <= 0)
        return 0;
    return int(std::fread(buffer, 1, std::size_t(n), m_stream));
}

int GFile::ReadA(void* buffer, int n)
{
    return GFile::Read(buffer, n);
}

int GFile::Write(void const* buffer, int n)
{
    if (!m_stream || !buffer || n < 0)
        return 0;
    // The block is written as one item of n bytes, so fwrite gives 1 or 0 and not a byte count. It
    // gives 0 for n == 0 as well, which the test below does not treat as a failure.
    int written = int(std::fwrite(buffer, std::size_t(n), 1, m_stream));
    if (written != 1 && n > 0)
        m_writeFailed = true;
    return written;
}

void GFile::Flush()
{
    if (m_stream && std::fflush(m_stream) != 0)
        m_writeFailed = true;
}

std::int64_t GFile::Tell()
{
    if (!m_stream)
        return 0;
    return std::int64_t(ftello(m_stream));
}

int GFile::Seek(std::int64_t offset, int origin)
{
    if (!m_stream)
        return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0)
        return -1;
    return fseeko(m_stream, off_t(offset), whence);
}

int GFile::GetC()
{
    if (!m_stream)
        return -1;
    int c = std::fgetc(m_stream);
    return c == EOF ? -1 : c;
}

// Reads byte by byte through the virtual Read. From "ab\r\ncd" the first call stores "ab\n" and
// returns 3, the second stores "cd" and returns 2, the third returns 0. A line end found at i == n
// - 1 puts the terminator at buffer[n], hence the extra byte the caller must provide.
int GFile::GetS(char* buffer, int n)
{
    if (!buffer || n <= 0)
        return 0;
    for (int i = 0; i < n; ++i) {
        char c = 0;
        if (Read(&c, 1) < 1) {
            buffer[i] = 0;
            return i;
        }
        buffer[i] = c;
        if (c == '\r') {
            buffer[i] = '\n';
            buffer[i + 1] = 0;
            // A CR LF pair ends the line as one; the byte after a lone CR
            // belongs to the next line and is given back.
            char next;
            if (Read(&next, 1) == 1 && next != '\n')
                Seek(-1, 1);
            return i + 1;
        }
        if (c == '\n') {
            buffer[i + 1] = 0;
            return i + 1;
        }
    }
    // The n bytes of an overlong line are already consumed, so the next call goes on in the middle
    // of that line.
    return 0;
}

std::int32_t GFile::GetSize()
{
    // Loaders ask at every counted field: a stream over a regular file with
    // nothing left to write answers from the file's size, without the four
    // seeks (and the buffer read again) of the way below.
    std::uint64_t bytes = 0;
    if (m_stream && PlatformStreamFileSize(m_stream, &bytes))
        return std::int32_t(bytes);
    // Measures by seeking to the end and puts the position back afterwards.
    std::int64_t here = Tell();
    Seek(0, 2);
    std::int64_t size = Tell();
    Seek(here, 0);
    return std::int32_t(size);
}

bool GFile::PutToken(std::uint16_t tag)
{
    // Splitting by shifts fixes the byte order whatever the machine: 0x1234 is stored as 34 12.
    // The result is tested for > 0 because GFile::Write returns 1 while GMemFile::Write returns
    // the byte count, 2.
    std::uint8_t bytes[2] = {std::uint8_t(tag & 0xFF), std::uint8_t(tag >> 8)};
    return Write(bytes, 2) > 0;
}

bool GFile::TestToken(std::uint16_t tag)
{
    std::uint8_t bytes[2] = {0, 0};
    if (Read(bytes, 2) != 2)
        return false;
    return std::uint16_t(bytes[0] | (bytes[1] << 8)) == tag;
}

std::uint32_t GFile::GetCRC()
{
    std::int64_t here = Tell();
    Seek(0, 0);
    std::uint32_t h = 0;
    std::uint64_t count = 0;
    std::uint8_t block[1024];
    for (;;) {
        int got = Read(block, int(sizeof(block)));
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
            h = CRCUpdateByte(h, block[i]);
        count += std::uint64_t(got);
    }
    // The length follows the content, low byte first and without leading zero bytes: 300 (0x12C)
    // adds 2C, then 01. Empty content adds nothing, so its result is ~0, or 0xFFFFFFFF.
    for (std::uint64_t left = count; left != 0; left >>= 8)
        h = CRCUpdateByte(h, std::uint8_t(left & 0xFF));
    Seek(here, 0);
    return ~h;
}

// ---------------------------------------------------------------- GMemFile

namespace
{
// The records are written and read a field at a time: fields of up to 16
// bytes are copied inline, as two copies of a fixed size that overlap in
// the middle, not through a library call.
template <class Word>
inline void CopyEnds(unsigned char* to, unsigned char const* from, std::size_t n)
{
    // Needs sizeof(Word) <= n <= 2 * sizeof(Word). With n = 11 and 8-byte words, head covers bytes
    // 0 to 7 and tail bytes 3 to 10. A smaller n would reach outside the field, a larger one would
    // leave a hole in the middle.
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

inline void CopyField(void* to, void const* from, std::size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    auto const* s = static_cast<unsigned char const*>(from);
    if (n > 16)
        std::memcpy(d, s, n);
    else if (n >= 8)
        CopyEnds<std::uint64_t>(d, s, n);
    else if (n >= 4)
        CopyEnds<std::uint32_t>(d, s, n);
    else if (n >= 2)
        CopyEnds<std::uint16_t>(d, s, n);
    else if (n == 1)
        d[0] = s[0];
}
} // namespace

GMemFile::GMemFile() : m_owns(false), m_data(nullptr), m_position(0), m_size(0), m_capacity(0)
{
    m_mode[0] = m_mode[1] = m_mode[2] = 0;
}

GMemFile::~GMemFile()
{
    // Detaching and closing must happen here, as the base destructor can no longer reach this
    // class's Close. Deleting an open "wz" or "wp" file therefore still delivers it.
    if (m_owner)
        m_owner->DetachFile(this);
    m_owner = nullptr;
    GMemFile::Close();
}

void GMemFile::SetMode(char const* mode)
{
    m_mode[0] = m_mode[1] = m_mode[2] = 0;
    if (mode && mode[0]) {
        m_mode[0] = mode[0];
        m_mode[1] = mode[1];
    }
}

bool GMemFile::Open(char const* name, char const* mode)
{
    Close();
    if (!name || !mode || !SetName(name))
        return false;
    // The file is only loaded, never written back, so it is opened for
    // reading whatever the mode says: a writing mode would empty it.
    std::FILE* f = PlatformOpenFile(name, "rb");
    if (!f)
        return false;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    off_t size = ok ? ftello(f) : -1;
    // Positions and sizes are 32-bit, so a file larger than INT32_MAX bytes is refused instead of
    // being cut.
    ok = ok && size >= 0 && size <= off_t(INT32_MAX) && fseeko(f, 0, SEEK_SET) == 0;
    std::uint8_t* block = nullptr;
    if (ok) {
        // The extra byte keeps the request above zero for an empty file, since malloc(0) may
        // return null and would look like a failure. It is not counted in the capacity.
        block = static_cast<std::uint8_t*>(std::malloc(std::size_t(size) + 1));
        ok = block != nullptr;
    }
    if (ok && size > 0)
        ok = std::fread(block, 1, std::size_t(size), f) == std::size_t(size);
    std::fclose(f);
    if (!ok) {
        std::free(block);
        return false;
    }
    m_data = block;
    m_size = m_capacity = std::int32_t(size);
    m_position = 0;
    m_owns = true;
    m_writeFailed = false;
    return true;
}

bool GMemFile::Open(void* data, std::int32_t size, bool owns)
{
    return OpenBlock(data, size, size, owns);
}

bool GMemFile::OpenBlock(void* data, std::int32_t size, std::int32_t capacity, bool owns)
{
    Close();
    // On refusal the block is not freed, even when owns is true, so it remains the caller's.
    if (!data || size < 0 || capacity < size)
        return false;
    m_data = static_cast<std::uint8_t*>(data);
    m_size = size;
    m_capacity = capacity;
    m_owns = owns;
    m_position = 0;
    m_writeFailed = false;
    return true;
}

bool GMemFile::Empty()
{
    if (!m_data)
        return false;
    m_size = 0;
    m_position = 0;
    m_writeFailed = false;
    return true;
}

void* GMemFile::GetCurPtr()
{
    return m_data ? m_data + m_position : nullptr;
}

bool GMemFile::Close()
{
    if (!m_data)
        return true;
    bool ok = !m_writeFailed;
    // Only an open file gets this far, so a Close followed by the destructor delivers once. After
    // a failed write nothing is handed on, because the content would be incomplete.
    if ((m_mode[0] == 'w' && (m_mode[1] == 'z' || m_mode[1] == 'p'))) {
        if (ok)
            ok = GFileMan.DeliverMemFile(m_mode, m_name, m_data, m_size);
        else
            GFileManager::LogFileError("ERROR: %s was not stored: a write did not fit its buffer\n", m_name);
    }
    if (m_owns)
        std::free(m_data);
    m_data = nullptr;
    m_position = 0;
    m_capacity = 0;
    m_owns = false;
    m_writeFailed = false;
    return ok;
}

int GMemFile::Read(void* buffer, int n)
{
    // Seek accepts positions outside the content, so both ends are checked here. Near the end the
    // read is short: with size 10, position 8 and n = 4 it returns 2.
    if (!m_data || !buffer || n <= 0 || m_position < 0 || m_position >= m_size)
        return 0;
    int count = std::min(n, m_size - m_position);
    CopyField(buffer, m_data + m_position, std::size_t(count));
    m_position += count;
    return count;
}

namespace
{
// GMemFile::Write past its common case: growing the block, a failed write,
// a write after a seek. Kept out of line, so that the common case saves no
// registers.
[[gnu::noinline]] int WriteSlow(std::uint8_t*& data, std::int32_t& position, std::int32_t& size,
                                std::int32_t& capacity, bool owns, bool& writeFailed, void const* buffer, int n)
{
    if (!data || !buffer || n < 0 || position < 0)
        return 0;
    // Summed in 64 bits, so a position near INT32_MAX cannot wrap around and pass the capacity
    // test.
    std::int64_t end = std::int64_t(position) + n;
    if (end > INT32_MAX) {
        writeFailed = true;
        return 0;
    }
    if (end > capacity) {
        if (!owns) {
            writeFailed = true;
            return 0;
        }
        // Doubling keeps the number of reallocations low for many small writes: a full block of
        // 100 bytes grows to 200 for 8 more, but to 400 for 300 more.
        std::int64_t grown = std::max<std::int64_t>(end, std::int64_t(capacity) * 2);
        grown = std::min<std::int64_t>(grown, INT32_MAX);
        // The result goes to a local first, so the old block and its content survive when realloc
        // fails.
        auto* block = static_cast<std::uint8_t*>(std::realloc(data, std::size_t(grown)));
        if (!block) {
            writeFailed = true;
            return 0;
        }
        data = block;
        capacity = std::int32_t(grown);
    }
    // A write after a seek past the end leaves no stale bytes in the gap.
    if (position > size)
        std::memset(data + size, 0, std::size_t(position - size));
    if (n > 0)
        CopyField(data + position, buffer, std::size_t(n));
    position = std::int32_t(end);
    // A write inside the content moves the position but leaves the size, so overwriting a header
    // does not cut off what follows it.
    if (position > size)
        size = position;
    return n;
}
} // namespace

int GMemFile::Write(void const* buffer, int n)
{
    // The common case first: a field appended inside the block.
    if (m_data && buffer && n > 0 && m_position == m_size && m_position >= 0 && n <= m_capacity - m_position) {
        CopyField(m_data + m_position, buffer, std::size_t(n));
        m_position += n;
        m_size = m_position;
        return n;
    }
    return WriteSlow(m_data, m_position, m_size, m_capacity, m_owns, m_writeFailed, buffer, n);
}

std::int64_t GMemFile::Tell()
{
    return m_data ? m_position : 0;
}

int GMemFile::Seek(std::int64_t offset, int origin)
{
    if (!m_data)
        return -1;
    // Positions are 32-bit: only the low 32 bits of the offset count.
    std::int32_t low = std::int32_t(std::uint32_t(std::uint64_t(offset) & 0xFFFFFFFFu));
    // No origin checks the new position against the content. The sums below are made unsigned so
    // that they wrap instead of overflowing.
    if (origin == 0)
        m_position = low;
    else if (origin == 1)
        m_position = std::int32_t(std::uint32_t(m_position) + std::uint32_t(low));
    else if (origin == 2)
        m_position = std::int32_t(std::uint32_t(m_size) + std::uint32_t(low));
    return 0;
}

int GMemFile::GetC()
{
    if (!m_data || m_position < 0 || m_position >= m_size)
        return -1;
    return m_data[m_position++];
}

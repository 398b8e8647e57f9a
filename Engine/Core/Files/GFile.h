#pragma once

#include <cstdint>
#include <cstdio>

class GFileManager;

// The byte stream through which every loader and saver reads and writes.
// Values are written as they lie in memory, so the integers in the system's
// files are little-endian. Three kinds exist:
//   GFile          a stream over a file on disk (a buffered C stream);
//   GMemFile       a stream over a block of memory: every file that comes out
//                  of a pack, and the files written into a pack ("wp") or a
//                  zip archive ("wz") that is being built;
//   FileSizeObject stores nothing and counts the bytes written to it.
// Files handed out by a GFileManager are listed there as open; deleting one
// removes it from its manager's list.
//
// Every operation on a closed file is harmless: Read, Write and Tell give 0,
// Seek and GetC give -1, GetS gives 0.
class GFile
{
public:
    GFile();
    virtual ~GFile();

    // A file object owns its stream or block; copies would close or free it
    // twice, so files are not copied.
    GFile(GFile const&) = delete;
    GFile& operator=(GFile const&) = delete;

    // Opens the disk file with the C library's mode text ("rb", "wb", "r",
    // ...), closing what was open first. Disk paths resolve without regard to
    // case and with either separator. A name of 260 bytes or more is refused.
    virtual bool Open(char const* name, char const* mode);
    // Closes the stream. False when buffered data could not be written or an
    // earlier write failed, so a writer learns that its file is incomplete.
    virtual bool Close();
    // Bytes read.
    virtual int Read(void* buffer, int n);
    virtual int ReadA(void* buffer, int n);
    // 1 when the whole block was written, 0 otherwise (callers test for > 0).
    virtual int Write(void const* buffer, int n);
    virtual void Flush();
    virtual std::int64_t Tell();
    // Origin 0 start, 1 current position, 2 end; 0 on success.
    virtual int Seek(std::int64_t offset, int origin);
    // Next byte (0..255) or -1.
    virtual int GetC();
    // Reads one line into buffer, which must hold n + 1 bytes. The line keeps
    // one line feed at its end (CR LF and a lone CR become LF), except the
    // last line of data without a line end. Returns the bytes stored before
    // the terminator; 0 at the end of the data and for a line longer than n
    // bytes (the buffer then holds n bytes and no terminator).
    virtual int GetS(char* buffer, int n);
    virtual std::int32_t GetSize();
    virtual bool IsFile() const { return true; }
    virtual bool IsMemFile() const { return false; }
    virtual std::FILE* GetFILE() { return m_stream; }

    char const* GetName() const { return m_name; }
    // Writes the 16-bit tag little-endian; true when it was written.
    bool PutToken(std::uint16_t tag);
    // Reads 2 bytes; true when both were read and equal the tag. The position
    // advances by what was read whether or not the tag matched.
    bool TestToken(std::uint16_t tag);
    // POSIX cksum checksum of the whole content; the position is kept.
    std::uint32_t GetCRC();

    GFileManager* GetOwner() const { return m_owner; }
    void SetOwner(GFileManager* owner) { m_owner = owner; }

protected:
    // Copies the name; false when it does not fit the 260-byte buffer.
    bool SetName(char const* name);

    GFileManager* m_owner;
    std::FILE* m_stream;
    char m_name[260];
    bool m_writeFailed;
};

// A GFile over a memory block. The block is used in place, never copied.
// Modes "wz" and "wp" mark files that are being written into the zip archive
// or the pack that GFileMan is writing: their content is handed on when they
// are closed.
//
// A block that the file owns (malloc'd by it) grows when written past its
// end; a block that belongs to someone else bounds the writes: a write that
// does not fit writes nothing and returns 0, and the file then reports
// failure when it is closed.
class GMemFile : public GFile
{
public:
    GMemFile();
    ~GMemFile() override;

    // Loads the whole disk file into a block of its own (the disk file is
    // read whatever the mode, and never changed).
    bool Open(char const* name, char const* mode) override;
    // Opens on the block (the file owns it when owns is true, and frees it
    // with free on Close); the content is size bytes and writes may not go
    // beyond them. False for null data.
    virtual bool Open(void* data, std::int32_t size, bool owns);
    virtual void* GetPtr() { return m_data; }
    // data + position; null when closed.
    virtual void* GetCurPtr();

    // As Open (data, size, owns), on a block of capacity bytes of which the
    // first size hold content.
    bool OpenBlock(void* data, std::int32_t size, std::int32_t capacity, bool owns);
    // Empties an open file for writing anew: size and position 0, the block,
    // its capacity and its owner kept (a writer that makes many small files
    // one after another reuses one block). False when closed.
    bool Empty();

    bool Close() override;
    int Read(void* buffer, int n) override;
    int ReadA(void* buffer, int n) override { return Read(buffer, n); }
    int Write(void const* buffer, int n) override;
    std::int64_t Tell() override;
    int Seek(std::int64_t offset, int origin) override;
    int GetC() override;
    std::int32_t GetSize() override { return m_size; }
    bool IsMemFile() const override { return true; }
    std::FILE* GetFILE() override { return nullptr; }

    // The first two characters of the writing mode ("wz", "wp"), or "".
    void SetMode(char const* mode);
    char const* GetMode() const { return m_mode; }
    // The name under which a "wz" or "wp" file is delivered.
    bool SetFileName(char const* name) { return SetName(name); }

private:
    char m_mode[3];
    bool m_owns;
    std::uint8_t* m_data;
    std::int32_t m_position;
    std::int32_t m_size;
    std::int32_t m_capacity;
};

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif

// Counts the bytes written to it and stores nothing, so a writer can learn
// the size of what it would write. Through a GFile pointer its size is 0 and
// seeking fails; its own Seek always succeeds and its own GetSize is the
// count.
class FileSizeObject : public GFile
{
public:
    FileSizeObject() : m_count(0) {}

    bool Close() override { return true; }
    int Read(void*, int n) override
    {
        m_count += n;
        return 1;
    }
    int Write(void const*, int n) override
    {
        m_count += n;
        return 1;
    }
    std::int64_t Tell() override { return 0; }
    virtual int Seek(int, int) { return 1; }
    virtual std::int32_t GetSize() const { return m_count; }
    bool IsFile() const override { return true; }
    std::FILE* GetFILE() override { return nullptr; }

    void Reset() { m_count = 0; }

private:
    std::int32_t m_count;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

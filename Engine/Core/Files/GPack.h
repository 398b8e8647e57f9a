#pragma once

#include <cstdint>
#include <cstdio>

class GFile;
class GFileManager;
struct FIdx;

// A pack: one file that stands for one folder of the data tree and holds
// every file below it, optionally compressed. GPack reads the engine's own
// format; GZipPack (GZipPack.h) mounts zip archives through the same base:
// a pack overrides OpenPack, which registers every entry with its owner
// through GFileManager::RegisterFile, and GetFile, which hands one entry out
// as a memory file.
//
// Pack file layout (integers unsigned 32-bit little-endian):
//   0               1 byte   compressed flag: 0 = entries stored unchanged,
//                            otherwise every file entry is one zlib stream
//   1               4        index position
//   5               ...      entry bytes, back to back
//   index position  4        entry count N
//                   N times: name length L, L bytes of scrambled name,
//                            offset, size, stored size
//   file size - 4   4        trailer 44510 (bytes DE AD 00 00)
// Names use forward slashes, relative to the pack's folder, case kept, at
// most 255 bytes; a name ending in a slash is a folder entry (no bytes).
//
// Reading refuses (false, with a log line) a pack that is too short, has a
// bad trailer, an index position or count that does not fit the file, a
// name longer than 255 bytes, or an entry whose bytes lie outside the data
// area or whose size could not come out of its stored bytes.
class GPack
{
public:
    GPack();
    virtual ~GPack();
    GPack(GPack const&) = delete;
    GPack& operator=(GPack const&) = delete;

    // Reads the index and registers every entry with the owner (when one is
    // set) under its lower-cased name. folder is the folder the pack stands
    // for (lower case with slashes when it comes through RegisterPack).
    virtual bool OpenPack(char const* packFile, char const* folder);
    // A new GMemFile holding the entry's content (empty name); null when the
    // pack is not open or the entry cannot be read. An entry below
    // 6,000,000 bytes of a compressed pack whose shared-buffer flag is set is
    // decompressed into the process-wide plain-data buffer: its content
    // stays valid only until the next pack read into that buffer.
    virtual GFile* GetFile(FIdx* entry);

    void Release();
    char const* GetPath() const { return m_path; }
    char const* GetFName() const { return m_fileName; }
    GFileManager* GetOwner() const { return m_owner; }
    void SetOwner(GFileManager* owner) { m_owner = owner; }
    bool IsCompressed() const { return m_compressed; }
    bool UsesSharedBuffer() const { return m_useSharedBuffer; }
    void SetUseSharedBuffer(bool use) { m_useSharedBuffer = use; }

    // Packs the folder tree (files and folders, without names that begin with
    // a dot and without CVS folders); index names are prefix + the path
    // relative to folder. Returns the number of entries; 0 when the pack
    // cannot be written. The pack is written beside its target and moved in
    // place only when complete, so a failure never leaves a damaged pack
    // where a good one was.
    static std::int32_t Make(char const* packFile, char const* folder, bool compress, char const* prefix);
    // Writes every entry of the pack below the output folder; entries whose
    // names would leave the folder ("..", absolute names, drive letters,
    // backslashes) are refused. Returns 0; what happened goes into result
    // when one is given.
    struct ExtractResult
    {
        bool opened = false;     // the pack was read
        std::int32_t written = 0; // files and folders made
        std::int32_t failed = 0;  // entries that could not be written
        std::int32_t refused = 0; // entries whose names would leave the folder
    };
    static std::int32_t Extract(char const* packFile, char const* outputFolder, ExtractResult* result = nullptr);

protected:
    GFileManager* m_owner;
    std::FILE* m_stream;
    bool m_compressed;
    char m_path[260];
    char m_fileName[260];
    bool m_useSharedBuffer;
    std::uint32_t m_dataEnd; // end of the entry data area (the index position)
};

// Size of each of the two process-wide buffers.
constexpr std::int32_t PackSharedBufferSize = 6000000;
// Largest compressed form of a file written in mode "wp".
constexpr std::int32_t PackWriteLimit = 4000000;

// The compressed-data buffer: stored bytes of a compressed entry being read,
// the compressed output of a "wp" file being closed.
std::uint8_t* PackCompressedBuffer();
// The plain-data buffer: content of a decompressed entry, the block of every
// "wz" or "wp" file being written, scratch for GPack::Make.
std::uint8_t* PackPlainBuffer();

// The name transform of the pack index: each byte XOR a byte computed from
// the length, the byte's position and the entry number; its own inverse.
char* ScramblePackEntryName(char* name, std::int32_t length, std::int32_t entry);

// zlib-format compression of a whole buffer at level 1 (what compress2 at
// level 1 stores, readable by any zlib decoder). Returns the compressed
// length, 0 when it does not fit capacity.
std::size_t PackCompress(void const* source, std::size_t size, void* dest, std::size_t capacity);
// Decompresses one whole zlib stream; true only when it yields exactly size
// bytes.
bool PackUncompress(void const* source, std::size_t storedSize, void* dest, std::size_t size);

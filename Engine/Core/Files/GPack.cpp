/*
 * Reads, builds and unpacks single-file packs, and writes a pack one delivered file at a time. A
 * pack is a five-byte header, the entries' bytes, an index of scrambled names with offsets and
 * sizes, and a trailer. OpenPack checks the whole index before it registers entries with the
 * owning manager, and GetFile later reads one entry's bytes through the stream that OpenPack left
 * open. Make and the CreatePAK, DeliverPackFile, ClosePAK sequence both write data first, then
 * share WriteIndex and FinishPack, so the target is replaced only by a completed pack. Compression
 * and reading share two process-wide buffers.
 */
#include "Core/Files/GPack.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Files/PlatformFiles.h"
#include "Platform/Window/MessageBox.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The last four bytes of a pack. WriteIndex puts it after the index, and OpenPack refuses a file
// that does not end with it.
constexpr std::uint32_t PackTrailer = 44510;
// One byte that tells whether entries are compressed, then the four-byte index position. Entry
// data starts right after it, so no valid offset is below 5.
constexpr std::uint32_t PackHeaderSize = 5;
// A file entry of a compressed pack is one zlib stream; deflate cannot expand
// its input more than 1032-fold, so a size beyond that of its stored bytes is
// a lie that must not be allocated.
constexpr std::uint64_t MaxInflateRatio = 1032;

[[noreturn]] void OutOfMemory()
{
    ShowMessageBox("Not Enough Memory", "Error!!!", MessageBoxOk | MessageBoxIconError);
    std::exit(1);
}

// Allocates each buffer on first use and keeps it for the life of the process. Index 0 holds
// compressed bytes and index 1 plain content; callers must not free the result, and each use
// overwrites what the previous one left there.
std::uint8_t* SharedBuffer(int which)
{
    static std::uint8_t* buffers[2] = {nullptr, nullptr};
    if (!buffers[which]) {
        // One zero byte more than the content can use: a decompressed entry
        // is followed by a terminator.
        buffers[which] = static_cast<std::uint8_t*>(std::calloc(std::size_t(PackSharedBufferSize) + 1, 1));
        if (!buffers[which])
            OutOfMemory();
    }
    return buffers[which];
}

// Builds the value from single bytes, lowest first, so it depends on neither alignment nor the
// byte order of the machine: 04 01 00 00 gives 260.
std::uint32_t GetU32(std::uint8_t const* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

bool WriteU32(std::FILE* f, std::uint32_t v)
{
    std::uint8_t b[4];
    PutU32(b, v);
    return std::fwrite(b, 4, 1, f) == 1;
}

// Copies into a buffer that must hold 260 bytes. A null source counts as an empty string; 259
// characters still fit, and a longer source leaves dest empty and returns false instead of being
// cut.
bool CopyName(char* dest, char const* src)
{
    if (!src)
        src = "";
    std::size_t len = std::strlen(src);
    if (len >= 260) {
        dest[0] = 0;
        return false;
    }
    std::memcpy(dest, src, len + 1);
    return true;
}

// One compressor per thread, created on first use at level 1 and freed when the thread ends, so
// threads do not share libdeflate's working state.
libdeflate_compressor* Compressor()
{
    thread_local struct Holder
    {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        ~Holder() { libdeflate_free_compressor(c); }
    } holder;
    return holder.c;
}

libdeflate_decompressor* Decompressor()
{
    thread_local struct Holder
    {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(d); }
    } holder;
    return holder.d;
}

// One entry of a pack being written.
struct PendingEntry
{
    std::string name;
    // Position of the entry's bytes from the start of the pack, header included.
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t storedSize;
};

// Writes the index of the entries and the trailer, and patches the index
// position at byte 1. nameOf turns a recorded name into its index name.
template <class NameOf>
bool WriteIndex(std::FILE* f, std::uint64_t indexPosition, std::vector<PendingEntry> const& entries, NameOf nameOf)
{
    // The header has four bytes for this position, so an index starting beyond 4 GB cannot be
    // recorded.
    if (indexPosition > 0xFFFFFFFFu)
        return false;
    // The index goes wherever the stream stands, so the caller must have written exactly the bytes
    // that indexPosition counts.
    bool ok = WriteU32(f, std::uint32_t(entries.size()));
    for (std::size_t k = 0; ok && k < entries.size(); ++k) {
        std::string name = nameOf(entries[k].name);
        // The scramble depends on the entry's place in the index. OpenPack uses its own running
        // count to undo it, so k must be the position actually written.
        ScramblePackEntryName(name.data(), std::int32_t(name.size()), std::int32_t(k));
        ok = WriteU32(f, std::uint32_t(name.size())) && (name.empty() || std::fwrite(name.data(), name.size(), 1, f) == 1) &&
             WriteU32(f, entries[k].offset) && WriteU32(f, entries[k].size) && WriteU32(f, entries[k].storedSize);
    }
    ok = ok && WriteU32(f, PackTrailer);
    // Patched last: until then the header holds position 0, which OpenPack refuses because it lies
    // inside the header.
    ok = ok && fseeko(f, 1, SEEK_SET) == 0 && WriteU32(f, std::uint32_t(indexPosition));
    return ok;
}

// Finishes a pack written under a temporary name: closes it and, when
// everything was written, moves it over the target; otherwise removes it.
bool FinishPack(std::FILE* f, bool ok, std::string const& temp, std::string const& target)
{
    // fclose comes first in the expression so that the file is closed even after an earlier
    // failure. Its result counts because buffered bytes may fail to reach the disk only at this
    // point.
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = PlatformReplaceFile(temp.c_str(), target.c_str());
    // Also reached when the move itself failed, so the temporary file is not left behind.
    if (!ok) {
        PlatformDeleteFile(temp.c_str());
        GFileManager::LogFileError("ERROR: could not write the pack %s\n", target.c_str());
    }
    return ok;
}

// Process-wide state of the pack written file by file (CreatePAK, ClosePAK).
std::vector<PendingEntry> gPakEntries;
// Where the next entry's bytes will go; it advances only after a complete write.
std::uint64_t gPakOffset = 0;
// Once set, ClosePAK discards the pack instead of finishing it.
bool gPakFailed = false;

// Collects a folder tree for GPack::Make.
struct MakeState
{
    std::string temp; // the pack being written, never packed into itself
    std::FILE* out;
    bool compress;
    // Running end of the written data, kept in 64 bits so that passing 4 GB is noticed before a
    // value is narrowed for the index.
    std::uint64_t offset;
    std::vector<PendingEntry> entries;
    // Set when the pack cannot be completed; it stops the walk at each level of the recursion.
    bool failed;
};

// Accepts files up to 2 GB minus one byte, since entry sizes must fit a signed 32-bit number when
// read back.
bool ReadWholeFile(std::string const& path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = PlatformOpenFile(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    off_t size = ok ? ftello(f) : -1;
    ok = ok && size >= 0 && size <= off_t(0x7FFFFFFF) && fseeko(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(std::size_t(size));
        // fread returns 0 for a zero-length item, so an empty file has to be accepted without
        // calling it.
        ok = size == 0 || std::fread(bytes.data(), std::size_t(size), 1, f) == 1;
    }
    std::fclose(f);
    return ok;
}

// Walks the tree depth first, appending file bytes to the pack and one record per file or folder.
// A folder's record comes before those of its content. Unreadable files and overlong paths are
// skipped with a warning, while a compression or write failure ends the whole walk through
// s.failed.
void CollectFolder(MakeState& s, std::string folder)
{
    folder += '/';
    if (folder.find("/CVS") != std::string::npos)
        return;
    PlatformFindData d;
    PlatformFind* find = PlatformFindFirst((folder + "*.*").c_str(), d);
    if (!find)
        return;
    do {
        if (s.failed)
            break;
        // Leaves out the "." and ".." entries, which would make the recursion endless, and with
        // them other names that start with a dot.
        if (d.name[0] == '.')
            continue;
        std::string full = folder + d.name;
        if (full.find("/CVS") != std::string::npos)
            continue;
        if (full.size() > 259) {
            // Past the path limit (this also ends folder links that loop).
            GFileManager::LogFileError("WARNING path too long, not packed: %s\n", full.c_str());
            continue;
        }
        if (!d.isDirectory && PlatformSameFile(full.c_str(), s.temp.c_str()))
            continue;
        if (d.isDirectory) {
            // A folder is recorded by its trailing slash and zero sizes; it takes no space in the
            // data area.
            s.entries.push_back({full + "/", std::uint32_t(s.offset), 0, 0});
            CollectFolder(s, full);
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeFile(full, bytes)) {
            GFileManager::LogFileError("WARNING could not read %s; it is not packed\n", full.c_str());
            continue;
        }
        std::uint8_t const* stored = bytes.data();
        std::size_t storedSize = bytes.size();
        std::vector<std::uint8_t> big;
        if (s.compress) {
            std::uint8_t* dest = PackPlainBuffer();
            std::size_t capacity = std::size_t(PackSharedBufferSize);
            // Larger inputs get an output buffer of their own, sized by libdeflate's upper bound,
            // so the result is not limited by the shared buffer.
            if (bytes.size() > 5499999) {
                big.resize(libdeflate_zlib_compress_bound(Compressor(), bytes.size()));
                dest = big.data();
                capacity = big.size();
            }
            storedSize = PackCompress(bytes.data(), bytes.size(), dest, capacity);
            // libdeflate returns 0 when the output does not fit. Even an empty file gives a
            // non-empty zlib stream, so 0 cannot be mistaken for a valid result.
            if (storedSize == 0) {
                s.failed = true;
                break;
            }
            stored = dest;
        }
        // The sum is formed before anything is written, so offsets stay within 32 bits. With no
        // stored bytes, as for an empty file in an uncompressed pack, fwrite is skipped because it
        // would report 0 items.
        if (s.offset + storedSize > 0xFFFFFFFFu || (storedSize && std::fwrite(stored, storedSize, 1, s.out) != 1)) {
            s.failed = true;
            break;
        }
        s.entries.push_back({full, std::uint32_t(s.offset), std::uint32_t(bytes.size()), std::uint32_t(storedSize)});
        s.offset += storedSize;
    } while (PlatformFindNext(find, d));
    PlatformFindClose(find);
}

// An entry name that stays inside the folder it is written below.
bool SafeRelativeName(char const* name)
{
    if (!name[0] || name[0] == '/' || std::strchr(name, '\\') || std::strchr(name, ':'))
        return false;
    char const* p = name;
    while (*p) {
        char const* end = std::strchr(p, '/');
        std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        if ((len == 2 && p[0] == '.' && p[1] == '.') || (len == 1 && p[0] == '.'))
            return false;
        if (!end)
            break;
        p = end + 1;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- helpers

std::uint8_t* PackCompressedBuffer()
{
    return SharedBuffer(0);
}

std::uint8_t* PackPlainBuffer()
{
    return SharedBuffer(1);
}

// XORs each byte with a key made from the name length, the byte's position and the entry's number,
// so the same call with the same arguments both scrambles and restores. For length 1, position 0
// and entry 0, mix is 0x144, the key is 0x44 ^ 0x01 = 0x45, and 'a' (0x61) becomes 0x24. Changing
// any constant would make existing packs unreadable.
char* ScramblePackEntryName(char* name, std::int32_t length, std::int32_t entry)
{
    if (!name || length <= 0)
        return name;
    for (std::int32_t i = 0; i < length; ++i) {
        std::uint32_t mix = std::uint32_t(length) * 0x9Du + std::uint32_t(i) * 0x3Bu + std::uint32_t(entry) * 0xC5u + 0xA7u;
        name[i] = char(std::uint8_t(name[i]) ^ std::uint8_t(mix ^ (mix >> 8)));
    }
    return name;
}

// Returns the size of the zlib stream, or 0 when it does not fit in capacity.
std::size_t PackCompress(void const* source, std::size_t size, void* dest, std::size_t capacity)
{
    return libdeflate_zlib_compress(Compressor(), source, size, dest, capacity);
}

// Passing no place for the actual size makes libdeflate demand exactly size bytes of output, so a
// stream that yields fewer or more is a failure too.
bool PackUncompress(void const* source, std::size_t storedSize, void* dest, std::size_t size)
{
    return libdeflate_zlib_decompress(Decompressor(), source, storedSize, dest, size, nullptr) == LIBDEFLATE_SUCCESS;
}

// ---------------------------------------------------------------- reader

GPack::GPack() : m_owner(nullptr), m_stream(nullptr), m_compressed(false), m_useSharedBuffer(true), m_dataEnd(0)
{
    m_path[0] = 0;
    m_fileName[0] = 0;
}

GPack::~GPack()
{
    Release();
}

void GPack::Release()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

// Refusals leave nothing registered: entries are collected in a local list and handed to the owner
// only after the last one has been checked. The stream is likewise kept only on success.
bool GPack::OpenPack(char const* packFile, char const* folder)
{
    Release();
    if (!CopyName(m_fileName, packFile) || !CopyName(m_path, folder)) {
        GFileManager::LogFileError("ERROR: pack path too long: %s\n", packFile ? packFile : "");
        return false;
    }
    std::FILE* f = PlatformOpenFile(m_fileName, "rb");
    if (!f)
        return false;
    auto refuse = [&](char const* why) {
        GFileManager::LogFileError("ERROR: %s is not a valid pack: %s\n", m_fileName, why);
        std::fclose(f);
        return false;
    };
    if (fseeko(f, 0, SEEK_END) != 0)
        return refuse("cannot seek");
    off_t fileSize = ftello(f);
    // The smallest pack is 13 bytes: the header, an entry count of zero and the trailer.
    if (fileSize < off_t(PackHeaderSize + 8))
        return refuse("too short");
    if (fileSize > off_t(0xFFFFFFFFu))
        return refuse("larger than 4 GB");
    std::uint8_t word[4];
    std::uint8_t header[PackHeaderSize];
    if (fseeko(f, fileSize - 4, SEEK_SET) != 0 || std::fread(word, 4, 1, f) != 1 || GetU32(word) != PackTrailer)
        return refuse("bad trailer");
    if (fseeko(f, 0, SEEK_SET) != 0 || std::fread(header, PackHeaderSize, 1, f) != 1)
        return refuse("cannot read the header");
    bool compressed = header[0] != 0;
    std::uint64_t indexPosition = GetU32(header + 1);
    std::uint64_t indexEnd = std::uint64_t(fileSize) - 4;
    // The index must start after the header and leave room for its four-byte count before the
    // trailer.
    if (indexPosition < PackHeaderSize || indexPosition + 4 > indexEnd)
        return refuse("index position outside the file");

    // The whole index is read at once and parsed within its bounds.
    std::vector<std::uint8_t> index(std::size_t(indexEnd - indexPosition));
    if (fseeko(f, off_t(indexPosition), SEEK_SET) != 0 || std::fread(index.data(), index.size(), 1, f) != 1)
        return refuse("cannot read the index");
    std::uint32_t count = GetU32(index.data());
    std::size_t at = 4;
    // An entry takes at least 16 bytes, four for the name length and twelve for the three numbers.
    // A count of 10 thus needs 160 bytes, and a false count is refused before memory is reserved
    // for it.
    if (std::uint64_t(count) * 16 > index.size() - at)
        return refuse("entry count does not fit the index");

    std::vector<FIdx*> entries;
    entries.reserve(count);
    auto discard = [&](char const* why) {
        for (FIdx* e : entries)
            delete e;
        return refuse(why);
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        // The position never passes the end of the index, so this unsigned subtraction cannot
        // wrap.
        if (index.size() - at < 4)
            return discard("index cut short");
        std::uint32_t length = GetU32(index.data() + at);
        at += 4;
        if (length > 255)
            return discard("entry name longer than 255 bytes");
        if (index.size() - at < std::size_t(length) + 12)
            return discard("index cut short");
        auto* e = new FIdx;
        // Listed before its fields are filled, so discard frees it if a later check fails.
        entries.push_back(e);
        std::memcpy(e->name, index.data() + at, length);
        e->name[length] = 0;
        ScramblePackEntryName(e->name, std::int32_t(length), std::int32_t(k));
        at += length;
        // Checked after unscrambling, because an embedded zero would silently shorten the name for
        // all string functions.
        if (std::strlen(e->name) != length)
            return discard("entry name holds a zero byte");
        e->pack = this;
        e->index = std::int32_t(k);
        e->offset = GetU32(index.data() + at);
        e->size = GetU32(index.data() + at + 4);
        e->storedSize = GetU32(index.data() + at + 8);
        at += 12;
        // The space an entry takes in the file is its stored size in a compressed pack and its
        // content size otherwise. Entries without bytes skip the range check, so the offset of a
        // folder does not matter.
        std::uint64_t bytes = compressed ? e->storedSize : e->size;
        if (bytes && (e->offset < PackHeaderSize || std::uint64_t(e->offset) + bytes > indexPosition))
            return discard("entry data outside the data area");
        // With 10 stored bytes, for example, the largest accepted size is 10 * 1032 + 64 = 10384.
        if (compressed && e->size && std::uint64_t(e->size) > std::uint64_t(e->storedSize) * MaxInflateRatio + 64)
            return discard("entry size cannot come out of its stored bytes");
        // GetFile passes the size on as a signed 32-bit number.
        if (e->size > 0x7FFFFFFFu)
            return discard("entry larger than 2 GB");
    }

    m_stream = f;
    m_compressed = compressed;
    m_dataEnd = std::uint32_t(indexPosition);
    std::size_t pathLength = std::strlen(m_path);
    for (FIdx* e : entries) {
        // Folder prefix and name together must stay within the 259-character path limit. Without
        // an owner nobody would take the entries, so they are deleted here; SetOwner therefore has
        // to come before OpenPack.
        if (pathLength + std::strlen(e->name) > 259 || !m_owner) {
            if (m_owner)
                GFileManager::LogFileError("WARNING pack entry path too long, skipped: %s%s\n", m_path, e->name);
            delete e;
            continue;
        }
        // Lower-cased in a copy, so that the entry keeps its name as stored. The name is at most
        // 255 bytes, which fits with its terminator.
        char lower[256];
        std::memcpy(lower, e->name, std::strlen(e->name) + 1);
        m_owner->RegisterFile(LowerPath(lower), e);
    }
    return true;
}

// Returns a new memory file that the caller must delete, or null when the pack is not open or the
// entry cannot be read. Content is followed by a zero byte that is not counted in its size.
// Compressed entries may be unpacked into the shared plain buffer, where the next use of that
// buffer overwrites them.
GFile* GPack::GetFile(FIdx* entry)
{
    if (!m_stream || !entry)
        return nullptr;
    std::uint32_t size = entry->size;
    std::uint32_t n = m_compressed ? entry->storedSize : size;
    // A failed seek matters only if there are bytes to read.
    if (fseeko(m_stream, off_t(entry->offset), SEEK_SET) != 0 && n) {
        GFileManager::LogFileError("ERROR: cannot seek to %s in %s\n", entry->name, m_fileName);
        return nullptr;
    }
    auto* file = new GMemFile;
    if (!m_compressed) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(std::size_t(size) + 1));
        if (!block)
            OutOfMemory();
        if (size && std::fread(block, size, 1, m_stream) != 1) {
            std::free(block);
            delete file;
            GFileManager::LogFileError("ERROR: %s in %s is cut short\n", entry->name, m_fileName);
            return nullptr;
        }
        block[size] = 0;
        file->Open(block, std::int32_t(size), true);
        return file;
    }

    std::uint8_t* stored = PackCompressedBuffer();
    std::uint8_t* ownStored = nullptr;
    // Stored bytes that would not fit the shared buffer get a block of their own, freed as soon as
    // unpacking is over.
    if (n >= std::uint32_t(PackSharedBufferSize)) {
        ownStored = static_cast<std::uint8_t*>(std::malloc(n));
        if (!ownStored)
            OutOfMemory();
        stored = ownStored;
    }
    bool ok = n == 0 || std::fread(stored, n, 1, m_stream) == 1;
    std::uint8_t* content = nullptr;
    // Decides who owns the content: the shared buffer must not be freed, an allocated block must
    // be. Both the failure path and the final Open call depend on it.
    bool shared = size < std::uint32_t(PackSharedBufferSize) && m_useSharedBuffer;
    if (ok) {
        if (shared) {
            content = PackPlainBuffer();
        } else {
            content = static_cast<std::uint8_t*>(std::malloc(std::size_t(size) + 1));
            if (!content)
                OutOfMemory();
        }
        // Folder entries have neither stored bytes nor content.
        ok = (n == 0 && size == 0) || PackUncompress(stored, n, content, size);
        if (ok)
            content[size] = 0;
    }
    std::free(ownStored);
    if (!ok) {
        if (!shared)
            std::free(content);
        delete file;
        GFileManager::LogFileError("ERROR: %s in %s is damaged\n", entry->name, m_fileName);
        return nullptr;
    }
    // The last argument is true only for a block allocated here, matching the uncompressed case
    // above.
    file->Open(content, std::int32_t(size), !shared);
    return file;
}

// ---------------------------------------------------------------- Make

std::int32_t GPack::Make(char const* packFile, char const* folder, bool compress, char const* prefix)
{
    if (!packFile || !*packFile || !folder)
        return 0;
    std::string target = PlatformResolvePath(packFile);
    std::string temp = PlatformTemporaryNameFor(packFile);
    // The offset starts behind the header, which is written next with an index position of zero
    // for WriteIndex to fill in.
    MakeState s{temp, std::fopen(temp.c_str(), "wb"), compress, PackHeaderSize, {}, false};
    if (!s.out) {
        GFileManager::LogFileError("ERROR: cannot create the pack %s\n", packFile);
        return 0;
    }
    std::uint8_t header[PackHeaderSize] = {std::uint8_t(compress ? 1 : 0), 0, 0, 0, 0};
    s.failed = std::fwrite(header, PackHeaderSize, 1, s.out) != 1;
    std::string base(folder);
    if (!s.failed)
        CollectFolder(s, base);

    std::string namePrefix = prefix ? prefix : "";
    // CollectFolder adds one slash to the folder, so that is cut as well: for "data", the name
    // "data/a/b.txt" loses 5 characters and becomes "a/b.txt".
    std::size_t cut = base.size() + 1;
    std::vector<PendingEntry> kept;
    kept.reserve(s.entries.size());
    for (auto& e : s.entries) {
        std::string name = namePrefix + (e.name.size() > cut ? e.name.substr(cut) : std::string());
        if (name.size() > 255) {
            GFileManager::LogFileError("WARNING pack entry name longer than 255 bytes, skipped: %s\n", name.c_str());
            // The bytes of a skipped entry stay in the data area; the other offsets remain right
            // because they are absolute.
            continue;
        }
        kept.push_back({name, e.offset, e.size, e.storedSize});
    }
    bool ok = !s.failed && WriteIndex(s.out, s.offset, kept, [](std::string const& n) { return n; });
    if (!FinishPack(s.out, ok, temp, target))
        return 0;
    return std::int32_t(kept.size());
}

// ---------------------------------------------------------------- Extract

std::int32_t GPack::Extract(char const* packFile, char const* outputFolder, ExtractResult* result)
{
    ExtractResult local_result;
    ExtractResult& r = result ? *result : local_result;
    r = ExtractResult{};
    if (!packFile || !outputFolder)
        return 0;
    // A private manager receives the entries, so extracting does not touch the path space of the
    // global ones.
    GFileManager local;
    GPack pack;
    pack.SetOwner(&local);
    if (!pack.OpenPack(packFile, ""))
        return 0;
    r.opened = true;
    DynamicArray<FIdx*> entries;
    local.ListEntries(entries);
    std::string folder(outputFolder);
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    for (int i = 0; i < entries.Size(); ++i) {
        FIdx* e = entries[i];
        if (!SafeRelativeName(e->name)) {
            GFileManager::LogFileError("WARNING pack entry %s would leave %s; not extracted\n", e->name, outputFolder);
            ++r.refused;
            continue;
        }
        std::string out = folder.empty() ? std::string(e->name) : folder + "/" + e->name;
        GFile* file = pack.GetFile(e);
        if (!file) {
            ++r.failed;
            continue;
        }
        auto* mem = static_cast<GMemFile*>(file);
        if (mem->GetSize() < 1) {
            if (PlatformCreateDirectories(out.c_str()))
                ++r.written;
            else
                ++r.failed;
        } else {
            // A file's folder may have no entry of its own, or a later one, so it is created
            // before writing.
            std::size_t slash = out.find_last_of('/');
            if (slash != std::string::npos && slash > 0)
                PlatformCreateDirectories(out.substr(0, slash).c_str());
            if (!PlatformWriteFileAtomically(out.c_str(), mem->GetPtr(), std::size_t(mem->GetSize()))) {
                GFileManager::LogFileError("ERROR: could not write %s\n", out.c_str());
                ++r.failed;
            } else
                ++r.written;
        }
        delete file;
    }
    return 0;
}

// ---------------------------------------------------------------- file-by-file packing

bool GFileManager::CreatePAK(char const* packFile)
{
    if (m_pakFile)
        ClosePAK();
    if (!packFile || !*packFile || std::strlen(packFile) >= sizeof(m_pakTarget))
        return false;
    std::memcpy(m_pakTarget, packFile, std::strlen(packFile) + 1);
    SlashPath(m_pakTarget);
    std::string temp = PlatformTemporaryNameFor(m_pakTarget);
    if (temp.size() >= sizeof(m_pakTemp))
        return false;
    std::memcpy(m_pakTemp, temp.c_str(), temp.size() + 1);
    gPakEntries.clear();
    gPakOffset = 0;
    gPakFailed = false;
    m_pakFile = std::fopen(m_pakTemp, "wb");
    if (!m_pakFile) {
        LogFileError("ERROR: cannot create the pack %s\n", m_pakTarget);
        return false;
    }
    // The flag is always 1 because DeliverPackFile compresses whatever it stores.
    std::uint8_t header[PackHeaderSize] = {1, 0, 0, 0, 0};
    // The failure is only noted here; ClosePAK then removes the temporary file and returns false.
    if (std::fwrite(header, PackHeaderSize, 1, m_pakFile) != 1)
        gPakFailed = true;
    gPakOffset = PackHeaderSize;
    return true;
}

bool GFileManager::ClosePAK()
{
    if (!m_pakFile)
        return false;
    // Entries were recorded under their full names, and only the last part goes into the index. A
    // backslash takes precedence over a slash as the place to cut.
    auto baseName = [](std::string const& n) {
        std::size_t cut = n.find_last_of('\\');
        if (cut == std::string::npos)
            cut = n.find_last_of('/');
        return cut == std::string::npos ? n : n.substr(cut + 1);
    };
    bool ok = !gPakFailed && WriteIndex(m_pakFile, gPakOffset, gPakEntries, baseName);
    ok = FinishPack(m_pakFile, ok, m_pakTemp, m_pakTarget);
    // FinishPack has closed the stream whether or not it succeeded, so the pointer is dropped in
    // both cases.
    m_pakFile = nullptr;
    gPakEntries.clear();
    gPakOffset = 0;
    gPakFailed = false;
    return ok;
}

// Appends one compressed file to the open pack and records it for ClosePAK. A refusal before the
// write leaves the pack as it was, and further files can still be added.
bool GFileManager::DeliverPackFile(char const* name, void const* data, std::int32_t size)
{
    if (!m_pakFile) {
        LogFileError("ERROR: %s was not stored: no pack is being written\n", name);
        return false;
    }
    std::string base(name);
    std::size_t cut = base.find_last_of('/');
    if (cut != std::string::npos)
        base = base.substr(cut + 1);
    // Tests the part behind the last slash; a name that ends in a slash has none and is refused.
    if (base.size() > 255 || base.empty()) {
        LogFileError("ERROR: %s was not stored: its name does not fit a pack\n", name);
        return false;
    }
    std::size_t stored = PackCompress(data, std::size_t(size), PackCompressedBuffer(), std::size_t(PackWriteLimit));
    if (stored == 0) {
        LogFileError("ERROR: %s was not stored: its compressed form exceeds %d bytes\n", name, PackWriteLimit);
        return false;
    }
    // A partial write would put later bytes at positions that no longer match gPakOffset, so the
    // whole pack is marked as failed.
    if (gPakOffset + stored > 0xFFFFFFFFu || std::fwrite(PackCompressedBuffer(), stored, 1, m_pakFile) != 1) {
        LogFileError("ERROR: %s was not stored: the pack could not be written\n", name);
        gPakFailed = true;
        return false;
    }
    gPakEntries.push_back({name, std::uint32_t(gPakOffset), std::uint32_t(size), std::uint32_t(stored)});
    gPakOffset += stored;
    return true;
}

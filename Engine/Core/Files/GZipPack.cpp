/*
 * Mounts a zip archive and hands out its entries as memory files through one minizip handle, kept
 * in m_zip. OpenPack checks the end of the archive, walks the whole central directory and then
 * gives the owner one FIdx per entry, holding that entry's directory position and number. GetFile
 * takes such an FIdx back, jumps to the position and reads the content into the shared plain-data
 * buffer or a heap block. OpenPack must therefore come first, and because the handle has a single
 * current entry, calls on one pack must not overlap.
 */
#include "Core/Files/GZipPack.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Files/PlatformFiles.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Deflate cannot expand its input by more than this factor (a run of
// 258-byte matches coded in two bits each), so a larger stated size can only
// come from a damaged or hostile directory.
constexpr std::uint64_t MaxInflateRatio = 1032;

// Replaces only the open callback of minizip's stdio set, so it must return a FILE* that the
// remaining read, seek and close callbacks can use. Any mode other than plain reading gets null,
// which minizip takes as a failed open.
voidpf ZCALLBACK OpenResolved(voidpf, char const* filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return PlatformOpenFile(filename, "rb");
}

// Fills one of the 260-byte path fields: at most 259 characters plus the terminator. A null source
// becomes an empty string; a longer one is not cut short but leaves dest empty and returns false.
bool CopyName(char* dest, char const* src)
{
    std::size_t const n = src ? std::strlen(src) : 0;
    if (n >= 260) {
        dest[0] = 0;
        return false;
    }
    if (n)
        std::memcpy(dest, src, n);
    dest[n] = 0;
    return true;
}

// Reads exactly size bytes of the open entry into dest and checks that the
// entry ends there with a good CRC.
bool ReadWholeEntry(unzFile zf, std::uint8_t* dest, std::uint32_t size)
{
    std::uint32_t done = 0;
    while (done < size) {
        // Chunks of at most 1 GiB keep the byte count within the int that minizip returns, where
        // negative values mean errors.
        unsigned const chunk = static_cast<unsigned>(std::min<std::uint32_t>(size - done, 1u << 30));
        int const got = unzReadCurrentFile(zf, dest + done, chunk);
        if (got <= 0)
            return false;
        done += static_cast<std::uint32_t>(got);
    }
    // Asking for one more byte must give 0; a 1 here means the entry holds more than its directory
    // size says.
    std::uint8_t extra;
    if (unzReadCurrentFile(zf, &extra, 1) != 0)
        return false;
    // Closing checks the CRC once the whole content has been read.
    return unzCloseCurrentFile(zf) == UNZ_OK;
}

// True when the archive ends with a complete end-of-central-directory
// record (and its comment). minizip reads a record cut short by the end of
// the file as if the missing bytes were there, so a truncated archive is
// caught here.
bool HasCompleteEndRecord(char const* path)
{
    std::FILE* f = PlatformOpenFile(path, "rb");
    if (!f)
        return false;
    std::vector<std::uint8_t> tail;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    bool ok = false;
    if (size >= 22) {
        // The record has 22 fixed bytes and a comment of at most 65535, so its start must lie
        // within this tail.
        long const want = std::min<long>(size, 22 + 0xFFFF);
        tail.resize(static_cast<std::size_t>(want));
        if (std::fseek(f, size - want, SEEK_SET) == 0 && std::fread(tail.data(), 1, tail.size(), f) == tail.size()) {
            // Scans backwards, and the signature nearest the end decides. With a 100-byte tail and
            // the signature at 70, a comment length of 8 fits (70 + 22 + 8 = 100), while 9 would
            // run past the end.
            for (long i = want - 22; i >= 0 && !ok; --i) {
                std::uint8_t const* r = tail.data() + i;
                if (r[0] == 'P' && r[1] == 'K' && r[2] == 5 && r[3] == 6) {
                    long const comment = r[20] | (r[21] << 8);
                    ok = i + 22 + comment <= want;
                    break;
                }
            }
        }
    }
    std::fclose(f);
    return ok;
}

} // namespace

GZipPack::GZipPack() : m_zip(nullptr) {}

GZipPack::~GZipPack()
{
    if (m_zip) {
        unzCloseCurrentFile(static_cast<unzFile>(m_zip));
        unzClose(static_cast<unzFile>(m_zip));
        m_zip = nullptr;
    }
}

bool GZipPack::OpenPack(char const* archiveFile, char const* folder)
{
    if (!CopyName(m_fileName, archiveFile) || !CopyName(m_path, folder)) {
        GFileManager::LogFileError("ERROR: zip archive path too long\n");
        return false;
    }
    if (m_zip)
        return true;

    zlib_filefunc_def io;
    fill_fopen_filefunc(&io);
    io.zopen_file = OpenResolved;
    unzFile zf = HasCompleteEndRecord(m_fileName) ? unzOpen2(m_fileName, &io) : nullptr;
    if (!zf) {
        GFileManager::LogFileError("ERROR: cannot open zip archive %s\n", m_fileName);
        return false;
    }
    m_zip = zf;

    unz_global_info global;
    if (unzGetGlobalInfo(zf, &global) != UNZ_OK || global.number_entry < 1) {
        GFileManager::LogFileError("ERROR: zip archive %s has no entries\n", m_fileName);
        return false;
    }
    std::uint64_t archiveSize = 0;
    PlatformFileStat(m_fileName, &archiveSize, nullptr);

    // Read and check the whole directory first; register only a sound one,
    // so that a refused archive leaves nothing behind in the owner.
    std::vector<std::unique_ptr<FIdx>> entries;
    // Runs parallel to entries: keys[i] is the lookup name of entries[i].
    std::vector<std::string> keys;
    int rc = unzGoToFirstFile(zf);
    for (std::int32_t k = 0; rc == UNZ_OK; ++k) {
        unz_file_info64 info;
        char name[256];
        if (unzGetCurrentFileInfo64(zf, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        unz_file_pos pos;
        if (unzGetFilePos(zf, &pos) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        // The order of these tests matters: the name length is bounded before memchr scans the
        // buffer, and the stored size is bounded by the archive size before it is multiplied. A
        // deflated entry of 10 stored bytes may claim at most 10 * 1032 + 1032 = 11352 bytes.
        // Stored entries with flag bit 0 (encrypted) skip the equality test because their stored
        // bytes include an encryption header.
        char const* problem = nullptr;
        if (info.size_filename == 0 || info.size_filename > 255)
            problem = "a name that is empty or longer than 255 bytes";
        else if (std::memchr(name, 0, info.size_filename))
            problem = "a name with a zero byte";
        else if (info.uncompressed_size >= 0x7FFFFFFFu || pos.pos_in_zip_directory > 0xFFFFFFFFu)
            problem = "an entry too large";
        else if (info.compressed_size > archiveSize)
            problem = "an entry larger than the archive";
        else if (info.compression_method == 0 && !(info.flag & 1) && info.uncompressed_size != info.compressed_size)
            problem = "a stored entry whose sizes differ";
        else if (info.compression_method == Z_DEFLATED &&
                 info.uncompressed_size > info.compressed_size * MaxInflateRatio + MaxInflateRatio)
            problem = "an entry whose size cannot come out of its stored bytes";
        if (problem) {
            GFileManager::LogFileError("ERROR: zip archive %s refused: entry %d has %s\n", m_fileName, k, problem);
            return false;
        }
        // The length is at most 255 here, so the terminator always fits in the 256-byte buffer.
        name[info.size_filename] = 0;

        auto e = std::make_unique<FIdx>();
        e->pack = this;
        std::memcpy(e->name, name, info.size_filename + 1);
        e->index = k;
        // This is the position of the directory record, not of the entry's data; GetFile passes it
        // back to minizip together with the index.
        e->offset = static_cast<std::uint32_t>(pos.pos_in_zip_directory);
        e->size = static_cast<std::uint32_t>(info.uncompressed_size);
        e->storedSize = static_cast<std::uint32_t>(info.compressed_size);
        std::string key(name);
        // Lowers ASCII letters only, whatever the locale, so other bytes stay as they are.
        // "Maps/A.TXT" is registered as "maps/a.txt", while e->name keeps its case.
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        entries.push_back(std::move(e));
        keys.push_back(std::move(key));
        rc = unzGoToNextFile(zf);
    }
    // Running off the end of the list is the only good way out of the loop; both breaks above set
    // UNZ_BADZIPFILE to arrive here.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        GFileManager::LogFileError("ERROR: zip archive %s has a damaged directory\n", m_fileName);
        return false;
    }

    // release() gives up ownership with each registration. Without an owner the entries are freed
    // on return and the archive is still open.
    if (GFileManager* owner = GetOwner())
        for (std::size_t i = 0; i < entries.size(); ++i)
            owner->RegisterFile(keys[i].c_str(), entries[i].release());
    unzGoToFirstFile(zf);
    return true;
}

GFile* GZipPack::GetFile(FIdx* entry)
{
    if (!m_zip || !entry)
        return nullptr;
    unzFile zf = static_cast<unzFile>(m_zip);
    // Drops whatever entry an earlier call may have left open before the handle is moved.
    unzCloseCurrentFile(zf);
    unz_file_pos pos;
    pos.pos_in_zip_directory = entry->offset;
    pos.num_of_file = static_cast<uLong>(entry->index);
    if (unzGoToFilePos(zf, &pos) != UNZ_OK || unzOpenCurrentFile(zf) != UNZ_OK) {
        GFileManager::LogFileError("ERROR: cannot open zip entry %s of %s\n", entry->name, m_fileName);
        return nullptr;
    }

    std::uint32_t const size = entry->size;
    std::uint8_t* block;
    // The strict comparison leaves room for the zero byte written below: a size of 5,999,999 puts
    // it in the buffer's last byte.
    bool const shared = size < static_cast<std::uint32_t>(PackSharedBufferSize) && UsesSharedBuffer();
    if (shared) {
        block = PackPlainBuffer();
    } else {
        // malloc(0) may return null, which would look like a lack of memory, so an empty entry
        // gets one byte.
        block = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
        if (!block) {
            unzCloseCurrentFile(zf);
            GFileManager::LogFileError("ERROR: not enough memory for zip entry %s (%u bytes)\n", entry->name, size);
            return nullptr;
        }
    }

    if (!ReadWholeEntry(zf, block, size)) {
        // ReadWholeEntry may fail before or after its own close; closing again when nothing is
        // open does no harm.
        unzCloseCurrentFile(zf);
        if (!shared)
            std::free(block);
        GFileManager::LogFileError("ERROR: zip entry %s of %s is damaged\n", entry->name, m_fileName);
        return nullptr;
    }

    GMemFile* file = new GMemFile;
    // Only the shared buffer has a spare byte for a terminator; a heap block is exactly as long as
    // the content.
    if (shared)
        block[size] = 0;
    // The last argument is true only for a malloc block; the shared buffer belongs to the process
    // and must outlive the file.
    file->Open(block, static_cast<std::int32_t>(size), !shared);
    return file;
}

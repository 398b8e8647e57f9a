#pragma once

#include "Core/Files/GPack.h"

// A zip archive mounted as a folder of the virtual file system. Its entries
// are indexed like those of a GPack and read into memory files on demand,
// through minizip over zlib. An entry's FIdx holds its name as the archive
// stores it (folders end with a slash), its number in archive order as the
// index, the position of its record in the central directory as the offset
// and its uncompressed size.
//
// Mounting refuses (false, with a log line, nothing registered) an archive
// that cannot be opened, has no entries, has a damaged central directory, a
// name longer than 255 bytes or an empty one, or an entry whose sizes could
// not come out of the archive (a stored size larger than the archive, a
// content larger than its stored bytes could inflate to, more than 2 GB).
// Reading an entry checks every step and the entry's CRC and gives null for
// a damaged one.
//
// Entries below 6,000,000 bytes are read into the process-wide plain-data
// buffer when the shared-buffer flag is set (followed by a zero byte): such a
// file's content stays valid only until the next pack read into that buffer.
class GZipPack : public GPack
{
public:
    GZipPack();
    ~GZipPack() override;

    // Opens the archive (its path resolves without regard to case) and
    // registers every entry with the owner under its lower-cased name. A
    // second call on an open archive returns true without reading again.
    bool OpenPack(char const* archiveFile, char const* folder) override;
    GFile* GetFile(FIdx* entry) override;

    bool IsOpen() const { return m_zip != nullptr; }

private:
    void* m_zip; // minizip reading handle, null when closed
};

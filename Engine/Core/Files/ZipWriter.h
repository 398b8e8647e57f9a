#pragma once

#include <cstdint>
#include <string>

// Writes one zip archive entry by entry: the writing side of the file
// manager's zip support. GFileManager::CreateZIP makes one of these
// (ZipWriter::Create) and keeps it as its zip writer (GetZIPFile returns
// it); every memory file handed out in mode "wz" hands its content to
// AddEntry when it is closed; GFileManager::CloseZIP calls Close and deletes
// the writer.
//
// Entries are flat: an entry is named by the base name of the file's name
// (the text after its last slash or backslash), deflated at level 1 with no
// date, no extra fields and no comment.
//
// The archive is built under a temporary name in the target's folder and
// moved over the target path only by a successful Close, so a failed or
// abandoned archive never replaces a good file. Deleting a writer that was
// not closed discards what it wrote.
class ZipWriter {
public:
    // Starts a new archive for path (slash form). Null when the temporary
    // file cannot be created (missing folder, no permission).
    static ZipWriter* Create(char const* path);

    ~ZipWriter();
    ZipWriter(ZipWriter const&) = delete;
    ZipWriter& operator=(ZipWriter const&) = delete;

    // Adds one entry holding size bytes from data. False, with nothing
    // added, for a refused name (empty, "." or "..", a drive letter, more
    // than 255 characters) or a negative size; false when the archive could
    // not be written (the archive is then marked failed and Close refuses
    // to finish it).
    bool AddEntry(char const* name, void const* data, std::int32_t size);

    // Writes the central directory, closes the archive and moves it into
    // place. False when any earlier write failed, when finishing failed or
    // when the archive cannot be moved over the target; the target path is
    // then left as it was. A second Close returns false.
    bool Close();

    // Base name that AddEntry would store for name: the text after the last
    // slash or backslash.
    static std::string EntryName(char const* name);

private:
    ZipWriter() = default;
    void Discard();

    void* m_zip = nullptr;   // minizip writing handle, null once closed
    std::string m_target;    // the path the archive is for
    std::string m_temp;      // where it is being built
    bool m_failed = false;   // a write failed: the archive is not finished
};

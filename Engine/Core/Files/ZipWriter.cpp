#include "Core/Files/ZipWriter.h"

#include "Core/Files/GFileManager.h"
#include "Platform/Files/PlatformFiles.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entry names that could leave an extraction folder or mean something else
// than a plain file name are never written.
bool IsSafeEntryName(std::string const& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    if (name.find(':') != std::string::npos)
        return false;
    return true;
}

} // namespace

std::string ZipWriter::EntryName(char const* name)
{
    if (!name)
        return {};
    char const* base = name;
    for (char const* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

ZipWriter* ZipWriter::Create(char const* path)
{
    if (!path || !*path)
        return nullptr;

    // The target's folder resolves without regard to case. The archive is
    // built under a unique name beside the target so that the final rename
    // stays within one file system.
    std::string const target = PlatformResolvePath(path);
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        GFileManager::LogFileError("ERROR: cannot create zip archive %s\n", path);
        return nullptr;
    }
    // mkstemp gives 0600; the finished archive gets the mode of any file
    // the program creates.
    mode_t const mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);

    zlib_filefunc_def io;
    fill_fopen_filefunc(&io);
    zipFile zf = zipOpen2(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zf) {
        std::remove(temp.c_str());
        GFileManager::LogFileError("ERROR: cannot create zip archive %s\n", path);
        return nullptr;
    }

    ZipWriter* writer = new ZipWriter;
    writer->m_zip = zf;
    writer->m_target = target;
    writer->m_temp = std::move(temp);
    return writer;
}

ZipWriter::~ZipWriter()
{
    Discard();
}

void ZipWriter::Discard()
{
    if (!m_zip)
        return;
    zipClose(static_cast<zipFile>(m_zip), nullptr);
    m_zip = nullptr;
    std::remove(m_temp.c_str());
}

bool ZipWriter::AddEntry(char const* name, void const* data, std::int32_t size)
{
    if (!m_zip)
        return false;
    std::string const entry = EntryName(name);
    if (!IsSafeEntryName(entry) || size < 0 || (size > 0 && !data)) {
        GFileManager::LogFileError("ERROR: zip entry refused: %s\n", name ? name : "(null)");
        return false;
    }

    zipFile zf = static_cast<zipFile>(m_zip);
    // Deflate level 1, not raw, window bits -15, memory level 8, default
    // strategy, no password, no date, no extra fields, no comment.
    int rc = zipOpenNewFileInZip3(zf, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, 1, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
    if (rc == ZIP_OK && size > 0)
        rc = zipWriteInFileInZip(zf, data, static_cast<unsigned>(size));
    int const closeRc = zipCloseFileInZip(zf);
    if (rc != ZIP_OK || closeRc != ZIP_OK) {
        m_failed = true;
        GFileManager::LogFileError("ERROR: writing zip entry %s into %s failed\n", entry.c_str(), m_target.c_str());
        return false;
    }
    return true;
}

bool ZipWriter::Close()
{
    if (!m_zip)
        return false;
    int const rc = zipClose(static_cast<zipFile>(m_zip), nullptr);
    m_zip = nullptr;
    if (rc != ZIP_OK || m_failed) {
        std::remove(m_temp.c_str());
        GFileManager::LogFileError("ERROR: zip archive %s could not be finished\n", m_target.c_str());
        return false;
    }
    if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        std::remove(m_temp.c_str());
        GFileManager::LogFileError("ERROR: zip archive %s could not be put in place\n", m_target.c_str());
        return false;
    }
    return true;
}

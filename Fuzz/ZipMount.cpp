// Mounts the input as a zip archive and reads every entry back, with and
// without the shared buffer, so that the directory checks, the size checks
// and the CRC-checked reads all meet damaged input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GZipPack.h"
#include "Core/Text/String.h"

namespace {

// A folder of this process's own, removed at exit.
struct WorkFolderHolder
{
    std::string path;
    WorkFolderHolder()
    {
        char pattern[] = "/tmp/ghfuzzzipXXXXXX";
        char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        path = made;
        GFileManager::SetQuiet(true);
    }
    ~WorkFolderHolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string const& WorkFolder()
{
    static WorkFolderHolder holder;
    return holder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const archive = WorkFolder() + "/input.zip";
    std::FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, size, 1, f);
    std::fclose(f);

    // One manager for the whole run (its index is large to build); each
    // input's archive is unregistered again.
    static GFileManager manager;
    GZipPack* mounted = static_cast<GZipPack*>(manager.RegisterPack(new GZipPack, archive.c_str(), "fuzz/", false));
    if (!mounted)
        return 0;
    for (bool shared : {true, false}) {
        mounted->SetUseSharedBuffer(shared);
        DynamicArray<FIdx*> entries;
        manager.ListEntries(entries);
        for (int i = 0; i < entries.Size(); ++i) {
            GFile* file = mounted->GetFile(entries[i]);
            if (file) {
                // Every byte of the content is readable.
                std::uint32_t sum = file->GetCRC();
                (void)sum;
                delete file;
            }
        }
    }
    DynamicArray<String> names;
    manager.FindFiles("fuzz/*", names, 6);
    GFileManager::ClearFiles(names);
    manager.UnregisterPack(mounted);
    return 0;
}

// Mounts the input as a zip archive and reads every entry back, with and
// without the shared buffer, so that the directory checks, the size checks
// and the CRC-checked reads all meet damaged input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GZipPack.h"
#include "Core/Text/String.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const archive = fuzz::WriteInput("input.zip", data, size);
    if (archive.empty())
        return 0;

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

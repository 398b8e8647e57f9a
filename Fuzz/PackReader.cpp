// Mounts the input as a pack, reads every entry back and extracts it, so
// that the index checks, the entry reads (plain and compressed, shared buffer
// and own blocks) and the extraction's name checks all meet damaged input.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Text/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const& work = fuzz::WorkFolder();
    std::string const pack = fuzz::WriteInput("input.pak", data, size);
    if (pack.empty())
        return 0;

    bool valid = false;
    {
        // One manager for the whole run (its index is large to build); each
        // input's pack is unregistered again.
        static GFileManager manager;
        GPack* mounted = manager.RegisterPack(new GPack, pack.c_str(), "fuzz/", false);
        if (mounted) {
            valid = true;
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
            // The input's tail as a path: slash forms, case and up-level steps.
            std::string path = "fuzz/" + std::string(reinterpret_cast<char const*>(data) + (size > 64 ? size - 64 : 0),
                                                     size > 64 ? 64 : size);
            path = path.c_str(); // up to the first zero byte
            // Only the index is asked: the disk side would wander the machine.
            if (FIdx* hit = manager.FindEntry(path.c_str()))
                delete mounted->GetFile(hit);
            String normal = NormalizePath(path.c_str());
            if (normal.Len() > int(path.size()))
                __builtin_trap();
            DynamicArray<String> names;
            manager.FindFiles("fuzz/*", names, 6);
            GFileManager::ClearFiles(names);
            manager.UnregisterPack(mounted);
        }
    }

    if (!valid)
        return 0;
    std::string out = work + "/out";
    GPack::Extract(pack.c_str(), out.c_str());
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    return 0;
}

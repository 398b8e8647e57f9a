// Helpers shared by the fuzz targets that hand their input to a reader as a
// file on disk: one private work folder per process, removed at exit, and
// the input written into it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Core/Files/GFileManager.h"

namespace fuzz {

struct WorkFolderHolder
{
    std::string path;
    WorkFolderHolder()
    {
        char pattern[] = "/tmp/ghfuzzXXXXXX";
        char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        path = made;
        // The readers log every refusal; a fuzz run would drown in them.
        GFileManager::SetQuiet(true);
    }
    ~WorkFolderHolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string const& WorkFolder()
{
    static WorkFolderHolder holder;
    return holder.path;
}

// Writes the input to `name` inside the work folder and returns its path,
// or an empty text when the file cannot be written.
inline std::string WriteInput(char const* name, const uint8_t* data, size_t size)
{
    std::string const path = WorkFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    bool ok = size == 0 || std::fwrite(data, size, 1, f) == 1;
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : std::string();
}

} // namespace fuzz

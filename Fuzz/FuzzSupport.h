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
#include "Core/System/Refusals.h"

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
        // The readers report every refusal; a fuzz run would drown in them.
        GFileManager::SetQuiet(true);
        SetRefusalsQuiet(true);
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

// The targets that keep their fixture for the whole run must give each
// input the same outcome whatever ran before it. With GH_FUZZ_OUTCOME set
// in the environment they print a digest of each input's outcome to stderr,
// so that a corpus replayed in two orders can be compared line by line.
struct Outcome
{
    std::uint64_t hash = 1469598103934665603ull;
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
    static bool Wanted()
    {
        static const bool wanted = std::getenv("GH_FUZZ_OUTCOME") != nullptr;
        return wanted;
    }
    void Print(const uint8_t* input, size_t size) const
    {
        Outcome of;
        of.Add(input, size);
        std::fprintf(stderr, "outcome %016llx %016llx\n", static_cast<unsigned long long>(of.hash),
                     static_cast<unsigned long long>(hash));
    }
};

} // namespace fuzz

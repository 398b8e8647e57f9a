// Reads the input as a trail definition file through the trail effect's own
// path ("../Data/Scripts/Trails/<name>.ini" from a working folder of its
// own). What was read must keep a positive width and life time, a blend code
// of the table (or -1) and a constant-length flag of 0 or 1.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/Files/GFileManager.h"
#include "FuzzSupport.h"
#include "Render/Particles/TrailSystem.h"

namespace
{
void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GFileManager::SetQuiet(true);
    const std::filesystem::path root = fuzz::WorkFolder();
    std::filesystem::create_directories(root / "Data/Scripts/Trails");
    std::filesystem::create_directories(root / "run");
    std::filesystem::current_path(root / "run");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    Prepare();
    if (fuzz::WriteInput("Data/Scripts/Trails/input.ini", data, size).empty())
        return 0;
    TrailEffect e;
    e.Load(String("input"), nullptr);
    const bool sound = std::isfinite(e.width) && e.width > 0 && std::isfinite(e.lifeTime) && e.lifeTime > 0 &&
                       std::isfinite(e.fps) && e.blendMode >= -1 && e.blendMode <= 12 &&
                       (e.constLen == 0 || e.constLen == 1);
    if (!sound)
        __builtin_trap();
    return 0;
}

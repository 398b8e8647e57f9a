// Reads the input as a decal definition file through the decal library's
// own path ("../Data/Scripts/Decals/<name>.ini" from a working folder of its
// own). A definition that was taken must hold only values in their ranges.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/Files/GFileManager.h"
#include "FuzzSupport.h"
#include "Render/Decals/DecalEffect.h"

namespace
{
bool In(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GFileManager::SetQuiet(true);
    const std::filesystem::path root = fuzz::WorkFolder();
    std::filesystem::create_directories(root / "Data/Scripts/Decals");
    std::filesystem::create_directories(root / "run");
    std::filesystem::current_path(root / "run");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    Prepare();
    if (fuzz::WriteInput("Data/Scripts/Decals/input.ini", data, size).empty())
        return 0;
    DecalEffect e;
    if (!e.Load("input", nullptr))
        return 0;
    const bool sound = In(e.scale, 1e-4f, 1e4f) && In(e.depthScale, 0, 1e4f) && In(e.cullBackFaces, -1, 1) &&
                       In(e.lifeTime, -1e6f, 1e6f) && In(e.decayTime, 0, 1e6f) && In(e.animationTime, 0, 1e6f) &&
                       In(e.fps, 0, 1000) && e.blendMode >= -1 && e.blendMode <= 12 && e.tileWidth >= 1 &&
                       e.tileWidth <= 16384 && e.tileHeight >= 1 && e.tileHeight <= 16384 &&
                       e.atlasFrames >= -1 && e.atlasFrames <= 65536 &&
                       DecalEffect::IsSafeTextureName(e.textureName.Len() ? e.textureName.AsChar() : "");
    if (!sound)
        __builtin_trap();
    return 0;
}

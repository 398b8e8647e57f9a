// Writes the seeds of the HUD's fuzz targets (run by hand:
// HudFuzzSeeds Fuzz/corpus): a tiny TrueType face of four glyphs for the
// font reader, and two small movies (pictures only, pictures with a sound
// track) for the movie reader.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Tests/Hud/FontWriter.h"
#include "Tests/Hud/MovieWriter.h"

namespace
{
bool Write(std::string const& path, std::vector<uint8_t> const& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        std::fclose(f);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: HudFuzzSeeds <corpus folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = Write(root + "/HudFontFile/tiny.ttf", fontwriter::TinyFont());
    ok = WriteMovie(root + "/MovieFile/pictures.mkv", 16, 16, 3, 25) && ok;
    ok = WriteMovie(root + "/MovieFile/with_sound.mkv", 16, 16, 3, 25, 440.0) && ok;
    if (!ok)
        std::fprintf(stderr, "HudFuzzSeeds: a seed could not be written under %s\n", root.c_str());
    return ok ? 0 : 1;
}

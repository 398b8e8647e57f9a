// Writes the seed corpora of the decal fuzz targets with the engine's own
// writers: DecalRecord gets saved decals (spawned onto a small floor, with
// and without a texture of their own) and a demo full record;
// DecalDefinition gets the sample definitions and one that sets every key.
// Usage (run by hand): DecalFuzzSeeds <Fuzz/corpus folder> <Data folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Files/GFile.h"
#include "Entities/Decal.h"
#include "Render/Decals/DecalEffect.h"
#include "World/Meshes/WorldMesh.h"

namespace fs = std::filesystem;

namespace
{
bool Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

template <class Write>
std::string Record(Write&& write)
{
    GMemFile f;
    f.OpenBlock(std::malloc(256), 0, 256, true);
    write(&f);
    return std::string(static_cast<char*>(f.GetPtr()), size_t(f.GetSize()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: DecalFuzzSeeds <Fuzz/corpus folder> <Data folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    fs::create_directories(corpus / "DecalRecord");
    fs::create_directories(corpus / "DecalDefinition");
    bool ok = true;

    WorldMesh floor;
    for (Vector p : {Vector(-2, 0, -2), Vector(2, 0, -2), Vector(-2, 0, 2), Vector(2, 0, 2)})
        floor.vertices.Add(MeshVertex(p, Vector(0, 1, 0), TexCoord(0, 0)));
    for (uint16_t i : {0, 2, 1, 1, 2, 3})
        floor.indices.Add(i);
    DecalEffect effect;
    effect.name = String("bullethole");
    effect.lifeTime = 0; // no random roll: the same seeds each run
    Decal plain(&effect);
    plain.ResourceName = effect.name;
    plain.Spawn(&floor, Vector(2, 0, 2), Vector(0, 1, 0));
    ok &= Put(corpus / "DecalRecord/corner.bin", Record([&](GFile* f) { plain.SaveEntity(f); }));
    ok &= Put(corpus / "DecalRecord/demo.bin", Record([&](GFile* f) { plain.DemoWriteFull(f); }));
    Decal textured(&effect);
    textured.ResourceName = effect.name;
    textured.textureName = String("holes/metal");
    textured.decalScale = 0.5f;
    textured.color = 0x80808080u;
    textured.Spawn(&floor, Vector(0, 0, 0), Vector(0, 1, 0));
    ok &= Put(corpus / "DecalRecord/textured.bin", Record([&](GFile* f) { textured.SaveEntity(f); }));
    floor.children.Clear();

    for (const char* name : {"bullethole", "scorch"})
    {
        std::ifstream in(fs::path(argv[2]) / "Scripts/Decals" / (std::string(name) + ".ini"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok &= !text.empty() && Put(corpus / "DecalDefinition" / (std::string(name) + ".ini"), text);
    }
    ok &= Put(corpus / "DecalDefinition/everykey.ini",
              "// every key\n[General]\nTexture = fire/atlas\nBlendMode = Translucent\nScale = 0.5\nZScale = 0.25\n"
              "CullBackFaces = 0.2\nLifeTime = 12\nDecayTime = 2\nAnimationTime = 1.5\nFPS = 8\nCutTris = 0\n"
              "AtlasFrames = 16\nTileWidth = 32\nTileHeight = 32\n");
    if (!ok)
    {
        std::fprintf(stderr, "DecalFuzzSeeds: cannot write the seeds\n");
        return 1;
    }
    return 0;
}

// Writes the sample level's daytime sky into a data tree: the mesh package
// Maps/sky_sacred_day.miw, holding one dome ("sacred_day_layer00") around
// the camera, and its texture Textures/Skies/sacred_day.tga, which the sky
// looks up under the sky texture folder by the dome's submesh name:
//     SkyBuilder <Data folder>
//
// The dome is a sphere cap from the zenith down to 20 degrees below the
// horizon; its texture is laid out by direction (u: the azimuth once round,
// v: the elevation from the zenith at the top row down to the dome's lower
// edge at the bottom row). Each texel is the colour of the sky seen in its
// direction: a blue that pales towards the horizon, a haze below it, and
// clouds on a flat layer overhead, thinning out into the haze towards the
// horizon.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Tools/Common/Noise.h"
#include "Tools/Common/TargaWriter.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTop = 90.0f, kBottom = -20.0f; // elevation of the dome's rows, degrees
constexpr int kColumns = 32, kRows = 11;
constexpr float kRadius = 50.0f;
constexpr int kTextureWidth = 512, kTextureHeight = 256;

struct Rgb
{
    float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

float SmoothStep(float lo, float hi, float v)
{
    const float t = tools::Clamp01((v - lo) / (hi - lo));
    return t * t * (3 - 2 * t);
}

// Elevation in degrees of the texture row coordinate v (0 top, 1 bottom).
float ElevationOf(float v) { return kTop + (kBottom - kTop) * v; }

// The sky's colour towards the azimuth and elevation (radians).
Rgb SkyColour(float azimuth, float elevation)
{
    const Rgb zenith{0.22f, 0.43f, 0.77f}, horizon{0.69f, 0.80f, 0.90f};
    const Rgb haze{0.64f, 0.71f, 0.78f}, low{0.52f, 0.57f, 0.62f};
    const float up = std::sin(elevation);
    if (up <= 0.0f)
        return Mix(haze, low, SmoothStep(0.0f, std::sin(-kBottom * kPi / 180.0f), -up));
    Rgb sky = Mix(horizon, zenith, std::sqrt(up));
    // The cloud layer: the point where the ray meets a plane one unit up,
    // its noise sampled on that plane (the lattice repeats every 24 units,
    // which only the faded-out clouds near the horizon reach).
    const float reach = std::fmin(std::cos(elevation) / std::fmax(up, 1e-3f), 40.0f);
    const float x = std::cos(azimuth) * reach, z = std::sin(azimuth) * reach;
    const float density = tools::Fbm(x / 24.0f + 0.5f, z / 24.0f + 0.5f, 24, 5, 71);
    float cover = SmoothStep(0.50f, 0.66f, density);
    cover *= SmoothStep(0.03f, 0.30f, up); // lost in the haze near the horizon
    if (cover <= 0.0f)
        return Mix(sky, horizon, 1.0f - SmoothStep(0.0f, 0.12f, up));
    // Thick parts lit white on top, their thin edges and bases greyer.
    const Rgb lit{0.93f, 0.94f, 0.95f}, shade{0.70f, 0.74f, 0.80f};
    const Rgb cloud = Mix(shade, lit, SmoothStep(0.55f, 0.80f, density));
    sky = Mix(sky, cloud, cover);
    return Mix(sky, horizon, 1.0f - SmoothStep(0.0f, 0.12f, up));
}

uint32_t DayTexel(int x, int y, int w, int h)
{
    const float azimuth = 2.0f * kPi * (float(x) + 0.5f) / float(w);
    const float elevation = ElevationOf((float(y) + 0.5f) / float(h)) * kPi / 180.0f;
    const Rgb c = SkyColour(azimuth, elevation);
    return tools::Argb(255, tools::Byte(c.r), tools::Byte(c.g), tools::Byte(c.b));
}

// The dome: rows of vertices from the zenith down, each once round (the
// last column repeats the first with u = 1, so the texture wraps without a
// seam); two triangles a cell.
WorldMesh* MakeDome(char const* name, char const* texture)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String(name));
    for (int r = 0; r <= kRows; ++r)
    {
        const float v = float(r) / float(kRows);
        const float elevation = ElevationOf(v) * kPi / 180.0f;
        for (int c = 0; c <= kColumns; ++c)
        {
            const float u = float(c) / float(kColumns);
            const float azimuth = 2.0f * kPi * u;
            const Vector p(std::cos(azimuth) * std::cos(elevation) * kRadius, std::sin(elevation) * kRadius,
                           std::sin(azimuth) * std::cos(elevation) * kRadius);
            m->vertices.Add(MeshVertex(p, 0xFFFFFFFFu, TexCoord(u, v), TexCoord(u, v)));
        }
    }
    const int across = kColumns + 1;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            const uint16_t a = uint16_t(r * across + c), b = uint16_t(a + 1), d = uint16_t(a + across),
                           e = uint16_t(d + 1);
            for (uint16_t i : {a, d, b, b, d, e})
                m->indices.Add(i);
        }
    Submesh sub;
    sub.textureName = String(texture);
    sub.firstIndex = 0;
    sub.primitiveCount = m->indices.count / 3;
    m->submeshes.Add(sub);
    m->RecomputeBox();
    m->Init();
    return m;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: SkyBuilder <Data folder>\n");
        return 2;
    }
    const std::string data = argv[1];
    const std::string texture = data + "/Textures/Skies/sacred_day.tga";
    if (!tools::WriteTarga(texture, kTextureWidth, kTextureHeight, DayTexel))
    {
        std::fprintf(stderr, "SkyBuilder: cannot write %s\n", texture.c_str());
        return 1;
    }
    const std::string package = data + "/Maps/sky_sacred_day.miw";
    std::filesystem::create_directories(data + "/Maps");
    DynamicArray<WorldMesh*> meshes;
    meshes.Add(MakeDome("sacred_day_layer00", "sacred_day"));
    const int written = World::SaveMeshPakArray(package.c_str(), meshes);
    delete meshes[0];
    if (written != 1)
    {
        std::fprintf(stderr, "SkyBuilder: cannot write %s\n", package.c_str());
        return 1;
    }
    return 0;
}

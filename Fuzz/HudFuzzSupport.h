// The HUD's fuzz targets share one engine set up once: a work folder laid
// out as a run-time tree (Bin/ the working folder, Data/Fonts/ with Debian's
// DejaVu faces under the names the HUD asks for, a character map), and a
// graphics device whose render device keeps textures and the vertex ring in
// memory, so that glyph atlases are rasterised and text is written into the
// ring as in the game. Writes outside a locked range abort.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"

namespace fuzz
{
struct MemoryDevice : NullRenderDevice
{
    std::vector<ScreenVertex> ring = std::vector<ScreenVertex>(HUD::RingVertices);
    std::vector<std::vector<uint8_t>> textures{1};
    bool locked = false;

    void CreateTexture(Texture* t) override
    {
        t->DeviceId = int(textures.size());
        if (t->Width <= 0 || t->Height <= 0 || t->Width > 4096 || t->Height > 4096)
            t->Width = t->Height = 4;
        textures.emplace_back(size_t(t->Width) * size_t(t->Height) * 4, 0);
    }
    void* LockTexture(Texture* t, int* pitch) override
    {
        if (!t || t->DeviceId <= 0 || size_t(t->DeviceId) >= textures.size())
            return nullptr;
        *pitch = t->Width * 4;
        return textures[size_t(t->DeviceId)].data();
    }
    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        if (count != HUD::RingVertices || stride != 24)
            std::abort();
        return 1;
    }
    void* LockStream(StreamId, int first, int count) override
    {
        if (locked || first < 0 || count <= 0 || first + count > HUD::RingVertices)
            std::abort();
        locked = true;
        return ring.data() + first;
    }
    void UnlockStream(StreamId) override { locked = false; }
    void Draw(int, int start, int primitives, int, int, int) override
    {
        if (start < 0 || primitives < 0 || start + primitives * 3 > HUD::RingVertices)
            std::abort();
    }
};

inline void CopyFont(std::string const& folder, char const* from, char const* to)
{
    std::error_code ec;
    std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + from, folder + "/Data/Fonts/" + to,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

// The engine, its graphics device and the HUD, made once; null when the
// default font cannot be loaded (no DejaVu faces on the machine).
inline HUD* FuzzHud()
{
    static HUD* hud = []() -> HUD* {
        const std::string root = WorkFolder();
        std::filesystem::create_directories(root + "/Bin");
        std::filesystem::create_directories(root + "/Data/Fonts");
        std::filesystem::create_directories(root + "/Data/LScripts/Main");
        CopyFont(root, "DejaVuSans.ttf", "arial.ttf");
        CopyFont(root, "DejaVuSansMono-Bold.ttf", "courbd.ttf");
        CopyFont(root, "DejaVuSans.ttf", "mingliu.ttc");
        if (FILE* f = std::fopen((root + "/Data/LScripts/Main/char_map.txt").c_str(), "w"))
        {
            for (int cp = 32; cp < 127; ++cp)
                std::fprintf(f, "%d:%d\n", cp, cp);
            std::fprintf(f, "200:20320\n");
            std::fclose(f);
        }
        if (chdir((root + "/Bin").c_str()) != 0)
            return nullptr;
        GEngine = new VyxSystem;
        GraphicsDevice* g = new GraphicsDevice;
        static MemoryDevice device;
        g->device = &device;
        g->DeviceType = 2;
        GEngine->graphics = g;
        g->materials = new MaterialSystem;
        g->materials->Init();
        ScreenVertex::FX = 1024;
        ScreenVertex::FY = 768;
        return g->hud->Init() ? g->hud : nullptr;
    }();
    return hud;
}
} // namespace fuzz

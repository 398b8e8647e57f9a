// Hands the input to the second render device as the bytes of a texture
// file, the way the texture cache does: the plug-in is loaded from the
// program's Bin folder and set up once on a window of the video driver. The
// first byte picks how the texture is made (file texture with or without
// mip maps, reduced file texture, render target from an image, cube texture
// from a file); the rest is
// the file. A created texture must have a size, memory and a readable first
// level. Without a video driver or an OpenGL 4.5 core context nothing is
// checked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/PlatformWindow.h"
#include "Platform/Image/DdsImage.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"

namespace
{

RenderDevice* Device()
{
    static RenderDevice* device = [] () -> RenderDevice* {
        // No on-disk shader cache: its writer thread can outlive the run.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (!WindowSystemAvailable())
            return nullptr;
        RegisterWindowClass("Lumen10Fuzz", DefaultWindowProc);
        WindowHandle window = CreatePlatformWindow("Lumen10Fuzz", "Lumen10", 0, 0, 64, 64, true);
        if (!window)
            return nullptr;
        std::string program = ModuleFileName(nullptr);
        std::string folder = program.substr(0, program.find_last_of('/') + 1);
        ModuleHandle library = ModuleLoad((folder + "../Bin/Lumen10.so").c_str());
        if (!library)
            return nullptr;
        auto create = reinterpret_cast<RenderDevice* (*)()>(ModuleSymbol(library, "CreateDevice"));
        RenderDevice* d = create ? create() : nullptr;
        if (!d || !d->Init(window) || !d->SetMode(64, 64, false, 0))
            return nullptr;
        // Kept for the whole run: the device, its window and its library.
        d->TextureQuality[1] = 2;
        return d;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RenderDevice* device = Device();
    if (!device || size < 1 || size > (1 << 20))
        return 0;
    uint8_t const how = data[0] % 5;
    Texture t;
    t.Kind = how == 3 ? TextureKindRenderTarget : how == 4 ? TextureKindCube : TextureKind2D;
    t.Flags = how == 1 ? 0x2 : how == 2 ? 0x10000 : 0;
    t.QualityGroup = 1;
    t.FileDataSize = static_cast<int32_t>(size - 1);
    t.FileData = new uint8_t[size];
    std::memcpy(t.FileData, data + 1, size - 1);
    device->CreateTexture(&t);
    if (t.DeviceId > 0)
    {
        if (t.Width <= 0 || t.Height <= 0 || device->GetTexture(t.DeviceId) != &t)
            __builtin_trap();
        // A DDS file in a layout the GL takes (blocks, 16-bit colour,
        // luminance, alpha) may stay in it: it then cannot be locked and
        // counts the bytes of a chain of its own texels from the created
        // size (which for a texture of a few texels in blocks can be more
        // than four bytes a texel).
        DdsImage dds;
        bool const keptFile = t.Kind == TextureKind2D &&
                              ReadDdsImage(t.FileData, t.FileDataSize, dds) == DdsImageResult::Read;
        // 2D textures and targets give their first level; cube textures
        // and textures kept in a file's layout cannot be locked.
        int pitch = 0;
        uint8_t* pixels = static_cast<uint8_t*>(device->LockTexture(&t, &pitch));
        bool const inBlocks = keptFile && !pixels;
        if (inBlocks)
        {
            bool chain = false;
            int64_t bytes = 0;
            for (int w = t.Width, h = t.Height, l = 0; l < MaxDdsLevels && !chain; ++l)
            {
                bytes += DdsLevelBytes(dds.Format, w, h);
                chain = bytes == t.MemoryBytes;
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
            if (!chain)
                __builtin_trap();
        }
        else if (t.Kind == TextureKind2D && t.MemoryBytes < t.Width * t.Height * 4)
            __builtin_trap();
        if (t.Kind != TextureKindCube && !inBlocks && (!pixels || pitch != t.Width * 4))
            __builtin_trap();
        if (pixels)
        {
            // Touch the first and last texel of the copy.
            volatile uint8_t first = pixels[0];
            volatile uint8_t last = pixels[static_cast<size_t>(pitch) * static_cast<size_t>(t.Height) - 1];
            (void)first;
            (void)last;
            device->UnlockTexture(&t);
        }
        int id = t.DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    else if (t.DeviceId != -1)
        __builtin_trap();
    delete[] t.FileData;
    t.FileData = nullptr;
    return 0;
}

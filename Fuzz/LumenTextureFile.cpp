// Hands the input to the first render device as the bytes of a texture, the
// way the texture cache does: the plug-in is loaded from the program's Bin
// folder and set up once on a window of the video driver. The first byte
// picks how the texture is made (file texture with or without mip maps,
// dynamic file texture, render target from an image, cube texture from a
// file, raw 32-bit or 8-bit texels, a raw volume); for raw texels the next
// two bytes give width and height (and depth for volumes, the third). A
// created texture must have a size and a readable first level where it can
// be locked. Without a video driver or an OpenGL 4.5 context nothing is
// checked.
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"

namespace
{

RenderDevice* Device()
{
    static RenderDevice* device = []() -> RenderDevice*
    {
        if (!WindowSystemAvailable())
            return nullptr;
        RegisterWindowClass("LumenFuzz", DefaultWindowProc);
        WindowHandle window = CreatePlatformWindow("LumenFuzz", "Lumen", 0, 0, 64, 64, true);
        if (!window)
            return nullptr;
        std::string program = ModuleFileName(nullptr);
        std::string folder = program.substr(0, program.find_last_of('/') + 1);
        ModuleHandle library = ModuleLoad((folder + "../Bin/Lumen.so").c_str());
        if (!library)
            return nullptr;
        auto create = reinterpret_cast<RenderDevice* (*)()>(ModuleSymbol(library, "CreateDevice"));
        RenderDevice* d = create ? create() : nullptr;
        // A windowed game mode missing from the table runs at 640 x 480.
        if (!d || !d->Init(window) || !d->SetMode(64, 64, false, 0))
            return nullptr;
        return d; // kept for the whole run, with its window and library
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RenderDevice* device = Device();
    if (!device || size < 1 || size > (1 << 20))
        return 0;
    uint8_t const how = data[0] % 8;
    Texture t;
    size_t skip = 1;
    switch (how)
    {
    case 1: t.Flags = 0x2; break;
    case 2: t.Flags = 0x10000; break;
    case 3: t.Kind = TextureKindRenderTarget; break;
    case 4: t.Kind = TextureKindCube; break;
    case 5:
    case 6:
    case 7:
        if (size < 4)
            return 0;
        t.Flags = how == 6 ? 0x1000 : 0x8000;
        t.Kind = how == 7 ? TextureKindVolume : TextureKind2D;
        t.Width = data[1] % 65;
        t.Height = data[2] % 65;
        t.Depth = data[3] % 9;
        skip = 4;
        break;
    default: break;
    }
    t.QualityGroup = 1;
    t.FileDataSize = static_cast<int32_t>(size - skip);
    t.FileData = new uint8_t[size];
    std::memcpy(t.FileData, data + skip, size - skip);
    device->CreateTexture(&t);
    if (t.DeviceId > 0)
    {
        if (t.Width <= 0 || t.Height <= 0 || device->GetTexture(t.DeviceId) != &t)
            __builtin_trap();
        int pitch = 0;
        uint8_t* pixels = static_cast<uint8_t*>(device->LockTexture(&t, &pitch));
        if (pixels)
        {
            if (pitch <= 0)
                __builtin_trap();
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

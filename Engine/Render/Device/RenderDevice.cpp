/*
 * Gives the device plug-ins a common base state of zeroed counters and do-nothing defaults for two
 * hooks, and sorts textures into memory-statistics categories by name.
 */
#include "Render/Device/RenderDevice.h"

#include "Render/Materials/Texture.h"

RenderDevice::RenderDevice()
    : Caps(0), HWClass(0), FramePrimitives(0), FrameDrawCalls(0), MemStats{}, TextureQuality{}, FrameCounter(0),
      FrameQueries(0), FrameOccluded(0), ModeCount(0), WorldMatrix(GIdentityMatrix), SSAOEnabled(false)
{
}

RenderDevice::~RenderDevice() = default;

int RenderDevice::HandleWindowMessage(RenderWindow*, WindowHandle, uint32_t, uint32_t, int32_t)
{
    return 0;
}

void RenderDevice::SetOption(WindowHandle, int) {}

void TextureCategoryFromPath(Texture* texture)
{
    // Tried in this order; the last word that occurs wins.
    static char const* const kWords[] = {"decals", "hud", "items", "levels", "models", "particles", "skies", "special"};
    for (int i = 0; i < 8; ++i)
    {
        if (!texture->Name.Find(kWords[i]))
            continue;
        // With quality group 2, a name holding both "levels" and "models" gets 4, then 9; a later
        // "skies" would still replace that with 7.
        texture->Category = (i == 4 && texture->QualityGroup == 2) ? 9 : i + 1;
    }
}

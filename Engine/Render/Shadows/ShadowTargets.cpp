/*
 * Creates and releases the textures that shadow code renders into, reaching the render device
 * through the engine's global pointer.
 */
#include "Render/Shadows/ShadowTargets.h"

#include "Core/System/LogBuffer.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"

// Null while the engine, its graphics or the device is absent; callers must check.
RenderDevice* ShadowDevice()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr;
}

Texture* CreateShadowTarget(char const* what, uint8_t kind, uint8_t format, int width, int height, uint32_t flags)
{
    RenderDevice* device = ShadowDevice();
    if (!device || width <= 0 || height <= 0)
        return nullptr;
    Texture* t = new Texture;
    t->Kind = kind;
    t->Flags = flags;
    t->Format = format;
    t->Width = width;
    t->Height = height;
    device->CreateTexture(t);
    // A device id of 0 or less means creation failed. On success the caller owns the texture and
    // gives it back through ReleaseShadowTarget.
    if (t->DeviceId <= 0)
    {
        GLog.Print("ERROR: could not create the %s (%dx%d); drawing without it\n", what, width, height);
        delete t;
        return nullptr;
    }
    return t;
}

void ReleaseShadowTarget(Texture*& target)
{
    if (!target)
        return;
    // Without a device only the texture object is freed. The caller's pointer is nulled either
    // way, so a repeated call does nothing.
    if (RenderDevice* device = ShadowDevice())
    {
        const int id = target->DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    delete target;
    target = nullptr;
}

/*
 * Starts the base device with zeroed counts and SSAO off, and supplies a message handler returning
 * 0 and an option setter that does nothing.
 */
#include "Render/RenderDevice.h"

RenderDevice::RenderDevice()
    : Caps(0), HWClass(0), FramePrimitives(0), FrameDrawCalls(0), MemStats{}, TextureQuality{}, FrameCounter(0),
      FrameQueries(0), FrameOccluded(0), ModeCount(0), SSAOEnabled(false)
{
}

RenderDevice::~RenderDevice() = default;

int RenderDevice::HandleWindowMessage(RenderWindow*, WindowHandle, uint32_t, uint32_t, int32_t)
{
    return 0;
}

void RenderDevice::SetOption(WindowHandle, int) {}

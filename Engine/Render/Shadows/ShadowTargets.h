// Render targets of the shadow producers: made on the graphics device's
// render device and given back to it.
#pragma once

#include <cstdint>

class RenderDevice;
class Texture;

// The current render device of the engine's graphics device, or null.
RenderDevice* ShadowDevice();

// A target of the kind, format code and flags, width x height; null (and a
// log line naming what) when the device cannot make it.
Texture* CreateShadowTarget(char const* what, uint8_t kind, uint8_t format, int width, int height,
                            uint32_t flags = 0);
// Gives the target's device texture back, deletes the record and nulls the
// pointer; nothing for null.
void ReleaseShadowTarget(Texture*& target);

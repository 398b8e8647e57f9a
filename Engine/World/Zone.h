#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Object/Object.h"

// A zone of the world: a region that visibility and entity placement work
// in; zones are joined by portals.
class Zone : public Object
{
public:
    Zone() = default;
    char const* GetClassNameA() const override { return "Zone"; }

    uint8_t Flags = 0; // bit 3: enabled (death zones)
};

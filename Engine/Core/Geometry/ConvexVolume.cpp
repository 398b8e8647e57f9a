/*
 * Assignment stores the clamped count; planes past it keep their old values here.
 */
#include "Core/Geometry/ConvexVolume.h"

ConvexVolume& ConvexVolume::operator=(const ConvexVolume& other)
{
    if (this != &other)
    {
        count = other.UsedPlanes();
        for (int i = 0; i < count; ++i)
            planes[i] = other.planes[i];
    }
    return *this;
}

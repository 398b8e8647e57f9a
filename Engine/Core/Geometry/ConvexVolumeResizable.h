#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Plane.h"

// The growable form of a convex volume: a list of planes it owns, all
// pointing outwards. Copies own copies of the planes.
class ConvexVolumeResizable
{
public:
    DynamicArray<Plane*> planes;

    ConvexVolumeResizable() = default;
    ConvexVolumeResizable(const ConvexVolumeResizable& other) { CopyFrom(other); }
    ConvexVolumeResizable& operator=(const ConvexVolumeResizable& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~ConvexVolumeResizable() { Clear(); }

    void AddPlane(const Plane& p) { planes.Add(new Plane(p)); }

    void Clear()
    {
        for (int i = 0; i < planes.count; ++i)
            delete planes[i];
        planes.Clear();
    }

    int GetCount() const { return planes.count; }

private:
    void CopyFrom(const ConvexVolumeResizable& other)
    {
        for (int i = 0; i < other.planes.count; ++i)
            AddPlane(*other.planes[i]);
    }
};

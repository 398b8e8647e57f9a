#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/ConvexVolumeResizable.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Object/Object.h"

class World;
class WorldMesh;
class Zone;

// An opening between two zones through which they see each other: a convex
// polygon of at most 32 vertices, its reverse-side copy, and the index of its
// plane in the world's plane table.
class Portal : public Object
{
public:
    enum : uint8_t
    {
        FlagDisabled = 0x01,
        FlagPassed = 0x02,
    };

    static char const* const ClassName;

    Portal();
    ~Portal() override;
    Portal(const Portal&) = default;
    Portal& operator=(const Portal&) = default;
    char const* GetClassNameA() const override { return ClassName; }

    // The portal record: name, box, vertex count and vertices. More than 32
    // vertices are refused with a log line.
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;

    // Builds the outline from the boundary edges of a portal mesh. False,
    // with a log line, when the outline has more than 32 vertices.
    bool BuildFromMesh(World* world, const WorldMesh& mesh);
    void FixVertexOrder();
    void BuildOtherPoly();
    void BuildBox();
    // Scales the polygon and its reverse copy; the caller renews the plane.
    void Scale(float s);

    bool IsEnabled() const { return (Flags & FlagDisabled) == 0; }

    BoundingBox Box;
    ConvexPolygon Polygon;
    ConvexPolygon ReversePolygon;
    int PlaneIndex = -1;
    DynamicArray<int> ZoneIndices;
    DynamicArray<Zone*> Zones;
    int WalkMark = 0;
    uint8_t Flags = 0;
};

// A closed convex occluder: a hull with its planes and triangle adjacencies,
// which hides what lies behind it.
class AntiPortal : public Object
{
public:
    static char const* const ClassName;
    // Numbers the anti-portals made from meshes.
    static int Counter;

    AntiPortal();
    // The hull of the mesh's vertices, named "<mesh name>_antyp<Counter>".
    explicit AntiPortal(const WorldMesh& mesh);
    ~AntiPortal() override;
    AntiPortal(const AntiPortal& other);
    AntiPortal& operator=(const AntiPortal& other);
    char const* GetClassNameA() const override { return ClassName; }

    // The anti-portal record: name, points, indices. Indices outside the
    // points or not a whole number of triangles are refused with a log line.
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;

    void BuildBox();
    void BuildConvex();
    bool BuildTriangleAdjacencies();
    void Scale(float s);

    bool IsEnabled() const { return !Disabled; }

    BoundingBox Box;
    ConvexVolumeResizable Planes;
    DynamicArray<int> TrianglePlanes;
    DynamicArray<int16_t> Adjacency;
    DynamicArray<uint8_t> TriangleBytes;
    ConvexVolumeResizable* OcclusionVolume = nullptr; // owned
    DynamicArray<Vector> Points;
    DynamicArray<uint16_t> Indices;
    bool Disabled = false;
};

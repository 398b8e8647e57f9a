#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/ConvexVolumeResizable.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Plane.h"
#include "Core/Object/Object.h"

class Entity;
class Portal;
class AntiPortal;

// Tests of a box against a convex volume given by outward planes: 0 outside,
// 1 intersecting, 2 inside (an empty volume holds everything).
int ConvexVolumeBoxTest(const ConvexVolumeResizable& volume, const Vector& centre, const Vector& halfExtents);

// The plane of a triangle as zones and anti-portals wind it:
// n = normalize((P2 - P0) x (P1 - P0)), d = n·P0.
Plane TrianglePlane(const Vector& p0, const Vector& p1, const Vector& p2);

// The box around the eight corners of a box transformed by m.
BoundingBox TransformBox(const BoundingBox& box, const Matrix& m);

// A convex region of the level: an axis-aligned box or a convex polyhedron
// given by planes. Plain zones know the portals in their boundary, the
// anti-portals that touch them and the entities that overlap them; death,
// ice, ladder and switch zones are tested against points and boxes.
class Zone : public Object
{
public:
    enum : uint8_t
    {
        FlagBox = 0x01,
        FlagWalked = 0x02,
        FlagDrawn = 0x04,
        FlagEnabled = 0x08,
    };

    // Switch-zone names are read into a buffer of this many characters.
    static constexpr int MaxSwitchName = 256;
    static char const* const ClassName;

    Zone();
    ~Zone() override;
    Zone(const Zone&) = default;
    Zone& operator=(const Zone&) = default;
    char const* GetClassNameA() const override { return ClassName; }

    // The zone record: name, box. A zone read from a record is a box zone.
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;

    void BuildBox();
    void BuildConvex();
    bool IsABoxReally() const;
    void Scale(float s);
    bool PointTest(const Vector& p) const;
    bool BoxTest(const BoundingBox& box) const;
    int BoxTestExact(const BoundingBox& box) const;
    bool PortalTest(const Portal& portal, float tolerance) const;
    bool HasPlane(const Plane& plane) const;
    void SetEnabled(bool on);
    bool IsEnabled() const { return (Flags & FlagEnabled) != 0; }

    // The entity list: an intrusive list through the entities' zone links of
    // this zone's list index (0 to 63); a zone outside that range keeps none.
    void AddEntity(Entity* entity);
    void RemoveEntity(Entity* entity);
    void ClearEntityList();
    Entity* NextEntity(const Entity* entity) const;

    // The text between the first and the second "_" of the name (or all
    // after the first when there is no second); empty when the name has no
    // "_" or is longer than MaxSwitchName - 1 characters.
    String GetSwitchZoneName() const;

    BoundingBox Box;
    ConvexVolumeResizable Planes;
    uint8_t Flags = FlagBox | FlagEnabled;
    DynamicArray<Vector> Points;
    DynamicArray<uint16_t> Indices;
    DynamicArray<int> PortalIndices;
    DynamicArray<Portal*> Portals;
    DynamicArray<AntiPortal*> AntiPortals;
    DynamicArray<Zone*> VisibleZones;
    Entity* FirstEntity = nullptr;
    int ListIndex = -1;
};

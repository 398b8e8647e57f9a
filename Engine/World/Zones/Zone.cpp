/*
 * Tests points, boxes, portals and planes against a convex region and keeps the list of entities
 * linked to it. FlagBox selects the representation: with it the tests read Box, without it Planes,
 * which BuildConvex derives from Points and Indices. Plane normals point out of the region, so a
 * positive distance means outside. The entity list runs through link slots in the entities, chosen
 * by ListIndex, which must not change while the list holds entities.
 */
#include "World/Zones/Zone.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Entity.h"
#include "Entities/RecordIO.h"
#include "World/Zones/Portal.h"

char const* const Zone::ClassName = "Zone";

// Compares the centre's signed distance to each plane with r, the box's half size along the
// normal. For the plane x = 10 and a half size of 1, a centre at 12 gives 0, at 10.5 gives 1, and
// at 8 leaves the result at 2. A result of 1 means only that no single plane separates the box
// from the volume.
int ConvexVolumeBoxTest(const ConvexVolumeResizable& volume, const Vector& c, const Vector& h)
{
    int result = 2;
    for (int i = 0; i < volume.planes.count; ++i)
    {
        const Plane& p = *volume.planes[i];
        const float dist = p.a * c.x + p.b * c.y + p.c * c.z - p.d;
        const float r = std::fabs(p.a) * h.x + std::fabs(p.b) * h.y + std::fabs(p.c) * h.z;
        if (dist > r)
            return 0;
        if (dist > -r)
            result = 1;
    }
    return result;
}

// The points (0,0,5), (1,0,5), (0,1,5) give n = (0,0,-1) and d = -5, so the inner side is z >= 5.
// A sliver keeps its tiny unnormalised normal.
Plane TrianglePlane(const Vector& p0, const Vector& p1, const Vector& p2)
{
    Vector n = Cross(p2 - p0, p1 - p0);
    if (n.Length() > 1e-7f)
        n.Normalize();
    return Plane(n, Dot(n, p0));
}

// Bits 0, 1 and 2 of corner pick max over min for x, y and z, so corner 5 is (max, min, max). A
// NaN coordinate fails the first comparison and becomes FLT_MAX.
BoundingBox TransformBox(const BoundingBox& box, const Matrix& m)
{
    BoundingBox out;
    out.Reset();
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                       (corner & 4) ? box.max.z : box.min.z);
        Vector q = p * m;
        // Corners at ±FLT_MAX may overflow; the box stays within ±FLT_MAX.
        for (float* c : {&q.x, &q.y, &q.z})
            if (!(*c <= FLT_MAX))
                *c = FLT_MAX;
            else if (!(*c >= -FLT_MAX))
                *c = -FLT_MAX;
        out += q;
    }
    return out;
}

namespace
{
// The comparisons are strict, so boxes that only touch are not apart.
bool Apart(const BoundingBox& a, const BoundingBox& b)
{
    return a.min.x > b.max.x || a.min.y > b.max.y || a.min.z > b.max.z || b.min.x > a.max.x || b.min.y > a.max.y ||
           b.min.z > a.max.z;
}

void CentreAndHalf(const BoundingBox& box, Vector& c, Vector& h)
{
    c = (box.min + box.max) * 0.5f;
    h = (box.max - box.min) * 0.5f;
}
} // namespace

Zone::Zone()
{
    Box.Reset();
}

Zone::~Zone() = default;

bool Zone::Save(GFile* file)
{
    return Record::WriteString(file, m_name) && Record::Write(file, Box.min) && Record::Write(file, Box.max);
}

bool Zone::Load(GFile* file)
{
    String name = m_name;
    BoundingBox box;
    if (!(Record::ReadString(file, name) && Record::Read(file, box.min) && Record::Read(file, box.max)))
    {
        ReportRefusal("ERROR: Zone record: cut short\n");
        return false;
    }
    m_name = name;
    Box = box;
    Flags |= FlagBox;
    // The record holds no polyhedron; old geometry must go, or Scale would find indices and
    // rebuild the box from old points.
    Planes.Clear();
    Points.Clear();
    Indices.Clear();
    return true;
}

void Zone::BuildBox()
{
    Box.Reset();
    for (int i = 0; i < Points.count; ++i)
        Box += Points[i];
}

void Zone::BuildConvex()
{
    Planes.Clear();
    for (int t = 0; t + 2 < Indices.count; t += 3)
    {
        const int a = Indices[t], b = Indices[t + 1], c = Indices[t + 2];
        if (a >= Points.count || b >= Points.count || c >= Points.count)
            continue;
        Planes.AddPlane(TrianglePlane(Points[a], Points[b], Points[c]));
    }
}

// Looks at plane directions only: each normal must be within about 8 degrees of an axis. True
// without planes.
bool Zone::IsABoxReally() const
{
    for (int i = 0; i < Planes.planes.count; ++i)
    {
        const Plane& p = *Planes.planes[i];
        if (!(std::fabs(p.a) > 0.99f || std::fabs(p.b) > 0.99f || std::fabs(p.c) > 0.99f))
            return false;
    }
    return true;
}

// A pure box is rebuilt from its transformed corners, so min and max stay in order even for a
// negative factor.
void Zone::Scale(float s)
{
    if ((Flags & FlagBox) && Indices.count == 0)
    {
        Matrix m;
        m.SetScale(s);
        Box = TransformBox(Box, m);
        return;
    }
    if (s != 1.0f)
    {
        for (int i = 0; i < Points.count; ++i)
            Points[i] *= s;
        BuildBox();
    }
    BuildConvex();
}

// A point exactly on a plane counts as inside, and a volume without planes contains every point.
bool Zone::PointTest(const Vector& p) const
{
    if (Flags & FlagBox)
        return Box.Contains(p) != 0;
    for (int i = 0; i < Planes.planes.count; ++i)
        if (Planes.planes[i]->Distance(p) > 0.0f)
            return false;
    return true;
}

bool Zone::BoxTest(const BoundingBox& box) const
{
    if (Flags & FlagBox)
        return !Apart(Box, box);
    Vector c, h;
    CentreAndHalf(box, c, h);
    return ConvexVolumeBoxTest(Planes, c, h) != 0;
}

// For a box zone from 0 to 10 on each axis, a box from 2 to 5 gives 2, from 8 to 12 gives 1, and
// from 11 to 12 gives 0.
int Zone::BoxTestExact(const BoundingBox& box) const
{
    if (Flags & FlagBox)
    {
        if (Apart(Box, box))
            return 0;
        if (box.max.x <= Box.max.x && box.max.y <= Box.max.y && box.max.z <= Box.max.z && box.min.x >= Box.min.x &&
            box.min.y >= Box.min.y && box.min.z >= Box.min.z)
            return 2;
        return 1;
    }
    Vector c, h;
    CentreAndHalf(box, c, h);
    return ConvexVolumeBoxTest(Planes, c, h);
}

bool Zone::PortalTest(const Portal& portal, float tolerance) const
{
    if (Flags & FlagBox)
        return portal.Polygon.BoxTestForBoxTypeZonePortalInclusion(Box, tolerance);
    return portal.Polygon.ConvexVolumeTest(Planes, tolerance);
}

// For a box zone the plane must be axis-aligned; its axis is the first non-zero normal component.
// Normal times d is a point on the plane, so (0,0,-1) with d = -5 and (0,0,1) with d = 5 both
// match a face at z = 5. A polyhedron compares the facing as well.
bool Zone::HasPlane(const Plane& plane) const
{
    if (Flags & FlagBox)
    {
        const Vector q = plane.Normal() * plane.d;
        int axis = 2;
        if (plane.a != 0.0f)
            axis = 0;
        else if (plane.b != 0.0f)
            axis = 1;
        const float v = axis == 0 ? q.x : (axis == 1 ? q.y : q.z);
        const float lo = axis == 0 ? Box.min.x : (axis == 1 ? Box.min.y : Box.min.z);
        const float hi = axis == 0 ? Box.max.x : (axis == 1 ? Box.max.y : Box.max.z);
        return std::fabs(v - lo) <= 0.0001f || std::fabs(v - hi) <= 0.0001f;
    }
    for (int i = 0; i < Planes.planes.count; ++i)
    {
        const Plane& p = *Planes.planes[i];
        if (std::fabs(p.a - plane.a) <= 0.0001f && std::fabs(p.b - plane.b) <= 0.0001f &&
            std::fabs(p.c - plane.c) <= 0.0001f && std::fabs(p.d - plane.d) <= 0.01f)
            return true;
    }
    return false;
}

void Zone::SetEnabled(bool on)
{
    if (on)
        Flags |= FlagEnabled;
    else
        Flags &= static_cast<uint8_t>(~FlagEnabled);
}

// ---------------------------------------------------------------- entities

void Zone::AddEntity(Entity* entity)
{
    // The new entity becomes the head. Each prev holds the address of the pointer that leads to
    // the entity, either FirstEntity or the previous link's next, so RemoveEntity can unlink
    // without a walk. The entity's slot must not still be linked into another zone's list, since
    // it is overwritten here.
    if (!entity || ListIndex < 0 || ListIndex >= Entity::MaxZoneLinks)
        return;
    Entity::ZoneLink& link = entity->zoneLinks[ListIndex];
    if (link.zone == this)
        return;
    link.zone = this;
    link.next = FirstEntity;
    if (FirstEntity)
        FirstEntity->zoneLinks[ListIndex].prev = &link.next;
    link.prev = &FirstEntity;
    FirstEntity = entity;
}

void Zone::RemoveEntity(Entity* entity)
{
    if (!entity || ListIndex < 0 || ListIndex >= Entity::MaxZoneLinks)
        return;
    Entity::ZoneLink& link = entity->zoneLinks[ListIndex];
    if (link.zone != this)
        return;
    if (link.next)
        link.next->zoneLinks[ListIndex].prev = link.prev;
    if (link.prev)
        *link.prev = link.next;
    link = Entity::ZoneLink();
}

void Zone::ClearEntityList()
{
    while (FirstEntity)
    {
        Entity* e = FirstEntity;
        // A copied zone shares FirstEntity while the links still name the original. RemoveEntity
        // would ignore such an entity and this loop would never end.
        if (e->zoneLinks[ListIndex].zone != this)
        {
            FirstEntity = nullptr; // a foreign link: the list is not ours
            break;
        }
        RemoveEntity(e);
    }
}

Entity* Zone::NextEntity(const Entity* entity) const
{
    // Fetch the next entity before removing the current one, because RemoveEntity resets its link.
    if (!entity || ListIndex < 0 || ListIndex >= Entity::MaxZoneLinks)
        return nullptr;
    return entity->zoneLinks[ListIndex].next;
}

String Zone::GetSwitchZoneName() const
{
    // "switch_door_2" gives "door" (4 characters from position 7), and "zone_lift" gives "lift".
    if (m_name.Len() == 0 || m_name.Len() >= MaxSwitchName)
        return String("");
    char const* text = m_name.AsChar();
    char const* first = std::strchr(text, '_');
    if (!first)
        return String("");
    char const* start = first + 1;
    char const* second = std::strchr(start, '_');
    const int n = second ? static_cast<int>(second - start) : static_cast<int>(std::strlen(start));
    return m_name.SubStr(n, static_cast<int>(start - text));
}

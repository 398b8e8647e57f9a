// The factories of physics objects: pawn shapes, boxes and mesh bodies.

#include "Physics/Pawns/PawnState.h"
#include "World/World.h"
#include "System/VyxSystem.h"
#include "Core/Object/ObjectPackage.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Glass.h"
#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>

namespace
{
kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }

// The engine rotation, normalised, in the kit's order.
kit::Quat KitRotation(const Quaternion& q)
{
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (len == 0.0f)
        return kit::Quat{0, 0, 0, 0};
    // Negating w alone describes the same turn as negating x, y and z, so the kit gets the inverse
    // of the engine's rotation. Code that reads a rotation back from the kit has to undo this.
    return kit::Quat{q.x / len, q.y / len, q.z / len, -q.w / len};
}

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What BuildPawn hands back. The offset runs from the body's centre to the object's position, so
// the body is placed at the position less the offset.
struct Built
{
    kit::Body* body = nullptr;
    Vector offset{0, 0, 0};
    float volumeMass = -1.0f;
};

// Damping in the stored form of an underwater world.
void Damping(const HavokWorld& w, float linear, float angular, kit::BodyDesc& d)
{
    d.linearDamping = linear;
    d.angularDamping = angular;
    if (w.underwater && w.engine)
    {
        // Divides the share of speed that is kept, not the damping itself. A damping of 0 with a
        // factor of 2 becomes 1 - 1/2 = 0.5, and a factor of 1 changes nothing.
        d.linearDamping = 1.0f - (1.0f - linear) / w.engine->Underwater.RaiseLinear;
        d.angularDamping = 1.0f - (1.0f - angular) / w.engine->Underwater.RaiseAngular;
    }
}

// Builds the body around its centre in units of u, a fifth of the size. The shapes reach from
// -5.5u to 5.5u, so a size of 0.8 gives u = 0.16, a height of 1.76 and a mass of 0.16 cubed times
// 10000, about 41. The caller places the body and adds it to the world.
Built BuildPawn(HavokWorld& w, unsigned long kind, float size, int group)
{
    const float u = 0.2f * size;
    kit::BodyDesc d;
    d.mass = u * u * u * 10000.0f;
    Damping(w, 0.0f, 0.0f, d);
    d.friction = 0.5f;
    d.restitution = 0.4f;
    Built out;
    kit::Shape* shape = nullptr;
    // The ball kinds keep a zero offset: their position is the centre of the sphere, not its
    // lowest point.
    if (kind == 1 || kind == 9)
    {
        shape = kit::CreateSphere(5.5f * u);
        d.inertia = kit::SphereMass(5.5f * u, d.mass).inertia;
        d.restitution = 0.9f;
        d.filter = uint32_t(group == -1 ? 4 : group);
    }
    else
    {
        // Kinds that are neither a ball nor one of these two get the four-sphere shape, kind 100
        // among them. In both shapes the lowest sphere ends at -4.8u, where the foot ray starts.
        const bool three = kind == 2 || kind == 10;
        std::vector<kit::Vec3> c;
        std::vector<float> r;
        if (three)
        {
            c = {{0, -2.2f * u, 0}, {0, u, 0}, {0, 4 * u, 0}};
            r = {2.6f * u, 3 * u, 1.5f * u};
        }
        else
        {
            c = {{0, -3.15f * u, 0}, {0, -0.5f * u, 0}, {0, 2.5f * u, 0}, {0, 4.5f * u, 0}};
            r = {1.65f * u, 2 * u, 2 * u, u};
            d.friction = 1.0f;
            d.restitution = 0.0f;
        }
        kit::Shape* spheres = kit::CreateMultiSphere(c.data(), r.data(), int(c.size()));
        // The foot ray: a thin segment from the lowest sphere to the feet.
        kit::Shape* ray = kit::CreateSegment(kit::Vec3{0, -4.8f * u, 0}, kit::Vec3{0, -5.5f * u, 0});
        // The order fixes each part's index in the list: the ray comes second in the three-sphere
        // body and first in the four-sphere one.
        kit::Shape* parts[2] = {three ? spheres : ray, three ? ray : spheres};
        shape = kit::CreateList(parts, 2);
        kit::Release(spheres);
        kit::Release(ray);
        d.inertia = kit::MultiSphereMass(c.data(), r.data(), int(c.size()), d.mass).inertia;
        // A group of -1 asks for the default filter, 23 for kind 100 and 4 for the rest; other
        // values are used as given.
        d.filter = uint32_t(group == -1 ? (kind == 100 ? 23 : 4) : group);
        // Puts the object's position at its feet, the end of the ray.
        out.offset = Vector(0, -5.5f * u, 0);
    }
    d.shape = shape;
    out.body = NewKitBody(d);
    kit::Release(shape);
    // The same property marks mesh bodies whose name contains "notrace".
    if (out.body)
        kit::SetProperty(out.body, 2, reinterpret_cast<void*>(1));
    return out;
}

// Mesh positions times the scale.
std::vector<kit::Vec3> Positions(const LevelMesh& m, float s)
{
    std::vector<kit::Vec3> p(size_t(std::max(m.vertexCount, 0)));
    const auto* base = static_cast<const unsigned char*>(m.vertices);
    for (int i = 0; i < m.vertexCount; ++i)
    {
        float f[3];
        // The position is taken from the first three floats of each vertex, whatever else the
        // stride covers. Copying bytes avoids relying on the alignment of the source.
        std::memcpy(f, base + size_t(i) * size_t(m.vertexStride), sizeof f);
        p[size_t(i)] = kit::Vec3{f[0] * s, f[1] * s, f[2] * s};
    }
    return p;
}

void Box(const std::vector<kit::Vec3>& p, Vector& mn, Vector& mx)
{
    // Starts inside out so that the first point sets both corners. An empty list would leave it
    // that way, so callers pass at least one point.
    mn = Vector(1e30f, 1e30f, 1e30f);
    mx = Vector(-1e30f, -1e30f, -1e30f);
    for (const kit::Vec3& v : p)
    {
        mn = Vector(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
        mx = Vector(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
    }
}

// Welds points closer than the tolerance to one already kept.
std::vector<kit::Vec3> Weld(const std::vector<kit::Vec3>& p, float tol)
{
    // Each point is tested against all points kept so far, so the first of a cluster survives and
    // the cost grows with the square of the count.
    std::vector<kit::Vec3> out;
    for (const kit::Vec3& v : p)
    {
        bool near = false;
        for (const kit::Vec3& k : out)
        {
            const float dx = v.x - k.x, dy = v.y - k.y, dz = v.z - k.z;
            if (dx * dx + dy * dy + dz * dz < tol * tol)
            {
                near = true;
                break;
            }
        }
        if (!near)
            out.push_back(v);
    }
    return out;
}
} // namespace

// Picks the builder by kind: world meshes, ragdolls and tanks go to their own methods, and the
// rest become pawn shapes here. Null means that nothing was created. A pawn shape is not stored in
// the entity's PO slot here, unlike a mesh body, so that is left to the caller.
PhysicsObject* PhysicsWorld::CreatePhysicsObject(const Vector& position, const Quaternion& rotation,
                                                 unsigned long kind, Entity* entity, float size, int group,
                                                 bool outsideWorld)
{
    if (!Finite(position) || !std::isfinite(size))
        return nullptr;
    // Mesh kinds of a world mesh come from its geometry; tanks and ragdoll
    // bodies are built by their own parts.
    if (entity && entity->Kind == EntityKindWorldMesh && ((kind >= 4 && kind <= 8) || (kind >= 11 && kind <= 13)))
    {
        // The cast is checked, so an entity that reports the mesh kind without being a WorldMesh
        // gives null.
        WorldMesh* mesh = dynamic_cast<WorldMesh*>(entity);
        return mesh ? CreatePhysicsObjectFromWorldMesh(position, rotation, kind, mesh, group, outsideWorld) : nullptr;
    }
    if (kind == 15)
        return entity && entity->Kind == EntityKindModel
                   ? CreatePhysicsObjectFromRagdoll(position, rotation, static_cast<Model*>(entity), size, group,
                                                    outsideWorld)
                   : nullptr;
    if (kind == 16)
        return entity && entity->Kind == EntityKindModel
                   ? CreatePhysicsObjectFromTank(position, rotation, static_cast<Model*>(entity), size, group,
                                                 outsideWorld)
                   : nullptr;
    // No size: the body is sized from the entity's bounds (not for a plain
    // entity, which has none). c is the box's centre from the entity's
    // position, in world axes; a model puts it under its root joint
    // ("ROOOT", else "root"). The body's feet stand at the box's bottom and
    // its centre at c.
    const bool sizeAsked = size <= 0.0f;
    bool fromBounds = false;
    Vector centre(0, 0, 0);
    if (sizeAsked && entity && entity->Kind != EntityKindPlain)
    {
        auto valid = [](const BoundingBox& b) { return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z; };
        BoundingBox box = entity->WorldBox;
        Vector base = entity->Position;
        // An inside-out world box counts as missing. The local box is already relative to the
        // entity, so its base is zero rather than the entity's position.
        if (!valid(box))
        {
            box = entity->LocalBox;
            base = Vector(0, 0, 0);
        }
        if (valid(box) && Finite(box.min) && Finite(box.max))
        {
            centre = (box.min + box.max) * 0.5f - base;
            if (Model* model = entity->AsModel())
            {
                int joint = model->GetJointIndex("ROOOT");
                if (joint < 0)
                    joint = model->GetJointIndex("root");
                if (joint >= 0)
                {
                    // The fourth row of the matrix holds the translation. Only x and z come from
                    // the joint; the height stays that of the box, which the size below is worked
                    // out from.
                    const Matrix m = model->GetJointTransform(joint);
                    centre.x = m.m[3][0] - entity->Position.x;
                    centre.z = m.m[3][2] - entity->Position.z;
                }
            }
            // Reverses BuildPawn, where the feet lie 5.5 * 0.2 = 1.1 sizes below the centre. A box
            // centre 0.88 above the bottom gives 0.88 / 1.1 = a size of 0.8.
            size = (centre.y - (box.min.y - base.y)) / (0.2f * 5.5f);
            fromBounds = std::isfinite(size) && Finite(centre);
        }
    }
    // A size of 0 or less would make a body of no or negative extent.
    if (!(size > 0.0f))
        return nullptr;
    HavokWorld& w = *havokWorld;
    Built built = BuildPawn(w, kind, size, group);
    if (!built.body)
        return nullptr;
    // Replaces the feet offset, because here the given position is the entity's own origin.
    // Subtracting -centre below puts the body at position + centre.
    if (fromBounds)
        built.offset = -centre;
    kit::Body* b = built.body;
    // Property 1 leads from a body back to its entity; AddBack in the prediction code uses it to
    // find the object whose actions must return to the world.
    if (entity)
        kit::SetProperty(b, 1, entity);
    // With u = 0.16 the feet offset is -0.88, so a position at y 0 puts the body's centre at y
    // 0.88.
    kit::SetPositionAndRotation(b, K(position - built.offset), KitRotation(rotation));
    // Replaces the friction and restitution BuildPawn chose, the ball's 0.9 included; kind 100
    // alone keeps its own.
    if (kind != 100)
    {
        kit::SetFriction(b, 0.1f);
        kit::SetRestitution(b, 0.001f);
    }
    PhysicsObject* po = new PhysicsObject;
    // allObjects takes each new object, while physicsObjects takes just those put into the world,
    // and worldIndex is the object's slot there. An object made outside the world keeps its
    // initial worldIndex.
    w.allObjects.push_back(po);
    po->havokObject->world = &w;
    po->havokObject->body = b;
    if (!outsideWorld)
    {
        kit::AddBody(w.kitWorld, b);
        w.physicsObjects.push_back(po);
        po->worldIndex = int32_t(w.physicsObjects.size() - 1);
    }
    po->pivotOffset = built.offset;
    po->type = uint32_t(kind);
    po->size = size;
    if (kind == 100)
    {
        po->isPawn = true;
        po->pawnState = new PawnState(GEngine && GEngine->world ? GEngine->world->FrameCounter : 0);
        // Read after the body is placed and the pivot offset set, so that it is the pawn's real
        // starting position.
        po->pawnState->lastPosition = po->GetPosition();
        po->flags |= PhysicsObject::FlagPawn;
        if (w.engine && w.engine->GetEngineState() != 2)
            po->CreatePawnController();
    }
    if (sizeAsked)
        po->flags |= PhysicsObject::FlagSizeFromBounds;
    po->SetFreedomOfRotation(1, 1.0f);
    // Comes after the body and world are set, because EnableGravity needs both. It adds a Gravity
    // action that cancels the world's gravity, and this works outside the world too, since the
    // gravity is then read from the object's world.
    if (kind == 100 && w.underwater)
        po->EnableGravity(false);
    return po;
}

// Builds a box of mass 1 centred on the entity's position. size gives full edge lengths, which are
// halved for the kit. Bad input returns null before the entity's present object is touched.
PhysicsObject* PhysicsWorld::CreateBoxPhysicsObject(Entity* entity, const Vector& size, int)
{
    if (!entity || !Finite(size) || size.x <= 0.0f || size.y <= 0.0f || size.z <= 0.0f)
        return nullptr;
    HavokWorld& w = *havokWorld;
    const kit::Vec3 half{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    kit::BodyDesc d;
    d.shape = kit::CreateBox(half);
    d.mass = 1.0f;
    d.inertia = kit::BoxMass(half, 1.0f).inertia;
    d.filter = 0;
    kit::Body* b = NewKitBody(d);
    kit::Release(d.shape);
    if (!b)
        return nullptr;
    kit::SetProperty(b, 1, entity);
    kit::SetPositionAndRotation(b, K(entity->Position), KitRotation(entity->Rotation));
    PhysicsObject* po = new PhysicsObject;
    w.allObjects.push_back(po);
    po->havokObject->world = &w;
    po->havokObject->body = b;
    kit::AddBody(w.kitWorld, b);
    w.physicsObjects.push_back(po);
    po->worldIndex = int32_t(w.physicsObjects.size() - 1);
    po->type = 20;
    po->size = 1.0f;
    // The removal and the switch run before po is stored, so they cannot act on the new object.
    // CurrentPO is read after the switch for the same reason.
    entity->RemovePhysicsObject();
    entity->SwitchPO(0);
    entity->PO[entity->CurrentPO] = po;
    return po;
}

namespace
{
// The collision proxy of a mesh made from an object package: the package's
// world mesh "proxy_<name>", brought into the mesh's object space as the
// mesh itself was; null when the package holds none.
std::unique_ptr<WorldMesh> FindProxy(const WorldMesh& mesh)
{
    // Only a mesh with no package index, but with both a resource name and a name of its own, can
    // have a proxy.
    if (mesh.packageIndex >= 0 || !mesh.ResourceName.Len() || !mesh.GetName().Len() || !GEngine ||
        !GEngine->meshPackageCache)
        return nullptr;
    ObjectPackage* package = GEngine->meshPackageCache->Get(mesh.ResourceName.AsChar());
    if (!package)
        return nullptr;
    package->SetOwnsObjects(true);
    // A mesh named "door" looks for "proxy_door".
    const std::string name = std::string("proxy_") + mesh.GetName().AsChar();
    auto* source = static_cast<WorldMesh*>(package->GetInstance("WorldMesh", name.c_str(), "WorldMesh"));
    if (!source)
        return nullptr;
    // Works on a copy, because the source stays with the package: transforming it in place would
    // move it again each time a body is made from it.
    std::unique_ptr<WorldMesh> proxy(new WorldMesh);
    proxy->CopyFrom(*source);
    proxy->TransformToObjectSpace();
    return proxy;
}
} // namespace

// Describes the mesh without copying its geometry. The vertex and index pointers lead into the
// mesh's own arrays, so the result must not outlive them or be used after they are resized.
LevelMesh PhysicsWorld::LevelMeshOf(WorldMesh* m) const
{
    LevelMesh l;
    l.owner = m;
    l.name = m->GetName().Len() ? m->GetName().AsChar() : "";
    if (world && m->packageIndex >= 0 && m->packageIndex < world->packageNames.count)
        l.packageName = world->packageNames.data[m->packageIndex].AsChar();
    else if (m->ResourceName.Len())
        l.packageName = m->ResourceName.AsChar();
    l.vertices = m->vertices.data;
    l.vertexStride = int(sizeof(MeshVertex));
    l.vertexCount = m->vertices.count;
    l.indices = m->indices.data;
    l.indexCount = m->indices.count;
    l.noclip = (m->Flags & WorldMesh::FlagNoClip) != 0;
    l.water = (m->Flags & WorldMesh::FlagWater) != 0;
    l.phys = (m->Flags & WorldMesh::FlagPhysics) != 0;
    // A mesh number of 0xFFFF marks a mesh that is not from the map, which lets its hull be
    // cached.
    l.fromMap = m->meshNumber != 0xFFFF;
    if (world)
        for (int i = 0; i < world->glasses.count; ++i)
            if (Glass* g = world->glasses.data[i]; g && g->pane == m)
            {
                l.glass = true;
                l.glassPane = g;
                break;
            }
    return l;
}

PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromWorldMesh(const Vector& position, const Quaternion& rotation,
                                                              unsigned long kind, WorldMesh* mesh, int group,
                                                              bool outsideWorld)
{
    LevelMesh l = LevelMeshOf(mesh);
    l.scale = mesh->GetScale();
    // Declared out here because l points into the proxy's arrays: it has to live until the body
    // has been built.
    std::unique_ptr<WorldMesh> proxy;
    // The flat kinds 6 and 13 are not in the list and use the mesh's own geometry.
    const bool proxied = kind == 4 || kind == 5 || kind == 7 || kind == 8 || kind == 11 || kind == 12;
    if (proxied && (proxy = FindProxy(*mesh)))
    {
        // The proxy's geometry is the collision source, cached under its
        // own name.
        l.name = proxy->GetName().AsChar();
        // Only the geometry is swapped. The owner and scale remain those of the visible mesh, so
        // the body still leads back to it, and the stride holds because both are WorldMesh
        // vertices.
        l.vertices = proxy->vertices.data;
        l.vertexCount = proxy->vertices.count;
        l.indices = proxy->indices.data;
        l.indexCount = proxy->indices.count;
        l.fromMap = false;
    }
    return CreatePhysicsObjectFromMesh(position, rotation, kind, l, group, outsideWorld);
}

// Turns mesh geometry into a body in one of three ways: a single triangle for flat kinds, a moving
// triangle mesh for kinds 5 and 8, and a convex hull for the rest. If the mesh has an owner, the
// new object replaces the one in the owner's current PO slot.
PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromMesh(const Vector& position, const Quaternion& rotation,
                                                         unsigned long kind, const LevelMesh& mesh, int group,
                                                         bool outsideWorld)
{
    if (!Finite(position) || mesh.vertexCount <= 0 || !mesh.Valid())
        return nullptr;
    const bool flat = kind == 6 || kind == 13;
    const bool triangles = kind == 5 || kind == 8;
    if ((flat || triangles) && mesh.indexCount < 3)
        return nullptr;
    HavokWorld& w = *havokWorld;
    // A scale that is zero, negative or not finite falls back to 1.
    const float scale = std::isfinite(mesh.scale) && mesh.scale > 0.0f ? mesh.scale : 1.0f;
    std::vector<kit::Vec3> p = Positions(mesh, scale);
    Vector mn, mx;
    Box(p, mn, mx);
    const Vector c = (mn + mx) * 0.5f;
    // The kinds listed here keep the mesh's origin; others are shifted so that the centre of their
    // bounds becomes the body's origin. Bounds from y 0 to 2 give c = 1, points from -1 to 1 and
    // an offset of -1, and the body is then placed 1 higher, which leaves the geometry where it
    // was.
    const bool centred = !(kind == 6 || kind == 7 || kind == 8 || kind == 12 || kind == 13);
    const Vector offset = centred ? -c : Vector(0, 0, 0);
    if (centred)
        for (kit::Vec3& v : p)
            v = kit::Vec3{v.x - c.x, v.y - c.y, v.z - c.z};

    kit::BodyDesc d;
    d.friction = 0.5f;
    d.restitution = 0.4f;
    d.filter = uint32_t(group == -1 ? 3 : group);
    Damping(w, 0.05f, 0.0f, d);
    float volumeMass = 0.0f;
    kit::Vec3 com{};
    if (flat)
    {
        const float t = 0.005f;
        // The triangle stands in for the whole mesh: its first two corners are the points farthest
        // apart, found by comparing every pair, so the cost grows with the square of the vertex
        // count.
        size_t a = 0, bIdx = 0;
        float best = -1.0f;
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = i + 1; j < p.size(); ++j)
            {
                const float dx = p[i].x - p[j].x, dy = p[i].y - p[j].y, dz = p[i].z - p[j].z;
                const float q = dx * dx + dy * dy + dz * dz;
                if (q > best)
                {
                    best = q;
                    a = i;
                    bIdx = j;
                }
            }
        // best is a squared distance, hence t * t. Points that all lie within 0.005 of each other
        // span no triangle.
        if (best < t * t)
            return nullptr;
        const Vector A(p[a].x, p[a].y, p[a].z), Bv(p[bIdx].x, p[bIdx].y, p[bIdx].z);
        const Vector ab = Bv - A;
        float q = -1.0f;
        Vector C(0, 0, 0);
        for (const kit::Vec3& v : p)
        {
            const Vector pv(v.x, v.y, v.z);
            const Vector ap = pv - A;
            const Vector cr(ap.y * ab.z - ap.z * ab.y, ap.z * ab.x - ap.x * ab.z, ap.x * ab.y - ap.y * ab.x);
            // Squared distance of the point from the line through A and B. With A at the origin, B
            // at (2,0,0) and the point (1,3,0), the cross product is (0,0,-6) and 36 / 4 = 9, a
            // distance of 3. The farthest point becomes the third corner.
            const float dist = cr.LengthSquared() / std::max(ab.LengthSquared(), 1e-20f);
            if (dist > q)
            {
                q = dist;
                C = pv;
            }
        }
        if (t > q / 2)
            return nullptr;
        const Vector g = (A + Bv + C) / 3.0f;
        // Pulls each corner a fifth of the way towards the centroid: one that lay 1 away ends up
        // 0.8 away.
        auto shrink = [&g](const Vector& v) { return g + (v - g) * 0.8f; };
        d.shape = kit::CreateTriangle(K(shrink(A)), K(shrink(Bv)), K(shrink(C)), 0.01f);
        d.mass = 10.0f;
        com = K(g);
        volumeMass = 10.0f;
    }
    else
    {
        // Convex kinds, and the triangle-mesh kinds, which collide by their
        // triangles and take their centre of mass from their hull.
        // Hulls of meshes that do not come from a map file are built once a
        // package, mesh and kind family and kept in the engine's cache.
        const bool convexKind = kind == 4 || kind == 7 || kind == 11 || kind == 12;
        ConvexHullCache* cache = w.engine ? w.engine->convexHullCache : nullptr;
        // Kinds 4 and 11 are centred while 7 and 12 are not, so their hull points differ and need
        // separate entries. A mesh "door" of package "p" is kept as "p:door:C" or "p:door".
        const std::string key = mesh.packageName + ":" + mesh.name + (kind == 4 || kind == 11 ? ":C" : "");
        const bool cached = convexKind && !mesh.fromMap && cache;
        ConvexHullCache::Entry entry;
        kit::Hull hull;
        if (cached && cache->Find(key, scale, entry))
        {
            // A hit still builds the hull, but from the few stored hull vertices instead of all
            // the mesh points.
            std::vector<kit::Vec3> points;
            for (const Vector& v : entry.vertices)
                points.push_back(K(v));
            if (!kit::BuildHull(points.data(), int(points.size()), hull))
                return nullptr;
        }
        else
        {
            std::vector<kit::Vec3> welded = Weld(p, 0.0001f);
            // If welding leaves three points or fewer, too few for a solid, the unwelded points
            // are tried instead.
            if (!kit::BuildHull(welded.size() > 3 ? welded.data() : p.data(),
                                int(welded.size() > 3 ? welded.size() : p.size()), hull))
                return nullptr;
            if (cached)
            {
                for (const kit::Vec3& v : hull.vertices)
                    entry.vertices.push_back(Vector(v.x, v.y, v.z));
                entry.planes = hull.planes;
                entry.scale = scale;
                cache->Insert(key, entry);
            }
        }
        // Each plane takes four floats, and a closed solid needs at least four faces, so flatter
        // results are refused.
        if (hull.planes.size() / 4 < 4)
            return nullptr;
        const float v = std::fabs(kit::HullVolume(hull));
        if (triangles)
        {
            kit::MeshArrays arrays{mesh.vertices, mesh.vertexStride, mesh.vertexCount, mesh.indices, mesh.indexCount / 3};
            // Uses the mesh's original vertices and therefore passes the scale, unlike the shape
            // below.
            const float mv = std::fabs(kit::MeshVolume(arrays, scale));
            volumeMass = 100.0f * mv;
            // An open sheet has no volume and would have no mass: it
            // weighs as its hull would.
            d.mass = mv > 0.0f ? volumeMass : std::max(100.0f * v, 30.0f);
            // The triangles in the body's frame (scaled, centred as the
            // kind asks).
            const kit::MeshArrays placed{p.data(), int(sizeof(kit::Vec3)), int(p.size()), mesh.indices,
                                         mesh.indexCount / 3};
            // The points in p are scaled already, so the scale here is 1; passing the real one
            // would apply it twice.
            d.shape = kit::CreateMovingTriangleMesh(placed, kit::Vec3{1, 1, 1}, 0.05f);
            if (!d.shape)
                return nullptr;
        }
        else
        {
            // volumeMass keeps the plain figure of 100 per unit of volume, while the body weighs
            // at least 30. A hull of volume 0.2 gives a volumeMass of 20 and a mass of 30.
            volumeMass = 100.0f * v;
            d.mass = std::max(100.0f * v, 30.0f);
            d.shape = kit::CreateConvexHull(hull.vertices.data(), int(hull.vertices.size()));
        }
        com = kit::HullCentroid(hull);
    }
    // Written as a negation so that a mass that is not a number is caught along with zero and
    // negative ones.
    if (!(d.mass > 0.0f))
        d.mass = 0.0001f;
    // Stabilised box inertia: that of the shape's bounds.
    {
        Vector bmn, bmx;
        Box(p, bmn, bmx);
        const Vector h = (bmx - bmn) * 0.5f;
        // Half extents are held at 0.01 or more, so a flat mesh still gets some thickness: a sheet
        // of 2 by 0 by 2 counts as halves of 1, 0.01 and 1.
        d.inertia = kit::BoxMass(kit::Vec3{std::max(h.x, 0.01f), std::max(h.y, 0.01f), std::max(h.z, 0.01f)}, d.mass).inertia;
    }
    kit::Body* b = NewKitBody(d);
    // Released before the null check, so the reference is given up on failure too.
    kit::Release(d.shape);
    if (!b)
        return nullptr;
    // The centre of mass is in the body's frame, as the hull and the triangle were built from
    // points already scaled and, where the kind asks, centred.
    kit::SetCentreOfMassLocal(b, com);
    if (mesh.owner)
        kit::SetProperty(b, 1, mesh.owner);
    if (mesh.name.find("notrace") != std::string::npos)
        kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
    // These take the place of the restitution and friction set in the description above.
    kit::SetRestitution(b, 0.1f);
    kit::SetFriction(b, 0.5f);
    kit::SetPositionAndRotation(b, K(position - offset), KitRotation(rotation));
    PhysicsObject* po = new PhysicsObject;
    w.allObjects.push_back(po);
    po->volumeMass = volumeMass;
    po->havokObject->world = &w;
    po->havokObject->body = b;
    if (!outsideWorld)
    {
        kit::AddBody(w.kitWorld, b);
        w.physicsObjects.push_back(po);
        po->worldIndex = int32_t(w.physicsObjects.size() - 1);
    }
    if (kind == 7 || kind == 8 || kind == 12)
        po->SetHardDeactivator();
    po->pivotOffset = offset;
    po->type = uint32_t(kind);
    po->size = 1.0f;
    if (Entity* e = mesh.owner)
    {
        // The owner's former object is deleted only now, when nothing can fail any more; the early
        // returns above leave it in place. Pointers to it are invalid after this call.
        delete e->PO[e->CurrentPO];
        e->PO[e->CurrentPO] = po;
    }
    return po;
}

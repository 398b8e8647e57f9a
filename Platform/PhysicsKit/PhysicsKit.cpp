// The rigid-body kit over Bullet. Only this file includes Bullet.

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/SphereTriangleAgents.h"
#include "Platform/PhysicsKit/KitBullet.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

namespace kit
{
namespace
{
// The conversions between the kit's plain vectors and Bullet's. The float casts going back matter
// where btScalar is built as double.
btVector3 B(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3{float(v.x()), float(v.y()), float(v.z())}; }
btQuaternion B(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Quat Q(const btQuaternion& q) { return Quat{float(q.x()), float(q.y()), float(q.z()), float(q.w())}; }

constexpr float kLocked = 1e30f; // an inertia entry this large locks its axis

// Process-wide, not per world: SetErrorFilter stores both and ReportError asks them. While the
// filter is null, ReportError answers false.
ErrorFilter gErrorFilter = nullptr;
void* gErrorUser = nullptr;
} // namespace

// ---------------------------------------------------------------- mesh code
// The tree of a mesh, with access to the stored nodes of Bullet's tree.
class MeshCode : public btOptimizedBvh
{
public:
    // The identity of the mesh the tree belongs to. BuildMeshCode or Load fills the three values,
    // Save writes them, and Load refuses a blob whose values differ from those of the mesh it is
    // given.
    int vertexCount = 0;
    int triangleCount = 0;
    uint64_t hash = 0;

    void Save(std::vector<uint8_t>& out) const;
    bool Load(const uint8_t* data, size_t size, const MeshArrays& mesh);
    // Gives the lower corner of the box in which the tree's 16-bit node coordinates are measured;
    // the fourth entry is set to zero.
    void Frame(float frame[4]) const
    {
        frame[0] = float(m_bvhAabbMin.x());
        frame[1] = float(m_bvhAabbMin.y());
        frame[2] = float(m_bvhAabbMin.z());
        frame[3] = 0.0f;
    }
};

// A reference-counted owner of one Bullet shape and of the things that shape points to. It starts
// with one reference, which belongs to whoever created it; bodies and lists take their own through
// Retain. Release deletes the shape when the count reaches zero.
class Shape
{
public:
    explicit Shape(btCollisionShape* s, int t) : shape(s), type(t) {}
    // Runs when the last reference goes. The scaled wrapper refers to the plain mesh shape, and
    // that one to the mesh interface and the tree, so they are deleted from the dependent end
    // down. Bullet's compound shapes do not own their children, which is why the children are
    // released here.
    ~Shape()
    {
        for (Shape* c : children)
            Release(c);
        delete scaledMesh;
        delete shape;
        delete meshInterface;
        delete code;
    }
    btCollisionShape* shape;
    int type;
    int refs = 1;
    std::vector<Shape*> children;
    // Points into vertex and index arrays without copying them. For a moving mesh these are the
    // two vectors below; for a fixed mesh they are the caller's, and must outlive the shape.
    btTriangleIndexVertexArray* meshInterface = nullptr;
    btCollisionShape* scaledMesh = nullptr; // the shape bodies use, when scaled
    MeshCode* code = nullptr;
    // The copied arrays of a moving mesh.
    std::vector<float> ownVertices;
    std::vector<uint16_t> ownIndices;
    // The shape to hand to a rigid body or a list. Taking the plain shape instead would lose the
    // scale of a scaled mesh.
    btCollisionShape* Used() const { return scaledMesh ? scaledMesh : shape; }
};

// Ties a Bullet rigid body to the kit's state for it. Bullet places a body by its centre of mass
// while the kit's callers place it by the origin of the body frame; com is the offset between the
// two, and OriginTransform and PlaceOrigin convert. The rigid body's user pointer leads back here,
// and the callbacks in this file rely on it to find the kit body.
class Body
{
public:
    btRigidBody* rb = nullptr;
    Shape* shape = nullptr;
    btCollisionShape* shifted = nullptr; // the shape moved so the centre of mass is the frame origin
    btVector3 com{0, 0, 0};             // centre of mass in the body frame
    Motion motion = Motion::Dynamic;
    Motion keptMotion = Motion::Dynamic; // given back when a pinned body is let go (PinBody)
    float mass = 1;
    Vec3 inertia{1, 1, 1};
    // The low five bits are the row and column in the world's group matrix, the high sixteen a
    // group whose members do not meet each other; GroupsCollide reads both. Bullet carries the
    // value as the proxy's filter group.
    uint32_t filter = 0;
    float linearDamping = 0, angularDamping = 0;
    World* world = nullptr;
    std::vector<std::pair<int, void*>> properties;
    ContactListener* contactListener = nullptr;
    ActivationListener* activationListener = nullptr;
    TriggerListener* trigger = nullptr;
    std::vector<Body*> inside; // what overlapped the trigger after the last step
    // Whether the body was awake when last looked at: on joining a world, on setting a listener,
    // or after a step. Step compares it with the present state to tell changes.
    bool wasActive = true;
    // Set once the border listener has heard that the body left the bounds and cleared when it is
    // back inside, so that one crossing gives one call.
    bool outside = false;
    btVector3 stepVelocity{0, 0, 0}; // linear velocity entering the last step
    uint64_t serial = 0;             // order of creation, for phantom reports
    bool wrapped = false;            // its shape is wrapped (WrapShape)
    btVector3 wrapperVector{0, 0, 0}; // the wrapper's vector, in the body's frame
};

namespace
{
void TellNewPairs(World* w);
} // namespace

// The dynamics world with the kit's hook into a step: the listeners hear of
// the new pairs once the broadphase has found them, before the contacts are
// solved.
class KitDynamics : public btDiscreteDynamicsWorld
{
public:
    KitDynamics(World* w, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c), owner(w)
    {
    }
    void computeOverlappingPairs() override
    {
        btDiscreteDynamicsWorld::computeOverlappingPairs();
        TellNewPairs(owner);
    }

private:
    World* owner;
};

// Notes the pairs the broadphase makes, for the step to tell. The bodies are
// noted by their serial numbers, never by pointer: a body may be destroyed
// before the step, and a pair that ended by then is not told.
struct PairWatch : btOverlappingPairCallback
{
    World* world = nullptr;
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override;
    // Endings are not noted. TellNewPairs asks the pair cache whether a noted pair still exists,
    // which covers them.
    void* removeOverlappingPair(btBroadphaseProxy*, btBroadphaseProxy*, btDispatcher*) override { return nullptr; }
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
};

// A simulation with its Bullet parts and the lists of what takes part in it. The order of the
// first members matters: dynamics takes the addresses of the four above it, so it must be built
// after them and destroyed before them. Bodies, actions, constraints, phantoms and listeners are
// held as plain pointers; DestroyWorld lets go of them without deleting them.
class World
{
public:
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    KitDynamics dynamics{this, &dispatcher, &broadphase, &solver, &config};
    // Bit b of rows[a] tells whether group a meets group b. The constructor sets all bits, so
    // every group meets every other until SetGroupMatrix is called.
    uint32_t rows[32];
    // Half the side of the cube around the origin that counts as inside the world; CreateWorld
    // replaces it with the description's value.
    float extent = 1500.0f;
    std::vector<Body*> bodies;
    std::vector<Action*> actions;
    BorderListener* border = nullptr;
    int contactListeners = 0; // bodies in the world with a contact listener
    std::vector<Phantom*> phantoms;
    std::vector<Constraint*> constraints; // in the world, in joining order
    std::vector<WorldListener*> listeners;
    PairWatch watch;
    // New pairs not yet told, by the bodies' serial numbers, as the
    // broadphase made them (kept only while someone listens).
    std::vector<std::pair<uint64_t, uint64_t>> pending;
    // The length at which the pending list is next sorted and stripped of repeats. It moves up
    // with what survives, so that a long list is not sorted again at each new pair.
    size_t compactPendingAt = 1024;

    // Bullet's pair filter, replaced by the kit's. The group field of a proxy holds the whole
    // 32-bit kit filter, and the mask passed along with it takes no part in the decision.
    struct Filter : btOverlapFilterCallback
    {
        World* world = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
        {
            return GroupsCollide(world, uint32_t(a->m_collisionFilterGroup), uint32_t(b->m_collisionFilterGroup));
        }
    } filter;

    World()
    {
        for (uint32_t& r : rows)
            r = 0xFFFFFFFFu;
        filter.world = this;
        dynamics.getPairCache()->setOverlapFilterCallback(&filter);
        watch.world = this;
        // Bullet keeps this hook for ghost objects and calls it when the cache gains a pair. Here
        // it serves as the notice of new pairs.
        dynamics.getPairCache()->setInternalGhostPairCallback(&watch);
        RegisterSphereTriangleAgents(dispatcher);
        btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
        // Fewer passes than Bullet's default of ten: less work in a step, at the price of softer
        // stacks and joints.
        dynamics.getSolverInfo().m_numIterations = 4;
        // Penetrations are undone by moving the bodies apart, never by
        // giving them speed: the solver's velocity correction grows with
        // the inverse of the step, so at short variable steps (a fast frame
        // rate) a pawn settling on the floor was thrown up a few metres a
        // second and hopped.
        dynamics.getSolverInfo().m_splitImpulse = 1;
        // Bullet takes the split path for contacts whose signed distance is not above this limit.
        // With a limit this large, that holds for all of them, not just the deep ones.
        dynamics.getSolverInfo().m_splitImpulsePenetrationThreshold = 1e30f;
    }
    // The watch is declared after the dynamics world and so is destroyed before it. Without this
    // line the pair cache would keep the address of a dead object while the world comes down.
    ~World() { dynamics.getPairCache()->setInternalGhostPairCallback(nullptr); }
};

namespace
{
void DropConstraintsOf(World* w, Body* b);
void ReportBreakages(World* w);
void ForgetInPhantoms(World* w, Body* b);
void DetachPhantoms(World* w);

// Runs inside Bullet's step, just after the broadphase. It turns the noted serial numbers back
// into bodies, drops pairs that no longer exist and tells the rest to the listeners, in an order
// that depends on creation and not on memory addresses.
void TellNewPairs(World* w)
{
    if (w->pending.empty())
        return;
    // Swapped out before any call is made, so that pairs noted while the listeners run collect in
    // the emptied list and wait for the next step instead of disturbing this walk.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    pairs.swap(w->pending);
    w->compactPendingAt = 1024;
    // A pair that ended and began again before the step is told once.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Built from the bodies now in the world. A serial that is missing here belongs to a body that
    // was removed or destroyed after the pair was noted, and its pair is dropped.
    std::unordered_map<uint64_t, Body*> bySerial;
    bySerial.reserve(w->bodies.size());
    for (Body* b : w->bodies)
        bySerial.emplace(b->serial, b);
    std::vector<std::pair<Body*, Body*>> begun;
    btOverlappingPairCache* cache = w->dynamics.getPairCache();
    for (const auto& [sa, sb] : pairs)
    {
        auto ia = bySerial.find(sa), ib = bySerial.find(sb);
        if (ia == bySerial.end() || ib == bySerial.end())
            continue;
        Body* a = ia->second;
        Body* b = ib->second;
        btBroadphaseProxy* pa = a->rb->getBroadphaseHandle();
        btBroadphaseProxy* pb = b->rb->getBroadphaseHandle();
        // Both bodies may still be here while the pair itself has ended, for example when one was
        // moved away before the step; the cache decides.
        if (pa && pb && cache->findPair(pa, pb))
            begun.emplace_back(a, b);
    }
    // In the order the bodies were made.
    std::sort(begun.begin(), begun.end(), [](const auto& x, const auto& y) {
        return x.first->serial != y.first->serial ? x.first->serial < y.first->serial
                                                  : x.second->serial < y.second->serial;
    });
    // A copy, since a listener may add or remove listeners from its call. The bodies are held by
    // plain pointer while the calls run, so a PairBegun handler must not destroy them.
    const std::vector<WorldListener*> listeners = w->listeners;
    for (const auto& [a, b] : begun)
        for (WorldListener* l : listeners)
            l->PairBegun(w, a, b);
}
} // namespace

// Called from within Bullet's pair cache, where bodies are perhaps just being added or moved, so
// it does no more than note the pair. Bullet ignores the returned pointer, hence null throughout.
btBroadphasePair* PairWatch::addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b)
{
    // Only pairs of two kit bodies, and only while someone listens.
    if (!world || world->listeners.empty() || !a->m_clientObject || !b->m_clientObject)
        return nullptr;
    const Body* ba = static_cast<const Body*>(static_cast<const btCollisionObject*>(a->m_clientObject)->getUserPointer());
    const Body* bb = static_cast<const Body*>(static_cast<const btCollisionObject*>(b->m_clientObject)->getUserPointer());
    if (!ba || !bb)
        return nullptr;
    auto& p = world->pending;
    // The smaller serial goes first, so that bodies 7 and 3 are noted as (3, 7) whichever way
    // round Bullet names them. Sorting and unique can then find repeats, and listeners get the
    // older body first.
    p.emplace_back(std::min(ba->serial, bb->serial), std::max(ba->serial, bb->serial));
    // A world moved about without steps (paused) notes the same pairs again
    // and again: kept once each.
    if (p.size() >= world->compactPendingAt)
    {
        std::sort(p.begin(), p.end());
        p.erase(std::unique(p.begin(), p.end()), p.end());
        // Example: at 1024 entries the list is reduced; if 300 different pairs remain, the next
        // reduction comes at 2 * 300 + 1024 = 1624.
        world->compactPendingAt = 2 * p.size() + 1024;
    }
    return nullptr;
}

// ---------------------------------------------------------------- shapes
Shape* CreateSphere(float radius) { return new Shape(new btSphereShape(radius), ShapeSphere); }

// Centres and radii are converted into temporary arrays, which may go at return because Bullet's
// shape keeps copies of its own.
Shape* CreateMultiSphere(const Vec3* centres, const float* radii, int count)
{
    std::vector<btVector3> c(static_cast<size_t>(count));
    std::vector<btScalar> r(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        c[size_t(i)] = B(centres[i]);
        r[size_t(i)] = radii[i];
    }
    return new Shape(new btMultiSphereShape(c.data(), r.data(), count), ShapeMultiSphere);
}

// The vector holds half extents, as Bullet's box expects: (1, 2, 3) makes a box of 2 by 4 by 6.
Shape* CreateBox(Vec3 h) { return new Shape(new btBoxShape(B(h)), ShapeBox); }

Shape* CreateConvexHull(const Vec3* points, int count)
{
    auto* hull = new btConvexHullShape();
    // The false defers the bounds, which would otherwise be worked out again for each point;
    // recalcLocalAabb does it once for all of them.
    for (int i = 0; i < count; ++i)
        hull->addPoint(B(points[i]), false);
    hull->recalcLocalAabb();
    // Bullet rounds shapes by a margin. With zero, bodies touch the hull's own faces rather than a
    // skin around them.
    hull->setMargin(0.0f);
    return new Shape(hull, ShapeConvex);
}

Shape* CreateTriangle(Vec3 a, Vec3 b, Vec3 c, float radius)
{
    auto* t = new btTriangleShape(B(a), B(b), B(c));
    // The margin gives the flat triangle a thickness of radius on its sides, so that it behaves as
    // a rounded plate.
    t->setMargin(radius);
    return new Shape(t, ShapeTriangle);
}

Shape* CreateSegment(Vec3 from, Vec3 to)
{
    // A small sphere whose lowest point is the segment's end: it holds the
    // body off the ground at that end, as a probe would; level triangles
    // meet it as the whole segment (RayTipShape).
    btVector3 a = B(from), b = B(to);
    const float len = (b - a).length();
    // The sphere's radius is a hundredth, but at most half the segment so it does not reach past
    // the start, and at least a thousandth so that it does not vanish. A segment of 0.004 gets
    // 0.002.
    const float r = std::max(std::min(0.01f, len * 0.5f), 0.001f);
    // A segment without length has no direction; straight down is taken, which avoids a division
    // by zero.
    btVector3 dir = len > 0 ? (b - a) / len : btVector3(0, -1, 0);
    auto* compound = new btCompoundShape(false);
    // The last two arguments are the segment's ends as seen from the sphere's centre. From (0, 0,
    // 0) to (0, -1, 0) the radius is 0.01 and the centre (0, -0.99, 0), so the ends become (0,
    // 0.99, 0) and (0, -0.01, 0).
    auto* tip = new RayTipShape(r, a - (b - dir * r), dir * r);
    btTransform t;
    t.setIdentity();
    t.setOrigin(b - dir * r);
    compound->addChildShape(t, tip);
    Shape* s = new Shape(compound, ShapeSegment);
    // The compound does not own its child, so the tip gets a Shape of its own. The first reference
    // of that Shape passes to the list, and the destructor releases it.
    s->children.push_back(new Shape(tip, ShapeSegment));
    return s;
}

// Joins shapes into one without moving them: each child sits at the identity transform. The list
// takes a reference of its own to each child, so the caller keeps, and must still release, the
// ones it had.
Shape* CreateList(Shape* const* children, int count)
{
    auto* compound = new btCompoundShape(true);
    Shape* s = new Shape(compound, ShapeList);
    btTransform id;
    id.setIdentity();
    for (int i = 0; i < count; ++i)
    {
        // Used, not the plain shape, so that a scaled mesh keeps its scale inside a list.
        compound->addChildShape(id, children[i]->Used());
        Retain(children[i]);
        s->children.push_back(children[i]);
    }
    return s;
}

void Retain(Shape* shape)
{
    if (shape)
        ++shape->refs;
}

// The last release deletes the shape, and through its destructor passes on to the children. Null
// is ignored here and in Retain.
void Release(Shape* shape)
{
    if (shape && --shape->refs == 0)
        delete shape;
}

int GetShapeType(const Shape* shape) { return shape ? shape->type : -1; }

// ---------------------------------------------------------------- meshes
namespace
{
// Describes the arrays to Bullet without copying them, so they must outlive the interface. The
// index stride of 6 is three 16-bit indices to a triangle; the vertex stride is the caller's, so
// positions may lie among other vertex data.
btTriangleIndexVertexArray* MakeInterface(const MeshArrays& m)
{
    btIndexedMesh part;
    part.m_numTriangles = m.triangleCount;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.indices);
    part.m_triangleIndexStride = 6;
    part.m_numVertices = m.vertexCount;
    part.m_vertexBase = static_cast<const unsigned char*>(m.vertices);
    part.m_vertexStride = m.vertexStride;
    part.m_indexType = PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    auto* iface = new btTriangleIndexVertexArray();
    iface->addIndexedMesh(part, PHY_SHORT);
    return iface;
}

void Bounds(const MeshArrays& m, btVector3& mn, btVector3& mx)
{
    // Starts with an inside-out box, so that the first vertex sets both corners. A mesh without
    // vertices would leave it that way, which is why the end puts a box at the origin instead.
    mn.setValue(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    mx = -mn;
    const auto* base = static_cast<const unsigned char*>(m.vertices);
    for (int i = 0; i < m.vertexCount; ++i)
    {
        float p[3];
        // Copied byte by byte, because the stride is the caller's and need not keep the floats
        // aligned.
        std::memcpy(p, base + size_t(i) * size_t(m.vertexStride), sizeof p);
        btVector3 v(p[0], p[1], p[2]);
        mn.setMin(v);
        mx.setMax(v);
    }
    if (m.vertexCount == 0)
        mn = mx = btVector3(0, 0, 0);
}

// Little-endian writers and readers of the blob.
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        o.push_back(uint8_t(v >> (8 * i)));
}
// Stores the bit pattern, so a float comes back exactly as it was written.
void PutF(std::vector<uint8_t>& o, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(o, v);
}
void Put16(std::vector<uint8_t>& o, uint16_t v)
{
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}

// A cursor over the blob that does not pass its end. A read that finds too few bytes returns zero,
// leaves the position alone and clears ok, which stays cleared; callers may therefore make several
// reads and check once.
struct Reader
{
    const uint8_t* p;
    size_t left;
    bool ok = true;
    uint32_t U32()
    {
        if (left < 4)
        {
            ok = false;
            return 0;
        }
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    uint16_t U16()
    {
        if (left < 2)
        {
            ok = false;
            return 0;
        }
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return v;
    }
    float F()
    {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

// The first two words of a blob. Load refuses anything that does not begin with both, so a change
// to the layout written by Save needs a new version number.
constexpr uint32_t kCodeMagic = 0x56424847; // "GHBV"
constexpr uint32_t kCodeVersion = 1;
} // namespace

// A running 64-bit hash in the FNV-1a manner, xor then multiply for each byte, over vertex
// positions and then indices. Saved blobs carry the result, so a change to the constants or to the
// order would make Load refuse all of them.
uint64_t HashMesh(const MeshArrays& m)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    const auto* base = static_cast<const unsigned char*>(m.vertices);
    // Twelve bytes are the three floats of the position. Whatever else the stride spans is left
    // out, so the same geometry in another vertex layout gives the same hash.
    for (int i = 0; i < m.vertexCount; ++i)
        mix(base + size_t(i) * size_t(m.vertexStride), 12);
    if (m.indices)
        mix(m.indices, size_t(m.triangleCount) * 6);
    return h;
}

// Writes a header of 68 bytes (six words of identity, nine floats of bounds and scale, two
// counts), then 16 bytes for each node and 20 for each subtree. Three nodes and one subtree make
// 68 + 48 + 20 = 136 bytes. Load reads in the same order, so the two must change together.
void MeshCode::Save(std::vector<uint8_t>& o) const
{
    Put32(o, kCodeMagic);
    Put32(o, kCodeVersion);
    Put32(o, uint32_t(vertexCount));
    Put32(o, uint32_t(triangleCount));
    Put32(o, uint32_t(hash));
    Put32(o, uint32_t(hash >> 32));
    for (const btVector3* v : {&m_bvhAabbMin, &m_bvhAabbMax, &m_bvhQuantization})
        for (int i = 0; i < 3; ++i)
            PutF(o, float((*v)[i]));
    Put32(o, uint32_t(m_quantizedContiguousNodes.size()));
    Put32(o, uint32_t(m_SubtreeHeaders.size()));
    for (int i = 0; i < m_quantizedContiguousNodes.size(); ++i)
    {
        const btQuantizedBvhNode& n = m_quantizedContiguousNodes[i];
        for (int k = 0; k < 3; ++k)
            Put16(o, n.m_quantizedAabbMin[k]);
        for (int k = 0; k < 3; ++k)
            Put16(o, n.m_quantizedAabbMax[k]);
        Put32(o, uint32_t(n.m_escapeIndexOrTriangleIndex));
    }
    for (int i = 0; i < m_SubtreeHeaders.size(); ++i)
    {
        const btBvhSubtreeInfo& s = m_SubtreeHeaders[i];
        for (int k = 0; k < 3; ++k)
            Put16(o, s.m_quantizedAabbMin[k]);
        for (int k = 0; k < 3; ++k)
            Put16(o, s.m_quantizedAabbMax[k]);
        Put32(o, uint32_t(s.m_rootNodeIndex));
        Put32(o, uint32_t(s.m_subtreeSize));
    }
}

// Checks a blob against the mesh and against itself before Bullet's tree walk gets to use it,
// since the walk follows the stored indices without checks of its own. On false the object may be
// half filled and has to be thrown away, as LoadMeshCode does.
bool MeshCode::Load(const uint8_t* data, size_t size, const MeshArrays& mesh)
{
    Reader r{data, size};
    if (r.U32() != kCodeMagic || r.U32() != kCodeVersion)
        return false;
    const uint32_t vc = r.U32(), tc = r.U32();
    uint64_t h = r.U32();
    h |= uint64_t(r.U32()) << 32;
    // The hash stands last, so the mesh arrays are read in full only once both counts have
    // matched.
    if (!r.ok || vc != uint32_t(mesh.vertexCount) || tc != uint32_t(mesh.triangleCount) || tc == 0 ||
        h != HashMesh(mesh))
        return false;
    float f[9];
    for (float& x : f)
    {
        x = r.F();
        if (!std::isfinite(x))
            return false;
    }
    // The box must have some extent on each axis and the scale must be positive. Bullet widens the
    // box when it builds a tree, so a flat mesh meets this as well.
    for (int i = 0; i < 3; ++i)
        if (!(f[i] < f[3 + i]) || !(f[6 + i] > 0.0f))
            return false;
    const uint32_t nodes = r.U32(), subtrees = r.U32();
    // A binary tree with one triangle to a leaf needs fewer than two nodes a triangle, and Bullet
    // sizes its array at two. Larger counts cannot belong to this mesh.
    if (!r.ok || nodes == 0 || nodes > 2 * tc || subtrees > nodes)
        return false;
    // The rest must match the two counts to the byte. This comes before the arrays are resized, so
    // a wrong count does not lead to a large allocation, and the reads below cannot run short.
    if (r.left != size_t(nodes) * 16 + size_t(subtrees) * 20)
        return false;
    m_quantizedContiguousNodes.resize(int(nodes));
    for (uint32_t i = 0; i < nodes; ++i)
    {
        btQuantizedBvhNode& n = m_quantizedContiguousNodes[int(i)];
        for (int k = 0; k < 3; ++k)
            n.m_quantizedAabbMin[k] = r.U16();
        for (int k = 0; k < 3; ++k)
            n.m_quantizedAabbMax[k] = r.U16();
        const int x = int(r.U32());
        n.m_escapeIndexOrTriangleIndex = x;
        // The sign tells the kinds apart: 5 is a leaf holding triangle 5, while -7 is an inner
        // node whose subtree spans 7 nodes, itself included.
        if (x >= 0)
        {
            // A leaf: part 0 only, and a triangle of the mesh.
            if ((x >> (31 - MAX_NUM_PARTS_IN_BITS)) != 0 || uint32_t(x) >= tc)
                return false;
        }
        else
        {
            // A subtree: the walk skips it by its size, which must stay inside.
            const int64_t escape = -int64_t(x);
            // Example with 10 nodes: node 4 may skip 6, which lands just past the end, but not 7.
            // Worked in 64 bits, so that the negation and the sum cannot overflow.
            if (escape < 1 || int64_t(i) + escape > int64_t(nodes))
                return false;
        }
    }
    m_SubtreeHeaders.resize(int(subtrees));
    for (uint32_t i = 0; i < subtrees; ++i)
    {
        btBvhSubtreeInfo& s = m_SubtreeHeaders[int(i)];
        for (int k = 0; k < 3; ++k)
            s.m_quantizedAabbMin[k] = r.U16();
        for (int k = 0; k < 3; ++k)
            s.m_quantizedAabbMax[k] = r.U16();
        const int root = int(r.U32()), count = int(r.U32());
        // The range of nodes a header names must lie inside the array; the sum is taken in 64 bits
        // for the same reason as above.
        if (root < 0 || count < 1 || int64_t(root) + count > int64_t(nodes))
            return false;
        s.m_rootNodeIndex = root;
        s.m_subtreeSize = count;
    }
    if (!r.ok)
        return false;
    // From here the members that a build would have left are set by hand. The stackless walk runs
    // from node 0 up to m_curNodeIndex, so that has to be the node count.
    m_bvhAabbMin.setValue(f[0], f[1], f[2]);
    m_bvhAabbMax.setValue(f[3], f[4], f[5]);
    m_bvhQuantization.setValue(f[6], f[7], f[8]);
    m_useQuantization = true;
    m_curNodeIndex = int(nodes);
    m_subtreeHeaderCount = int(subtrees);
    m_traversalMode = TRAVERSAL_STACKLESS;
    vertexCount = int(vc);
    triangleCount = int(tc);
    hash = h;
    return true;
}

// Builds the tree from the mesh and stamps it with the mesh's counts and hash. Gives null for an
// empty mesh; otherwise the caller owns the result until it passes it to CreateTriangleMesh or
// frees it.
MeshCode* BuildMeshCode(const MeshArrays& mesh)
{
    if (mesh.triangleCount <= 0 || mesh.vertexCount <= 0)
        return nullptr;
    btTriangleIndexVertexArray* iface = MakeInterface(mesh);
    btVector3 mn, mx;
    Bounds(mesh, mn, mx);
    auto* code = new MeshCode;
    code->build(iface, true, mn, mx);
    code->vertexCount = mesh.vertexCount;
    code->triangleCount = mesh.triangleCount;
    code->hash = HashMesh(mesh);
    // The finished tree holds quantized boxes and triangle numbers, no pointers to the arrays, so
    // the interface can go.
    delete iface;
    return code;
}

std::vector<uint8_t> SaveMeshCode(const MeshCode* code)
{
    std::vector<uint8_t> out;
    if (code)
        code->Save(out);
    return out;
}

// Returns null for a blob that does not fit the mesh. Passing that null on to CreateTriangleMesh
// makes it build a new tree, so a stale blob costs time and not correctness.
MeshCode* LoadMeshCode(const uint8_t* data, size_t size, const MeshArrays& mesh)
{
    if (!data || mesh.triangleCount <= 0)
        return nullptr;
    auto* code = new MeshCode;
    if (!code->Load(data, size, mesh))
    {
        delete code;
        return nullptr;
    }
    return code;
}

void FreeMeshCode(MeshCode* code) { delete code; }

void GetMeshCodeFrame(const MeshCode* code, float frame[4])
{
    if (code)
        code->Frame(frame);
    else
        frame[0] = frame[1] = frame[2] = frame[3] = 0.0f;
}

// Makes the shape for a fixed mesh. It takes over the code: the shape's destructor deletes it, so
// the caller must neither free it nor give it to a second shape. The vertex and index arrays are
// used in place and have to outlive the shape. Null comes back only when no tree could be built.
Shape* CreateTriangleMesh(const MeshArrays& mesh, MeshCode* code, Vec3 scale, float radius)
{
    if (!code)
        code = BuildMeshCode(mesh);
    if (!code)
        return nullptr;
    btTriangleIndexVertexArray* iface = MakeInterface(mesh);
    // True asks for quantized nodes; false leaves out Bullet's own tree, because the next line
    // supplies one.
    auto* tri = new btBvhTriangleMeshShape(iface, true, false);
    tri->setOptimizedBvh(code);
    // The radius becomes the collision margin, so things rest that far above the triangles.
    // CastBoxAgainst has to allow for it.
    tri->setMargin(radius);
    Shape* s = new Shape(tri, ShapeMesh);
    s->meshInterface = iface;
    s->code = code;
    // The tree is in unscaled coordinates, so the scale is put on by a wrapper around the plain
    // shape and the tree need not be rebuilt.
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f)
        s->scaledMesh = new btScaledBvhTriangleMeshShape(tri, B(scale));
    return s;
}

// Makes a mesh shape for a body that moves. Bullet's tree-based mesh shape is meant for fixed
// bodies, so this one uses GImpact, whose algorithm the World constructor registers. The arrays
// are copied into the shape, so the caller's may go afterwards.
Shape* CreateMovingTriangleMesh(const MeshArrays& mesh, Vec3 scale, float radius)
{
    if (mesh.triangleCount <= 0 || mesh.vertexCount <= 0 || !mesh.indices || !mesh.vertices)
        return nullptr;
    // An index past the vertices refuses the whole mesh, before anything is allocated.
    for (int i = 0; i < mesh.triangleCount * 3; ++i)
        if (mesh.indices[i] >= mesh.vertexCount)
            return nullptr;
    // Made without a Bullet shape at first, because the copied arrays must be at their final place
    // before the interface takes pointers to them.
    Shape* s = new Shape(nullptr, ShapeMovingMesh);
    s->ownVertices.resize(size_t(mesh.vertexCount) * 3);
    const auto* base = static_cast<const unsigned char*>(mesh.vertices);
    for (int i = 0; i < mesh.vertexCount; ++i)
        std::memcpy(&s->ownVertices[size_t(i) * 3], base + size_t(i) * size_t(mesh.vertexStride), 12);
    s->ownIndices.assign(mesh.indices, mesh.indices + size_t(mesh.triangleCount) * 3);
    // The copy holds positions alone, 12 bytes apart, whatever the caller's stride was. The two
    // vectors must not be resized from here on, or the interface would point at freed memory.
    MeshArrays own{s->ownVertices.data(), 12, mesh.vertexCount, s->ownIndices.data(), mesh.triangleCount};
    s->meshInterface = MakeInterface(own);
    auto* g = new btGImpactMeshShape(s->meshInterface);
    g->setLocalScaling(B(scale));
    g->setMargin(radius);
    // The tree of the triangles' boxes; the mesh does not change after.
    g->updateBound();
    s->shape = g;
    return s;
}

// ---------------------------------------------------------------- hulls
bool BuildHull(const Vec3* points, int count, Hull& out)
{
    // Fewer than four points cannot enclose a volume.
    if (count < 4)
        return false;
    std::vector<float> coords(size_t(count) * 3);
    for (int i = 0; i < count; ++i)
    {
        coords[size_t(i) * 3] = points[i].x;
        coords[size_t(i) * 3 + 1] = points[i].y;
        coords[size_t(i) * 3 + 2] = points[i].z;
    }
    btConvexHullComputer c;
    c.compute(coords.data(), 12, count, 0, 0);
    // Four or more points may still lie in one plane or on one line. Such a hull is refused, with
    // out left as it was.
    if (c.vertices.size() < 4 || c.faces.size() < 4)
        return false;
    out = Hull();
    for (int i = 0; i < c.vertices.size(); ++i)
        out.vertices.push_back(V(c.vertices[i]));
    for (int f = 0; f < c.faces.size(); ++f)
    {
        // Each face is a ring of edges, cut into a fan around its first corner: corners 0, 1, 2, 3
        // give the triangles (0, 1, 2) and (0, 2, 3).
        const btConvexHullComputer::Edge* e0 = &c.edges[c.faces[f]];
        const int a = e0->getSourceVertex();
        const btConvexHullComputer::Edge* e = e0->getNextEdgeOfFace();
        int b = e->getSourceVertex();
        btVector3 normal(0, 0, 0);
        for (e = e->getNextEdgeOfFace(); e != e0; e = e->getNextEdgeOfFace())
        {
            const int cIdx = e->getSourceVertex();
            out.triangles.push_back(uint16_t(a));
            out.triangles.push_back(uint16_t(b));
            out.triangles.push_back(uint16_t(cIdx));
            // The cross products of the fan are summed, which weights each triangle by its area,
            // so a sliver hardly tilts the face's normal.
            normal += (c.vertices[b] - c.vertices[a]).cross(c.vertices[cIdx] - c.vertices[a]);
            b = cIdx;
        }
        if (normal.length2() > 0)
            normal.normalize();
        out.planes.push_back(float(normal.x()));
        out.planes.push_back(float(normal.y()));
        out.planes.push_back(float(normal.z()));
        // The plane is kept as normal and offset, with normal . x + offset = 0 on the face. A face
        // at height 2 with normal (0, 1, 0) gets the offset -2.
        out.planes.push_back(float(-normal.dot(c.vertices[a])));
    }
    return out.planes.size() / 4 >= 4;
}

// Adds the signed volumes of the tetrahedra between one corner and each triangle. The sign follows
// the winding of the triangles. Measuring from a corner of the hull keeps the numbers small when
// the hull lies far from the origin.
float HullVolume(const Hull& h)
{
    if (h.vertices.empty())
        return 0;
    double v = 0;
    const Vec3 o = h.vertices[0];
    for (size_t i = 0; i + 2 < h.triangles.size(); i += 3)
    {
        btVector3 a = B(h.vertices[h.triangles[i]]) - B(o), b = B(h.vertices[h.triangles[i + 1]]) - B(o),
                  c = B(h.vertices[h.triangles[i + 2]]) - B(o);
        v += double(a.dot(b.cross(c))) / 6.0;
    }
    return float(v);
}

// The mean of the tetrahedra's centres, weighted by their signed volumes. The sign appears in both
// sums and cancels, so the winding does not matter. A hull with next to no volume gives its first
// vertex, as the division would be meaningless.
Vec3 HullCentroid(const Hull& h)
{
    double vol = 0;
    btVector3 acc(0, 0, 0);
    if (h.vertices.empty())
        return Vec3{};
    const btVector3 o = B(h.vertices[0]);
    for (size_t i = 0; i + 2 < h.triangles.size(); i += 3)
    {
        btVector3 a = B(h.vertices[h.triangles[i]]), b = B(h.vertices[h.triangles[i + 1]]),
                  c = B(h.vertices[h.triangles[i + 2]]);
        const double v = double((a - o).dot((b - o).cross(c - o))) / 6.0;
        vol += v;
        // The centre of a tetrahedron is the mean of its four corners, hence the volume divided by
        // four.
        acc += (o + a + b + c) * btScalar(v / 4.0);
    }
    if (std::fabs(vol) < 1e-12)
        return h.vertices[0];
    return V(acc / btScalar(vol));
}

// The same sum of signed tetrahedra, this time from the origin, which gives the volume of a closed
// mesh. The scale acts on each vertex, so a scale of 2 gives eight times the volume.
float MeshVolume(const MeshArrays& m, float scale)
{
    double v = 0;
    const auto* base = static_cast<const unsigned char*>(m.vertices);
    auto at = [&](int i) {
        float p[3];
        std::memcpy(p, base + size_t(i) * size_t(m.vertexStride), sizeof p);
        return btVector3(p[0], p[1], p[2]) * scale;
    };
    for (int t = 0; t < m.triangleCount; ++t)
    {
        const int i0 = m.indices[t * 3], i1 = m.indices[t * 3 + 1], i2 = m.indices[t * 3 + 2];
        // A triangle with an index past the vertices is left out rather than read.
        if (i0 >= m.vertexCount || i1 >= m.vertexCount || i2 >= m.vertexCount)
            continue;
        v += double(at(i0).dot(at(i1).cross(at(i2)))) / 6.0;
    }
    return float(v);
}

// The inertia of a solid ball, two fifths of m r squared: mass 10 and radius 0.5 give 0.4 * 10 *
// 0.25 = 1 on each axis.
MassProperties SphereMass(float r, float m)
{
    const float i = 0.4f * m * r * r;
    return MassProperties{m, Vec3{}, Vec3{i, i, i}};
}

// Takes half extents and doubles them for the usual formula of a solid box. Half extents of 1 and
// a mass of 12 give 12 * (4 + 4) / 12 = 8 on each axis.
MassProperties BoxMass(Vec3 h, float m)
{
    const float x = 2 * h.x, y = 2 * h.y, z = 2 * h.z;
    return MassProperties{m, Vec3{}, Vec3{m * (y * y + z * z) / 12, m * (x * x + z * z) / 12, m * (x * x + y * y) / 12}};
}

MassProperties MultiSphereMass(const Vec3* c, const float* r, int n, float m)
{
    // The spheres share the mass by volume; inertia by the parallel-axis rule
    // about their common centre.
    double total = 0;
    btVector3 centre(0, 0, 0);
    for (int i = 0; i < n; ++i)
    {
        // The cube of the radius stands for the volume; the constant factor would cancel in the
        // shares. Where spheres overlap, the common part counts for each of them.
        const double v = double(r[i]) * r[i] * r[i];
        total += v;
        centre += B(c[i]) * btScalar(v);
    }
    if (total <= 0)
        return MassProperties{m, Vec3{}, Vec3{}};
    centre /= btScalar(total);
    btVector3 inertia(0, 0, 0);
    for (int i = 0; i < n; ++i)
    {
        // Example: two spheres of radius 1 at x = -1 and x = 1 sharing a mass of 10 get 5 each,
        // with an own inertia of 2. About x the sum is 4; about y and z each adds 5 * 1 for its
        // distance, which makes 14.
        const float mi = float(m * double(r[i]) * r[i] * r[i] / total);
        const btVector3 d = B(c[i]) - centre;
        const float s = 0.4f * mi * r[i] * r[i];
        inertia += btVector3(s + mi * (d.y() * d.y() + d.z() * d.z()), s + mi * (d.x() * d.x() + d.z() * d.z()),
                             s + mi * (d.x() * d.x() + d.y() * d.y()));
    }
    return MassProperties{m, V(centre), V(inertia)};
}

// ---------------------------------------------------------------- bodies
namespace
{
// The body's frame as the callers know it. Bullet's transform sits at the centre of mass, so the
// turned offset is taken off: a centre at (5, 1, 0) with com (0, 1, 0) and no rotation gives the
// origin (5, 0, 0).
btTransform OriginTransform(const Body* b)
{
    btTransform t = b->rb->getWorldTransform();
    t.setOrigin(t.getOrigin() - t.getBasis() * b->com);
    return t;
}

// The reverse of OriginTransform: places the body by its frame origin. Velocities are left alone.
// The interpolation transform is set along with the world transform, so that Bullet finds no jump
// between the two.
void PlaceOrigin(Body* b, const btVector3& p, const btQuaternion& q)
{
    btTransform t;
    t.setIdentity();
    t.setRotation(q);
    t.setOrigin(p + t.getBasis() * b->com);
    b->rb->setWorldTransform(t);
    b->rb->setInterpolationWorldTransform(t);
    // Brings the broadphase box up to date at once, so that rays and box queries made before the
    // next step find the body in its new place. During Rebuild the body still names its world but
    // has no proxy, hence the second test.
    if (b->world && b->rb->getBroadphaseHandle())
        b->world->dynamics.updateSingleAabb(b->rb);
}

// The least mass and inertia the solver takes (1 / x stays finite and
// leaves room for the impulses it is multiplied with).
constexpr float kLeastMass = 1e-12f;

// Gives the inverse inertia along each axis, with zero for an axis that is not to turn. An entry
// of 2 becomes 0.5, one of 1e30 or one not above zero becomes 0, and one of 1e-20 counts as 1e-12
// and becomes 1e12.
btVector3 InverseOf(Vec3 i)
{
    // An inertia too small to invert in floats counts as the least that
    // can be: an infinite inverse would turn the body's spin into NaN.
    auto inv = [](float x) { return (x >= kLocked || x <= 0.0f) ? 0.0f : 1.0f / std::max(x, kLeastMass); };
    return btVector3(inv(i.x), inv(i.y), inv(i.z));
}

// Brings Bullet's mass, inertia and collision flags into line with the kit's motion, mass and
// inertia. The kit's values stay as they were set, so a body made dynamic again gets them back.
void ApplyMass(Body* b)
{
    if (b->motion == Motion::Dynamic)
    {
        // setMassProps marks a body of zero mass as static, which is why the flags are set after
        // it in both branches. A dynamic body with mass zero thus stays dynamic with an inverse
        // mass of zero.
        b->rb->setMassProps(b->mass > 0.0f ? std::max(b->mass, kLeastMass) : b->mass, btVector3(0, 0, 0));
        // The inertia passed above is only a placeholder; the inverse is written directly, because
        // locked axes have no finite counterpart there.
        b->rb->setInvInertiaDiagLocal(InverseOf(b->inertia));
        b->rb->setCollisionFlags(b->rb->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                               btCollisionObject::CF_STATIC_OBJECT));
    }
    else
    {
        b->rb->setMassProps(0, btVector3(0, 0, 0));
        int flags = b->rb->getCollisionFlags() &
                    ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
        flags |= b->motion == Motion::Fixed ? btCollisionObject::CF_STATIC_OBJECT
                                            : btCollisionObject::CF_KINEMATIC_OBJECT;
        b->rb->setCollisionFlags(flags);
        if (b->motion == Motion::Fixed)
        {
            // A fixed body that kept its velocity would drag along whatever touches it.
            b->rb->setLinearVelocity(btVector3(0, 0, 0));
            b->rb->setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    // The world-space tensor is derived from the local inverse and the rotation, so it must be
    // made anew after the change.
    b->rb->updateInertiaTensor();
}

// Takes the centre of mass that was in force when the rigid body was last placed, because b->com
// may already hold the new one. With it the origin of the body frame is recovered and kept, so the
// body does not jump when its centre moves.
void Rebuild(Body* b, const btVector3& oldCom)
{
    // Changing the collision shape or motion of a body in a world: take it
    // out and put it back, so its pairs and island are made anew.
    World* w = b->world;
    if (w)
        w->dynamics.removeRigidBody(b->rb);
    const btTransform origin = [&] {
        btTransform t = b->rb->getWorldTransform();
        t.setOrigin(t.getOrigin() - t.getBasis() * oldCom);
        return t;
    }();
    // The rigid body goes on pointing at this shape until setCollisionShape below. Nothing uses it
    // in between, as the body is out of the world.
    delete b->shifted;
    b->shifted = nullptr;
    btCollisionShape* used = b->shape->Used();
    if (!b->com.fuzzyZero() && used->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE)
    {
        // A hull moved point by point stays a convex shape, which swept
        // motion (see CreateBody) needs.
        const auto* hull = static_cast<const btConvexHullShape*>(used);
        auto* moved = new btConvexHullShape();
        for (int i = 0; i < hull->getNumPoints(); ++i)
            moved->addPoint(hull->getScaledPoint(i) - b->com, false);
        moved->recalcLocalAabb();
        moved->setMargin(hull->getMargin());
        b->shifted = moved;
        used = moved;
    }
    else if (!b->com.fuzzyZero())
    {
        // Other shapes are moved by wrapping them in a compound with one child, set back by the
        // centre of mass.
        auto* compound = new btCompoundShape(false);
        btTransform child;
        child.setIdentity();
        child.setOrigin(-b->com);
        compound->addChildShape(child, used);
        b->shifted = compound;
        used = compound;
    }
    b->rb->setCollisionShape(used);
    PlaceOrigin(b, origin.getOrigin(), origin.getRotation());
    // Must come before the body goes back: addRigidBody looks at the static and kinematic flags to
    // decide whether the body gets gravity and whether it is put to sleep.
    ApplyMass(b);
    if (w)
        w->dynamics.addRigidBody(b->rb, int(b->filter), -1);
}
} // namespace

// Makes a body that is in no world yet, with its frame at the origin. It takes its own reference
// to the shape, so the caller still has to release the one it holds. Null is returned without a
// shape.
Body* CreateBody(const BodyDesc& d)
{
    if (!d.shape)
        return nullptr;
    // One count for all worlds, starting at 1 and not reused, so a serial noted for a pair cannot
    // come to mean another body later.
    static uint64_t serials = 0;
    Body* b = new Body;
    b->serial = ++serials;
    b->shape = d.shape;
    Retain(d.shape);
    b->motion = d.motion;
    b->mass = d.mass;
    b->inertia = d.inertia;
    b->filter = d.filter;
    // Built with no mass; ApplyMass at the end puts in the real values together with the flags.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, d.shape->Used());
    info.m_friction = d.friction;
    info.m_restitution = d.restitution;
    b->rb = new btRigidBody(info);
    b->rb->setUserPointer(b);
    b->linearDamping = d.linearDamping;
    b->angularDamping = d.angularDamping;
    // Bullet takes damping between 0 and 1. The kit keeps the value as given, so that the getters
    // return what was set.
    b->rb->setDamping(std::clamp(d.linearDamping, 0.0f, 1.0f), std::clamp(d.angularDamping, 0.0f, 1.0f));
    if (d.shape->type == ShapeConvex)
    {
        // A hull that moves more than half its thinnest extent in a step is
        // stopped where a sphere of half that size, swept from its centre,
        // first meets something: a thin piece falling flat would otherwise
        // pass a level face between two steps.
        btVector3 mn, mx;
        btTransform t;
        t.setIdentity();
        d.shape->shape->getAabb(t, mn, mx);
        const btVector3 e = (mx - mn) * 0.5f;
        // With half extents of 1, 0.05 and 0.5, the sweep starts once the hull moves more than
        // 0.05 in a step, using a sphere of radius 0.025.
        const btScalar h = std::min(e.x(), std::min(e.y(), e.z()));
        if (h > 0)
        {
            b->rb->setCcdMotionThreshold(h);
            b->rb->setCcdSweptSphereRadius(h * 0.5f);
        }
    }
    ApplyMass(b);
    return b;
}

// Leaves the world first, so that triggers, phantoms, actions and constraints let go of the body
// while it is whole. The rigid body goes before the shape it uses. Constraints and actions that
// name the body are detached, not deleted; that remains their owners' task.
void DestroyBody(Body* b)
{
    if (!b)
        return;
    if (b->world)
        RemoveBody(b->world, b);
    delete b->rb;
    delete b->shifted;
    Release(b->shape);
    delete b;
}

World* GetWorld(const Body* b) { return b ? b->world : nullptr; }
Shape* GetShape(const Body* b) { return b ? b->shape : nullptr; }
Motion GetMotion(const Body* b) { return b->motion; }

// Changes how the body moves, takes it through Rebuild if that is a change, and wakes it, since a
// sleeping body would not respond to its new motion.
void SetMotion(Body* b, Motion m)
{
    if (b->motion == m)
        return;
    // The motion a body had before it was pinned is kept for PinBody.
    if (m == Motion::Keyframed)
        b->keptMotion = b->motion;
    b->motion = m;
    Rebuild(b, b->com);
    b->rb->activate(true);
}

// Holds a body in place or lets it go. A fixed body that is pinned and let go is fixed again; a
// body that was created keyframed goes to the default of keptMotion, which is dynamic.
void PinBody(Body* b, bool on)
{
    if (on == (b->motion == Motion::Keyframed))
        return;
    SetMotion(b, on ? Motion::Keyframed : b->keptMotion);
}

Vec3 GetPosition(const Body* b) { return V(OriginTransform(b).getOrigin()); }
Quat GetRotation(const Body* b) { return Q(b->rb->getWorldTransform().getRotation()); }

void SetPosition(Body* b, Vec3 p) { PlaceOrigin(b, B(p), b->rb->getWorldTransform().getRotation()); }

// Turns the body about the origin of its frame, which stays where it is; the centre of mass swings
// round it.
void SetRotation(Body* b, Quat q)
{
    PlaceOrigin(b, OriginTransform(b).getOrigin(), B(q));
}

void SetPositionAndRotation(Body* b, Vec3 p, Quat q) { PlaceOrigin(b, B(p), B(q)); }

Vec3 GetCentreOfMassWorld(const Body* b) { return V(b->rb->getWorldTransform().getOrigin()); }
Vec3 GetCentreOfMassLocal(const Body* b) { return V(b->com); }

// The old centre must be read before the new one is stored, as Rebuild needs it to find where the
// body frame was.
void SetCentreOfMassLocal(Body* b, Vec3 c)
{
    const btVector3 old = b->com;
    b->com = B(c);
    Rebuild(b, old);
}

Vec3 GetLinearVelocity(const Body* b) { return V(b->rb->getLinearVelocity()); }
Vec3 GetAngularVelocity(const Body* b) { return V(b->rb->getAngularVelocity()); }
void SetLinearVelocity(Body* b, Vec3 v) { b->rb->setLinearVelocity(B(v)); }
void SetAngularVelocity(Body* b, Vec3 w) { b->rb->setAngularVelocity(B(w)); }

void ApplyImpulse(Body* b, Vec3 impulse, const Vec3* point)
{
    // The point is in world space, while Bullet wants the lever arm from the centre of mass.
    // Without a point the impulse adds no spin.
    if (point)
        b->rb->applyImpulse(B(impulse), B(*point) - b->rb->getWorldTransform().getOrigin());
    else
        b->rb->applyCentralImpulse(B(impulse));
}

void ApplyAngularImpulse(Body* b, Vec3 impulse) { b->rb->applyTorqueImpulse(B(impulse)); }
void ApplyForce(Body* b, Vec3 f) { b->rb->applyCentralForce(B(f)); }

// Zero stands for a mass that cannot be moved: fixed and keyframed bodies report it, even though
// b->mass keeps the value they would have when dynamic.
float GetMass(const Body* b)
{
    const float inv = GetInverseMass(b);
    return inv == 0.0f ? 0.0f : 1.0f / inv;
}

float GetInverseMass(const Body* b) { return b->motion == Motion::Dynamic && b->mass > 0 ? 1.0f / b->mass : 0.0f; }

void SetMass(Body* b, float m)
{
    b->mass = m;
    ApplyMass(b);
}

Vec3 GetInertia(const Body* b) { return b->inertia; }

// Takes the diagonal in the body's own axes; entries from 1e30 up lock the axis, as InverseOf
// reads them.
void SetInertia(Body* b, Vec3 i)
{
    b->inertia = i;
    ApplyMass(b);
}

float GetFriction(const Body* b) { return float(b->rb->getFriction()); }
void SetFriction(Body* b, float f) { b->rb->setFriction(f); }
float GetRestitution(const Body* b) { return float(b->rb->getRestitution()); }
void SetRestitution(Body* b, float r) { b->rb->setRestitution(r); }
float GetLinearDamping(const Body* b) { return b->linearDamping; }
float GetAngularDamping(const Body* b) { return b->angularDamping; }

void SetLinearDamping(Body* b, float d)
{
    b->linearDamping = d;
    b->rb->setDamping(std::clamp(d, 0.0f, 1.0f), std::clamp(b->angularDamping, 0.0f, 1.0f));
}

void SetAngularDamping(Body* b, float d)
{
    b->angularDamping = d;
    b->rb->setDamping(std::clamp(b->linearDamping, 0.0f, 1.0f), std::clamp(d, 0.0f, 1.0f));
}

uint32_t GetFilter(const Body* b) { return b->filter; }

void SetFilter(Body* b, uint32_t filter)
{
    b->filter = filter;
    if (World* w = b->world)
    {
        // Bullet copies the filter into the proxy when a body is added and judges a pair when it
        // forms. Taking the body out and back in makes its pairs again under the new filter.
        w->dynamics.removeRigidBody(b->rb);
        w->dynamics.addRigidBody(b->rb, int(filter), -1);
    }
}

bool IsActive(const Body* b) { return b->rb->isActive(); }
void Activate(Body* b) { b->rb->activate(true); }

// Forces the state, because the plain setter does not leave DISABLE_DEACTIVATION; a body given to
// NeverSleep can thus be put to sleep here all the same. Fixed bodies are left alone.
void Deactivate(Body* b)
{
    if (b->motion != Motion::Fixed)
        b->rb->forceActivationState(ISLAND_SLEEPING);
}

void NeverSleep(Body* b)
{
    if (b->motion != Motion::Fixed)
        b->rb->forceActivationState(DISABLE_DEACTIVATION);
}

int GetIsland(const Body* b) { return b->rb->getIslandTag(); }

// Replaces the value of a key that is already there, so a key occurs at most once and the lookups
// can stop at the first match. The pointers are stored as they are and not freed by the kit.
void SetProperty(Body* b, int key, void* value)
{
    for (auto& p : b->properties)
        if (p.first == key)
        {
            p.second = value;
            return;
        }
    b->properties.emplace_back(key, value);
}

void RemoveProperty(Body* b, int key)
{
    auto& ps = b->properties;
    ps.erase(std::remove_if(ps.begin(), ps.end(), [key](const auto& p) { return p.first == key; }), ps.end());
}

// Tells a key stored with a null value from one that is missing, which GetProperty cannot.
bool HasProperty(const Body* b, int key)
{
    for (const auto& p : b->properties)
        if (p.first == key)
            return true;
    return false;
}

void* GetProperty(const Body* b, int key)
{
    for (const auto& p : b->properties)
        if (p.first == key)
            return p.second;
    return nullptr;
}

// Keeps the world's count of listening bodies right: from none to one adds 1, from one to another
// adds 0, from one to none takes 1 away. Step leaves out the contact reports while the count is
// zero. AddBody and RemoveBody adjust it for bodies that come and go.
void SetContactListener(Body* b, ContactListener* l)
{
    if (b->world)
        b->world->contactListeners += (l ? 1 : 0) - (b->contactListener ? 1 : 0);
    b->contactListener = l;
}
ContactListener* GetContactListener(const Body* b) { return b->contactListener; }

// Turns the body into a trigger, or back when the listener is null. The flag keeps Bullet finding
// contacts but not answering them, so bodies pass through. The list of those inside starts empty,
// so whatever is already there is told as entering after the next step.
void SetTriggerListener(Body* b, TriggerListener* l)
{
    b->trigger = l;
    b->inside.clear();
    int flags = b->rb->getCollisionFlags();
    flags = l ? (flags | btCollisionObject::CF_NO_CONTACT_RESPONSE) : (flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
    b->rb->setCollisionFlags(flags);
}

void SetActivationListener(Body* b, ActivationListener* l)
{
    b->activationListener = l;
    // Taken afresh, so that the listener hears of changes from now on and not of an older one.
    b->wasActive = b->rb->isActive();
}

// Each call sets the vector back to zero, also when the shape was wrapped before.
void WrapShape(Body* b, bool wrapped)
{
    b->wrapped = wrapped;
    b->wrapperVector.setZero();
}

bool IsShapeWrapped(const Body* b) { return b->wrapped; }

// Has no effect while the shape is not wrapped. A vector with an infinite or NaN part is stored as
// zero, so that it cannot spread into later sums.
void SetWrapperVector(Body* b, Vec3 v)
{
    if (!b->wrapped)
        return;
    const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    b->wrapperVector = finite ? B(v) : btVector3(0, 0, 0);
}

Vec3 GetWrapperVector(const Body* b) { return V(b->wrapperVector); }

void GetAabb(const Body* b, Vec3& mn, Vec3& mx)
{
    btVector3 a, c;
    b->rb->getCollisionShape()->getAabb(b->rb->getWorldTransform(), a, c);
    mn = V(a);
    mx = V(c);
}

namespace
{
// Keeps the nearest hit of the bodies a collector accepts.
struct CollectorCallback : btCollisionWorld::RayResultCallback
{
    explicit CollectorCallback(RayCollector* c) : collector(c) {}
    RayCollector* collector;
    bool stopped = false;
    float hitFraction = 1.0f;
    btVector3 normal{0, 0, 0};

    // Decides by the collector alone; this replaces Bullet's group test, so the group matrix plays
    // no part in ray casts. Without a collector any kit body is accepted. After a stop all further
    // bodies are turned away.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        if (stopped)
            return false;
        const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const Body* b = static_cast<const Body*>(co->getUserPointer());
        return b && (!collector || collector->Accept(b));
    }

    // Bullet cuts the ray to the fraction returned, so farther hits are not looked for. After a
    // stop the value is 0, which ends the search; the real fraction is therefore kept apart in
    // hitFraction.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override
    {
        if (r.m_hitFraction > hitFraction || stopped)
            return m_closestHitFraction;
        hitFraction = float(r.m_hitFraction);
        m_collisionObject = r.m_collisionObject;
        normal = normalInWorld ? r.m_hitNormalLocal
                               : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        m_closestHitFraction = r.m_hitFraction;
        if (collector && collector->StopAtFirstHit())
        {
            stopped = true;
            m_closestHitFraction = 0;
        }
        return m_closestHitFraction;
    }
};

// A vector without length is returned as it is, where dividing would give NaN.
Vec3 Unit(const btVector3& n)
{
    const btScalar l = n.length();
    return l > 0 ? V(n / l) : V(n);
}
} // namespace

// Tests one body directly and not through a world, so the body need not be in one. On a miss
// fraction and normal keep what they held.
bool CastRayAgainst(const Body* b, Vec3 from, Vec3 to, float& fraction, Vec3& normal)
{
    btTransform f, t;
    f.setIdentity();
    t.setIdentity();
    f.setOrigin(B(from));
    t.setOrigin(B(to));
    CollectorCallback cb(nullptr);
    btCollisionWorld::rayTestSingle(f, t, b->rb, b->rb->getCollisionShape(), b->rb->getWorldTransform(), cb);
    if (!cb.m_collisionObject)
        return false;
    fraction = cb.hitFraction;
    normal = Unit(cb.normal);
    return true;
}

// ---------------------------------------------------------------- worlds
World* CreateWorld(const WorldDesc& d)
{
    World* w = new World;
    w->extent = d.extent;
    w->dynamics.setGravity(B(d.gravity));
    return w;
}

// Empties the world in order: constraints before the bodies they join, then the bodies, then the
// links of the remaining actions and phantoms. Both loops end because each call takes the last
// entry off the list. The objects themselves live on without a world and still belong to their
// owners.
void DestroyWorld(World* w)
{
    if (!w)
        return;
    while (!w->constraints.empty())
        RemoveConstraint(w, w->constraints.back());
    while (!w->bodies.empty())
        RemoveBody(w, w->bodies.back());
    for (Action* a : w->actions)
        a->world = nullptr;
    DetachPhantoms(w);
    delete w;
}

void SetGravity(World* w, Vec3 g) { w->dynamics.setGravity(B(g)); }
Vec3 GetGravity(const World* w) { return V(w->dynamics.getGravity()); }

// Bullet asks the filter when a pair forms, so pairs that overlap already are not judged again by
// this call; it is best made before bodies are added.
void SetGroupMatrix(World* w, const uint32_t rows[32]) { std::memcpy(w->rows, rows, sizeof w->rows); }

// Two filters with the same number in the high half, other than zero, do not collide: 0x00050003
// and 0x00050007 share 5. With 0x00000003 and 0x00050007 the matrix decides, by bit 7 of row 3.
// Just the row of the first is read, so the matrix should be symmetric for the order not to
// matter.
bool GroupsCollide(const World* w, uint32_t a, uint32_t b)
{
    const uint32_t sa = a >> 16, sb = b >> 16;
    if (sa != 0 && sa == sb)
        return false;
    return (w->rows[a & 31] >> (b & 31)) & 1u;
}

float GetCollisionTolerance(const World*) { return 0.1f; }

void AddWorldListener(World* w, WorldListener* l)
{
    if (l && std::find(w->listeners.begin(), w->listeners.end(), l) == w->listeners.end())
        w->listeners.push_back(l);
}

// With the last listener gone no more pairs are noted, and those left over would otherwise be told
// to a listener that joins much later.
void RemoveWorldListener(World* w, WorldListener* l)
{
    w->listeners.erase(std::remove(w->listeners.begin(), w->listeners.end(), l), w->listeners.end());
    if (w->listeners.empty())
        w->pending.clear();
}

// Adds the body, taking it out of another world first if it is in one. Adding it twice to the same
// world does nothing.
void AddBody(World* w, Body* b)
{
    if (b->world == w)
        return;
    if (b->world)
        RemoveBody(b->world, b);
    w->dynamics.addRigidBody(b->rb, int(b->filter), -1);
    b->world = w;
    if (b->contactListener)
        ++w->contactListeners;
    // Taken on entry, so that the first step tells changes since joining rather than the state the
    // body came with.
    b->wasActive = b->rb->isActive();
    b->outside = false;
    w->bodies.push_back(b);
}

// Takes the body out of each list of the world that could name it. Triggers forget it without a
// BodyLeft call, while phantoms tell their listeners that it is gone. The body itself stays alive
// and may be added again.
void RemoveBody(World* w, Body* b)
{
    if (b->world != w)
        return;
    w->dynamics.removeRigidBody(b->rb);
    b->world = nullptr;
    b->inside.clear();
    for (Body* t : w->bodies)
        if (t->trigger)
            t->inside.erase(std::remove(t->inside.begin(), t->inside.end(), b), t->inside.end());
    if (b->contactListener)
        --w->contactListeners;
    auto it = std::find(w->bodies.begin(), w->bodies.end(), b);
    if (it != w->bodies.end())
        w->bodies.erase(it);
    // The body's actions leave the world with it.
    auto& as = w->actions;
    for (Action* a : as)
        if (a->body == b)
            a->world = nullptr;
    // An action may work on two bodies and has to leave when either of them does.
    for (Action* a : as)
        if (a->second == b)
            a->world = nullptr;
    as.erase(std::remove_if(as.begin(), as.end(), [b](Action* a) { return a->body == b || a->second == b; }),
             as.end());
    DropConstraintsOf(w, b);
    ForgetInPhantoms(w, b);
}

int GetBodyCount(const World* w) { return int(w->bodies.size()); }
Body* GetBodyAt(const World* w, int i) { return w->bodies[size_t(i)]; }

namespace
{
// Bullet's implicit gyroscopic step solves a 3x3 system in floats whose
// determinant grows as the cube of the largest inertia entry times the
// spin over the step: past about 1e12 it overflows, and the body's spin,
// then its place, come out as NaN (a save game may carry an inertia up to
// 1e30). A body that far out steps without the gyroscopic term; every
// other keeps it.
void GuardGyroscopicStep(Body* b, float dt)
{
    btRigidBody* rb = b->rb;
    const btVector3 inv = rb->getInvInertiaDiagLocal();
    double most = 0;
    // A locked axis has an inverse of zero; it takes no part in the spin and is passed over.
    for (int i = 0; i < 3; ++i)
        if (inv[i] > 0)
            most = std::max(most, 1.0 / double(inv[i]));
    // The spin the solver takes: this step's torque comes first.
    const btVector3 s = rb->getAngularVelocity() + rb->getInvInertiaTensorWorld() * rb->getTotalTorque() * dt;
    const double spin = std::sqrt(double(s.x()) * s.x() + double(s.y()) * s.y() + double(s.z()) * s.z());
    // Entries of the system stay below e, its determinant below 6e^3 and
    // the solved terms below 3 spin e^3.
    const double e = most * (1.0 + 2.0 * spin * dt);
    // Inertia 10, spin 5 and a step of 1/60 give e = 11.67 and about 33,000, far below the limit.
    // An inertia of 1e12 gives at least 6e36, so the term is turned off. The sums are in double,
    // where such powers still fit.
    const bool sound = e * e * e * (6.0 + 3.0 * spin) < 1e36;
    const int flags = rb->getFlags();
    rb->setFlags(sound ? flags | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY
                       : flags & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
}
} // namespace

// Advances the world by dt in one go and then tells what happened. Actions and the gyroscopic
// guard come first, then Bullet's step, during which new pairs are told; after it follow broken
// constraints, contacts, triggers, activation changes, bodies leaving the bounds and at last
// StepDone. Most of these call out to listeners, so the loops work on copies or look again at
// whether a body still belongs to the world.
void Step(World* w, float dt)
{
    if (dt <= 0)
        return;
    // Actions apply forces before integration; the step clears forces after.
    std::vector<Action*> actions = w->actions;
    // Walks a copy, as an action may add or remove actions while it runs; the test skips one that
    // was removed in the meantime.
    for (Action* a : actions)
        if (a->world == w)
            a->Apply(dt);
    // After the actions, because the guard counts the torque they have applied.
    for (Body* b : w->bodies)
        if (b->motion == Motion::Dynamic)
            GuardGyroscopicStep(b, dt);
    const bool reports = w->contactListeners > 0;
    // The solver changes the velocities, so the contact reports need them as they were before the
    // impact.
    if (reports)
        for (Body* b : w->bodies)
            b->stepVelocity = b->rb->getLinearVelocity();
    // With zero substeps Bullet takes one step of exactly dt and does not save up time or
    // interpolate. The caller is in charge of the step length.
    w->dynamics.stepSimulation(dt, 0, dt);
    if (!w->constraints.empty())
        ReportBreakages(w);

    // Contact reports: every touching pair with a listening body, the
    // manifolds of one pair merged in manifold order.
    btDispatcher* disp = w->dynamics.getDispatcher();
    const int n = reports ? disp->getNumManifolds() : 0;
    std::vector<std::pair<std::pair<Body*, Body*>, std::vector<ContactPoint>>> pairs;
    // Finds the place of a pair in the list above. The list, not the map, is walked for the
    // reports, so their order follows the manifolds and not the addresses of the bodies.
    std::map<std::pair<Body*, Body*>, size_t> index;
    for (int i = 0; i < n; ++i)
    {
        btPersistentManifold* m = disp->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0)
            continue;
        Body* a = static_cast<Body*>(m->getBody0()->getUserPointer());
        Body* b = static_cast<Body*>(m->getBody1()->getUserPointer());
        if (!a || !b || (!a->contactListener && !b->contactListener))
            continue;
        auto key = std::make_pair(a, b);
        auto found = index.find(key);
        size_t slot;
        if (found == index.end())
        {
            slot = pairs.size();
            index.emplace(key, slot);
            pairs.push_back({key, {}});
        }
        else
            slot = found->second;
        for (int k = 0; k < m->getNumContacts(); ++k)
        {
            const btManifoldPoint& p = m->getContactPoint(k);
            // The contact is placed halfway between the two surfaces; its normal lies on the
            // second body and points towards the first.
            pairs[slot].second.push_back(
                ContactPoint{V((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f), V(p.m_normalWorldOnB)});
        }
    }
    for (auto& [key, points] : pairs)
    {
        ContactReport r{key.first, key.second, points.data(), int(points.size()), V(key.first->stepVelocity),
                        V(key.second->stepVelocity)};
        // A listener shared by both bodies is called once for the pair. The points belong to a
        // local list, so the report is good for the length of the call.
        if (key.first->contactListener)
            key.first->contactListener->ContactProcess(r);
        if (key.second->contactListener && key.second->contactListener != key.first->contactListener)
            key.second->contactListener->ContactProcess(r);
    }

    // Triggers: the bodies overlapping each one now against those before.
    std::vector<Body*> triggers;
    for (Body* b : w->bodies)
        if (b->trigger)
            triggers.push_back(b);
    if (!triggers.empty())
    {
        std::map<Body*, std::vector<Body*>> now;
        const int count = disp->getNumManifolds();
        for (int i = 0; i < count; ++i)
        {
            btPersistentManifold* m = disp->getManifoldByIndexInternal(i);
            Body* a = static_cast<Body*>(m->getBody0()->getUserPointer());
            Body* b = static_cast<Body*>(m->getBody1()->getUserPointer());
            if (!a || !b || (!a->trigger && !b->trigger))
                continue;
            bool touching = false;
            // Manifolds also keep points that are a little apart, so a contact counts for a
            // trigger only when its distance is zero or less.
            for (int k = 0; k < m->getNumContacts() && !touching; ++k)
                touching = m->getContactPoint(k).getDistance() <= 0.0f;
            if (!touching)
                continue;
            if (a->trigger)
                now[a].push_back(b);
            if (b->trigger)
                now[b].push_back(a);
        }
        for (Body* t : triggers)
        {
            // Indexing makes an empty list for a trigger that nothing touches now; that is how the
            // last body to leave gets told.
            std::vector<Body*>& cur = now[t];
            // Sorted by address for the searches below. A body made of several parts may have
            // several manifolds with the trigger, so repeats are taken out.
            std::sort(cur.begin(), cur.end());
            cur.erase(std::unique(cur.begin(), cur.end()), cur.end());
            // With A and B before and B and C now, A is told as leaving and C as entering. The new
            // list is stored before the calls, so a listener finds the present state; the trigger
            // and its world are checked again each time because an earlier call may have changed
            // them.
            const std::vector<Body*> before = t->inside;
            t->inside = cur;
            // The calls must not destroy bodies (the engine defers its
            // script events to after the step).
            for (Body* o : before)
                if (!std::binary_search(cur.begin(), cur.end(), o) && t->trigger && t->world == w)
                    t->trigger->BodyLeft(t, o);
            for (Body* o : cur)
                if (!std::binary_search(before.begin(), before.end(), o) && t->trigger && t->world == w &&
                    o->world == w)
                    t->trigger->BodyEntered(t, o);
        }
    }

    // Activation changes and bodies that left the bounds.
    std::vector<Body*> bodies = w->bodies;
    // The listeners may take bodies out of the world, so a copy is walked and those that have left
    // are skipped.
    for (Body* b : bodies)
    {
        if (b->world != w)
            continue;
        const bool active = b->rb->isActive();
        if (b->activationListener && active != b->wasActive)
        {
            if (active)
                b->activationListener->BodyActivated(b);
            else
                b->activationListener->BodyDeactivated(b);
        }
        b->wasActive = active;
        if (b->motion == Motion::Fixed || !w->border)
            continue;
        const btVector3 p = b->rb->getWorldTransform().getOrigin();
        // Each axis is tested by itself, so the bounds are a cube: with an extent of 1500, x =
        // 1501 alone is outside. The point tested is the centre of mass.
        const bool out = std::fabs(p.x()) > w->extent || std::fabs(p.y()) > w->extent || std::fabs(p.z()) > w->extent;
        if (out && !b->outside)
        {
            b->outside = true;
            w->border->BodyLeftWorld(b);
        }
        else if (!out)
            b->outside = false;
    }

    // Comes last, when all other reports of the step are out.
    const std::vector<WorldListener*> listeners = w->listeners;
    for (WorldListener* l : listeners)
        l->StepDone(w, dt);
}

// Runs the ray through the broadphase with the collector choosing among the bodies. The
// collector's result fields are written on a hit alone, so they must be set up before the call for
// a miss to be seen.
void CastRay(World* w, Vec3 from, Vec3 to, RayCollector& c)
{
    CollectorCallback cb(&c);
    w->dynamics.rayTest(B(from), B(to), cb);
    if (cb.m_collisionObject)
    {
        c.hitBody = static_cast<Body*>(cb.m_collisionObject->getUserPointer());
        c.fraction = cb.hitFraction;
        c.normal = Unit(cb.normal);
    }
}

// Goes by the boxes the broadphase keeps and not by the shapes, so a body may be listed although
// its shape does not reach the box. Hits are appended; the list is not emptied first.
void QueryAabb(World* w, Vec3 mn, Vec3 mx, std::vector<Body*>& out)
{
    struct Cb : btBroadphaseAabbCallback
    {
        std::vector<Body*>* out;
        bool process(const btBroadphaseProxy* p) override
        {
            const auto* co = static_cast<const btCollisionObject*>(p->m_clientObject);
            if (Body* b = static_cast<Body*>(co->getUserPointer()))
                out->push_back(b);
            return true;
        }
    } cb;
    cb.out = &out;
    w->broadphase.aabbTest(B(mn), B(mx), cb);
}

// Gives the smallest distance over all contact points Bullet finds, negative when the bodies
// overlap. The search reaches 1000 units; without any point the result is FLT_MAX.
float ClosestDistance(World* w, const Body* a, const Body* b)
{
    struct Cb : btCollisionWorld::ContactResultCallback
    {
        float best = FLT_MAX;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            best = std::min(best, float(cp.getDistance()));
            return 0;
        }
    } cb;
    cb.m_closestDistanceThreshold = 1000.0f;
    w->dynamics.contactPairTest(a->rb, b->rb, cb);
    return cb.best;
}

void AddAction(World* w, Action* a)
{
    if (a->world == w)
        return;
    a->world = w;
    w->actions.push_back(a);
}

void RemoveAction(World* w, Action* a)
{
    auto& as = w->actions;
    as.erase(std::remove(as.begin(), as.end(), a), as.end());
    if (a->world == w)
        a->world = nullptr;
}

void SetBorderListener(World* w, BorderListener* l) { w->border = l; }

// Island numbers are handed out anew by the steps, so the number should come from GetIsland
// without a step in between.
void SleepIsland(World* w, int island)
{
    for (Body* b : w->bodies)
        if (b->motion != Motion::Fixed && b->rb->getIslandTag() == island)
            b->rb->forceActivationState(ISLAND_SLEEPING);
}

void GetIslandBodies(World* w, int island, std::vector<Body*>& out)
{
    for (Body* b : w->bodies)
        if (b->motion != Motion::Fixed && b->rb->getIslandTag() == island)
            out.push_back(b);
}

// ---------------------------------------------------------------- constraints
namespace
{
// Keeps two pivots at a fixed distance: one solver row along the line
// between them.
class DistanceConstraint : public btTypedConstraint
{
public:
    // The pivots are relative to the bodies' centres of mass, in their own axes.
    // MAX_CONSTRAINT_TYPE marks it as none of Bullet's own kinds.
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pa, const btVector3& pb, float length)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), pivotA(pa), pivotB(pb), length(length)
    {
    }
    void getInfo1(btConstraintInfo1* info) override
    {
        info->m_numConstraintRows = 1;
        // One row is used, and the rest of the six degrees of freedom stay unbound.
        info->nub = 5;
    }
    void getInfo2(btConstraintInfo2* info) override
    {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btVector3 ra = ta.getBasis() * pivotA, rb = tb.getBasis() * pivotB;
        const btVector3 d = (tb.getOrigin() + rb) - (ta.getOrigin() + ra);
        const btScalar len = d.length();
        // Pivots that coincide give no direction; the x axis is taken so that the row stays
        // finite.
        const btVector3 n = len > SIMD_EPSILON ? d / len : btVector3(1, 0, 0);
        const btVector3 aa = ra.cross(n), ab = rb.cross(n);
        for (int i = 0; i < 3; ++i)
        {
            info->m_J1linearAxis[i] = n[i];
            info->m_J1angularAxis[i] = aa[i];
            info->m_J2linearAxis[i] = -n[i];
            info->m_J2angularAxis[i] = -ab[i];
        }
        // The closing speed that wears the error off over the coming steps. At 60 steps a second,
        // an erp of 0.2 and pivots 2.1 apart for a length of 2, it is 60 * 0.2 * 0.1 = 1.2. A
        // distance that is too short gives a negative value and pushes the pivots apart.
        info->m_constraintError[0] = info->fps * info->erp * (len - length);
    }
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    btVector3 pivotA, pivotB;
    float length;
};

// Vectors shorter than about a millionth count as missing and give way to the fallback.
btVector3 Unit3(Vec3 v, const btVector3& fallback)
{
    const btVector3 b = B(v);
    return b.length2() > 1e-12f ? b.normalized() : fallback;
}

btVector3 PlaneSpace(const btVector3& x)
{
    btVector3 p(0, 0, 0), q(0, 0, 0);
    btPlaneSpace1(x, p, q);
    return p;
}

// A frame at the pivot whose basis columns are (first, second, first x
// second), in the body's centre-of-mass frame.
btTransform Frame(const Body* body, Vec3 pivot, Vec3 first, Vec3 second)
{
    const btVector3 x = Unit3(first, btVector3(1, 0, 0));
    btVector3 y = B(second);
    // The part of the second axis along the first is removed, so the two need not be exactly at
    // right angles: (1, 0, 0) and (1, 1, 0) give y = (0, 1, 0) and z = (0, 0, 1). If nothing is
    // left, any perpendicular will do.
    y = (y - x * x.dot(y));
    if (y.length2() < 1e-12f)
        y = PlaneSpace(x);
    y.normalize();
    const btVector3 z = x.cross(y);
    btTransform t;
    // setValue takes the matrix row by row, so the three axes end up in its columns.
    t.getBasis().setValue(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    t.setOrigin(B(pivot) - body->com);
    return t;
}

} // namespace

// Joins a kit description with the Bullet constraint made from it. The description stays in
// body-frame terms, so SetFrames can work out Bullet's frames again when the pivots change.
class Constraint
{
public:
    ConstraintDesc desc;
    btTypedConstraint* bt = nullptr;
    World* world = nullptr;
    void* user = nullptr;
    // Zero or less means it cannot break. The square root of a larger value is what Bullet
    // compares its impulse with.
    float threshold = 0.0f;
    bool broken = false;
    BreakageListener* listener = nullptr;

    // Passes the description's pivots and axes to the Bullet constraint again. The casts depend on
    // CreateConstraint making exactly this Bullet type for each kind, so a new kind must be added
    // in both places.
    void SetFrames()
    {
        const Body* a = desc.a;
        const Body* b = desc.b;
        switch (desc.kind)
        {
        case ConstraintKind::Ragdoll:
            static_cast<btConeTwistConstraint*>(bt)->setFrames(Frame(a, desc.pivotA, desc.axisA, desc.perpA),
                                                               Frame(b, desc.pivotB, desc.axisB, desc.perpB));
            break;
        case ConstraintKind::LimitedHinge:
        case ConstraintKind::Hinge:
            // The hinge turns about the frames' third axis.
            static_cast<btHingeConstraint*>(bt)->setFrames(
                Frame(a, desc.pivotA, desc.perpA, Cross(desc.axisA, desc.perpA)),
                Frame(b, desc.pivotB, desc.perpB, Cross(desc.axisB, desc.perpB)));
            break;
        case ConstraintKind::Generic:
            static_cast<btGeneric6DofConstraint*>(bt)->setFrames(Frame(a, desc.pivotA, desc.axisA, desc.perpA),
                                                                 Frame(b, desc.pivotB, desc.axisB, desc.perpB));
            break;
        case ConstraintKind::PointToPoint:
            static_cast<btPoint2PointConstraint*>(bt)->setPivotA(B(desc.pivotA) - a->com);
            static_cast<btPoint2PointConstraint*>(bt)->setPivotB(B(desc.pivotB) - b->com);
            break;
        case ConstraintKind::StiffSpring:
            static_cast<DistanceConstraint*>(bt)->pivotA = B(desc.pivotA) - a->com;
            static_cast<DistanceConstraint*>(bt)->pivotB = B(desc.pivotB) - b->com;
            break;
        case ConstraintKind::Prismatic:
            static_cast<btSliderConstraint*>(bt)->setFrames(Frame(a, desc.pivotA, desc.axisA, desc.perpA),
                                                            Frame(b, desc.pivotB, desc.axisB, desc.perpB));
            break;
        case ConstraintKind::Wheel:
            break; // made from the bodies' placement; its pivots stay
        }
    }

    static Vec3 Cross(Vec3 a, Vec3 b) { return V(B(a).cross(B(b))); }
};

// Makes the Bullet constraint for the description, in no world yet. Null comes back without two
// different bodies. The meaning of the limits array depends on the kind, as the cases show.
Constraint* CreateConstraint(const ConstraintDesc& d)
{
    if (!d.a || !d.b || d.a == d.b)
        return nullptr;
    btRigidBody& ra = *d.a->rb;
    btRigidBody& rb = *d.b->rb;
    Constraint* c = new Constraint;
    c->desc = d;
    const btTransform fa = Frame(d.a, d.pivotA, d.axisA, d.perpA), fb = Frame(d.b, d.pivotB, d.axisB, d.perpB);
    switch (d.kind)
    {
    case ConstraintKind::Ragdoll:
    {
        auto* ct = new btConeTwistConstraint(ra, rb, fa, fb);
        // Bullet's twist limit is one angle for both directions, so the wider side is used: -0.2
        // and 0.5 become 0.5 each way. The cone likewise gets limits[0] for both of its swings.
        const float twist = std::max(std::fabs(d.limits[3]), std::fabs(d.limits[4]));
        ct->setLimit(d.limits[0], d.limits[0], twist);
        c->bt = ct;
        break;
    }
    case ConstraintKind::LimitedHinge:
    case ConstraintKind::Hinge:
    {
        // The frame's third column must be the hinge axis. With axis (0, 1, 0) and perp (1, 0, 0)
        // their cross product is (0, 0, -1), and perp crossed with that gives (0, 1, 0), the axis
        // again.
        auto* h = new btHingeConstraint(ra, rb, Frame(d.a, d.pivotA, d.perpA, Constraint::Cross(d.axisA, d.perpA)),
                                        Frame(d.b, d.pivotB, d.perpB, Constraint::Cross(d.axisB, d.perpB)));
        // A plain hinge keeps Bullet's default range, which leaves it free to turn.
        if (d.kind == ConstraintKind::LimitedHinge)
            h->setLimit(d.limits[0], d.limits[1]);
        c->bt = h;
        break;
    }
    case ConstraintKind::Generic:
    {
        auto* g = new btGeneric6DofConstraint(ra, rb, fa, fb, true);
        // Equal lower and upper limits lock the three shifts, leaving the turns alone to move. The
        // limits array holds a lower and an upper angle for each axis in turn.
        g->setLinearLowerLimit(btVector3(0, 0, 0));
        g->setLinearUpperLimit(btVector3(0, 0, 0));
        g->setAngularLowerLimit(btVector3(d.limits[0], d.limits[2], d.limits[4]));
        g->setAngularUpperLimit(btVector3(d.limits[1], d.limits[3], d.limits[5]));
        c->bt = g;
        break;
    }
    case ConstraintKind::PointToPoint:
        c->bt = new btPoint2PointConstraint(ra, rb, B(d.pivotA) - d.a->com, B(d.pivotB) - d.b->com);
        break;
    case ConstraintKind::StiffSpring:
        c->bt = new DistanceConstraint(ra, rb, B(d.pivotA) - d.a->com, B(d.pivotB) - d.b->com, d.length);
        break;
    case ConstraintKind::Prismatic:
    {
        auto* sl = new btSliderConstraint(ra, rb, fa, fb, true);
        sl->setLowerLinLimit(d.limits[0]);
        sl->setUpperLinLimit(d.limits[1]);
        // The slider could also turn about its axis; zero for both angles prevents that, so it
        // slides and nothing more.
        sl->setLowerAngLimit(0);
        sl->setUpperAngLimit(0);
        if (d.friction > 0)
            sl->setDampingDirLin(std::min(1.0f, d.friction));
        c->bt = sl;
        break;
    }
    case ConstraintKind::Wheel:
    {
        // Bullet's hinge-2 takes its anchor and axes in world space, so both bodies must stand in
        // their places when a wheel is created. Later moves of the pivots are not passed on, as
        // SetFrames shows.
        const btTransform ta = OriginTransform(d.a);
        btVector3 anchor = ta * B(d.pivotA);
        btVector3 suspension = ta.getBasis() * Unit3(d.axisA, btVector3(0, 1, 0));
        btVector3 spin = ta.getBasis() * Unit3(d.perpA, btVector3(1, 0, 0));
        // Two axes within about two and a half degrees of each other do not span a frame, so a
        // perpendicular one takes the place of the spin axis.
        if (std::fabs(suspension.dot(spin)) > 0.999f)
            spin = PlaneSpace(suspension);
        auto* w = new btHinge2Constraint(ra, rb, anchor, suspension, spin);
        // Zero for both holds the steering angle still. The travel of the suspension runs between
        // the first two limits, along the frame's third axis.
        w->setLowerLimit(0);
        w->setUpperLimit(0);
        w->setLinearLowerLimit(btVector3(0, 0, d.limits[0]));
        w->setLinearUpperLimit(btVector3(0, 0, d.limits[1]));
        c->bt = w;
        break;
    }
    }
    c->bt->setUserConstraintPtr(c);
    return c;
}

void DestroyConstraint(Constraint* c)
{
    if (!c)
        return;
    if (c->world)
        RemoveConstraint(c->world, c);
    delete c->bt;
    delete c;
}

// Does nothing unless both bodies are already in this world. True tells Bullet to let the two
// joined bodies pass through each other.
void AddConstraint(World* w, Constraint* c)
{
    if (c->world == w || c->desc.a->world != w || c->desc.b->world != w)
        return;
    if (c->world)
        RemoveConstraint(c->world, c);
    w->dynamics.addConstraint(c->bt, true);
    c->world = w;
    w->constraints.push_back(c);
}

void RemoveConstraint(World* w, Constraint* c)
{
    if (c->world != w)
        return;
    w->dynamics.removeConstraint(c->bt);
    c->world = nullptr;
    auto& cs = w->constraints;
    cs.erase(std::remove(cs.begin(), cs.end(), c), cs.end());
}

World* GetConstraintWorld(const Constraint* c) { return c->world; }
const ConstraintDesc& GetConstraintDesc(const Constraint* c) { return c->desc; }

// The pivots are in the frames of the two bodies, as in the description.
void SetConstraintPivots(Constraint* c, Vec3 a, Vec3 b)
{
    c->desc.pivotA = a;
    c->desc.pivotB = b;
    c->SetFrames();
}

void SetConstraintUser(Constraint* c, void* user) { c->user = user; }
void* GetConstraintUser(const Constraint* c) { return c->user; }

void SetBreakable(Constraint* c, float threshold, BreakageListener* listener)
{
    c->threshold = threshold;
    c->listener = listener;
    // The solver compares each row's impulse with the limit: the square
    // root of the threshold, a strength.
    c->bt->setBreakingImpulseThreshold(threshold > 0 ? std::sqrt(threshold) : SIMD_INFINITY);
}

float GetBreakThreshold(const Constraint* c) { return c->threshold; }
bool IsBreakable(const Constraint* c) { return c->threshold > 0; }
bool IsBroken(const Constraint* c) { return c->broken; }

// Turns the constraint off or on in Bullet along with the flag. Since both change together,
// ReportBreakages does not take this for a fresh break and no listener is called.
void SetBroken(Constraint* c, bool broken)
{
    c->broken = broken;
    c->bt->setEnabled(!broken);
}

void GetWorldConstraints(const World* w, std::vector<Constraint*>& out)
{
    out.insert(out.end(), w->constraints.begin(), w->constraints.end());
}

void GetWorldActions(const World* w, std::vector<Action*>& out)
{
    out.insert(out.end(), w->actions.begin(), w->actions.end());
}

namespace
{
void DropConstraintsOf(World* w, Body* b)
{
    // Collected first, because RemoveConstraint erases from the list being walked.
    std::vector<Constraint*> drop;
    for (Constraint* c : w->constraints)
        if (c->desc.a == b || c->desc.b == b)
            drop.push_back(c);
    for (Constraint* c : drop)
        RemoveConstraint(w, c);
}

// Bullet disables a constraint whose impulse went past its limit. One that is disabled but not yet
// marked as broken has therefore just snapped. All are marked before the first call, so a listener
// sees the whole outcome, and each break is told once.
void ReportBreakages(World* w)
{
    std::vector<Constraint*> broke;
    for (Constraint* c : w->constraints)
        if (c->threshold > 0 && !c->broken && !c->bt->isEnabled())
        {
            c->broken = true;
            broke.push_back(c);
        }
    for (Constraint* c : broke)
        if (c->listener)
            c->listener->ConstraintBroken(c);
}
} // namespace

bool ClosestPoints(World* w, const Body* a, const Body* b, float tolerance, Vec3& pointOnB, float& distance)
{
    struct Cb : btCollisionWorld::ContactResultCallback
    {
        const btCollisionObject* target = nullptr;
        bool found = false;
        float best = FLT_MAX;
        btVector3 point{0, 0, 0};
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            if (cp.getDistance() < best)
            {
                best = float(cp.getDistance());
                // Bullet may name the two bodies in either order, so the point is taken from
                // whichever side is b.
                point = w0->getCollisionObject() == target ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
                found = true;
            }
            return 0;
        }
    } cb;
    cb.target = b->rb;
    cb.m_closestDistanceThreshold = tolerance;
    w->dynamics.contactPairTest(a->rb, b->rb, cb);
    // Points beyond the tolerance do not count, and the outputs then keep what they held.
    if (!cb.found || cb.best > tolerance)
        return false;
    pointOnB = V(cb.point);
    distance = cb.best;
    return true;
}

// Bullet compares squared speeds with the square of its threshold, so the size acts as a squared
// speed: 0.25 lets the body rest below a speed of 0.5. A negative size counts as zero.
void SetDeactivationSize(Body* b, float size)
{
    b->rb->setSleepingThresholds(std::sqrt(std::max(size, 0.0f)), b->rb->getAngularSleepingThreshold());
}

void SetErrorFilter(ErrorFilter filter, void* user)
{
    gErrorFilter = filter;
    gErrorUser = user;
}

bool ReportError(const char* file, int line, const char*)
{
    return gErrorFilter && gErrorFilter(gErrorUser, file, line);
}

// ---------------------------------------------------------------- box casts and phantoms
namespace
{
BoxCastRecorder gBoxCastRecorder = nullptr;
void* gBoxCastRecorderUser = nullptr;
} // namespace

void SetBoxCastRecorder(BoxCastRecorder recorder, void* user)
{
    gBoxCastRecorder = recorder;
    gBoxCastRecorderUser = user;
}

// Sweeps an unturned box from one point to another against a single body. A box that starts inside
// gives a negative fraction, its depth measured in path lengths: 0.2 deep on a path of 2 gives
// -0.1. Without a path the depth itself is returned. The normal points from the box into the body
// in both cases.
bool CastBoxAgainst(const Body* b, Vec3 h, Vec3 from, Vec3 to, float& fraction, Vec3& normal)
{
    if (!b || !b->world)
        return false;
    const float minHalf = std::min(h.x, std::min(h.y, h.z));
    // Written as a negated comparison so that NaN is refused too. One sum stands for three values,
    // as an infinite or NaN part makes the sum so.
    if (!(minHalf > 0.0f) || !std::isfinite(h.x + h.y + h.z) || !std::isfinite(from.x + from.y + from.z) ||
        !std::isfinite(to.x + to.y + to.z))
        return false;
    if (gBoxCastRecorder)
        gBoxCastRecorder(gBoxCastRecorderUser, h, from, to);
    btBoxShape box(B(h));
    // Bullet's box margin lies inside the half extents. A quarter of the thinnest one keeps it
    // from filling a thin box: 0.1 gets 0.025, while anything from 0.16 up gets 0.04.
    box.setMargin(std::min(0.04f, minHalf * 0.25f));
    btCollisionObject probe;
    probe.setCollisionShape(&box);
    btTransform t0;
    t0.setIdentity();
    t0.setOrigin(B(from));
    probe.setWorldTransform(t0);

    // Bullet's sweeps report nothing useful when they start inside: the
    // contact test decides that first.
    struct Deepest : btCollisionWorld::ContactResultCallback
    {
        const btCollisionObject* probe = nullptr;
        btScalar depth = 0;
        btVector3 into{0, 0, 0};
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            const btScalar d = cp.getDistance();
            if (d < depth)
            {
                depth = d;
                // The normal lies on the second object, towards the first.
                into = w0->getCollisionObject() == probe ? -cp.m_normalWorldOnB : cp.m_normalWorldOnB;
            }
            return 0;
        }
    } deepest;
    deepest.probe = &probe;
    b->world->dynamics.contactPairTest(&probe, b->rb, deepest);
    const btVector3 path = B(to) - B(from);
    const btScalar length = path.length();
    // Contact no deeper than the tolerance is treated as free, so a box resting on a face can
    // still be swept along it.
    if (deepest.depth < -kPenetrationTolerance)
    {
        fraction = float(length > btScalar(1e-6) ? deepest.depth / length : deepest.depth);
        btVector3 n = deepest.into;
        // A contact without a usable normal falls back to the direction of the path, or to
        // straight down when there is none.
        if (n.length2() < btScalar(1e-12))
            n = length > btScalar(1e-6) ? path / length : btVector3(0, -1, 0);
        normal = Unit(n);
        return true;
    }
    // No path and no overlap is no hit. This also keeps the divisions by length below from meeting
    // zero.
    if (length <= btScalar(1e-6))
        return false;
    btTransform t1 = t0;
    t1.setOrigin(B(to));
    btCollisionWorld::ClosestConvexResultCallback cb(B(from), B(to));
    const btCollisionShape* bodyShape = b->rb->getCollisionShape();
    // This holds for the plain mesh shape; a scaled mesh has a shape type of its own and goes
    // through Bullet's general query below.
    if (bodyShape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    {
        // A mesh's triangles reach out by its radius, but Bullet picks the
        // triangles a sweep can meet by the box's bounds alone: a box within
        // the radius of a face would pass into it unseen. Widen the bounds.
        auto* mesh = static_cast<btBvhTriangleMeshShape*>(const_cast<btCollisionShape*>(bodyShape));
        const btTransform& meshT = b->rb->getWorldTransform();
        struct Bridge : btTriangleConvexcastCallback
        {
            btCollisionWorld::ClosestConvexResultCallback* result;
            const btCollisionObject* object;
            Bridge(const btConvexShape* shape, const btTransform& a, const btTransform& c, const btTransform& m,
                   btScalar margin, btCollisionWorld::ClosestConvexResultCallback* r, const btCollisionObject* o)
                : btTriangleConvexcastCallback(shape, a, c, m, margin), result(r), object(o)
            {
            }
            btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar hitFraction, int part,
                               int index) override
            {
                // A triangle met later than the best hit so far is passed over.
                if (hitFraction > result->m_closestHitFraction)
                    return hitFraction;
                btCollisionWorld::LocalShapeInfo info;
                info.m_shapePart = part;
                info.m_triangleIndex = index;
                btCollisionWorld::LocalConvexResult r(object, &info, normal, point, hitFraction);
                return result->addSingleResult(r, true);
            }
        } bridge(&box, t0, t1, meshT, mesh->getMargin(), &cb, b->rb);
        bridge.m_hitFraction = cb.m_closestHitFraction;
        const btTransform toLocal = meshT.inverse();
        btVector3 boxMin, boxMax;
        // The rotation alone is applied, since the bounds are wanted around the box's own centre;
        // performConvexcast adds the two ends of the path.
        box.getAabb(btTransform(toLocal.getBasis() * t1.getBasis()), boxMin, boxMax);
        const btVector3 widen(mesh->getMargin(), mesh->getMargin(), mesh->getMargin());
        mesh->performConvexcast(&bridge, toLocal * B(from), toLocal * B(to), boxMin - widen, boxMax + widen);
    }
    else
        btCollisionWorld::objectQuerySingle(&box, t0, t1, b->rb, b->rb->getCollisionShape(),
                                            b->rb->getWorldTransform(), cb, 0);
    if (!cb.hasHit())
        return false;
    btVector3 surface = cb.m_hitNormalWorld;
    if (surface.length2() < btScalar(1e-12))
        surface = -path;
    // A triangle may be met from behind, so the normal is turned against the motion.
    if (surface.dot(path) > 0)
        surface = -surface;
    if (!std::isfinite(float(cb.m_closestHitFraction)))
        return false;
    // Stop a millimetre short, so the next cast does not start in contact.
    fraction = float(std::max(btScalar(0), cb.m_closestHitFraction - btScalar(0.001) / length));
    // Turned round again to point into the body, the sense the overlap case uses.
    normal = Unit(-surface);
    return true;
}

// A box that keeps a list of the bodies whose bounds it overlaps and tells a listener who comes
// and goes. The list is brought up to date by SetPhantomAabb and by bodies leaving the world, not
// by Step, so a phantom that should notice moving bodies has to be set again.
class Phantom
{
public:
    World* world = nullptr;
    uint32_t filter = 0;
    bool useWorldFilter = false;
    PhantomListener* listener = nullptr;
    btVector3 min{0, 0, 0}, max{0, 0, 0};
    std::vector<Body*> overlaps;
};

namespace
{
// Called by RemoveBody. The body is off the list before the listener is told, so the listener
// finds the list without it.
void ForgetInPhantoms(World* w, Body* b)
{
    for (Phantom* p : w->phantoms)
    {
        auto it = std::find(p->overlaps.begin(), p->overlaps.end(), b);
        if (it == p->overlaps.end())
            continue;
        p->overlaps.erase(it);
        if (p->listener)
            p->listener->BodyRemoved(b);
    }
}

// Used when the world goes. The phantoms live on without a world until their owners destroy them.
void DetachPhantoms(World* w)
{
    for (Phantom* p : w->phantoms)
    {
        p->world = nullptr;
        p->overlaps.clear();
    }
    w->phantoms.clear();
}
} // namespace

Phantom* CreatePhantom(World* world, uint32_t filter, bool useWorldFilter, PhantomListener* listener)
{
    if (!world)
        return nullptr;
    Phantom* p = new Phantom;
    p->world = world;
    p->filter = filter;
    p->useWorldFilter = useWorldFilter;
    p->listener = listener;
    world->phantoms.push_back(p);
    return p;
}

// The listener gets no BodyRemoved calls for what was still inside.
void DestroyPhantom(Phantom* p)
{
    if (!p)
        return;
    if (p->world)
    {
        auto& ps = p->world->phantoms;
        ps.erase(std::remove(ps.begin(), ps.end(), p), ps.end());
    }
    delete p;
}

void SetPhantomAabb(Phantom* p, Vec3 mn, Vec3 mx)
{
    if (!p)
        return;
    // The box is stored even when the world is gone, so GetPhantomAabb answers with the last one
    // set.
    p->min = B(mn);
    p->max = B(mx);
    if (!p->world)
        return;
    std::vector<Body*> now;
    QueryAabb(p->world, mn, mx, now);
    now.erase(std::remove_if(now.begin(), now.end(),
                             [p](Body* b) {
                                 return b->world != p->world ||
                                        (p->useWorldFilter && !GroupsCollide(p->world, p->filter, b->filter));
                             }),
              now.end());
    // The broadphase reports in the order of its tree. Sorting by serial makes the calls come in
    // the order the bodies were made, and allows the binary search below.
    std::sort(now.begin(), now.end(), [](const Body* a, const Body* b) { return a->serial < b->serial; });
    // Removals first, from the end of the list.
    for (size_t i = p->overlaps.size(); i-- > 0;)
    {
        // Example: with 1, 2 and 3 on the list and 2 and 4 found now, 3 is removed, then 1, and 4
        // is added, which leaves 2 and 4. Going backwards keeps the remaining indices right while
        // entries are erased.
        Body* b = p->overlaps[i];
        if (std::binary_search(now.begin(), now.end(), b,
                               [](const Body* x, const Body* y) { return x->serial < y->serial; }))
            continue;
        p->overlaps.erase(p->overlaps.begin() + std::ptrdiff_t(i));
        if (p->listener)
            p->listener->BodyRemoved(b);
    }
    for (Body* b : now)
    {
        if (std::find(p->overlaps.begin(), p->overlaps.end(), b) != p->overlaps.end())
            continue;
        p->overlaps.push_back(b);
        if (p->listener)
            p->listener->BodyAdded(b);
    }
}

void GetPhantomAabb(const Phantom* p, Vec3& mn, Vec3& mx)
{
    mn = V(p->min);
    mx = V(p->max);
}

World* GetPhantomWorld(const Phantom* p) { return p ? p->world : nullptr; }
} // namespace kit

// ---------------------------------------------------------------- inside the layer
namespace kit::detail
{
// The way in for the other parts of the layer. Null passes through all three, and ownership stays
// with the kit, so the returned Bullet objects must not be deleted.
btRigidBody* RigidBody(const Body* b) { return b ? b->rb : nullptr; }
btDiscreteDynamicsWorld* Dynamics(World* w) { return w ? &w->dynamics : nullptr; }
Body* BodyOf(const btCollisionObject* o) { return o ? static_cast<Body*>(o->getUserPointer()) : nullptr; }
} // namespace kit::detail

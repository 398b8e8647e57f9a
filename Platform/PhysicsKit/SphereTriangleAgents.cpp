// Spheres and multi-spheres against triangles: one contact a sphere, and
// only on the front face of the triangle (the side its winding's normal
// points to), so that pawns pass through the backs of level triangles. A
// ray probe's tip meets triangles as its ray does.

#include "Platform/PhysicsKit/SphereTriangleAgents.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace kit
{
namespace
{
// The point of triangle (a, b, c) closest to p.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// What the triangle agents share: their contact manifold (made here when
// the dispatcher hands none), no time of impact, and their creation
// function (`swapped` when the triangle is the first of the pair).
template <class Agent>
class TriangleAgent : public btActivatingCollisionAlgorithm
{
public:
    TriangleAgent(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                  const btCollisionObjectWrapper* w1, bool swapped)
        : btActivatingCollisionAlgorithm(ci, w0, w1), manifold(ci.m_manifold), swapped(swapped)
    {
        if (!manifold)
        {
            manifold = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
            own = true;
        }
    }
    ~TriangleAgent() override
    {
        if (own && manifold)
            m_dispatcher->releaseManifold(manifold);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& list) override
    {
        if (manifold && own)
            list.push_back(manifold);
    }

    struct Create : btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* w0,
                                                       const btCollisionObjectWrapper* w1) override
        {
            void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Agent));
            return new (mem) Agent(ci, w0, w1, m_swapped);
        }
    };

protected:
    btPersistentManifold* manifold;
    bool own = false;
    bool swapped;
};

class SphereTriangleAgent : public TriangleAgent<SphereTriangleAgent>
{
public:
    using TriangleAgent::TriangleAgent;

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo&, btManifoldResult* out) override
    {
        if (!manifold)
            return;
        const btCollisionObjectWrapper* sphereWrap = swapped ? w1 : w0;
        const btCollisionObjectWrapper* triWrap = swapped ? w0 : w1;
        const auto* tri = static_cast<const btTriangleShape*>(triWrap->getCollisionShape());
        const btTransform& tt = triWrap->getWorldTransform();
        const btVector3 a = tt * tri->m_vertices1[0], b = tt * tri->m_vertices1[1], c = tt * tri->m_vertices1[2];
        const btVector3 n = (b - a).cross(c - a);
        const btScalar n2 = n.length2();
        if (n2 <= 0)
            return; // a degenerate triangle touches nothing
        const btScalar rt = tri->getMargin();
        const btScalar tolerance = manifold->getContactBreakingThreshold();
        out->setPersistentManifold(manifold);

        const btCollisionShape* shape = sphereWrap->getCollisionShape();
        const btTransform& st = sphereWrap->getWorldTransform();
        auto sphere = [&](const btVector3& centre, btScalar r) {
            const btScalar s = (a - centre).dot(n) / n2;
            const btScalar reach = tolerance + rt + r;
            const btVector3 q = ClosestOnTriangle(centre, a, b, c);
            const btScalar d2 = (q - centre).length2();
            if (s > 0 || s * std::sqrt(n2) < -reach || d2 >= reach * reach)
                return;
            const btScalar d = std::sqrt(d2);
            const btVector3 m = d > 0 ? (centre - q) / d : n / std::sqrt(n2);
            const btScalar depth = d - (rt + r);
            if (!swapped)
                out->addContactPoint(m, q + m * rt, depth);
            else
                out->addContactPoint(-m, centre - m * r, depth);
        };
        if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
            sphere(st.getOrigin(), static_cast<const btSphereShape*>(shape)->getRadius());
        else
        {
            const auto* ms = static_cast<const btMultiSphereShape*>(shape);
            for (int i = 0; i < ms->getSphereCount(); ++i)
                sphere(st * ms->getSpherePosition(i), ms->getSphereRadius(i));
        }
        if (own)
            out->refreshContactPoints();
    }

};

// A ray probe against a triangle: a contact while the ray starts in front of
// the face and its end lies behind the face's surface (the face moved out by
// the triangle's radius) or within the contact tolerance of it, at a point
// inside the triangle. The contact holds the ray's end on the surface. A
// small sphere could pass a thin face in one step, leaving its centre
// behind the face, where front-face contacts no longer see it; the ray
// still crosses the face.
class RayTriangleAgent : public TriangleAgent<RayTriangleAgent>
{
public:
    using TriangleAgent::TriangleAgent;

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo&, btManifoldResult* out) override
    {
        if (!manifold)
            return;
        const btCollisionObjectWrapper* rayWrap = swapped ? w1 : w0;
        const btCollisionObjectWrapper* triWrap = swapped ? w0 : w1;
        const auto* tri = static_cast<const btTriangleShape*>(triWrap->getCollisionShape());
        const auto* tip = static_cast<const RayTipShape*>(rayWrap->getCollisionShape());
        const btTransform& tt = triWrap->getWorldTransform();
        const btVector3 a = tt * tri->m_vertices1[0], b = tt * tri->m_vertices1[1], c = tt * tri->m_vertices1[2];
        btVector3 n = (b - a).cross(c - a);
        const btScalar len = n.length();
        if (!(len > 0))
            return; // a degenerate triangle touches nothing
        n /= len;
        const btScalar rt = tri->getMargin();
        const btScalar tolerance = manifold->getContactBreakingThreshold();
        out->setPersistentManifold(manifold);

        const btTransform& rayT = rayWrap->getWorldTransform();
        const btVector3 from = rayT * tip->start, to = rayT * tip->end;
        const btScalar sFrom = (from - a).dot(n), sTo = (to - a).dot(n);
        if (sFrom > rt && sTo < rt + tolerance && sFrom - sTo > 1e-6f)
        {
            // Where the ray meets the surface (or its end, when short of it),
            // brought into the triangle's plane.
            const btScalar f = std::min<btScalar>(1, std::max<btScalar>(0, (sFrom - rt) / (sFrom - sTo)));
            btVector3 p = from + (to - from) * f;
            p -= n * (p - a).dot(n);
            const btScalar eps = -1e-6f * len;
            if ((b - a).cross(p - a).dot(n) >= eps && (c - b).cross(p - b).dot(n) >= eps &&
                (a - c).cross(p - c).dot(n) >= eps)
            {
                const btScalar depth = sTo - rt;
                if (!swapped)
                    out->addContactPoint(n, to - n * depth, depth);
                else
                    out->addContactPoint(-n, to, depth);
            }
        }
        if (own)
            out->refreshContactPoints();
    }

};

// A convex hull against a triangle. A hull that comes from the front of the
// face and reaches into its surface (the face moved out by the triangle's
// radius) is pushed back out along the face's normal, at its vertices over
// the triangle: a thin hull falling flat moves past the face's plane in one
// step, and the closest way out of the rounded triangle is then through its
// back. Every other case goes to the kit's general convex pair.
class HullTriangleAgent : public TriangleAgent<HullTriangleAgent>
{
public:
    HullTriangleAgent(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                      const btCollisionObjectWrapper* w1, bool swapped)
        : TriangleAgent(ci, w0, w1, swapped)
    {
        btCollisionAlgorithmConstructionInfo general = ci;
        general.m_manifold = manifold;
        fallback = gGeneral->CreateCollisionAlgorithm(general, w0, w1);
    }
    ~HullTriangleAgent() override
    {
        if (fallback)
        {
            fallback->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(fallback);
        }
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* out) override
    {
        if (!manifold)
            return;
        if (!FaceContacts(w0, w1, info, out) && fallback)
            fallback->processCollision(w0, w1, info, out);
        if (own)
        {
            out->setPersistentManifold(manifold);
            out->refreshContactPoints();
        }
    }

    static btCollisionAlgorithmCreateFunc* gGeneral;

private:
    bool FaceContacts(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                      const btDispatcherInfo& info, btManifoldResult* out)
    {
        const btCollisionObjectWrapper* hullWrap = swapped ? w1 : w0;
        const btCollisionObjectWrapper* triWrap = swapped ? w0 : w1;
        const auto* tri = static_cast<const btTriangleShape*>(triWrap->getCollisionShape());
        const auto* hull = static_cast<const btConvexHullShape*>(hullWrap->getCollisionShape());
        const btTransform& tt = triWrap->getWorldTransform();
        const btVector3 a = tt * tri->m_vertices1[0], b = tt * tri->m_vertices1[1], c = tt * tri->m_vertices1[2];
        btVector3 n = (b - a).cross(c - a);
        const btScalar len = n.length();
        if (!(len > 0) || hull->getNumPoints() == 0)
            return false;
        n /= len;
        const btScalar rt = tri->getMargin() + hull->getMargin();
        const btScalar tolerance = manifold->getContactBreakingThreshold();
        const btTransform& ht = hullWrap->getWorldTransform();
        btScalar lowest = BT_LARGE_FLOAT, highest = -BT_LARGE_FLOAT;
        for (int i = 0; i < hull->getNumPoints(); ++i)
        {
            const btScalar d = (ht * hull->getScaledPoint(i) - a).dot(n);
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        if (lowest >= rt + tolerance)
            return false; // not touching the surface
        // Where its top was before this step: in front of the face's plane.
        btVector3 v(0, 0, 0);
        if (const btRigidBody* rb = btRigidBody::upcast(hullWrap->getCollisionObject()))
            v += rb->getLinearVelocity();
        if (const btRigidBody* rb = btRigidBody::upcast(triWrap->getCollisionObject()))
            v -= rb->getLinearVelocity();
        if (highest - v.dot(n) * info.m_timeStep <= 0)
            return false;
        const btScalar eps = -1e-6f * len;
        bool any = false;
        out->setPersistentManifold(manifold);
        for (int i = 0; i < hull->getNumPoints(); ++i)
        {
            const btVector3 p = ht * hull->getScaledPoint(i);
            const btScalar depth = (p - a).dot(n) - rt;
            if (depth >= tolerance)
                continue;
            if ((b - a).cross(p - a).dot(n) < eps || (c - b).cross(p - b).dot(n) < eps ||
                (a - c).cross(p - c).dot(n) < eps)
                continue; // not over the triangle: its neighbour's
            any = true;
            if (!swapped)
                out->addContactPoint(n, p - n * depth, depth);
            else
                out->addContactPoint(-n, p, depth);
        }
        return any;
    }

    btCollisionAlgorithm* fallback = nullptr;
};
btCollisionAlgorithmCreateFunc* HullTriangleAgent::gGeneral = nullptr;

SphereTriangleAgent::Create gForward, gReversed;
RayTriangleAgent::Create gRayForward, gRayReversed;
HullTriangleAgent::Create gHullForward, gHullReversed;
} // namespace

RayTipShape::RayTipShape(btScalar radius, const btVector3& start, const btVector3& end)
    : btSphereShape(radius), start(start), end(end)
{
    // Its own type, so that triangles meet it through the ray agent.
    m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
}

void RegisterSphereTriangleAgents(btCollisionDispatcher& d)
{
    gReversed.m_swapped = true;
    gRayReversed.m_swapped = true;
    gHullReversed.m_swapped = true;
    HullTriangleAgent::gGeneral =
        d.getCollisionConfiguration()->getCollisionAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE);
    d.registerCollisionCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &gHullForward);
    d.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE, &gHullReversed);
    d.registerCollisionCreateFunc(CUSTOM_CONVEX_SHAPE_TYPE, TRIANGLE_SHAPE_PROXYTYPE, &gRayForward);
    d.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, CUSTOM_CONVEX_SHAPE_TYPE, &gRayReversed);
    d.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &gForward);
    d.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &gReversed);
    d.registerCollisionCreateFunc(MULTI_SPHERE_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &gForward);
    d.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, MULTI_SPHERE_SHAPE_PROXYTYPE, &gReversed);
}
} // namespace kit

#pragma once

// Inside the kit layer only: contacts of spheres and multi-spheres with
// triangles on the triangle's front face alone, and of a ray probe's tip.
#include <BulletCollision/CollisionShapes/btSphereShape.h>

class btCollisionDispatcher;

namespace kit
{
// The tip of a ray probe: a small sphere (for everything but triangles)
// whose lowest point is the ray's end. Against a triangle it acts as the
// ray from start to end: while the ray crosses the triangle's front face
// the body is held so that the end rests on the face.
class RayTipShape : public btSphereShape
{
public:
    // start and end in the tip's own frame (the sphere's centre is 0).
    RayTipShape(btScalar radius, const btVector3& start, const btVector3& end);
    const char* getName() const override { return "RayTip"; }
    btVector3 start, end;
};

void RegisterSphereTriangleAgents(btCollisionDispatcher& dispatcher);
} // namespace kit

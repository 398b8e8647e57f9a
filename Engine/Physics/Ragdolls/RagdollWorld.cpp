// The physics world's side of ragdolls: descriptions read in advance, the
// constraint lookup and the whole-model body of kind 15.

#include "Physics/PhysicsWorld.h"

void PhysicsWorld::PrecacheRagdoll(Model*, const char*) {}

Model* PhysicsWorld::GetModelByConstraint(void*) { return nullptr; }

PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromRagdoll(const Vector&, const Quaternion&, Model*, float, int, bool)
{
    return nullptr;
}

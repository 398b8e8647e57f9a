#pragma once

// Inside the kit layer only: the Bullet objects behind the kit's handles,
// for the parts of the layer that live in files of their own.
#include "Platform/PhysicsKit/PhysicsKit.h"

class btRigidBody;
class btDiscreteDynamicsWorld;
class btCollisionObject;
class btCollisionDispatcher;

namespace kit::detail
{
btRigidBody* RigidBody(const Body* body);
btDiscreteDynamicsWorld* Dynamics(World* world);
// The kit body of a Bullet object; null for one the kit did not make.
Body* BodyOf(const btCollisionObject* object);
} // namespace kit::detail

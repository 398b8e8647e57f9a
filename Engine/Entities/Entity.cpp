#include "Entities/Entity.h"

#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/World.h"

Entity::~Entity()
{
    delete PO[0];
    delete PO[1];
    delete ragdoll;
}

// The body is made by the current world's physics; without one nothing is
// made and the current body stays.
PhysicsObject* Entity::CreatePhysicsObject(int type, float scale, int group, bool outsideWorld)
{
    World* world = GEngine ? GEngine->world : nullptr;
    PhysicsWorld* physics = world ? world->physicsWorld : nullptr;
    if (!physics)
        return nullptr;
    RemovePhysicsObject();
    PO[CurrentPO] = physics->CreatePhysicsObject(Position, Rotation, (unsigned long)type, this, scale, group,
                                                 outsideWorld);
    return PO[CurrentPO];
}

void Entity::RemovePhysicsObject()
{
    delete PO[CurrentPO];
    PO[CurrentPO] = nullptr;
}

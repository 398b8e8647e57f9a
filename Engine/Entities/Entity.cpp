#include "Entities/Entity.h"

#include "Physics/PhysicsObject.h"
#include "Physics/Ragdoll.h"

Entity::~Entity()
{
    delete PO[0];
    delete PO[1];
    delete ragdoll;
}

PhysicsObject* Entity::CreatePhysicsObject(int type, float, int, bool)
{
    delete PO[CurrentPO];
    PhysicsObject* po = new PhysicsObject;
    po->Type = type;
    PO[CurrentPO] = po;
    return po;
}

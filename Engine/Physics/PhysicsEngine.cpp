#include "Physics/PhysicsEngine.h"

#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

PhysicsEngine::~PhysicsEngine()
{
    for (int i = 0; i < worlds.count; ++i)
        delete worlds.data[i];
}

// No physics kit is linked yet; there is nothing to start.
bool PhysicsEngine::Init() { return true; }

bool PhysicsEngine::Tick(float dt, bool skipEntityUpdate)
{
    for (int i = 0; i < worlds.count; ++i)
    {
        PhysicsWorld* w = worlds.data[i];
        if (!w->Started)
            continue;
        w->Step(dt);
        if (!skipEntityUpdate)
            w->UpdateEntities(0);
    }
    return true;
}

PhysicsWorld* PhysicsEngine::MakePhysicsWorld(World* world, float, float)
{
    PhysicsWorld* w = new PhysicsWorld(world);
    worlds.Add(w);
    return w;
}

// The section is empty until the physics kit keeps state of its own.
bool PhysicsEngine::SavePhysics(GFile*) { return true; }

bool PhysicsEngine::LoadPhysics(GFile*) { return true; }

void PhysicsWorld::UpdateEntities(unsigned long) {}

void PhysicsWorld::Step(float) {}

// No physics kit is linked yet: a level gets no static collision.
void PhysicsWorld::ReloadWorld() {}

void PhysicsWorld::ReleaseStaticMeshes() {}

void PhysicsObject::MultiPlayerActionNonPhysic(float, float, float) {}

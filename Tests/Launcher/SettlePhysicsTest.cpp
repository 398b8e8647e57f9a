// The launcher's physics step before its first frame of play.
#include <gtest/gtest.h>

#include "Entities/Entity.h"
#include "Launcher/LauncherGame.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"

namespace
{
// A body placed by the start-up takes one short step, and its entity
// follows it; without a physics engine the step does nothing.
TEST(LauncherStart, OneShortPhysicsStepBeforePlayMovesTheBodiesAndTheirEntities)
{
    ASSERT_EQ(nullptr, GEngine);
    GEngine = new VyxSystem;
    LauncherSettlePhysics();

    GEngine->state = EngineStateLocalGame;
    GEngine->physics = new PhysicsEngine;
    PhysicsWorld* world = GEngine->physics->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    Entity crate(EntityKindPlain);
    crate.Position = Vector(0, 10, 0);
    PhysicsObject* po = world->CreateBoxPhysicsObject(&crate, Vector(1, 1, 1), 1);
    ASSERT_NE(nullptr, po);
    crate.PO[0] = po;
    LauncherSettlePhysics();
    EXPECT_LT(po->GetVel().y, 0.0f) << "the step ran";
    EXPECT_LT(crate.Position.y, 10.0f) << "and the entity followed its body";

    crate.PO[0] = nullptr;
    delete po;
    delete GEngine->physics;
    GEngine->physics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}
} // namespace

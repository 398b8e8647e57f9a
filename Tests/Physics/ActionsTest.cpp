/*
 * Checks the lasting effects a physics object can carry, such as its own gravity, speed damping or
 * a held velocity, by their numbers. Most tests set an effect up through PhysicsObject, step the
 * started world by 1/45 s and read back velocity or position, while the attached actions are found
 * or counted on its havokObject. The damping test calls the action directly, so that nothing else
 * touches the speed. The error reporter's test stands apart and needs no world of its own.
 */
#include "PhysicsFixture.h"

#include "Physics/Collision/KitErrorReporter.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"

namespace
{
using Actions = PhysicsTest;

TEST_F(Actions, GravityOverrides)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 100, 0));
    const Vector w = world->GetGravity();
    EXPECT_NEAR(-19.62f, w.y, 1e-5);
    box->EnableGravity(false);
    EXPECT_EQ(Vector(0, 0, 0), box->GetGravity());
    for (int i = 0; i < 45; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(0.0f, box->GetVel().y, 1e-3) << "floats";
    box->SetGravity(Vector(0, -5, 0));
    EXPECT_NEAR(-5.0f, box->GetGravity().y, 1e-5);
    // Each component is within 0.001 of the gravity in force, so the call is ignored: y stays at
    // -5 and not -5.0005, a difference the tolerance of 1e-6 would show.
    box->SetGravity(Vector(0.0005f, -5.0005f, 0));
    EXPECT_NEAR(-5.0f, box->GetGravity().y, 1e-6) << "within 0.001 changes nothing";
    // Close enough to the world's gravity counts as equal to it. The override is then removed
    // altogether, and the box reads the exact world value again.
    box->SetGravity(w + Vector(0.0005f, 0, 0));
    EXPECT_EQ(nullptr, box->havokObject->FindAction(PhysicsAction::Gravity)) << "the world's own gravity";
    EXPECT_EQ(w, box->GetGravity());
}

TEST_F(Actions, SpeedDampingNumbers)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    box->EnableSpeedDamping(true, 10, 5, 0.1f);
    auto* a = box->havokObject->FindAction(PhysicsAction::SpeedDamping);
    ASSERT_NE(nullptr, a);
    struct Case
    {
        // With a top speed of 10, a threshold of 5 and a factor of 0.1, 20 is cut to 10, 8 loses a
        // tenth and becomes 7.2, and 4 lies under the threshold and is left alone. The tenth is
        // taken whole on each call, not scaled by the frame time.
        float in, out;
    } cases[] = {{20, 10}, {8, 7.2f}, {4, 4}};
    for (const Case& c : cases)
    {
        box->SetVel(Vector(c.in, 0, 0));
        a->Apply(1.0f / 45.0f);
        EXPECT_NEAR(c.out, box->GetVel().x, 1e-5) << c.in;
    }
}

TEST_F(Actions, OneActionATypeAndThePullOfTheTargets)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 0, 0));
    // Switching gravity off is itself an action, which is why the counts below include one more
    // than the movement.
    box->EnableGravity(false);
    box->MaintainVelocity(true, Vector(1, 0, 0), 1.0f);
    // A second action of the same type replaces the first instead of adding to it, so the box ends
    // at 2 and not at 1 or 3.
    box->MaintainVelocity(true, Vector(2, 0, 0), 1.0f);
    EXPECT_EQ(2, box->havokObject->CountActions()) << "gravity and one velocity";
    world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(2.0f, box->GetVel().x, 1e-4);
    box->MaintainVelocity(false, Vector(), 0);
    EXPECT_EQ(1, box->havokObject->CountActions());

    box->MaintainLinearMovement(true, Vector(0, 0, 0), false);
    box->SetPosition(Vector(3, 0, 0));
    world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(0.0f, box->GetPosition().x, 0.1f) << "a zero direction pulls to the origin point";

    box->Enable(false);
    EXPECT_EQ(2, box->havokObject->CountActions()) << "kept while out of the world";
    box->Enable(true);
}

TEST_F(Actions, TransporterCarriesWhatTouchesIt)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, -5));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* belt = Box(Vector(0, 0, 0), 4.0f, 1);
    belt->SetPinned(true);
    belt->SetAsTransporter(true, Vector(3, 0, 0), 1.0f);
    // The belt's top is at y = 2 and the crate's underside at 1.99, so they touch from the first
    // tick and no fall has to be waited for.
    PhysicsObject* crate = Box(Vector(0, 2.49f, 0), 1.0f, 3);
    crate->GetEntity()->PO[0] = crate;
    for (int i = 0; i < 10; ++i)
        world->Tick(1.0f / 45.0f);
    // Ten frames at a full 3 units a second would be about 0.67; asking for 0.2 leaves the crate
    // time to gather speed.
    EXPECT_GT(crate->GetPosition().x, 0.2f);
}

TEST(KitErrors, ReporterKeepsListedMessagesQuiet)
{
    KitErrorReporter r;
    EXPECT_FALSE(r.Report("hkCollidable", 21)) << "an empty list";
    // Only the name after the last slash, of either kind, and the number are compared, and case
    // matters. The folder a message was listed with therefore plays no part.
    r.Add("c:\\kit\\src/hkCollidable", 21);
    EXPECT_TRUE(r.Report("/other/folder/hkCollidable", 21));
    EXPECT_TRUE(r.Report("x\\hkCollidable", 21));
    EXPECT_FALSE(r.Report("hkCollidable", 22));
    EXPECT_FALSE(r.Report("hkcollidable", 21));
    PhysicsEngine e;
    // Initialising the engine puts its own list in place, so the kit's global reporting then
    // answers true for number 91 of this file and false for 92.
    e.Init();
    EXPECT_TRUE(kit::ReportError("a/hkKeyframedRigidMotion", 91, "quiet"));
    EXPECT_FALSE(kit::ReportError("a/hkKeyframedRigidMotion", 92, "loud"));
}

TEST_F(Actions, HardDeactivatorPutsRestingBodiesToSleep)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 0.6f, 0), 1.0f, 3);
    box->SetHardDeactivator();
    // Asking twice must not list the body twice, or removing it once would leave an entry behind.
    box->SetHardDeactivator();
    EXPECT_EQ(1, Havok().deactivator->Count());
    // At most 315 frames, seven seconds, are given to the box to drop the last 0.1 onto the floor
    // and fall asleep; the loop ends as soon as it does.
    for (int i = 0; i < 45 * 7 && box->IsActive(); ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_FALSE(box->IsActive());
    // Removing the object has to take it off the deactivator's list too, which would otherwise
    // keep pointing at a body that is gone.
    box->GetEntity()->RemovePhysicsObject();
    EXPECT_EQ(0, Havok().deactivator->Count());
}
} // namespace

/*
 * Tests how physics bodies are made, measured, moved and destroyed, from the game's PhysicsObject
 * down to the kit body it wraps. Most tests take the engine, the world and the Havok() state from
 * a shared fixture, create a body, change it through PhysicsObject or the world's script calls,
 * and compare what the object reports with what the kit holds. Positions need care throughout: an
 * object's position is its reference point, and the centre of an unturned body is that point minus
 * pivotOffset. The last test builds its own engine, because the world has to go while its entities
 * live on.
 */
#include "PhysicsFixture.h"

#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/Meshes/WorldMesh.h"

#include <cmath>

namespace
{
using Bodies = PhysicsTest;

// GetHavokBody returns the body untyped, so this cast is needed before any kit call. An object
// whose world is gone returns null here, as the lifetime test at the end shows.
kit::Body* KitBody(PhysicsObject* po) { return static_cast<kit::Body*>(po->GetHavokBody()); }

TEST_F(Bodies, PlayerPawnOfSizeOne)
{
    Entity* e = NewEntity(Vector(1, 2, 3));
    // The group argument -1 asks for the kind's own collision group, which is 23 for kind 100. The
    // final false puts the body into the world at once, hence the enabled state and world index 0
    // below.
    PhysicsObject* po = world->CreatePhysicsObject(e->Position, e->Rotation, 100, e, 1.0f, -1, false);
    ASSERT_NE(nullptr, po);
    EXPECT_NEAR(80.0f, po->GetMass(), 1e-3);
    EXPECT_EQ(1.0f, po->GetFriction());
    EXPECT_EQ(0.0f, po->GetRestitution());
    EXPECT_EQ(23, po->GetCollisionGroup());
    // The reference point lies 1.1 below the body's centre. Asked to stand at y 2, the pawn has
    // its centre at 2 + 1.1 = 3.1 and still reports 2.
    EXPECT_NEAR(-1.1f, po->pivotOffset.y, 1e-6);
    EXPECT_EQ(1, po->GetFreedomOfRotation());
    EXPECT_FALSE(po->CanLineTraceCollision());
    EXPECT_TRUE(po->IsPlayer());
    EXPECT_NEAR(0.4f, po->GetMaxSphereRay(), 1e-6);
    EXPECT_EQ(e, po->GetEntity());
    EXPECT_TRUE(po->IsEnabled());
    EXPECT_EQ(0, po->worldIndex);
    // The object's position is the feet: where it was asked to stand.
    EXPECT_NEAR(2.0f, po->GetPosition().y, 1e-5);
    // The object was never stored in the entity's PO slots, so the test deletes it itself.
    // Deleting must also take it off the global list.
    delete po;
    EXPECT_TRUE(Havok().physicsObjects.empty());
}

TEST_F(Bodies, KindsGetTheirShapesAndMaterials)
{
    // Each row gives a kind and what it must produce at size 1. Kind 1 is a sphere whose reference
    // point is its own centre (pivot 0); the other kinds stand on their feet, 1.1 below the
    // centre.
    struct Case
    {
        unsigned long kind;
        float friction, restitution;
        int group;
        float pivotY;
    } cases[] = {
        {1, 0.1f, 0.001f, 4, 0.0f},  {2, 0.1f, 0.001f, 4, -1.1f}, {0, 0.1f, 0.001f, 4, -1.1f},
        {3, 0.1f, 0.001f, 4, -1.1f}, {5, 0.1f, 0.001f, 4, -1.1f},
    };
    for (const Case& c : cases)
    {
        Entity* e = NewEntity(Vector(0, 0, 0));
        PhysicsObject* po = world->CreatePhysicsObject(e->Position, e->Rotation, c.kind, e, 1.0f, -1, false);
        ASSERT_NE(nullptr, po) << c.kind;
        EXPECT_NEAR(80.0f, po->GetMass(), 1e-3) << c.kind;
        EXPECT_FLOAT_EQ(c.friction, po->GetFriction()) << c.kind;
        EXPECT_FLOAT_EQ(c.restitution, po->GetRestitution()) << c.kind;
        EXPECT_EQ(c.group, po->GetCollisionGroup()) << c.kind;
        EXPECT_NEAR(c.pivotY, po->pivotOffset.y, 1e-6) << c.kind;
        EXPECT_FALSE(po->IsPlayer());
        e->PO[0] = po;
    }
    // A sphere pawn of size 1 is 1.1 in radius: a ray down stops there.
    Entity* e = NewEntity(Vector(0, 0, 0));
    // Here an explicit group 5 replaces the kind's own group 4, and the final true keeps the body
    // out of the world. The position argument decides the place, not the entity, which stays at
    // the origin.
    PhysicsObject* sphere = world->CreatePhysicsObject(Vector(50, 0, 0), e->Rotation, 1, e, 1.0f, 5, true);
    e->PO[0] = sphere;
    HitData hit;
    // The object is traced on its own shape, so this works although the body is in no world yet.
    ASSERT_TRUE(sphere->LineTrace(Vector(50, 5, 0), Vector(50, -5, 0), hit));
    EXPECT_NEAR(1.1f, hit.point.y, 1e-4);
    EXPECT_NEAR(1.0f, hit.normal.y, 1e-4);
    EXPECT_EQ(5, sphere->GetCollisionGroup());
    // World index -1 marks a body that is in no world; Enable(true) below adds it.
    EXPECT_EQ(-1, sphere->worldIndex);
    EXPECT_FALSE(sphere->IsEnabled());
    sphere->Enable(true);
    EXPECT_TRUE(sphere->IsEnabled());
}

TEST_F(Bodies, RefusedArguments)
{
    Entity* e = NewEntity(Vector(0, 0, 0));
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(e->Position, e->Rotation, 100, e, 0.0f, -1, false));
    // A negative size asks for one taken from the entity's bounds, which this entity cannot
    // supply. A size of 0, as above, is refused outright.
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(e->Position, e->Rotation, 100, e, -1.0f, -1, false));
    // One coordinate that is not a number is enough to refuse the body.
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(Vector(NAN, 0, 0), e->Rotation, 100, e, 1.0f, -1, false));
    EXPECT_EQ(nullptr, world->CreateBoxPhysicsObject(nullptr, Vector(1, 1, 1), 0));
    // A box needs an extent on each axis; a single zero side is refused.
    EXPECT_EQ(nullptr, world->CreateBoxPhysicsObject(e, Vector(1, 0, 1), 0));
    // A refused creation must not leave a half-made object on the global list.
    EXPECT_TRUE(Havok().physicsObjects.empty());
}

// Without a size the body is sized from the entity's bounds: its feet on
// the box's bottom, its centre at the box's centre; a plain entity or one
// without bounds gets none.
TEST_F(Bodies, ABodyWithoutASizeIsSizedFromTheEntitysBounds)
{
    struct Case
    {
        const char* what;
        unsigned long kind;
        Vector boxMin, boxMax; // world box of an entity at (10, 0, 10)
        // The radius is half the box's height, whatever its width: 3 high gives 1.5, and 1 high
        // gives 0.5.
        float radius;          // the sphere's radius (kind 1), from the box's half height
        // Mass grows with the cube of the size, and size 1 means radius 1.1 and mass 0.2^3 * 10000
        // = 80. Radius 1.5 is therefore size 1.364 with a mass of about 202.9, and radius 0.5 has
        // about 7.5.
        float mass;
    } cases[] = {
        {"a sphere in a 2 x 3 x 2 box", 1, Vector(10, 0, 10), Vector(12, 3, 12), 1.5f,
         std::pow(0.2f * 1.5f / 1.1f, 3.0f) * 10000.0f},
        {"a sphere in a box lifted by 1", 1, Vector(9, 1, 9), Vector(11, 2, 11), 0.5f,
         std::pow(0.2f * 0.5f / 1.1f, 3.0f) * 10000.0f},
    };
    for (const Case& c : cases)
    {
        Entity* e = NewEntity(Vector(10, 0, 10), EntityKindLight);
        e->WorldBox = BoundingBox(c.boxMin, c.boxMax);
        // Size -1 selects sizing from WorldBox, so the box has to be set before this call.
        PhysicsObject* po = world->CreatePhysicsObject(e->Position, e->Rotation, c.kind, e, -1.0f, -1, false);
        ASSERT_NE(nullptr, po) << c.what;
        // For the first box the centre is (11, 1.5, 11), so the pivot offset is (-1, -1.5) in x
        // and y from the entity at (10, 0, 10). The second box is lifted by 1, so its offset is
        // -1.5 in y although its radius is only 0.5.
        const Vector centre = (c.boxMin + c.boxMax) * 0.5f;
        // The tolerance is a thousandth of the expected mass, since the two masses differ by a
        // factor of 27.
        EXPECT_NEAR(c.mass, po->GetMass(), c.mass * 1e-3f) << c.what;
        EXPECT_NEAR(c.radius, po->GetMaxSphereRay(), 1e-4f) << c.what;
        EXPECT_NEAR(centre.x - 10, -po->pivotOffset.x, 1e-5f) << c.what;
        EXPECT_NEAR(centre.y, -po->pivotOffset.y, 1e-5f) << c.what;
        // Subtracting the offset turns the reference point back into the body's centre.
        const Vector body = po->GetPosition() - po->pivotOffset;
        EXPECT_NEAR(centre.x, body.x, 1e-4f) << c.what << ": the body stands at the box's centre";
        EXPECT_NEAR(centre.y, body.y, 1e-4f) << c.what;
        EXPECT_NEAR(centre.z, body.z, 1e-4f) << c.what;
        EXPECT_TRUE(po->flags & PhysicsObject::FlagSizeFromBounds) << c.what;
        e->PO[0] = po;
    }
    Entity* sized = NewEntity(Vector(0, 0, 0), EntityKindLight);
    PhysicsObject* given = world->CreatePhysicsObject(sized->Position, sized->Rotation, 1, sized, 1.0f, -1, false);
    ASSERT_NE(nullptr, given);
    EXPECT_FALSE(given->flags & PhysicsObject::FlagSizeFromBounds) << "a given size is not from bounds";
    sized->PO[0] = given;

    Entity* unbounded = NewEntity(Vector(0, 0, 0), EntityKindLight);
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(unbounded->Position, unbounded->Rotation, 1, unbounded, -1.0f, -1,
                                                  false))
        << "no bounds, no body";
    // With no height the radius would be 0, so the width of 1 does not help.
    Entity* flat = NewEntity(Vector(0, 0, 0), EntityKindLight);
    flat->WorldBox = BoundingBox(Vector(0, 0, 0), Vector(1, 0, 1));
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(flat->Position, flat->Rotation, 1, flat, -1.0f, -1, false))
        << "a box of no height";
}

// A model's body without a size is the size of its bounds and stands under
// its "ROOOT" joint, else under its "root" joint, else at the bounds'
// centre. The sample model lies along x (a quarter turn about z), so that
// its joints stand a metre apart there; its bounds are a metre further on.
TEST_F(Bodies, AModelsBodyFromItsBoundsStandsUnderItsRootJoint)
{
    struct Case
    {
        const char* what;
        // In the second row "root" comes first in the joint order, so the body only ends up under
        // joint 1 if the name "ROOOT" takes precedence over the order.
        const char* names[3];
        int joint; // the joint the body stands under; -1: the bounds' centre
    } cases[] = {
        {"a root joint", {"root", "spine", "head"}, 0},
        {"a ROOOT joint before the root joint", {"root", "ROOOT", "head"}, 1},
        {"no root joint", {"base", "spine", "head"}, -1},
    };
    for (const Case& c : cases)
    {
        AnimatedMesh mesh;
        SampleModel::BuildMesh(mesh);
        // The joints are found by name, so the renaming has to come before the body is created.
        for (int j = 0; j < SampleModel::Joints; ++j)
            mesh.skeleton.joints[j].name = String(c.names[j]);
        Model m;
        m.mesh = &mesh;
        m.ragdollSkeleton.Resize(SampleModel::Joints);
        for (int j = 0; j < SampleModel::Joints; ++j)
            m.ragdollSkeleton[j] = RagdollJointInfo{};
        m.Position = Vector(10, 0, 10);
        // The quaternion's w comes first, so this is 90 degrees about z.
        m.Rotation = Quaternion(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
        m.UpdateTransform(false);
        // Guards the test itself: if joints 0 and 1 shared an x, the first two rows would expect
        // the same place and could not tell which joint was chosen.
        ASSERT_GT(std::fabs(m.GetJointTransform(1).m[3][0] - m.GetJointTransform(0).m[3][0]), 0.9f) << c.what;
        // 3 high, centred 1.3 up and at x 12.
        m.WorldBox = BoundingBox(Vector(11, -0.2f, 9.8f), Vector(13, 2.8f, 10.2f));
        PhysicsObject* po = world->CreatePhysicsObject(m.Position, m.Rotation, 1, &m, -1.0f, -1, false);
        ASSERT_NE(nullptr, po) << c.what;
        // Only x comes from the joint. Height and z stay at the centre of the bounds: (-0.2 + 2.8)
        // / 2 = 1.3 and (9.8 + 10.2) / 2 = 10.
        const float x = c.joint < 0 ? 12.0f : m.GetJointTransform(c.joint).m[3][0];
        // Read from the kit, because the object's own position would include the pivot offset.
        const kit::Vec3 body = kit::GetPosition(KitBody(po));
        EXPECT_NEAR(1.5f, po->GetMaxSphereRay(), 1e-4f) << c.what;
        EXPECT_NEAR(x, body.x, 1e-4f) << c.what;
        EXPECT_NEAR(1.3f, body.y, 1e-4f) << c.what;
        EXPECT_NEAR(10.0f, body.z, 1e-4f) << c.what;
        delete po;
        // The mesh is a local of this loop, so it is detached before the model's destructor runs.
        m.mesh = nullptr;
    }
}

// Switching an entity's body puts the newly current one where the other
// stood; with one body there is nothing to move.
TEST_F(Bodies, SwitchingTheBodyMovesItToTheOthersPlace)
{
    Entity* e = NewEntity(Vector(0, 0, 0), EntityKindLight);
    e->PO[0] = world->CreatePhysicsObject(Vector(1, 2, 3), e->Rotation, 1, e, 1.0f, -1, false);
    e->PO[1] = world->CreatePhysicsObject(Vector(7, 8, 9), e->Rotation, 1, e, 1.0f, -1, false);
    ASSERT_TRUE(e->PO[0] && e->PO[1]);
    // Body 1 leaves (7, 8, 9) for (1, 2, 3), where the previously current body 0 stands.
    e->SwitchPO(1);
    EXPECT_EQ(e->PO[1], e->GetPO());
    EXPECT_NEAR(1.0f, e->PO[1]->GetPosition().x, 1e-5f);
    EXPECT_NEAR(2.0f, e->PO[1]->GetPosition().y, 1e-5f);
    EXPECT_NEAR(3.0f, e->PO[1]->GetPosition().z, 1e-5f);
    // Both bodies get new places so that switching back must read body 1's present position, not
    // one remembered from the first switch. Their y is the same, so only x and z tell them apart.
    e->PO[0]->SetPosition(Vector(4, 5, 6), false);
    e->PO[1]->SetPosition(Vector(-4, 5, -6), false);
    e->SwitchPO(0);
    EXPECT_EQ(e->PO[0], e->GetPO());
    EXPECT_NEAR(-4.0f, e->PO[0]->GetPosition().x, 1e-5f);
    EXPECT_NEAR(-6.0f, e->PO[0]->GetPosition().z, 1e-5f);
    delete e->PO[1];
    e->PO[1] = nullptr;
    // Switching to an empty slot is allowed: there is then no current body, and the one in slot 0
    // must not move.
    e->SwitchPO(1);
    EXPECT_EQ(nullptr, e->GetPO());
    EXPECT_NEAR(-4.0f, e->PO[0]->GetPosition().x, 1e-5f) << "alone, the body stays";
    e->SwitchPO(0);
}

TEST_F(Bodies, RotationModes)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    kit::Body* b = KitBody(box);
    box->SetFreedomOfRotation(2, 1.0f);
    // Mode 2 reads back as 3, so a mode that was set and the mode reported need not be equal.
    EXPECT_EQ(3, box->GetFreedomOfRotation());
    box->SetFreedomOfRotation(4, 2.0f);
    // The second argument feeds the inertia: 2 gives 20 about x for this box in mode 4.
    EXPECT_EQ(20.0f, kit::GetInertia(b).x);
    box->SetFreedomOfRotation(7, 1.0f);
    EXPECT_EQ(7, box->GetFreedomOfRotation()) << "an unknown mode is stored";
    EXPECT_EQ(0.0f, kit::GetInertia(b).x) << "with an all-zero inertia";
    EXPECT_EQ(0.0f, kit::GetInertia(b).y);
    EXPECT_EQ(0.0f, kit::GetInertia(b).z);
    box->SetFreedomOfRotation(1, 1.0f);
    // Only the vertical axis turns: a spin about x stays out.
    world->Start(true);
    // Gravity off and spin zeroed, so that whatever is measured below comes from Rotate alone.
    box->EnableGravity(false);
    box->SetAngularVel(Vector(0, 0, 0));
    // Equal amounts are asked about x and y. Mode 1 drops the x part, and the 5 about y arrives as
    // a spin of 0.5.
    box->Rotate(Vector(5, 5, 0));
    const Vector w = box->GetAngularVel();
    EXPECT_EQ(0.0f, w.x);
    EXPECT_NEAR(0.5f, w.y, 1e-5);
}

TEST_F(Bodies, MassChangesKeepTheFirstVolumeMass)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    box->SetFreedomOfRotation(2, 1.0f);
    box->SetMass(1.0f);
    EXPECT_EQ(1.0f, box->inertiaScale) << "the same mass changes nothing";
    // The inertia scale follows the ratio of new to old mass, 4 / 1 = 4, while the volume mass
    // stays at the 1 the box was made with.
    box->SetMass(4.0f);
    EXPECT_EQ(4.0f, box->GetMass());
    EXPECT_EQ(4.0f, box->inertiaScale);
    EXPECT_EQ(1.0f, box->GetVolumeMass());
    box->ScaleMass(0.5f);
    EXPECT_EQ(2.0f, box->GetMass());
    EXPECT_EQ(1.0f, box->GetVolumeMass());
    // A negative mass is ignored, and the 2 left by ScaleMass (4 * 0.5) remains.
    box->SetMass(-3.0f);
    EXPECT_EQ(2.0f, box->GetMass());
}

// Masses and inertias too small to invert in floats must not turn a body's
// motion into NaN (a save game or a script can ask for them).
TEST_F(Bodies, TinyMassesAndInertiasKeepTheMotionFinite)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* po = Box(Vector(0, 0.6f, 0), 1.0f, 3);
    // 1 / 1e-40 is 1e40, beyond the largest float of about 3.4e38, so a plain inverse would be
    // infinite, and infinity times zero is NaN.
    po->SetMass(1e-40f);
    kit::Body* b = static_cast<kit::Body*>(po->GetHavokBody());
    // Set on the kit body and after the mass, so that nothing SetMass does to the inertia can
    // replace these values.
    kit::SetInertia(b, kit::Vec3{1e-42f, 1e-42f, 1e-42f});
    po->SetAngularVel(Vector(0, 1, 0));
    for (int i = 0; i < 20; ++i)
        world->Tick(1.0f / 45.0f);
    const Vector p = po->GetPosition(), v = po->GetVel(), w = po->GetAngularVel();
    for (float f : {p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z})
        EXPECT_TRUE(std::isfinite(f));
}

// Inertias far beyond what a body of its size has (a save game may carry
// up to 1e30) overflowed the solver's spin step into NaN; ordinary bodies
// keep that step: an unevenly heavy box spun off its axes turns its spin.
TEST_F(Bodies, HugeInertiasKeepTheMotionFinite)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    // The rows cover one huge axis, the same with an ordinary spin, large inertias spun very fast,
    // and three huge axes at rest. The last matters because infinity times a zero spin is NaN too.
    struct Case
    {
        kit::Vec3 inertia;
        float spin;
    } const cases[] = {
        {{7.5e28f, 2.56f, 9.28f}, 3e-14f}, // the saved limb that was found so
        {{1e14f, 2.56f, 9.28f}, 1.0f},
        {{1e10f, 1e10f, 5e9f}, 1e5f},
        {{1e28f, 1e28f, 1e28f}, 0.0f},
    };
    float x = -6;
    for (const Case& c : cases)
    {
        // x is raised before use, so the boxes stand at -3, 0, 3 and 6, apart from one another.
        PhysicsObject* po = Box(Vector(x += 3, 5, 0), 1.0f, 3);
        kit::SetInertia(KitBody(po), c.inertia);
        // Spinning about all three axes at once keeps the cross terms between them from vanishing.
        po->SetAngularVel(Vector(c.spin, 0.7f * c.spin, -0.3f * c.spin));
        for (int i = 0; i < 3; ++i)
            world->Tick(1.0f / 45.0f);
        const Vector p = po->GetPosition(), w = po->GetAngularVel();
        for (float f : {p.x, p.y, p.z, w.x, w.y, w.z})
            EXPECT_TRUE(std::isfinite(f)) << c.inertia.x << " spun at " << c.spin;
    }

    // Placed at y 50, well away from the boxes above, so that no contact can alter its spin.
    PhysicsObject* po = Box(Vector(0, 50, 0), 1.0f, 3);
    kit::SetInertia(KitBody(po), kit::Vec3{1, 2, 3});
    po->SetAngularVel(Vector(1, 1, 1));
    world->Tick(1.0f / 45.0f);
    const Vector w = po->GetAngularVel();
    // The cosine of the angle between the new spin and the starting direction (1, 1, 1). Inertias
    // 1, 2, 3 change the spin by about (-0.022, 0.022, -0.007) in one step of 1/45 s, which gives
    // roughly 0.9998. Without that step the direction would stay and the cosine would be 1;
    // damping alone only shortens the spin.
    const float cosine = (w.x + w.y + w.z) / (std::sqrt(3.0f) * w.Length());
    EXPECT_LT(cosine, 0.9999f);
}

TEST_F(Bodies, ImpulsesAreSpreadOverSteps)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 0, 0));
    box->EnableGravity(false);
    box->SetMass(10.0f);
    // For mass 10 the limit per step is 500, which is a velocity change of 500 / 10 = 50.
    box->EffectForce(Vector(500, 0, 0), nullptr);
    EXPECT_NEAR(50.0f, box->GetVel().x, 1e-3) << "the limit itself goes at once";
    box->ZeroVelocity();
    // 25 limits are asked for. One acts at once, nine more follow in later steps, and the
    // remaining 15 are dropped: 10 * 50 = 500.
    box->EffectForce(Vector(25 * 500, 0, 0), nullptr);
    EXPECT_NEAR(50.0f, box->GetVel().x, 1e-3);
    // EffectForces is called directly in place of world steps. Twelve calls are more than the nine
    // needed, which shows that the pushing stops.
    for (int i = 0; i < 12; ++i)
        box->EffectForces();
    EXPECT_NEAR(500.0f, box->GetVel().x, 1e-2) << "ten limits in all, the rest is lost";
    // A heavy body's limit grows with its mass.
    box->ZeroVelocity();
    box->SetMass(160.0f);
    // Twice the limit of the light body, yet it goes through whole: 1000 / 160 = 6.25 at once.
    box->EffectForce(Vector(1000, 0, 0), nullptr);
    EXPECT_NEAR(1000.0f / 160.0f, box->GetVel().x, 1e-3);
}

TEST_F(Bodies, PivotOffsetMovesTheReferencePoint)
{
    Entity* e = NewEntity(Vector(0, 0, 0));
    PhysicsObject* pawn = world->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 0, e, 1.0f, -1, false);
    e->PO[0] = pawn;
    // A turn of one radian about x, written with a negative w. It tilts the 1.1 offset off the
    // vertical, so the position only reads back correctly if setting and getting both turn the
    // offset with the body.
    pawn->SetRotQuaternion(Quaternion(-std::cos(0.5f), std::sin(0.5f), 0, 0));
    pawn->SetPosition(Vector(3, 4, 5));
    const Vector p = pawn->GetPosition();
    EXPECT_NEAR(3.0f, p.x, 1e-5);
    EXPECT_NEAR(4.0f, p.y, 1e-5);
    EXPECT_NEAR(5.0f, p.z, 1e-5);
    pawn->SetOrientation(1.2f);
    EXPECT_NEAR(1.2f, pawn->GetOrientation(), 1e-5);
}

TEST_F(Bodies, UnderwaterDampingIsStoredRaised)
{
    // Set before the damping, since the raise is applied when the value is stored. The getter
    // takes it off again, so callers see their 0.5 while the kit holds 0.75.
    Havok().underwater = true;
    PhysicsObject* box = Box(Vector(0, 0, 0));
    box->SetLinearDamping(0.5f);
    EXPECT_NEAR(0.5f, box->GetLinearDamping(), 1e-6);
    EXPECT_NEAR(0.75f, kit::GetLinearDamping(KitBody(box)), 1e-6);
}

TEST_F(Bodies, LineTraceExclusionAndHandles)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    EXPECT_TRUE(box->CanLineTraceCollision());
    box->EnableLineTraceCollision(false);
    // Disabling twice and enabling once must restore tracing: this is a switch, not a counter.
    box->EnableLineTraceCollision(false);
    EXPECT_FALSE(box->CanLineTraceCollision());
    box->EnableLineTraceCollision(true);
    EXPECT_TRUE(box->CanLineTraceCollision());
    EXPECT_NEAR(2.2f, box->GetMaxSphereRay(), 1e-6);

    void* handle = BodyHandle(KitBody(box));
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(handle, box->GetHavokBody()) << "a serial, not the address";
    EXPECT_EQ(KitBody(box), ResolveBodyHandle(handle));
    // The entity destroys its body here, so box must not be used after this line; only the handle
    // may be.
    box->GetEntity()->RemovePhysicsObject();
    EXPECT_EQ(nullptr, ResolveBodyHandle(handle)) << "a gone body's handle resolves to nothing";
    EXPECT_EQ(Vector(0, 0, 0), world->GetHavokBodyPosition(handle));
    // A handle that resolves to nothing still gets fixed answers: position zero, pinned, and not
    // in a world.
    EXPECT_TRUE(world->IsHavokBodyPinned(handle));
    EXPECT_FALSE(world->IsHavokBodyInWorld(handle));
}

// The script's bare-body calls: pinning keeps the body's own motion for
// its release and acts only on bodies in a world, a pinned body takes no
// velocity, a fixed level body is moved as asked, and the active group
// comes from a world mesh owner.
TEST_F(Bodies, BareBodiesPinAndMoveAsAsked)
{
    WorldMesh wall;
    wall.activeGroup = 7;
    FixtureMesh* floor = Keep(FixtureMesh::Floor(2, 0));
    LevelMesh l = floor->Level("floor");
    // The owner is the key under which GetStaticMesh finds the level body below, and it is also
    // where the active group 7 is read from.
    l.owner = &wall;
    world->ReloadWorld({l});
    world->Start(true);
    void* fixed = BodyHandle(static_cast<kit::Body*>(world->GetStaticMesh(&wall)));
    ASSERT_NE(nullptr, fixed);
    PhysicsObject* box = Box(Vector(0, 3, 0));
    void* moving = BodyHandle(KitBody(box));

    struct Case
    {
        const char* name;
        void* body;
        kit::Motion motion;
    } cases[] = {{"dynamic", moving, kit::Motion::Dynamic}, {"fixed", fixed, kit::Motion::Fixed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->PinHavokBody(c.body, true);
        EXPECT_TRUE(world->IsHavokBodyPinned(c.body));
        // The second pin must not record the pinned state as the body's own motion, or the single
        // release below would leave a dynamic body pinned.
        world->PinHavokBody(c.body, true);
        world->PinHavokBody(c.body, false);
        // A fixed body counts as pinned from the start, and releasing it must not make it dynamic.
        EXPECT_EQ(c.motion, kit::GetMotion(ResolveBodyHandle(c.body))) << "unpinning gives the kept motion back";
    }

    world->SetHavokBodyPosition(fixed, Vector(0, -1, 0));
    EXPECT_EQ(Vector(0, -1, 0), world->GetHavokBodyPosition(fixed)) << "a fixed body in a world is moved too";

    world->PinHavokBody(moving, true);
    world->SetHavokBodyVelocity(moving, Vector(4, 0, 0));
    EXPECT_EQ(Vector(0, 0, 0), world->GetHavokBodyVelocity(moving)) << "a pinned body takes no velocity";
    world->PinHavokBody(moving, false);
    world->SetHavokBodyVelocity(moving, Vector(4, 0, 0));
    EXPECT_EQ(Vector(4, 0, 0), world->GetHavokBodyVelocity(moving));

    // Disabling takes the body out of the world, while its handle stays valid.
    box->Enable(false);
    world->PinHavokBody(moving, true);
    EXPECT_FALSE(world->IsHavokBodyPinned(moving)) << "a body in no world is left alone";

    EXPECT_EQ(7, world->GetHavokBodyActiveGroup(fixed));
    EXPECT_EQ(0, world->GetHavokBodyActiveGroup(moving)) << "a plain entity's body";
    EXPECT_EQ(0, world->GetHavokBodyActiveGroup(nullptr));
}

TEST_F(Bodies, BarrierAndBodyInfo)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    int joint = -1;
    void* owner = nullptr;
    // These engine calls take the body's address from GetHavokBody, not a handle. A result of 1
    // means the owner was filled in.
    EXPECT_EQ(1, engine->RigidBodyInfo(box->GetHavokBody(), &owner, joint));
    EXPECT_EQ(box->GetEntity(), owner);
    EXPECT_EQ(0, engine->RigidBodyInfo(nullptr, &owner, joint));
    EXPECT_EQ(0, engine->BarrierInfo(box->GetHavokBody())) << "not fixed";
    EXPECT_EQ(world, engine->GetWorldFromRigidBody(box->GetHavokBody()));
}

TEST_F(Bodies, HitSpinsTheOtherWay)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 0, 0));
    box->SetFreedomOfRotation(2, 1.0f);
    // A push of 100 along z, 0.5 above the centre, would normally turn the box about +x (0.5 * 100
    // = 50). The game flips the sign, and the spin is capped at 30.
    box->Hit(Vector(0, 0.5f, 0), Vector(0, 0, 100));
    const Vector w = box->GetAngularVel();
    EXPECT_LT(w.x, 0.0f) << "the spin the hit gave, reversed";
    EXPECT_LE(w.Length(), 30.0f + 1e-4f);
}
} // namespace

namespace
{
TEST(BodyLifetime, AWorldThatGoesFirstLeavesItsEntitiesEmptyObjects)
{
    // Both entities are declared outside the inner block, so they outlive the engine and the world
    // it made.
    Entity holder;
    Entity unlisted;
    PhysicsObject* loose = nullptr;
    {
        PhysicsEngine engine;
        PhysicsWorld* w = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        holder.PO[0] = w->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 100, &holder, 1.0f, -1, false);
        // Created with the final true, this object is in no world, yet its body has to be cleared
        // as well when the engine goes.
        unlisted.PO[0] = w->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 1, &unlisted, 1.0f, -1, true);
        loose = w->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 1, nullptr, 1.0f, -1, false);
        (void)loose; // owned by nobody: the world deletes it
    }
    // The objects belong to their entities and survive; only the bodies inside them are gone.
    ASSERT_NE(nullptr, holder.PO[0]);
    EXPECT_EQ(nullptr, holder.PO[0]->GetHavokBody());
    EXPECT_FALSE(holder.PO[0]->IsEnabled());
    EXPECT_EQ(nullptr, unlisted.PO[0]->GetHavokBody());
    // Calls on an empty object must do nothing, and its getters answer zero.
    holder.PO[0]->SetVel(Vector(1, 0, 0));
    EXPECT_EQ(Vector(0, 0, 0), holder.PO[0]->GetVel());
}
} // namespace

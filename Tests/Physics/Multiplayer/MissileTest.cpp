#include <cmath>

#include "World/Meshes/WorldMesh.h"
#include "Physics/Multiplayer/ControllerFixture.h"
#include "Physics/Multiplayer/MPMissileController.h"

namespace
{
constexpr float kG = 29.43f;

class Missiles : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        MPMissileController::worldFrame = [this] { return frame; };
    }
    void TearDown() override
    {
        MPMissileController::worldFrame = nullptr;
        ControllerTest::TearDown();
    }
    // A small box body made a missile of the type, in group 10, flying at v.
    MPMissileController* Missile(Vector p, Vector v, int type, float friction = 0.5f)
    {
        Entity* e = NewEntity(p);
        PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(0.2f, 0.2f, 0.2f), 10);
        po->SetCollisionGroup(10);
        po->SetFriction(friction);
        po->SetLinearDamping(0.0f);
        po->SetVel(v);
        po->size = 0.1f;
        po->SetMPMissileController(type);
        return po->GetMPMissileController();
    }
    static Float4 Pos(const MPMissileController* m) { return m->state.position; }
    uint32_t frame = 1;
};

TEST_F(Missiles, TypesGiveTheirFlagsAndBounce)
{
    struct Case
    {
        int type;
        uint8_t flags;
        float bounce;
    } cases[] = {{0, 0x08, 1.0f}, {1, 0x0C, 1.0f}, {2, 0x01, 1.0f}, {3, 0x18, 1.0f},
                 {4, 0x21, 1.5f}, {5, 0x41, 0.0f}, {6, 0x00, 0.0f}, {9, 0x00, 1.0f}};
    for (const Case& c : cases)
    {
        MPMissileController* m = Missile(Vector(0, 50, 0), Vector(0, 0, 0), c.type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->state.flags, c.flags) << c.type;
        EXPECT_EQ(m->bounce, c.bounce) << c.type;
    }
}

// The damping a script gives a missile slows its flight: the controller
// takes it (in an underwater world the kit's raised value stays the kit's).
TEST_F(Missiles, LinearDampingReachesTheController)
{
    MPMissileController* m = Missile(Vector(0, 50, 0), Vector(10, 0, 0), 6);
    PhysicsObject* po = entities.back()->GetPO();
    ASSERT_EQ(m, po->GetMPMissileController());
    EXPECT_EQ(0.0f, m->damping);
    po->SetLinearDamping(2.0f);
    EXPECT_EQ(2.0f, m->damping);
    m->ApplyState(10);
    EXPECT_NEAR(10.0f * (1 - 10 * 2.0f * 0.001f), m->GetFlightVelocity().x, 0.01f);
    Havok().underwater = true;
    po->SetLinearDamping(0.5f);
    EXPECT_EQ(2.0f, m->damping);
}

TEST_F(Missiles, GravityFallsInPiecesOf15Ms)
{
    MPMissileController* m = Missile(Vector(0, 50, 0), Vector(10, 0, 0), 2);
    m->ApplyState(60);
    EXPECT_EQ(m->state.flightMs, 60);
    float y = 50, vy = 0;
    for (int i = 0; i < 4; ++i)
    {
        y += vy * (15 * 0.001f);
        vy = MPEncoding::UnpackSpeed(MPEncoding::PackSpeed(vy - kG * 15 * 0.001f));
    }
    EXPECT_FLOAT_EQ(Pos(m).y, y);
    EXPECT_FLOAT_EQ(m->GetFlightVelocity().y, vy);
    EXPECT_NEAR(Pos(m).x, 0.6f, 0.01f);
}

TEST_F(Missiles, BouncesSlidesAndSticks)
{
    Floor();
    // Type 2 bounces: the normal part turns round (x 1.01), then the whole
    // velocity loses 0.2 x friction.
    MPMissileController* bouncing = Missile(Vector(0, 0.5f, 0), Vector(0, -20, 0), 2, 0.5f);
    bouncing->ApplyState(25);
    EXPECT_GT(bouncing->GetFlightVelocity().y, 0.0f);
    EXPECT_NEAR(bouncing->GetFlightVelocity().y, (20.0f + kG * 0.02f) * 1.01f * 0.9f - kG * 0.005f, 0.4f);
    EXPECT_GT(Pos(bouncing).y, 0.1f);
    // Type 5 keeps sliding along the floor.
    MPMissileController* sliding = Missile(Vector(10, 0.2f, 0), Vector(5, -5, 0), 5, 0.0f);
    for (int i = 0; i < 20; ++i)
        sliding->ApplyState(20);
    EXPECT_NEAR(Pos(sliding).y, 0.1f, 0.02f);
    EXPECT_GT(Pos(sliding).x, 11.5f);
    EXPECT_NEAR(sliding->GetFlightVelocity().x, 5.0f, 0.1f) << "only the packing's truncation slows it";
    // Type 1 flies straight for 200 ms, then falls, and stays where it hit.
    MPMissileController* sticking = Missile(Vector(-10, 1.0f, 0), Vector(0, 0, 10), 1);
    sticking->ApplyState(200);
    EXPECT_FLOAT_EQ(Pos(sticking).y, 1.0f);
    EXPECT_FALSE(sticking->state.flags & MPMissileController::Gravity);
    for (int i = 0; i < 20; ++i)
        sticking->ApplyState(25);
    EXPECT_TRUE(sticking->state.flags & MPMissileController::Gravity);
    EXPECT_TRUE(sticking->state.flags & MPMissileController::Stuck);
    const Float4 hit = Pos(sticking);
    EXPECT_NEAR(hit.y, 0.1f, 0.01f);
    sticking->ApplyState(100);
    EXPECT_EQ(Pos(sticking).z, hit.z);
}

TEST_F(Missiles, PawnsAndGroup6AreIgnoredForTheFirst50Ms)
{
    struct Case
    {
        int group;
        float distance; // ahead of the missile at 10 m/s
        bool passes;
    } cases[] = {{23, 0.3f, true}, {6, 0.3f, true}, {23, 1.5f, false}, {1, 0.3f, false}};
    float z = 0;
    for (const Case& c : cases)
    {
        z += 20;
        FixedBox(Vector(0, 50, z + c.distance + 0.2f), Vector(1, 1, 0.1f), c.group, kit::Motion::Keyframed);
        MPMissileController* m = Missile(Vector(0, 50, z), Vector(0, 0, 10), 6);
        for (int i = 0; i < 10; ++i)
            m->ApplyState(25);
        EXPECT_EQ(Pos(m).z > z + c.distance + 0.5f, c.passes) << c.group << " at " << c.distance;
    }
}

TEST_F(Missiles, NetworkStatesAreCheckedAndDisplayPredicts)
{
    MPMissileController* m = Missile(Vector(0, 50, 0), Vector(0, 0, 10), 6);
    const int16_t v[3] = {0, 0, 1724};
    EXPECT_FALSE(m->SetNetState(Float4{NAN, 0, 0, 0}, v, 0, 0));
    EXPECT_FALSE(m->SetNetState(Float4{0, 2e6f, 0, 0}, v, 0, 0));
    EXPECT_EQ(Pos(m).y, 50.0f);
    EXPECT_TRUE(m->SetNetState(Float4{0, 40, 0, 0}, v, MPMissileController::HighBounce, 300));
    EXPECT_EQ(m->bounce, 1.5f);
    EXPECT_EQ(m->state.flightMs, 0) << "flight time only with AlignToFlight";
    m->ApplyState(0);
    // The display runs ahead of the state by the time since it was applied,
    // once a world frame, and never moves the state itself.
    now += 100;
    ++frame;
    m->UpdateDisplay();
    EXPECT_NEAR(kit::GetPosition(m->body).z, 1.0f, 0.01f);
    EXPECT_EQ(Pos(m).z, 0.0f);
    now += 600;
    ++frame;
    m->UpdateDisplay();
    EXPECT_NEAR(kit::GetPosition(m->body).z, 0.01f, 0.005f) << "a stale state predicts 1 ms";
}
} // namespace

namespace
{
// A grenade that passed through a wall between two frames is put back on
// the near side, mirrored, with its velocity reflected.
TEST_F(Missiles, GrenadesThroughWallsAreMirroredBack)
{
    FixedBox(Vector(0, 5, 2), Vector(5, 5, 0.1f));
    Entity* e = NewEntity(Vector(0, 5, 0));
    PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(0.1f, 0.1f, 0.1f), 10);
    po->SetGrenade(true);
    po->SetFriction(0.5f);
    po->SetPosition(Vector(0, 5, 3));
    po->SetVel(Vector(0, 0, 30));
    po->UpdateEntity();
    EXPECT_NEAR(po->GetPosition().z, 0.8f, 0.01f) << "mirrored in the wall's near face";
    EXPECT_NEAR(po->GetVel().z, -30.0f * 1.1f, 0.01f) << "reflected, times 1.6 - friction";
    // No hit and no reflection: nothing changes.
    e->Position = po->GetPosition();
    po->SetPosition(Vector(0, 5, 0.5f));
    po->SetVel(Vector(0, 0, -3));
    po->UpdateEntity();
    EXPECT_NEAR(po->GetPosition().z, 0.5f, 1e-5f);
    EXPECT_NEAR(po->GetVel().z, -3.0f, 1e-5f);
    // An attached grenade is put back too; its entity stays with its parent.
    Entity* holder = NewEntity(Vector(0, 0, 0));
    e->parent = holder;
    e->Position = Vector(0, 5, 0);
    po->SetPosition(Vector(0, 5, 3));
    po->SetVel(Vector(0, 0, 30));
    po->UpdateEntity();
    EXPECT_NEAR(po->GetPosition().z, 0.8f, 0.01f);
    EXPECT_EQ(e->Position.z, 0.0f);
    e->parent = nullptr;
}

// What a grenade bounces off: the level and crates do, water, pawns,
// triggers and barriers let it through; a "noclip" water mesh lets it
// through whatever its group.
TEST_F(Missiles, GrenadesPassIntoWaterAndThroughPawnsAndTriggers)
{
    struct Case
    {
        const char* what;
        int group;
        bool noclipWater; // the body's entity is a noclip water mesh
        bool bounces;
    } cases[] = {
        {"level geometry", 1, false, true},   {"water", 7, false, false},
        {"a pawn", 23, false, false},         {"a barrier", 22, false, false},
        {"a trigger", 8, false, false},       {"group 6 on a server", 6, false, true},
        {"a noclip water mesh", 1, true, false},
    };
    for (const Case& c : cases)
    {
        kit::Body* wall = FixedBox(Vector(0, 5, 2), Vector(5, 5, 0.1f), c.group);
        WorldMesh mesh;
        if (c.noclipWater)
        {
            mesh.Flags |= WorldMesh::FlagNoClip | WorldMesh::FlagWater;
            kit::SetProperty(wall, 1, &mesh);
        }
        Entity* e = NewEntity(Vector(0, 5, 0));
        PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(0.1f, 0.1f, 0.1f), 10);
        ASSERT_NE(nullptr, po);
        po->SetGrenade(true);
        po->SetFriction(0.5f);
        po->SetPosition(Vector(0, 5, 3));
        po->SetVel(Vector(0, 0, 30));
        po->UpdateEntity();
        if (c.bounces)
        {
            EXPECT_NEAR(po->GetPosition().z, 0.8f, 0.01f) << c.what;
            EXPECT_LT(po->GetVel().z, 0.0f) << c.what;
        }
        else
        {
            EXPECT_NEAR(po->GetPosition().z, 3.0f, 1e-4f) << c.what << " lets the grenade through";
            EXPECT_NEAR(po->GetVel().z, 30.0f, 1e-4f) << c.what;
        }
        // The next grenade flies alone, past no wall of this case.
        kit::SetProperty(wall, 1, nullptr);
        kit::RemoveBody(Havok().kitWorld, wall);
        delete po;
        e->PO[0] = nullptr;
    }
}
// A missile's controller is its only tick in the fixed step: the per-frame
// object tick, which clears what a script added to an object's turn, passes
// it by there, as it does no other object; the variable step of a local
// game ticks every object that is no pawn, missiles too.
TEST_F(Missiles, TheFixedStepTicksAMissileOnlyThroughItsController)
{
    struct Case
    {
        const char* what;
        int state;
        bool missile;
        bool ticked;
    } cases[] = {
        {"a missile, fixed step", 4, true, false},
        {"a plain body, fixed step", 4, false, true},
        {"a missile, variable step", 2, true, true},
    };
    for (const Case& c : cases)
    {
        engine->stateWithoutEngine = c.state;
        Entity* e = NewEntity(Vector(0, 50, 0));
        PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(0.2f, 0.2f, 0.2f), 10);
        ASSERT_NE(nullptr, po);
        e->PO[0] = po;
        if (c.missile)
            po->SetMPMissileController(2);
        po->AddRotateActor(Vector(1, 50, 0), Vector(0, 0, 100));
        ASSERT_NE(0.0f, po->rotateImpulse);
        world->Tick(1.0f / 45.0f);
        EXPECT_EQ(c.ticked, po->rotateImpulse == 0.0f) << c.what;
        delete po;
        e->PO[0] = nullptr;
    }
    engine->stateWithoutEngine = 4;
}
} // namespace

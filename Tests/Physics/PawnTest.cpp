#include <cmath>

#include "Core/Math/Random.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnState.h"
#include "PhysicsFixture.h"

namespace
{
constexpr uint32_t kForward = 0x02, kJump = 0x20;

// A pawn of size 5 (one pawn unit is one world unit: feet 5.5 below the
// centre) over a fixed floor, stepped at 60 actions a second.
class Pawns : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world->Start(true);
    }
    void TearDown() override
    {
        for (kit::Body* b : fixed)
            kit::DestroyBody(b);
        PhysicsTest::TearDown();
    }
    kit::Body* FixedBox(Vector centre, Vector half, int group = 1, kit::Motion motion = kit::Motion::Fixed,
                        float mass = 0.0f)
    {
        kit::BodyDesc d;
        d.shape = kit::CreateBox(kit::Vec3{half.x, half.y, half.z});
        d.motion = motion;
        d.mass = mass;
        d.filter = uint32_t(group);
        kit::Body* b = kit::CreateBody(d);
        kit::Release(d.shape);
        kit::SetPosition(b, kit::Vec3{centre.x, centre.y, centre.z});
        kit::AddBody(Havok().kitWorld, b);
        fixed.push_back(b);
        return b;
    }
    PhysicsObject* Pawn(Vector feet)
    {
        Entity* e = NewEntity(feet);
        // The entity holds its pawn and deletes it.
        e->PO[0] = world->CreatePhysicsObject(feet, Quaternion(1, 0, 0, 0), 100, e, 5.0f, -1, false);
        // The fixture's world runs in a network state; these are the local
        // game's pawns, which have no command-driven controller.
        if (e->PO[0] && e->PO[0]->pawnState)
        {
            delete e->PO[0]->pawnState->controller;
            e->PO[0]->pawnState->controller = nullptr;
        }
        return e->PO[0];
    }
    void Floor() { FixedBox(Vector(0, -1, 0), Vector(200, 1, 200)); }
    // One frame: a step, then an action with these bits, looking along -z.
    void Frame(PhysicsObject* po, uint32_t bits)
    {
        world->Tick(1.0f / 60.0f);
        po->actionBits = bits;
        po->PlayerAction(Vector(0, 0, -1), Vector(1, 0, 0));
    }
    static float Horizontal(const Vector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
    std::vector<kit::Body*> fixed;
};

TEST_F(Pawns, WalksStopsOnTheFloor)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    ASSERT_NE(nullptr, po);
    ASSERT_NE(nullptr, po->pawnState);
    EXPECT_TRUE(po->pawnState->Has(PawnState::InAir)) << "a new pawn starts in the air";
    for (int i = 0; i < 30; ++i)
        Frame(po, 0);
    EXPECT_FALSE(po->pawnState->Has(PawnState::InAir));
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f) << "stands on its feet";
    EXPECT_EQ(1.0f, po->GetFriction()) << "a standing pawn does not slide";

    const float z0 = po->GetPosition().z;
    for (int i = 0; i < 60; ++i)
        Frame(po, kForward);
    EXPECT_EQ(0.0f, po->GetFriction());
    EXPECT_NEAR(9.0f, Horizontal(po->GetVel()), 0.5f) << "walks at PlayerSpeed";
    EXPECT_LT(po->GetPosition().z, z0 - 5.0f) << "forward is along the view (-z)";
    EXPECT_NEAR(0.0f, po->GetPosition().x, 0.05f);
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f);
    EXPECT_EQ(0u, po->actionBits) << "every action clears the bits";

    for (int i = 0; i < 60; ++i)
        Frame(po, 0);
    EXPECT_LT(Horizontal(po->GetVel()), 0.05f) << "comes to rest";
}

TEST_F(Pawns, JumpsAndLands)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 30; ++i)
        Frame(po, 0);
    Frame(po, kJump);
    EXPECT_TRUE(po->JumpedInLastAction());
    EXPECT_NEAR(1.1f * 9.0f * 0.7f, po->GetVel().y, 0.05f) << "JumpStrength x PlayerSpeed x 0.7";
    float top = 0.0f;
    for (int i = 0; i < 90; ++i)
    {
        Frame(po, 0);
        top = std::max(top, po->GetPosition().y);
    }
    EXPECT_FALSE(po->JumpedInLastAction());
    EXPECT_NEAR(6.93f * 6.93f / (2 * 19.62f), top, 0.15f) << "the arc under the world's gravity";
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f) << "landed";
    EXPECT_LT(std::fabs(po->GetVel().y), 0.05f);
    // Landing at about -6.9 units/s is above the 5.0 threshold.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("PLAYER_HIT_GROUND", events[0].name);
    EXPECT_NEAR(-6.9, events[0].args[1].number, 0.6);
}

TEST_F(Pawns, HeldJumpDoesNotRepeatAndAFallReportsTheImpact)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 12.0f, 0));
    // A fall of 12 units at 19.62 units/s^2 lands at about -21.7 units/s;
    // the jump held all the way down blocks the jump after landing.
    int jumps = 0;
    for (int i = 0; i < 120; ++i)
    {
        Frame(po, kJump);
        jumps += po->JumpedInLastAction() ? 1 : 0;
    }
    EXPECT_EQ(0, jumps);
    EXPECT_TRUE(po->pawnState->jumpHeldTooLong);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("PLAYER_HIT_GROUND", events[0].name);
    ASSERT_EQ(2u, events[0].args.size());
    EXPECT_LT(events[0].args[1].number, -15.0);
    EXPECT_GT(events[0].args[1].number, -25.0);
    // Released and pressed again: a jump.
    Frame(po, 0);
    Frame(po, kJump);
    EXPECT_TRUE(po->JumpedInLastAction());
}

TEST(PawnImpact, ReportedOnceOneActionAfterTheFallStops)
{
    PawnState s;
    s.lastVelocity = Vector(0, -12, 0);
    EXPECT_EQ(0.0f, s.TakeImpactSpeed(0.0f)) << "the fall stopped in this action";
    s.lastVelocity = Vector(0, 0, 0);
    EXPECT_EQ(12.0f, s.TakeImpactSpeed(0.0f));
    EXPECT_EQ(0.0f, s.TakeImpactSpeed(0.0f));
}

struct StepCase
{
    float top;   // obstacle top above the feet
    float ahead; // distance from the pawn's centre to the obstacle's face
    int expected;
};

TEST_F(Pawns, StepCheckTellsStepsFromWalls)
{
    const StepCase cases[] = {
        {0.3f, 1.0f, 1},  // low step, close
        {1.5f, 1.0f, 2},  // middle step
        {2.6f, 1.0f, 3},  // high step
        {8.0f, 1.0f, 4},  // wall
        {1.0f, 3.0f, 0},  // a middle step beyond 2.66 units is not in reach
        {0.3f, 2.5f, 0},  // a low step beyond 2.1 units
        {8.0f, 4.5f, 0},  // a wall beyond 3.8 units
    };
    for (const StepCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " ahead " << c.ahead);
        PhysicsObject* po = Pawn(Vector(0, 0, 0));
        po->EnableGravity(false);
        // The pawn's centre is at 5.5, its feet at 0; the box lies along -z.
        kit::Body* box = FixedBox(Vector(0, c.top * 0.5f, -c.ahead - 1.0f), Vector(3, c.top * 0.5f, 1));
        EXPECT_EQ(c.expected, po->StepCheck(Vector(0, 0, -1), 1.0f));
        EXPECT_EQ(0, po->StepCheck(Vector(0, 0, 1), 1.0f)) << "nothing behind";
        EXPECT_EQ(0, po->StepCheck(Vector(0, -1, 0), 1.0f)) << "no horizontal direction";
        kit::RemoveBody(Havok().kitWorld, box);
        po->Enable(false);
    }
}

TEST_F(Pawns, StepCheckIgnoresLightLooseItems)
{
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    po->EnableGravity(false);
    kit::Body* item = FixedBox(Vector(0, 4, -2), Vector(1, 4, 1), 3, kit::Motion::Dynamic, 10.0f);
    kit::Body* heavy = FixedBox(Vector(10, 4, -2), Vector(1, 4, 1), 3, kit::Motion::Dynamic, 5000.0f);
    kit::Body* mover = FixedBox(Vector(-10, 4, -2), Vector(1, 4, 1), 3, kit::Motion::Keyframed, 0.0f);
    EXPECT_EQ(0, po->StepCheck(Vector(0, 0, -1), 1.0f)) << "a light item is pushed aside";
    po->SetPosition(Vector(10, 0, 0));
    EXPECT_EQ(4, po->StepCheck(Vector(0, 0, -1), 1.0f)) << "a heavy one stops the pawn";
    po->SetPosition(Vector(-10, 0, 0));
    EXPECT_EQ(4, po->StepCheck(Vector(0, 0, -1), 1.0f)) << "a keyframed one too";
    (void)item;
    (void)heavy;
    (void)mover;
}

TEST_F(Pawns, WalksUpALowStepAndStopsAtAWall)
{
    Floor();
    FixedBox(Vector(0, 0.25f, -14), Vector(5, 0.25f, 7));   // a step 0.5 high, from z = -7 to the wall
    FixedBox(Vector(0, 10, -22), Vector(5, 10, 1));        // a wall from z = -21
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 30; ++i)
        Frame(po, 0);
    for (int i = 0; i < 240; ++i)
        Frame(po, kForward);
    EXPECT_NEAR(0.5f, po->GetPosition().y, 0.2f) << "stands on the step";
    // The wall rays reach 3.8 ahead: the pawn stops about that far off.
    EXPECT_GT(po->GetPosition().z, -21.0f + 3.0f) << "held off the wall";
    EXPECT_LT(po->GetPosition().z, -21.0f + 4.2f) << "walked up to the wall";
    EXPECT_LT(Horizontal(po->GetVel()), 1.0f) << "stopped at the wall";
}

TEST_F(Pawns, WallCheckLiftsASunkenPawnAndLeavesAStandingOne)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    po->EnableGravity(false);
    po->MovePlayerOutOfWall();
    EXPECT_NEAR(0.0f, po->GetPosition().y, 1e-4f) << "a standing pawn's probe ends 0.1 above the floor";
    po->SetPosition(Vector(0, -2.0f, 0));
    po->ZeroVelocity();
    po->MovePlayerOutOfWall();
    // The probe met the floor 1.9 above its lower end: lifted by 1.9, so
    // that the probe ends on the floor and the feet lie 0.1 below it.
    EXPECT_NEAR(-0.1f, po->GetPosition().y, 1e-3f);
    EXPECT_NEAR(-0.1f, po->pawnState->lastPosition.y, 1e-3f);
}

TEST_F(Pawns, FloorChecksAndGeometry)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    float t = -1.0f;
    EXPECT_TRUE(po->FloorCheck(-8.5f, 4.5f, &t, false, true));
    EXPECT_NEAR((4.5f + 5.5f) / 13.0f, t, 1e-3f);
    EXPECT_NEAR(1.0f, po->floorNormal.y, 1e-4f);
    EXPECT_FALSE(po->FloorCheck(-5.0f, 4.5f, nullptr, false, true)) << "short of the floor";
    EXPECT_TRUE(kit::HasProperty(static_cast<kit::Body*>(po->GetHavokBody()), 2)) << "stays excluded";
    EXPECT_NE(nullptr, po->MeshUnder(0.5f));
    EXPECT_NEAR(0.0f, po->GetPawnFloorPos().y, 1e-4f);
    EXPECT_NEAR(5.5f + 4.5f, po->GetPawnHeadPos().y, 1e-4f);
    po->SetPawnHeadPos(Vector(1, 20, 2));
    EXPECT_NEAR(20.0f - 4.5f - 5.5f, po->GetPosition().y, 1e-4f);
    EXPECT_NEAR(1.0f, po->pawnState->lastPosition.x, 1e-4f);
    EXPECT_NEAR(-1.0f, po->GetForwardVec().z * -1.0f, 1e-4f);
}

// The random floor ray takes its offset from the engine's seeded generator,
// two draws: a seed picks where it looks.
TEST_F(Pawns, TheRandomFloorRayDrawsFromTheEnginesGenerator)
{
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    GSRand(7);
    const float rx = (float(GRand()) / 32767.0f - 0.5f) * 4.0f, rz = (float(GRand()) / 32767.0f - 0.5f) * 4.0f;
    const int next = GRand();
    // A post of floor just under the ray's offset (one pawn unit is one
    // world unit here).
    FixedBox(Vector(rx, -0.5f, rz), Vector(0.05f, 0.5f, 0.05f));
    GSRand(7);
    EXPECT_TRUE(po->FloorCheckRandom(-8.5f, 4.5f));
    EXPECT_EQ(next, GRand()) << "two draws, no more";
    EXPECT_NEAR(1.0f, po->floorNormal.y, 1e-4f);
}

// The head lies size x scale x 4.5 above the centre; in network games an
// object without a pawn state keeps the scale 0.2 whatever the scripts set.
TEST_F(Pawns, TheHeadHeightScaleOfObjectsThatAreNoPawns)
{
    world->Start(true);
    Entity* e = NewEntity(Vector(0, 0, 0));
    PhysicsObject* box = world->CreateBoxPhysicsObject(e, Vector(1, 1, 1), 1);
    ASSERT_NE(nullptr, box);
    PhysicsObject* pawn = Pawn(Vector(10, 0, 0));
    const float kept = pawnHeightScale;
    pawnHeightScale = 0.5f;
    const struct
    {
        int state;
        float boxScale;
    } cases[] = {{2, 0.5f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}, {6, 0.5f}};
    for (const auto& c : cases)
    {
        engine->stateWithoutEngine = c.state;
        auto centre = [](PhysicsObject* po) { return kit::GetPosition(static_cast<kit::Body*>(po->GetHavokBody())).y; };
        EXPECT_NEAR(centre(box) + box->size * c.boxScale * 4.5f, box->GetPawnHeadPos().y, 1e-4f) << c.state;
        EXPECT_NEAR(centre(pawn) + 5.0f * 0.5f * 4.5f, pawn->GetPawnHeadPos().y, 1e-4f)
            << "a pawn takes the scripts' scale, " << c.state;
    }
    pawnHeightScale = kept;
}
} // namespace

namespace
{
// The level's collision mesh: the pawn's spheres meet the triangles' front
// faces (counter-clockwise seen from above).
TEST_F(Pawns, StandsOnALevelMesh)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(50, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 60; ++i)
        Frame(po, 0);
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f);
    EXPECT_LT(std::fabs(po->GetVel().y), 0.05f);
}
} // namespace

#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// The anti-tunnelling check runs on consecutive world frames only and puts
// back a pawn whose body passed through fixed geometry since the last one.
TEST_F(Pawns, PutBackAfterPassingThroughAWall)
{
    ASSERT_EQ(nullptr, GEngine);
    GEngine = new VyxSystem;
    GEngine->world = new World;
    int& frame = GEngine->world->FrameCounter;
    FixedBox(Vector(0, 5, -5), Vector(5, 10, 0.5f)); // a wall across z = -5
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    po->EnableGravity(false);
    kit::Body* body = static_cast<kit::Body*>(po->GetHavokBody());
    auto through = [&](float z) {
        kit::SetPosition(body, kit::Vec3{0, 5.5f, z});
        kit::SetLinearVelocity(body, kit::Vec3{0, 0, -40});
    };
    frame = 10;
    po->FixPlayerMovement(entities[0]);
    through(-10);
    frame = 12;
    po->FixPlayerMovement(entities[0]);
    EXPECT_NEAR(-10.0f, po->GetPosition().z, 1e-4f) << "not after a skipped frame";

    po->SetPosition(Vector(0, 0, 0));
    through(-10);
    frame = 13;
    po->FixPlayerMovement(entities[0]);
    EXPECT_NEAR(0.0f, po->GetPosition().z, 1e-4f) << "put back";
    EXPECT_EQ(0.0f, po->GetVel().Length());

    through(-3); // in front of the wall: no crossing
    frame = 14;
    po->FixPlayerMovement(entities[0]);
    EXPECT_NEAR(-3.0f, po->GetPosition().z, 1e-4f);

    delete GEngine->world;
    GEngine->world = nullptr;
    delete GEngine;
    GEngine = nullptr;
}
} // namespace

namespace
{
// Braking in the air halves the slow-down while it is not below the speed;
// with a speed of 0 (a PlayerSpeed of 0) that loop must still end.
TEST_F(Pawns, AirBrakingWithNoSpeedEnds)
{
    engine->PlayerMove.PlayerSpeed = 0.0f;
    PhysicsObject* po = Pawn(Vector(0, 50, 0));
    po->pawnState->airDirection = Vector(0, 0, -1);
    po->pawnState->airKeys = kForward;
    po->pawnState->Set(PawnState::InAir, true);
    world->Tick(1.0f / 60.0f);
    po->actionBits = 0x04; // back, against the air direction
    po->PlayerAction(Vector(0, 0, -1), Vector(1, 0, 0));
    EXPECT_EQ(0.0f, po->pawnState->speed);
    EXPECT_TRUE(std::isfinite(po->GetVel().x));
}
} // namespace

#include "World/Zones/Zone.h"

namespace
{
// Pawns in a world with a ladder volume over the floor at the origin and an
// ice volume over the floor from x = 20 on.
class PawnsInALevel : public Pawns
{
protected:
    void SetUp() override
    {
        Pawns::SetUp();
        ASSERT_EQ(nullptr, GEngine);
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->world->AddLadder("ladder", BoundingBox(Vector(-2, 0, -2), Vector(2, 30, 2)));
        Zone* ice = new Zone;
        ice->SetName(String("zone_ice"));
        ice->Box = BoundingBox(Vector(20, -1, -100), Vector(100, 3, 100));
        GEngine->world->iceZones.Add(ice);
        Floor();
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        Pawns::TearDown();
    }
};

// In the ladder volume the pawn has no gravity: it climbs looking up with
// the forward key, brakes to a stop without keys, and walks (and falls)
// again once the ladder is switched off.
TEST_F(PawnsInALevel, ClimbsALadder)
{
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    Vector up(0, 0.9f, -0.4f);
    up.Normalize();
    for (int i = 0; i < 60; ++i)
        Frame(po, 0);
    EXPECT_TRUE(po->onLadder);
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f) << "stands at the foot of the ladder";

    for (int i = 0; i < 60; ++i)
    {
        world->Tick(1.0f / 60.0f);
        po->actionBits = kForward;
        po->PlayerAction(up, Vector(1, 0, 0));
    }
    EXPECT_TRUE(po->onLadder);
    const auto& pm = engine->PlayerMove;
    const float climb = pm.StairsUpSpeed * pm.OnLadderSpeed * pm.PlayerSpeed;
    EXPECT_NEAR(climb, po->GetVel().y, 0.1f * climb);
    EXPECT_GT(po->GetPosition().y, 0.7f * climb) << "about a second's climb";

    const float high = po->GetPosition().y;
    for (int i = 0; i < 60; ++i)
        Frame(po, 0);
    EXPECT_LT(std::fabs(po->GetVel().y), 0.05f) << "holds on without keys";
    EXPECT_NEAR(high, po->GetPosition().y, 0.5f);

    GEngine->world->EnableLadder("ladder", false);
    for (int i = 0; i < 120; ++i)
        Frame(po, 0);
    EXPECT_FALSE(po->onLadder);
    EXPECT_NEAR(0.0f, po->GetPosition().y, 0.15f) << "fell back to the floor";
}

// On ice the pawn keeps its friction at 0 and slides on after the keys are
// let go; on the plain floor it stops.
TEST_F(PawnsInALevel, SlidesOnIce)
{
    struct Case
    {
        float x;
        bool ice;
    } cases[] = {{40, true}, {-40, false}};
    for (const Case& c : cases)
    {
        PhysicsObject* po = Pawn(Vector(c.x, 0, 0));
        for (int i = 0; i < 60; ++i)
            Frame(po, kForward);
        const float before = po->GetPosition().z;
        for (int i = 0; i < 60; ++i)
            Frame(po, 0);
        const float slid = before - po->GetPosition().z;
        EXPECT_EQ(c.ice ? 0.0f : 1.0f, po->GetFriction()) << c.x;
        if (c.ice)
            EXPECT_GT(slid, 3.0f) << "slides on";
        else
            EXPECT_LT(slid, 1.0f) << "stops";
    }
}
} // namespace

namespace
{
// Tweak values that break the ice rule's sums (a division by 1 - 1, the
// logarithm of 0) are clamped where the rule reads them.
TEST_F(PawnsInALevel, IceRuleSurvivesBrokenTweaks)
{
    engine->PlayerMove.IceSlideAngleModifier = 1.0f;
    engine->PlayerMove.IceSlideModifier = 0.0f;
    PhysicsObject* po = Pawn(Vector(40, 0, 0));
    for (int i = 0; i < 60; ++i)
        Frame(po, i < 30 ? kForward : 0x04);
    const Vector v = po->GetVel(), p = po->GetPosition();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(0.0f, p.y, 0.15f) << "on the floor";
}
} // namespace

namespace
{
// A monster moves at its move vector on the floor; a flying one is left to
// its body; one falling off a ledge stops steering; a steered one is its
// entity's.
TEST_F(Pawns, MonstersMoveByTheirMoveVector)
{
    Floor();
    struct Case
    {
        const char* what;
        uint32_t flags;
        float y;
    } cases[] = {
        {"walking", PhysicsObject::FlagMonster, 0.0f},
        {"flying", PhysicsObject::FlagMonster | PhysicsObject::FlagFlying, 0.0f},
        {"steered", PhysicsObject::FlagMonster | PhysicsObject::FlagEntitySteered, 0.0f},
        {"in the air", PhysicsObject::FlagMonster, 30.0f},
    };
    float x = -60.0f;
    for (const Case& c : cases)
    {
        Entity* e = NewEntity(Vector(x, c.y, 0));
        x += 30.0f;
        e->PO[0] = world->CreatePhysicsObject(e->Position, Quaternion(1, 0, 0, 0), 3, e, 5.0f, -1, false);
        PhysicsObject* po = e->PO[0];
        ASSERT_NE(nullptr, po) << c.what;
        po->flags |= c.flags;
        po->SetMoveVector(Vector(4, 0, 0));
        const float from = po->GetPosition().x;
        for (int i = 0; i < 60; ++i)
            world->Tick(1.0f / 60.0f);
        const float moved = po->GetPosition().x - from;
        if (c.flags == PhysicsObject::FlagMonster && c.y == 0.0f)
        {
            EXPECT_TRUE(po->onFloor) << c.what;
            // Floor friction takes a little; the blend keeps part of that.
            EXPECT_NEAR(3.7f, po->GetVel().x, 0.4f) << c.what;
            EXPECT_NEAR(3.7f, moved, 0.6f) << c.what;
        }
        else if (c.y > 0.0f)
        {
            EXPECT_FALSE(po->onFloor) << c.what;
            EXPECT_EQ(0.0f, po->moveVector.x) << "a falling monster stops steering";
            EXPECT_LT(std::fabs(moved), 0.1f) << c.what;
        }
        else
            EXPECT_LT(std::fabs(moved), 0.1f) << c.what << " is not moved by its move vector";
    }
}
} // namespace

namespace
{
// The entity follows its body, unless it steers the body (a steered pawn's
// last position is the entity's) or hangs on a parent; a body far out of
// the level is reported once and leaves after the step.
TEST_F(Pawns, EntityUpdateFollowsSteersAndReportsTheFarAway)
{
    PhysicsObject* follower = Box(Vector(0, 3, 0));
    PhysicsObject* steered = Pawn(Vector(10, 0, 0));
    PhysicsObject* child = Box(Vector(20, 3, 0));
    PhysicsObject* far = Box(Vector(20000, 0, 0));
    ASSERT_TRUE(follower && steered && child && far);
    Entity* parent = NewEntity(Vector(0, 0, 0));
    Entity* fe = follower->GetEntity();
    Entity* se = steered->GetEntity();
    Entity* ce = child->GetEntity();
    Entity* xe = far->GetEntity();
    steered->SetEntitySteered(true);
    se->Position = Vector(12, 1, 2);
    ce->parent = parent;
    ce->Position = Vector(-5, -5, -5);
    follower->SetPosition(Vector(1, 4, 1));
    xe->deathZoneTest = true;
    for (PhysicsObject* po : {follower, steered, child, far})
        po->UpdateEntity();
    ce->parent = nullptr;
    EXPECT_NEAR(4.0f, fe->Position.y, 1e-4f);
    EXPECT_NEAR(12.0f, steered->GetPosition().x, 1e-4f) << "the entity drives the body";
    EXPECT_NEAR(12.0f, steered->pawnState->lastPosition.x, 1e-4f);
    EXPECT_EQ(-5.0f, ce->Position.x) << "a child stays where its parent puts it";
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("IN_DEATH_ZONE", events[0].name);
    EXPECT_FALSE(xe->deathZoneTest);
    const auto& gone = Havok().bodiesToRemove;
    EXPECT_EQ(1, std::count(gone.begin(), gone.end(), static_cast<kit::Body*>(far->GetHavokBody())));
    far->UpdateEntity();
    EXPECT_EQ(1, std::count(gone.begin(), gone.end(), static_cast<kit::Body*>(far->GetHavokBody())))
        << "listed once";
}
} // namespace

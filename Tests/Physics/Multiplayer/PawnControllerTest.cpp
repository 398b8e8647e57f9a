#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Physics/Multiplayer/ControllerFixture.h"
#include "Core/Files/GFile.h"
#include "Core/Math/Random.h"
#include "Physics/PhysicsEngine.h"

namespace
{
constexpr uint32_t kForward = 0x02, kJump = 0x20;
constexpr float kG = 29.43f;

TEST(MultiplayerEncodings, VelocityAndAnglesPackAsEveryPeerDoes)
{
    struct Case
    {
        float v;
        int16_t packed;
        float back;
    } cases[] = {
        {200.0f, 32767, 189.994f}, {-200.0f, -32768, -190.0f}, {1.0f, 172, 0.9973f}, {-1.0f, -172, -0.9973f},
        {0.001f, 0, 0.0f},        {NAN, 0, 0.0f},            {INFINITY, 32767, 189.994f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MPEncoding::PackSpeed(c.v), c.packed) << c.v;
        EXPECT_NEAR(MPEncoding::UnpackSpeed(MPEncoding::PackSpeed(c.v)), c.back, 0.001f) << c.v;
    }
    EXPECT_EQ(MPEncoding::EncodeYaw(3.14159265f), 32767);
    EXPECT_EQ(MPEncoding::EncodeYaw(-1.0f), -10430);
    EXPECT_EQ(MPEncoding::EncodePitch(1.5707963f), 32767);
    EXPECT_EQ(MPEncoding::EncodePitch(NAN), 0);
    EXPECT_NEAR(MPEncoding::DecodeYaw(-10430), -1.0f, 1e-4f);
}

// A command falls through empty space in pieces of at most 25 ms: every
// piece moves with the velocity it started with and then adds gravity, so
// the drop tells how the command was cut.
TEST_F(ControllerTest, CommandsAreCutIntoPiecesOfAtMost25Ms)
{
    struct Case
    {
        uint8_t ms;
        std::vector<uint8_t> pieces;
    } cases[] = {{60, {15, 15, 15, 15}},
                 {50, {25, 25}},
                 {26, {13, 13}},
                 {25, {25}},
                 {255, {15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}}};
    for (const Case& c : cases)
    {
        PhysicsObject* po = Pawn(Vector(0, 100, 0));
        const float y0 = C(po)->move.position.y;
        Command(po, c.ms, 0);
        // Each piece moves with its starting velocity, then falls and packs
        // its velocity.
        float y = y0, vy = 0;
        for (uint8_t piece : c.pieces)
        {
            y += vy * (float(piece) * 0.001f);
            vy = MPEncoding::UnpackSpeed(MPEncoding::PackSpeed(vy - kG * float(piece) * 0.001f));
        }
        EXPECT_FLOAT_EQ(C(po)->move.position.y, y) << int(c.ms);
        EXPECT_FLOAT_EQ(C(po)->GetVelocity().y, vy) << int(c.ms);
        EXPECT_EQ(C(po)->command.msec, 0);
    }
}

TEST_F(ControllerTest, LocalCommandTimeIsRoundedUpAndCapped)
{
    PhysicsObject* po = Pawn(Vector(0, 100, 0));
    PawnController* c = C(po);
    c->AccumulateTime(0.0105f);
    EXPECT_EQ(c->command.msec, 11);
    EXPECT_NEAR(c->timeCarry, -0.0005f, 1e-6f);
    c->command.msec = 0;
    c->timeCarry = 0;
    // Outside a kit world the commands do not run and their time adds up,
    // until it would pass 255 ms.
    po->Enable(false);
    po->MultiPlayerActionNonPhysic(0.0f, 0.0f, 0.25f);
    EXPECT_EQ(c->command.msec, 250);
    po->MultiPlayerActionNonPhysic(0.0f, 0.0f, 0.01f);
    EXPECT_EQ(c->command.msec, 30);
    // A clock that went back adds nothing.
    c->command.msec = 0;
    c->timeCarry = 0;
    po->MultiPlayerActionNonPhysic(0.0f, 0.0f, -5.0f);
    EXPECT_EQ(c->command.msec, 0);
}

TEST_F(ControllerTest, StandsWalksClimbsLowStepsAndStopsAtWalls)
{
    Floor();
    FixedBox(Vector(0, 0.25f, 8), Vector(2, 0.25f, 3));  // a 0.5 step from z = 5
    FixedBox(Vector(0, 0.5f, 12), Vector(2, 1.5f, 1));   // a wall from z = 11
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 20; ++i)
        Command(po, 25, 0);
    EXPECT_NEAR(FeetY(po), 0.0f, 0.01f);
    EXPECT_TRUE(C(po)->onGround);
    for (int i = 0; i < 10; ++i)
        Command(po, 25, kForward);
    EXPECT_NEAR(C(po)->GetVelocity().z, 9.0f, 0.05f) << "walking speed along the yaw";
    float maxCamera = 0;
    for (int i = 0; i < 60; ++i)
    {
        Command(po, 25, kForward);
        maxCamera = std::max(maxCamera, C(po)->cameraFix);
    }
    EXPECT_NEAR(FeetY(po), 0.5f, 0.01f) << "on top of the step";
    EXPECT_GT(maxCamera, 0.1f) << "the climb is smoothed out of the camera";
    EXPECT_NEAR(C(po)->move.position.z, 11.0f - 0.4f, 0.01f) << "stopped at the wall";
    EXPECT_NEAR(C(po)->GetVelocity().z, 0.0f, 0.1f);
}

// The level's floors are triangle meshes facing up, whose surface lies the
// mesh radius (0.05) above the faces: a pawn stands on that surface and walks
// on it as fast as on a box floor, in commands of a network client's length.
TEST_F(ControllerTest, WalksOnLevelTrianglesAsOnABox)
{
    constexpr float kSurface = 0.05f;
    FixtureMesh* floor = Keep(FixtureMesh::Floor(50, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 40; ++i)
        Command(po, 8, 0);
    EXPECT_NEAR(FeetY(po), kSurface, 0.005f);
    EXPECT_TRUE(C(po)->onGround);
    for (int i = 0; i < 25; ++i)
        Command(po, 8, kForward);
    const float z0 = C(po)->move.position.z;
    float lowest = FeetY(po);
    for (int i = 0; i < 125; ++i) // one second
    {
        Command(po, 8, kForward);
        lowest = std::min(lowest, FeetY(po));
    }
    EXPECT_NEAR(C(po)->move.position.z - z0, 9.0f, 0.3f) << "walked a second at walking speed";
    EXPECT_GT(lowest, kSurface - 0.003f) << "did not sink into the floor";
    EXPECT_TRUE(C(po)->onGround);
}

TEST_F(ControllerTest, HighStepsStopThePawn)
{
    Floor();
    FixedBox(Vector(0, 0.5f, 6), Vector(2, 0.5f, 1)); // 1.0 high, above the 0.7 step height
    PhysicsObject* po = Pawn(Vector(0, 0.0f, 0));
    for (int i = 0; i < 60; ++i)
        Command(po, 25, kForward);
    EXPECT_NEAR(FeetY(po), 0.0f, 0.01f);
    EXPECT_NEAR(C(po)->move.position.z, 5.0f - 0.4f, 0.01f);
}

TEST_F(ControllerTest, JumpsOnceAndLandsWithTheImpactEvent)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0.0f, 0));
    Command(po, 25, 0);
    Command(po, 25, kJump);
    EXPECT_NEAR(C(po)->GetVelocity().y, 8.0f * 1.1f - kG * 0.025f, 0.02f) << "a jump sets 8 x JumpStrength";
    bool left = false;
    for (int i = 0; i < 60; ++i)
    {
        Command(po, 25, kJump);
        left = left || C(po)->inAir;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(C(po)->jumpHeld);
    EXPECT_NEAR(FeetY(po), 0.0f, 0.01f) << "landed, and a held jump does not repeat";
    Command(po, 25, 0);
    Command(po, 25, kJump);
    EXPECT_GT(C(po)->GetVelocity().y, 8.0f) << "released and pressed again: a new jump";

    struct Case
    {
        float before, now;
        bool event;
    } cases[] = {{-25.0f, -3.0f, true}, {-15.0f, -3.0f, false}, {-25.0f, -25.0f, false}};
    for (const Case& c : cases)
    {
        events.clear();
        PhysicsObject* p = Pawn(Vector(50, 50, 50));
        C(p)->previousVerticalSpeed = c.before;
        C(p)->packedVelocity[1] = MPEncoding::PackSpeed(c.now);
        Command(p, 10, 0);
        ASSERT_EQ(events.size(), c.event ? 1u : 0u) << c.before;
        if (c.event)
        {
            EXPECT_EQ(events[0].name, "PLAYER_HIT_GROUND");
            ASSERT_EQ(events[0].args.size(), 2u);
            EXPECT_NEAR(events[0].args[1].number, -22.0, 0.01);
        }
    }
}

TEST_F(ControllerTest, UnstickingGoesBackToTheLastFreePlace)
{
    Floor();
    FixedBox(Vector(5, 1, 0), Vector(1, 1, 1));
    PhysicsObject* po = Pawn(Vector(0, 0.0f, 0));
    Command(po, 10, 0);
    const Float4 good = C(po)->lastGoodPosition;
    const uint32_t changes = C(po)->changeCount;
    EXPECT_FALSE(po->SetPosition(Vector(5, 0.5f, 0))) << "inside the box";
    EXPECT_FLOAT_EQ(C(po)->move.position.x, good.x);
    EXPECT_GT(C(po)->changeCount, changes);
    // Free places below y = -397 are never remembered as good.
    EXPECT_TRUE(po->SetPosition(Vector(0, -400, 0)));
    EXPECT_FLOAT_EQ(C(po)->lastGoodPosition.y, good.y);
    FixedBox(Vector(0, -399, 0), Vector(1, 1, 1));
    Command(po, 10, 0);
    EXPECT_FLOAT_EQ(C(po)->move.position.y, good.y) << "put back from the void";
}

TEST_F(ControllerTest, OtherPawnsBlockTheWay)
{
    Floor();
    PhysicsObject* a = Pawn(Vector(0, 0, 0));
    PhysicsObject* b = Pawn(Vector(0, 0, 3));
    Command(b, 10, 0);
    const uint32_t changes = C(a)->changeCount;
    for (int i = 0; i < 40; ++i)
        Command(a, 25, kForward);
    EXPECT_LT(C(a)->move.position.z, 3.0f - 0.5f) << "did not walk through the other pawn";
    EXPECT_GT(C(a)->move.position.z, 1.5f);
    EXPECT_NEAR(C(a)->GetVelocity().z, 0.0f, 0.1f);
    EXPECT_GT(C(a)->changeCount, changes) << "pushing against a pawn is not reproducible from commands";
}

TEST_F(ControllerTest, LadderClimbsWithPitchAndSlowsWithoutKeys)
{
    Floor();
    ladders.push_back({Vector(-1, -1, -1), Vector(1, 20, 1)});
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    PlayerInput in;
    in.msec = 25;
    in.buttons = kForward;
    in.pitch = MPEncoding::EncodePitch(1.0f);
    for (int i = 0; i < 20; ++i)
        po->MultiPlayerActionNonPhysic(&in, true, false);
    EXPECT_TRUE(po->onLadder);
    EXPECT_GT(FeetY(po), 1.0f) << "climbed";
    const float vy = C(po)->GetVelocity().y;
    EXPECT_GT(vy, 0.5f);
    Command(po, 25, 0);
    EXPECT_NEAR(C(po)->GetVelocity().y, vy * 0.7f, 0.02f);
}

TEST_F(ControllerTest, DisplaySmoothsPositionAndTurnsTheShortWay)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    Command(po, 10, 0);
    PawnController* c = C(po);
    engine->Cfg.NetcodeEnemyPredictionInterpolation = true;
    engine->Cfg.NetcodeEnemyPredictionInterpolationFactor = 0.66f;
    struct Case
    {
        float offset, left;
    } cases[] = {{5.0f, 0.0f}, {1.0f, 0.66f}, {0.002f, 0.0f}};
    for (const Case& k : cases)
    {
        c->predictionTime = now - 40;
        c->displayPosition = c->move.position;
        c->displayPosition.x += k.offset;
        const MoveState before = c->move;
        const uint32_t changes = c->changeCount;
        po->UpdateEntity();
        EXPECT_NEAR(c->displayPosition.x - c->move.position.x, k.left, 1e-4f) << k.offset;
        EXPECT_EQ(std::memcmp(&before.position, &c->move.position, sizeof before.position), 0);
        EXPECT_EQ(c->changeCount, changes) << "the prediction works on a copy";
    }
    c->displayYaw = -32000;
    c->targetYaw = 32000;
    po->UpdateEntity();
    EXPECT_EQ(c->displayYaw, int16_t(-32000 + int(0.33f * -1535.0f)));
    // No stamp, no display update.
    c->predictionTime = 0;
    c->displayYaw = 0;
    po->UpdateEntity();
    EXPECT_EQ(c->displayYaw, 0);
}

// The display update runs before the entity update looks at steering and
// parents: a steered or attached pawn turns too, and a pawn with a
// controller never gets the single-player anti-tunnelling check.
TEST_F(ControllerTest, DisplayUpdateRunsForSteeredAndAttachedPawns)
{
    Floor();
    Entity* holder = NewEntity(Vector(0, 0, 0));
    enum Kind
    {
        Free,
        Steered,
        Attached
    };
    for (Kind kind : {Free, Steered, Attached})
    {
        PhysicsObject* po = Pawn(Vector(float(kind) * 3.0f, 0, 0));
        Entity* e = po->GetEntity();
        Command(po, 10, 0);
        PawnController* c = C(po);
        c->predictionTime = now - 40;
        c->displayYaw = -32000;
        c->targetYaw = 32000;
        po->pawnState->lastWorldFrame = 77;
        po->SetEntitySteered(kind == Steered);
        e->parent = kind == Attached ? holder : nullptr;
        const Vector placed(10.0f, 4.0f, float(kind));
        e->Position = placed;
        po->UpdateEntity();
        EXPECT_EQ(c->displayYaw, int16_t(-32000 + int(0.33f * -1535.0f))) << kind;
        EXPECT_EQ(po->pawnState->lastWorldFrame, 77) << kind;
        const kit::Vec3 centre = kit::GetPosition(po->havokObject->body);
        const Vector body = po->GetPosition();
        if (kind == Steered)
        {
            EXPECT_NEAR((body - placed).Length(), 0.0f, 1e-4f) << "the entity drives the body";
        }
        else
        {
            EXPECT_FLOAT_EQ(centre.x, c->displayPosition.x) << kind << ": the body is where the display put it";
            EXPECT_FLOAT_EQ(centre.y, c->displayPosition.y) << kind;
            if (kind == Attached)
            {
                EXPECT_EQ(e->Position.x, placed.x) << "a child does not follow its body";
            }
            else
            {
                EXPECT_NEAR(e->Position.x, body.x, 1e-4f);
            }
        }
        e->parent = nullptr;
    }
}

// The pawn's last accepted position is where its latest command started,
// so the distance to a point measures to the stretch that command moved.
TEST_F(ControllerTest, LastPositionIsWhereTheLatestCommandStarted)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    for (int i = 0; i < 8; ++i)
        Command(po, 25, kForward);
    const Vector before = po->GetPosition();
    Command(po, 25, kForward);
    const Vector after = po->GetPosition(), moved = after - before;
    ASSERT_GT(moved.Length(), 0.1f);
    EXPECT_NEAR((po->pawnState->lastPosition - before).Length(), 0.0f, 1e-5f);
    Vector side(moved.z, 0, -moved.x);
    side.Normalize();
    EXPECT_NEAR(po->GetDistanceFromPoint((before + after) * 0.5f + side), 1.0f, 1e-3f);
    EXPECT_NEAR(po->GetDistanceFromPoint(before - moved), moved.Length(), 1e-3f);

    // Placing the pawn accepts the new place; a refused place changes nothing.
    EXPECT_TRUE(po->SetPosition(Vector(3, 0.5f, 1)));
    EXPECT_NEAR((po->pawnState->lastPosition - Vector(3, 0.5f, 1)).Length(), 0.0f, 1e-5f);
    EXPECT_FALSE(po->SetPosition(Vector(1e6f, 0, 0)));
    EXPECT_NEAR((po->pawnState->lastPosition - Vector(3, 0.5f, 1)).Length(), 0.0f, 1e-5f);
}

TEST_F(ControllerTest, ScriptValuesAndTheirChangeCount)
{
    PhysicsObject* po = Pawn(Vector(0, 10, 0));
    const uint32_t changes = C(po)->changeCount;
    po->SetMPByte(0);
    EXPECT_EQ(C(po)->changeCount, changes);
    po->SetMPByte(7);
    EXPECT_EQ(C(po)->changeCount, changes + 1);
    EXPECT_EQ(po->GetMPByte(), 7);
    po->AddMPExternalInfluence();
    EXPECT_EQ(C(po)->changeCount, changes + 2);
    Entity* e = NewEntity(Vector(3, 3, 3));
    PhysicsObject* box = world->CreateBoxPhysicsObject(e, Vector(1, 1, 1), 1);
    EXPECT_EQ(box->GetPlayerPitch(), 0);
    EXPECT_EQ(box->GetMPByte(), 0);
    EXPECT_EQ(box->GetCameraFix(), 0.0f);
}

// The object's velocity, place and camera of a pawn with a controller are
// the controller's: the scripts and the save record read the pawn's own
// velocity, and one they set reaches every peer through the change count.
TEST_F(ControllerTest, VelocityPlaceAndCameraAreTheControllers)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    for (int i = 0; i < 8; ++i)
        Command(po, 25, kForward);
    const Float4 moving = C(po)->move.velocity;
    ASSERT_GT(std::fabs(moving.x) + std::fabs(moving.z), 1.0f);
    EXPECT_EQ(Vector(moving.x, moving.y, moving.z), po->GetVel()) << "not the pinned body's zero";

    uint32_t changes = C(po)->changeCount;
    po->SetVel(Vector(3, 0, -2));
    EXPECT_EQ(Vector(3, 0, -2), po->GetVel());
    EXPECT_EQ(0.0f, C(po)->move.velocity.w);
    EXPECT_EQ(MPEncoding::PackSpeed(3), C(po)->packedVelocity[0]);
    EXPECT_EQ(MPEncoding::PackSpeed(-2), C(po)->packedVelocity[2]);
    EXPECT_EQ(changes + 1, C(po)->changeCount);
    EXPECT_EQ(kit::Vec3{}.x, kit::GetLinearVelocity(static_cast<kit::Body*>(po->GetHavokBody())).x);
    po->SetVel(Vector(NAN, 0, 0));
    EXPECT_EQ(Vector(3, 0, -2), po->GetVel()) << "no number is refused";
    EXPECT_EQ(changes + 1, C(po)->changeCount);

    // A pawn that is not its entity's current object keeps its own last
    // place too.
    Entity* e = NewEntity(Vector(5, 0, 5));
    PhysicsObject* spare = world->CreatePhysicsObject(Vector(5, 0, 5), Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
    ASSERT_NE(nullptr, C(spare));
    e->PO[1] = spare;
    EXPECT_TRUE(spare->SetPosition(Vector(6, 0.5f, 4)));
    EXPECT_NEAR((spare->pawnState->lastPosition - Vector(6, 0.5f, 4)).Length(), 0.0f, 1e-5f);
    changes = C(spare)->changeCount;
    EXPECT_FALSE(spare->SetPosition(Vector(1e6f, 0, 0)));
    EXPECT_EQ(changes, C(spare)->changeCount);
    EXPECT_NEAR((spare->pawnState->lastPosition - Vector(6, 0.5f, 4)).Length(), 0.0f, 1e-5f)
        << "a refused place changes nothing";
    e->PO[1] = nullptr;
    delete spare;

    C(po)->input.cameraForward[2] = 1;
    C(po)->input.cameraRight[0] = -1;
    C(po)->input.cameraPosition[1] = 1.7f;
    EXPECT_EQ(Vector(0, 0, 1), po->GetCamForwardVector());
    EXPECT_EQ(Vector(-1, 0, 0), po->GetCamRightVector());
    EXPECT_EQ(Vector(0, 1.7f, 0), po->GetCamPosition());
    PhysicsObject* box = world->CreateBoxPhysicsObject(NewEntity(Vector(3, 3, 3)), Vector(1, 1, 1), 1);
    EXPECT_EQ(Vector(0, 0, 0), box->GetCamRightVector()) << "no controller and no view";
}

// A client sending 255 ms every 40 ms of real time moves no faster than one
// sending what really passed.
TEST_F(ControllerTest, ReceivedCommandTimeIsBoundedByRealTime)
{
    Floor();
    PhysicsObject* honest = Pawn(Vector(0, 0, 0));
    PhysicsObject* greedy = Pawn(Vector(20, 0, 0));
    PlayerInput fair, fast;
    fair.msec = 40;
    fast.msec = 255;
    fair.buttons = fast.buttons = kForward;
    fast.cameraForward[0] = NAN;
    for (int i = 0; i < 100; ++i)
    {
        now += 40;
        honest->MultiPlayerActionNonPhysic(&fair, true, true);
        greedy->MultiPlayerActionNonPhysic(&fast, true, true);
    }
    const float fairWay = C(honest)->move.position.z, greedyWay = C(greedy)->move.position.z;
    EXPECT_GT(fairWay, 30.0f);
    EXPECT_LT(greedyWay, fairWay + 9.0f * 0.25f + 0.1f);
    EXPECT_EQ(C(greedy)->input.cameraForward[0], 0.0f) << "a camera value that is not a number is not kept";
    EXPECT_EQ(C(greedy)->predictionTime, now);
}

// The command-time budget keeps granting honest commands however long the
// server runs: across the 32-bit clock's wrap (49.7 days of milliseconds)
// and after a start just before it.
TEST_F(ControllerTest, CommandTimeStaysGrantedAcrossTheClocksWrap)
{
    Floor();
    struct Case
    {
        const char* what;
        uint32_t start;
        uint32_t dayStep; // the server idles in steps this long before play
        int days;
    } cases[] = {
        {"fifty days after a start at zero", 0, 86400000u, 50},
        {"a start a second before the wrap", 0xFFFFFFFFu - 1000u, 0, 0},
        {"a hundred days in steps of a day", 12345, 86400000u, 100},
    };
    for (const Case& c : cases)
    {
        PhysicsObject* pawn = Pawn(Vector(0, 0, 0));
        PawnController* pc = C(pawn);
        uint32_t t = c.start;
        EXPECT_EQ(40, pc->AllowCommandTime(40, t)) << c.what;
        for (int d = 0; d < c.days; ++d)
        {
            t += c.dayStep;
            pc->AllowCommandTime(0, t);
        }
        // Two seconds of honest commands, every 40 ms, straddling the wrap
        // in the second case.
        int granted = 0;
        for (int i = 0; i < 50; ++i)
        {
            t += 40;
            granted += pc->AllowCommandTime(40, t);
        }
        EXPECT_EQ(50 * 40, granted) << c.what;
        // And over both, still no more than real time and the allowance.
        int greedy = 0;
        for (int i = 0; i < 50; ++i)
        {
            t += 40;
            greedy += pc->AllowCommandTime(255, t);
        }
        EXPECT_LE(granted + greedy, 100 * 40 + 2 * 250) << c.what; // the allowance, and what it kept unused
        EXPECT_GE(greedy, 50 * 40) << c.what;
    }
}

// Two worlds built alike, fed the same commands, end bit for bit alike.
TEST_F(ControllerTest, SameCommandsGiveBitIdenticalStates)
{
    PhysicsWorld* other = engine->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    other->Start(true);
    auto build = [&](PhysicsWorld* w) {
        for (const auto& [c, h] : {std::pair{Vector(0, -1, 0), Vector(100, 1, 100)},
                                   std::pair{Vector(0, 0.3f, 6), Vector(2, 0.3f, 1)},
                                   std::pair{Vector(3, 1, 10), Vector(0.5f, 1, 3)}})
        {
            kit::BodyDesc d;
            d.shape = kit::CreateBox(kit::Vec3{h.x, h.y, h.z});
            d.motion = kit::Motion::Fixed;
            d.filter = 1;
            kit::Body* b = kit::CreateBody(d);
            kit::Release(d.shape);
            kit::SetPosition(b, kit::Vec3{c.x, c.y, c.z});
            kit::AddBody(w->havokWorld->kitWorld, b);
            fixed.push_back(b);
        }
        Entity* e = NewEntity(Vector(0, 0, 0));
        e->PO[0] = w->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
        return e->PO[0];
    };
    PhysicsObject* a = build(world);
    PhysicsObject* b = build(other);
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i)
    {
        seed = seed * 214013u + 2531011u;
        PlayerInput in;
        in.msec = uint8_t(5 + (seed >> 16) % 60);
        in.buttons = (seed >> 8) & 0x3E;
        in.yaw = int16_t(seed >> 3);
        // Unsticking draws from the process's generator: both start alike.
        GSRand(uint32_t(i));
        a->MultiPlayerActionNonPhysic(&in, true, false);
        GSRand(uint32_t(i));
        b->MultiPlayerActionNonPhysic(&in, true, false);
        const MoveState &ma = C(a)->move, &mb = C(b)->move;
        ASSERT_EQ(std::memcmp(&ma.position, &mb.position, sizeof(Float4)), 0) << i;
        ASSERT_EQ(std::memcmp(&ma.velocity, &mb.velocity, sizeof(Float4)), 0) << i;
        ASSERT_EQ(std::memcmp(&ma.cameraOffset, &mb.cameraOffset, sizeof(float)), 0) << i;
        ASSERT_EQ(ma.stepRise, mb.stepRise) << i;
        ASSERT_EQ(std::memcmp(C(a)->packedVelocity, C(b)->packedVelocity, sizeof C(a)->packedVelocity), 0) << i;
    }
    delete a;
    delete b;
    for (Entity* e : entities)
        e->PO[0] = nullptr;
}
} // namespace

namespace
{
// A body that leaves the world leaves every phantom's lists with it.
TEST_F(ControllerTest, BodiesLeavingTheWorldLeaveThePhantom)
{
    Floor();
    kit::Body* box = FixedBox(Vector(0, 0.5f, 0.95f), Vector(1, 0.5f, 0.5f));
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    Command(po, 20, kForward);
    ASSERT_EQ(C(po)->phantom.castPartners.size(), 2u);
    fixed.erase(std::find(fixed.begin(), fixed.end(), box));
    kit::DestroyBody(box);
    EXPECT_EQ(C(po)->phantom.castPartners.size(), 1u);
    for (int i = 0; i < 20; ++i)
        Command(po, 20, kForward);
    EXPECT_GT(C(po)->move.position.z, 2.0f) << "the way is free";
}

TEST(KitBoxCasts, StartingInsideGivesANegativeFraction)
{
    kit::World* w = kit::CreateWorld(kit::WorldDesc{});
    kit::BodyDesc d;
    d.shape = kit::CreateBox(kit::Vec3{1, 1, 1});
    d.motion = kit::Motion::Fixed;
    kit::Body* b = kit::CreateBody(d);
    kit::Release(d.shape);
    kit::AddBody(w, b);
    float f = 0;
    kit::Vec3 n;
    ASSERT_TRUE(kit::CastBoxAgainst(b, kit::Vec3{0.5f, 0.5f, 0.5f}, kit::Vec3{0, 1.3f, 0}, kit::Vec3{0, 3, 0}, f, n));
    EXPECT_LT(f, 0.0f);
    EXPECT_NEAR(n.y, -1.0f, 1e-3f) << "from the box into the body";
    ASSERT_TRUE(kit::CastBoxAgainst(b, kit::Vec3{0.5f, 0.5f, 0.5f}, kit::Vec3{0, 3, 0}, kit::Vec3{0, 0, 0}, f, n));
    EXPECT_NEAR(f, 1.5f / 3.0f, 0.002f);
    EXPECT_NEAR(n.y, -1.0f, 1e-3f);
    EXPECT_FALSE(kit::CastBoxAgainst(b, kit::Vec3{0.5f, 0.5f, 0.5f}, kit::Vec3{0, 3, 0}, kit::Vec3{0, 5, 0}, f, n));
    EXPECT_FALSE(kit::CastBoxAgainst(b, kit::Vec3{0.5f, 0.5f, 0.5f}, kit::Vec3{0, 1.5f, 0}, kit::Vec3{0, 1.5f, 0}, f, n))
        << "touching is not inside";
    kit::DestroyBody(b);
    kit::DestroyWorld(w);
}
} // namespace

namespace
{
// What networking overwrites goes through a setter that checks it; a pawn
// put back to a state it had repeats the same move from there.
TEST_F(ControllerTest, NetworkStatesAreCheckedAndReproduceTheMove)
{
    Floor();
    PhysicsObject* a = Pawn(Vector(0, 0, 0));
    PhysicsObject* b = Pawn(Vector(10, 0, 10));
    for (int i = 0; i < 10; ++i)
        Command(a, 20, kForward | kJump);
    PawnNetState s = C(a)->GetNetState();
    PawnNetState bad = s;
    bad.position.y = NAN;
    EXPECT_FALSE(C(b)->SetNetState(bad));
    bad.position.y = 3e6f;
    EXPECT_FALSE(C(b)->SetNetState(bad));
    EXPECT_NEAR(C(b)->move.position.x, 10.0f, 1e-5f) << "refused states change nothing";
    PawnNetState noisy = C(b)->GetNetState();
    noisy.airButtons |= 0xFFFF0001u;
    ASSERT_TRUE(C(b)->SetNetState(noisy));
    EXPECT_EQ(C(b)->airButtons & ~0x3Eu, 0u) << "only movement bits are kept";
    Command(a, 20, kForward);
    const Float4 first = C(a)->move.position;
    ASSERT_TRUE(C(a)->SetNetState(s));
    Command(a, 20, kForward);
    EXPECT_FLOAT_EQ(C(a)->move.position.z, first.z);
    EXPECT_FLOAT_EQ(C(a)->move.position.y, first.y);
}

// A position's fourth component is no part of the state: whatever a
// recording, a network state or a placement brings there, the pawn is kept
// at 0 and goes on moving as a number. A huge value there used to grow in
// the push past another pawn (it is divided by their horizontal distance)
// to infinity, and the next push made the whole position no number.
TEST_F(ControllerTest, APositionsFourthComponentFromOutsideIsNotKept)
{
    struct Case
    {
        const char* what;
        std::function<bool(PawnController&, float w)> put;
    } cases[] = {
        {"a replayed state",
         [](PawnController& c, float w) {
             MovementState s = c.GetMovementState();
             s.position[3] = w;
             GMemFile out;
             std::vector<uint8_t> block(1 + MovementRecord::StateBytes + 1);
             if (!out.Open(block.data(), int32_t(block.size()), false))
                 return false;
             MovementRecord::Write(out, s);
             block.back() = MovementRecord::EndTag;
             GMemFile in;
             return in.Open(block.data(), int32_t(block.size()), false) && MovementRecord::Play(in, c) == 1;
         }},
        {"a network state",
         [](PawnController& c, float w) {
             PawnNetState s = c.GetNetState();
             s.position.w = w;
             return c.SetNetState(s);
         }},
        {"a placement",
         [](PawnController& c, float w) {
             Float4 p = c.move.position;
             p.w = w;
             return c.SetPosition(p);
         }},
    };
    Floor();
    Pawn(Vector(0.3f, 0, 0.6f)); // just ahead: the steps forward push past it
    for (const Case& c : cases)
        for (float w : {FLT_MAX / 2.0f, -3.0f})
        {
            PhysicsObject* po = Pawn(Vector(0, 0, 0));
            Entity* e = entities.back();
            PawnController& pc = *C(po);
            ASSERT_TRUE(c.put(pc, w)) << c.what;
            EXPECT_EQ(pc.move.position.w, 0.0f) << c.what << " " << w;
            for (int i = 0; i < 20; ++i)
                Command(po, 20, kForward);
            const Float4 p = pc.move.position;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.what << " " << w;
            EXPECT_EQ(p.w, 0.0f) << c.what << " " << w;
            EXPECT_GT(std::hypot(p.x, p.z), 1.0f) << c.what << " " << w << ": the pawn walks on past the other";
            delete po;
            e->PO[0] = nullptr;
        }
}

// Movement tweaks come from the scripts' Tweak table and a server's
// connection message, the speeds from script calls, checked for no more
// than being numbers, or not at all. One that is out of all measure, or no
// number, used to make the pawn's position no number within a few commands
// (an infinite ladder speed times a zero component, an air control that
// overflows the change of velocity); the step now bounds each where it
// reads it.
TEST_F(ControllerTest, TweaksOutOfAllMeasureLeaveThePawnANumber)
{
    using Set = MovementTweaks::MultiPlayerMoveSet;
    struct Case
    {
        const char* what;
        float Set::*tweak; // null: the controller's own speed
        float value;
    } cases[] = {
        {"ladder speed", &Set::OnLadderSpeed, FLT_MAX},
        {"backward factor", &Set::PlayerMoveBackFactor, -FLT_MAX},
        {"sideways factor", &Set::PlayerMoveLeftRightFactor, -FLT_MAX},
        {"strong air control", &Set::StrongAirControl, FLT_MAX},
        {"weak air control", &Set::WeakAirControl, -FLT_MAX},
        {"acceleration", &Set::AccelerationWhenWalking, NAN},
        {"step height", &Set::MaxStepHeight, INFINITY},
        {"player speed", nullptr, INFINITY},
    };
    Floor();
    FixedBox(Vector(0, 0.25f, 5), Vector(2, 0.25f, 1));
    FixedBox(Vector(4, 1, 0), Vector(0.5f, 1, 4));
    ladders.push_back({Vector(-10, -1, -10), Vector(-8, 6, 10)});
    const uint32_t buttons[] = {0x02, 0x22, 0x04, 0x08, 0x10, 0x24, 0x12, 0x2A, 0};
    for (const Case& c : cases)
        for (Vector start : {Vector(0, 0, 0), Vector(-9, 0, 0), Vector(3, 0, 4)})
        {
            Set& set = engine->MultiPlayerMove;
            const Set sound = set;
            if (c.tweak)
                set.*(c.tweak) = c.value;
            PhysicsObject* po = Pawn(start);
            Entity* e = entities.back();
            if (!c.tweak)
                C(po)->playerSpeed = c.value;
            bool numbers = true;
            for (int i = 0; i < 60 && numbers; ++i)
            {
                Command(po, uint8_t(5 + (i * 37) % 251), buttons[i % 9], int16_t(i * 3001));
                const Float4 p = C(po)->move.position, v = C(po)->GetVelocity();
                numbers = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(v.x) &&
                          std::isfinite(v.y) && std::isfinite(v.z);
            }
            EXPECT_TRUE(numbers) << c.what << " from " << start.x << ", " << start.z;
            delete po;
            e->PO[0] = nullptr;
            set = sound;
        }
}
} // namespace

// A multiplayer pawn's shock and jump state live in its controller: the
// script calls must reach them there.
TEST_F(ControllerTest, ShockAndJumpStateGoThroughTheController)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    Command(po, 25, 0);
    ASSERT_TRUE(C(po)->onGround);
    EXPECT_FALSE(po->JumpedInLastAction()) << "standing";
    Command(po, 25, kJump);
    EXPECT_TRUE(po->JumpedInLastAction()) << "the jump";
    // Until its floor probe leaves the floor the pawn jumps with each
    // command the jump is held in; then it is in the air.
    for (int i = 0; i < 10 && C(po)->onGround; ++i)
        Command(po, 25, kJump);
    ASSERT_FALSE(C(po)->onGround);
    Command(po, 25, kJump);
    EXPECT_FALSE(po->JumpedInLastAction()) << "the jump held in the air";
    Command(po, 25, 0);
    EXPECT_FALSE(po->JumpedInLastAction()) << "released in the air";
    for (int i = 0; i < 40 && !C(po)->onGround; ++i)
        Command(po, 25, 0);
    ASSERT_TRUE(C(po)->onGround);
    Command(po, 25, 0);
    // A long command runs in parts; the jump comes in the first of them.
    Command(po, 100, kJump);
    EXPECT_TRUE(po->JumpedInLastAction()) << "a jump in one part of the command";
    EXPECT_FALSE(C(po)->onGround);

    for (int i = 0; i < 40; ++i)
        Command(po, 25, 0);
    ASSERT_TRUE(C(po)->onGround);
    po->SetPlayerShocked();
    EXPECT_EQ(C(po)->shockMs, 0);
    Command(po, 10, 0);
    EXPECT_FALSE(C(po)->onGround) << "a shocked pawn has no floor contact";
    // ShockedTime is 0.1 s: the shock wears off.
    for (int i = 0; i < 8; ++i)
        Command(po, 25, 0);
    EXPECT_TRUE(C(po)->onGround);

    Entity* e = NewEntity(Vector(3, 3, 3));
    PhysicsObject* box = world->CreateBoxPhysicsObject(e, Vector(1, 1, 1), 1);
    box->SetPlayerShocked();
    EXPECT_FALSE(box->JumpedInLastAction());
}

// With a controller the floor check asks it, and the wall check casts no
// ray: the controller's box moves keep the pawn out of the walls.
TEST_F(ControllerTest, FloorAndWallChecksAskTheController)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0, 0));
    Command(po, 25, 0);
    ASSERT_TRUE(C(po)->onGround);
    C(po)->onGround = false;
    EXPECT_FALSE(po->FloorCheck(-8.5f, 4.5f, nullptr, false, true)) << "the controller's contact";
    EXPECT_TRUE(po->FloorCheck(-8.5f, 4.5f, nullptr, false, false)) << "the ray";
    PhysicsObject* high = Pawn(Vector(0, 60, 0));
    C(high)->onGround = true;
    EXPECT_TRUE(high->FloorCheck(-8.5f, 4.5f, nullptr, false, true));
    EXPECT_FALSE(high->FloorCheck(-8.5f, 4.5f, nullptr, false, false));

    // Sunk into the floor without floor contact: not lifted, only the last
    // position is taken.
    kit::Body* b = po->havokObject->body;
    const kit::Vec3 standing = kit::GetPosition(b);
    kit::Vec3 sunk = standing;
    sunk.y -= 2.0f;
    kit::SetPosition(b, sunk);
    kit::SetLinearVelocity(b, kit::Vec3{});
    po->MovePlayerOutOfWall();
    EXPECT_NEAR(kit::GetPosition(b).y, sunk.y, 1e-5f) << "no ray lifts a controller's pawn";
    EXPECT_NEAR(po->pawnState->lastPosition.y, po->GetPosition().y, 1e-5f);

    // With floor contact and moving fast it is put back where it was, once.
    kit::SetPosition(b, standing);
    C(po)->onGround = true;
    po->MovePlayerOutOfWall();
    const Vector before = po->pawnState->lastPosition;
    EXPECT_FALSE(po->pawnState->positionReset);
    kit::Vec3 ahead = standing;
    ahead.x += 3.0f;
    kit::SetPosition(b, ahead);
    kit::SetLinearVelocity(b, kit::Vec3{20.0f, 0.0f, 0.0f});
    po->MovePlayerOutOfWall();
    EXPECT_TRUE(po->pawnState->positionReset);
    EXPECT_NEAR(C(po)->move.position.x, before.x, 1e-4f) << "put back";
    EXPECT_NEAR(kit::GetLinearVelocity(b).x, 0.0f, 1e-5f) << "stopped";
    kit::SetPosition(b, ahead);
    kit::SetLinearVelocity(b, kit::Vec3{20.0f, 0.0f, 0.0f});
    po->MovePlayerOutOfWall();
    EXPECT_FALSE(po->pawnState->positionReset) << "not twice in a row";
    EXPECT_NEAR(kit::GetLinearVelocity(b).x, 20.0f, 1e-4f);
}

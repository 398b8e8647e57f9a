// Missiles over the entity frames: the controller's state travels in the
// create record, a client made by a downstream frame catches up by the
// physics steps it ran since its action, and nothing is sent for a missile
// afterwards while both sides fly it alike.

#include "Net/Protocol/EntitySyncSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

using namespace entitysync;

namespace
{
// Distinctive values, so that a test can find them in the bytes.
constexpr float kFriction = 0.625f; // bounce loss 0.125
constexpr float kDamping = 0.375f;
const Vector kStart(123.25f, 7.5f, -3.0f);

// Server and client keep their bodies in worlds of their own (one world
// would make each missile meet its mirror).
class MissileSync : public EntitySync
{
protected:
    void SetUp() override
    {
        EntitySync::SetUp();
        for (PhysicsWorld*& w : physics)
        {
            w = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
            w->Start(true);
        }
        GEngine->world->physicsWorld = physics[1]; // the client makes its bodies here
    }

    void TearDown() override
    {
        server->ClearEntityNumbering();
        client->ClearEntityNumbering();
        delete GEngine->world;
        GEngine->world = new World;
        EntitySync::TearDown();
    }

    // A synchronised crate on the server with a body in the server's world,
    // flown by a missile controller of `type` unless type < 0.
    Entity* Missile(int type, const Vector& at = kStart, const Vector& velocity = Vector(5, 2, 0))
    {
        Entity* e = Crate(at);
        PhysicsObject* po = physics[0]->CreatePhysicsObject(at, Quaternion(1, 0, 0, 0), 1, e, 0.1f, 3, false);
        EXPECT_NE(nullptr, po);
        e->SetPO(po);
        po->SetFriction(kFriction);
        po->SetLinearDamping(kDamping);
        if (type >= 0)
        {
            po->SetMPMissileController(type);
            EXPECT_NE(nullptr, po->GetMPMissileController());
        }
        po->SetVel(velocity);
        return e;
    }

    static MPMissileController* ControllerOf(Entity* e)
    {
        return e && e->GetPO() ? e->GetPO()->GetMPMissileController() : nullptr;
    }

    static void ExpectSameState(const MPMissileController& a, const MPMissileController& b, const char* what)
    {
        EXPECT_EQ(a.state.position.x, b.state.position.x) << what;
        EXPECT_EQ(a.state.position.y, b.state.position.y) << what;
        EXPECT_EQ(a.state.position.z, b.state.position.z) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.state.packedVelocity[i], b.state.packedVelocity[i]) << what << " velocity " << i;
        // The bounce factor travels as the flags 0x20 (1.5) and 0x40 (0).
        EXPECT_EQ(a.state.flags & 0x1F, b.state.flags & 0x1F) << what;
        if (a.state.flags & MPMissileController::AlignToFlight)
        {
            EXPECT_EQ(a.state.flightMs, b.state.flightMs) << what;
        }
        EXPECT_EQ(a.bounce, b.bounce) << what;
        EXPECT_EQ(a.bounceLoss, b.bounceLoss) << what;
        EXPECT_EQ(a.damping, b.damping) << what;
    }

    // The client's newest action was made at physics frame `at` of its
    // world, which has run `since` steps more.
    void ClientStepsSinceAction(uint32_t since)
    {
        const uint32_t at = 1000;
        clientPeer->actionFrames.back()->physicsFrame = at;
        physics[1]->SetPhysicsFrame(at + since);
    }

    PhysicsEngine engine;
    PhysicsWorld* physics[2] = {};
};

TEST_F(MissileSync, TheWorldSnapshotCarriesTheControllersState)
{
    struct Case
    {
        int type;
        bool spin;
        const char* what;
    } cases[] = {
        {1, false, "aligned to its flight: the flight time travels"},
        {2, true, "falling, spinning"},
        {4, false, "high bounce"},
        {5, false, "no bounce"},
    };
    float z = 0;
    for (const Case& c : cases)
    {
        // Each missile flies a path of its own.
        Entity* e = Missile(c.type, kStart + Vector(0, 0, z += 10));
        MPMissileController* sc = ControllerOf(e);
        ASSERT_NE(nullptr, sc) << c.what;
        sc->ApplyState(60);
        if (c.spin)
            sc->SetAngularVelocity(Float4{0, 1.5f, 0, 0});
        // A world snapshot never catches up.
        clientPeer->physicsFrameOffset = 7;
        ASSERT_TRUE(Join()) << c.what;
        Entity* mirror = ClientEntity(server->GetEntityNumber(e));
        MPMissileController* cc = ControllerOf(mirror);
        ASSERT_NE(nullptr, cc) << c.what;
        EXPECT_EQ(0.125f, cc->bounceLoss) << c.what;
        EXPECT_EQ(kDamping, cc->damping) << c.what;
        ExpectSameState(*sc, *cc, c.what);
        if (c.type == 1)
        {
            EXPECT_EQ(60, cc->state.flightMs);
        }
        if (c.spin)
        {
            EXPECT_NEAR(1.5f, cc->GetAngularVelocity().y, 0.01f) << c.what;
        }
        server->ClearEntityNumbering();
        client->ClearEntityNumbering();
        GEngine->world->DeleteDelayedEntities();
    }
}

TEST_F(MissileSync, AMissileMadeByAFrameCatchesUpAndIsNotSentAgain)
{
    ASSERT_TRUE(Join());
    Entity* e = Missile(2);
    MPMissileController* sc = ControllerOf(e);
    ASSERT_NE(nullptr, sc);
    Act();
    ClientStepsSinceAction(4);
    const std::vector<uint8_t> frame = Build();
    ASSERT_FALSE(frame.empty());
    ASSERT_TRUE(Read(frame));
    MPMissileController* cc = ControllerOf(ClientEntity(server->GetEntityNumber(e)));
    ASSERT_NE(nullptr, cc);
    // The server's missile four steps on is where the client's is.
    const int ms = 1000 / engine.stepsPerSecond;
    for (int i = 0; i < 4; ++i)
        sc->ApplyState(ms);
    ExpectSameState(*sc, *cc, "after the catch-up");
    EXPECT_GT(cc->state.position.x, kStart.x + 0.3f) << "four steps of 5 m/s";

    // Both fly on; later frames carry nothing of the missile, and the
    // client keeps its own flight.
    for (int n = 0; n < 3; ++n)
    {
        sc->ApplyState(ms);
        cc->ApplyState(ms);
        Act();
        const std::vector<uint8_t> later = Build();
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(0, later[1] & 0x03) << "no creation or update in frame " << n;
        ASSERT_TRUE(Read(later));
        ASSERT_EQ(cc, ControllerOf(ClientEntity(server->GetEntityNumber(e))));
    }
    ExpectSameState(*sc, *cc, "flying on");
}

TEST_F(MissileSync, ABodyTurnedMissileAfterItsCreationArrivesAsAMissile)
{
    Entity* e = Missile(-1);
    ASSERT_TRUE(Join());
    Entity* mirror = ClientEntity(server->GetEntityNumber(e));
    ASSERT_NE(nullptr, mirror);
    ASSERT_NE(nullptr, mirror->GetPO());
    EXPECT_EQ(nullptr, ControllerOf(mirror)) << "a plain body first";
    e->GetPO()->SetMPMissileController(6);
    e->GetPO()->SetVel(Vector(0, 0, -4));
    ASSERT_TRUE(Exchange());
    MPMissileController* cc = ControllerOf(mirror);
    ASSERT_NE(nullptr, cc);
    ExpectSameState(*ControllerOf(e), *cc, "body turned missile");
}

// A missile record for an entity whose body here is a pawn leaves the pawn
// as it is.
TEST_F(MissileSync, APawnTakesNoMissile)
{
    Entity* e = Crate(kStart);
    ASSERT_TRUE(Join());
    Entity* mirror = ClientEntity(server->GetEntityNumber(e));
    ASSERT_NE(nullptr, mirror);
    PhysicsObject* pawn = mirror->CreatePhysicsObject(100, 1.0f, -1, false);
    ASSERT_NE(nullptr, pawn);
    ASSERT_TRUE(pawn->IsPlayer());
    const uint32_t flags = pawn->flags;
    PhysicsObject* po = physics[0]->CreatePhysicsObject(kStart, Quaternion(1, 0, 0, 0), 1, e, 0.1f, 3, false);
    ASSERT_NE(nullptr, po);
    e->SetPO(po);
    po->SetMPMissileController(2);
    ASSERT_TRUE(Exchange());
    EXPECT_EQ(pawn, mirror->GetPO());
    EXPECT_EQ(nullptr, pawn->GetMPMissileController());
    EXPECT_EQ(flags, pawn->flags);
}

// Damaged missile records refuse the world snapshot: the value is found in
// the record's bytes and replaced.
TEST_F(MissileSync, DamagedMissileRecordsRefuseTheSnapshot)
{
    Entity* e = Missile(2);
    serverPeer->ClearReliableQueue();
    server->SendWorldSnapshot(serverPeer);
    ASSERT_EQ(1u, serverPeer->reliableQueue.size());
    const UdpMessage& m = *serverPeer->reliableQueue.front();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float find, put;
    } cases[] = {
        {"position not a number", kStart.x, nan},
        {"position beyond the world", kStart.x, 2.0e5f},
        {"bounce loss not a number", 0.125f, nan},
        {"negative bounce loss", 0.125f, -1.0f},
        {"damping beyond its range", kDamping, 5000.0f},
        {"damping infinite", kDamping, std::numeric_limits<float>::infinity()},
    };
    auto read = [&](std::vector<char> bytes) {
        UdpMessage copy(bytes.data(), int(bytes.size()));
        client->ClearEntityNumbering();
        GEngine->world->DeleteDelayedEntities();
        clientPeer->bodyDictionary.clear();
        clientPeer->RestartActionFrames();
        return client->ReadWorldSnapshot(clientPeer, &copy);
    };
    for (const Case& c : cases)
    {
        std::vector<char> bytes(m.GetBuffer(), m.GetBuffer() + m.GetSize());
        int found = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], &c.find, 4) == 0)
            {
                std::memcpy(&bytes[i], &c.put, 4);
                ++found;
            }
        ASSERT_EQ(1, found) << c.what;
        EXPECT_FALSE(read(bytes)) << c.what;
    }
    EXPECT_TRUE(read(std::vector<char>(m.GetBuffer(), m.GetBuffer() + m.GetSize())));
    EXPECT_NE(nullptr, ControllerOf(client->GetEntityFromNumber(server->GetEntityNumber(e))));
}
} // namespace

// Pawns over the entity frames: the pawn record on the wire, the client's
// own pawn corrected (and its later actions replayed) only when the server
// disagrees with its prediction, other pawns following the server.

#include "Net/Protocol/EntitySyncSupport.h"

#include <cmath>
#include <cstring>

#include "Net/Protocol/PawnRecord.h"
#include "Net/Protocol/PlayerActions.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

using namespace entitysync;

namespace
{
// The default 20 ms is the time one action claims. The test on claimed time passes 255 and 40
// instead to set a greedy claim against a fair one.
PlayerInput Forward(uint8_t msec = 20)
{
    PlayerInput in;
    in.msec = msec;
    in.buttons = MPEncoding::kMoveForward;
    in.yaw = 0;
    return in;
}

// Server and client keep their bodies in worlds of their own (one world
// would make each pawn block its mirror), each with a floor.
class PawnSync : public EntitySync
{
protected:
    void SetUp() override
    {
        EntitySync::SetUp();
        // Index 0 is the server's world and index 1 the client's, and the floors use the same
        // indices.
        for (int i = 0; i < 2; ++i)
        {
            physics[i] = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
            physics[i]->Start(true);
            kit::BodyDesc d;
            d.shape = kit::CreateBox(kit::Vec3{50, 1, 50});
            d.motion = kit::Motion::Fixed;
            d.filter = 1;
            floors[i] = kit::CreateBody(d);
            // The shape's reference from CreateBox is given up as soon as the body has been made
            // from it; from here on only the body is kept, and TearDown destroys it.
            kit::Release(d.shape);
            kit::SetPosition(floors[i], kit::Vec3{0, -1, 0});
            kit::AddBody(physics[i]->havokWorld->kitWorld, floors[i]);
        }
        GEngine->world->physicsWorld = physics[1]; // the client makes its bodies here
        // The script function returns the one global whatever client it is asked about. Server and
        // client run in the same process and share it, so it has to be pointed at the right pawn
        // before each side's turn; SetPlayer does that.
        GScript.DoBuffer("player = 0\nfunction GetPlayerEntityByClient(c) return player end\n", "pawn sync test");
    }

    // The order matters: the numbering is cleared while the old world still exists, the floors go
    // after that world, and a fresh World is in place before the base TearDown runs.
    void TearDown() override
    {
        server->ClearEntityNumbering();
        client->ClearEntityNumbering();
        delete GEngine->world;
        GEngine->world = new World;
        for (kit::Body* f : floors)
            kit::DestroyBody(f);
        EntitySync::TearDown();
    }

    // Puts the body in physics[0] explicitly, because GEngine->world->physicsWorld is the client's
    // world during these tests. The body must come with a pawn controller, as At() and the pushes
    // reach through it without a check.
    Entity* ServerPawn(const Vector& at)
    {
        Entity* e = Crate(at);
        PhysicsObject* po = physics[0]->CreatePhysicsObject(at, Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
        EXPECT_NE(nullptr, po);
        EXPECT_NE(nullptr, po ? po->GetPawnController() : nullptr);
        e->SetPO(po);
        return e;
    }

    // Hands the pawn to the script as its index in the entity list. Server pawns and their mirrors
    // are looked up in the same list, so one search serves both sides. An entity that is not in
    // the list leaves the index at 0.
    void SetPlayer(Entity* e)
    {
        World* w = GEngine->world;
        int index = 0;
        for (int i = 0; i < w->entities.Size(); ++i)
            if (w->entities[i] == e)
                index = i;
        GScript.DoBuffer(("player = " + std::to_string(index)).c_str(), "pawn sync test");
    }

    // One action: run on the client's pawn (its prediction stored), and on
    // the server's too unless `clientOnly`.
    void Action(Entity* own, Entity* mirror, const PlayerInput& in, bool clientOnly = false)
    {
        // The loop runs to the end, so this becomes the number of the newest action that already
        // has a server snapshot, or 0 if none has. With 5 acknowledged, action 8 is stored with
        // actionsSinceAck 3.
        uint32_t acked = 0;
        for (auto& f : clientPeer->actionFrames)
            if (f->snapshot)
                acked = f->number;
        const uint32_t n = clientPeer->nextActionFrameNumber++;
        // The action call takes a pointer to its input, so each side runs on a copy of its own and
        // the stored input stays as the caller gave it.
        PlayerInput a = in;
        mirror->GetPO()->MultiPlayerActionNonPhysic(&a, true, false);
        auto f = std::make_unique<ActionFrame>();
        f->number = n;
        f->actionsSinceAck = uint16_t(n - acked);
        f->time = Now();
        f->input = in;
        // Taken after the action has run: this is the state that the server's frame for action n
        // is later compared with.
        f->predicted = TakePawnRecord(mirror->GetPO());
        f->hasPrediction = true;
        clientPeer->actionFrames.push_back(std::move(f));
        if (!clientOnly)
        {
            // The server side gets the same number and input as the client's. With clientOnly the
            // number is used up on the client alone, so the server's newest action stays an older
            // one, as if the later ones were still under way.
            PlayerInput b = in;
            own->GetPO()->MultiPlayerActionNonPhysic(&b, true, false);
            auto g = std::make_unique<ActionFrame>();
            g->number = n;
            g->actionsSinceAck = uint16_t(n - acked);
            g->time = Now();
            g->input = in;
            serverPeer->actionFrames.push_back(std::move(g));
        }
        // The clock moves after both frames are stamped, so one action has the same time on both
        // sides and neighbouring actions lie 40 ms apart.
        Now() += 40;
    }

    // The player must be the server's entity while the frame is built, and the mirror while it is
    // read (see ClientRead). Calling Build or Read directly would use whichever pawn was set last.
    std::vector<uint8_t> ServerFrame(Entity* own)
    {
        SetPlayer(own);
        return Build();
    }

    bool ClientRead(Entity* mirror, const std::vector<uint8_t>& f)
    {
        SetPlayer(mirror);
        return Read(f);
    }

    // Reads the controller's own position, the value that SetPosition changes in the pushes. The
    // entity needs a body with a pawn controller.
    static Float4 At(Entity* e) { return e->GetPO()->GetPawnController()->move.position; }

    PhysicsEngine engine;
    PhysicsWorld* physics[2] = {};
    kit::Body* floors[2] = {};
};

TEST(PawnRecord, TakeApplyAndTheWireKeepEveryField)
{
    // The fields hold different values, so two fields swapped on the wire would show. The packed
    // values fill their permitted bits: 0x02FF leaves bits 8 and 10 clear, and 0x3F leaves bit 6
    // clear.
    PawnNetRecord r;
    r.word1 = 0x8001;
    r.word2 = 7;
    r.word3 = 65535;
    r.mode = 31;
    r.vector[0] = 1.5f;
    r.vector[1] = -2.25f;
    r.vector[2] = 1.0e4f;
    r.word4 = 9000;
    r.code1 = 12;
    r.code2 = 250;
    r.word5 = 10000;
    r.packedWord = 0x02FF;
    r.packedByte = 0x3F;
    r.code3 = 77;
    UdpMessage m(200);
    WriteFullPawnRecord(&m, r);
    m.EndWriting(true);
    ASSERT_EQ(kPawnRecordSize, m.GetSize());
    m.SeekToBegin();
    PawnNetRecord back;
    ASSERT_TRUE(ReadFullPawnRecord(&m, back));
    EXPECT_TRUE(PawnRecordsEqualIgnoringCode3(r, back));
    // Checked separately because the comparison above leaves code3 out.
    EXPECT_EQ(77, back.code3);

    // Out-of-range values refuse the record (offsets in the 29 bytes).
    struct Case
    {
        const char* what;
        // Values are little-endian. The packed word starts at 25, so its bit 8 is bit 0 of byte
        // 26. The position's floats start at 7, 11 and 15; the bytes 00 50 43 48 there read as
        // 0x48435000, which is 200000.
        int offset;
        std::vector<uint8_t> bytes;
        bool orIn; // set bits, else replace the bytes
    } cases[] = {
        {"packed word bit 8", 26, {0x01}, true},
        {"packed word bit 10", 26, {0x04}, true},
        {"packed byte bit 6", 27, {0x40}, true},
        {"position not a number", 7, {0x00, 0x00, 0xC0, 0x7F}, false},
        {"position infinite", 11, {0x00, 0x00, 0x80, 0x7F}, false},
        {"position beyond reach (2e5)", 15, {0x00, 0x50, 0x43, 0x48}, false},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the intact bytes, so a refusal can only come from its own damage.
        std::vector<char> bytes(m.GetBuffer(), m.GetBuffer() + m.GetSize());
        for (size_t i = 0; i < c.bytes.size(); ++i)
        {
            char& b = bytes[size_t(c.offset) + i];
            // Setting bits keeps the valid ones beside them: byte 26 holds 0x02 and becomes 0x03
            // or 0x06, so the forbidden bit is the only change.
            b = char(c.orIn ? uint8_t(b) | c.bytes[i] : c.bytes[i]);
        }
        UdpMessage bad(bytes.data(), int(bytes.size()));
        PawnNetRecord out;
        EXPECT_FALSE(ReadFullPawnRecord(&bad, out)) << c.what;
    }
    // Only the last byte is missing, so everything before it reads normally and the reader has to
    // notice the end at the final field.
    UdpMessage cut(m.GetBuffer(), kPawnRecordSize - 1);
    PawnNetRecord out;
    EXPECT_FALSE(ReadFullPawnRecord(&cut, out)) << "cut short";

    PlayerInput in;
    in.buttons = 0x22;
    // The writer lets the bad value through and the size is still right; refusing it is the
    // reader's job.
    in.cameraRight[1] = NAN;
    UdpMessage block(100);
    WritePawnInputBlock(&block, in);
    block.EndWriting(true);
    EXPECT_EQ(kPawnInputBlockSize, block.GetSize());
    block.SeekToBegin();
    EXPECT_FALSE(ReadPawnInputBlock(&block, in)) << "camera value not a number";
}

TEST(PawnRecord, FullDeltaInSkipModeIsOneByteUntilTheInfluenceChanges)
{
    PawnNetRecord base, now;
    now.vector[1] = 3.0f;
    UdpMessage m(100);
    // The changed y is held back here: in skip mode a difference alone does not bring the state
    // into the delta.
    WriteFullPawnDelta(&m, now, base, true);
    EXPECT_EQ(1, m.GetPos());
    now.influence = 1;
    UdpMessage n(100);
    WriteFullPawnDelta(&n, now, base, true);
    n.EndWriting(true);
    // Twelve bytes in all. Of the position only y is sent, as x and z equal the base, but the
    // codes, word 5 and the packed values are written even though they equal it too.
    EXPECT_EQ(1 + 4 + 1 + 1 + 2 + 2 + 1, n.GetSize()); // flags, y, codes 1 and 2, word 5, packed word, byte
    n.SeekToBegin();
    PawnNetRecord out;
    ASSERT_TRUE(ReadFullPawnDelta(&n, base, true, out));
    EXPECT_EQ(1u, out.influence);
    EXPECT_EQ(3.0f, out.vector[1]);
}

TEST_F(PawnSync, TheOwnPawnIsCorrectedAndReplayedOnlyWhenThePredictionMissed)
{
    Entity* own = ServerPawn(Vector(0, 0.05f, 0));
    Entity* other = ServerPawn(Vector(10, 0.05f, 0));
    ASSERT_TRUE(Join());
    Entity* mirror = ClientEntity(server->GetEntityNumber(own));
    Entity* otherMirror = ClientEntity(server->GetEntityNumber(other));
    ASSERT_NE(nullptr, mirror);
    ASSERT_NE(nullptr, otherMirror);
    ASSERT_NE(nullptr, mirror->GetPO() ? mirror->GetPO()->GetPawnController() : nullptr) << "a pawn body on the client";
    // Both sides have to start from equal records, or the first prediction would already miss.
    EXPECT_TRUE(PawnRecordsEqualIgnoringCode3(TakePawnRecord(own->GetPO()), TakePawnRecord(mirror->GetPO())));

    // The same actions on both sides: the server agrees, nothing is replayed.
    for (int i = 0; i < 5; ++i)
    {
        Action(own, mirror, Forward());
        const std::vector<uint8_t> f = ServerFrame(own);
        ASSERT_FALSE(f.empty());
        // Taken after the client's action and before the read, so it shows whether reading the
        // frame moved the pawn.
        const Float4 before = At(mirror);
        ASSERT_TRUE(ClientRead(mirror, f));
        EXPECT_EQ(0, clientPeer->actionFrames.back()->snapshot->needsReplay) << "frame " << i;
        EXPECT_EQ(before.z, At(mirror).z);
    }
    EXPECT_GT(std::fabs(At(mirror).z) + std::fabs(At(mirror).x), 0.1f) << "the pawn walked";

    // The server's pawn is pushed; the client runs two more actions before
    // the server's frame arrives: it takes the server's state and replays
    // those two, ending where the server ends after them.
    Action(own, mirror, Forward());
    // The push comes after the action has run on both sides, so the client's stored prediction for
    // that action is now 1 off in x. The frame is built before the next two actions and answers
    // this one.
    Float4 p = At(own);
    p.x += 1.0f;
    ASSERT_TRUE(own->GetPO()->GetPawnController()->SetPosition(p));
    const std::vector<uint8_t> f = ServerFrame(own);
    ASSERT_FALSE(f.empty());
    Action(own, mirror, Forward(), true);
    Action(own, mirror, Forward(), true);
    ASSERT_TRUE(ClientRead(mirror, f));
    // The last three frames are the answered action and the two made since, so the third from the
    // end is the one whose prediction missed.
    EXPECT_EQ(1, clientPeer->actionFrames[clientPeer->actionFrames.size() - 3]->snapshot->needsReplay);
    // Brings the server's pawn through the same two inputs without making action frames, to get
    // the end state the replay must match. The comparison is exact, so the replay has to repeat
    // the same steps from the same state.
    for (int i = 0; i < 2; ++i)
    {
        PlayerInput in = Forward();
        own->GetPO()->MultiPlayerActionNonPhysic(&in, true, false);
    }
    EXPECT_EQ(At(own).x, At(mirror).x);
    EXPECT_EQ(At(own).z, At(mirror).z);
    // The predictions first stored for those two actions lacked the push. Had the replay left
    // them, the next server frame would be compared with a stale state and miss again.
    EXPECT_TRUE(PawnRecordsEqualIgnoringCode3(TakePawnRecord(own->GetPO()), clientPeer->actionFrames.back()->predicted))
        << "the replay stored its new prediction";

    // Another player's pawn follows the server's state (short delta).
    Float4 q = At(other);
    // Only the server's copy is moved. The client runs no actions for this pawn, so the new z can
    // reach the mirror only through the frame.
    q.z += 2.0f;
    ASSERT_TRUE(other->GetPO()->GetPawnController()->SetPosition(q));
    Action(own, mirror, Forward());
    ASSERT_TRUE(ClientRead(mirror, ServerFrame(own)));
    EXPECT_EQ(q.z, At(otherMirror).z);
}

// With NetcodeLocalPlayerSynchroEveryNFrames at 3 the own pawn's state goes
// whole only in the frames of every third action; in between the client
// keeps its prediction, so a push on the server shows only then.
TEST_F(PawnSync, InSkipModeOnlyEveryNthFrameCarriesTheOwnPawn)
{
    // Both peers need the same interval, since the delta is written and read according to whether
    // the frame is a skipped one.
    serverPeer->localPlayerSynchroEveryNFrames = 3;
    clientPeer->localPlayerSynchroEveryNFrames = 3;
    Entity* own = ServerPawn(Vector(0, 0.05f, 0));
    ASSERT_TRUE(Join());
    Entity* mirror = ClientEntity(server->GetEntityNumber(own));
    ASSERT_NE(nullptr, mirror);
    // These keep the size of the last frame of each kind. Six consecutive action numbers hold two
    // multiples of 3 and four others, so both are set.
    size_t skipped = 0, whole = 0;
    for (int i = 0; i < 6; ++i)
    {
        Action(own, mirror, Forward());
        const uint32_t n = serverPeer->actionFrames.back()->number;
        const std::vector<uint8_t> f = ServerFrame(own);
        ASSERT_FALSE(f.empty());
        (n % 3 == 0 ? whole : skipped) = f.size();
        ASSERT_TRUE(ClientRead(mirror, f));
        EXPECT_EQ(0, clientPeer->actionFrames.back()->snapshot->needsReplay) << "action " << n;
    }
    ASSERT_GT(whole, 0u);
    ASSERT_GT(skipped, 0u);
    EXPECT_GT(whole, skipped + 8) << "a whole pawn delta against a single byte";

    // A push counts as an outside influence: its frame carries the whole
    // state at once.
    Action(own, mirror, Forward());
    // On a multiple of 3 the whole state would be sent anyway and the push would prove nothing.
    // This is the seventh action, so its number has the same remainder as the first one's.
    ASSERT_NE(0u, serverPeer->actionFrames.back()->number % 3);
    Float4 p = At(own);
    p.x += 1.0f;
    ASSERT_TRUE(own->GetPO()->GetPawnController()->SetPosition(p));
    ASSERT_TRUE(ClientRead(mirror, ServerFrame(own)));
    EXPECT_EQ(At(own).x, At(mirror).x) << "the push is seen at once";

    // The server's pawn stands for one action while the client's walks (no
    // influence): the client keeps its prediction until the next third
    // action's frame, which puts it where the server's pawn is.
    Action(own, mirror, Forward(), true);
    {
        // Action() would give both sides the same input, so the server's half is done by hand: the
        // same action number, but no buttons. Number and actionsSinceAck are copied from the
        // client's frame so that the two still belong together.
        PlayerInput stand = Forward();
        stand.buttons = 0;
        own->GetPO()->MultiPlayerActionNonPhysic(&stand, true, false);
        auto g = std::make_unique<ActionFrame>();
        g->number = clientPeer->actionFrames.back()->number;
        g->actionsSinceAck = clientPeer->actionFrames.back()->actionsSinceAck;
        g->time = Now();
        g->input = stand;
        serverPeer->actionFrames.push_back(std::move(g));
    }
    // Three consecutive numbers always include a multiple of 3, so four rounds are enough to reach
    // a whole frame. The first round sends the action already made above; later ones walk both
    // pawns on, which keeps the gap between them.
    bool corrected = false;
    for (int i = 0; i < 4 && !corrected; ++i)
    {
        if (i > 0)
            Action(own, mirror, Forward());
        const uint32_t n = serverPeer->actionFrames.back()->number;
        ASSERT_TRUE(ClientRead(mirror, ServerFrame(own)));
        if (n % 3 != 0)
        {
            // If the positions were equal here, the state would have been sent in a frame that
            // should leave it out.
            EXPECT_NE(At(own).z, At(mirror).z) << "action " << n << ": the difference is not sent yet";
            continue;
        }
        EXPECT_EQ(At(own).x, At(mirror).x) << "action " << n << ": the whole state arrived";
        EXPECT_EQ(At(own).z, At(mirror).z) << "action " << n;
        corrected = true;
    }
    EXPECT_TRUE(corrected);
}

TEST_F(PawnSync, DamagedPawnRecordsRefuseTheSnapshot)
{
    ServerPawn(Vector(0, 0.05f, 0));
    serverPeer->ClearReliableQueue();
    server->SendWorldSnapshot(serverPeer);
    ASSERT_EQ(1u, serverPeer->reliableQueue.size());
    const UdpMessage& m = *serverPeer->reliableQueue.front();
    // Counted from the end: with a single pawn in the world its record and then its input block
    // are the last bytes of the snapshot. Anything written after them would shift these offsets.
    const int record = m.GetSize() - kPawnRecordSize - kPawnInputBlockSize;
    struct Case
    {
        const char* what;
        int offset;
        uint8_t orMask;
    } cases[] = {
        {"packed word bit 11", record + 26, 0x08},
        {"packed byte bit 6", record + 27, 0x40},
        {"position not a number", record + 10, 0x7F},
        {"camera value not a number", record + kPawnRecordSize + 11, 0x7F},
    };
    for (const Case& c : cases)
    {
        std::vector<char> bytes(m.GetBuffer(), m.GetBuffer() + m.GetSize());
        // For the two float cases 0x7F alone is not enough: over a zero value it gives 0x7F000000,
        // which is a large but finite number. The byte below is therefore set to 0xC0, which
        // completes the exponent and sets a fraction bit, so the value is not a number whatever
        // the sign.
        bytes[size_t(c.offset)] = char(uint8_t(bytes[size_t(c.offset)]) | c.orMask);
        if (c.orMask == 0x7F)
            bytes[size_t(c.offset - 1)] = char(0xC0);
        UdpMessage bad(bytes.data(), int(bytes.size()));
        // Numbering and action frames start anew for every attempt, so that what an earlier read
        // left behind does not decide the result.
        client->ClearEntityNumbering();
        clientPeer->RestartActionFrames();
        EXPECT_FALSE(client->ReadWorldSnapshot(clientPeer, &bad)) << c.what;
    }
    // The untouched bytes go through the same steps and must be accepted, which shows that the
    // refusals above came from the damage and not from the way the snapshot is read here.
    std::vector<char> bytes(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    UdpMessage good(bytes.data(), int(bytes.size()));
    client->ClearEntityNumbering();
    clientPeer->RestartActionFrames();
    EXPECT_TRUE(client->ReadWorldSnapshot(clientPeer, &good));
}
} // namespace

// A client that claims 255 ms for every action while only 40 ms pass
// between its frames: through the upstream frames and the server's own
// apply step its pawn walks no farther than the real time allows (with the
// controller's small allowance), while a client that claims what passed
// walks the whole time.
TEST_F(PawnSync, ClaimedCommandTimeMovesThePawnNoLongerThanRealTime)
{
    Entity* greedy = ServerPawn(Vector(0, 0.05f, 0));
    Entity* honest = ServerPawn(Vector(10, 0.05f, 0));
    ASSERT_TRUE(Join());
    ASSERT_FALSE(serverPeer->actionFrames.empty());
    // The greedy pawn moves only through the upstream frames, so the script must name it as the
    // client's pawn for the whole loop.
    SetPlayer(greedy);
    // The clock belongs to the class and not to one pawn, so the old one is kept and put back
    // after the loop. In between the controllers see the test's time, which moves only by the 40
    // ms steps.
    const auto realClock = PawnController::clock;
    PawnController::clock = [] { return Now(); };
    serverPeer->maxPlayerActionsPassed = clientPeer->maxPlayerActionsPassed = 4;
    serverPeer->state = EStatePlaying;
    const Float4 start = At(greedy), honestStart = At(honest);
    // 255 is the most the one-byte msec can claim; 40 is exactly the step of the clock in the
    // loop.
    PlayerInput claim = Forward(255), fair = Forward(40);
    const uint32_t began = Now();
    int applied = 0;
    for (int i = 0; i < 50; ++i)
    {
        Now() += 40;
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        ASSERT_TRUE(BuildPlayerActionFrame(clientPeer, &claim, Now(), 0, m));
        m.SeekToBegin();
        // Counting by the growth of the newest action number means that an action arriving again
        // in a later frame adds nothing.
        const uint32_t before = serverPeer->actionFrames.back()->number;
        ASSERT_TRUE(ReadPlayerActionFrame(server.get(), serverPeer, &m)) << "frame " << i;
        applied += int(serverPeer->actionFrames.back()->number - before);
        // The honest pawn is driven directly on the server, without frames, and serves as the
        // measure for the walking speed.
        PlayerInput f = fair;
        honest->GetPO()->MultiPlayerActionNonPhysic(&f, true, true);
    }
    PawnController::clock = realClock;
    EXPECT_EQ(50, applied) << "every action reached the server once";
    // 50 steps of 40 ms make 2.0 s, while the claims add up to 12.75 s.
    const float real = float(Now() - began) / 1000.0f;
    const float honestWay = std::hypot(At(honest).x - honestStart.x, At(honest).z - honestStart.z);
    const float greedyWay = std::hypot(At(greedy).x - start.x, At(greedy).z - start.z);
    // Without this, two pawns that never moved would meet both limits below.
    ASSERT_GT(honestWay, 1.0f) << "the honest pawn walked";
    const float speed = honestWay / real;
    // If the honest pawn walked 8 in the 2 s, its speed is 4 and the limit 4 * 2.25 + 0.1 = 9.1;
    // granting the full claim would come to about 51.
    EXPECT_LE(greedyWay, speed * (real + 0.25f) + 0.1f)
        << "claimed " << 50 * 0.255f << " s in " << real << " s of real time";
    // The lower limit guards the other side: cutting the claim must not cost the pawn the time
    // that really passed.
    EXPECT_GE(greedyWay, honestWay - 0.1f) << "the real time is still granted";
}

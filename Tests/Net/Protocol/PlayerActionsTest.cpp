/*
 * Checks how a client's player actions are packed into upstream frames and read back on the
 * server, byte by byte where the layout matters. After a test of single inputs, a shared fixture
 * lets one client peer build frames and one server peer read them as plain byte vectors, so a test
 * can drop, repeat or damage a frame at will. Building a frame also records its action in the
 * client's history, so the order of the builds decides the action numbers. The last test replays
 * that history on a physics pawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/PlayerActions.h"
#include "Net/Transport/NetworkPeer2.h"

namespace
{
PlayerInput Input(uint8_t ms, uint32_t buttons, int16_t yaw, int16_t pitch = 0, float f0 = 0.0f)
{
    PlayerInput in;
    in.msec = ms;
    in.buttons = buttons;
    in.yaw = yaw;
    in.pitch = pitch;
    in.cameraForward[0] = f0;
    in.cameraRight[1] = 2.0f;
    in.cameraPosition[2] = 3.0f;
    return in;
}

// The vectors are compared bit for bit, as coding must not change a float. With withSix false,
// cameraRight and cameraPosition are left out, because a delta does not carry them.
bool Same(const PlayerInput& a, const PlayerInput& b, bool withSix = true)
{
    return a.msec == b.msec && a.buttons == b.buttons && a.yaw == b.yaw && a.pitch == b.pitch &&
           std::memcmp(a.cameraForward, b.cameraForward, sizeof a.cameraForward) == 0 &&
           (!withSix || (std::memcmp(a.cameraRight, b.cameraRight, sizeof a.cameraRight) == 0 &&
                         std::memcmp(a.cameraPosition, b.cameraPosition, sizeof a.cameraPosition) == 0));
}

TEST(PlayerInputCoding, FullIs45BytesAndDeltasCarryOnlyWhatChanged)
{
    UdpMessage full(100);
    WriteFullInput(full, Input(16, 0x22, -5, 7, 0.5f));
    EXPECT_EQ(full.GetPos(), kFullPlayerInputSize);

    // The yaw is -1, which is 65535 as an unsigned 16-bit angle. Going from there to 1 is a step
    // of 2 across the wrap, so it fits the one-byte form (0x10, 2).
    const PlayerInput old = Input(16, 0x22, 65535 - 65536, 100, 0.5f);
    // The size includes the flags byte. A far yaw adds the 16-bit value itself (300 is 0x012C, so
    // the low byte 44 comes first), a pitch going from 100 to 90 adds 246, which is -10 in a byte,
    // and a camera change adds three floats: 1 + 12 = 13.
    struct Case
    {
        const char* what;
        PlayerInput now;
        std::vector<uint8_t> bytes; // flags and the first payload byte (when any)
        int size;
    } cases[] = {
        {"unchanged", old, {0x00}, 1},
        {"yaw 65535 to 1", Input(16, 0x22, 1, 100, 0.5f), {0x10, 2}, 2},
        {"small button change", Input(16, 0x23, -1, 100, 0.5f), {0x40, 0x01}, 2},
        {"large button change", Input(16, 0x1022, -1, 100, 0.5f), {0x02, 0x22}, 5},
        {"far yaw", Input(16, 0x22, 300, 100, 0.5f), {0x04, 44}, 3},
        {"small pitch", Input(16, 0x22, -1, 90, 0.5f), {0x20, 246}, 2},
        {"duration", Input(40, 0x22, -1, 100, 0.5f), {0x01, 40}, 2},
        {"camera", Input(16, 0x22, -1, 100, 0.25f), {0x80}, 13},
    };
    for (const Case& c : cases)
    {
        UdpMessage m(100);
        WriteDeltaInput(m, old, c.now);
        EXPECT_EQ(m.GetPos(), c.size) << c.what;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(uint8_t(m.GetBuffer()[i]), c.bytes[i]) << c.what << " byte " << i;
        m.EndWriting(true);
        m.SeekToBegin();
        PlayerInput back;
        back.cameraRight[1] = 9.0f; // the six values stay as the target held them
        ReadDeltaInput(m, old, back);
        EXPECT_TRUE(Same(back, c.now, false)) << c.what;
        EXPECT_EQ(back.cameraRight[1], 9.0f) << c.what;
        EXPECT_FALSE(m.Failed());
    }
}

// A client peer whose server never acknowledges, and a server peer that
// applies what it reads.
class Upstream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        client.maxPlayerActionsPassed = 3;
        server.maxPlayerActionsPassed = 3;
        server.state = EStatePlaying;
        client.state = EStatePlaying;
        server.RestartActionFrames();
        // The hook is a global and captures this fixture, so TearDown has to clear it; a later
        // call would reach a destroyed object.
        GUpstreamApply = [this](NetworkDevice2*, NetworkPeer2*, PlayerInput& in) { applied.push_back(in); };
    }
    void TearDown() override { GUpstreamApply = nullptr; }
    // Each call adds a new action and moves the time on by 20. The bytes are copied out because
    // the message dies with the call, while tests read frames later or more than once.
    std::vector<uint8_t> Frame(const PlayerInput& in)
    {
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        EXPECT_TRUE(BuildPlayerActionFrame(&client, &in, now += 20, 0, m));
        return std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    }
    bool Read(std::vector<uint8_t> bytes)
    {
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
        return ReadPlayerActionFrame(nullptr, &server, &m);
    }
    // Offsets into the 15-byte header: type, flags, the newest action's 32-bit number, another
    // 32-bit field, the 16-bit ping, the 16-bit number of actions since the acknowledged one, and
    // the count of actions carried. Multi-byte fields are little-endian.
    static uint8_t Flags(const std::vector<uint8_t>& f) { return f[1]; }
    static uint8_t Count(const std::vector<uint8_t>& f) { return f[14]; }
    static uint16_t Since(const std::vector<uint8_t>& f) { return uint16_t(f[12] | f[13] << 8); }

    NetworkPeer2 client{nullptr, IpAddress(), SessionKey{}};
    NetworkPeer2 server{nullptr, IpAddress(), SessionKey{}};
    std::vector<PlayerInput> applied;
    uint32_t now = 5000;
};

TEST_F(Upstream, HeaderFieldsAndTheHistoryOfUnacknowledgedActions)
{
    // Too large for the 16-bit ping field: cut to its low bits it would arrive as 4464, not 65535.
    client.lastPing = 70000;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= 5; ++i)
        frames.push_back(Frame(Input(uint8_t(10 + i), 0x02, int16_t(i))));
    const auto& first = frames[0];
    EXPECT_EQ(first[0], 16);
    EXPECT_EQ(first[2] | first[3] << 8 | first[4] << 16 | first[5] << 24, 1) << "the newest action's number";
    EXPECT_EQ(first[10] | first[11] << 8, 65535) << "ping capped";
    EXPECT_EQ(Since(first), 1);
    EXPECT_EQ(Count(first), 1);
    EXPECT_FALSE(Flags(first) & 0x08) << "a delta against the acknowledged action";
    // Without acknowledgements the client repeats its last three actions,
    // the first in full.
    EXPECT_EQ(Since(frames[4]), 5);
    EXPECT_EQ(Count(frames[4]), 3);
    EXPECT_TRUE(Flags(frames[4]) & 0x08);
    // Each of these deltas takes 3 bytes, for the flags, the new duration and the yaw step of 1.
    EXPECT_EQ(frames[4].size(), 15u + 45u + 2u * 3u) << "two small deltas after the full action";
}

TEST_F(Upstream, MultiplesOf100SendInFullAndFillerMakesTheMinimumSize)
{
    client.maxPlayerActionsPassed = 50;
    client.minUpstreamFrameSize = 200;
    // The input never changes, so even 50 actions need only about 15 + 45 + 49 = 109 bytes.
    // Filler, marked by flag 0x20, makes up the rest of the 200.
    for (int i = 1; i < 100; ++i)
    {
        const auto f = Frame(Input(10, 0x02, 0));
        ASSERT_EQ(f.size(), 200u) << i;
        EXPECT_EQ(Flags(f) & 0x20, 0x20);
    }
    const auto hundred = Frame(Input(10, 0x02, 0));
    EXPECT_TRUE(Flags(hundred) & 0x08);
    // A frame already over the minimum goes out as it is.
    client.minUpstreamFrameSize = 20;
    const auto plain = Frame(Input(10, 0x02, 0));
    EXPECT_FALSE(Flags(plain) & 0x20);
}

TEST_F(Upstream, TheServerAppliesEveryActionOnceInOrderDespiteLossAndRepeats)
{
    // All six frames are built before any is read. Each carries up to three actions, so frame 2
    // repeats action 1 and frame 6 repeats 4 and 5; the server has to pass over those it has
    // already applied.
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= 6; ++i)
        frames.push_back(Frame(Input(uint8_t(10 + i), 0x02, int16_t(100 * i), int16_t(i), float(i))));
    EXPECT_TRUE(Read(frames[0]));
    EXPECT_FALSE(Read(frames[0])) << "a repeated frame is stale";
    EXPECT_TRUE(Read(frames[1]));
    // Frames 3 and 4 are lost: frame 5 carries actions 3, 4 and 5.
    EXPECT_TRUE(Read(frames[4]));
    EXPECT_FALSE(Read(frames[3])) << "late";
    EXPECT_TRUE(Read(frames[5]));
    ASSERT_EQ(applied.size(), 6u);
    for (size_t i = 0; i < applied.size(); ++i)
    {
        EXPECT_EQ(applied[i].msec, 11 + i);
        EXPECT_EQ(applied[i].yaw, int16_t(100 * (i + 1)));
        EXPECT_EQ(applied[i].cameraForward[0], float(i + 1));
    }
    EXPECT_EQ(applied[0].cameraPosition[2], 0.0f) << "a delta does not carry the six further values";
    EXPECT_EQ(applied[2].cameraPosition[2], 3.0f) << "a full action does";
    EXPECT_EQ(server.lastPing, client.lastPing);
}

TEST_F(Upstream, FramesBeyondTheClientsLimitsAreRefused)
{
    // A client that announced 3 actions a frame may not send 4.
    client.maxPlayerActionsPassed = 4;
    std::vector<uint8_t> last;
    for (int i = 1; i <= 4; ++i)
        last = Frame(Input(10, 0x02, 0));
    ASSERT_EQ(Count(last), 4);
    EXPECT_FALSE(Read(last));
    EXPECT_TRUE(applied.empty());
    // More actions than it says are unacknowledged.
    auto bad = Frame(Input(10, 0x02, 0));
    bad[12] = 1;
    bad[13] = 0;
    EXPECT_FALSE(Read(bad));
    // Cut short: nothing is applied.
    client.maxPlayerActionsPassed = 3;
    auto cut = Frame(Input(10, 0x02, 0));
    // The first action carried is still whole after the cut, so the empty list below also shows
    // that a frame failing further on applies none of its actions.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(Read(cut));
    EXPECT_TRUE(applied.empty());
    // A peer still loading sends nothing that counts.
    server.state = EStateConnected;
    EXPECT_FALSE(Read(Frame(Input(10, 0x02, 0))));
}

TEST_F(Upstream, AFarJumpInNumbersKeepsTheHistoryBounded)
{
    // Built by hand in the header's field order: newest number 65535, 65535 actions since the
    // acknowledged one, yet a single action carried, in full (flag 0x08).
    UdpMessage m(100);
    m.WriteByte(16);
    m.WriteByte(0x08);
    m.WriteULong(65535);
    m.WriteULong(0);
    m.WriteUShort(10);
    m.WriteUShort(65535);
    m.WriteByte(1);
    WriteFullInput(m, Input(25, 0x02, 0));
    m.EndWriting(true);
    std::vector<uint8_t> bytes(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    // 65534 actions the client no longer sends would each get a frame.
    EXPECT_TRUE(Read(bytes));
    EXPECT_LE(server.actionFrames.size(), size_t(kMaxActionHistory));
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(server.actionFrames.back()->number, 65535u);
}
} // namespace

#include "Entities/Entity.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

namespace
{
// A client that rewinds its pawn to the server's state and replays its
// unacknowledged actions ends where it would have been without the rewind.
TEST_F(Upstream, ReplayingUnacknowledgedActionsRestoresThePrediction)
{
    PhysicsEngine engine;
    engine.stateWithoutEngine = 4;
    PhysicsWorld* world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    kit::BodyDesc d;
    d.shape = kit::CreateBox(kit::Vec3{50, 1, 50});
    d.motion = kit::Motion::Fixed;
    d.filter = 1;
    kit::Body* floor = kit::CreateBody(d);
    kit::Release(d.shape);
    kit::SetPosition(floor, kit::Vec3{0, -1, 0});
    kit::AddBody(world->havokWorld->kitWorld, floor);
    Entity e;
    e.PO[0] = world->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 100, &e, 1.0f, -1, false);
    PawnController* c = e.PO[0]->GetPawnController();
    ASSERT_NE(c, nullptr);
    MoveState acknowledged;
    int16_t velocity[3] = {};
    for (int i = 1; i <= 8; ++i)
    {
        const PlayerInput in = Input(20, 0x02, 0);
        e.PO[0]->MultiPlayerActionNonPhysic(const_cast<PlayerInput*>(&in), true, false);
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        BuildPlayerActionFrame(&client, &in, now += 20, 0, m);
        // The state after action 3 is kept as the one to rewind to, and that action's frame gets a
        // snapshot. This has to follow BuildPlayerActionFrame, which puts the frame at the back of
        // actionFrames.
        if (i == 3)
        {
            acknowledged = c->move;
            std::copy(c->packedVelocity, c->packedVelocity + 3, velocity);
            client.actionFrames.back()->snapshot = std::make_unique<FrameSnapshot>();
        }
    }
    const Float4 predicted = c->move.position;
    c->SetMoveState(acknowledged.position, velocity, acknowledged.stepRise);
    // Actions 4 to 8 come after the frame with the snapshot, hence 5.
    EXPECT_EQ(ReplayUnacknowledgedActions(&client, e.PO[0]), 5);
    EXPECT_FLOAT_EQ(c->move.position.z, predicted.z);
    EXPECT_FLOAT_EQ(c->move.position.y, predicted.y);
    // The pointer is cleared because e lives until the end of the test and must not keep a deleted
    // object.
    delete e.PO[0];
    e.PO[0] = nullptr;
    kit::DestroyBody(floor);
}
} // namespace

/*
 * Checks how movement tweaks travel from server to client and from script to engine. Pack writes a
 * block that starts with its own length, and Unpack reads as many fields as that length covers, so
 * blocks of other lengths still work. A length that cannot be right refuses the whole block and
 * leaves the tweaks and the read position alone, while a bad value in a sound block is dropped or
 * bounded by itself, with a warning. The script tests need GScript running before the engine reads
 * its tables, and they cover bounds as well as switching between sets of player movement values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Physics/PhysicsEngine.h"
#include "Script/Script.h"

namespace
{
std::vector<uint8_t> Packed(const MovementTweaks& t)
{
    // The buffer is larger than the block; GetPos then tells how much Pack wrote, and the rest is
    // cut off.
    std::vector<uint8_t> bytes(256, 0xEE);
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(int32_t(bytes.size())));
    EXPECT_TRUE(t.Pack(m));
    bytes.resize(size_t(m.GetPos()));
    return bytes;
}

// A server set that differs from the defaults in every field.
MovementTweaks ServerSet()
{
    // The numbers lie within the bounds Unpack applies, so they arrive unchanged and without a
    // warning.
    MovementTweaks t;
    t.MultiPlayerMove.PlayerSpeed = 12;
    t.MultiPlayerMove.ShockedTime = 0.3f;
    t.MultiPlayerMove.OnLadderSpeed = 0.9f;
    t.MultiPlayerMove.DecelerationWhenWalking = 0.25f;
    t.MultiPlayerMove.PlayerMoveLeftRightFactor = 0.5f;
    t.GlobalData.Gravity = 30;
    t.PromodePlayerMove.DoubleJump = true;
    t.realisticGamePlayMode = true;
    return t;
}

TEST(TweakBlock, IsOneHundredSixtyFourBytesAndRoundTrips)
{
    const MovementTweaks server = ServerSet();
    std::vector<uint8_t> bytes = Packed(server);
    ASSERT_EQ(164u, bytes.size());
    // The length comes first, low byte first, and counts its own two bytes.
    EXPECT_EQ(164, bytes[0] | bytes[1] << 8);
    MovementTweaks client;
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(int32_t(bytes.size())));
    ASSERT_TRUE(client.Unpack(m));
    EXPECT_EQ(164, m.GetPos());
    EXPECT_EQ(12.0f, client.MultiPlayerMove.PlayerSpeed);
    EXPECT_EQ(30.0f, client.GlobalData.Gravity);
    EXPECT_TRUE(client.PromodePlayerMove.DoubleJump);
    EXPECT_TRUE(client.realisticGamePlayMode);
    EXPECT_EQ(0.5f, client.MultiPlayerMove.PlayerMoveLeftRightFactor);
}

TEST(TweakBlock, ShortAndLongBlocksFromOtherVersions)
{
    const MovementTweaks server = ServerSet();
    // Fields up to 24 take four bytes each after the two of the length, so field 24 covers bytes
    // 94 to 97: a length of 98 takes it, 96 does not. A field that is cut off is left out whole,
    // and reading still stops at the stated length.
    struct Case
    {
        int length;      // the block's own length field
        int bytes;       // bytes in the message
        bool ladder;     // field 24 taken
        bool leftRight;  // field 42 taken
        int endPosition; // where reading stops
    } cases[] = {
        {98, 98, true, false, 98},   // an older sender's block ends after field 24
        {2, 164, false, false, 2},   // sets nothing
        {96, 164, false, false, 96}, // ends inside field 24
        {180, 180, true, true, 180}, // a newer sender: the rest is skipped
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Packed(server);
        // Bytes past the real block become 0x7F, so the 180 case has something unknown to skip.
        // The shorter cases keep the full buffer, and only the size given to the message changes.
        bytes.resize(size_t(std::max(c.bytes, 164)), 0x7F);
        bytes[0] = uint8_t(c.length);
        bytes[1] = uint8_t(c.length >> 8);
        MovementTweaks client;
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(int32_t(c.bytes)));
        ASSERT_TRUE(client.Unpack(m)) << c.length;
        // A field the block does not reach keeps the client's value, here the defaults 0.3 and
        // 1.0.
        EXPECT_EQ(c.ladder ? 0.9f : 0.3f, client.MultiPlayerMove.OnLadderSpeed) << c.length;
        EXPECT_EQ(c.leftRight ? 0.5f : 1.0f, client.MultiPlayerMove.PlayerMoveLeftRightFactor) << c.length;
        // PlayerSpeed is the first field, bytes 2 to 5, so only the block of length 2 misses it
        // and leaves the default 9.
        EXPECT_EQ(c.length >= 6 && c.bytes >= 22 ? 12.0f : 9.0f, client.MultiPlayerMove.PlayerSpeed) << c.length;
        EXPECT_EQ(c.endPosition, m.GetPos()) << c.length;
    }
}

TEST(TweakBlock, BadValuesFromTheNetworkAreRefusedOrBoundedWithAWarningEach)
{
    MovementTweaks server;
    // Pack sends these as they are; the checks happen in Unpack, on the receiving side.
    server.MultiPlayerMove.PlayerSpeed = std::numeric_limits<float>::quiet_NaN();
    server.GlobalData.Gravity = std::numeric_limits<float>::infinity();
    server.MultiPlayerMove.ShockedTime = 0.0f;
    server.MultiPlayerMove.DecelerationWhenWalking = 2.5f;
    server.PlayerMove.IceSlideModifier = 3.0f;
    std::vector<uint8_t> bytes = Packed(server);
    MovementTweaks client;
    // Neither the default 9 nor anything the server sends, so a 7 afterwards proves that the old
    // value was kept.
    client.MultiPlayerMove.PlayerSpeed = 7;
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(int32_t(bytes.size())));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(client.Unpack(m));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(7.0f, client.MultiPlayerMove.PlayerSpeed) << "non-finite dropped";
    EXPECT_EQ(19.62f, client.GlobalData.Gravity);
    // Finite values are pulled to the nearest bound and not dropped: 0 becomes 0.00001, 2.5
    // becomes 1 and 3 becomes 0.1.
    EXPECT_EQ(0.00001f, client.MultiPlayerMove.ShockedTime);
    EXPECT_EQ(1.0f, client.MultiPlayerMove.DecelerationWhenWalking);
    EXPECT_EQ(0.1f, client.PlayerMove.IceSlideModifier);
    for (const char* name : {"MultiPlayerMove.PlayerSpeed", "GlobalData.Gravity", "MultiPlayerMove.ShockedTime",
                             "MultiPlayerMove.DecelerationWhenWalking", "PlayerMove.IceSlideModifier"})
    {
        const size_t at = said.find(name);
        ASSERT_NE(std::string::npos, at) << name << " in " << said;
        // The last WARNING before the name must sit at the start of the name's own line: just
        // after the previous newline, or at 0 on the first line.
        EXPECT_EQ(said.rfind("WARNING", at), said.rfind('\n', at) == std::string::npos ? 0 : said.rfind('\n', at) + 1)
            << "one WARNING line names " << name;
        EXPECT_EQ(std::string::npos, said.find(name, at + 1)) << name << " named once";
    }
    // One line for each of the five bad fields, and none for the fields that were fine.
    EXPECT_EQ(5, std::count(said.begin(), said.end(), '\n')) << said;

    // A good block says nothing.
    std::vector<uint8_t> good = Packed(ServerSet());
    UdpMessage g(reinterpret_cast<char*>(good.data()), int(int32_t(good.size())));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(client.Unpack(g));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    std::vector<uint8_t> room(100);
    UdpMessage small(reinterpret_cast<char*>(room.data()), int(100));
    // The block needs 164 bytes and the message has 100. Pack has to find this out before its
    // first write, or half a block would stay in the message.
    EXPECT_FALSE(server.Pack(small)) << "no room, nothing written";
    EXPECT_EQ(0, small.GetPos());
}

TEST(TweakBlock, ADamagedBlockIsRefusedWholeAndTheTweaksStay)
{
    const std::vector<uint8_t> block = Packed(ServerSet());
    // A block is accepted only if its length is at least 2 and length plus trailing fits the
    // message. In the last case 164 fits into 168, but 164 + 8 = 172 does not.
    struct Case
    {
        const char* what;
        int length;   // the block's own length field
        int bytes;    // bytes in the message
        int trailing; // bytes that must follow the block
    } cases[] = {
        {"not even the length", 164, 1, 0},
        {"a length below its own field", 0, 164, 0},
        {"a length of one", 1, 164, 0},
        {"a length past the message", 164, 100, 0},
        {"a length one past the message", 165, 164, 0},
        {"a length that runs into what follows it", 164, 168, 8},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = block;
        // The buffer is longer than any of the messages, so Unpack has to go by the message's size
        // and not by what lies in memory.
        bytes.resize(200, 0);
        bytes[0] = uint8_t(c.length);
        bytes[1] = uint8_t(c.length >> 8);
        MovementTweaks client;
        client.MultiPlayerMove.PlayerSpeed = 7;
        const MovementTweaks before = client;
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(int32_t(c.bytes)));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(client.Unpack(m, c.trailing)) << c.what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0, std::memcmp(&before.MultiPlayerMove, &client.MultiPlayerMove, sizeof before.MultiPlayerMove))
            << c.what;
        EXPECT_EQ(before.GlobalData.Gravity, client.GlobalData.Gravity) << c.what;
        // The position does not move past the length field either, so a refused block counts as
        // unread.
        EXPECT_EQ(0, m.GetPos()) << c.what;
        // rfind with position 0 finds the word only at the very start, so this means "begins with
        // WARNING".
        EXPECT_EQ(0u, said.rfind("WARNING", 0)) << c.what << ": " << said;
        EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << c.what << ": " << said;
    }
    // The same block with room for what follows it is read.
    std::vector<uint8_t> bytes = block;
    bytes.resize(172, 0);
    MovementTweaks client;
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(172));
    EXPECT_TRUE(client.Unpack(m, 8));
    EXPECT_EQ(12.0f, client.MultiPlayerMove.PlayerSpeed);
    // Reading stops at the end of the block and leaves the 8 trailing bytes to whoever reads next.
    EXPECT_EQ(164, m.GetPos());
}

class ScriptTweaks : public ::testing::Test
{
protected:
    // GScript is global, so each test starts and releases it to keep its tables from reaching the
    // next one.
    void SetUp() override { ASSERT_TRUE(GScript.Init()); }
    void TearDown() override { GScript.Release(); }
};

TEST_F(ScriptTweaks, ReadersClampAndChangeSetsSwap)
{
    GScript.DoString("Tweak = { PlayerMove = { ShockedTime = 0, PlayerSpeed = 11, OnLadderSpeed = 0.7 },"
                     " MechPlayerMove = { PlayerSpeed = 4, ShockedTime = 0, OnLadderSpeed = 5 },"
                     " MultiPlayerMove = { DecelerationWhenWalking = 2.5, ShockedTime = -1 },"
                     " Underwater = { RaiseLinear = 0.5 }, GlobalData = { Gravity = 'heavy' } }"
                     " Cfg = { NetcodeEnemyPredictionInterpolationFactor = 3 }");
    // The engine starts with its defaults; values missing from the script or of the wrong type
    // leave them in place.
    PhysicsEngine e;
    e.GetTweaksFromScript();
    EXPECT_EQ(0.00001f, e.PlayerMove.ShockedTime);
    EXPECT_EQ(11.0f, e.lastAppliedPlayerSpeed);
    EXPECT_EQ(1.0f, e.MultiPlayerMove.DecelerationWhenWalking);
    EXPECT_EQ(0.00001f, e.MultiPlayerMove.ShockedTime);
    // The script gave 0.5, so 1 is a lower bound here, while the factor 3 from Cfg is cut down to
    // 1.
    EXPECT_EQ(1.0f, e.Underwater.RaiseLinear);
    EXPECT_EQ(19.62f, e.GlobalData.Gravity) << "a value of another type keeps the current one";
    EXPECT_EQ(1.0f, e.Cfg.NetcodeEnemyPredictionInterpolationFactor);

    // Set 1 copies only some mech values over PlayerMove: speed and ShockedTime change, while
    // OnLadderSpeed keeps the 0.7 read before. lastAppliedPlayerSpeed stays at 11, so it does not
    // follow a change of set.
    e.ChangePMTweaksFromScript(1);
    EXPECT_EQ(4.0f, e.PlayerMove.PlayerSpeed);
    EXPECT_EQ(0.0f, e.PlayerMove.ShockedTime) << "no clamp when changing sets";
    EXPECT_EQ(0.7f, e.PlayerMove.OnLadderSpeed) << "not from the mech set";
    EXPECT_EQ(11.0f, e.lastAppliedPlayerSpeed);
    // Set 2 leaves the mech speed in place; only set 0 brings back the 11 of the script's
    // PlayerMove table.
    e.ChangePMTweaksFromScript(2);
    EXPECT_EQ(4.0f, e.PlayerMove.PlayerSpeed);
    e.ChangePMTweaksFromScript(0);
    EXPECT_EQ(11.0f, e.PlayerMove.PlayerSpeed);
}
} // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Math/Vector.h"
#include "Physics/Pawns/MovementRecording.h"

namespace fs = std::filesystem;

namespace
{
// A stand-in controller: each command moves it msec millimetres along x.
class Replayed : public MovementReplayTarget
{
public:
    void RunRecordedCommand(const MovementCommand& c) override
    {
        commands.push_back(c);
        state.position[0] += 0.001f * float(c.msec);
    }
    MovementState GetMovementState() const override { return state; }
    void SetMovementState(const MovementState& s) override
    {
        state = s;
        ++states;
    }
    std::vector<MovementCommand> commands;
    MovementState state;
    int states = 0;
};

class MovementRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ghmoveXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Bytes(const std::string& name)
    {
        std::ifstream in(dir + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }
    static MovementState State(float x, float y, float z, uint32_t change)
    {
        MovementState s;
        s.position[0] = x;
        s.position[1] = y;
        s.position[2] = z;
        s.packedVelocity[0] = -32767;
        s.speedMm = 9000;
        s.shockMs = 300;
        s.onGround = 1;
        s.airButtons = 0x12;
        s.lastMoveButtons = 0x80000002u;
        s.changeCount = change;
        return s;
    }
    // Records n commands, each with the state it left.
    void Record(MovementRecorder& r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            MovementCommand c;
            c.msec = uint8_t(15 + i);
            c.buttons = 0x20u | uint32_t(i);
            c.yaw = int16_t(-32000 + i);
            c.pitch = int16_t(100 * i);
            r.WriteCommand(c);
            r.WriteState(State(1.0f + float(i), 2, 3, uint32_t(i)));
        }
    }
    std::string dir;
};

// Three commands and their states, then the end: 3 x (10 + 47) + 1 bytes,
// and a replay runs the same commands and ends on the same state.
TEST_F(MovementRecording, RecordsAndReplaysCommandsAndStates)
{
    const std::string name = dir + "movement.bin";
    {
        MovementRecorder r;
        ASSERT_TRUE(r.Start(name.c_str()));
        Record(r, 3);
    } // the controller goes: the recording ends
    const std::string bytes = Bytes("movement.bin");
    ASSERT_EQ(172u, bytes.size());
    EXPECT_EQ(char(0xBA), bytes[0]);
    EXPECT_EQ(char(0xAB), bytes[10]);
    EXPECT_EQ(char(0), bytes.back());

    MovementRecorder player;
    Replayed target;
    EXPECT_EQ(6, player.Play(name.c_str(), target));
    ASSERT_EQ(3u, target.commands.size());
    EXPECT_EQ(17, target.commands[2].msec);
    EXPECT_EQ(0x22u, target.commands[2].buttons);
    EXPECT_EQ(-31998, target.commands[2].yaw);
    EXPECT_EQ(200, target.commands[2].pitch);
    EXPECT_EQ(3, target.states);
    EXPECT_EQ(3.0f, target.state.position[0]);
    EXPECT_EQ(-32767, target.state.packedVelocity[0]);
    EXPECT_EQ(0x80000002u, target.state.lastMoveButtons);
    EXPECT_EQ(2u, target.state.changeCount);
}

// A recorded position is put in place only when it is more than 0.001 away
// on some axis; a state's other members always are.
TEST_F(MovementRecording, RecordedPositionReplacesOnlyAFarOne)
{
    struct Case
    {
        Vector from;
        bool replaced;
    } cases[] = {{Vector(10.0005f, 19.9995f, 30.0005f), false}, {Vector(10, 20.002f, 30), true}};
    for (const Case& c : cases)
    {
        const std::string name = dir + "one.bin";
        {
            MovementRecorder r;
            ASSERT_TRUE(r.Start(name.c_str()));
            r.WriteState(State(10, 20, 30, 7));
        }
        Replayed target;
        target.state.position[0] = c.from.x;
        target.state.position[1] = c.from.y;
        target.state.position[2] = c.from.z;
        MovementRecorder().Play(name.c_str(), target);
        EXPECT_EQ(c.replaced ? 20.0f : c.from.y, target.state.position[1]);
        EXPECT_EQ(7u, target.state.changeCount);
    }
}

// Starting a second recording ends the first with its end tag (it was left
// open and unterminated); playing ends an open recording first, so the
// commands recorded so far replay.
TEST_F(MovementRecording, ASecondRecordingOrAReplayEndsTheOpenOne)
{
    const std::string first = dir + "first.bin", second = dir + "second.bin";
    MovementRecorder r;
    ASSERT_TRUE(r.Start(first.c_str()));
    Record(r, 1);
    ASSERT_TRUE(r.Start(second.c_str()));
    EXPECT_EQ(58u, Bytes("first.bin").size());
    EXPECT_EQ(char(0), Bytes("first.bin").back());
    Record(r, 2);
    Replayed target;
    EXPECT_EQ(4, r.Play(second.c_str(), target));
    EXPECT_FALSE(r.IsRecording());
    EXPECT_EQ(115u, Bytes("second.bin").size());
    EXPECT_EQ(2u, target.commands.size());
}

// Files that are not whole recordings: nothing is applied past their end,
// and a state that would put the pawn outside the world is refused.
TEST_F(MovementRecording, DamagedFilesApplyOnlyWholeSoundRecords)
{
    const std::string whole = dir + "whole.bin";
    {
        MovementRecorder r;
        ASSERT_TRUE(r.Start(whole.c_str()));
        Record(r, 2);
    }
    const std::string bytes = Bytes("whole.bin");
    auto badState = [&](float x) {
        std::string s = bytes.substr(0, 57);
        float f = x;
        s.replace(10 + 1 + 7, 4, reinterpret_cast<const char*>(&f), 4); // position x of the first state
        return s + bytes.substr(57);
    };
    struct Case
    {
        const char* what;
        std::string file;
        int applied;
        size_t commands;
    } cases[] = {
        {"only the end tag", std::string(1, '\0'), 0, 0},
        {"empty", "", 0, 0},
        {"no end tag", bytes.substr(0, bytes.size() - 1), 4, 2},
        {"a state cut off", bytes.substr(0, 57 + 10 + 20), 3, 2},
        {"a command cut off", bytes.substr(0, 57 + 5), 2, 1},
        {"a command without the next tag", bytes.substr(0, 10), 1, 1},
        {"a state outside the world", badState(1600.0f), 3, 2},
        {"a state at no number", badState(std::numeric_limits<float>::quiet_NaN()), 3, 2},
        {"a state at infinity", badState(-std::numeric_limits<float>::infinity()), 3, 2},
    };
    for (const Case& c : cases)
    {
        Write("bad.bin", c.file);
        Replayed target;
        EXPECT_EQ(c.applied, MovementRecorder().Play((dir + "bad.bin").c_str(), target)) << c.what;
        EXPECT_EQ(c.commands, target.commands.size()) << c.what;
        EXPECT_TRUE(std::isfinite(target.state.position[0])) << c.what;
        EXPECT_LE(std::fabs(target.state.position[0]), MovementRecord::WorldHalfSize) << c.what;
    }
    Replayed target;
    EXPECT_EQ(0, MovementRecorder().Play((dir + "missing.bin").c_str(), target));
    EXPECT_FALSE(MovementRecorder().Start((dir + "no/such/folder/x.bin").c_str()));
}
} // namespace

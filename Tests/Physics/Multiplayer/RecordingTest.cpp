// A multiplayer pawn's movement recording: the controller records each
// command with the state it left, replays a recording through its own
// command path, and a run recorded in one process replays bit for bit in
// another.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Physics/Multiplayer/ControllerFixture.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Math/Random.h"

extern char** environ;

namespace
{
constexpr uint32_t kForward = 0x02, kRight = 0x08, kJump = 0x20;
constexpr const char* kRecordTo = "GH_MOVEMENT_RECORD_TO";

// The records of a file as written: a target that takes every state as it
// stands (its own position is far from any recorded one).
struct Written : MovementReplayTarget
{
    std::vector<MovementCommand> commands;
    std::vector<MovementState> states;
    void RunRecordedCommand(const MovementCommand& c) override { commands.push_back(c); }
    MovementState GetMovementState() const override
    {
        MovementState s;
        s.position[0] = s.position[1] = s.position[2] = 1e30f;
        return s;
    }
    void SetMovementState(const MovementState& s) override { states.push_back(s); }
};

Written ReadRecording(const std::string& path)
{
    Written w;
    GFile* f = GFileMan.CreateFileReader(path.c_str(), "rb");
    if (f)
    {
        MovementRecord::Play(*f, w);
        GFileMan.Close(f);
    }
    return w;
}

bool Identical(const MovementState& a, const MovementState& b)
{
    return a == b && std::memcmp(a.position, b.position, sizeof a.position) == 0;
}

// Drives a controller through a replay and keeps, for each recorded state,
// whether the replayed one was already the same, bit for bit.
struct Compared : MovementReplayTarget
{
    PawnController& c;
    std::vector<MovementState> recorded;
    size_t next = 0;
    int differing = -1; // the first state that differed
    explicit Compared(PawnController& controller) : c(controller) {}
    void RunRecordedCommand(const MovementCommand& m) override { c.RunRecordedCommand(m); }
    MovementState GetMovementState() const override { return c.GetMovementState(); }
    void SetMovementState(const MovementState& s) override
    {
        if (differing < 0 && (next >= recorded.size() || !Identical(c.GetMovementState(), recorded[next])))
            differing = int(next);
        ++next;
        c.SetMovementState(s);
    }
};

size_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}).size();
}

class Recording : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        dir = std::filesystem::absolute("recording." + std::to_string(getpid())).string() + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    // A floor, a low step to climb, a wall to run into.
    void Course()
    {
        Floor();
        FixedBox(Vector(0, 0.25f, 8), Vector(3, 0.25f, 3));
        FixedBox(Vector(0, 1.5f, 14), Vector(6, 1.5f, 1));
    }
    // A scripted run on the bot's path: walking, strafing, turning and
    // jumping, in frame times of a varying frame rate.
    void Run(PhysicsObject* po, int commands)
    {
        uint32_t seed = 2024;
        for (int i = 0; i < commands; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            uint32_t buttons = kForward;
            if ((seed >> 20) % 5 == 0)
                buttons |= kJump;
            if ((seed >> 12) % 4 == 0)
                buttons |= kRight;
            const float yaw = 0.4f * std::sin(float(i) * 0.05f);
            const float seconds = 0.008f + float((seed >> 8) % 30) * 0.001f;
            po->actionBits = buttons;
            po->MultiPlayerActionNonPhysic(yaw, 0.1f, seconds);
        }
    }
    std::string dir;
};

TEST_F(Recording, EachCommandIsRecordedBeforeItsStepAndItsStateAfter)
{
    Course();
    const std::string path = dir + "movement.bin";
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    ASSERT_TRUE(C(po)->StartMovementRecording(path.c_str()));
    std::vector<MovementState> after;
    const uint32_t buttons[] = {kForward, kForward | kJump, 0};
    for (uint32_t b : buttons)
    {
        Command(po, 20, b, 1234);
        after.push_back(C(po)->GetMovementState());
    }
    EXPECT_TRUE(C(po)->IsRecording());
    EXPECT_LT(FileSize(path), 172u) << "the end is written when the recording ends";
    delete po;
    entities.back()->PO[0] = nullptr;
    EXPECT_EQ(172u, FileSize(path)) << "3 x (10 + 47) bytes and the end tag once the controller is gone";

    const Written w = ReadRecording(path);
    ASSERT_EQ(3u, w.commands.size());
    ASSERT_EQ(3u, w.states.size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(20, w.commands[i].msec) << i;
        EXPECT_EQ(buttons[i], w.commands[i].buttons) << "the command as it went into the step";
        EXPECT_EQ(1234, w.commands[i].yaw);
        EXPECT_TRUE(Identical(after[i], w.states[i])) << "the state the step left, " << i;
    }
    EXPECT_NE(w.states[0].position[2], w.states[2].position[2]) << "the pawn moved";
}

// Playing a recording runs its commands on the local path again and puts
// each recorded state in place; a recording still open is ended first, so
// recording and playing one name replays what was recorded so far.
TEST_F(Recording, PlayingEndsTheOpenRecordingAndReplaysIt)
{
    Course();
    const std::string path = dir + "movement.bin";
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    for (int i = 0; i < 10; ++i)
        Command(po, 25, 0); // stands
    const MovementState start = C(po)->GetMovementState();
    ASSERT_TRUE(C(po)->StartMovementRecording(path.c_str()));
    Run(po, 80);
    const MovementState end = C(po)->GetMovementState();
    ASSERT_GT(end.position[2], start.position[2] + 3.0f);

    C(po)->SetMovementState(start);
    ASSERT_TRUE(C(po)->SetPosition(Float4{start.position[0], start.position[1], start.position[2], 0}));
    C(po)->SetMovementState(start); // the position setter counts a change
    EXPECT_EQ(160, C(po)->PlayMovementRecording(path.c_str()));
    EXPECT_FALSE(C(po)->IsRecording());
    // Members outside the records (the camera smoothing, the last free
    // place) started over, so positions may lie within the slack.
    MovementState got = C(po)->GetMovementState();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(end.position[i], got.position[i], 0.001f) << i;
    std::memcpy(got.position, end.position, sizeof got.position);
    EXPECT_TRUE(end == got) << "the recorded members are in place";
    const kit::Vec3 body = kit::GetPosition(static_cast<kit::Body*>(po->GetHavokBody()));
    EXPECT_NEAR(end.position[2], body.z, 0.001f) << "the body stands where the replayed commands left it";

    // Played again without a recording open: the file is kept as it was.
    const size_t bytes = FileSize(path);
    EXPECT_EQ(160, C(po)->PlayMovementRecording(path.c_str()));
    EXPECT_EQ(bytes, FileSize(path));
    EXPECT_EQ(0, C(po)->PlayMovementRecording((dir + "missing.bin").c_str()));
    EXPECT_FALSE(C(po)->StartMovementRecording((dir + "no/such/folder/movement.bin").c_str()));
    EXPECT_FALSE(C(po)->IsRecording());
}

// Started by the test below in a process of its own: records the run.
TEST_F(Recording, DISABLED_RecordARunForAnotherProcess)
{
    const char* to = std::getenv(kRecordTo);
    ASSERT_NE(nullptr, to);
    Course();
    GSRand(7);
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    ASSERT_TRUE(C(po)->StartMovementRecording(to));
    Run(po, 400);
    delete po;
    entities.back()->PO[0] = nullptr;
}

// The run is recorded by a second process of this program; replayed here,
// every command leaves the state it left there, bit for bit, before the
// recorded one is put in place.
TEST_F(Recording, ARunRecordedInAnotherProcessReplaysBitForBit)
{
    const std::string path = dir + "movement.bin";
    const std::string env = std::string(kRecordTo) + "=" + path;
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=Recording.DISABLED_RecordARunForAnotherProcess"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kRecordTo, std::strlen(kRecordTo)) != 0)
            envp.push_back(*e);
    std::string envCopy = env;
    envp.push_back(envCopy.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording process failed";

    Compared replay(*C([&] {
        Course();
        GSRand(7);
        return Pawn(Vector(0, 0.2f, 0));
    }()));
    const Written w = ReadRecording(path);
    ASSERT_EQ(400u, w.commands.size());
    ASSERT_EQ(400u, w.states.size());
    replay.recorded = w.states;
    int jumps = 0;
    for (const MovementCommand& c : w.commands)
        jumps += (c.buttons & kJump) != 0;
    EXPECT_GT(jumps, 20);
    EXPECT_GT(w.states.back().position[2], 10.0f) << "the run reached the wall";

    GFile* f = GFileMan.CreateFileReader(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(800, MovementRecord::Play(*f, replay));
    GFileMan.Close(f);
    EXPECT_EQ(-1, replay.differing) << "first state that differed from the other process's";
    EXPECT_TRUE(Identical(w.states.back(), replay.c.GetMovementState()));
}
} // namespace

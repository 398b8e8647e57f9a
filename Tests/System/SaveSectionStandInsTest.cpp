// The save-game stand-ins of parts that cannot write their state yet: a
// save succeeds only while they hold nothing it would have to carry. Each
// case goes when its part's own section writer replaces the stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/System/SaveGame.h"
#include "Entities/Entity.h"
#include "Navigation/Pathfinder2.h"
#include "Platform/Window/MessageBox.h"
#include "World/World.h"

namespace
{
struct StandIns : ::testing::Test
{
    void SetUp() override
    {
        SetMessageBoxServerProcess(true);
        ASSERT_TRUE(file.OpenBlock(block, 0, sizeof block, false));
    }
    void TearDown() override { SetMessageBoxServerProcess(false); }

    // Runs the writer with standard error captured; returns what it said.
    template <typename F>
    std::string Said(F&& writer, bool& result)
    {
        testing::internal::CaptureStderr();
        result = writer(&file);
        return testing::internal::GetCapturedStderr();
    }

    unsigned char block[256] = {};
    GMemFile file;
};

TEST_F(StandIns, EmptyPartsSaveAndPartsWithStateFailTheSave)
{
    Pathfinder2 paths;
    struct Case
    {
        char const* what;
        std::function<bool(GFile*)> write;
        std::function<void()> addState;
        char const* message;
    } const cases[] = {
        {"waypoints", [&](GFile* f) { return paths.SavePathfinding(f); }, [&] { paths.SetCount = 1; },
         "Save Game: The game cannot be saved: the waypoint sets cannot be saved yet."},
    };
    for (Case const& c : cases)
    {
        bool ok = false;
        EXPECT_EQ("", Said(c.write, ok)) << c.what;
        EXPECT_TRUE(ok) << c.what << ": nothing to carry, the empty section is a true save";
        c.addState();
        EXPECT_NE(std::string::npos, Said(c.write, ok).find(c.message)) << c.what;
        EXPECT_FALSE(ok) << c.what << ": state it cannot write fails the save";
    }
    EXPECT_EQ(0, file.GetSize()) << "stand-ins write nothing";
}

TEST_F(StandIns, TheWorldWritesItsEntityBlockWhereTheStandInStood)
{
    World world;
    SaveGame save;
    save.Register(SaveGame::Entities, [&](GFile* f) { return world.SaveEntities(f); }, nullptr);
    // Plain entities come back with the level: the block lists none.
    world.CreateEntity(EntityKindPlain, "", "crate", 1.0f, false, 0);
    bool ok = false;
    Said([&](GFile* f) { return save.Write(f); }, ok);
    EXPECT_TRUE(ok);
    const unsigned char* end = block + file.GetSize() - 9; // the entity block is the last section written
    EXPECT_EQ(std::string("\x45\x5E\0\0\0\0\0\0\0", 9), std::string(reinterpret_cast<const char*>(end), 9));
}
} // namespace

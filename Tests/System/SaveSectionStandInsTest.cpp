// The save-game stand-ins of parts that cannot write their state yet: a
// save succeeds only while they hold nothing it would have to carry. Each
// case goes when its part's own section writer replaces the stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/System/SaveGame.h"
#include "Entities/Entity.h"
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

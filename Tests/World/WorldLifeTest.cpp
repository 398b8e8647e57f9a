#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Entities/Environment.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// An engine with a bare device, so that the world makes environments.
class WithDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
    }
    void TearDown() override
    {
        delete GEngine->world;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    World& world() { return *GEngine->world; }
    std::vector<std::string> EnvironmentNames()
    {
        std::vector<std::string> out;
        for (int i = 0; i < world().environments.count; ++i)
        {
            Environment* e = world().environments.data[i];
            out.push_back(e ? std::string(e->GetName().AsChar()) : std::string("<empty>"));
        }
        return out;
    }
};

using EnvironmentOrder = WithDevice;

TEST_F(EnvironmentOrder, NewEnvironmentsAreSortedByNameCaseIgnoredUnnamedFirst)
{
    for (char const* n : {"cave", "", "Attic", "bridge"})
        ASSERT_TRUE(world().CreateEntity(EntityKindEnvironment, nullptr, n, 1.0f, false, -1));
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"", "Attic", "bridge", "cave"}));
    // The kind slots follow the moves, so deleting clears the right slot.
    for (int i = 0; i < world().environments.count; ++i)
        EXPECT_EQ(world().GetKindSlot(world().environments.data[i]), i);
}

TEST_F(EnvironmentOrder, EmptySlotsStayWhereTheyAre)
{
    std::vector<Entity*> made;
    for (char const* n : {"omega", "gamma", "beta", "alpha"})
        made.push_back(world().CreateEntity(EntityKindEnvironment, nullptr, n, 1.0f, false, -1));
    ASSERT_EQ(EnvironmentNames(), (std::vector<std::string>{"alpha", "beta", "gamma", "omega"}));
    world().DeleteEntity(made[3]); // alpha, slot 0
    world().DeleteEntity(made[1]); // gamma, slot 2
    // The new one takes the first free slot; the sort passes the other by.
    Entity* zeta = world().CreateEntity(EntityKindEnvironment, nullptr, "zeta", 1.0f, false, -1);
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"beta", "omega", "<empty>", "zeta"}));
    EXPECT_EQ(world().GetKindSlot(zeta), 3);
    world().DeleteEntity(zeta);
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"beta", "omega", "<empty>", "<empty>"}));
}
} // namespace

#include <gtest/gtest.h>

#include <string>

#include "Entities/Light.h"
#include "World/Meshes/WorldMesh.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// An engine whose world can make lights (a bare device), with a level of two
// portals, two anti-portals and two death zones.
class WorldSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
        BuildLevel(*GEngine->world);
    }
    void TearDown() override
    {
        delete GEngine->world;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    static void BuildLevel(World& w)
    {
        for (char const* n : {"door", "gate"})
        {
            Portal* p = new Portal;
            p->SetName(String(n));
            w.portals.Add(p);
        }
        for (char const* n : {"pillar", "wall"})
        {
            AntiPortal* a = new AntiPortal;
            a->SetName(String(n));
            w.antiPortals.Add(a);
        }
        for (char const* n : {"pit", "lava"})
        {
            Zone* z = new Zone;
            z->SetName(String(n));
            w.deathZones.Add(z);
        }
    }
    World& world() { return *GEngine->world; }
    std::string SaveAll()
    {
        MemWriter w;
        EXPECT_TRUE(world().SaveGlasses(&w.file));
        EXPECT_TRUE(world().SaveEntities(&w.file));
        EXPECT_TRUE(world().SavePortalState(&w.file));
        EXPECT_TRUE(world().SaveZoneState(&w.file));
        return w.Bytes();
    }
    bool LoadAll(std::string& bytes)
    {
        MemReader r(bytes);
        return world().LoadGlasses(&r.file) && world().LoadEntities(&r.file) && world().LoadPortalState(&r.file) &&
               world().LoadZoneState(&r.file);
    }
    // A fresh world with the same level, as a release and reload gives.
    void Reload()
    {
        delete GEngine->world;
        GEngine->world = new World;
        BuildLevel(world());
    }
    int Entities()
    {
        int n = 0;
        for (int i = 1; i < world().entities.count; ++i)
            n += world().entities[i] != nullptr;
        return n;
    }
};
} // namespace

TEST_F(WorldSave, AnEmptyWorldsEntityBlockIsNineBytes)
{
    MemWriter w;
    ASSERT_TRUE(world().SaveEntities(&w.file));
    EXPECT_EQ(std::string("\x45\x5E\0\0\0\0\0\0\0", 9), w.Bytes());
    Entity* plain = world().CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world().AddEntity(plain); // plain entities come back with the level
    MemWriter again;
    ASSERT_TRUE(world().SaveEntities(&again.file));
    EXPECT_EQ(9, static_cast<int>(again.Bytes().size()));
}

// A mesh of the level's object package comes back with the level (loading
// the save over the rebuilt level would find its id taken); a mesh made
// while the game runs is saved.
TEST_F(WorldSave, MeshesThatCameWithTheLevelAreNotSaved)
{
    WorldMesh* level = new WorldMesh;
    level->meshNumber = 3; // as the level's loading numbers its meshes
    world().AddEntity(level);
    WorldMesh* made = new WorldMesh;
    world().AddEntity(made);
    MemWriter w;
    ASSERT_TRUE(world().SaveEntities(&w.file));
    const std::string b = w.Bytes();
    ASSERT_GE(b.size(), 9u);
    EXPECT_EQ(1, static_cast<int>(static_cast<unsigned char>(b[5]))) << "only the mesh made at run time";
}

TEST_F(WorldSave, ALevelSavedAndLoadedAgainSavesTheSameBytes)
{
    Light* lamp = static_cast<Light*>(world().CreateEntity(EntityKindLight, "lamp.dat", "lamp", 1, false, 0));
    Light* spark = static_cast<Light*>(world().CreateEntity(EntityKindLight, nullptr, "spark", 1, false, 0));
    Light* stored = static_cast<Light*>(world().CreateEntity(EntityKindLight, nullptr, "stored", 1, false, 0));
    world().AddEntity(lamp);
    world().AddEntity(spark);
    lamp->SetType(Light::TypePoint);
    lamp->SetPosition(Vector(4, 5, 6));
    lamp->EnableDynamic(true);
    spark->SetPosition(Vector(1, 0, 0));
    lamp->RegisterChild(spark, true, -1);
    spark->UpdateTransform(true);
    world().demonFX = true;
    world().portals[1]->Flags |= Portal::FlagDisabled;
    world().antiPortals[0]->Disabled = true;
    world().deathZones[1]->SetEnabled(false);
    const Vector sparkAt = spark->GetWorldPosition();
    const int ids[3] = {lamp->Id, spark->Id, stored->Id};
    std::string bytes = SaveAll();

    Reload();
    ASSERT_TRUE(LoadAll(bytes));
    Entity* l = world().GetEntityByIndex(ids[0]);
    Entity* s = world().GetEntityByIndex(ids[1]);
    Entity* st = world().GetEntityByIndex(ids[2]);
    ASSERT_TRUE(l && s && st);
    EXPECT_STREQ("lamp", l->GetName().AsChar());
    EXPECT_EQ(l, s->parent);
    EXPECT_EQ(sparkAt, s->GetWorldPosition());
    EXPECT_EQ(&world(), l->world);
    EXPECT_EQ(nullptr, st->world); // saved while out of the world
    EXPECT_EQ(l, world().dynamicLights[static_cast<Light*>(l)->dynamicIndex]);
    EXPECT_TRUE(world().demonFX);
    EXPECT_FALSE(world().IsPortalEnabled("gate"));
    EXPECT_FALSE(world().IsAntiPortalEnabled("pillar"));
    EXPECT_FALSE(world().deathZones[1]->IsEnabled());
    EXPECT_EQ(bytes, SaveAll());
}

TEST_F(WorldSave, ABlockThatDoesNotFitLeavesTheWorldAsItWas)
{
    for (int i = 0; i < 3; ++i)
        world().AddEntity(world().CreateEntity(EntityKindLight, nullptr, "lamp", 1, false, 0));
    std::string bytes = SaveAll();
    const size_t entityEnd = bytes.size() - (4 + 2 + 4 + 2) - (4 + 2);
    for (size_t cut = 4; cut < entityEnd; cut += 5)
    {
        Reload();
        std::string part = bytes.substr(0, cut);
        EXPECT_FALSE(LoadAll(part)) << cut;
        EXPECT_EQ(0, Entities()) << cut;
        EXPECT_EQ(nullptr, world().firstEntity) << cut;
    }

    // Portal and zone blocks that do not fit the level change nothing.
    Reload();
    const struct
    {
        std::string block;
        bool portals;
    } refused[] = {
        {std::string("\3\0\0\0\1\1\1\2\0\0\0\1\1", 13), true},     // more portals than the level
        {std::string("\2\0\0\0\1\1\1\0\0\0\1", 11), true},         // another anti-portal count
        {std::string("\2\0\0\0\1\1\2\0\0\0\1", 11), true},         // cut short
        {std::string("\xFF\xFF\xFF\x7F\1", 5), true},              // a count beyond the bytes
        {std::string("\3\0\0\0\0\0\0", 7), false},                 // more death zones
        {std::string("\2\0\0\0\0", 5), false},                     // cut short
    };
    for (const auto& c : refused)
    {
        std::string b = c.block;
        MemReader r(b);
        EXPECT_FALSE(c.portals ? world().LoadPortalState(&r.file) : world().LoadZoneState(&r.file));
        EXPECT_TRUE(world().IsPortalEnabled("door"));
        EXPECT_TRUE(world().IsAntiPortalEnabled("pillar"));
        EXPECT_TRUE(world().deathZones[0]->IsEnabled());
    }
    // Fewer portals than the level: the first ones are set, the rest kept.
    std::string fewer("\1\0\0\0\1\2\0\0\0\0\0", 11);
    MemReader r(fewer);
    EXPECT_TRUE(world().LoadPortalState(&r.file));
    EXPECT_FALSE(world().IsPortalEnabled("door"));
    EXPECT_TRUE(world().IsPortalEnabled("gate"));
}

TEST_F(WorldSave, AnEntityKindWithoutItsOwnRecordFailsTheSaveRatherThanVanish)
{
    // A model whose class is the plain entity, as before models existed.
    Entity* standIn = world().CreateEntity(EntityKindPlain, nullptr, "player", 1, false, 0);
    ASSERT_NE(nullptr, standIn);
    standIn->Kind = EntityKindModel;
    world().AddEntity(standIn);
    MemWriter w;
    EXPECT_FALSE(world().SaveEntities(&w.file));
}

TEST_F(WorldSave, GlassBlocksListNoPanes)
{
    MemWriter w;
    ASSERT_TRUE(world().SaveGlasses(&w.file));
    EXPECT_EQ(std::string("\0\0\0\0", 4), w.Bytes());
    std::string one("\1\0\0\0", 4);
    MemReader r(one);
    EXPECT_FALSE(world().LoadGlasses(&r.file));
}

TEST_F(WorldSave, RecordsWithoutAnIdNeverHoldTwoSlots)
{
    Light* lamp = static_cast<Light*>(world().CreateEntity(EntityKindLight, nullptr, "lamp", 1, false, 0));
    const int id = lamp->Id;
    MemWriter w;
    ASSERT_TRUE(lamp->SaveEntity(&w.file));
    std::string bytes = w.Bytes();
    // The common record's id follows the light's magic and the common magic.
    const size_t at = bytes.find(std::string("\xA0\x5E\x53\x5E", 4)) + 4;
    ASSERT_EQ(id, bytes[at]);
    bytes[at] = 0;
    MemReader r(bytes);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    ASSERT_TRUE(lamp->LoadEntity(&r.file));
    EXPECT_EQ(nullptr, world().GetEntityByIndex(id));
    world().AddEntity(lamp);
    int slots = 0;
    for (int i = 1; i < world().entities.count; ++i)
        slots += world().entities[i] == lamp;
    EXPECT_EQ(1, slots);

    // In a save, such an entry fails the block and leaves nothing behind.
    MemWriter block;
    const uint16_t magic = World::EntityBlockMagic;
    const uint8_t flags[3] = {0, 0, 0};
    const uint32_t count = 1;
    block.file.Write(&magic, 2);
    block.file.Write(flags, 3);
    block.file.Write(&count, 4);
    block.file.Write(bytes.data(), static_cast<int>(bytes.size()));
    const uint8_t inWorld = 0;
    block.file.Write(&inWorld, 1);
    std::string saved = block.Bytes();
    Reload();
    MemReader br(saved);
    EXPECT_FALSE(world().LoadEntities(&br.file));
    EXPECT_EQ(0, Entities());
}

TEST_F(WorldSave, ThePinnedCameraComesBackWithItsModelAndAFailedBlockGivesThePinBack)
{
    // Ids 1 to 3 are left free, so that the reloaded world's own model
    // keeps its id beside the saved ones.
    for (int i = 0; i < 3; ++i)
        world().DeleteEntity(world().CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0));
    Entity* pawn = world().CreateEntity(EntityKindModel, "sample_chain", "pawn", 1, false, -1);
    ASSERT_NE(nullptr, pawn);
    world().AddEntity(pawn);
    world().AddEntity(world().CreateEntity(EntityKindLight, nullptr, "lamp", 1, false, 0));
    world().PinCamera2Model(pawn, 2, 0, 1, -3);
    std::string bytes = SaveAll();

    Reload();
    Entity* keeper = world().CreateEntity(EntityKindModel, "sample_chain", "keeper", 1, false, -1);
    world().AddEntity(keeper);
    world().PinCamera2Model(keeper, 1, 0, 0, 0);
    // Cut inside the light's record, after the model's: the block fails.
    const size_t lampAt = bytes.find("lamp");
    ASSERT_NE(std::string::npos, lampAt);
    std::string cut = bytes.substr(0, lampAt + 20);
    EXPECT_FALSE(LoadAll(cut));
    EXPECT_EQ(keeper, world().pinnedModel);
    EXPECT_EQ(1, world().pinnedJoint);

    Reload();
    ASSERT_TRUE(LoadAll(bytes));
    ASSERT_NE(nullptr, world().pinnedModel);
    EXPECT_STREQ("pawn", world().pinnedModel->GetName().AsChar());
    EXPECT_EQ(2, world().pinnedJoint);
    EXPECT_EQ(-3.0f, world().pinOffset[2]);
    EXPECT_EQ(bytes, SaveAll());
}

/*
 * Checks what a World does in one tick and how it answers queries, on small scenes built by hand
 * instead of loaded levels. Helpers make named zones and anti-portals, which the tests put on the
 * world's public lists before they call Tick or a query and read the fields it changed. The tests
 * of death zone reports also need the script fixture, because a report arrives as a call to the
 * Lua function Game_GetMsg. The ray and pick tests use boxes simple enough to work out on paper.
 */
#include <gtest/gtest.h>

#include <string>

#include "Entities/Entity.h"
#include "Render/Scene/Viewport.h"
#include "Script/ScriptFixture.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// The raw pointer is meant for one of the world's zone lists; the tests do not delete it
// themselves.
Zone* BoxZone(char const* name, const Vector& lo, const Vector& hi)
{
    Zone* z = new Zone;
    z->SetName(String(name));
    z->Box = BoundingBox(lo, hi);
    return z;
}

AntiPortal* Named(char const* name)
{
    AntiPortal* a = new AntiPortal;
    a->SetName(String(name));
    return a;
}

// Counts its ticks.
struct Ticking : Entity
{
    int ticks = 0;
    void Tick(float dt) override
    {
        // The base Tick still runs after the count, so the entity behaves like a plain one apart
        // from the counter.
        ++ticks;
        Entity::Tick(dt);
    }
};

Ticking* AddTicking(World& world)
{
    Ticking* e = new Ticking;
    world.AddEntity(e);
    return e;
}
} // namespace

// Two ticks of 0.25 use up a life of 0.5 exactly, since these values have no rounding error in
// binary, so death falls on the second tick and not the first.
TEST(WorldTick, ALimitedLifeEndsOnTheTickThatUsesItUp)
{
    World world;
    Ticking* dies = AddTicking(world);
    Ticking* kept = AddTicking(world);
    Ticking* skipped = AddTicking(world);
    dies->timeToDie = 0.5f;
    kept->timeToDie = 0.5f;
    kept->Flags |= EntityFlagKeepOnDeath;
    skipped->timeToDie = 0.5f;
    skipped->Flags |= EntityFlagNoTick;
    // Read now because the object is gone by the time the id is looked up.
    const int diesId = dies->Id;

    world.Tick(0.25f);
    EXPECT_EQ(0, world.delayedDeletes.count);
    EXPECT_EQ(&world, kept->world);

    world.Tick(0.25f);
    // Tick only queues the dead entity, so the pointer is still valid here. The kept one does not
    // enter the queue.
    EXPECT_EQ(1, world.delayedDeletes.count);
    EXPECT_EQ(dies, world.delayedDeletes[0]);
    // Kept: out of the world, still owned, unlimited again, not drawn.
    EXPECT_EQ(nullptr, kept->world);
    EXPECT_EQ(-1.0f, kept->timeToDie);
    EXPECT_TRUE(kept->Flags & EntityFlagNoDraw);
    EXPECT_EQ(kept, world.GetEntityByIndex(kept->Id));
    // Not ticked, not counted down.
    EXPECT_EQ(0, skipped->ticks);
    EXPECT_EQ(0.5f, skipped->timeToDie);
    // The tick that ends the life still counts as a tick of the entity.
    EXPECT_EQ(2, kept->ticks);

    // This call does the deleting; after it the dies pointer must not be used.
    world.DeleteDelayedEntities();
    EXPECT_EQ(nullptr, world.GetEntityByIndex(diesId));
    world.Tick(0.25f);
    EXPECT_EQ(2, kept->ticks); // out of the world: no longer ticked
}

class DeathZones : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Each message becomes one string with event, id, position and zone name, so a single
        // comparison checks them all.
        Run("Events = {} function Game_GetMsg(event, e, x, y, z, name) "
            "table.insert(Events, event .. ' ' .. e .. ' ' .. x .. ' ' .. y .. ' ' .. z .. ' ' .. name) end");
    }
    std::string Events()
    {
        // Entries are joined by semicolons, so a second report would make the string longer and
        // fail a test that expects one.
        Run("All = table.concat(Events, ';')");
        return GlobalString("All");
    }
};

TEST_F(DeathZones, AnEntityOneUnitAboveTheZoneIsReportedOnceWithItsOwnPosition)
{
    World world;
    world.deathZones.Add(BoxZone("pit", Vector(0, -10, 0), Vector(10, 0, 10)));
    Entity* e = new Entity;
    world.AddEntity(e);
    e->SetPosition(Vector(5, 1, 5)); // tested at y = 0, the zone's top face
    e->deathZoneTest = true;
    Entity* away = new Entity;
    world.AddEntity(away);
    // Tested one unit lower, at y = 0.5, this entity is still above the top face at 0 and keeps
    // waiting.
    away->SetPosition(Vector(5, 1.5f, 5));
    away->deathZoneTest = true;

    world.Tick(0.1f);
    // The second tick finds the entity in the same place, but the first report cleared its
    // deathZoneTest, so nothing is sent again.
    world.Tick(0.1f);
    // The reported y is 1, where the entity stands, and not the 0 that was tested.
    EXPECT_EQ("IN_DEATH_ZONE " + std::to_string(e->Id) + " 5 1 5 pit", Events());
    EXPECT_FALSE(e->deathZoneTest);
    EXPECT_TRUE(away->deathZoneTest);
}

TEST_F(DeathZones, AHandlerThatDeletesTheEntityLeavesTheTickSound)
{
    World world;
    world.deathZones.Add(BoxZone("pit", Vector(0, -10, 0), Vector(10, 0, 10)));
    // The lambda captures nothing, so it reaches the world through a static pointer, which must be
    // set before the handler runs.
    static World* current;
    current = &world;
    GScript.RegisterFunction("DeleteIt", [](lua_State* L) -> int {
        current->DeleteEntity(current->GetEntityByIndex(static_cast<int>(lua_tonumber(L, 1))));
        return 0;
    });
    // Replaces the handler from SetUp. It deletes the entity before it returns to the tick that is
    // still walking the list.
    Run("function Game_GetMsg(event, e) DeleteIt(e) Count = (Count or 0) + 1 end");
    // With three entities the tick has to get past a deleted one. Reading the next pointer from
    // the entity after its handler ran would use freed memory.
    for (int i = 0; i < 3; ++i)
    {
        Entity* e = new Entity;
        world.AddEntity(e);
        e->SetPosition(Vector(5, 0, 5));
        e->deathZoneTest = true;
    }
    world.Tick(0.1f);
    EXPECT_EQ(3, GlobalNumber("Count"));
    EXPECT_EQ(nullptr, world.firstEntity);
}

TEST(DeathZoneQuery, FacesCountAndDisabledZonesDoNot)
{
    World world;
    EXPECT_EQ(nullptr, world.InDeathZone(Vector(0, 0, 0)));
    // The disabled zone has the same box and is listed first, so the answer "on" shows that it was
    // passed over.
    Zone* off = BoxZone("off", Vector(0, 0, 0), Vector(1, 1, 1));
    off->SetEnabled(false);
    world.deathZones.Add(off);
    world.deathZones.Add(BoxZone("on", Vector(0, 0, 0), Vector(1, 1, 1)));
    // The point is the far corner of the box, so the bounds count as inside, while 1.01 in y is
    // already out.
    EXPECT_STREQ("on", world.InDeathZone(Vector(1, 1, 1)));
    EXPECT_EQ(nullptr, world.InDeathZone(Vector(1, 1.01f, 1)));
}

TEST(SwitchZones, AntiPortalsOccludeOnlyWhileTheCameraIsInTheirZone)
{
    World world;
    world.switchZones.Add(BoxZone("switch_red", Vector(0, 0, 0), Vector(10, 10, 10)));
    world.switchZones.Add(BoxZone("switch_blue", Vector(20, 0, 0), Vector(30, 10, 10)));
    // The colour before the underscore matches the end of a zone's name, as in switch_red. The
    // third name has the colour but not the word switch after antyp, so it stays as it was.
    AntiPortal* a = Named("red_antypswitch1");
    AntiPortal* b = Named("blue_antypswitch2");
    AntiPortal* plain = Named("red_antyp3");
    for (AntiPortal* p : {a, b, plain})
    {
        // They start disabled, so any that becomes enabled was turned on by the switch zone.
        p->Disabled = true;
        world.antiPortals.Add(p);
    }
    world.TestSwitchZones(Vector(5, 5, 5));
    EXPECT_FALSE(a->Disabled);
    EXPECT_TRUE(b->Disabled);
    EXPECT_TRUE(plain->Disabled);
    EXPECT_STREQ("red", world.currentSwitchZoneName.AsChar());

    world.TestSwitchZones(Vector(25, 5, 5)); // A off, then B on
    EXPECT_TRUE(a->Disabled);
    EXPECT_FALSE(b->Disabled);
    // This is the index of switch_blue in switchZones, and -1 stands for no zone.
    EXPECT_EQ(1, world.currentSwitchZone);

    world.UseSwitchZones(false);
    world.TestSwitchZones(Vector(25, 5, 5));
    // The camera has not moved, yet switching the feature off also disables the anti-portal its
    // zone had enabled.
    EXPECT_TRUE(b->Disabled);
    EXPECT_EQ(-1, world.currentSwitchZone);
    EXPECT_STREQ("(none)", world.currentSwitchZoneName.AsChar());
}

TEST(WorldQueries, ZonesLaddersIceAndNamedVolumes)
{
    World world;
    EXPECT_EQ(-1, world.FindZone(Vector(0, 0, 0)));
    world.zones.Add(BoxZone("hall", Vector(0, 0, 0), Vector(10, 10, 10)));
    world.zones.Add(BoxZone("yard", Vector(10, 0, 0), Vector(20, 10, 10)));
    EXPECT_EQ(0, world.FindZone(Vector(10, 5, 5))); // the first that holds it
    EXPECT_EQ(1, world.FindZone(Vector(15, 5, 5)));

    Zone* ice = BoxZone("ice", Vector(0, 0, 0), Vector(1, 1, 1));
    ice->SetEnabled(false);
    world.iceZones.Add(ice);
    // The ice zone is disabled and still counts, unlike a disabled death zone or ladder.
    EXPECT_TRUE(world.OnIce(Vector(0.5f, 0.5f, 0.5f)));

    Zone* first = BoxZone("ladder", Vector(0, 0, 0), Vector(1, 5, 1));
    Zone* second = BoxZone("ladder", Vector(5, 0, 5), Vector(6, 5, 6));
    world.ladderZones.Add(first);
    world.ladderZones.Add(second);
    EXPECT_TRUE(world.NearLadder(Vector(5.5f, 1, 5.5f)));
    // Enabling or disabling reaches every ladder of that name, while the query, the update and the
    // delete below act on the first match.
    world.EnableLadder("ladder", false);
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_FALSE(second->IsEnabled());
    EXPECT_FALSE(world.NearLadder(Vector(5.5f, 1, 5.5f)));
    second->SetEnabled(true);
    EXPECT_FALSE(world.IsLadderEnabled("ladder")); // the first answers
    // An unknown name counts as enabled, and the same holds for portals and anti-portals below.
    EXPECT_TRUE(world.IsLadderEnabled("nothing"));
    world.UpdateLadder("ladder", BoundingBox(Vector(2, 0, 2), Vector(3, 3, 3)));
    EXPECT_EQ(Vector(2, 0, 2), first->Box.min);
    world.DeleteLadder("ladder");
    ASSERT_EQ(1, world.ladderZones.count);
    EXPECT_EQ(second, world.ladderZones[0]);
    world.DeleteLadder("ladder");
    // The second call removed the last ladder, so this one finds no match and changes nothing.
    world.DeleteLadder("ladder");
    EXPECT_EQ(0, world.ladderZones.count);

    Portal* door = new Portal;
    door->SetName(String("door"));
    world.portals.Add(door);
    EXPECT_TRUE(world.IsPortalEnabled("nothing"));
    world.EnablePortal("door", false);
    EXPECT_FALSE(world.IsPortalEnabled("door"));
    world.EnablePortal("door", true);
    EXPECT_TRUE(door->IsEnabled());

    AntiPortal* pillar = Named("pillar");
    world.antiPortals.Add(pillar);
    // An anti-portal can be listed by several zones, so deleting it must also clear their lists,
    // or they would keep a dangling pointer.
    world.zones[0]->AntiPortals.Add(pillar);
    world.zones[1]->AntiPortals.Add(pillar);
    world.EnableAntiPortal("pillar", false);
    EXPECT_FALSE(world.IsAntiPortalEnabled("pillar"));
    EXPECT_TRUE(world.IsAntiPortalEnabled("nothing"));
    world.DeleteAntiPortal("pillar");
    EXPECT_EQ(0, world.antiPortals.count);
    EXPECT_EQ(0, world.zones[0]->AntiPortals.count);
    EXPECT_EQ(0, world.zones[1]->AntiPortals.count);
    world.DeleteAntiPortal("pillar");
}

// A ray hits when the ranges of t in which it is inside each slab overlap. In the last case x is
// inside for t from 1 to 2 but z only from 1/3 to 2/3, so it misses. An axis with zero direction
// has no such range, and the origin itself must lie in that slab.
TEST(RayHitsBox, SlabTestCases)
{
    const Vector lo(0, 0, 0), hi(1, 1, 1);
    struct Case
    {
        Vector origin, direction;
        bool hits;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},     // inside, whatever the direction
        {{0.5f, 0.5f, -5}, {0, 0, 1}, true},       // straight in
        {{0.5f, 0.5f, -5}, {0, 0, -1}, false},     // pointing away
        {{2, 0.5f, -5}, {0, 0, 1}, false},         // parallel, outside the x slab
        {{1, 1, -5}, {0, 0, 1}, true},             // along an edge: bounds count
        {{-1, -1, -1}, {1, 1, 1}, true},           // through the corner
        {{-1, 0.5f, -1}, {1, 0, 3}, false},        // crosses z = 0 beside the box
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hits, RayHitsBox(c.origin, c.direction, lo, hi))
            << c.origin.x << "," << c.origin.y << "," << c.origin.z;
}

TEST(PickEntity, TheBoxPickReturnsTheEarlierEntityOfTheListNotTheNearer)
{
    World world;
    Viewport vp;
    vp.Width = 100;
    vp.Height = 100;
    vp.ProjectionMatrix = GIdentityMatrix;
    vp.ViewMatrix = GIdentityMatrix; // camera at the origin looking along +z
    auto boxAt = [&](float z) {
        Entity* e = new Entity;
        e->LocalBox = BoundingBox(Vector(-1, -1, -1), Vector(1, 1, 1));
        world.AddEntity(e);
        e->SetPosition(Vector(0, 0, z));
        return e;
    };
    // This box covers z from 19 to 21 and the next one from 4 to 6, both on the ray through the
    // middle pixel.
    Entity* far = boxAt(20);
    Entity* nearer = boxAt(5); // added later: the list's head
    EXPECT_EQ(nearer, world.PickEntity(vp, 50, 50, 0, false));
    world.RemoveEntity(nearer);
    // The same ray now finds the far box, which was on it all along.
    EXPECT_EQ(far, world.PickEntity(vp, 50, 50, 0, false));
    EXPECT_EQ(nullptr, world.PickEntity(vp, 0, 0, 0, false)); // slope 1: beside both
    EXPECT_EQ(nullptr, world.selectedEntity);
    // A physics pick without a physics world finds nothing.
    EXPECT_EQ(nullptr, world.PickEntity(vp, 50, 50, 1, false));
}

/*
 * Checks that entities come back from saved and demo records, and that parents, children and
 * transforms keep to their rules. The record tests write an entity into a MemWriter, take its
 * bytes and read them through a MemReader into another entity, sometimes after altering or
 * shortening them. Loading with a world set also enters the entity in that world's list, so those
 * tests take stack entities out again. The tests on killing children count destructor calls in a
 * static counter that they reset first. The rest covers path names, the cached screen rectangle
 * and shadow switching.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Entities/Entity.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// A child that counts its deletions and can refuse to be killed: while allow is false,
// OnUnregister answers no and KillAllChildren leaves the object alive. The counter is static
// because it has to be read after the objects are gone.
struct CountingChild : Entity
{
    static int deleted;
    bool allow = true;
    bool OnUnregister() override { return allow; }
    ~CountingChild() override { ++deleted; }
};
int CountingChild::deleted = 0;
} // namespace

TEST(EntityRecord, CommonRecordIs38BytesAnd45WithAParent)
{
    Entity child, parent;
    parent.Id = 3;
    {
        MemWriter w;
        ASSERT_TRUE(child.SaveEntity(&w.file));
        EXPECT_EQ(38u, w.Bytes().size());
    }
    parent.RegisterChild(&child, true, 5);
    MemWriter w;
    ASSERT_TRUE(child.SaveEntity(&w.file));
    // The link to the parent adds 7 bytes, and they are written only when there is a parent.
    EXPECT_EQ(45u, w.Bytes().size());
    // Both entities are on the stack and the parent is destroyed first. If it still held the
    // child, its destructor would delete an object that did not come from new.
    parent.UnregisterChild(&child);
}

TEST(EntityRecord, LoadRestoresTheFieldsAndParksTheParentId)
{
    Entity parent, source;
    parent.Id = 7;
    source.Id = 4;
    source.timeToDie = 2.5f;
    source.RenderGroup = 4;
    source.Flags = 0x1234;
    source.demonic = true;
    source.castShadow = true;
    parent.RegisterChild(&source, false, 2);
    // Children may be killed by their parent unless told otherwise, so false is the value that
    // shows the flag is really restored.
    source.killByParent = false;
    MemWriter w;
    ASSERT_TRUE(source.SaveEntity(&w.file));
    parent.UnregisterChild(&source);

    std::string bytes = w.Bytes();
    World world;
    Entity loaded;
    // LoadEntity enters the entity under its saved id in the world it points to, so the pointer
    // must be set before the call.
    loaded.world = &world;
    MemReader r(bytes);
    ASSERT_TRUE(loaded.LoadEntity(&r.file));
    loaded.world = nullptr;
    EXPECT_EQ(4, loaded.Id);
    EXPECT_EQ(&loaded, world.GetEntityByIndex(4));
    // The list grows to reach the id: slots 0 to 4 make a count of 5.
    EXPECT_EQ(5, world.entities.count);
    EXPECT_EQ(2.5f, loaded.timeToDie);
    EXPECT_EQ(4, loaded.RenderGroup);
    EXPECT_EQ(0x1234u, loaded.Flags);
    EXPECT_TRUE(loaded.demonic);
    EXPECT_TRUE(loaded.castShadow);
    // The record holds the parent's id and not a pointer, so after loading the 7 waits in
    // lightCount while the joint and the two flags are already in place.
    EXPECT_EQ(7, loaded.lightCount);
    EXPECT_EQ(2, loaded.parentJoint);
    EXPECT_FALSE(loaded.followParent);
    EXPECT_FALSE(loaded.killByParent);
    // The entity lives on the stack and dies before the world does, so its slot is emptied to
    // leave no dangling pointer there.
    world.entities.data[4] = nullptr;
}

TEST(EntityRecord, IdsFromFilesMustBeFreeAndWithinReach)
{
    struct Case
    {
        char const* what;
        int32_t id;
        // Id 1 belongs to the holder made below, 40 is free but makes the list grow, and 0 means
        // no id, which is accepted without taking a slot.
        bool accepted;
    } const cases[] = {
        {"negative", -1, false},
        {"huge", 0x7fffffff, false},
        {"just past the limit", Entity::MaxLoadedId + 1, false},
        {"used by another entity", 1, false},
        {"free slot past the end", 40, true},
        {"no id", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        // The first entity of a world gets id 1 and slot 0 stays unused, so a list with just the
        // holder has a count of 2.
        Entity* holder = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
        ASSERT_EQ(1, holder->Id);
        Entity source;
        source.Id = c.id;
        MemWriter w;
        source.SaveEntity(&w.file);
        std::string bytes = w.Bytes();
        MemReader r(bytes);
        Entity loaded;
        loaded.world = &world;
        EXPECT_EQ(c.accepted, loaded.LoadEntity(&r.file));
        loaded.world = nullptr;
        EXPECT_EQ(holder, world.GetEntityByIndex(1));
        if (c.accepted && c.id > 0)
        {
            // For id 40 the count becomes 41, and the new slots 2 to 39 between the holder and the
            // loaded entity must be null.
            EXPECT_EQ(c.id + 1, world.entities.count);
            for (int i = 2; i < c.id; ++i)
                EXPECT_EQ(nullptr, world.entities.data[i]);
            world.entities.data[c.id] = nullptr;
        }
        else
            EXPECT_EQ(2, world.entities.count);
    }
}

TEST(EntityRecord, WrongMagicOrShortRecordIsRefused)
{
    Entity source;
    source.Id = 0;
    MemWriter w;
    source.SaveEntity(&w.file);
    std::string good = w.Bytes();
    std::string wrong = good;
    wrong[0] = 0x54;
    MemReader r(wrong);
    Entity e;
    EXPECT_FALSE(e.LoadEntity(&r.file));
    // Tries each length from 0 to one byte short of the record, so the data ends once at every
    // possible place, inside fields as well as between them.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::string cut = good.substr(0, n);
        MemReader rc(cut);
        Entity f;
        EXPECT_FALSE(f.LoadEntity(&rc.file)) << n;
    }
}

TEST(EntityRecord, CreationHeaderBytes)
{
    Entity lamp(EntityKindLight);
    lamp.SetName(String("lamp"));
    lamp.ResourceName = String("");
    MemWriter w;
    ASSERT_TRUE(WriteCreationHeader(&w.file, lamp, 1.0f, 0));
    const float one = 1.0f;
    // The kind 2 takes 4 bytes; the empty resource name is length 1 and a zero; "lamp" is length 5
    // and its bytes with the closing zero: 4 + 5 + 9 = 18. The length is passed because the text
    // has zeros inside, at which a plain C string would end.
    std::string expected("\x02\0\0\0\x01\0\0\0\0\x05\0\0\0lamp\0", 18);
    expected.append(reinterpret_cast<char const*>(&one), 4);
    expected.push_back('\0');
    EXPECT_EQ(expected, w.Bytes());

    std::string bytes = w.Bytes();
    MemReader r(bytes);
    EntityCreationHeader h;
    ASSERT_TRUE(h.Read(&r.file));
    EXPECT_EQ(2, h.kind);
    EXPECT_STREQ("lamp", h.name.AsChar());

    // A resource name that leaves the data tree is refused with the header.
    lamp.ResourceName = String("../../etc/passwd");
    MemWriter bad;
    // Writing does not check the name; it is the reader that refuses it.
    WriteCreationHeader(&bad.file, lamp, 1.0f, 0);
    std::string badBytes = bad.Bytes();
    MemReader rb(badBytes);
    EntityCreationHeader hb;
    EXPECT_FALSE(hb.Read(&rb.file));
}

TEST(EntityDemo, FullRecordMakesTheNextUpdateCarryEverything)
{
    Entity e, parent;
    { MemWriter full; e.DemoWriteFull(&full.file); }
    int size = 0;
    uint32_t mask = 0;
    EXPECT_TRUE(e.DemoCalcSize(size, mask));
    // Nine bits are set without a parent. With one, three more join them, giving 0xFFF, and the
    // size rises by 6 bytes.
    EXPECT_EQ(0x1FFu, mask);
    EXPECT_EQ(54, size);

    parent.Id = 2;
    parent.RegisterChild(&e, true, -1);
    { MemWriter full; e.DemoWriteFull(&full.file); }
    EXPECT_TRUE(e.DemoCalcSize(size, mask));
    EXPECT_EQ(0xFFFu, mask);
    EXPECT_EQ(60, size);

    MemWriter w;
    ASSERT_TRUE(e.DemoWriteEntity(&w.file));
    // The record is 60 bytes of data after a 4-byte size.
    EXPECT_EQ(64u, w.Bytes().size());
    // Writing the update makes the current state the new point of comparison, so nothing is left
    // to send.
    EXPECT_FALSE(e.DemoCalcSize(size, mask));
    // The same rotation with every sign flipped is no change.
    e.Rotation = Quaternion(-1, 0, 0, 0);
    EXPECT_FALSE(e.DemoCalcSize(size, mask));
    parent.UnregisterChild(&e);
}

TEST(EntityDemo, UpdateRecordMovesTheEntity)
{
    Entity source, target;
    { MemWriter full; source.DemoWriteFull(&full.file); }
    source.Position = Vector(1, 2, 3);
    source.Scale = 2.0f;
    MemWriter w;
    source.DemoWriteEntity(&w.file);
    // DemoWriteEntity puts the size in front, but DemoReadEntity expects the data straight away,
    // so the first 4 bytes are dropped here.
    std::string bytes = w.Bytes().substr(4); // the player consumes the size
    MemReader r(bytes);
    ASSERT_TRUE(target.DemoReadEntity(&r.file));
    EXPECT_EQ(Vector(1, 2, 3), target.Position);
    EXPECT_EQ(2.0f, target.Scale);
    // The world position is right without a further call: reading the record also refreshes the
    // transform.
    EXPECT_EQ(Vector(1, 2, 3), target.GetWorldPosition());
}

TEST(EntityTransform, OrientationRoundTripsAndChildrenFollow)
{
    Entity e;
    // The angles stay between -pi and pi, because a rotation cannot tell an angle from the same
    // angle plus a full turn.
    for (float a : {-3.0f, -1.0f, 0.0f, 0.5f, 3.1f})
    {
        e.SetOrientation(a);
        EXPECT_NEAR(a, e.GetOrientation(), 1e-5f);
    }
    Entity parent, child;
    parent.RegisterChild(&child, true, -1);
    child.SetPosition(Vector(1, 0, 0));
    parent.SetPosition(Vector(0, 5, 0));
    // Moving the parent updates the child as well: its own (1, 0, 0) plus the parent's (0, 5, 0).
    EXPECT_EQ(Vector(1, 5, 0), child.GetWorldPosition());
    child.followParent = false;
    // followParent is a plain field, so after changing it the transform is worked out again by
    // hand.
    child.UpdateTransform(true);
    EXPECT_EQ(Vector(1, 0, 0), child.GetWorldPosition());
    parent.UnregisterChild(&child);
}

TEST(EntityChildren, CyclesAreRefusedAndKillHonoursKillByParent)
{
    Entity a, b;
    a.RegisterChild(&b, true, -1);
    b.RegisterChild(&a, true, -1); // a is b's ancestor
    EXPECT_EQ(nullptr, a.parent);
    // An entity is refused as its own child too, so b remains the one entry in the list.
    a.RegisterChild(&a, true, -1);
    EXPECT_EQ(1, a.children.count);
    a.UnregisterChild(&b);

    CountingChild::deleted = 0;
    Entity* parent = new Entity;
    auto* dies = new CountingChild;
    auto* stays = new CountingChild;
    stays->killByParent = false;
    auto* refuses = new CountingChild;
    refuses->allow = false;
    parent->RegisterChild(dies, true, -1);
    parent->RegisterChild(stays, true, -1);
    parent->RegisterChild(refuses, true, -1);
    parent->KillAllChildren(-1);
    // Of the three only dies is deleted: stays may not be killed by its parent and refuses says
    // no. All of them leave the list, so the survivors belong to the test, which deletes them
    // below.
    EXPECT_EQ(1, CountingChild::deleted);
    EXPECT_EQ(0, parent->children.count);
    EXPECT_EQ(nullptr, stays->parent);
    delete parent;
    delete stays;
    delete refuses;
}

// A child goes by its name or, failing that, its resource name, case
// ignored; two empty strings are equal.
TEST(EntityChildren, KillAllChildrenByNameMatchesTheNameOrTheResourceName)
{
    // An empty wanted name matches a child without a name even when its resource name is set, so
    // "" kills the child of "models/arm". It spares arm/leg, where neither string is empty. In the
    // null case the child with two empty strings is killed as well.
    struct Case
    {
        char const* name;
        char const* resource;
        char const* wanted;
        bool killed;
    } const cases[] = {
        {"Arm", "", "arm", true},      {"", "models/arm", "MODELS/ARM", true}, {"", "", "", true},
        {"", "models/arm", "", true},  {"arm", "", "", true},                  {"arm", "leg", "leg", true},
        {"arm", "leg", "hand", false}, {"", "", nullptr, true},                {"arm", "leg", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "/" + c.resource + " by " + (c.wanted ? c.wanted : "(null)"));
        Entity parent;
        auto* child = new Entity;
        child->SetName(String(c.name));
        child->ResourceName = String(c.resource);
        parent.RegisterChild(child, true, Entity::NoJoint);
        EXPECT_EQ(c.killed, parent.KillAllChildrenByName(c.wanted));
        EXPECT_EQ(c.killed ? 0 : 1, parent.children.count);
        // A child that was spared is unregistered before it is deleted; otherwise the parent,
        // destroyed at the end of the round, would still list it.
        if (!c.killed)
            parent.UnregisterChild(child), delete child;
    }
}

TEST(EntityChildren, DestroyingAParentDeletesOnlyChildrenItMayKill)
{
    CountingChild::deleted = 0;
    auto* keep = new CountingChild;
    keep->killByParent = false;
    {
        Entity parent;
        // Nothing else holds this child, so the parent's destructor has to free it, and the
        // counter shows that it did.
        parent.RegisterChild(new CountingChild, true, -1);
        parent.RegisterChild(keep, true, -1);
    }
    EXPECT_EQ(1, CountingChild::deleted);
    // The surviving child's pointer must be cleared, as the parent it named no longer exists.
    EXPECT_EQ(nullptr, keep->parent);
    delete keep;
}

TEST(DataTreeNames, OnlyNamesInsideTheTreePass)
{
    // A leading ../Data/ is accepted with either kind of slash, but a further .. behind it is not.
    // Names starting at a root or a drive are refused, and so is Maps/../../x, which climbs one
    // level more than it went down.
    struct Case
    {
        char const* name;
        bool ok;
    } const cases[] = {
        {"Maps/level.dat", true},
        {"../Data/Maps/level.dat", true},
        {"..\\Data\\Maps\\level.dat", true},
        {"../Data/../secret", false},
        {"../etc/passwd", false},
        {"/etc/passwd", false},
        {"\\share\\x", false},
        {"C:/x.dat", false},
        {"Maps/../../x", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, IsDataTreeName(c.name)) << (c.name ? c.name : "(null)");
}

TEST(EntityScreenRect, CachedPerFrameAndClampedOnScreen)
{
    Entity e;
    e.LocalBox = BoundingBox(Vector(-0.5f, -0.5f, 0), Vector(0.5f, 2.0f, 1));
    e.UpdateTransform(false);
    const Matrix identity = GIdentityMatrix;
    // With the identity matrix the box's x and y are already screen coordinates, so its top at 2
    // is cut to the screen's edge at 1. The 7 is the frame number under which the result is
    // cached.
    const Entity::ScreenRect& r = e.GetScreenRect(identity, 7);
    EXPECT_EQ(-0.5f, r.minX);
    EXPECT_EQ(1.0f, r.maxY); // clamped
    e.SetPosition(Vector(10, 0, 0));
    EXPECT_EQ(-0.5f, e.GetScreenRect(identity, 7).minX); // the frame's cache
    // Another frame number than the cached 7 makes it work the rectangle out again, now with the
    // move: 10 - 0.5 = 9.5.
    const Entity::ScreenRect& off = e.GetScreenRect(identity, -1);
    EXPECT_EQ(9.5f, off.minX); // wholly right of the screen: not clamped
    EXPECT_EQ(2.0f, off.maxY);
}

TEST(EntityTransform, WorldRotationAndShadowSwitch)
{
    Entity e;
    e.SetScale(3.0f);
    e.SetOrientation(1.0f);
    const Quaternion q = e.GetWorldRotation();
    // A turn of 1 radian has the half angle 0.5 in its quaternion. The scale of 3 must not show up
    // in it. Magnitudes are compared because a quaternion and its negative are the same rotation.
    const Quaternion expected(std::cos(0.5f), 0, -std::sin(0.5f), 0);
    EXPECT_NEAR(std::fabs(expected.w), std::fabs(q.w), 1e-5f);
    EXPECT_NEAR(std::fabs(expected.y), std::fabs(q.y), 1e-5f);
    e.EnableShadow(true, true);
    EXPECT_TRUE(e.castShadow);
    EXPECT_TRUE(e.shadowAlphaTest);
    e.EnableShadow(false, false);
    EXPECT_FALSE(e.castShadow);
    EXPECT_EQ(nullptr, e.shadowHandle);
}

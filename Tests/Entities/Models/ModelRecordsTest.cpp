/*
 * Checks that models survive being written to a byte record and read back, both as save records
 * and as demo records. Save tests start from one animated model whose bytes are loaded again,
 * whole, damaged or cut short, into a second model. Demo tests write updates from a source model
 * and read them into newly created ones, where the writer remembers what it has already sent, so
 * the order of writes matters. Damage is done in place at offsets counted from the record's ends,
 * so these tests depend on the exact record layout. The last test also needs the global engine,
 * whose current world receives the camera pin.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// A world with one playing model and its save record, taken last in the constructor so that it
// holds all the state set up before it. Load puts further models into the same world, which lets
// tests compare animation pointers between the source and the copy.
struct Saved
{
    World world;
    Model* source = nullptr;
    std::string bytes;
    int walk = -1;
    Saved()
    {
        source = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "walker", 1.0f, false, -1));
        walk = source->LoadAnimation("walk", true, -1);
        source->SetAnimationMovementCurve(walk, String("root"), 2);
        source->ActivateAnimation(walk, true, 1.0f, 0.0f, 0.0f, false);
        // Moves the animation off its start, so a copy that merely restarted at 0 would be told
        // apart from one that plays on from 0.3.
        source->activeAnimations.AdvanceBy(0.3f);
        source->SetPosition(Vector(1, 2, 3));
        MemWriter w;
        EXPECT_TRUE(source->SaveEntity(&w.file));
        bytes = w.Bytes();
    }
    // Reads the header, makes the model and reads the rest into it.
    Model* Load(std::string record, bool* ok)
    {
        // One reader serves both steps: the header supplies the kind, names and scale needed to
        // create the model, and LoadEntity carries on at the byte where the header ended.
        MemReader r(record);
        EntityCreationHeader header;
        if (!header.Read(&r.file))
        {
            *ok = false;
            return nullptr;
        }
        EXPECT_EQ(EntityKindModel, header.kind);
        Model* m = static_cast<Model*>(world.CreateEntity(header.kind, header.resourceName.AsChar(),
                                                          header.name.AsChar(), header.scale, false, -1));
        *ok = m && m->LoadEntity(&r.file);
        return m;
    }
};
} // namespace

TEST(ModelSaveRecord, ALoadedModelPlaysOnFromTheSameTime)
{
    Saved s;
    bool ok = false;
    Model* back = s.Load(s.bytes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(1, back->activeAnimations.count);
    EXPECT_EQ(s.source->AnimationAt(s.walk), back->activeAnimations[0].animation);
    EXPECT_FLOAT_EQ(0.3f, back->GetAnimationFrameTime(s.walk));
    EXPECT_EQ(Vector(1, 2, 3), back->Position);
    // The slot entry is the name, the loop flag and the curve flags, the
    // active count follows: the curve's joint is not stored (a loaded curve
    // is made on the joint "ROOOT").
    const std::string entry = std::string("walk") + '\0' + '\1' + std::string("\2\0\0\0", 4) + std::string("\1\0\0\0", 4);
    // The two counts are built with an explicit length of 4, as a plain C string would end at its
    // first zero byte. The entry searched for is 5 + 1 + 4 + 4 = 14 bytes long.
    EXPECT_NE(std::string::npos, s.bytes.find(entry));
    // Both models go from 0.3 to 0.5 by the same step, so their joint matrices must agree within
    // the tolerance.
    s.source->activeAnimations.AdvanceBy(0.2f);
    back->activeAnimations.AdvanceBy(0.2f);
    s.world.FrameCounter = 9;
    const Matrix a = s.source->GetJointTransform(2), b = back->GetJointTransform(2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f);
}

TEST(ModelSaveRecord, RecordsNamingNoAnimationAreDropped)
{
    Saved s;
    // The active record's index is the last i32 before its 27-byte body,
    // which the six trailing bytes follow.
    const size_t at = s.bytes.size() - 6 - 27 - 4;
    // The model holds "$ragdoll" and "walk", so 3 lies past its slots just as 255 does, and -1
    // lies before them. The load must still succeed, with only the active record left out.
    for (int32_t index : {-1, 255, 3})
    {
        std::string damaged = s.bytes;
        std::memcpy(&damaged[at], &index, 4);
        bool ok = false;
        Model* back = s.Load(damaged, &ok);
        ASSERT_TRUE(ok) << index;
        EXPECT_EQ(0, back->activeAnimations.count) << index;
    }
}

TEST(ModelSaveRecord, AnimationNamesNeverLeaveTheModelsFolder)
{
    Saved s;
    const std::string name = std::string("walk") + '\0';
    const size_t at = s.bytes.find(name);
    ASSERT_NE(std::string::npos, at);
    std::string damaged = s.bytes;
    // The replacement has four characters like "walk", so all later fields keep their offsets and
    // only the name is wrong.
    damaged.replace(at, 4, "../x");
    World other;
    // The header is read only to move past it; the model below gets its own name and scale.
    MemReader r(damaged);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    Model* fresh = static_cast<Model*>(other.CreateEntity(EntityKindModel, "sample_chain", "", 2.0f, false, -1));
    ASSERT_NE(nullptr, fresh);
    // A refused name does not fail the load. Its slot gets no animation, so the active record that
    // points to it is dropped as well.
    EXPECT_TRUE(fresh->LoadEntity(&r.file));
    EXPECT_EQ(1, fresh->AnimationCount()); // only "$ragdoll"
    EXPECT_EQ(0, fresh->activeAnimations.count);
}

TEST(ModelSaveRecord, CutShortRecordsAreRefused)
{
    Saved s;
    for (size_t n = 0; n < s.bytes.size(); ++n)
    {
        // Starts as true, so a false result can only come from Load. The lengths run from 0 bytes,
        // where the header already fails, to one byte short of the whole record.
        bool ok = true;
        s.Load(s.bytes.substr(0, n), &ok);
        EXPECT_FALSE(ok) << n;
    }
}

namespace
{
// One demo update record of the model, and the bytes after its size field.
std::string DemoUpdate(Model& m)
{
    MemWriter w;
    // Writing changes the model: it notes which slots have gone out, so a second call can give a
    // shorter record.
    EXPECT_TRUE(m.DemoWriteEntity(&w.file));
    return w.Bytes();
}

// Reads the record into a new model on each call. The size field is taken here first, because
// DemoReadEntity expects to start right after it.
Model* ReadDemoUpdate(World& world, std::string bytes)
{
    Model* m = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    MemReader r(bytes);
    uint32_t size = 0;
    EXPECT_EQ(4, r.file.Read(&size, 4));
    EXPECT_EQ(bytes.size() - 4, size) << "the size counts every byte after it";
    EXPECT_TRUE(m->DemoReadEntity(&r.file));
    EXPECT_EQ(int64_t(bytes.size()), r.file.Tell()) << "the reader takes the whole record";
    return m;
}
} // namespace

TEST(ModelDemoRecord, AnUpdateCarriesTheSlotsAndPlaysOnFromTheSameTime)
{
    Saved s;
    s.source->SetPosition(Vector(4, 5, 6));
    std::string first = DemoUpdate(*s.source);
    World other;
    Model* back = ReadDemoUpdate(other, first);
    ASSERT_EQ(1, back->activeAnimations.count);
    EXPECT_EQ(String("walk"), back->activeAnimations[0].animation->name);
    EXPECT_FLOAT_EQ(0.3f, back->activeAnimations[0].frameTime);
    EXPECT_EQ(Vector(4, 5, 6), back->Position);
    // The slots went with the first record only; two active records take
    // 28 bytes each.
    s.source->ActivateAnimation(s.walk, true, 1.0f, 0.5f, 0.0f, false);
    const std::string second = DemoUpdate(*s.source);
    // This model is new and never received the slots, yet the reader must still take the record to
    // its end.
    ReadDemoUpdate(other, second);
    const std::string third = DemoUpdate(*s.source);
    EXPECT_EQ(second.size(), third.size()); // nothing but the same fields again
    // One more active record adds 28 bytes, an index byte and a 27-byte body. With the slots sent
    // again, the second record would be the full 28 bytes longer than the first.
    EXPECT_LT(second.size(), first.size() + 28);
}

TEST(ModelDemoRecord, HiddenModelsReadBackInvisibleAndUnknownAnimationsAreDropped)
{
    Saved s;
    s.source->Flags |= EntityFlagNoDraw;
    std::string bytes = DemoUpdate(*s.source);
    // The active record's index byte sits before its 27-byte body, which the
    // ragdoll byte and 26 ambient bytes follow.
    const size_t at = bytes.size() - 26 - 1 - 27 - 1;
    World other;
    Model* hidden = ReadDemoUpdate(other, bytes);
    EXPECT_EQ(0, hidden->submeshStates[0].visible);
    ASSERT_EQ(1, hidden->activeAnimations.count);
    // The index is a single byte here, unlike the four bytes of a save record, so 255 is its
    // largest value; 7 is an ordinary number past the model's slots.
    for (uint8_t index : {uint8_t(255), uint8_t(7)})
    {
        std::string damaged = bytes;
        damaged[at] = char(index);
        Model* m = ReadDemoUpdate(other, damaged);
        EXPECT_EQ(0, m->activeAnimations.count) << int(index);
    }
}

// A model lit with its own ambient plays back with it, not with its
// environment's.
TEST(ModelDemoRecord, TheAmbientFlagsAndColourTravel)
{
    Saved s;
    s.source->SetEnvironmentAmbient(true, 0xFF336699u);
    s.source->ambientInitialised = true;
    s.source->ambientBlend = 0.5f;
    const std::string bytes = DemoUpdate(*s.source);
    World other;
    Model* back = ReadDemoUpdate(other, bytes);
    EXPECT_TRUE(back->ambientInitialised);
    EXPECT_TRUE(back->ownAmbient);
    EXPECT_FLOAT_EQ(0.5f, back->ambientBlend);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(s.source->ambientColor[c], back->ambientColor[c]) << c;
    EXPECT_EQ(0xFF336699u, back->GetEnvironmentAmbient());
    // And back to the environment's when the model gives its own up.
    s.source->SetEnvironmentAmbient(false, 0xFF000000u);
    Model* again = ReadDemoUpdate(other, DemoUpdate(*s.source));
    EXPECT_FALSE(again->ownAmbient);
}

TEST(ModelDemoRecord, TheFullRecordCarriesTheLoadScaleAndResendsTheSlots)
{
    World world;
    Model* m = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "small", 0.5f, false, -1));
    ASSERT_NE(nullptr, m);
    m->LoadAnimation("idle", true, -1);
    // This update counts the one slot as sent. The full record then sets the count back to 0,
    // which is why the mask is worked out only after it.
    DemoUpdate(*m);
    EXPECT_EQ(1u, m->demoCurveCount);
    MemWriter w;
    EXPECT_TRUE(m->DemoWriteFull(&w.file));
    EXPECT_EQ(0u, m->demoCurveCount);
    std::string full = w.Bytes();
    // resource name, name, then the scale
    const size_t scaleAt = 1 + std::strlen("sample_chain") + 1 + std::strlen("small");
    float scale = 0;
    // The offset is 1 + 12 + 1 + 5 = 19, which is not aligned for a float, so the value is copied
    // out rather than read in place.
    std::memcpy(&scale, &full[scaleAt], 4);
    EXPECT_EQ(0.5f, scale);
    int size = 0;
    uint32_t mask = 0;
    EXPECT_TRUE(m->DemoCalcSize(size, mask));
    EXPECT_TRUE(mask & 0x2000);
}

TEST(ModelSaveRecord, TheCameraPinTravelsWithThePinnedModel)
{
    GEngine = new VyxSystem;
    World world;
    GEngine->world = &world;
    Model* source = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "pawn", 1.0f, false, -1));
    ASSERT_NE(nullptr, source);
    world.AddEntity(source);
    Model* other = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "other", 1.0f, false, -1));
    world.PinCamera2Model(source, 2, 0.5f, 1.5f, -3.0f);
    MemWriter pinned, plain;
    ASSERT_TRUE(source->SaveEntity(&pinned.file));
    ASSERT_TRUE(other->SaveEntity(&plain.file));
    // The pin adds 16 bytes, while "pawn" is one character shorter than "other", so the pinned
    // record is 15 bytes longer. The loop below tells the two records apart by that difference.
    EXPECT_EQ(plain.Bytes().size() + 16 + std::strlen("pawn") - std::strlen("other"), pinned.Bytes().size());

    // Read into a second world, the engine's.
    World into;
    GEngine->world = &into;
    // The plain record has to come first: both go into the same world, and once the pinned one is
    // read the camera stays pinned.
    for (std::string bytes : {plain.Bytes(), pinned.Bytes()})
    {
        MemReader r(bytes);
        EntityCreationHeader header;
        ASSERT_TRUE(header.Read(&r.file));
        Model* back = static_cast<Model*>(into.CreateEntity(header.kind, header.resourceName.AsChar(),
                                                            header.name.AsChar(), header.scale, false, -1));
        ASSERT_TRUE(back && back->LoadEntity(&r.file));
        if (bytes.size() == plain.Bytes().size())
            EXPECT_FALSE(into.IsCameraPinned()) << "a model without the pin leaves the camera free";
        else
        {
            EXPECT_EQ(back, into.pinnedModel);
            EXPECT_EQ(2, into.pinnedJoint);
            EXPECT_EQ(0.5f, into.pinOffset[0]);
            EXPECT_EQ(1.5f, into.pinOffset[1]);
            EXPECT_EQ(-3.0f, into.pinOffset[2]);
        }
    }
    // A pin record cut short refuses the model.
    std::string cut = pinned.Bytes();
    cut.resize(cut.size() - 4);
    MemReader r(cut);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    World third;
    Model* back = static_cast<Model*>(third.CreateEntity(header.kind, header.resourceName.AsChar(),
                                                         header.name.AsChar(), header.scale, false, -1));
    EXPECT_FALSE(back->LoadEntity(&r.file));
    // The worlds are locals of this test, so the engine lets go of its world before it is deleted,
    // and the global is null again for later tests.
    GEngine->world = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

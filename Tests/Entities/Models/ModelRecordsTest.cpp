#include <gtest/gtest.h>

#include <cstring>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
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
        source->activeAnimations.AdvanceBy(0.3f);
        source->SetPosition(Vector(1, 2, 3));
        MemWriter w;
        EXPECT_TRUE(source->SaveEntity(&w.file));
        bytes = w.Bytes();
    }
    // Reads the header, makes the model and reads the rest into it.
    Model* Load(std::string record, bool* ok)
    {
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
    // The curve keeps the joint it was made from.
    EXPECT_EQ(String("root"), back->AnimationAt(s.walk)->curveJoint);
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
    damaged.replace(at, 4, "../x");
    World other;
    MemReader r(damaged);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    Model* fresh = static_cast<Model*>(other.CreateEntity(EntityKindModel, "sample_chain", "", 2.0f, false, -1));
    ASSERT_NE(nullptr, fresh);
    EXPECT_TRUE(fresh->LoadEntity(&r.file));
    EXPECT_EQ(1, fresh->AnimationCount()); // only "$ragdoll"
    EXPECT_EQ(0, fresh->activeAnimations.count);
}

TEST(ModelSaveRecord, CutShortRecordsAreRefused)
{
    Saved s;
    for (size_t n = 0; n < s.bytes.size(); ++n)
    {
        bool ok = true;
        s.Load(s.bytes.substr(0, n), &ok);
        EXPECT_FALSE(ok) << n;
    }
}

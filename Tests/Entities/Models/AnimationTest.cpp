/*
 * Covers keyframe animations from their bytes to a model that plays them. Small files are made in
 * memory and loaded onto the prepared sample mesh, then sampled, blended or given a movement
 * curve, while an ActiveAnimationList advances the times and weights of what is playing. Later
 * cases go through the mesh cache and World::CreateEntity, where models of one name and scale
 * share a mesh and its animation slots. A playing model works out its pose anew when the world's
 * FrameCounter has changed, so the counter is moved before a new pose is expected.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/Models/ModelSupport.h"
#include "World/World.h"

using modeltest::AniBytes;
using modeltest::ModelFiles;
using modeltest::Track;

namespace
{
void ExpectNear(const Vector& a, const Vector& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A prepared sample mesh.
struct Sample
{
    AnimatedMeshMatPal mesh;
    Sample()
    {
        SampleModel::BuildMesh(mesh);
        mesh.LoadPreprocess(1.0f, "sample_chain");
    }
    // Loads ".ani" bytes (after their magic) as an animation of the mesh.
    bool Load(std::string bytes, KeyframeAnimation& into, bool loop = false)
    {
        // Load expects a stream that already stands behind the 4-byte magic.
        bytes = bytes.substr(4);
        worldtest::MemReader r(bytes);
        return into.Load(&r.file, loop, 1.0f);
    }
};

DynamicArray<AnimationFileTrack> Tracks(std::initializer_list<AnimationFileTrack> list)
{
    DynamicArray<AnimationFileTrack> out;
    for (const AnimationFileTrack& t : list)
        out.Add(t);
    return out;
}
} // namespace

TEST(AnimationFile, KeysStartAtZeroAndTheLengthIsTheirSpan)
{
    Sample s;
    KeyframeAnimation a(String("a"), &s.mesh);
    // The second track replaces the first on joint 0. Its times 2, 2.5, 3.5 are moved back by the
    // first of them to 0, 0.5, 1.5, so the length is 1.5 and not the 2 of the replaced track.
    ASSERT_TRUE(s.Load(AniBytes(9, Tracks({Track("root", {0, 1, 2}), Track("test_root", {2.0f, 2.5f, 3.5f})})), a));
    EXPECT_FLOAT_EQ(1.5f, a.length);
    EXPECT_FLOAT_EQ(0.0f, a.tracks[0].keys[0].time);
    EXPECT_FLOAT_EQ(1.5f, a.tracks[0].keys[2].time);
    // "test_root" drives "root" and, coming later, wins.
    EXPECT_FLOAT_EQ(0.5f, a.tracks[0].keys[1].time);
    // The tracks are indexed by joint; -1 marks a joint the file has no track for.
    EXPECT_EQ(-1, a.tracks[1].joint);
}

TEST(AnimationFile, DamagedFilesAreRefused)
{
    Sample s;
    struct Case
    {
        char const* what;
        std::string bytes;
    };
    const std::string good = AniBytes(1, Tracks({Track("root", {0, 1}), Track("spine", {0, 1})}));
    // Key times must rise strictly, as interpolation divides by the gap between two keys. An
    // ordered comparison with a not-a-number is false, so a plain test for falling times would
    // miss it. The tracks need equal key counts because the first joint's times serve them all.
    std::vector<Case> cases = {
        {"equal key times", AniBytes(1, Tracks({Track("root", {0, 1, 1})}))},
        {"falling key times", AniBytes(1, Tracks({Track("root", {0, 2, 1})}))},
        {"a track with fewer keys", AniBytes(1, Tracks({Track("root", {0, 1, 2}), Track("head", {0, 1})}))},
        {"a not-a-number time", AniBytes(1, Tracks({Track("root", {0, std::nanf("")})}))},
    };
    // Starts at 4 because Sample::Load takes that many bytes off first, and leaves out the full
    // size, which loads.
    for (size_t n = 4; n < good.size(); ++n)
        cases.push_back({"cut short", good.substr(0, n)});
    std::string hugeTracks = good;
    const int32_t huge = 0x7ffffff0;
    // The track count is at byte 8, the first name's length at 12, its four letters at 16 and its
    // key count at 20; the edits below use these offsets.
    std::memcpy(&hugeTracks[8], &huge, 4);
    cases.push_back({"a track count beyond the file", hugeTracks});
    std::string hugeName = good;
    std::memcpy(&hugeName[12], &huge, 4);
    cases.push_back({"a name beyond the file", hugeName});
    std::string hugeKeys = good;
    std::memcpy(&hugeKeys[20], &huge, 4);
    cases.push_back({"a key count beyond the file", hugeKeys});
    for (const Case& c : cases)
    {
        KeyframeAnimation a(String("a"), &s.mesh);
        EXPECT_FALSE(s.Load(c.bytes, a)) << c.what << " " << c.bytes.size();
    }
    KeyframeAnimation a(String("a"), &s.mesh);
    EXPECT_TRUE(s.Load(good, a));
}

// One key on the first joint is a pose, and a file without a track for the
// first joint has no times: both load with length 0 and sample as they are.
TEST(AnimationFile, APoseAndAFileWithoutTheFirstJointLoadWithLengthZero)
{
    Sample s;
    Matrix placed;
    placed.SetTranslation(Vector(2, 0, 0));
    KeyframeAnimation pose(String("pose"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(7, Tracks({Track("root", {3}, placed), Track("spine", {3})})), pose));
    EXPECT_EQ(0.0f, pose.length);
    EXPECT_EQ(0.0f, pose.tracks[0].keys[0].time);
    DynamicArray<Matrix> out;
    // With length 0 there is nothing to wrap by and no second key to move to, so each time, looped
    // or not, has to give the one pose.
    for (float t : {0.0f, 0.5f, 10.0f})
        for (bool loop : {false, true})
        {
            pose.Sample(out, t, nullptr, GIdentityMatrix, loop, 0.25f);
            ASSERT_EQ(3, out.count);
            ExpectNear(Vector(2, 0, 0), out[0].GetRow(3));
        }

    KeyframeAnimation untimed(String("untimed"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(7, Tracks({Track("spine", {0, 1})})), untimed));
    EXPECT_EQ(0.0f, untimed.length);
    EXPECT_EQ(-1, untimed.tracks[0].joint);
    untimed.Sample(out, 0.5f, nullptr, GIdentityMatrix, false, 0);
    ASSERT_EQ(3, out.count);
    // Keys that nothing times are not used: the spine keeps its bind place.
    const DynamicArray<Matrix> bind = s.mesh.ComputeBindMatrix(GIdentityMatrix);
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 4; ++r)
            ExpectNear(bind[j].GetRow(r), out[j].GetRow(r));
}

TEST(AnimationKeys, LoopBlendReachesBackToTheFirstKey)
{
    Sample s;
    KeyframeAnimation a(String("a"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(1, Tracks({Track("root", {0, 1}), Track("spine", {0, 1})})), a, true));
    int ka, kb;
    float f;
    // 0.1 past the last key, with a loop blend of 0.25, is 0.1 / 0.25 = 0.4 of the way back to the
    // first key. Without looping the last key is held, so both indices are 1.
    a.FindKeys(1.1f, true, 0.25f, ka, kb, f);
    EXPECT_EQ(1, ka);
    EXPECT_EQ(0, kb);
    EXPECT_NEAR(0.4f, f, 1e-5f);
    a.FindKeys(1.1f, false, 0.25f, ka, kb, f);
    EXPECT_EQ(1, ka);
    EXPECT_EQ(1, kb);
    a.FindKeys(0.25f, false, 0, ka, kb, f);
    EXPECT_EQ(0, ka);
    EXPECT_EQ(1, kb);
    EXPECT_NEAR(0.25f, f, 1e-5f);
}

TEST(AnimationSampling, TurningTheMiddleJointMovesWhatLiesBeyondIt)
{
    Sample s;
    Matrix turn;
    turn.SetRotationZ(1.5707963f);
    turn.m[3][1] = 1; // the spine's place on the root
    KeyframeAnimation a(String("bend"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(1, Tracks({Track("root", {0, 1}), Track("spine", {0, 1}, turn)})), a));
    DynamicArray<Matrix> pose;
    // Both keys hold the same matrix, so a time between them gives the quarter turn itself. The
    // head has no track and keeps its bind place on the spine.
    a.Sample(pose, 0.5f, nullptr, GIdentityMatrix, false, 0);
    DynamicArray<Matrix> skin(3);
    for (int j = 0; j < 3; ++j)
        skin[j] = s.mesh.skeleton.inverseBind[j] * pose[j];
    const MeshShape& shape = s.mesh.meshes[0];
    DynamicArray<MeshVertex> out(shape.vertices.count);
    s.mesh.SkinShape(shape, out.data, skin);
    Matrix r;
    r.SetRotationZ(1.5707963f);
    for (int v = 20; v < 24; ++v) // the head box's top: wholly the head's
    {
        const Vector p = shape.vertices[v].pos;
        // A turn about the spine's joint at (0, 1, 0): shift the joint to the origin, turn, shift
        // back.
        ExpectNear((p - Vector(0, 1, 0)) * r + Vector(0, 1, 0), out[v].pos);
    }
    // The root box does not move.
    ExpectNear(shape.vertices[0].pos, out[0].pos);
}

TEST(AnimationSampling, BlendWeightsZeroAndOneGiveEitherPose)
{
    Sample s;
    Matrix turn;
    turn.SetRotationZ(1.0f);
    turn.m[3][1] = 1;
    KeyframeAnimation a(String("a"), &s.mesh), b(String("b"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(1, Tracks({Track("root", {0, 1})})), a));
    ASSERT_TRUE(s.Load(AniBytes(1, Tracks({Track("root", {0, 1}), Track("spine", {0, 1}, turn)})), b));
    DynamicArray<Matrix> pa, pb, blend;
    a.Sample(pa, 0.2f, nullptr, GIdentityMatrix, false, 0);
    b.Sample(pb, 0.2f, nullptr, GIdentityMatrix, false, 0);
    // Weight 0 gives the pose of the animation called, 1 that of the one passed in. They differ
    // from the spine on, which only b has keys for.
    for (float w : {0.0f, 1.0f})
    {
        a.Blend(w, &b, blend, 0.2f, 0.2f, nullptr, GIdentityMatrix, false, false, 0, 0, false, false);
        const DynamicArray<Matrix>& want = w == 0 ? pa : pb;
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 4; ++r)
                ExpectNear(want[j].GetRow(r), blend[j].GetRow(r));
    }
}

TEST(AnimationCurve, MovementCurveTakesTheSelectedAxes)
{
    Sample s;
    DynamicArray<AnimationFileTrack> tracks;
    AnimationFileTrack root = Track("root", {});
    for (int k = 0; k < 3; ++k)
    {
        Matrix m;
        m.SetTranslation(Vector(2.0f * k, 1.0f * k, 4.0f * k));
        root.times.Add(float(k));
        root.matrices.Add(m);
    }
    tracks.Add(root);
    KeyframeAnimation a(String("walk"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(2, tracks), a));
    // The bits 1, 2 and 4 pick x, y and z. The chosen axes move out of the joint's keys into the
    // curve, and a second call is refused once that is done.
    EXPECT_TRUE(a.SetMovementCurve(String("root"), 1 | 4));
    EXPECT_FALSE(a.SetMovementCurve(String("root"), 2));
    ExpectNear(Vector(2, 0, 4), a.GetCurvePosition(1.0f));
    // The curve adds up over its period of 2: a whole period gives (4, 0, 8) and one second more
    // adds (2, 0, 4).
    ExpectNear(Vector(6, 0, 12), a.GetCurvePosition(3.0f)); // on past the period
    // The animation keeps its y motion and loses x and z.
    ExpectNear(Vector(0, 1, 0), a.tracks[0].keys[1].translation);
}

TEST(ActiveAnimations, LoopingWrapsAfterTheLoopBlendAndRunsBackwards)
{
    Sample s;
    KeyframeAnimation a(String("a"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(2, Tracks({Track("root", {0, 2})})), a, true));
    ASSERT_FLOAT_EQ(2.0f, a.length);
    ActiveAnimationList list;
    list.Activate(&a, 1, 0, 1.0f, 0.0f, 0.5f);
    ASSERT_EQ(1, list.count);
    EXPECT_EQ(1.0f, list[0].weight);
    // A looping cycle is the length plus the loop blend, 2 + 0.5 = 2.5, so 2.4 is not wrapped yet
    // while 2.6 becomes 0.1.
    list.AdvanceBy(2.4f);
    EXPECT_NEAR(2.4f, list[0].frameTime, 1e-5f);
    list.AdvanceBy(0.2f);
    EXPECT_NEAR(0.1f, list[0].frameTime, 1e-5f);
    // Activating it again starts from 0, and 0.1 backwards wraps to 2.5 - 0.1 = 2.4.
    list.Activate(&a, 1, 0, -1.0f, 0.0f, 0.5f);
    list.AdvanceBy(0.1f);
    EXPECT_NEAR(2.4f, list[0].frameTime, 1e-5f);
}

TEST(ActiveAnimations, BlendingInFreezesTheOlderAndDropsItAtFullWeight)
{
    Sample s;
    KeyframeAnimation a(String("a"), &s.mesh), b(String("b"), &s.mesh);
    ASSERT_TRUE(s.Load(AniBytes(2, Tracks({Track("root", {0, 2})})), a));
    ASSERT_TRUE(s.Load(AniBytes(2, Tracks({Track("root", {0, 2})})), b));
    ActiveAnimationList list;
    list.Activate(&a, 0, 0, 1.0f, 0.0f, 0.0f);
    list.AdvanceBy(0.5f);
    // The newest animation goes to the front of the list and a moves to index 1, frozen. The blend
    // time is 0.25, so 0.125 brings the weight to one half.
    list.Activate(&b, 0, 1, 1.0f, 0.25f, 0.0f);
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(1, list[1].frozen);
    list.AdvanceBy(0.125f);
    ASSERT_EQ(2, list.count);
    EXPECT_NEAR(0.5f, list[0].weight, 1e-5f);
    EXPECT_EQ(0.0f, list[0].frameTime); // held while blending
    EXPECT_NEAR(0.5f, list[1].frameTime, 1e-5f);
    // 0.125 + 0.15 is past the blend time of 0.25: the weight is held at 1 and a, which no longer
    // adds anything, leaves the list.
    list.AdvanceBy(0.15f);
    ASSERT_EQ(1, list.count);
    EXPECT_EQ(&b, list[0].animation);
    EXPECT_EQ(1.0f, list[0].weight);
    list.Activate(nullptr, 0, 0, 1, 0, 0);
    EXPECT_EQ(0, list.count);
}

TEST(ModelCache, KeysByNameAndTwoDecimalScale)
{
    EXPECT_EQ(String("soldier1.00"), AnimatedMeshManager::Key("soldier", 1.0f));
    AnimatedMeshManager cache;
    AnimatedMesh* a = cache.Get("sample_chain", 1.0f, 0);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("AnimatedMeshMatPal", a->GetClassNameA());
    // 1.004 is written as 1.00 in the key, so it finds the same entry without a second load.
    EXPECT_EQ(a, cache.Get("sample_chain", 1.004f, 0));
    EXPECT_EQ(1, cache.Loads());
    // With 7 as the last argument a mesh of its own is loaded for the same name and scale, and a
    // later request with 0 finds this newer one.
    AnimatedMesh* seven = cache.Get("sample_chain", 1.0f, 7);
    ASSERT_NE(nullptr, seven);
    EXPECT_NE(a, seven);
    EXPECT_EQ(seven, cache.Get("sample_chain", 1.0f, 0));
    EXPECT_EQ(2, cache.Count());
    EXPECT_EQ(nullptr, cache.Get("no_such_model", 1.0f, 0));
    // Asked twice, since a failed load must not leave an entry that the second request would find.
    EXPECT_EQ(nullptr, cache.Get("no_such_model", 1.0f, 0));
    EXPECT_EQ(2, cache.Count());
    cache.Release();
    EXPECT_EQ(0, cache.Count());
}

TEST(ModelCache, ADamagedPackageGivesNoMesh)
{
    ModelFiles files;
    AnimatedMesh broken;
    SampleModel::BuildMesh(broken);
    files.WriteModel("unittest_broken", broken);
    // Cut the package short inside its record.
    std::FILE* f = std::fopen("../Data/Models/unittest_broken.iwmdl", "rb");
    ASSERT_NE(nullptr, f);
    std::string bytes(4096, '\0');
    // The buffer shrinks to what was read, so the 10 bytes cut below come off the package and not
    // off zero padding.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    files.Write("unittest_broken.iwmdl", bytes.substr(0, bytes.size() - 10));
    AnimatedMeshManager cache;
    EXPECT_EQ(nullptr, cache.Get("unittest_broken", 1.0f, 0));
    EXPECT_EQ(0, cache.Count());
}

TEST(ModelEntity, CreatedByTheWorldPlaysTheSampleAnimations)
{
    World world;
    Entity* e = world.CreateEntity(EntityKindModel, "sample_chain", "walker", 1.0f, false, -1);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(EntityKindModel, e->Kind);
    Model* model = static_cast<Model*>(e);
    world.AddEntity(e);
    EXPECT_EQ(String("walker"), model->GetName());
    EXPECT_EQ(3, model->JointCount());
    EXPECT_EQ(0, model->rootJoint);
    const int walk = model->LoadAnimation("walk", true, -1);
    // Slot 0 is the mesh's ragdoll pose, so the first free slot, which -1 asks for, is 1. The same
    // name in capitals returns that slot again.
    EXPECT_EQ(1, walk);
    EXPECT_EQ(walk, model->LoadAnimation("WALK", true, -1));
    const int idle = model->LoadAnimation("idle", true, -1);
    EXPECT_EQ(2, idle);
    EXPECT_FLOAT_EQ(1.0f, model->GetAnimationTotalTime(walk));
    EXPECT_FLOAT_EQ(2.0f, model->GetAnimationTotalTime(idle));
    EXPECT_EQ(-1, model->LoadAnimation("missing", true, -1));
    EXPECT_EQ(-1, model->LoadAnimation("../Maps/DM_Sacred", true, -1));
    EXPECT_EQ(-1, model->LoadAnimation("a/b", true, -1));
    EXPECT_EQ(-1, model->LoadAnimation("walk2", true, 255));

    EXPECT_EQ(walk, model->ActivateAnimation(walk, true, 1.0f, 0.0f, 0.0f, false));
    model->activeAnimations.AdvanceBy(0.25f);
    EXPECT_FLOAT_EQ(0.25f, model->GetAnimationFrameTime(walk));
    // Idle is loaded but not playing, so its time reads 0 and its scale 1.
    EXPECT_EQ(0.0f, model->GetAnimationFrameTime(idle));
    EXPECT_EQ(1.0f, model->GetAnimationTimeScale(idle));
    world.FrameCounter = 1;
    const Matrix head = model->GetJointTransform(2);
    EXPECT_GT(std::fabs(head.m[3][0]), 0.1f); // bent away from the bind pose
    model->activeAnimations.AdvanceBy(0.25f);
    // The pose waits for the frame counter.
    const Matrix same = model->GetJointTransform(2);
    EXPECT_EQ(head.m[3][0], same.m[3][0]);
    world.FrameCounter = 2;
    EXPECT_NE(head.m[3][0], model->GetJointTransform(2).m[3][0]);
    EXPECT_EQ(String("<none>"), model->GetJointName(3));
    // An index without an animation does not merely fail: it also stops what was playing.
    EXPECT_EQ(-1, model->ActivateAnimation(99, true, 1, 0, 0, false));
    EXPECT_EQ(0, model->activeAnimations.count);
    world.DeleteEntity(e);
}

TEST(ModelEntity, JointOverridesComeAndGoWithNeutralValues)
{
    World world;
    Model* model = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    ASSERT_NE(nullptr, model);
    model->ApplyJointRotation(1, 0, 0, 0);
    EXPECT_EQ(0, model->jointOverrides.count);
    model->ApplyJointPosition(1, 0, 1, 0);
    ASSERT_EQ(1, model->jointOverrides.count);
    // The half that was not set starts neutral: (1, 0, 0, 0), real part first, is no turn.
    EXPECT_EQ(Quaternion(1, 0, 0, 0), model->jointOverrides[0].rotation);
    model->ApplyJointRotationQ(1, Quaternion(0, 0, 0, 1));
    model->ApplyJointPosition(1, 0, 0, 0);
    EXPECT_EQ(1, model->jointOverrides.count); // the rotation half stays
    // A quaternion and its negative are the same turn, so this is neutral too; with both halves
    // neutral the entry goes.
    model->ApplyJointRotationQ(1, Quaternion(-1, 0, 0, 0));
    EXPECT_EQ(0, model->jointOverrides.count);
    // An override moves the joint in a sampled pose.
    const int walk = model->LoadAnimation("walk", true, -1);
    model->ActivateAnimation(walk, true, 1, 0, 0, false);
    world.AddEntity(model);
    world.FrameCounter = 5;
    const Vector before = model->GetJointTransform(2).GetRow(3);
    model->ApplyJointPosition(2, 0, 0, 3);
    // The counter has to move for the pose to be made anew. The animation's time stays as it was,
    // so the whole difference comes from the override.
    world.FrameCounter = 6;
    ExpectNear(before + Vector(0, 0, 3), model->GetJointTransform(2).GetRow(3));
    world.DeleteEntity(model);
}

TEST(ModelEntity, AChildOnAJointFollowsIt)
{
    World world;
    Model* model = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    ASSERT_NE(nullptr, model);
    Entity child;
    model->RegisterChild(&child, true, 2);
    child.UpdateTransform(false);
    // Nothing is playing, so the head is at its bind place, two links of 1 up.
    ExpectNear(Vector(0, 2, 0), child.GetWorldPosition());
    // The child is on the stack, so it is taken off before the model is deleted.
    model->UnregisterChild(&child);
    world.DeleteEntity(model);
}

TEST(ModelEntity, AMissingModelMakesNoEntity)
{
    World world;
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindModel, "no_such_model", "x", 1.0f, false, -1));
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindModel, nullptr, "x", 1.0f, false, -1));
}

TEST(ModelEntity, ASlotReplacedWhilePlayingStaysValidUntilTheMeshGoes)
{
    World world;
    Model* a = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    Model* b = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(a->mesh, b->mesh);
    // Asking for slot 3 leaves 1 and 2 empty. Since b shares the mesh, it can play from the slot
    // that a has filled.
    EXPECT_EQ(3, a->LoadAnimation("walk", true, 3));
    EXPECT_EQ(nullptr, a->AnimationAt(1)); // the slots between are free
    EXPECT_EQ(-1, a->ActivateAnimation(1, true, 1, 0, 0, false));
    b->ActivateAnimation(3, true, 1, 0, 0, false);
    Animation* playing = b->AnimationAt(3);
    // b still points to the old animation, so replacing the slot must put it on the mesh's retired
    // list and not delete it; Animate below would otherwise read freed memory.
    EXPECT_EQ(3, a->LoadAnimation("idle", true, 3));
    EXPECT_NE(playing, a->AnimationAt(3));
    // b still plays the replaced animation, which the mesh keeps.
    b->activeAnimations.AdvanceBy(0.1f);
    world.FrameCounter = 4;
    b->Animate();
    EXPECT_EQ(playing, b->activeAnimations[0].animation);
    EXPECT_EQ(1, a->mesh->retired.count);
}

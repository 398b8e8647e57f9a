/*
 * Follows a model from its bytes to a skinned pose. The record cases build the sample mesh, write
 * it with Record and read it back with LoadRecord, whole, cut short or damaged. Other cases
 * prepare a mesh with LoadPreprocess, which scales it, links joints to parents, settles the bind
 * pose and fills vertex weights and bone palettes; posing and skinning need that step first. The
 * last cases call the skeleton's walk and settling directly on a small branching tree. Matrices
 * act on row vectors, so a joint's place is row 3 and a child's matrix stands left of its
 * parent's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/Models/ModelSupport.h"

using modeltest::LoadRecord;
using modeltest::Record;

namespace
{
std::string SampleRecord()
{
    AnimatedMesh mesh;
    mesh.SetName(String("sample_chain"));
    SampleModel::BuildMesh(mesh);
    return Record(mesh);
}

void ExpectNear(const Vector& a, const Vector& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
} // namespace

TEST(ModelRecord, SavedRecordReadsBackWhole)
{
    AnimatedMesh back;
    ASSERT_TRUE(LoadRecord(SampleRecord(), back));
    EXPECT_EQ(String("sample_chain"), back.GetName());
    ASSERT_EQ(3, back.skeleton.joints.count);
    EXPECT_EQ(1, back.skeleton.rootCount);
    EXPECT_EQ(String("spine"), back.skeleton.joints[1].name);
    EXPECT_EQ(1.0f, back.skeleton.joints[1].local.m[3][1]);
    ASSERT_EQ(1, back.meshes.count);
    EXPECT_STREQ("body", back.meshes[0].Name());
    EXPECT_EQ(24, back.meshes[0].vertices.count);
    ASSERT_EQ(24, back.meshes[0].influences.count);
    ASSERT_EQ(2, back.meshes[0].influences[8].pairs.count);
    EXPECT_EQ(1, back.meshes[0].influences[8].pairs[0].joint);
    EXPECT_FLOAT_EQ(0.7f, back.meshes[0].influences[8].pairs[0].weight);
    // Written again, it is the same bytes.
    EXPECT_EQ(SampleRecord(), Record(back));
}

TEST(ModelRecord, EveryCutShortRecordIsRefused)
{
    const std::string whole = SampleRecord();
    // n stops short of the full size, which does load. Each failure must also leave no meshes and
    // no joints, so that a refused record never gives a half-filled mesh.
    for (size_t n = 0; n < whole.size(); ++n)
    {
        AnimatedMesh mesh;
        EXPECT_FALSE(LoadRecord(whole.substr(0, n), mesh)) << n;
        EXPECT_EQ(0, mesh.meshes.count);
        EXPECT_EQ(0, mesh.skeleton.joints.count);
    }
}

TEST(ModelRecord, DamagedSkeletonsAndInfluencesAreRefused)
{
    struct Case
    {
        char const* what;
        void (*damage)(AnimatedMesh&);
    };
    // The sample is a chain of three joints with child counts 1, 1, 0. A count of 1 on the last
    // joint asks for a fourth; 0 on the middle one ends the tree after two joints and leaves the
    // third over; a second root finds no joint left. Valid joint indices are 0 to 2, and there
    // must be one influence list for each vertex.
    const Case cases[] = {
        {"a joint tree needing more joints", [](AnimatedMesh& m) { m.skeleton.joints[2].childCount = 1; }},
        {"joints left over after the trees", [](AnimatedMesh& m) { m.skeleton.joints[1].childCount = 0; }},
        {"a negative child count", [](AnimatedMesh& m) { m.skeleton.joints[0].childCount = -1; }},
        {"no roots for its joints", [](AnimatedMesh& m) { m.skeleton.rootCount = 0; }},
        {"more roots than trees", [](AnimatedMesh& m) { m.skeleton.rootCount = 2; }},
        {"a joint index beyond the skeleton", [](AnimatedMesh& m) { m.meshes[0].influences[3].pairs[0].joint = 3; }},
        {"fewer influence lists than vertices", [](AnimatedMesh& m) { m.meshes[0].influences.RemoveLast(); }},
        {"more influence lists than vertices", [](AnimatedMesh& m) { m.meshes[0].influences.Add(Influence()); }},
    };
    for (const Case& c : cases)
    {
        AnimatedMesh mesh;
        SampleModel::BuildMesh(mesh);
        // The damage is done before writing, so Record has to write the faulty mesh as it is and
        // the refusal comes from loading.
        c.damage(mesh);
        AnimatedMesh back;
        EXPECT_FALSE(LoadRecord(Record(mesh), back)) << c.what;
    }
}

TEST(ModelRecord, CountsThatCannotFitAreRefusedBeforeAllocating)
{
    // name length 0, root count 1, then a joint count beyond the limit and
    // one that the bytes left cannot hold.
    for (int32_t joints : {65536, 1000000, 0x7fffffff})
    {
        std::string bytes(4, '\0');
        // The length is given because the zero byte would otherwise end the literal.
        bytes += std::string("\x01\x00", 2);
        bytes.append(reinterpret_cast<const char*>(&joints), 4);
        AnimatedMesh mesh;
        EXPECT_FALSE(LoadRecord(bytes, mesh)) << joints;
    }
    // A whole record whose influence count claims a huge list.
    std::string whole = SampleRecord();
    AnimatedMesh sample;
    SampleModel::BuildMesh(sample);
    // Each of the 24 vertices has a 4-byte count and at least one 6-byte pair of joint and weight,
    // and 8 have a second pair: 96 + 144 + 48 = 288 bytes. The first count thus lies 288 bytes
    // before the end.
    const size_t tail = 24 * 4 + 24 * 6 + 8 * 6; // lists of the last shape: counts and pairs
    ASSERT_GT(whole.size(), tail + 4);
    std::string damaged = whole;
    // At 6 bytes a pair this asks for 0x180000000 bytes, more than 32 bits hold, so a size check
    // made with a 32-bit product could let it pass.
    const int32_t huge = 0x40000000;
    std::memcpy(&damaged[whole.size() - tail], &huge, 4);
    AnimatedMesh mesh;
    EXPECT_FALSE(LoadRecord(damaged, mesh));
}

TEST(ModelRecord, EmptySubmeshesAreDropped)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    Submesh empty;
    empty.textureName = String("none");
    // One empty submesh goes before the real one and one after it, so dropping has to work at both
    // ends and keep the right one.
    mesh.meshes[0].submeshes.Insert(empty, 0);
    mesh.meshes[0].submeshes.Add(empty);
    AnimatedMesh back;
    ASSERT_TRUE(LoadRecord(Record(mesh), back));
    ASSERT_EQ(1, back.meshes[0].submeshes.count);
    EXPECT_EQ(String("sample_chain"), back.meshes[0].submeshes[0].textureName);
}

TEST(ModelPreprocess, ScaleDoublesPositionsAndTranslationsAndAddsTheRagdoll)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    // Lengths double: the spine's offset goes from 1 to 2, and the box grows with the vertices.
    // Parents are filled in here too, from the stored child counts, with -1 for a root.
    mesh.LoadPreprocess(2.0f, "sample_chain");
    EXPECT_EQ(2.0f, mesh.scale);
    ExpectNear(Vector(-0.4f, 0.1f, -0.4f), mesh.box.min);
    ExpectNear(Vector(0.4f, 5.9f, 0.4f), mesh.box.max);
    EXPECT_FLOAT_EQ(2.0f, mesh.skeleton.joints[1].local.m[3][1]);
    EXPECT_EQ(-1, mesh.skeleton.joints[0].parent);
    EXPECT_EQ(0, mesh.skeleton.joints[1].parent);
    EXPECT_EQ(1, mesh.skeleton.joints[2].parent);
    // Bind world of the head is (0, 4, 0): its inverse bind takes it home.
    ExpectNear(Vector(0, 0, 0), Vector(0, 4, 0) * mesh.skeleton.inverseBind[2]);
    // The ragdoll pose takes slot 0, ahead of animations loaded later. Animation names are found
    // whatever their case, mesh names only when the case matches.
    EXPECT_EQ(0, mesh.FindAnimationByName(String("$RAGDOLL")));
    EXPECT_EQ(0, mesh.FindAnimationByName(String("$ragdoll")));
    EXPECT_EQ(nullptr, mesh.FindMeshByName(String("BODY")));
    EXPECT_NE(nullptr, mesh.FindMeshByName(String("body")));
}

TEST(ModelPreprocess, AMeshWithoutVerticesGetsAZeroBoxAndTwoRootsBothWalk)
{
    AnimatedMesh mesh;
    // Joint 0 has one child, so joint 1 belongs to it and joint 2 starts the second tree. Its bind
    // place (0, 0, 5) must carry nothing over from the first tree, while joint 1 adds up to (1, 1,
    // 0).
    mesh.skeleton.rootCount = 2;
    mesh.skeleton.joints.Resize(3);
    mesh.skeleton.joints[0].childCount = 1;
    mesh.skeleton.joints[0].local.SetTranslation(Vector(1, 0, 0));
    mesh.skeleton.joints[1].local.SetTranslation(Vector(0, 1, 0));
    mesh.skeleton.joints[2].local.SetTranslation(Vector(0, 0, 5));
    mesh.LoadPreprocess(1.0f, "x");
    ExpectNear(Vector(0, 0, 0), mesh.box.min);
    ExpectNear(Vector(0, 0, 0), mesh.box.max);
    EXPECT_EQ(-1, mesh.skeleton.joints[2].parent);
    const DynamicArray<Matrix> bind = mesh.ComputeBindMatrix(GIdentityMatrix);
    ExpectNear(Vector(1, 1, 0), bind[1].GetRow(3));
    ExpectNear(Vector(0, 0, 5), bind[2].GetRow(3));
}

// The most joints a file holds, all in one chain, each a unit above its
// parent: the record loads, is settled and posed by the bind pose, a
// keyframe animation, a blend and the ragdoll pose. Every walk down the
// chain goes joint by joint in one loop (one call a joint overflowed the
// stack, and settling the chain took time by its square).
TEST(ModelSkeletonChain, AChainOfTheMostJointsLoadsSettlesAndPoses)
{
    const int n = BindSkeleton::MaxJoints;
    AnimatedMesh source;
    source.skeleton.rootCount = 1;
    source.skeleton.joints.Resize(n);
    for (int j = 0; j < n; ++j)
    {
        source.skeleton.joints[j].local.SetTranslation(Vector(0, 1, 0));
        source.skeleton.joints[j].childCount = j + 1 < n ? 1 : 0;
    }
    source.skeleton.joints[0].name = String("root");
    source.skeleton.joints[n - 1].name = String("tip");
    AnimatedMesh mesh;
    ASSERT_TRUE(LoadRecord(Record(source), mesh));
    mesh.LoadPreprocess(2.0f, "chain");
    EXPECT_EQ(-1, mesh.skeleton.joints[0].parent);
    EXPECT_EQ(n - 2, mesh.skeleton.joints[n - 1].parent);
    // Joint j stands at 2 (j + 1) in the bind pose.
    const Vector tip(0, 2.0f * n, 0);
    // After settling, the tip's matrix is still relative to its parent: one unit up, scaled to 2.
    ExpectNear(Vector(0, 2, 0), mesh.skeleton.joints[n - 1].local.GetRow(3));
    const DynamicArray<Matrix> bind = mesh.ComputeBindMatrix(GIdentityMatrix);
    ASSERT_EQ(n, bind.count);
    ExpectNear(tip, bind[n - 1].GetRow(3));
    ExpectNear(Vector(0, 0, 0), tip * mesh.skeleton.inverseBind[n - 1]);

    // The root moved by (5, 0, 0), at scale 2; the chain follows it.
    Matrix moved;
    moved.SetTranslation(Vector(5, 0, 0));
    DynamicArray<AnimationFileTrack> tracks;
    tracks.Add(modeltest::Track("root", {0, 1}, moved));
    std::string ani = modeltest::AniBytes(1, tracks).substr(4);
    worldtest::MemReader r(ani);
    KeyframeAnimation a(String("lift"), &mesh);
    ASSERT_TRUE(a.Load(&r.file, false, 2.0f));
    // The key puts the root at 5 × 2 = 10 in x and at 0 in y instead of 2, so the tip stands one
    // step lower than in the bind pose.
    const Vector liftedTip(10, 2.0f * (n - 1), 0);
    DynamicArray<Matrix> pose;
    a.Sample(pose, 0.5f, nullptr, GIdentityMatrix, false, 0);
    ASSERT_EQ(n, pose.count);
    ExpectNear(liftedTip, pose[n - 1].GetRow(3));
    // Half way from the bind pose: the composition down the chain.
    mesh.animations[0]->Blend(0.5f, &a, pose, 0, 0.5f, nullptr, GIdentityMatrix, false, false, 0, 0, false, false);
    // Midway between (0, 2n, 0) and (10, 2n - 2, 0). The tolerance is wider because rounding
    // gathers along the whole chain.
    ExpectNear(Vector(5, 2.0f * n - 1, 0), pose[n - 1].GetRow(3), 1e-2f);
    // Slot 0 is the ragdoll pose, which gives the bind pose again here.
    mesh.animations[0]->Sample(pose, 0, nullptr, GIdentityMatrix, false, 0);
    ExpectNear(tip, pose[n - 1].GetRow(3));
}

TEST(ModelWeights, FourLargestKeptAndNormalisedFewerKeptAsTheyAre)
{
    MeshShape shape;
    for (int i = 0; i < 3; ++i)
        shape.vertices.Add(MeshVertex(Vector(0, 0, 0), Vector(0, 1, 0), TexCoord(0, 0)));
    shape.influences.Resize(3);
    const float five[5] = {0.2f, 0.5f, 0.1f, 0.15f, 0.05f};
    // Joints 10 to 14 get the five weights. Joint 14, with 0.05, is dropped; the rest are sorted
    // by weight and divided by their sum, 0.5 + 0.2 + 0.15 + 0.1 = 0.95.
    for (int k = 0; k < 5; ++k)
        shape.influences[0].pairs.Add({uint16_t(10 + k), five[k]});
    // These two sum to 0.6 and still stay 0.3 each, as none had to be dropped.
    shape.influences[1].pairs.Add({uint16_t(20), 0.3f});
    shape.influences[1].pairs.Add({uint16_t(21), 0.3f});
    shape.SetupVertexWeights();
    const VertexWeights& w = shape.vertexWeights[0];
    EXPECT_FLOAT_EQ(0.5f / 0.95f, w.weights[0]);
    EXPECT_FLOAT_EQ(0.2f / 0.95f, w.weights[1]);
    EXPECT_FLOAT_EQ(0.15f / 0.95f, w.weights[2]);
    // Palette in order of first use: 11, 10, 13, 12.
    EXPECT_EQ(11, shape.bonePalette[w.bones[0]]);
    EXPECT_EQ(10, shape.bonePalette[w.bones[1]]);
    EXPECT_EQ(13, shape.bonePalette[w.bones[2]]);
    EXPECT_EQ(12, shape.bonePalette[w.bones[3]]);
    EXPECT_FLOAT_EQ(0.3f, shape.vertexWeights[1].weights[0]);
    EXPECT_FLOAT_EQ(0.3f, shape.vertexWeights[1].weights[1]);
    // No influences: bound wholly to joint 0.
    EXPECT_FLOAT_EQ(1.0f, shape.vertexWeights[2].weights[0]);
    // A vertex's bone is a slot in the palette and not a joint, so it has to be looked up in
    // bonePalette.
    EXPECT_EQ(0, shape.bonePalette[shape.vertexWeights[2].bones[0]]);
    EXPECT_EQ(4, shape.maxInfluences);
}

TEST(ModelWeights, EightyJointsUploadSeventyTwoPaletteEntries)
{
    AnimatedMeshMatPal mesh;
    mesh.skeleton.rootCount = 80;
    mesh.skeleton.joints.Resize(80);
    mesh.meshes.Resize(1);
    MeshShape& shape = mesh.meshes[0];
    for (int j = 0; j < 80; ++j)
    {
        shape.vertices.Add(MeshVertex(Vector(float(j), 0, 0), Vector(0, 1, 0), TexCoord(0, 0)));
        Influence inf;
        // Joints are used from the top down, so the palette's order, 79 to 0, differs from the
        // skeleton's and a mix-up of the two shows.
        inf.pairs.Add({uint16_t(79 - j), 1.0f});
        shape.influences.Add(inf);
    }
    mesh.LoadPreprocess(1.0f, "eighty");
    ASSERT_EQ(80, shape.bonePalette.count);
    EXPECT_EQ(MeshShape::RenderRefused, shape.renderMode); // logged, not drawn
    Model model;
    model.skinMatrices.Resize(80);
    for (int j = 0; j < 80; ++j)
        model.skinMatrices[j].SetTranslation(Vector(float(j), 0, 0));
    Matrix palette[80];
    // The palette stops at 72 entries though the shape uses 80 joints. Each matrix carries its
    // joint's number as x: entry 0 is joint 79, entry 71 is joint 79 - 71 = 8.
    EXPECT_EQ(72, mesh.GatherPalette(shape, model, palette));
    EXPECT_EQ(79.0f, palette[0].m[3][0]);
    EXPECT_EQ(8.0f, palette[71].m[3][0]);
}

TEST(ModelLodMap, GridOfOneCoordinateCopiesTheFirstVertexAndIsBuiltOnce)
{
    MeshShape shape;
    for (int i = 0; i < 3; ++i)
        shape.vertices.Add(MeshVertex(Vector(float(i), 0, 0), Vector(0, 1, 0), TexCoord(0.5f, 0.5f)));
    shape.influences.Resize(3);
    shape.indices.Add(0);
    shape.indices.Add(1);
    // All three vertices share one texture coordinate, so the grid has no extent and each of its 4
    // × 4 points is equally near to all of them; the first vertex wins the tie.
    shape.SetupMeshLOD(4, 4, 0, 0, 1);
    shape.BuildMeshLOD();
    ASSERT_EQ(16, shape.lodVertices.count);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0.0f, shape.lodVertices[i].pos.x);
    shape.BuildMeshLOD();
    EXPECT_EQ(16, shape.lodVertices.count);
    // The grid is held to 1..64 a side.
    shape.SetupMeshLOD(0, 1000, 0, 0, 1);
    EXPECT_EQ(1.0f, shape.lodColumns);
    EXPECT_EQ(64.0f, shape.lodRows);
}

TEST(ModelLodMap, BoundsAreFoundOnBothSides)
{
    MeshShape shape;
    // The largest value stands in the middle of the list. The grid steps by (0.8 - 0.2) / 2 = 0.3,
    // so its points lie at 0.2 and 0.5 on each axis and not at 0.8. A vertex's x is its index,
    // which tells below which one was copied.
    const float us[3] = {0.2f, 0.8f, 0.5f};
    for (int i = 0; i < 3; ++i)
    {
        shape.vertices.Add(MeshVertex(Vector(float(i), 0, 0), Vector(0, 1, 0), TexCoord(us[i], us[i])));
        shape.indices.Add(uint16_t(i));
    }
    shape.influences.Resize(3);
    shape.SetupMeshLOD(2, 2, 0, 0, 1);
    shape.BuildMeshLOD();
    ASSERT_EQ(4, shape.lodVertices.count);
    // Grid points start at (0.2, 0.2): the first is vertex 0 itself, and
    // (0.5, 0.5) is vertex 2.
    EXPECT_EQ(0.0f, shape.lodVertices[0].pos.x);
    EXPECT_EQ(2.0f, shape.lodVertices[3].pos.x);
}

TEST(ModelSkinning, ProcessorAndPaletteSkinningAgree)
{
    AnimatedMeshMatPal mesh;
    SampleModel::BuildMesh(mesh);
    mesh.LoadPreprocess(1.0f, "sample_chain");
    const MeshShape& shape = mesh.meshes[0];
    DynamicArray<Matrix> skin(3);
    skin[0].SetTranslation(Vector(0, 0, 1));
    skin[1].SetRotationZ(0.7f);
    skin[2].SetRotationX(-0.4f);
    skin[2].m[3][1] = 2;
    DynamicArray<MeshVertex> cpu(shape.vertices.count);
    // SkinShape takes its matrices by joint and the palette holds them by slot; both ways must
    // move a vertex to the same place.
    mesh.SkinShape(shape, cpu.data, skin);
    Model model;
    model.skinMatrices = skin;
    Matrix palette[72];
    mesh.GatherPalette(shape, model, palette);
    for (int v = 0; v < shape.vertices.count; ++v)
    {
        const VertexWeights& w = shape.vertexWeights[v];
        // The fourth weight is what the other three leave of 1, so this path relies on weights
        // that sum to 1.
        const float w3 = 1.0f - w.weights[0] - w.weights[1] - w.weights[2];
        const float ws[4] = {w.weights[0], w.weights[1], w.weights[2], w3};
        Vector p(0, 0, 0);
        for (int k = 0; k < shape.maxInfluences; ++k)
            p = p + (shape.vertices[v].pos * palette[w.bones[k]]) * ws[k];
        ExpectNear(cpu[v].pos, p);
    }
}

namespace
{
// Two trees in stored pre-order: 0 has children 1 and 2; 2 has 3 and 4; 4
// has 5; then 6 alone.
void Branching(BindSkeleton& s)
{
    // No two joints share a turn or an offset, so a wrong parent or a swapped product changes the
    // result.
    const int children[] = {2, 0, 2, 0, 1, 0, 0};
    s.rootCount = 2;
    s.joints.Resize(7);
    for (int j = 0; j < 7; ++j)
    {
        s.joints[j].childCount = int8_t(children[j]);
        Matrix r;
        r.SetRotationZ(0.3f * float(j + 1));
        Matrix t;
        t.SetTranslation(Vector(float(j), 1.0f + 0.5f * float(j), -0.25f * float(j)));
        s.joints[j].local = r * t;
    }
}
} // namespace

// Every walk visits each joint after its parent, in stored order, and stops
// at the limit with the index where it stopped.
TEST(ModelSkeletonTree, WalksVisitEachJointAfterItsParentUpToTheLimit)
{
    BindSkeleton s;
    Branching(s);
    struct Case
    {
        int start, limit;
        std::vector<std::pair<int, int>> visits;
        int end;
    };
    // Starting at 2 walks only its subtree, reports -1 as its parent although joint 0 is above it,
    // and ends at 6, the next tree's root. With limit 4 the walk ends after joint 3, though joint
    // 2 still has a child to come. Starting at the limit visits nothing.
    const Case cases[] = {
        {0, 7, {{0, -1}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 4}}, 6},
        {6, 7, {{6, -1}}, 7},
        {0, 4, {{0, -1}, {1, 0}, {2, 0}, {3, 2}}, 4},
        {2, 7, {{2, -1}, {3, 2}, {4, 2}, {5, 4}}, 6},
        {5, 7, {{5, -1}}, 6},
        {7, 7, {}, 7},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<int, int>> seen;
        int index = c.start;
        s.WalkTree(index, c.limit, [&](int self, int up) { seen.emplace_back(self, up); });
        EXPECT_EQ(c.visits, seen) << "from " << c.start << " to " << c.limit;
        EXPECT_EQ(c.end, index) << "from " << c.start << " to " << c.limit;
    }
}

// Settling makes each joint's local matrix its bind-pose world times the
// inverse of its parent's, whatever order the parents are set in; a parent
// stored after its child and a joint its own parent included.
TEST(ModelSkeletonTree, SettlingGivesEachJointItsWorldOverItsParentsWorld)
{
    for (int variant = 0; variant < 2; ++variant)
    {
        BindSkeleton s;
        Branching(s);
        s.ProcessRelations();
        if (variant == 1)
        {
            // Set after ProcessRelations, which fills in the parents and would overwrite these.
            s.joints[1].parent = 5; // after its child
            s.joints[3].parent = 3; // itself
        }
        const float scale = 1.5f;
        // The bind-pose worlds, worked out apart: each joint's local matrix
        // times those of its parents, scaled and orthonormalised.
        std::vector<Matrix> world(7);
        for (int j = 0; j < 7; ++j)
        {
            Matrix w = s.joints[j].local;
            int steps = 0;
            // In the second variant joint 3 is its own parent, so the climb would never end; the
            // cap of 7 steps, as many as there are joints, stops it.
            for (int a = s.joints[j].parent; a >= 0 && steps++ < 7; a = s.joints[a].parent)
                w = w * s.joints[a].local;
            Matrix sc;
            sc.SetScale(scale);
            // The scale stretches the place as well as the axes; orthonormalising brings the axes
            // back to unit length and leaves the place scaled.
            w = w * sc;
            w.Orthonormalize();
            world[size_t(j)] = w;
        }
        // Copied before settling, so the expected values cannot depend on what it does to the
        // parents.
        std::vector<int> parents(7);
        for (int j = 0; j < 7; ++j)
            parents[size_t(j)] = s.joints[j].parent;
        s.NormalizeJoints(scale);
        for (int j = 0; j < 7; ++j)
        {
            const int p = parents[size_t(j)];
            // A root has no parent to divide out. For the joint that is its own parent the product
            // is its world times its own inverse, the identity.
            const Matrix expected = p < 0 ? world[size_t(j)] : world[size_t(j)] * world[size_t(p)].Inverse();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(expected.m[r][c], s.joints[j].local.m[r][c], 1e-4f)
                        << "variant " << variant << " joint " << j << " [" << r << "][" << c << "]";
        }
    }
}

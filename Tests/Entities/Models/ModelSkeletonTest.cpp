// The skeleton display (pass flag 0x200) of the sample model on the line
// renderer's recording device: a wire bone from each joint's parent to it,
// a sphere at every joint, in the skeleton colour, and no skin.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Model.h"
#include "Entities/ParticleEffect.h"
#include "ModelSupport.h"
#include "Render/Lines/LineRecording.h"

namespace
{
class ModelSkeleton : public LineFixture
{
};

TEST_F(ModelSkeleton, BonesAndJointSpheresReplaceTheSkin)
{
    AnimatedMeshManager cache;
    {
        Model m;
        ASSERT_EQ(1, m.Load(SampleModel::Name, 1.0f, cache, 2));
        ASSERT_EQ(3, m.JointCount());
        m.SetPosition(Vector(3, 0, 0));
        device.draws.clear();
        m.Draw(&device, 0x1000 | 0x200);
        // root -> spine -> head: two bones, then three spheres.
        ASSERT_EQ(5u, device.draws.size());
        for (auto const& d : device.draws)
        {
            EXPECT_EQ(PrimitiveLineList, d.kind);
            EXPECT_FLOAT_EQ(63.0f / 255.0f, d.colour[0]);
            EXPECT_FLOAT_EQ(0.0f, d.colour[1]);
            EXPECT_FLOAT_EQ(63.0f / 255.0f, d.colour[2]);
            EXPECT_EQ(device.streams.begin()->first, device.bound) << "the line ring";
        }
        for (int b = 0; b < 2; ++b)
        {
            auto const& bone = device.draws[size_t(b)];
            SCOPED_TRACE(b);
            EXPECT_EQ(8, bone.primitives);
            ASSERT_EQ(16u, bone.vertices.size());
            const Vector from = m.GetJointTransform(b).GetRow(3), to = m.GetJointTransform(b + 1).GetRow(3);
            EXPECT_NEAR(0.0f, (bone.vertices[0] - from).Length(), 1e-5f);
            EXPECT_NEAR(0.0f, (bone.vertices[15] - to).Length(), 1e-5f);
            // The cross-section a quarter of the way, 0.007 or 0.01 off the
            // bone's axis.
            const Vector axis = to - from;
            const Vector corner = bone.vertices[1] - from;
            EXPECT_NEAR(0.25f * axis.Length(), Dot(corner, axis) / axis.Length(), 1e-5f);
            const float off = (corner - axis * 0.25f).Length();
            EXPECT_TRUE(std::fabs(off - 0.007f) < 1e-5f || std::fabs(off - 0.01f) < 1e-5f) << off;
            EXPECT_EQ(0.0f, bone.worldMatrix.m[3][0]) << "bones are placed by the identity";
        }
        for (int j = 0; j < 3; ++j)
        {
            auto const& sphere = device.draws[size_t(2 + j)];
            SCOPED_TRACE(j);
            EXPECT_EQ(36, sphere.primitives);
            for (Vector const& v : sphere.vertices)
                EXPECT_NEAR(0.01f, v.Length(), 1e-4f) << "a circle of the radius about the joint";
            const Vector at = m.GetJointTransform(j).GetRow(3);
            EXPECT_NEAR(at.x, sphere.worldMatrix.m[3][0], 1e-5f);
            EXPECT_NEAR(at.y, sphere.worldMatrix.m[3][1], 1e-5f);
        }
        EXPECT_EQ(0.0f, device.WorldMatrix.m[3][1]) << "the identity afterwards";

        // Without the flag the skin draws and no skeleton.
        device.draws.clear();
        m.Draw(&device, 0x1000);
        for (auto const& d : device.draws)
            EXPECT_FALSE(d.kind == PrimitiveLineList && (d.primitives == 8 || d.primitives == 36));
    }
}
} // namespace

// A joint is a byte, 255 standing for the parent's origin: a child on joint
// 200 of a long chain follows that joint, as an effect placed on it does.
TEST(ModelChildJoints, JointsPast127FollowTheirJointAnd255TheModel)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    constexpr int joints = 255;
    mesh.skeleton.joints.Resize(joints);
    for (int j = 0; j < joints; ++j)
    {
        mesh.skeleton.joints[j].name = String(("j" + std::to_string(j)).c_str());
        mesh.skeleton.joints[j].local = SampleModel::JointLocal(j, 0, Vector(0, 0, 0));
        mesh.skeleton.joints[j].childCount = j + 1 < joints ? 1 : 0;
    }
    modeltest::ModelFiles files;
    files.WriteModel("unittest_long_chain", mesh);
    AnimatedMeshManager cache;
    Model model;
    ASSERT_EQ(1, model.Load("unittest_long_chain", 1.0f, cache, 2));
    ASSERT_EQ(joints, model.JointCount());
    model.SetPosition(Vector(3, 0, 0));
    for (int joint : {5, 127, 128, 200, 254})
    {
        SCOPED_TRACE(joint);
        ASSERT_NEAR(float(joint), model.GetJointTransform(joint).GetRow(3).y, 1e-3f);
        Entity child;
        model.RegisterChild(&child, true, uint8_t(joint));
        child.UpdateTransform(false);
        EXPECT_NEAR(float(joint), child.WorldMatrix.GetRow(3).y, 1e-3f);
        EXPECT_NEAR(3.0f, child.WorldMatrix.GetRow(3).x, 1e-3f);
        model.UnregisterChild(&child);

        ParticleEffect effect;
        model.RegisterChild(&effect, true, Entity::NoJoint);
        effect.SetParentOffset(Vector(0, 0.5f, 0), joint, Vector(0, 0, 0));
        EXPECT_EQ(joint, effect.parentJoint);
        effect.ComputeNewPosition();
        EXPECT_NEAR(float(joint) + 0.5f, effect.Position.y, 1e-3f);
        model.UnregisterChild(&effect);
    }
    Entity origin;
    model.RegisterChild(&origin, true, Entity::NoJoint);
    origin.UpdateTransform(false);
    EXPECT_NEAR(0.0f, origin.WorldMatrix.GetRow(3).y, 1e-5f);
    EXPECT_NEAR(3.0f, origin.WorldMatrix.GetRow(3).x, 1e-5f);
    model.UnregisterChild(&origin);
}

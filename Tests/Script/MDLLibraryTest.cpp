#include "ScriptFixture.h"

#include "Entities/Models/Model.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>
#include <string>

class MDLLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
        model = static_cast<Model*>(
            GEngine->world->CreateEntity(EntityKindModel, "sample_chain", "walker", 1.0f, false, -1));
        ASSERT_NE(nullptr, model);
        GEngine->world->AddEntity(model);
        GScript.SetGlobalString("Unused", "");
        Run(("M = " + std::to_string(model->Id)).c_str());
    }

    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }

    Model* model = nullptr;
};

TEST_F(MDLLibrary, SetAnimLoadsOncePlaysAndTimes)
{
    Run("A = MDL.SetAnim(M, 'walk'); B = MDL.SetAnim(M, 'WALK'); G = MDL.GetAnim(M, 'walk');"
        "L = MDL.GetAnimLength(M, A); I = MDL.LoadAnim(M, 'idle', true);"
        "T = MDL.GetAnimTime(M, I); S = MDL.GetAnimTimeScale(M, I)");
    EXPECT_EQ(1, GlobalNumber("A"));
    EXPECT_EQ(1, GlobalNumber("B"));
    EXPECT_EQ(1, GlobalNumber("G"));
    EXPECT_EQ(1.0, GlobalNumber("L"));
    EXPECT_EQ(2, GlobalNumber("I"));
    EXPECT_EQ(0, GlobalNumber("T"));
    EXPECT_EQ(1, GlobalNumber("S"));
    // The second start blends from the first record of the same animation.
    ASSERT_EQ(2, model->activeAnimations.count);
    EXPECT_TRUE(model->activeAnimations[0].loop);
    Run("MDL.SetAnimTime(M, A, 0.5); T = MDL.GetAnimTime(M, A); MDL.SetAnimTimeScale(M, A, 2);"
        "S = MDL.GetAnimTimeScale(M, A)");
    EXPECT_FLOAT_EQ(0.5f, float(GlobalNumber("T")));
    EXPECT_EQ(2, GlobalNumber("S"));
    // An animation that cannot be loaded clears the list.
    Run("X = MDL.SetAnim(M, 'no_such_animation')");
    EXPECT_EQ(-1, GlobalNumber("X"));
    EXPECT_EQ(0, model->activeAnimations.count);
}

TEST_F(MDLLibrary, HandlesThatNameNoModelGiveTheDefaults)
{
    Run("A = MDL.SetAnim(0, 'walk'); L = MDL.GetAnimLength(0, 1); S = MDL.GetAnimTimeScale(99, 1);"
        "X, Y, Z = MDL.GetAnimMovement(0, 1, 1); N = MDL.GetJointName(0, 1); J = MDL.GetJointIndex(-4, 'root');"
        "R = MDL.IsRagdollActive(M); V = MDL.GetMeshVisibility(0, 'body'); MDL.SetHeadTrackRot(1, 2, 3)");
    EXPECT_EQ(-1, GlobalNumber("A"));
    EXPECT_EQ(0, GlobalNumber("L"));
    EXPECT_EQ(1, GlobalNumber("S"));
    EXPECT_EQ(0, GlobalNumber("X") + GlobalNumber("Y") + GlobalNumber("Z"));
    EXPECT_EQ("???", GlobalString("N"));
    EXPECT_EQ(-1, GlobalNumber("J"));
    EXPECT_FALSE(GlobalBool("R"));
    EXPECT_FALSE(GlobalBool("V"));
}

TEST_F(MDLLibrary, JointsAndOverrides)
{
    Run("J = MDL.GetJointIndex(M, 'head'); N = MDL.GetJointName(M, 1); X, Y, Z = MDL.GetJointPos(M, J);"
        "W = MDL.GetJointRotation(M, J)");
    EXPECT_EQ(2, GlobalNumber("J"));
    EXPECT_EQ("spine", GlobalString("N"));
    EXPECT_NEAR(2.0, GlobalNumber("Y"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("W"), 1e-5);
    Run("MDL.ApplyJointPosition(M, 2, 0, 0, 1)");
    ASSERT_EQ(1, model->jointOverrides.count);
    Run("MDL.ApplyJointPosition(M, 2, 0, 0, 0)");
    EXPECT_EQ(0, model->jointOverrides.count);
}

TEST_F(MDLLibrary, TransformPointByJointCarriesThePointAndTheRotation)
{
    Run("X, Y, Z, W = MDL.TransformPointByJoint(M, 2, 0, 0, 0);"
        "A, B, C, QW, QX, QY, QZ = MDL.TransformPointByJoint(M, 1, 1, 0, 0, 0, 0, 1.5707963);"
        "P, Q, R, N = MDL.TransformPointByJoint(0, 2, 7, 8, 9)");
    EXPECT_NEAR(2.0, GlobalNumber("Y"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("W"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("A"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("B"), 1e-5);
    EXPECT_NEAR(std::cos(0.7853982), GlobalNumber("QW"), 1e-4);
    EXPECT_NEAR(std::sin(0.7853982), std::fabs(GlobalNumber("QZ")), 1e-4);
    EXPECT_EQ(7, GlobalNumber("P"));
    EXPECT_EQ(9, GlobalNumber("R"));
    EXPECT_EQ(1, GlobalNumber("N"));
}

TEST_F(MDLLibrary, MeshVisibilityByNameAllAndInvert)
{
    Run("MDL.SetMeshVisibility(M, 'body', false); A = MDL.GetMeshVisibility(M, 'body');"
        "MDL.SetMeshVisibility(M, '-invert-'); B = MDL.GetMeshVisibility(M, 'body');"
        "MDL.SetMeshVisibility(M, '-all-', false); C = MDL.GetMeshVisibility(M, 'body')");
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_TRUE(GlobalBool("B"));
    EXPECT_FALSE(GlobalBool("C"));
}

TEST_F(MDLLibrary, AnimatePosesOncePerFrameUntilResetFrame)
{
    Run("A = MDL.SetAnim(M, 'walk', true, 1, 0)");
    GEngine->world->FrameCounter = 3;
    Run("MDL.Animate(M)");
    EXPECT_EQ(3, model->matricesFrame);
    Run("MDL.ResetFrame(M)");
    EXPECT_EQ(-1, model->matricesFrame);
    Run("MDL.Animate(M)");
    EXPECT_EQ(3, model->matricesFrame);
}

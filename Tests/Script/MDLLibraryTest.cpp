/*
 * Calls the MDL functions from script on one small model and checks both the script's results and
 * the model's own fields. SetUp creates the model in a world and puts its id in the script global
 * M, which the scripts pass as the handle. Results come back through script globals. No graphics
 * device exists by default; the tests that need one create it, and must delete it and clear the
 * engine's pointer before they end.
 */
#include "ScriptFixture.h"

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// The world owns the model and deletes it, so the model pointer is good until TearDown deletes the
// world.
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
        // The handle is the entity's id, assigned by a small script so that later scripts can
        // simply write M.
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

    // Relies on GlobalString giving the text "<nil>" for a global that is not set.
    bool GlobalIsNil(char const* name) { return GlobalString(name) == "<nil>"; }

    Model* model = nullptr;
};

TEST_F(MDLLibrary, SetAnimLoadsOncePlaysAndTimes)
{
    // Names are matched without regard to case, so 'WALK' finds the animation that 'walk' loaded
    // and gets the same index. Indices start at 1 in the order of loading, which makes 'idle' the
    // second.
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
    // SetAnim was given no loop argument, and the animation loops.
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
    // 0, 99 and -4 name no model. The answers are harmless to calculate with: an index of -1, a
    // length of 0, a time scale of 1 and no movement. The ragdoll question goes to the real model,
    // which has no active one.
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
    // A joint has an entry in the list while its offset is not zero; passing 0, 0, 0 takes the
    // entry out again.
    Run("MDL.ApplyJointPosition(M, 2, 0, 0, 1)");
    ASSERT_EQ(1, model->jointOverrides.count);
    Run("MDL.ApplyJointPosition(M, 2, 0, 0, 0)");
    EXPECT_EQ(0, model->jointOverrides.count);
}

TEST_F(MDLLibrary, TransformPointByJointCarriesThePointAndTheRotation)
{
    // The joint's own origin comes out at the joint's place, y = 2 for joint 2. The second call
    // moves (1, 0, 0) by joint 1 to (1, 1, 0) and also turns a quarter about z, which gives a
    // quaternion with w = cos 45 degrees. With no model the point 7, 8, 9 returns unchanged with w
    // = 1.
    Run("X, Y, Z, W = MDL.TransformPointByJoint(M, 2, 0, 0, 0);"
        "A, B, C, QW, QX, QY, QZ = MDL.TransformPointByJoint(M, 1, 1, 0, 0, 0, 0, 1.5707963);"
        "P, Q, R, N = MDL.TransformPointByJoint(0, 2, 7, 8, 9)");
    EXPECT_NEAR(2.0, GlobalNumber("Y"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("W"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("A"), 1e-5);
    EXPECT_NEAR(1.0, GlobalNumber("B"), 1e-5);
    EXPECT_NEAR(std::cos(0.7853982), GlobalNumber("QW"), 1e-4);
    // The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::sin(0.7853982), std::fabs(GlobalNumber("QZ")), 1e-4);
    EXPECT_EQ(7, GlobalNumber("P"));
    EXPECT_EQ(9, GlobalNumber("R"));
    EXPECT_EQ(1, GlobalNumber("N"));
}

TEST_F(MDLLibrary, MeshVisibilityByNameAllAndInvert)
{
    // '-invert-' and '-all-' take the place of a shape name. The body goes from hidden to shown by
    // the inversion, then back to hidden with all the others.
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
    // Any frame number other than -1 would do, since -1 is what ResetFrame writes.
    GEngine->world->FrameCounter = 3;
    Run("MDL.Animate(M)");
    EXPECT_EQ(3, model->matricesFrame);
    Run("MDL.ResetFrame(M)");
    EXPECT_EQ(-1, model->matricesFrame);
    // The world is still in frame 3, so the number can return to 3 here only because Animate ran
    // its work again.
    Run("MDL.Animate(M)");
    EXPECT_EQ(3, model->matricesFrame);
}

TEST_F(MDLLibrary, ShapesAreNamedAndFoundById)
{
    // Shape ids count from 0 while the Lua table counts from 1, so id 0 is T[1]. For a handle
    // without a model the two list functions must give an empty table, because taking the length
    // of nil would be a script error.
    Run("I = MDL.GetSubmeshIDByName(M, 'body'); X = MDL.GetSubmeshIDByName(M, 'leg');"
        "N = MDL.GetSubmeshNameByID(M, 0); O = MDL.GetSubmeshNameByID(M, 1); P = MDL.GetSubmeshNameByID(M, -1);"
        "T = MDL.GetMeshesNames(M); C = #T; F = T[1]; E = #MDL.GetMeshesNames(0); G = #MDL.GetMaterials(99)");
    EXPECT_EQ(0, GlobalNumber("I"));
    EXPECT_TRUE(GlobalIsNil("X")) << "a name no shape has gives nothing";
    EXPECT_EQ("body", GlobalString("N"));
    EXPECT_TRUE(GlobalIsNil("O")) << "an id outside the shapes gives nothing";
    EXPECT_TRUE(GlobalIsNil("P"));
    EXPECT_EQ(1, GlobalNumber("C"));
    EXPECT_EQ("body", GlobalString("F"));
    EXPECT_EQ(0, GlobalNumber("E"));
    EXPECT_EQ(0, GlobalNumber("G"));
    // An unnamed shape: "" in the table, nil by id.
    model->mesh->meshes[0].name.Clear();
    Run("T = MDL.GetMeshesNames(M); F = T[1]; N = MDL.GetSubmeshNameByID(M, 0)");
    EXPECT_EQ("", GlobalString("F"));
    EXPECT_TRUE(GlobalIsNil("N"));
}

TEST_F(MDLLibrary, ShadingLightingWaterAndShadowReachTheModel)
{
    MeshShape& shape = model->mesh->meshes[0];
    Run("MDL.SetMaterialSpecular(M, '', 12); MDL.SetMaterialSurface(M, 'body', 0xFF8000, 0.1, 0.2)");
    EXPECT_EQ(12.0f, shape.specular);
    EXPECT_EQ(1.0f, shape.secondColor.z);
    // The packed colour 0xFF8000 splits into red FF = 1, green 80 = 128 / 255 and blue 00 = 0.
    EXPECT_EQ(1.0f, shape.surfaceColor.x);
    EXPECT_NEAR(128.0f / 255.0f, shape.surfaceColor.y, 1e-6f);
    EXPECT_EQ(0.0f, shape.surfaceColor.z);
    EXPECT_EQ(0.5f, shape.surfaceValues[2]) << "the third value's default";
    Run("MDL.SetMaterialRefractFresnel(M, 'body', 1.5, 0.4, 255, 0, 0, 0, 0, 255); MDL.ResetMaterialSpecular(M)");
    EXPECT_EQ(8.0f, shape.specular);
    // The 1.5 passed in is not stored as given; the shape ends up with 1.1.
    EXPECT_EQ(1.1f, shape.refraction);

    Run("MDL.SetMeshLighting(M, 'body', false)");
    EXPECT_FALSE(shape.lit);
    EXPECT_EQ(1.0f, model->lightingColour.y);
    // '*' reaches the body without naming it. Colour parts run from 0 to 255 in the script and
    // from 0 to 1 in the model, so 51 becomes 0.2.
    Run("MDL.SetMeshLighting(M, '*', true, 0, 51, 255)");
    EXPECT_TRUE(shape.lit);
    EXPECT_NEAR(0.2f, model->lightingColour.y, 1e-6f);

    // The arguments are a position, four values and a slot. The first call leaves out the values
    // and the slot and lands in slot 0; the update writes slot 3.
    Run("MDL.SetWaterImpact(M, 1, 2, 3); MDL.SetWaterImpact(M, 9, 9, 9, 1, 1, 1, 1, 4);"
        "MDL.UpdateWaterImpact(M, 4, 5, 6, 7, 8, 9, 10, 3)");
    EXPECT_EQ(2.0f, model->waterImpacts[0].position.y);
    EXPECT_EQ(20.0f, model->waterImpacts[0].params[2]) << "the default values";
    EXPECT_EQ(10.0f, model->waterImpacts[3].params[3]);
    // Looks through every slot, so the rejected position would be found even if it had landed in a
    // wrong one.
    for (const WaterImpact& w : model->waterImpacts)
        EXPECT_NE(9.0f, w.position.x) << "slot 4 is ignored";

    Run("MDL.CreateShadowMap(M, 1)");
    EXPECT_TRUE(model->castShadow);
    // Leaving the second argument out switches the shadow off again.
    Run("MDL.CreateShadowMap(M)");
    EXPECT_FALSE(model->castShadow);
    Run("MDL.SetBlendAlpha(M, 0.25)");
    EXPECT_EQ(0.25f, model->blendAlpha);
}

TEST_F(MDLLibrary, TheClosestJointIsAFlaggedOneAndGibsNeedARagdoll)
{
    Run("J, D = MDL.GetClosestJoint(M, 0, 2, 0)");
    EXPECT_EQ(-1, GlobalNumber("J")) << "no joint is flagged without a ragdoll";
    EXPECT_EQ(9999999, GlobalNumber("D"));
    // Flags two joints by hand, as a ragdoll would, and places them at heights 0 and 2. From y =
    // 1.5 they are 1.5 and 0.5 away, so joint 2 wins; joint 1 is not flagged and does not take
    // part.
    for (int j : {0, 2})
    {
        model->ragdollSkeleton[j].inRagdoll = 1;
        model->ragdollSkeleton[j].matrix.m[3][1] = float(j);
    }
    Run("J, D = MDL.GetClosestJoint(M, 0, 1.5, 0)");
    EXPECT_EQ(2, GlobalNumber("J"));
    EXPECT_FLOAT_EQ(0.5f, float(GlobalNumber("D")));
    // The gib model "sample_chain_gib" does not exist; a decal without
    // decal maps does nothing.
    Run("G = MDL.MakeGib(M, 3, 'spine'); MDL.SpawnDecal(M, 0, 1, 0); MDL.SpawnBoneDecal(M, 0, 2, 0.5)");
    EXPECT_TRUE(GlobalIsNil("G"));
    EXPECT_EQ(0, model->decalMapsActive);
    Run("MDL.CopyMatrixFromJointToJoint(M, 0, M, 1); MDL.DrawJointNames(M); MDL.EnableNormalMaps(M, true)");
}

namespace
{
// Children on a model's joints: by number or by the joint's name, and a name
// the skeleton lacks is the script's error naming it, with no child taken.
// A child placed relative to the joint keeps its world place through it.
TEST_F(MDLLibrary, ChildrenTakeJointsByNameAndUnknownNamesAreErrors)
{
    ASSERT_GT(model->JointCount(), 1);
    // The name is read from the skeleton rather than written here, so the script must find joint 1
    // again from its text alone.
    const std::string joint = model->GetJointName(1).AsChar();
    GScript.SetGlobalString("J", joint.c_str());
    Run("a = ENTITY.Create(0) b = ENTITY.Create(0) WORLD.AddEntity(a) WORLD.AddEntity(b) "
        "ENTITY.RegisterChild(M, a, true, J)");
    Entity* a = GEngine->world->GetEntityByIndex(static_cast<int>(GlobalNumber("a")));
    Entity* b = GEngine->world->GetEntityByIndex(static_cast<int>(GlobalNumber("b")));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->parentJoint);
    EXPECT_EQ(model, a->parent);

    // Counted beforehand, so that the check below sees just the alert raised by this one call.
    const size_t before = Alerts().size();
    GScript.DoBuffer("ENTITY.RegisterChild(M, b, true, 'no_such_joint')", "test");
    ASSERT_EQ(before + 1, Alerts().size()) << "an unknown joint name is no error";
    EXPECT_NE(std::string::npos, Alerts().back().find("no_such_joint")) << Alerts().back();
    EXPECT_EQ(nullptr, b->parent) << "no child on no joint";

    // Relative to the joint: the child's world matrix times the inverse of
    // the joint's transform (not of the model's own matrix).
    model->SetPosition(Vector(3, 0, 0));
    b->SetPosition(Vector(5, 1, 2));
    // Both candidates are worked out before the script runs, because ComputeChildMatrix overwrites
    // the child's world matrix.
    const Matrix byJoint = b->WorldMatrix * model->GetJointTransform(1).Inverse();
    const Matrix byModel = b->WorldMatrix * model->WorldMatrix.Inverse();
    // Makes sure the two candidates differ in their translation, the part compared at the end.
    ASSERT_GT(std::fabs(byJoint.m[3][1] - byModel.m[3][1]) + std::fabs(byJoint.m[3][2] - byModel.m[3][2]) +
                  std::fabs(byJoint.m[3][0] - byModel.m[3][0]),
              1e-3f)
        << "the joint sits where the model is: the case shows nothing";
    // b is still without a parent after the failed call above; the function takes the model and
    // the joint as arguments.
    Run("ENTITY.ComputeChildMatrix(b, M, 1)");
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(byJoint.m[3][c], b->WorldMatrix.m[3][c], 1e-3f) << c;
}
} // namespace

namespace
{
// A model put in the gun pass loses its occlusion query (nothing may hide
// the gun) and the occlusion system forgets it.
TEST_F(MDLLibrary, TheGunPassDropsTheModelsOcclusionQuery)
{
    GEngine->graphics = new GraphicsDevice;
    OcclusionSystem::Create(nullptr);
    OcclusionSystem* occlusion = OcclusionSystem::GetInstance();
    ASSERT_NE(nullptr, occlusion);
    // The query is linked from both sides: the system lists it and the model points to it. The gun
    // pass has to undo both.
    model->occlusionQuery = occlusion->CreateQuery(model);
    ASSERT_NE(nullptr, model->occlusionQuery);
    ASSERT_EQ(1, occlusion->queries.count);
    Run("ENTITY.EnableGunPass(M, true)");
    EXPECT_EQ(nullptr, model->occlusionQuery);
    EXPECT_EQ(0, occlusion->queries.count);
    EXPECT_EQ(7, model->RenderGroup);
    // The occlusion system is released while the graphics device still exists. TearDown handles
    // neither of them.
    OcclusionSystem::Release();
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}
} // namespace

// The priority reaches each shape's colour maps, then its mesh-wide normal,
// light and cube maps; the submeshes' own normal maps are not among them.
TEST_F(MDLLibrary, TexturesPriorityGoesToTheColourMapsAndTheShapesOwnMaps)
{
    // Records each call in order instead of passing it on, so the test can compare the whole
    // sequence and would notice an extra or a repeated texture.
    struct PriorityDevice : NullRenderDevice
    {
        void SetTexturePriority(Texture* t, unsigned priority) override { given.push_back({t, priority}); }
        std::vector<std::pair<Texture*, unsigned>> given;
    } device;
    GEngine->graphics = new GraphicsDevice;
    GEngine->graphics->device = &device;
    Texture colour, normal, light, ownNormal;
    MeshShape& shape = model->mesh->meshes[0];
    ASSERT_EQ(1, shape.submeshes.count);
    shape.submeshes[0].colorMap = &colour;
    shape.submeshes[0].normalMap = &ownNormal;
    shape.normalMapTexture = &normal;
    shape.lightMapTexture = &light;
    Run("MDL.SetTexturesPriority(M, 4)");
    // The submesh's colour map comes first, then the shape's normal and light maps. No cube map
    // was set, and no entry stands for it.
    const std::vector<std::pair<Texture*, unsigned>> expected = {{&colour, 4u}, {&normal, 4u}, {&light, 4u}};
    EXPECT_EQ(expected, device.given);
    // The textures and the device are locals of this test. The mesh and the graphics device must
    // let go of them before they are deleted, or they would keep pointers to objects that no
    // longer exist.
    shape.submeshes[0].colorMap = shape.submeshes[0].normalMap = nullptr;
    shape.normalMapTexture = shape.lightMapTexture = nullptr;
    GEngine->graphics->device = nullptr;
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
}

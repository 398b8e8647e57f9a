// How a model looks, without a graphics device: visibility, the shared
// shading parameters and lit flags, and water impacts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Model.h"
#include "ModelSupport.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// A model of the sample shown through an in-memory copy of its mesh with a
// second shape "arm".
struct TwoShapes
{
    // Members are destroyed in reverse order, so the model goes first, while the cache it was
    // loaded through and the mesh it points at still exist.
    AnimatedMeshManager cache;
    std::unique_ptr<AnimatedMeshMatPal> mesh{new AnimatedMeshMatPal};
    Model model;

    TwoShapes()
    {
        SampleModel::BuildMesh(*mesh);
        // The second shape starts as a copy of the first, so both have the same submeshes and
        // shading values until a test changes one of them.
        mesh->meshes.Add(mesh->meshes[0]);
        char const arm[] = "arm";
        // The size is 4: three letters and the terminating zero, which the name needs to be read
        // as a C string.
        mesh->meshes[1].name.Resize(sizeof arm);
        std::memcpy(mesh->meshes[1].name.data, arm, sizeof arm);
        mesh->LoadPreprocess(1.0f, SampleModel::Name);
        EXPECT_EQ(1, model.Load(SampleModel::Name, 1.0f, cache, 1));
        // The load above took the mesh from the cache; from here on the model uses the copy with
        // two shapes, so changes a test makes stay out of the cached mesh.
        model.mesh = mesh.get();
        // The states were sized for the mesh that was loaded. They have to match the new one: one
        // state per shape, and in it one stage per submesh.
        model.submeshStates.Resize(2);
        for (int s = 0; s < 2; ++s)
            model.submeshStates[s].stages.Resize(mesh->meshes[s].submeshes.count);
    }
    MeshShape& Shape(int i) { return mesh->meshes[i]; }
};

// A model just loaded overrides no texture of its shapes, whatever the heap
// held where its override lists went: a stale pointer there was drawn as the
// colour map and took the launcher down.
TEST(ModelLooks, AModelJustLoadedOverridesNoTexture)
{
    // Blocks of the sizes an override list takes, written and given back.
    std::vector<void*> blocks;
    // Five sizes, eight blocks of each, leave 40 freed blocks that the allocator may hand to the
    // load below.
    for (std::size_t n : {16, 32, 48, 64, 128})
        for (int i = 0; i < 8; ++i)
        {
            void* p = std::malloc(n);
            std::memset(p, 0xAB, n);
            // Tells the compiler that the memory behind p is used; otherwise it could drop the
            // memset as a store that nobody reads.
            asm volatile("" : : "r"(p) : "memory");
            blocks.push_back(p);
        }
    // Freed only after all are allocated. Freeing inside the first loop could give the same block
    // back each time and leave just one filled per size.
    for (void* p : blocks)
        std::free(p);
    AnimatedMeshManager cache;
    Model model;
    ASSERT_EQ(1, model.Load(SampleModel::Name, 1.0f, cache, 1));
    // Without shapes the loop below would check nothing and still pass.
    ASSERT_GT(model.submeshStates.count, 0);
    for (int s = 0; s < model.submeshStates.count; ++s)
    {
        const SubmeshState& st = model.submeshStates[s];
        ASSERT_EQ(model.mesh->meshes[s].submeshes.count, st.stages.count);
        for (int i = 0; i < st.stages.count; ++i)
        {
            EXPECT_EQ(nullptr, st.stages[i].texture) << "shape " << s << " submesh " << i;
            EXPECT_EQ(nullptr, st.stages[i].emissive) << "shape " << s << " submesh " << i;
        }
    }
}

TEST(ModelLooks, InvertingTwiceRestoresEveryShape)
{
    TwoShapes t;
    t.model.SetMeshVisibility("arm", false);
    // This name flips each shape and does not apply the flag: body shown and arm hidden become
    // body hidden and arm shown, although true is passed.
    t.model.SetMeshVisibility("-invert-", true);
    EXPECT_FALSE(t.model.GetMeshVisibility("body"));
    EXPECT_TRUE(t.model.GetMeshVisibility("arm"));
    t.model.SetMeshVisibility("-invert-", true);
    EXPECT_TRUE(t.model.GetMeshVisibility("body"));
    EXPECT_FALSE(t.model.GetMeshVisibility("arm"));
    EXPECT_FALSE(t.model.GetMeshVisibility("leg")) << "no such shape";
}

TEST(ModelLooks, ShadingParametersReachTheShapesNamed)
{
    TwoShapes t;
    const Vector red(1, 0, 0), green(0, 1, 0);
    // Read before the first call, so the check for an unknown name does not depend on what the
    // sample's specular value is.
    const float before = t.Shape(0).specular;
    t.model.SetMaterialSpecular("leg", red, 3.0f);
    EXPECT_EQ(before, t.Shape(0).specular);
    EXPECT_EQ(before, t.Shape(1).specular) << "a name no shape has changes none";
    // Here an empty name means every shape, unlike in SetMaterialRefractFresnel further down.
    t.model.SetMaterialSpecular("", red, 3.0f);
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ(3.0f, t.Shape(s).specular);
        EXPECT_EQ(red.x, t.Shape(s).secondColor.x);
    }
    t.model.SetMaterialSurface("arm", green, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(0.3f, t.Shape(1).surfaceValues[2]);
    EXPECT_EQ(1.0f, t.Shape(1).surfaceColor.y);
    EXPECT_EQ(0.0f, t.Shape(0).surfaceValues[2]);
    // Refraction and fresnel: the first shape of the name only, even for
    // an empty name; the colours are stored crosswise.
    t.model.SetMaterialRefractFresnel("", 2.0f, 0.9f, red, green);
    // Still the starting value of 1.1, not the 2.0 passed: the empty name matched no shape.
    EXPECT_EQ(1.1f, t.Shape(0).refraction);
    t.model.SetMaterialRefractFresnel("body", 2.0f, 0.9f, red, green);
    EXPECT_EQ(2.0f, t.Shape(0).refraction);
    EXPECT_EQ(0.9f, t.Shape(0).fresnel);
    // Red was passed before green, yet it ends up as the fresnel colour and green as the
    // refraction colour.
    EXPECT_EQ(1.0f, t.Shape(0).fresnelColor.x);
    EXPECT_EQ(1.0f, t.Shape(0).refractionColor.y);
    EXPECT_EQ(1.1f, t.Shape(1).refraction);

    // Takes no name and resets both shapes: specular goes from 3 back to 8, the first shape's
    // refraction from 2 to 1.1 and its fresnel from 0.9 to 0.3.
    t.model.ResetMaterialSpecular();
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ(8.0f, t.Shape(s).specular);
        EXPECT_EQ(0.5f, t.Shape(s).surfaceColor.y);
        EXPECT_EQ(1.1f, t.Shape(s).refraction);
        EXPECT_EQ(0.3f, t.Shape(s).fresnel);
    }
    EXPECT_EQ(0.3f, t.Shape(1).surfaceValues[2]) << "the surface values stay";
}

TEST(ModelLooks, LightingTakesOneShapeOrEveryShape)
{
    TwoShapes t;
    t.model.SetMeshLighting("arm", false, Vector(0.5f, 0.25f, 1));
    EXPECT_TRUE(t.Shape(0).lit);
    EXPECT_FALSE(t.Shape(1).lit);
    // The colour is kept once on the model, while the lit flag belongs to each shape.
    EXPECT_EQ(0.25f, t.model.lightingColour.y);
    t.model.SetMeshLighting("*", false, Vector(1, 1, 1));
    EXPECT_FALSE(t.Shape(0).lit);
}

TEST(ModelLooks, WaterImpactsOutsideTheFourDoNothing)
{
    TwoShapes t;
    // Ages the impacts to 0.5 first, so that slot 2 restarting at 0 can be told from slot 1, which
    // keeps its 0.5.
    t.model.Tick(0.5f);
    t.model.SetWaterImpact(2, Vector(1, 2, 3), 4, 5, 6, 7);
    EXPECT_EQ(0.0f, t.model.waterImpacts[2].age);
    EXPECT_EQ(0.5f, t.model.waterImpacts[1].age);
    EXPECT_EQ(7.0f, t.model.waterImpacts[2].params[3]);
    t.model.Tick(0.25f);
    t.model.UpdateWaterImpact(2, Vector(9, 9, 9), 1, 1, 1, 1);
    EXPECT_EQ(0.25f, t.model.waterImpacts[2].age) << "an update keeps the age";
    EXPECT_EQ(9.0f, t.model.waterImpacts[2].position.x);
    // The nearest indices on either side of the valid range 0 to 3.
    for (int bad : {-1, 4})
    {
        t.model.SetWaterImpact(bad, Vector(5, 5, 5), 0, 0, 0, 0);
        t.model.UpdateWaterImpact(bad, Vector(5, 5, 5), 0, 0, 0, 0);
    }
    // The bad calls used 5 as their position and no valid call did (slot 2 holds 9), so a 5 in a
    // slot would mean that a bad index had written there.
    for (const WaterImpact& w : t.model.waterImpacts)
        EXPECT_NE(5.0f, w.position.x);
}

TEST(ModelLooks, WithoutAGraphicsDeviceMaterialsAndDecalsChangeNothing)
{
    TwoShapes t;
    t.model.SetMaterial("sk_norm", -1);
    EXPECT_EQ(String(""), t.model.GetMaterialName());
    t.model.CreateMeshDecalMap("body", true, "decal.tga", 8, 8, 0, 0, 1, 0, 0);
    EXPECT_EQ(0, t.model.decalMapsActive);
    EXPECT_EQ(0, t.model.SpawnDecal(Vector(0, 1, 0), 4, 4));
}
TEST(ModelGibs, AGibWithoutARagdollIsDeletedAtTheEndOfTheFrame)
{
    VyxSystem engine;
    // The engine here is a local object, so the previous global is kept and put back before the
    // test returns.
    VyxSystem* saved = GEngine;
    GEngine = &engine;
    {
        World world;
        engine.world = &world;
        Entity* made = world.CreateEntity(EntityKindModel, SampleModel::Name, "", 1.0f, false, -1);
        ASSERT_NE(nullptr, made);
        Model* body = static_cast<Model*>(made);
        world.AddEntity(body);
        body->ApplyJointRotation(1, 0.5f, 0, 0);
        EXPECT_EQ(nullptr, world.GibModel(body, SampleModel::Name, 0, 0, nullptr, 0, 0, "spine"));
        // The null result does not mean that nothing was made: the rejected gib waits in this list
        // until DeleteDelayedEntities, which is why it can still be looked at here.
        ASSERT_EQ(1, world.delayedDeletes.count);
        Model* gib = static_cast<Model*>(world.delayedDeletes[0]);
        EXPECT_NE(body, gib);
        EXPECT_EQ(1, gib->ragdollEnabled);
        EXPECT_EQ(body->Position, gib->Position);
        EXPECT_EQ(nullptr, world.GibModel(body, "no_such_model", 0, 0, nullptr, 0, 0, nullptr));
        world.DeleteDelayedEntities();
        EXPECT_EQ(0, world.delayedDeletes.count);
        // The world is destroyed at the closing brace, so the engine must stop pointing at it
        // before that.
        engine.world = nullptr;
    }
    GEngine = saved;
}
} // namespace

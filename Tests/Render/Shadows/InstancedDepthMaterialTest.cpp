// The instanced casters' depth material on both real render devices: a world
// mesh's shared shadow materials include the instanced one for the device's
// shadow path, made from its effect with compiled shaders.
#include <gtest/gtest.h>

#include "ShadowDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
class InstancedDepthMaterial : public ShadowDevice<2>
{
};

TEST_P(InstancedDepthMaterial, TheMeshFindsTheInstancedDepthTechniqueForTheDevicesShadowPath)
{
    GFileManager::SetQuiet(true);
    World world;
    GEngine->world = &world;
    WorldMesh::ForgetSharedShaders();
    WorldMesh* box = worldtest::MakeBox("box", Vector(-1, 0, -1), Vector(1, 1, 1));
    world.AddEntity(box);
    box->SetupMaterials(nullptr);

    const bool hw = (device->Caps & CAPS_HW_SHADOW_DEPTH) != 0;
    Material const* m = WorldMesh::ShadowShaderInst;
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ(hw ? "depth_only_hw_inst" : "depth_only_inst", m->Name.AsChar());
    ASSERT_GE(m->PassCount, 1) << "the material's script was not found";
    MaterialPass const& p = m->Passes[0];
    EXPECT_STREQ("depth_only_inst", p.Technique.AsChar()) << "the effect's technique was not found";
    EXPECT_GE(p.VertexShader, 0) << "the instanced vertex shader did not compile";
    EXPECT_GE(p.PixelShader, 0);
    GEngine->world = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BothDevices, InstancedDepthMaterial, ::testing::Values(1, 2));
} // namespace

// A master emitter's textures are the cache's shared records of their names.
#include <gtest/gtest.h>

#include <memory>

#include "Render/Materials/MaterialTestSupport.h"
#include "Render/Particles/ParticleSystem.h"

namespace
{
class ParticleTextures : public MaterialFixture
{
};

TEST_F(ParticleTextures, MastersShareTheCachedTexturesOfTheirNames)
{
    Initialised();
    PutTexture("Particles/smoke.tga");
    PutTexture("Particles/haze.tga");
    Put("Data/Scripts/Emitters/smoke", "[General]\nTexture = smoke\nWarpTex = haze\nBlendMode = 1\n");
    // This second script names the same Texture but has no WarpTex line, so the last checks see
    // both a shared record and a null one.
    Put("Data/Scripts/Emitters/smoke2", "[General]\nTexture = smoke\nBlendMode = 1\n");
    auto particles = std::make_unique<ParticleSystem>();
    particles->SetMaterialSystem(graphics.materials);
    ASSERT_NE(particles->CreateEmitter("smoke", false), nullptr);
    ParticleEmitter* master = particles->GetMasterEmitter("smoke");
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->Tex, nullptr);
    // The pointers are compared, not the contents: the script's bare name smoke has to resolve to
    // the very record cached under Particles/smoke, which was put in as a .tga file.
    EXPECT_EQ(master->Tex, graphics.materials->FindTexture("Particles/smoke"));
    EXPECT_EQ(master->Tex->Flags & 8u, 8u);
    EXPECT_EQ(master->Tex->Kind, TextureKind2D) << "a plain texture, not a file-cache copy";
    ASSERT_NE(master->WarpTex, nullptr);
    EXPECT_EQ(master->WarpTex, graphics.materials->FindTexture("Particles/haze"));
    ASSERT_NE(particles->CreateEmitter("smoke2", false), nullptr);
    ParticleEmitter* second = particles->GetMasterEmitter("smoke2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Tex, master->Tex) << "one record for one texture name";
    EXPECT_EQ(second->WarpTex, nullptr);
    // The particle system is destroyed here, while the fixture's material system that its emitters
    // took their textures from still exists.
    particles.reset();
}
} // namespace

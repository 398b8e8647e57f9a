// The PARTICLE functions on an engine with a world and a bare graphics
// device (whose particle system hands out emitters without a render
// device), and R3D.SetParticlesDetail, which sets the particle system's
// detail level.
#include "ScriptFixture.h"

#include <string>

#include "Core/Files/GFileManager.h"
#include "Entities/ParticleEffect.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Gives the scripts two handles: fx, a particle effect in the world, and other, an entity of a
// different kind for the bad-handle cases. The C++ pointer effect is the same object as fx.
class ParticleLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The tests ask for definitions that no file gives. The setting belongs to the file
        // manager as a whole, so TearDown switches it back.
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->graphics = new GraphicsDevice;
        // A definition no file gives, made usable: the first request makes
        // its master and is refused (the constructor's blend mode).
        ParticleSystem* system = GEngine->graphics->particles;
        EXPECT_EQ(nullptr, system->CreateEmitter("scripttest", false));
        // Has to come after the refused request, which put the master in place. With this blend
        // mode later requests for the name succeed.
        system->GetMasterEmitter("scripttest")->BlendMode = EmitterBlendAlpha;
        Run("fx = ENTITY.Create(3, '', 'fx') WORLD.AddEntity(fx) other = ENTITY.Create(5)");
        effect = GEngine->world->GetEntityByIndex(int(GlobalNumber("fx")))->AsParticleFx();
        ASSERT_NE(nullptr, effect);
    }
    // The world goes first, so its effects are deleted while the particle system that handed out
    // their emitters still exists.
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
        ScriptTest::TearDown();
    }
    ParticleEffect* effect = nullptr;
};

TEST_F(ParticleLibrary, AddEmitterGivesTheSlotMinusOneWhenFullOrUnmadeAndZeroForABadHandle)
{
    // The first call takes slot 0 and the next three add nothing. The loop from 2 to 15 makes 14
    // calls for slots 1 to 14, so the last call meets 15 full slots. A bad handle gives 0, which
    // by its value cannot be told from the first slot.
    Run("first = ENTITY.Create(3) "
        "a = PARTICLE.AddEmitter(fx, 'scripttest') "
        "unmade = PARTICLE.AddEmitter(fx, 'scripttest_none') "
        "noname = PARTICLE.AddEmitter(fx) "
        "bad = PARTICLE.AddEmitter(other, 'scripttest') "
        "for i = 2, 15 do last = PARTICLE.AddEmitter(fx, 'scripttest') end "
        "full = PARTICLE.AddEmitter(fx, 'scripttest')");
    EXPECT_EQ(0, GlobalNumber("a"));
    EXPECT_EQ(-1, GlobalNumber("unmade"));
    EXPECT_EQ(-1, GlobalNumber("noname"));
    EXPECT_EQ(0, GlobalNumber("bad")) << "a region is not a particle effect";
    EXPECT_EQ(14, GlobalNumber("last"));
    EXPECT_EQ(-1, GlobalNumber("full"));
    EXPECT_EQ(15, effect->emitterCount);
}

TEST_F(ParticleLibrary, SetupEmitterPlacesAnExistingSlotOnly)
{
    // The arguments after the handle are the slot, the scale, three numbers, three angles in
    // degrees and the start time.
    Run("PARTICLE.AddEmitter(fx, 'scripttest') "
        "PARTICLE.SetupEmitter(fx, 0, 1, 0, 0, 0, 0, 90, 0, 0.5) "
        "PARTICLE.SetupEmitter(fx, 1, 3, 9, 9, 9, 0, 0, 0, 7)");
    ASSERT_EQ(1, effect->emitterCount);
    const ParticleEffect::EmitterDef& d = effect->emitters[0];
    EXPECT_FLOAT_EQ(1.0f, d.emitterScale);
    EXPECT_FLOAT_EQ(90.0f, d.angles.y);
    EXPECT_FLOAT_EQ(0.5f, d.startTime);
    // The start time must reach the running emitter as well as the stored definition.
    EXPECT_FLOAT_EQ(0.5f, d.emitter->StartTime);
    // A quaternion holds the sine of half the angle, sin 45 = 0.7071. The sign is dropped because
    // q and -q are the same rotation.
    EXPECT_NEAR(0.7071068f, std::fabs(d.emitter->Orientation.y), 1e-5f) << "90 degrees about y";
    EXPECT_EQ(nullptr, effect->emitters[1].emitter) << "slot 1 equals the count: nothing";
}

TEST_F(ParticleLibrary, FlagsEvolveDieAndInheritance)
{
    // The defaults differ: without a value SetCanSkipUpdate means false and SetImmortal means
    // true.
    Run("PARTICLE.AddEmitter(fx, 'scripttest') "
        "PARTICLE.SetPaused(fx, true) PARTICLE.SetCanSkipUpdate(fx) PARTICLE.SetImmortal(fx) "
        "PARTICLE.SetFixedTransform(fx, true) "
        "r = PARTICLE.SetInheritVelocityFromParent(fx, true, 30) "
        "rbad = PARTICLE.SetInheritVelocityFromParent(0, true, 30)");
    EXPECT_TRUE(effect->IsPaused());
    EXPECT_FALSE(effect->GetCanSkipUpdate());
    EXPECT_EQ(1, effect->immortal);
    EXPECT_EQ(1, effect->fixedTransform);
    EXPECT_EQ(1, effect->inheritVelocity);
    EXPECT_FLOAT_EQ(30.0f, effect->inheritVelocityValue);
    // The result is 0 for a good handle and for a bad one, so it does not tell success.
    EXPECT_EQ(0, GlobalNumber("r"));
    EXPECT_EQ(0, GlobalNumber("rbad"));

    ParticleEmitter* e = effect->emitters[0].emitter;
    // Both bits are set by hand so that clearing one of them can be seen.
    e->Flags |= EmitterFlagEvolve | EmitterFlagActive;
    Run("PARTICLE.SetEvolve(fx, false)");
    EXPECT_FALSE(e->Flags & EmitterFlagEvolve);
    EXPECT_TRUE(e->Flags & EmitterFlagActive) << "clearing evolve leaves the active bit";
    // With the active bit off again, SetEvolve without a value must turn on both bits, not evolve
    // alone.
    e->Flags &= ~EmitterFlagActive;
    Run("PARTICLE.SetEvolve(fx)");
    EXPECT_TRUE((e->Flags & (EmitterFlagEvolve | EmitterFlagActive)) == (EmitterFlagEvolve | EmitterFlagActive));

    // Dying must win over the emitter's immortality, which is why it is set first.
    e->Immortal = 1;
    Run("PARTICLE.Die(fx)");
    EXPECT_EQ(0, e->Immortal);
    EXPECT_FALSE(e->Flags & EmitterFlagEvolve);
    EXPECT_TRUE(e->Flags & EmitterFlagStopping);
    Run("PARTICLE.Restart(fx)");
    EXPECT_FALSE(e->Flags & EmitterFlagStopping);
    EXPECT_EQ(1, effect->alive);
}

TEST_F(ParticleLibrary, SetParentOffsetTakesTheExtraRotationOnlyWhenGiven)
{
    // The fourth argument is left nil and the next three are the camera pull. No angles follow, so
    // the rotation stays unset.
    Run("PARTICLE.SetParentOffset(fx, 0, 1, 0, nil, 0, 3, 4)");
    EXPECT_FLOAT_EQ(1.0f, effect->parentOffset.y);
    EXPECT_FLOAT_EQ(4.0f, effect->cameraPull.z);
    EXPECT_EQ(0, effect->hasRotationOffset);
    // Three angles in radians now follow, a quarter turn about z, stored as a quaternion with z =
    // sin 45.
    Run("PARTICLE.SetParentOffset(fx, 0, 1, 0, nil, 0, 0, 0, 0, 0, 1.5707963)");
    EXPECT_EQ(1, effect->hasRotationOffset);
    EXPECT_NEAR(0.7071068f, std::fabs(effect->rotationOffset.z), 1e-5f);
}

TEST_F(ParticleLibrary, SetParticlesDetailSetsTheParticleSystemsLevel)
{
    // Going to 1 and then to 0 makes a change visible whatever the starting level was.
    Run("R3D.SetParticlesDetail(1)");
    EXPECT_EQ(1, GEngine->graphics->particles->GetDetailLevel());
    EXPECT_EQ(1, GEngine->graphics->GetParticlesDetail());
    Run("R3D.SetParticlesDetail(0)");
    EXPECT_EQ(0, GEngine->graphics->particles->GetDetailLevel());
}
} // namespace

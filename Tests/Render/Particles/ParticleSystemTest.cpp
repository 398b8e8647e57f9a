/*
 * Checks the particle emitters and the system that owns their shared pool, by ticking emitters
 * with chosen time steps and reading the particles back through the list that starts at First. The
 * first group builds emitters by hand with collapsed ranges, so births, ageing, fades, velocity
 * and limits can be worked out on paper. A hashed simulation then checks that the random draws
 * depend on the seed. The last group writes definition files into a temporary folder and follows
 * them from master to instance: loading, reuse, refusal, scaling, reset and live edits. Emitters
 * borrow particles from the system's pool, so they must be restarted before the system goes away.
 */
#include <gtest/gtest.h>

#include "Core/Files/GFileManager.h"
#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/Files/PlatformFiles.h"
#include "Render/Particles/ParticleSystem.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A particle effect as the emitters see it, recording what they tell it.
class FakeOwner : public ParticleEmitterOwner
{
public:
    bool InheritsParentVelocity() const override { return inherit; }
    float InheritPercentage() const override { return inheritPercentage; }
    PhysicsObject* GetParentBody() const override { return body; }
    Vector GetWorldPosition() const override { return position; }
    void SetWarpMarker(int32_t m) override { warpMarker = m; }
    void SetRenderGroup(int32_t g) override { renderGroup = g; }
    void SetupEmitters(bool initial) override
    {
        ++setups;
        lastSetupInitial = initial;
    }

    bool inherit = false;
    float inheritPercentage = 0.0f;
    PhysicsObject* body = nullptr;
    Vector position{0, 0, 0};
    // The markers start at -1, and lastSetupInitial at true, so that the values an emitter sends
    // (0, 4 and false in the master edit test) can be told from no call at all.
    int32_t warpMarker = -1;
    int32_t renderGroup = -1;
    int setups = 0;
    bool lastSetupInitial = true;
};

// Walks the list itself, so that a test can compare its true length with the emitter's own
// LiveCount.
int Count(ParticleEmitter const& e)
{
    int n = 0;
    for (Particle const* p = e.First; p; p = p->Next)
        ++n;
    return n;
}

// An emitter with fixed values: every range collapsed so that draws give
// known results, long lives, no acceleration.
class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = std::make_unique<ParticleSystem>();
        // A fixed seed keeps the draws the same from run to run, whatever tests ran before.
        GSRand(1);
    }

    // Returns a reference that stays valid for the whole test: the vector may grow, but it moves
    // only the owning pointers, not the emitters.
    ParticleEmitter& MakeEmitter()
    {
        auto* e = new ParticleEmitter;
        owned.emplace_back(e);
        e->SetSystem(system.get());
        e->Owner = &owner;
        e->BlendMode = 1;
        e->PosMin = e->PosMax = Vector(0, 0, 0);
        e->VelMin = e->VelMax = Vector(0, 0, 0);
        e->VelEndMin = e->VelEndMax = Vector(0, 0, 0);
        e->AccelMin = e->AccelMax = Vector(0, 0, 0);
        e->LifeMin = e->LifeMax = 10.0f;
        // These are percentages of the life. At 100 the fade-in takes the whole life, no fade-out
        // follows, and the start velocity is never blended away.
        e->FadeInEnd = e->FadeOutStart = e->VelBlendStart = e->VelBlendEnd = 100.0f;
        e->AlphaMid = e->AlphaDeath;
        // One full interval is already in hand, so even a tick of 0 seconds gives birth: interval
        // / interval + 0.5 = 1.5, cut down to 1 particle. Many tests use Tick(0.0f) this way.
        e->SpawnAccumulator = e->SpawnInterval;
        return *e;
    }

    // Restart hands the particles back to the pool, which must happen while the system still
    // exists. Only then are the emitters deleted.
    void TearDown() override
    {
        for (auto& e : owned)
            e->Restart();
        owned.clear();
    }

    std::unique_ptr<ParticleSystem> system;
    std::vector<std::unique_ptr<ParticleEmitter>> owned;
    FakeOwner owner;
};

TEST_F(ParticleTest, PoolStartsWithEveryParticleFreeInArrayOrder)
{
    ParticlePool& pool = system->Pool;
    EXPECT_EQ(pool.Count, 0);
    EXPECT_EQ(pool.FreeHead, &pool.Particles[0]);
    EXPECT_EQ(pool.Particles[0].NextFree, &pool.Particles[1]);
    // A null link ends the free list; FreeHead itself becomes null once the pool is used up, as
    // the exhaustion test shows.
    EXPECT_EQ(pool.Particles[ParticlePool::MaxParticleCount - 1].NextFree, nullptr);
    Particle* a = pool.Alloc();
    Particle* b = pool.Alloc();
    EXPECT_EQ(a, &pool.Particles[0]);
    EXPECT_EQ(b, &pool.Particles[1]);
    pool.Free(a);
    EXPECT_EQ(pool.Alloc(), a); // last freed, first reused
    EXPECT_EQ(pool.Count, 0);   // the emitters keep the count
    EXPECT_EQ(ParticleSystem::GetMaxParticlesCount(), 65536);
}

TEST_F(ParticleTest, FirstTickSpawnsByTheAccumulatorWithSpreadFirstSteps)
{
    ParticleEmitter& e = MakeEmitter();
    e.SpawnInterval = 0.01f;
    e.SpawnAccumulator = 0.01f;
    e.Tick(0.05f);
    // 0.06 / 0.01 + 0.5 = 6.5 -> 6 particles; each aged by its first step.
    ASSERT_EQ(e.LiveCount, 6);
    EXPECT_EQ(Count(e), 6);
    EXPECT_EQ(system->GetParticlesCount(), 6);
    int i = 0;
    for (Particle const* p = e.First; p; p = p->Next, ++i) {
        // The births are spread evenly over the tick: the head of the list has age 0 and the sixth
        // particle 5 * 0.05 / 6, about 0.042.
        EXPECT_NEAR(p->Age, i * 0.05f / 6, 1e-6f) << i;
        EXPECT_FLOAT_EQ(p->FirstStep, -2.0f);
    }
    // Six births at 0.01 each use up the 0.06 that had gathered, so nothing is carried into the
    // next tick.
    EXPECT_NEAR(e.SpawnAccumulator, 0.0f, 1e-6f);
}

TEST_F(ParticleTest, SingleBurstSpawnsItsLimitAndEndsWhenTheLastDies)
{
    ParticleEmitter& e = MakeEmitter();
    // Without the evolve flag the emitter does not replace its dead, so it spawns up to its limit
    // once and then ends.
    e.Flags &= ~EmitterFlagEvolve;
    e.LifeMin = e.LifeMax = 2.0f;
    int maxSpawned = 0;
    // The frame limit of 200 * 0.05 = 10 seconds is far more than the 2 second life needs; it
    // keeps the loop from running forever if the emitter fails to end.
    for (int frame = 0; frame < 200 && e.IsActive(); ++frame) {
        e.Tick(0.05f);
        maxSpawned = std::max(maxSpawned, e.SpawnedCount);
        if (e.LiveCount > 0) {
            EXPECT_TRUE(e.IsActive());
        }
    }
    EXPECT_EQ(maxSpawned, 128);
    EXPECT_EQ(e.LiveCount, 0);
    EXPECT_FALSE(e.IsActive());
    EXPECT_EQ(system->GetParticlesCount(), 0);
}

TEST_F(ParticleTest, DetailLevelHalvesLimitsOrStopsSpawning)
{
    // Level 1 halves the limit in whole numbers but never below one: 128 gives 64, 3 gives 1, and
    // 1 stays 1. Levels 2 and 7 leave the limit alone, and 0 allows no births.
    struct Case { int detail; int limit; int expected; } const cases[] = {
        {1, 1, 1}, {1, 3, 1}, {1, 128, 64}, {2, 128, 128}, {7, 10, 10}, {0, 128, 0}};
    for (auto const& c : cases) {
        system->SetDetailLevel(c.detail);
        ParticleEmitter& e = MakeEmitter();
        e.MaxParticles = c.limit;
        // The 50 ticks cover 2.5 seconds of a 10 second life, so nothing dies and LiveCount equals
        // the number spawned.
        for (int frame = 0; frame < 50; ++frame)
            e.Tick(0.05f);
        EXPECT_EQ(e.LiveCount, c.expected) << "detail " << c.detail << " limit " << c.limit;
        e.Restart();
    }
}

TEST_F(ParticleTest, DetailLevelZeroLetsImmortalParticlesDie)
{
    ParticleEmitter& e = MakeEmitter();
    e.Immortal = 1;
    e.LifeMin = e.LifeMax = 0.25f;
    // Twenty ticks make 1 second, four times the life of 0.25.
    for (int frame = 0; frame < 20; ++frame)
        e.Tick(0.05f);
    ASSERT_GT(e.LiveCount, 0); // immortal: they keep living
    int const live = e.LiveCount;
    // Level 0 has to do two things here for the count to reach zero: let immortal particles age to
    // death, and stop new ones from taking their places.
    system->SetDetailLevel(0);
    for (int frame = 0; frame < 20; ++frame)
        e.Tick(0.05f);
    EXPECT_LT(e.LiveCount, live);
    EXPECT_EQ(e.LiveCount, 0);
}

TEST_F(ParticleTest, AgeEqualToLifeIsStillAlive)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    // With evolving off and a limit of one, no successor is born, so the end of this particle is
    // also the end of the emitter.
    e.Flags &= ~EmitterFlagEvolve;
    e.LifeMin = e.LifeMax = 0.5f;
    e.Tick(0.25f); // born, first step 0
    e.Tick(0.25f);
    e.Tick(0.25f); // age 0.5 == life
    ASSERT_EQ(e.LiveCount, 1);
    EXPECT_FLOAT_EQ(e.First->Age, 0.5f);
    EXPECT_TRUE(e.IsActive());
    // The age becomes 0.75, past the life of 0.5. Steps of 0.25 add up exactly in binary, so the
    // equality tested above is not blurred by rounding.
    e.Tick(0.25f);
    EXPECT_EQ(e.LiveCount, 0);
    EXPECT_FALSE(e.IsActive());
}

TEST_F(ParticleTest, DefaultFadesRunFromBirthToMiddleAlphaOverTheLife)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.LifeMin = e.LifeMax = 1.0f;
    e.AlphaBirth = 0.8f;
    e.AlphaMid = 0.2f;
    // A lone particle's first step is 0, so this tick shows the birth value. After that alpha is
    // 0.8 - 0.6 * age: 0.65 at 0.25 and 0.5 at 0.5.
    e.Tick(0.25f);
    EXPECT_FLOAT_EQ(e.First->Alpha, 0.8f);
    e.Tick(0.25f);
    EXPECT_FLOAT_EQ(e.First->Alpha, 0.65f);
    e.Tick(0.25f);
    EXPECT_FLOAT_EQ(e.First->Alpha, 0.5f);
}

TEST_F(ParticleTest, AlphaFadesInHoldsAndFadesOut)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.LifeMin = e.LifeMax = 1.0f;
    e.AlphaBirth = 0.0f;
    e.AlphaMid = 1.0f;
    e.AlphaDeath = 0.5f;
    e.FadeInEnd = 25.0f;
    e.FadeOutStart = 50.0f;
    // Alpha rises until 25 % of the life and holds until 50 %. From there it falls to the death
    // value at 100 %, so at 75 % it is half way between 1 and 0.5. The last entry is read at age
    // 1, which equals the life and is still alive.
    float const expected[] = {0.0f, 1.0f, 1.0f, 0.75f, 0.5f}; // ages 0, .25, .5, .75, 1
    for (float a : expected) {
        e.Tick(0.25f);
        ASSERT_EQ(e.LiveCount, 1);
        EXPECT_NEAR(e.First->Alpha, a, 1e-5f) << "age " << e.First->Age;
    }
}

TEST_F(ParticleTest, VelocityBlendKeepsStartBlendsThenKeepsEnd)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.LifeMin = e.LifeMax = 1.0f;
    e.VelMin = e.VelMax = Vector(1, 0, 0);
    e.VelEndMin = e.VelEndMax = Vector(0, 0, 10);
    e.VelBlendStart = 20.0f;
    e.VelBlendEnd = 60.0f;
    // The blend runs from 20 % to 60 % of the life. At 40 % the weight is (40 - 20) / (60 - 20) =
    // 0.5, giving (0.5, 0, 5); before and after that span the velocity is one of the two ends
    // unchanged.
    struct Step { float dt; Vector velocity; } const steps[] = {
        {0.0f, Vector(1, 0, 0)},        // born (age 0)
        {0.125f, Vector(1, 0, 0)},      // 12.5 %
        {0.275f, Vector(0.5f, 0, 5)},   // 40 %: half way
        {0.3f, Vector(0, 0, 10)},       // 70 %
    };
    for (auto const& s : steps) {
        e.Tick(s.dt);
        ASSERT_EQ(e.LiveCount, 1);
        Vector const v = e.First->Velocity;
        EXPECT_NEAR(v.x, s.velocity.x, 1e-4f) << e.First->Age;
        EXPECT_NEAR(v.z, s.velocity.z, 1e-4f) << e.First->Age;
    }
}

TEST_F(ParticleTest, StartVelocityAndSpawnBoxTurnWithTheOrientation)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.VelMin = e.VelMax = Vector(1, 0, 0);
    e.VelEndMin = e.VelEndMax = Vector(1, 0, 0);
    e.PosMin = e.PosMax = Vector(2, 0, 0);
    e.Origin = Vector(10, 0, 0);
    // A quarter turn about z takes +x to +y.
    float const h = std::sqrt(0.5f);
    e.Orientation = Quaternion(h, 0, 0, h);
    e.Tick(0.0f);
    ASSERT_EQ(e.LiveCount, 1);
    // Only the offset inside the spawn box is turned; the origin is added afterwards and keeps its
    // 10 on x.
    Vector const expectedPos = Vector(10, 0, 0) + TransformNormal(Vector(2, 0, 0), e.Orientation.ToMatrix());
    Vector const expectedVel = TransformNormal(Vector(1, 0, 0), e.Orientation.ToMatrix());
    // Guards the expectation itself: 2 from the position and 1 from the velocity must have moved
    // to y, where no turn would give 0. The absolute values leave the direction of the turn to the
    // matrix.
    EXPECT_NEAR(std::fabs(expectedPos.y - 10 * 0) + std::fabs(expectedVel.y), 3.0f, 1e-5f); // both turned to y
    EXPECT_NEAR(e.First->Position.x, expectedPos.x, 1e-5f);
    EXPECT_NEAR(e.First->Position.y, expectedPos.y, 1e-5f);
    EXPECT_NEAR(e.First->StartVelocity.y, expectedVel.y, 1e-5f);
}

TEST_F(ParticleTest, WrapMovesAParticleBeyondTheBoxToTheOtherSide)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.Flags |= EmitterFlagWrap;
    e.PosMin = Vector(-1, -1, -1);
    e.PosMax = Vector(1, 1, 1);
    e.Origin = Vector(5, 0, 0);
    e.VelMin = e.VelMax = e.VelEndMin = e.VelEndMax = Vector(4, 0, 0);
    e.Tick(0.0f);
    ASSERT_EQ(e.LiveCount, 1);
    // The birth position is a random point of the box, so it is overwritten to make the next step
    // predictable.
    e.First->Position = Vector(5.9f, 0, 0);
    e.Tick(0.1f); // 5.9 + 0.4 = 6.3, 0.3 beyond the maximum 6
    // The box spans 4 to 6 on x around the origin at 5. The particle moves back by the full width
    // of 2, so it keeps its overshoot: 6.3 - 2 = 4.3.
    EXPECT_NEAR(e.First->Position.x, 4.3f, 1e-5f);
}

TEST_F(ParticleTest, ColourSizeAndAngleFollowTheLife)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.LifeMin = e.LifeMax = 1.0f;
    e.ColorMin = Vector(0, 0, 1);
    e.ColorMax = Vector(1, 0.5f, 0);
    e.StartSizeMin = e.StartSizeMax = 10.0f; // drawn as 0.9 x 10
    e.EndSizeMin = e.EndSizeMax = 20.0f;
    e.RotationMin = e.RotationMax = 2.0f;
    e.Tick(0.0f);
    e.Tick(0.5f);
    Particle const& p = *e.First;
    EXPECT_NEAR(p.Color.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.Color.y, 0.25f, 1e-5f);
    EXPECT_NEAR(p.Color.z, 0.5f, 1e-5f);
    // The drawn sizes run from 9 to 18, and half way through the life that is 13.5. Colour moves
    // in the same straight line between its two ends.
    EXPECT_NEAR(p.Size, 13.5f, 1e-4f);
    EXPECT_NEAR(p.Angle, 1.0f, 1e-5f);
    // The box holds the cube of half-width size around the particle.
    EXPECT_NEAR(e.Bounds.max.x - e.Bounds.min.x, 27.0f, 1e-3f);
}

TEST_F(ParticleTest, InheritedParentVelocityOnlyEarlyInTheLife)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.LifeMin = e.LifeMax = 1.0f;
    PhysicsEngine physics;
    PhysicsWorld* bodies = physics.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    Entity carrier;
    PhysicsObject* body = bodies->CreateBoxPhysicsObject(&carrier, Vector(1, 1, 1), 0);
    ASSERT_NE(nullptr, body);
    body->SetVel(Vector(0, 3, 0));
    owner.inherit = true;
    // The percentage is a span of the life and not a share of the speed: at 25 % of the life the
    // particle gets the full 3, not 1.5, and at 75 % it gets nothing. The emitter's own velocities
    // are zero, so y shows the inherited part alone.
    owner.inheritPercentage = 50.0f;
    owner.body = body;
    e.Tick(0.0f);
    e.Tick(0.25f);
    EXPECT_FLOAT_EQ(e.First->Velocity.y, 3.0f);
    e.Tick(0.5f);
    EXPECT_FLOAT_EQ(e.First->Velocity.y, 0.0f);
}

TEST_F(ParticleTest, AtlasFramesAnimateWithTheRate)
{
    ParticleEmitter& e = MakeEmitter();
    e.MaxParticles = 1;
    e.AtlasFrames = 4;
    e.TexAnimFPS = 10.0f;
    e.Tick(0.0f);
    int const expected[] = {3, 2, 1}; // after 0.35 s: 3; 0.6 s: 6 % 4; 0.9 s: 9 % 4
    for (int f : expected) {
        // The expected frame picks the step: 0.35, then 0.25, then 0.30 seconds, which brings the
        // animation time to 0.35, 0.6 and 0.9.
        e.Tick(f == 3 ? 0.35f : 0.25f + (f == 2 ? 0.0f : 0.05f));
        EXPECT_EQ(e.First->Frame, f) << e.First->AnimTime;
    }
}

TEST_F(ParticleTest, PoolExhaustionCutsSpawningAndParticlesAreReused)
{
    ParticleEmitter& big = MakeEmitter();
    big.MaxParticles = 100000;
    // One tick of 0.1 seconds at this interval asks for about 100000 particles, more than the
    // 65536 in the pool, so the pool and not the emitter's limit ends the spawning.
    big.SpawnInterval = 1e-6f;
    big.SpawnAccumulator = 0.0f;
    big.Tick(0.1f);
    EXPECT_EQ(system->GetParticlesCount(), ParticlePool::MaxParticleCount);
    EXPECT_EQ(big.LiveCount, ParticlePool::MaxParticleCount);
    EXPECT_EQ(system->Pool.FreeHead, nullptr);

    // A second emitter on the same pool finds it empty and must simply go without, while the first
    // one's next tick must not push the count past the pool's size.
    ParticleEmitter& other = MakeEmitter();
    other.Tick(0.1f);
    EXPECT_EQ(other.LiveCount, 0);
    big.Tick(0.1f);
    EXPECT_EQ(system->GetParticlesCount(), ParticlePool::MaxParticleCount);

    // Restart gives back everything at once. From here on the system's count has to match the
    // second emitter's alone.
    big.Restart();
    EXPECT_EQ(system->GetParticlesCount(), 0);
    other.Tick(0.1f);
    EXPECT_GT(other.LiveCount, 0);
    EXPECT_EQ(system->GetParticlesCount(), other.LiveCount);
}

TEST_F(ParticleTest, DeactivateWithoutKillLetsParticlesRunOut)
{
    ParticleEmitter& e = MakeEmitter();
    e.Immortal = 1;
    e.LifeMin = e.LifeMax = 0.5f;
    for (int frame = 0; frame < 5; ++frame)
        e.Tick(0.05f);
    int const live = e.LiveCount;
    ASSERT_GT(live, 0);
    // An argument of 0 stops births and takes immortality away but leaves the living to finish.
    // The oldest is at most 0.25 old here, so the next tick kills none of the 0.5 second lives.
    e.Deactivate(0);
    EXPECT_EQ(e.Immortal, 0);
    EXPECT_FALSE(e.Flags & EmitterFlagEvolve);
    e.Tick(0.05f);
    EXPECT_EQ(e.LiveCount, live); // nothing new, nothing dead yet
    for (int frame = 0; frame < 20; ++frame)
        e.Tick(0.05f);
    EXPECT_EQ(e.LiveCount, 0);
    EXPECT_FALSE(e.IsActive());

    // Restart brings a stopped emitter back to an active state. The Deactivate(1) that follows
    // drops its particles at once and returns them to the pool.
    e.Restart();
    EXPECT_TRUE(e.IsActive());
    EXPECT_FALSE(e.Flags & EmitterFlagStopping);
    e.Tick(0.05f);
    e.Deactivate(1);
    EXPECT_EQ(e.LiveCount, 0);
    EXPECT_FALSE(e.IsActive());
    EXPECT_EQ(system->GetParticlesCount(), 0);
}

TEST_F(ParticleTest, StartDelayHoldsEverythingBack)
{
    ParticleEmitter& e = MakeEmitter();
    e.StartTime = 0.1f;
    e.Tick(0.05f);
    e.Tick(0.04f);
    EXPECT_EQ(e.LiveCount, 0);
    // This tick runs past the end of the delay, but its remaining 0.04 seconds are not used for
    // spawning; births begin with the following tick.
    e.Tick(0.05f); // 0.01 left: still held
    EXPECT_EQ(e.LiveCount, 0);
    e.Tick(0.05f);
    EXPECT_GT(e.LiveCount, 0);
}

TEST_F(ParticleTest, ZeroSpawnRateNeverSpawns)
{
    ParticleEmitter& e = MakeEmitter();
    // An infinite interval is how a rate of zero looks here. Infinity divided by infinity is not a
    // number, so the spawn count must still come out as none.
    e.SpawnInterval = INFINITY;
    e.SpawnAccumulator = INFINITY;
    for (int frame = 0; frame < 10; ++frame)
        e.Tick(0.05f);
    EXPECT_EQ(e.LiveCount, 0);
}

// A short simulation with every random range open, hashed: the same seed
// gives the same particles, another seed others.
uint64_t SimulationHash(uint32_t seed)
{
    auto system = std::make_unique<ParticleSystem>();
    FakeOwner owner;
    owner.position = Vector(1, 2, 3);
    ParticleEmitter e;
    e.SetSystem(system.get());
    e.Owner = &owner;
    e.BlendMode = 1;
    e.Type = EmitterTypeSpark;
    e.Flags &= ~EmitterFlagColorRange;
    e.RandomFrame = 1;
    e.AtlasFrames = 8;
    e.FadeInEnd = 10;
    e.FadeOutStart = 70;
    e.VelBlendStart = 20;
    e.VelBlendEnd = 80;
    e.SpriteAngleMin = -90;
    e.SpriteAngleMax = 90;
    e.Orientation = Quaternion(0.9238795f, 0, 0.3826834f, 0);
    e.SpawnAccumulator = e.SpawnInterval;
    // Seeded last, right before the ticks, so that draws made while setting up cannot shift the
    // sequence.
    GSRand(seed);
    uint64_t h = 1469598103934665603ull;
    // Mixes the raw bits and not the value, so a difference in the last bit of any float changes
    // the hash. Xor followed by multiply makes the order of the values count too.
    auto mix = [&h](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        h = (h ^ bits) * 1099511628211ull;
    };
    for (int frame = 0; frame < 60; ++frame) {
        e.Tick(1.0f / 30);
        for (Particle const* p = e.First; p; p = p->Next) {
            for (float f : {p->Position.x, p->Position.y, p->Position.z, p->Velocity.x, p->Size, p->Alpha,
                            p->Angle, p->Color.x, p->Color.y, p->Thickness, p->Length, p->Life})
                mix(f);
            mix(static_cast<float>(p->Frame));
        }
    }
    // The particles go back before the emitter and the system are destroyed at the end of the
    // function.
    e.Restart();
    return h;
}

TEST(ParticleDeterminismTest, SameSeedSameSimulation)
{
    uint64_t const a = SimulationHash(77);
    EXPECT_EQ(a, SimulationHash(77));
    // A second seed shows that the hash really depends on the draws; a simulation that ignored
    // them would pass the first check alone.
    EXPECT_NE(a, SimulationHash(78));
}

// ---------------------------------------------------------------- library

class ParticleLibraryTest : public ParticleTest
{
protected:
    // Builds an empty game tree in a fresh folder and works from its Bin directory, so that the
    // library finds the definitions written under Data by the test.
    void SetUp() override
    {
        ParticleTest::SetUp();
        GFileManager::SetQuiet(true);
        std::string tmpl = (fs::temp_directory_path() / "particles-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // writable buffer and why the path is read from it afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        fs::create_directories(m_root / "Bin");
        fs::create_directories(m_root / "Data" / "Scripts" / "Emitters");
        m_oldDir = fs::current_path();
        fs::current_path(m_root / "Bin");
        PlatformFlushListingCache();
    }
    // The order matters: emitters are restarted while the system lives, the system goes before its
    // files, and the working directory moves out of the folder before that is deleted.
    void TearDown() override
    {
        ParticleTest::TearDown();
        system.reset(); // instances before the folder goes
        fs::current_path(m_oldDir);
        fs::remove_all(m_root);
        PlatformFlushListingCache();
        GFileManager::SetQuiet(false);
    }
    void WriteEmitter(char const* name, std::string const& text)
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the cached listings are dropped.
        std::ofstream(m_root / "Data" / "Scripts" / "Emitters" / name, std::ios::binary) << text;
        PlatformFlushListingCache();
    }

    fs::path m_root;
    fs::path m_oldDir;
};

TEST_F(ParticleLibraryTest, CreateEmitterLoadsTheMasterOnceAndCopiesIt)
{
    WriteEmitter("fire.ini", "[General]\nMaxParticles = 12\nBlendMode = 128\nStartTime = 0.5\n"
                             "[EditorPosition]\nPos.X = 7\n");
    ParticleEmitter* a = system->CreateEmitter("fire.ini", false);
    ASSERT_NE(a, nullptr);
    ParticleEmitter* master = system->GetMasterEmitter("fire.ini");
    ASSERT_NE(master, nullptr);
    EXPECT_NE(a, master);
    EXPECT_EQ(a->Prototype, master);
    EXPECT_EQ(master->Prototype, nullptr);
    EXPECT_EQ(a->MaxParticles, 12);
    // The number in the file is not the one kept: 128 is turned into 2 on reading.
    EXPECT_EQ(a->BlendMode, 2);
    EXPECT_FLOAT_EQ(a->StartTime, 0.5f);
    EXPECT_EQ(a->Origin, Vector(7, 0, 0));
    EXPECT_STREQ(a->Name.AsChar(), "fire.ini");
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(a->Owner, nullptr);
    EXPECT_EQ(a->Pool, &system->Pool);
    EXPECT_FLOAT_EQ(a->SpawnAccumulator, a->SpawnInterval);
    EXPECT_EQ(system->GetInstances(), a);

    // The file changes; without reload the master stays as read.
    WriteEmitter("fire.ini", "[General]\nMaxParticles = 99\nBlendMode = 1\n");
    ParticleEmitter* b = system->CreateEmitter("fire.ini", false);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a); // a is active: a new instance
    EXPECT_EQ(b->MaxParticles, 12);
    // New instances go to the front of the list, so b now leads to a.
    EXPECT_EQ(system->GetInstances(), b);
    EXPECT_EQ(b->NextInstance, a);
    // Reloading reads the file into the same master object, as the pointer check below shows, so
    // Prototype pointers of older instances stay valid.
    ParticleEmitter* c = system->CreateEmitter("fire.ini", true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->MaxParticles, 99);
    EXPECT_EQ(system->GetMasterEmitter("fire.ini"), master);
    // Looking up a master never loads one: an unknown name or null gives null.
    EXPECT_EQ(system->GetMasterEmitter("other.ini"), nullptr);
    EXPECT_EQ(system->GetMasterEmitter(nullptr), nullptr);
}

TEST_F(ParticleLibraryTest, SpentUnownedInstanceIsReused)
{
    WriteEmitter("smoke.ini", "[General]\nBlendMode = 5\n");
    ParticleEmitter* a = system->CreateEmitter("smoke.ini", false);
    ASSERT_NE(a, nullptr);
    a->Owner = &owner;
    a->Tick(0.1f);
    ASSERT_GT(a->LiveCount, 0);
    a->Deactivate(1);
    // Still owned: not free yet.
    ParticleEmitter* b = system->CreateEmitter("smoke.ini", false);
    EXPECT_NE(b, a);
    // An instance can be reused once it is both inactive and without an owner. The one made in
    // between is still active, so the search comes back to a.
    a->Owner = nullptr;
    ParticleEmitter* c = system->CreateEmitter("smoke.ini", false);
    EXPECT_EQ(c, a);
    EXPECT_TRUE(c->IsActive());
    EXPECT_EQ(c->LiveCount, 0);
    EXPECT_EQ(c->First, nullptr);
}

TEST_F(ParticleLibraryTest, BlendModesTheSystemCannotDrawGiveNull)
{
    WriteEmitter("odd.ini", "[General]\nBlendMode = 3\n");
    // The blend mode is checked when the definition is read. The first call reads and refuses it,
    // the second finds the master and does not ask again, and a reload reads and refuses once
    // more.
    EXPECT_EQ(system->CreateEmitter("odd.ini", false), nullptr);
    // The master stays; later calls without reload hand out instances.
    EXPECT_NE(system->GetMasterEmitter("odd.ini"), nullptr);
    EXPECT_NE(system->CreateEmitter("odd.ini", false), nullptr);
    EXPECT_EQ(system->CreateEmitter("odd.ini", true), nullptr);

    // A missing file leaves the constructor's 512, which is not accepted.
    EXPECT_EQ(system->CreateEmitter("missing.ini", false), nullptr);
    EXPECT_EQ(system->GetMasterEmitter("missing.ini")->BlendMode, 512);
    EXPECT_EQ(system->CreateEmitter(nullptr, false), nullptr);
}

TEST_F(ParticleLibraryTest, ResetLeavesTheSystemAsANewOne)
{
    WriteEmitter("smoke.ini", "[General]\nBlendMode = 5\nMaxParticles = 12\n");
    WriteEmitter("odd.ini", "[General]\nBlendMode = 3\n");
    ParticleEmitter* a = system->CreateEmitter("smoke.ini", false);
    ASSERT_NE(a, nullptr);
    a->Owner = &owner;
    a->Tick(0.1f);
    ASSERT_GT(a->LiveCount, 0);
    ASSERT_GT(system->Pool.Count, 0);
    EXPECT_EQ(system->CreateEmitter("odd.ini", false), nullptr); // its master stays behind
    ASSERT_NE(system->CreateEmitter("odd.ini", false), nullptr);
    // The owner is detached first, and a is not touched after the reset, which empties the
    // instance list.
    a->Owner = nullptr;

    system->Reset();
    EXPECT_EQ(system->GetInstances(), nullptr);
    EXPECT_EQ(system->GetMasterEmitter("smoke.ini"), nullptr);
    EXPECT_EQ(system->GetMasterEmitter("odd.ini"), nullptr);
    ParticlePool& pool = system->Pool;
    EXPECT_EQ(pool.Count, 0);
    EXPECT_EQ(pool.FreeHead, &pool.Particles[0]);
    // The births above took particles off the front of the free list; the links must be back in
    // array order, as in a pool that was never used.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(pool.Particles[i].NextFree, &pool.Particles[i + 1]) << i;

    // The library reads its files again and refuses what a new one refuses.
    WriteEmitter("smoke.ini", "[General]\nBlendMode = 5\nMaxParticles = 7\n");
    ParticleEmitter* b = system->CreateEmitter("smoke.ini", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->MaxParticles, 7);
    EXPECT_EQ(system->GetInstances(), b);
    EXPECT_EQ(b->NextInstance, nullptr);
    // With the old master still there this call would hand out an instance, so null shows that the
    // definition was read and checked afresh.
    EXPECT_EQ(system->CreateEmitter("odd.ini", false), nullptr);
}

TEST_F(ParticleLibraryTest, ScaleIsRelativeToTheMaster)
{
    WriteEmitter("spark.ini", "[General]\nBlendMode = 2\n[PosRange]\nMin.X=-2\nMax.X=3\n"
                              "[Velocity]\nMin.Y=4\nMax.Y=5\nAcceleration.Z=1\n"
                              "[SizeLife]\nStartSizeMin=1\nEndSizeMax=6\n"
                              "[SparkEmitter]\nThicknessMax=0.25\nLengthMin=2\n");
    ParticleEmitter* e = system->CreateEmitter("spark.ini", false);
    ASSERT_NE(e, nullptr);
    e->SetScale(2);
    // Each call multiplies the master's values and not the instance's current ones: Min.X is -2 *
    // 2 = -4 after both calls, where scaling twice over would give -8.
    e->SetScale(2); // not 4: always from the master
    EXPECT_FLOAT_EQ(e->PosMin.x, -4);
    EXPECT_FLOAT_EQ(e->PosMax.x, 6);
    EXPECT_FLOAT_EQ(e->VelMin.y, 8);
    EXPECT_FLOAT_EQ(e->VelMax.y, 10);
    EXPECT_FLOAT_EQ(e->VelEndMin.y, 8); // taken from the start range on reading
    EXPECT_FLOAT_EQ(e->AccelMin.z, 2);
    // The file has one acceleration key, which fills both ends of the range.
    EXPECT_FLOAT_EQ(e->AccelMax.z, 2);
    EXPECT_FLOAT_EQ(e->StartSizeMin, 2);
    EXPECT_FLOAT_EQ(e->EndSizeMax, 12);
    EXPECT_FLOAT_EQ(e->ThicknessMax, 0.5f);
    EXPECT_FLOAT_EQ(e->LengthMin, 4);
    EXPECT_FLOAT_EQ(e->LifeMax, 0.8f); // not scaled

    ParticleEmitter* master = system->GetMasterEmitter("spark.ini");
    float const before = master->PosMax.x;
    master->SetScale(10); // a master has no prototype: unchanged
    EXPECT_FLOAT_EQ(master->PosMax.x, before);
}

TEST_F(ParticleLibraryTest, MasterEditsReachTheInstances)
{
    WriteEmitter("dust.ini", "[General]\nBlendMode = 1\nStartTime = 0.5\n");
    ParticleEmitter* e = system->CreateEmitter("dust.ini", false);
    ASSERT_NE(e, nullptr);
    e->Owner = &owner;
    // Start time and origin are set on the instance alone, to values unlike the master's, so that
    // the update can be seen to leave them in place.
    e->StartTime = 0.2f;
    e->Origin = Vector(9, 9, 9);
    e->Tick(0.3f); // past the delay
    e->Tick(0.1f);
    ASSERT_GT(e->LiveCount, 0);

    ParticleEmitter* master = system->GetMasterEmitter("dust.ini");
    master->MaxParticles = 33;
    master->SpawnInterval = 0.5f;
    master->TextureName = String("edited");
    master->Flags &= ~EmitterFlagActive; // the master's own run-time bits do not travel
    // Copies the definition onto the instances made from this master while keeping their run-time
    // state: delay, origin and active bit.
    system->UpdateAllEmittersWithMaster(master);

    EXPECT_EQ(e->MaxParticles, 33);
    EXPECT_STREQ(e->TextureName.AsChar(), "edited");
    // The accumulator is refilled with the new interval, just as for a newly created instance.
    EXPECT_FLOAT_EQ(e->SpawnAccumulator, 0.5f);
    EXPECT_FLOAT_EQ(e->StartTime, -0.1f); // kept: 0.2 - 0.3
    EXPECT_EQ(e->Origin, Vector(9, 9, 9));
    EXPECT_TRUE(e->IsActive());
    EXPECT_EQ(owner.warpMarker, 0);
    EXPECT_EQ(owner.renderGroup, 4);
    // The owner is told to set up its emitters again exactly once, marked as not the initial
    // setup.
    EXPECT_EQ(owner.setups, 1);
    EXPECT_FALSE(owner.lastSetupInitial);
}

} // namespace

// The particle effect entity: its emitter table, placement, camera pull,
// life in the world, drawing through the particle ring, and its records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Core/Math/Random.h"
#include "Entities/ParticleEffect.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// Streams the particle system can lock and draws it can count.
struct RingDevice : NullRenderDevice
{
    // The returned id is the index of the new entry in storage, formats and strides, so the three
    // vectors must grow together. The first stream gets id 0, the next 1. The initial data is
    // ignored: the bytes start as zeros.
    StreamId CreateStream(void const*, VertexFormat format, int count, int stride) override
    {
        storage.emplace_back(size_t(count) * size_t(stride));
        formats.push_back(format);
        strides.push_back(stride);
        return StreamId(storage.size() - 1);
    }
    // The parameter first counts elements, not bytes, so it is multiplied by the stride of that
    // stream: element 10 of a 24-byte stream lies 240 bytes in. An id that was not handed out
    // gives null. The requested length is not checked against the storage.
    void* LockStream(StreamId id, int first, int) override
    {
        if (id < 0 || size_t(id) >= storage.size())
            return nullptr;
        return storage[size_t(id)].data() + size_t(first) * size_t(strides[size_t(id)]);
    }
    void Draw(int kind, int start, int primitives, int minVertex, int vertexCount, int) override
    {
        draws.push_back({kind, start, primitives, minVertex, vertexCount});
    }
    // Ids are only noted and their storage stays. Giving the same stream back twice therefore
    // shows up as an extra entry, which the clean-up checks rely on.
    void ReleaseResources(int, int const* ids, int count) override
    {
        for (int i = 0; i < count; ++i)
            released.push_back(ids[i]);
    }
    // Notes the texture of unit 0 alone and passes over id 0, so the list holds the order in which
    // real textures were bound there. Unbinding leaves no trace in it.
    void SetTextures(TextureStage const* stages, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (stages[i].Unit == 0 && stages[i].TextureId != 0)
                textures.push_back(stages[i].TextureId);
    }
    // Keeps just the index stream of each call; -1 there stands for a draw without an index
    // buffer.
    void SetStreams(StreamId const*, int, StreamId index, int) override { indexStreams.push_back(index); }
    std::vector<int> textures;
    std::vector<StreamId> indexStreams;
    struct DrawCall
    {
        int kind, start, primitives, minVertex, vertexCount;
    };
    std::vector<std::vector<char>> storage;
    std::vector<VertexFormat> formats;
    std::vector<int> strides;
    std::vector<DrawCall> draws;
    std::vector<int> released;
};

class ParticleEffectTest : public ::testing::Test
{
protected:
    // The engine object must exist before its graphics device can be hung on it, and the device
    // before a view can be made and set active. Tests reach the same view through the member, to
    // set distances, camera and frame numbers.
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
        system = std::make_unique<ParticleSystem>();
    }
    // The effects go first because they hold a bare pointer to the particle system and emitters
    // made by it. A device declared inside a test body is already destroyed at this point, so the
    // graphics device's pointer is cleared before the graphics device itself is deleted.
    void TearDown() override
    {
        effects.clear();
        system.reset();
        GEngine->graphics->device = nullptr;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
    }

    // Instances of a definition that no file gives: the first request makes
    // the master (and refuses it: its blend mode is the constructor's),
    // which then takes an additive blend, so that later requests hand out
    // instances of it.
    ParticleEmitter* Emitter(const char* name, int maxParticles = 16)
    {
        // The particle limit is applied only when the master is first made. A later call with the
        // same name and another maxParticles gets the first limit, so tests that need their own
        // limit use their own emitter name.
        if (!system->GetMasterEmitter(name))
        {
            EXPECT_EQ(nullptr, system->CreateEmitter(name, false));
            ParticleEmitter* m = system->GetMasterEmitter(name);
            m->BlendMode = EmitterBlendAdd;
            m->MaxParticles = maxParticles;
        }
        return system->CreateEmitter(name, false);
    }

    // The fixture owns the effect until TearDown. The vector holds unique pointers, so the
    // returned address stays valid while more effects are added. An effect handed to a World,
    // which deletes its entities itself, must not come from here.
    ParticleEffect* NewEffect()
    {
        effects.push_back(std::make_unique<ParticleEffect>());
        effects.back()->SetParticleSystem(system.get());
        return effects.back().get();
    }

    View* view = nullptr;
    std::unique_ptr<ParticleSystem> system;
    std::vector<std::unique_ptr<ParticleEffect>> effects;
};

TEST_F(ParticleEffectTest, FifteenEmittersFitAndTheSixteenthIsRefused)
{
    ParticleEffect* fx = NewEffect();
    EXPECT_EQ(1, fx->IsActive()) << "an effect without emitters counts as active";
    EXPECT_EQ(-1, fx->AddEmitter(nullptr));
    for (int i = 0; i < 15; ++i)
    {
        ParticleEmitter* e = Emitter("test_many");
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(i, fx->AddEmitter(e));
        EXPECT_EQ(i, e->IndexInOwner);
        EXPECT_EQ(fx, e->Owner);
    }
    // The refusal must leave the emitter untouched: it gets no owner, and the count stays at 15.
    ParticleEmitter* extra = Emitter("test_many");
    EXPECT_EQ(-1, fx->AddEmitter(extra));
    EXPECT_EQ(15, fx->emitterCount);
    EXPECT_EQ(nullptr, extra->Owner);
}

// Removing a placement moves those after it down; each moved emitter takes
// its new index, so that lookups by index find its own placement.
TEST_F(ParticleEffectTest, RemovingAnEmitterRenumbersThoseAfterIt)
{
    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e[3];
    for (int i = 0; i < 3; ++i)
    {
        e[i] = Emitter("test_three");
        ASSERT_EQ(i, fx->AddEmitter(e[i]));
        fx->emitters[i].offset = Vector(float(i), 0, 0);
    }
    // With three emitters the valid indices are 0 to 2, so 3 and -1 are the nearest values outside
    // the range on either side.
    fx->RemoveEmitter(3);
    fx->RemoveEmitter(-1);
    EXPECT_EQ(3, fx->emitterCount) << "out-of-range indices are ignored";
    // Taking out slot 0 shifts whole placements, not just emitter pointers: the offset 1 that was
    // set in slot 1 must now be found in slot 0. The removed emitter itself stays readable
    // afterwards, without an owner and inactive.
    fx->RemoveEmitter(0);
    ASSERT_EQ(2, fx->emitterCount);
    EXPECT_EQ(nullptr, e[0]->Owner);
    EXPECT_FALSE(e[0]->IsActive());
    EXPECT_EQ(e[1], fx->emitters[0].emitter);
    EXPECT_EQ(e[2], fx->emitters[1].emitter);
    EXPECT_FLOAT_EQ(1.0f, fx->emitters[0].offset.x);
    EXPECT_EQ(0, e[1]->IndexInOwner);
    EXPECT_EQ(1, e[2]->IndexInOwner);
}

TEST_F(ParticleEffectTest, PlacementFollowsTheEffectsPositionRotationAndScale)
{
    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_place");
    ASSERT_EQ(0, fx->AddEmitter(e));
    fx->emitters[0].offset = Vector(1, 0, 0);
    fx->emitters[0].angles = Vector(0, 90, 0);
    fx->SetScale(2.0f);
    fx->SetPosition(Vector(10, 0, 0));
    // The expected place is 10 + 2 * 1 = 12. The 90 degrees in the placement turn the emitter's
    // own orientation: half the angle is 45 degrees, whose sine and cosine are both 0.7071. The y
    // part is compared without its sign, so either turning direction passes.
    EXPECT_NEAR(12.0f, e->Origin.x, 1e-5f) << "the offset is scaled, not rotated";
    EXPECT_NEAR(0.7071068f, e->Orientation.w, 1e-5f);
    EXPECT_NEAR(0.7071068f, std::fabs(e->Orientation.y), 1e-5f);
    EXPECT_NEAR(2.0f * e->Prototype->PosMax.x, e->PosMax.x, 1e-5f) << "scaled from the master";
    // With the fixed transform neither the position 10 nor the scale 2 enters the origin, which
    // leaves the offset 1.
    fx->fixedTransform = 1;
    fx->SetupEmitters(false);
    EXPECT_NEAR(1.0f, e->Origin.x, 1e-5f) << "fixed: the offset alone";
}

// A pull and the distance it should move the effect. The distance is the length of the vector, not
// its direction: (0, 3, 4) has length 5, so an effect at z = 20 with the camera at the origin ends
// at 15. Adding the vector itself would give 24.
struct PullCase
{
    Vector pull;
    float moved;
};

TEST_F(ParticleEffectTest, CameraPullDrawsAnAttachedEffectTowardsTheCamera)
{
    for (const PullCase& c : {PullCase{Vector(0, 0, 0), 0.0f}, PullCase{Vector(0, 3, 4), 5.0f}})
    {
        Entity parent;
        parent.SetPosition(Vector(0, 0, 20));
        view->camera.SetPosition(Vector(0, 0, 0));
        ParticleEffect* fx = NewEffect();
        parent.RegisterChild(fx, true, -1);
        fx->SetParentOffset(Vector(0, 0, 0), -1, c.pull);
        fx->ComputeNewPosition();
        EXPECT_NEAR(20.0f - c.moved, fx->Position.z, 1e-4f) << c.moved;
        // The parent is a local of this loop pass while the fixture keeps the effect, so the child
        // is detached before the parent is destroyed.
        parent.UnregisterChild(fx);
    }
}

// A soft deactivation lets the particles run out; the effect then leaves the
// world unless it is immortal.
TEST_F(ParticleEffectTest, ASpentEffectLeavesTheWorldUnlessImmortal)
{
    for (bool immortal : {false, true})
    {
        SCOPED_TRACE(immortal ? "immortal" : "mortal");
        World world;
        // Created with plain new because the world takes it over and frees the mortal one. Held by
        // the fixture as well, it would be deleted twice.
        auto* fx = new ParticleEffect;
        fx->SetParticleSystem(system.get());
        fx->immortal = immortal ? 1 : 0;
        ParticleEmitter* e = Emitter("test_life");
        ASSERT_EQ(0, fx->AddEmitter(e));
        world.AddEntity(fx);
        fx->updateTimer = 5.0f;
        e->SpawnInterval = 0.01f;
        fx->Tick(0.05f);
        EXPECT_GT(e->LiveCount, 0);
        fx->Deactivate(0);
        // The limit of 100 steps, 5 seconds in all, makes an effect that never runs out fail the
        // next check instead of hanging the test.
        for (int i = 0; i < 100 && fx->IsActive(); ++i)
            fx->Tick(0.05f);
        EXPECT_EQ(0, fx->IsActive());
        const int32_t id = fx->Id; // the mortal effect is freed below
        // The effect is already inactive here. It is this further tick that lets a mortal effect
        // ask for its removal, and the world carries that out in DeleteDelayedEntities. After that
        // the pointer of the mortal effect may only be compared, never followed, which is why the
        // id was taken beforehand.
        fx->Tick(0.05f);
        world.DeleteDelayedEntities();
        EXPECT_EQ(immortal, world.GetEntityByIndex(id) == static_cast<Entity*>(fx));
        if (immortal)
            world.DeleteEntity(fx);
    }
}

// 10,000 live particles of one emitter do not fit the ring of 16,000
// vertices: they are drawn in runs of 4000, 4000 and 2000 quads.
TEST_F(ParticleEffectTest, ALargeEmitterIsDrawnInRunsThatFitTheRing)
{
    RingDevice device;
    ASSERT_EQ(1, system->Init(&device));
    ASSERT_EQ(3u, device.formats.size());
    EXPECT_EQ(262u, device.formats[0]);
    EXPECT_EQ(24, device.strides[0]);
    EXPECT_EQ(774u, device.formats[1]);
    EXPECT_EQ(32, device.strides[1]);
    EXPECT_EQ(uint32_t(VertexFormatIndex16), device.formats[2]);
    // Quad n uses the vertices 4n to 4n + 3 in two triangles, six indices from position 6n. Quad 2
    // thus starts at index 12 with vertex 8. The last quad, 3999, ends at index 23999 with vertex
    // 4 * 3999 + 3 = 15999, which still fits 16 bits.
    const uint16_t* quad = system->GetQuadIndexData();
    EXPECT_EQ((std::vector<uint16_t>{8, 9, 10, 8, 10, 11}), std::vector<uint16_t>(quad + 12, quad + 18));
    EXPECT_EQ(15999, quad[23999]);

    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_big", 10000);
    ASSERT_EQ(0, fx->AddEmitter(e));
    Material material;
    material.PassCount = 1;
    Texture texture;
    e->Mat = e->FallbackMat = &material;
    e->Tex = &texture;
    // One second at this interval gives about 10,000 births, which is also the emitter's limit,
    // and a life of 100 seconds keeps them all alive. The later tests use the same values with
    // small limits to fill an emitter in a single tick.
    e->SpawnInterval = 0.0001f;
    e->LifeMin = e->LifeMax = 100.0f;
    fx->Tick(1.0f);
    ASSERT_EQ(10000, e->LiveCount);

    fx->Draw(&device, 0x40000000);
    EXPECT_EQ((std::vector<int32_t>{4000, 4000, 2000}), std::vector<int32_t>(fx->lastDraws.data, fx->lastDraws.data + fx->lastDraws.count));
    ASSERT_EQ(3u, device.draws.size());
    for (size_t i = 0; i < 3; ++i)
    {
        // A run of 4000 quads takes 16,000 vertices and fills the ring exactly, so the next run
        // has no room behind it and begins at 0 again. The last run has 8000 vertices but also
        // follows a full ring. Each quad counts as two triangles.
        const int quads = i < 2 ? 4000 : 2000;
        EXPECT_EQ(PrimitiveTriangleList, device.draws[i].kind);
        EXPECT_EQ(0, device.draws[i].start) << "each run wraps the ring to its start";
        EXPECT_EQ(2 * quads, device.draws[i].primitives);
        EXPECT_EQ(4 * quads, device.draws[i].vertexCount);
    }

    // A pass without the translucent flag, or with another demonic bit,
    // draws nothing.
    device.draws.clear();
    // Zeroed first so that a skipped pass which restarted the timer would be noticed in the check
    // below.
    fx->updateTimer = 0.0f;
    fx->Draw(&device, 0);
    fx->Draw(&device, 0x40000000 | 0x04000000);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_FLOAT_EQ(0.0f, fx->updateTimer) << "and does not restart the update timer";

    system->RenderCleanup();
    EXPECT_EQ(3u, device.released.size());
    system->RenderCleanup();
    EXPECT_EQ(3u, device.released.size()) << "each stream is given back once";
}

// An emitter whose texture is a list of frames (and no atlas) draws each
// particle alone with the frame at its number, binding a frame only when it
// changes.
TEST_F(ParticleEffectTest, FramesOfATextureListAreDrawnParticleByParticle)
{
    RingDevice device;
    ASSERT_EQ(1, system->Init(&device));
    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_frames", 4);
    ASSERT_EQ(0, fx->AddEmitter(e));
    Material material;
    material.PassCount = 1;
    Texture texture;
    texture.FrameCount = 2;
    texture.FrameIds[0] = 31;
    texture.FrameIds[1] = 32;
    e->Mat = e->FallbackMat = &material;
    e->Tex = &texture;
    // Without atlas frames the particle's number picks an entry of the texture's frame list
    // instead of a part of one image.
    e->AtlasFrames = 0;
    e->SpawnInterval = 0.0001f;
    e->LifeMin = e->LifeMax = 100.0f;
    fx->Tick(1.0f);
    ASSERT_EQ(4, e->LiveCount);
    const int frames[4] = {0, 1, 1, 7}; // 7 wraps to frame 1
    int i = 0;
    // The list holds exactly the four particles asserted above, so the index cannot run past the
    // array.
    for (Particle* p = e->First; p; p = p->Next)
        p->Frame = frames[i++];
    device.draws.clear();
    fx->Draw(&device, 0x40000000);
    ASSERT_EQ(4u, device.draws.size());
    for (auto const& d : device.draws)
    {
        EXPECT_EQ(PrimitiveTriangleStrip, d.kind);
        EXPECT_EQ(2, d.primitives);
    }
    // Each particle takes four vertices of the ring and is drawn as a strip of two triangles, so
    // neighbouring draws start four vertices apart.
    EXPECT_EQ(4, device.draws[1].start - device.draws[0].start);
    EXPECT_EQ(-1, device.indexStreams.back()) << "no index buffer";
    // The particles want the frames 0, 1, 1 and 7, and 7 modulo 2 is 1. Only the first two
    // particles change the frame, so ids 31 and 32 are each bound once for four draws.
    EXPECT_EQ((std::vector<int>{31, 32}), device.textures);
    system->RenderCleanup();
}

// An occlusion query given to an effect: near, a hidden effect measures
// only its proxy and a seen one draws inside the query; far, or in a
// low-detail pass, it draws without asking.
TEST_F(ParticleEffectTest, AQueryHidesANearEffectUntilItIsSeen)
{
    // Writes down the order of the calls it gets: B for begin, P for the proxy, E for end. The
    // answer to IsVisible is set by the test, so each case decides whether the effect counts as
    // seen.
    struct FakeQuery : OclQuery
    {
        FakeQuery() : OclQuery(nullptr) {}
        bool Init() override { return true; }
        void Begin() override { calls += "B"; }
        void End() override { calls += "E"; }
        void Update() override {}
        void SetPixelCount(int) override {}
        int IsVisible() override { return visible; }
        void DrawProxy() override { calls += "P"; }
        int visible = 0;
        std::string calls;
    };
    RingDevice device;
    ASSERT_EQ(1, system->Init(&device));
    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_query", 2);
    ASSERT_EQ(0, fx->AddEmitter(e));
    Material material;
    material.PassCount = 1;
    Texture texture;
    e->Mat = e->FallbackMat = &material;
    e->Tex = &texture;
    e->SpawnInterval = 0.0001f;
    e->LifeMin = e->LifeMax = 100.0f;
    fx->Tick(1.0f);
    FakeQuery query;
    fx->occlusionQuery = &query;
    view->LodDistance = 50.0f;
    fx->viewDepth = 10.0f;
    struct Case
    {
        int visible;
        float depth;
        int flags;
        const char* calls;
        size_t draws;
    } const cases[] = {
        {0, 10, 0x40000000, "BPE", 0},
        {1, 10, 0x40000000, "BE", 1},
        {0, 60, 0x40000000, "", 1},
        {0, 10, 0x40000000 | 0x08000000, "", 1},
        {0, 10, 0x40000000 | 0x20000000, "", 1},
    };
    // At depth 10, inside the detail distance of 50, an unseen effect gives BPE and no draw, a
    // seen one BE around its single draw. At depth 60, or with either of the two extra pass flags,
    // an unseen effect is still drawn and the query gets no call.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.visible << " " << c.depth << " " << c.flags);
        query.visible = c.visible;
        query.calls.clear();
        fx->viewDepth = c.depth;
        device.draws.clear();
        fx->Draw(&device, c.flags);
        EXPECT_EQ(c.calls, query.calls);
        EXPECT_EQ(c.draws, device.draws.size());
    }
    // The query is a local of this test while the effect lives on until TearDown, and an effect
    // gives its query back when destroyed. The pointer must therefore be cleared here.
    fx->occlusionQuery = nullptr;
    system->RenderCleanup();
}

TEST_F(ParticleEffectTest, TheParticleRingWrapsAReservationThatWouldPassItsEnd)
{
    ParticleRing& ring = system->GetParticleRing();
    ring.Next = 15990;
    // Four vertices per particle make 40, and 15990 + 40 = 16030 passes the end at 16000. The
    // reservation moves to 0 as a whole rather than being split, and the 10 vertices left at the
    // end go unused. The next 16 follow at 40, leaving Next at 56.
    EXPECT_EQ(0, ring.Reserve(40)) << "10 particles at 15990 start at 0";
    EXPECT_EQ(40, ring.Next);
    EXPECT_EQ(40, ring.Reserve(16));
    EXPECT_EQ(-1, ring.Reserve(16001));
    EXPECT_EQ(56, ring.Next) << "a reservation larger than the ring is not made";
}

// ---------------------------------------------------------------- records

TEST_F(ParticleEffectTest, TheSaveRecordBringsTheEffectBackAndSkipsEmittersThatCannotBeMade)
{
    ParticleEffect* fx = NewEffect();
    fx->ResourceName = String("wisp");
    ParticleEmitter* a = Emitter("test_saved_a");
    ParticleEmitter* b = Emitter("test_saved_b");
    ASSERT_EQ(0, fx->AddEmitter(a));
    ASSERT_EQ(1, fx->AddEmitter(b));
    // Renamed after the emitter was added, so the effect still holds a working emitter while its
    // record carries a name for which nothing can be made. It stands before the good emitter, so
    // loading has to get past its entry to reach the other one.
    a->Name = String("test_unknown_kind"); // no master: it cannot be made on loading
    fx->emitters[1].offset = Vector(1, 2, 3);
    fx->emitters[1].angles = Vector(0, 45, 0);
    fx->emitters[1].emitterScale = 0.5f;
    b->Immortal = 1;
    b->Flags &= ~EmitterFlagEvolve;
    fx->SetInheritVelocityFromParent(true, 40.0f);
    fx->cameraPull = Vector(0, 0, 2);
    fx->immortal = 1;
    fx->SetPosition(Vector(4, 5, 6));
    MemWriter w;
    ASSERT_TRUE(fx->SaveEntity(&w.file));
    // A marker written directly behind the record. If loading read too few or too many bytes for
    // the skipped entry, the next four bytes would not be this value.
    const uint32_t sentinel = 0xC0FFEEu;
    w.file.Write(&sentinel, 4);
    std::string bytes = w.Bytes();

    MemReader r(bytes);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    EXPECT_EQ(EntityKindParticleEffect, header.kind);
    EXPECT_STREQ("wisp", header.resourceName.AsChar());
    ParticleEffect* back = NewEffect();
    ASSERT_TRUE(back->LoadEntity(&r.file));
    uint32_t after = 0;
    EXPECT_EQ(4, r.file.Read(&after, 4));
    EXPECT_EQ(sentinel, after) << "every byte of the skipped entry was read";
    // Skipping closes the gap: the emitter saved in slot 1 comes back in slot 0, together with its
    // own offset, angles and scale.
    ASSERT_EQ(1, back->emitterCount) << "the emitter that cannot be made is skipped";
    const ParticleEmitter* e = back->emitters[0].emitter;
    EXPECT_STREQ("test_saved_b", e->Name.AsChar());
    EXPECT_EQ(1, e->Immortal);
    EXPECT_FALSE(e->Flags & EmitterFlagEvolve);
    EXPECT_FLOAT_EQ(2.0f, back->emitters[0].offset.y);
    EXPECT_FLOAT_EQ(45.0f, back->emitters[0].angles.y);
    EXPECT_FLOAT_EQ(0.5f, back->emitters[0].emitterScale);
    EXPECT_EQ(1, back->inheritVelocity);
    EXPECT_FLOAT_EQ(40.0f, back->inheritVelocityValue);
    EXPECT_FLOAT_EQ(2.0f, back->cameraPull.z);
    EXPECT_EQ(1, back->immortal);
    EXPECT_FLOAT_EQ(6.0f, back->Position.z);

    // The demo record carries the placement and the emitters too.
    MemWriter dw;
    ASSERT_TRUE(fx->DemoWriteFields(&dw.file));
    std::string demo = dw.Bytes();
    MemReader dr(demo);
    ParticleEffect* replay = NewEffect();
    ASSERT_TRUE(replay->DemoReadFull(&dr.file));
    // (The failed request above left a master of that name behind, whose
    // instances are handed out from then on, drawing nothing.)
    ASSERT_EQ(2, replay->emitterCount);
    EXPECT_FLOAT_EQ(3.0f, replay->emitters[1].offset.z);
    EXPECT_FLOAT_EQ(2.0f, replay->cameraPull.z);
}

// Damaged records: cut anywhere, a count that cannot fit, a number that is
// not finite or an emitter name that leaves its folder is refused, and the
// effect is left as it was.
TEST_F(ParticleEffectTest, DamagedRecordsAreRefusedAndLoadNothing)
{
    ParticleEffect source;
    source.SetParticleSystem(system.get());
    MemWriter common;
    ASSERT_TRUE(source.Entity::SaveEntity(&common.file));
    // Makes the master beforehand, with its additive blend. Otherwise the good record would name
    // an emitter that the first request refuses, and it would load with none.
    ASSERT_NE(nullptr, Emitter("test_damaged"));
    // Builds a record by hand in the order in which LoadEntity reads it, so a change to the saved
    // layout must be repeated here. The four parameters are the values that the cases damage;
    // everything else stays valid, so a refusal can be traced to one field.
    auto record = [&](uint32_t count, float x, const std::string& name, float offset) {
        MemWriter w;
        const uint16_t magic = ParticleEffect::EntityMagic;
        w.file.Write(&magic, 2);
        const std::string c = common.Bytes();
        w.file.Write(c.data(), int(c.size()));
        const uint32_t flags = 0;
        const float pos[3] = {x, 0, 0}, q[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
        const uint8_t b0 = 0, b1 = 1;
        w.file.Write(&flags, 4);
        w.file.Write(pos, 12);
        w.file.Write(q, 16);
        w.file.Write(zero, 12);
        w.file.Write(&b0, 1);
        w.file.Write(q, 16);
        w.file.Write(zero, 12);
        for (int i = 0; i < 4; ++i)
            w.file.Write(&b1, 1);
        w.file.Write(&count, 4);
        w.file.Write(&b0, 1);
        const float hundred = 100;
        w.file.Write(&hundred, 4);
        // Entries are written only for small counts. The count 0x10000000 is about 268 million, so
        // that record claims far more than its bytes can hold, and the test does not try to write
        // them.
        for (uint32_t i = 0; i < (count < 4 ? count : 0); ++i)
        {
            // The stored length includes the closing zero: test_damaged has 12 letters and is
            // written as 13 bytes.
            const uint32_t n = uint32_t(name.size() + 1);
            w.file.Write(&n, 4);
            w.file.Write(name.c_str(), int(n));
            w.file.Write(q, 16);
            w.file.Write(zero, 12);
            w.file.Write(zero, 12);
            for (int k = 0; k < 5; ++k)
                w.file.Write(&b1, 1);
            const float off[3] = {offset, 0, 0};
            w.file.Write(off, 12);
            w.file.Write(zero, 12);
            const float one = 1;
            w.file.Write(&one, 4);
        }
        return w.Bytes();
    };
    struct Case
    {
        const char* why;
        std::string bytes;
        bool good;
    };
    const std::vector<Case> cases = {
        {"good", record(1, 1, "test_damaged", 1), true},
        {"count beyond the bytes", record(0x10000000u, 1, "test_damaged", 1), false},
        {"position not a number", record(1, NAN, "test_damaged", 1), false},
        {"offset infinite", record(1, 1, "test_damaged", INFINITY), false},
        {"name leaves the folder", record(1, 1, "../../Main/x", 1), false},
        {"absolute name", record(1, 1, "/etc/passwd", 1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string b = c.bytes;
        MemReader r(b);
        ParticleEffect* fx = NewEffect();
        EXPECT_EQ(c.good, fx->LoadEntity(&r.file));
        EXPECT_EQ(c.good ? 1 : 0, fx->emitterCount);
        EXPECT_EQ(c.good ? 1 : 0, fx->fixedTransform) << "a refused record changes nothing";
        EXPECT_FLOAT_EQ(c.good ? 1.0f : 0.0f, fx->Position.x);
    }
    const std::string good = record(1, 1, "test_damaged", 1);
    // The cuts fall inside the two-byte magic, halfway through, and one byte before the end, where
    // only the emitter's last float is incomplete. Even that last cut must leave no emitter
    // behind.
    for (size_t cut : {size_t(1), good.size() / 2, good.size() - 1})
    {
        std::string part = good.substr(0, cut);
        MemReader r(part);
        ParticleEffect* fx = NewEffect();
        EXPECT_FALSE(fx->LoadEntity(&r.file)) << cut;
        EXPECT_EQ(0, fx->emitterCount);
    }
}

TEST_F(ParticleEffectTest, TheWorldMakesEffectsOnlyWithAGraphicsDevice)
{
    World world;
    GraphicsDevice* g = GEngine->graphics;
    GEngine->graphics = nullptr;
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindParticleEffect, "fx", "n", 1, false, -1));
    // Put back at once, because the next creation needs it and so does TearDown, which deletes it
    // through the engine object.
    GEngine->graphics = g;
    Entity* e = world.CreateEntity(EntityKindParticleEffect, "fx", "smoke", 2, false, -1);
    ASSERT_NE(nullptr, e);
    ASSERT_NE(nullptr, e->AsParticleFx());
    EXPECT_STREQ("smoke", e->GetName().AsChar());
    EXPECT_STREQ("fx", e->ResourceName.AsChar());
    EXPECT_TRUE(e->Flags & EntityFlagRunTime);
    EXPECT_EQ(4, e->RenderGroup);
    EXPECT_FLOAT_EQ(2.0f, e->Scale);
    // Effects have a kind list of their own: a freed slot is taken again.
    Entity* other = world.CreateEntity(EntityKindParticleEffect, "fx", "fire", 1, false, -1);
    ASSERT_EQ(2, world.particleEffects.count);
    EXPECT_EQ(e, static_cast<Entity*>(world.particleEffects[0]));
    EXPECT_EQ(1, world.GetKindSlot(other));
    world.DeleteEntity(e);
    EXPECT_EQ(nullptr, world.particleEffects[0]);
    EXPECT_EQ(-1, world.GetKindSlot(e));
    // Deleting the first effect empties slot 0 without moving the second one down, so slots stay
    // valid as long as their entity lives. The new effect fills the hole instead of lengthening
    // the list.
    Entity* third = world.CreateEntity(EntityKindParticleEffect, "fx", "mist", 1, false, -1);
    EXPECT_EQ(0, world.GetKindSlot(third));
    EXPECT_EQ(third, static_cast<Entity*>(world.particleEffects[0]));
    world.DeleteEntity(other);
    world.DeleteEntity(third);
}
} // namespace

// The engine's own query for an effect: made at render initialisation,
// it hides the effect (only the proxy is measured) once a result says no
// pixel passed, brings it back when the proxy is seen, and is given back
// at render clean-up and when an effect is destroyed.
TEST_F(ParticleEffectTest, AGivenQueryHidesTheEffectWhileUnseenAndIsGivenBack)
{
    // A device whose queries must be used in strict turn: begin works only on an idle query, end
    // only on a begun one, and a result only on an ended one, which then becomes idle again. These
    // calls return 0 for success and 1 for refusal.
    struct QueryDevice : RingDevice
    {
        int next = 100;
        std::map<QueryId, int> state; // 0 idle, 1 begun, 2 ended
        std::map<QueryId, unsigned> ready;
        std::vector<QueryId> ended, released;
        QueryId CreateOcclusionQuery(int) override
        {
            state[next] = 0;
            return next++;
        }
        void ReleaseOcclusionQuery(QueryId id) override { released.push_back(id); }
        int BeginOcclusionQuery(QueryId id) override
        {
            if (state[id] != 0)
                return 1;
            state[id] = 1;
            return 0;
        }
        int EndOcclusionQuery(QueryId id) override
        {
            if (state[id] != 1)
                return 1;
            state[id] = 2;
            ended.push_back(id);
            return 0;
        }
        int GetOcclusionQueryResult(QueryId id, unsigned* pixels, int) override
        {
            // A result is not ready until the test has entered a pixel count for the query, and
            // reading it uses the count up. The test thereby controls the frame in which each
            // answer arrives.
            if (state[id] != 2 || !ready.count(id))
                return 1;
            *pixels = ready[id];
            ready.erase(id);
            state[id] = 0;
            return 0;
        }
    } device;
    ASSERT_EQ(1, system->Init(&device));
    OcclusionSystem::Create(&device);
    OcclusionSystem* occlusion = OcclusionSystem::GetInstance();
    ASSERT_NE(nullptr, occlusion);
    OcclusionSystem::QueriesEnabled = true;

    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_own_query", 2);
    ASSERT_EQ(0, fx->AddEmitter(e));
    fx->RenderInitialize(&device, nullptr, "");
    EXPECT_EQ(nullptr, fx->occlusionQuery) << "the engine makes no query for an effect";
    fx->occlusionQuery = occlusion->CreateQuery(fx);
    ASSERT_NE(nullptr, fx->occlusionQuery);
    EXPECT_EQ(1, occlusion->queries.count);

    Material material;
    material.PassCount = 1;
    Texture texture;
    e->Mat = e->FallbackMat = &material;
    e->Tex = &texture;
    e->SpawnInterval = 0.0001f;
    e->LifeMin = e->LifeMax = 100.0f;
    fx->Tick(1.0f);
    view->LodDistance = 50.0f;
    fx->viewDepth = 10.0f;

    // Each frame: the counter moves on, results are collected, the effect
    // draws; `pixels` is the result handed out for the query the frame ends.
    struct Step
    {
        bool drawn;
        int pixels;
    } const steps[] = {{true, 0}, {false, 0}, {false, 25}, {true, 25}};
    // A result acts one frame after its query. Frame 0 has no answer yet and draws; its count of 0
    // hides frame 1, and the 0 of frame 1 hides frame 2. Frame 2 measures the proxy with 25
    // pixels, so frame 3 draws again. The count is entered after the draw, ready for the next
    // Tick.
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(i);
        ++view->FrameCounter;
        occlusion->Tick();
        device.draws.clear();
        size_t endedBefore = device.ended.size();
        fx->Draw(&device, 0x40000000);
        EXPECT_EQ(steps[i].drawn, !device.draws.empty());
        ASSERT_EQ(endedBefore + 1, device.ended.size()) << "every frame issues one query";
        device.ready[device.ended.back()] = unsigned(steps[i].pixels);
    }

    fx->RenderCleanup(&device, nullptr);
    EXPECT_EQ(nullptr, fx->occlusionQuery);
    EXPECT_EQ(0, occlusion->queries.count);
    // One query of the occlusion system holds eight device queries, and all of them go back
    // together.
    EXPECT_EQ(8u, device.released.size());

    ParticleEffect* other = NewEffect();
    other->occlusionQuery = occlusion->CreateQuery(other);
    ASSERT_NE(nullptr, other->occlusionQuery);
    device.released.clear();
    // Destroys both effects while the occlusion system still exists, since the destructor returns
    // the query to it. The first effect gave its query up at clean-up, so the eight releases
    // belong to the second one alone.
    effects.clear();
    EXPECT_EQ(0, occlusion->queries.count) << "the destructor gives the query back";
    EXPECT_EQ(8u, device.released.size());

    OcclusionSystem::Release();
    system->RenderCleanup();
}

// An effect that may skip its update and whose emitters all evolve is left
// alone far from the eye (beyond 40 units) while its screen rectangle covers
// less than 60 x 60 pixels or it was not seen this frame, except on every
// hundredth frame.
TEST_F(ParticleEffectTest, AFarSmallEffectSkipsItsUpdateExceptEveryHundredthFrame)
{
    view->scene = new SceneRender(&view->MainViewport);
    view->MainViewport.Width = 800;
    view->MainViewport.Height = 600;
    view->MainViewport.EyePosition = Vector(0, 0, 0);
    // x and y straight to the screen: a world unit is one pixel.
    view->MainViewport.WorldToScreen.SetIdentity();
    // The visible range from -1 to 1 spans 800 pixels across, hence 2 / 800 for each unit, and
    // likewise 2 / 600 for the height. A box with a side of 59 units thus covers 59 x 59 pixels.
    // The zero for z keeps the distance out of the projected depth.
    view->MainViewport.WorldToScreen.m[0][0] = 2.0f / 800.0f;
    view->MainViewport.WorldToScreen.m[1][1] = 2.0f / 600.0f;
    view->MainViewport.WorldToScreen.m[2][2] = 0.0f;
    // The sides 59 and 61 lie on either side of the 60 pixel limit, and the distance 39 lies just
    // inside the 40 units, where even a small effect is updated. A large effect is skipped when
    // unseen, and frames 200 and 300 update whatever the rest says.
    struct Case
    {
        float side;     // of the square on the screen, in pixels
        float distance; // from the eye
        bool seen;
        uint32_t frame;
        bool updated;
    } const cases[] = {
        {50, 50, true, 7, false},   {59, 50, true, 8, false},  {61, 50, true, 9, true},
        {100, 50, true, 10, true},  {100, 50, false, 11, false}, {50, 39, true, 12, true},
        {50, 50, true, 200, true},  {50, 50, false, 300, true},
    };
    ParticleEffect* fx = NewEffect();
    ParticleEmitter* e = Emitter("test_skip");
    ASSERT_EQ(0, fx->AddEmitter(e));
    e->Flags |= EmitterFlagEvolve;
    fx->canSkipUpdate = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.side << " px at " << c.distance << " frame " << c.frame);
        view->scene->frameStamp = c.frame;
        fx->SetPosition(Vector(0, 0, c.distance));
        fx->updateTimer = 1.0f; // drawn lately
        fx->visibleFrame = c.seen ? c.frame : c.frame - 1;
        // The box doubles as a marker: Tick replaces it when it updates the effect and leaves it
        // alone when it skips. It is set anew for every case, after SetPosition, so that neither
        // that call nor an earlier update can blur the comparison.
        const BoundingBox marked(Vector(-c.side / 2, -c.side / 2, c.distance), Vector(c.side / 2, c.side / 2, c.distance));
        fx->WorldBox = marked;
        fx->Tick(0.01f);
        // An update makes the box again from the emitters.
        EXPECT_EQ(c.updated, !(fx->WorldBox.min == marked.min && fx->WorldBox.max == marked.max));
    }
    // The scene was made by this test, so it is deleted here, and the view, which lives until
    // TearDown, must not keep the old pointer.
    delete view->scene;
    view->scene = nullptr;
}

// Occlusion queries over a device that keeps each query's state the way
// the real devices do (idle, begun, ended), whose results the test hands
// out: which slot a pass uses, which result counts, and when an owner
// counts as hidden.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../Device/GraphicsDeviceTestSupport.h"
#include "Entities/Entity.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Entities/Volume.h"
#include "Render/Scene/SphereTree.h"
#include "World/Meshes/WorldMesh.h"
#include "World/WorldTestSupport.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/View.h"

namespace
{
struct QueryDevice : RecordingDevice
{
    int next = 100;
    int refuseAfter = 1 << 30; // ids made before the device runs out
    std::map<QueryId, int> state;  // 0 idle, 1 begun, 2 ended
    std::map<QueryId, unsigned> ready; // results handed out on the next read
    std::vector<QueryId> ended, released;

    QueryId CreateOcclusionQuery(int kind) override
    {
        if (kind != 1 || next - 100 >= refuseAfter)
            return -1;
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
        if (state[id] != 2 || !ready.count(id))
            return 1;
        *pixels = ready[id];
        ready.erase(id);
        state[id] = 0;
        return 0;
    }
};

class Occlusion : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        g = MakeGraphics(&device, 1);
        view = new View;
        g->AddView(view);
        g->SetViewAsActive(view);
        OcclusionSystem::Create(&device);
        system = OcclusionSystem::GetInstance();
        OcclusionSystem::QueriesEnabled = true;
    }
    void TearDown() override
    {
        for (int i = system->queries.count - 1; i >= 0; --i)
            system->ReleaseQuery(system->queries.data[i]);
        OcclusionSystem::Release();
        OcclusionSystem::QueriesEnabled = true;
        EngineFixture::TearDown();
    }
    DeviceOclQuery* Make()
    {
        auto* q = static_cast<DeviceOclQuery*>(system->CreateQuery(&owner));
        EXPECT_NE(nullptr, q);
        return q;
    }
    // One frame of an owner: the counter moves on, results are taken, and
    // the owner issues one query.
    void Frame(DeviceOclQuery* q)
    {
        ++view->FrameCounter;
        system->Tick();
        q->Begin();
        q->End();
    }

    QueryDevice device;
    GraphicsDevice* g = nullptr;
    View* view = nullptr;
    OcclusionSystem* system = nullptr;
    Entity owner;
};

TEST_F(Occlusion, ANewQueryHasEightSlotsAndCountsAsVisibleBeforeAnyResult)
{
    DeviceOclQuery* q = Make();
    ASSERT_NE(nullptr, q);
    for (int i = 0; i < DeviceOclQuery::Slots; ++i)
        EXPECT_EQ(100 + i, q->ids[i]);
    EXPECT_EQ(9999, q->lastPixels);
    EXPECT_EQ(&owner, q->owner);
    view->FrameCounter = 2; // asked before its first Update, less than 5 frames in
    EXPECT_EQ(1, q->IsVisible());
    EXPECT_EQ(1, system->queries.count);

    // A device without free queries: the query still works, never measures
    // and reports visible.
    device.refuseAfter = 0;
    DeviceOclQuery* none = Make();
    ASSERT_NE(nullptr, none);
    for (QueryId id : none->ids)
        EXPECT_EQ(-1, id);
    none->Begin();
    none->End();
    none->Update();
    EXPECT_EQ(1, none->IsVisible());

    // The second device's form for device type 2.
    g->DeviceType = 2;
    device.refuseAfter = 1 << 30;
    OclQuery* dx10 = system->CreateQuery(&owner);
    EXPECT_NE(nullptr, dynamic_cast<DeviceOclQueryDX10*>(dx10));
}

TEST_F(Occlusion, EndClosesTheSlotBeginStartedAndNoOther)
{
    DeviceOclQuery* q = Make();
    view->FrameCounter = 10;
    q->Begin();
    q->End();
    ASSERT_EQ((std::vector<QueryId>{100}), device.ended);
    // The next frame slot 0 is still waiting for its result: slot 1 starts.
    view->FrameCounter = 11;
    q->Begin();
    EXPECT_EQ(1, device.state[101]);
    // An End without a Begin that started anything ends nothing.
    q->End();
    q->End();
    EXPECT_EQ((std::vector<QueryId>{100, 101}), device.ended);
    // A second Begin in the same frame never reuses a slot issued in it.
    view->FrameCounter = 12;
    q->Begin();
    q->End();
    q->Begin();
    q->End();
    EXPECT_EQ(4u, device.ended.size());
    EXPECT_EQ(12, q->issueFrames[2]);
    EXPECT_EQ(12, q->issueFrames[3]);
}

TEST_F(Occlusion, AZeroResultHidesTheOwnerUntilItIsFiveFramesOldOrANewerOneArrives)
{
    DeviceOclQuery* q = Make();
    view->FrameCounter = 20;
    q->Begin(); // slot 0, frame 20
    q->End();
    device.ready[100] = 0;
    ++view->FrameCounter;
    system->Tick();
    EXPECT_EQ(0, q->lastPixels);
    EXPECT_EQ(20, q->resultFrame);
    EXPECT_EQ(0, q->IsVisible()) << "one frame old";
    view->FrameCounter = 24;
    EXPECT_EQ(0, q->IsVisible()) << "four frames old";
    view->FrameCounter = 25;
    EXPECT_EQ(1, q->IsVisible()) << "five frames old";

    // With queries off it is visible whatever the result, and Update still
    // runs.
    view->FrameCounter = 21;
    OcclusionSystem::QueriesEnabled = false;
    EXPECT_EQ(1, q->IsVisible());
    OcclusionSystem::QueriesEnabled = true;
    EXPECT_EQ(0, q->IsVisible());

    // An Update that takes no new result reports visible again.
    system->Tick();
    EXPECT_EQ(1, q->IsVisible());
}

TEST_F(Occlusion, TheNewestResultOfOneUpdateWinsAndOlderOnesAreNotTaken)
{
    DeviceOclQuery* q = Make();
    for (int frame : {30, 31, 32})
    {
        view->FrameCounter = frame;
        q->Begin();
        q->End();
    }
    // Slots 0..2 issued at 30, 31, 32: the newest (slot 2) says visible.
    device.ready[100] = 0;
    device.ready[101] = 0;
    device.ready[102] = 40;
    q->Update();
    EXPECT_EQ(32, q->resultFrame);
    EXPECT_EQ(40, q->lastPixels);
    EXPECT_EQ(1, q->visible);

    // A result older than the accepted one is read but not taken.
    view->FrameCounter = 33;
    q->Begin(); // slot 0 again
    q->End();
    q->issueFrames[0] = 31;
    device.ready[100] = 0;
    q->Update();
    EXPECT_EQ(32, q->resultFrame);
    EXPECT_EQ(40, q->lastPixels);
}

TEST_F(Occlusion, ReleasingIgnoresUnknownQueriesAndGivesBackTheDeviceIds)
{
    DeviceOclQuery* a = Make();
    DeviceOclQuery* b = Make();
    DeviceOclQueryDX10 stranger(&device);
    system->ReleaseQuery(&stranger);
    system->ReleaseQuery(nullptr);
    EXPECT_EQ(2, system->queries.count);
    device.released.clear();
    system->ReleaseQuery(a);
    EXPECT_EQ(1, system->queries.count);
    EXPECT_EQ(b, system->queries.data[0]);
    EXPECT_EQ(8u, device.released.size());

    // Create again keeps the first instance.
    OcclusionSystem::Create(nullptr);
    EXPECT_EQ(system, OcclusionSystem::GetInstance());
    EXPECT_EQ(&device, system->device);

    // Without a graphics device no query is made.
    GEngine->graphics = nullptr;
    EXPECT_EQ(nullptr, system->CreateQuery(&owner));
    GEngine->graphics = g;
}
} // namespace

namespace
{
struct StreamQueryDevice : QueryDevice
{
    int streams = 0;
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return streams++; }
};

class OwnerQueries : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        g = MakeGraphics(&device, 1);
        view = new View;
        g->AddView(view);
        g->SetViewAsActive(view);
        view->sphereTree = new SphereTree(8192, 256.0f, 64.0f, 5.0f); // as the view makes it
        OcclusionSystem::Create(&device);
        system = OcclusionSystem::GetInstance();
    }
    void TearDown() override
    {
        for (int i = system->queries.count - 1; i >= 0; --i)
            system->ReleaseQuery(system->queries.data[i]);
        OcclusionSystem::Release();
        EngineFixture::TearDown();
    }
    StreamQueryDevice device;
    GraphicsDevice* g = nullptr;
    View* view = nullptr;
    OcclusionSystem* system = nullptr;
};
} // namespace

// A model gets a query with at least four shapes, a box diagonal below 90
// and a group other than the first-person one; the query goes back with
// the model's render resources.
TEST_F(OwnerQueries, ModelsGetAQueryByTheirShapesSizeAndGroup)
{
    struct Case
    {
        int shapes;
        float side; // of the cubic box: its diagonal is side x sqrt 3
        int group;
        bool query;
    } cases[] = {{4, 50, 1, true}, {3, 50, 1, false}, {4, 52, 1, false}, {4, 50, 7, false}, {6, 10, 4, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.shapes) + " " + std::to_string(c.side) + " " + std::to_string(c.group));
        AnimatedMesh mesh;
        for (int i = 0; i < c.shapes; ++i)
            mesh.meshes.Add(MeshShape());
        Model model;
        model.mesh = &mesh;
        model.RenderGroup = c.group;
        model.WorldBox = BoundingBox(Vector(0, 0, 0), Vector(c.side, c.side, c.side));
        model.CreateQuery();
        EXPECT_EQ(c.query, model.occlusionQuery != nullptr);
        EXPECT_EQ(c.query ? 1 : 0, system->queries.count);
        model.RenderCleanup(nullptr, nullptr);
        EXPECT_EQ(nullptr, model.occlusionQuery);
        EXPECT_EQ(0, system->queries.count);
        model.mesh = nullptr;
    }
}

// A casting model joins the view's sphere tree on its tick, its sphere
// follows it, and it leaves the tree with its render resources.
TEST_F(OwnerQueries, ACastingModelsSphereHandleIsMadeFollowsItAndIsFreed)
{
    Model model;
    model.LocalBox = BoundingBox(Vector(-1, 0, -1), Vector(1, 2, 1));
    model.SetPosition(Vector(10, 0, 0));
    model.Tick(0.0f);
    EXPECT_EQ(nullptr, model.shadowHandle) << "not a caster";
    model.EnableShadow(true, false);
    model.Tick(0.0f);
    ASSERT_NE(nullptr, model.shadowHandle);
    SphereTree& tree = *view->sphereTree;
    tree.Process();
    tree.Query(Vector(10, 1, 0), 0.5f);
    EXPECT_EQ(1, tree.GetResultCount());
    model.SetPosition(Vector(-30, 0, 0));
    tree.Process();
    tree.Query(Vector(10, 1, 0), 0.5f);
    EXPECT_EQ(0, tree.GetResultCount()) << "the sphere moved with the model";
    tree.Query(Vector(-30, 1, 0), 0.5f);
    EXPECT_EQ(1, tree.GetResultCount());
    model.RenderCleanup(nullptr, nullptr);
    EXPECT_EQ(nullptr, model.shadowHandle);
    tree.Process();
    tree.Query(Vector(-30, 1, 0), 0.5f);
    EXPECT_EQ(0, tree.GetResultCount());
}

// A volume's query opens with its back pass and closes with its front
// pass, so that it counts both and what is drawn between them.
TEST_F(OwnerQueries, AVolumesQuerySpansBothItsPasses)
{
    std::unique_ptr<WorldMesh> box(worldtest::MakeBox("fog", Vector(0, 0, 0), Vector(4, 4, 4)));
    Volume volume(*box, Volume::TypeFog);
    volume.RenderInitialize(&device, nullptr, "");
    auto* q = static_cast<DeviceOclQuery*>(volume.query);
    ASSERT_NE(nullptr, q);
    view->FrameCounter = 3;
    volume.DrawBackPass(&device);
    EXPECT_EQ(1, device.state[q->ids[0]]) << "begun by the back pass";
    EXPECT_TRUE(device.ended.empty());
    volume.DrawFrontPass(&device);
    EXPECT_EQ(2, device.state[q->ids[0]]) << "ended by the front pass";
    volume.RenderCleanup(&device, nullptr);
    EXPECT_EQ(nullptr, volume.query);
    EXPECT_EQ(0, system->queries.count);
}

// A level mesh that never moves but casts a shadow joins the tree too, with
// a sphere around its box (its vertices are in world space, its position at
// the origin): a point light beside it finds it.
TEST_F(OwnerQueries, AStaticCastingMeshJoinsTheTreeWithASphereAroundItsBox)
{
    std::unique_ptr<WorldMesh> pillar(worldtest::MakeBox("pillar", Vector(20, 0, 20), Vector(22, 8, 22)));
    pillar->Tick(0.0f);
    EXPECT_EQ(nullptr, pillar->shadowHandle);
    pillar->EnableShadow(true, false);
    pillar->Tick(0.0f);
    ASSERT_NE(nullptr, pillar->shadowHandle);
    SphereTree& tree = *view->sphereTree;
    tree.Process();
    tree.Query(Vector(24, 4, 21), 2.5f);
    EXPECT_EQ(1, tree.GetResultCount());
    tree.Query(Vector(0, 0, 0), 5.0f);
    EXPECT_EQ(0, tree.GetResultCount());
    pillar->EnableShadow(false, false);
}

// Occlusion queries over a device that keeps each query's state the way
// the real devices do (idle, begun, ended), whose results the test hands
// out: which slot a pass uses, which result counts, and when an owner
// counts as hidden.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../Device/GraphicsDeviceTestSupport.h"
#include "Entities/Entity.h"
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

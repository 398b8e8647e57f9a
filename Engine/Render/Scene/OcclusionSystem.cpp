/*
 * Issues hardware occlusion queries for entities and turns their late results into a visible or
 * hidden answer. Begin stamps a slot with the current frame, End closes that slot, and Update
 * polls the slots and takes the newest result. IsVisible answers from that result, or with visible
 * when queries are off or the result is too old. The system object lists the queries it creates,
 * updates them in Tick and deletes them on request.
 */
#include "Render/Scene/OcclusionSystem.h"

#include "Entities/Entity.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

OcclusionSystem* OcclusionSystem::_instance = nullptr;
bool OcclusionSystem::QueriesEnabled = true;

namespace
{
View* ActiveQueryView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->GetActiveView() : nullptr;
}
} // namespace

int32_t OcclusionSystem::CurrentFrame()
{
    View* v = ActiveQueryView();
    return v ? v->FrameCounter : 0;
}

// ---------------------------------------------------------------- device query

DeviceOclQuery::DeviceOclQuery(RenderDevice* d) : OclQuery(d)
{
    for (int i = 0; i < Slots; ++i)
    {
        ids[i] = d ? d->CreateOcclusionQuery(1) : -1;
        issueFrames[i] = -1;
    }
}

DeviceOclQuery::~DeviceOclQuery()
{
    for (QueryId id : ids)
        if (id != -1 && device)
            device->ReleaseOcclusionQuery(id);
}

void DeviceOclQuery::Begin()
{
    begun = -1;
    if (!device)
        return;
    const int32_t frame = OcclusionSystem::CurrentFrame();
    for (int i = 0; i < Slots; ++i)
    {
        if (ids[i] == -1 || issueFrames[i] == frame)
            continue;
        // A nonzero return leaves the slot unstamped and the next one is tried; if none starts,
        // begun stays -1 and End does nothing.
        if (device->BeginOcclusionQuery(ids[i]) == 0)
        {
            issueFrames[i] = frame;
            begun = i;
            return;
        }
    }
}

void DeviceOclQuery::End()
{
    // Only the slot this pass began: ending another would close a query
    // some earlier frame left waiting for its result.
    if (begun >= 0 && device)
        device->EndOcclusionQuery(ids[begun]);
    begun = -1;
}

void DeviceOclQuery::Update()
{
    // Each update starts from visible, so hidden needs a newer result of 0 pixels within this same
    // call.
    visible = 1;
    if (!device)
        return;
    for (int i = 0; i < Slots; ++i)
    {
        if (ids[i] == -1)
            continue;
        unsigned pixels = 0;
        if (device->GetOcclusionQueryResult(ids[i], &pixels, 0) != 0)
            continue;
        // The slots are not in frame order, so an older result must not replace a newer one. If
        // slot 0 delivers frame 12 with 0 pixels and slot 1 frame 11 with 40, the second is
        // skipped and the owner stays hidden.
        if (issueFrames[i] > resultFrame)
        {
            lastPixels = int32_t(pixels);
            resultFrame = issueFrames[i];
            visible = pixels > 0 ? 1 : 0;
        }
    }
}

int DeviceOclQuery::IsVisible()
{
    if (!OcclusionSystem::QueriesEnabled)
        return 1;
    // A result of frame 20 counts up to frame 24; from frame 25 on it is too old to hide the
    // owner.
    if (OcclusionSystem::CurrentFrame() - resultFrame >= 5)
        return 1;
    return visible;
}

void DeviceOclQuery::DrawProxy()
{
    View* view = ActiveQueryView();
    if (!OcclusionSystem::QueriesEnabled || !view || !GRenderPrimitives || !owner)
        return;
    if (ownerKind == OwnerLight)
        GRenderPrimitives->DrawDepthCube(&view->MainViewport, owner->GetWorldPosition(), proxyRadius);
    else
        GRenderPrimitives->DrawDepthBox(&view->MainViewport, owner->WorldBox);
}

// ---------------------------------------------------------------- the system

void OcclusionSystem::Create(RenderDevice* device)
{
    if (!_instance)
        _instance = new OcclusionSystem(device);
}

void OcclusionSystem::Release()
{
    if (!_instance)
        return;
    // The owners delete their queries before this.
    _instance->queries.FastClear();
    delete _instance;
    _instance = nullptr;
}

OclQuery* OcclusionSystem::CreateQuery(Entity* owner)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g)
        return nullptr;
    OclQuery* q = g->DeviceType == 2 ? new DeviceOclQueryDX10(device) : new DeviceOclQuery(device);
    // Listed only after Init has succeeded, so Tick never meets a query that was deleted here.
    if (!q->Init())
    {
        delete q;
        return nullptr;
    }
    q->owner = owner;
    queries.Add(q);
    return q;
}

void OcclusionSystem::ReleaseQuery(OclQuery* query)
{
    // Looked up before it is touched: a query already released has left the list and is not
    // deleted twice.
    const int at = query ? queries.Find(query) : -1;
    if (at < 0)
        return;
    queries.Remove(at);
    delete query;
}

void OcclusionSystem::Tick()
{
    for (int i = 0; i < queries.count; ++i)
        queries.data[i]->Update();
}

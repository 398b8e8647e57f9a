// Hardware occlusion queries for entities that may be hidden: each owner
// has one query object with eight device queries, so that several frames'
// results can be in flight. Results arrive some frames late and are never
// waited for; an owner that was found hidden draws only a cheap proxy (its
// world box, depth-tested only) inside its query until it shows again.
//
// Frames are counted by the active view's frame counter.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Render/Device/RenderDevice.h"

class Entity;

class OclQuery
{
public:
    enum : int32_t
    {
        OwnerEntity = 1,
        OwnerLight = 2,
    };

    explicit OclQuery(RenderDevice* device) : device(device) {}
    virtual ~OclQuery() = default;
    OclQuery(OclQuery const&) = delete;
    OclQuery& operator=(OclQuery const&) = delete;

    virtual bool Init() = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;
    // Takes the finished results; once a frame.
    virtual void Update() = 0;
    virtual void SetPixelCount(int pixels) = 0;
    // Nonzero: draw the owner.
    virtual int IsVisible() = 0;
    virtual void Reserved() {}
    // The owner's depth-only proxy: a cube of the proxy radius around a
    // light, the world box of any other owner.
    virtual void DrawProxy() = 0;

    RenderDevice* device;
    Entity* owner = nullptr;
    int32_t ownerKind = OwnerEntity;
    float proxyRadius = 0.0f;
};

class DeviceOclQuery : public OclQuery
{
public:
    static constexpr int Slots = 8;

    explicit DeviceOclQuery(RenderDevice* device);
    ~DeviceOclQuery() override;

    bool Init() override { return true; }
    // Starts the first idle slot not issued this frame.
    void Begin() override;
    // Ends the slot Begin started (nothing when none was).
    void End() override;
    void Update() override;
    void SetPixelCount(int pixels) override { lastPixels = pixels; }
    int IsVisible() override;
    void DrawProxy() override;

    QueryId ids[Slots];
    int32_t issueFrames[Slots];
    int32_t lastPixels = 9999;
    int32_t resultFrame = 0;
    // Visible until a result says otherwise.
    int32_t visible = 1;
    int32_t begun = -1; // the slot between Begin and End, or -1
};

class DeviceOclQueryDX10 : public DeviceOclQuery
{
public:
    using DeviceOclQuery::DeviceOclQuery;
};

class OcclusionSystem
{
public:
    static void Create(RenderDevice* device);
    static OcclusionSystem* GetInstance() { return _instance; }
    static void Release();

    // The owner's query (the second device's form for device type 2); null
    // without a graphics device or when the query cannot be used.
    OclQuery* CreateQuery(Entity* owner);
    // Removes and deletes a listed query; anything else is ignored.
    void ReleaseQuery(OclQuery* query);
    // Update on every live query; once a frame before the scene walk.
    void Tick();

    // The switch of R3D.EnableQueries: off, everything counts as visible.
    static bool QueriesEnabled;
    // The frame the queries count in: the active view's frame counter.
    static int32_t CurrentFrame();

    RenderDevice* device = nullptr;
    DynamicArray<OclQuery*> queries;

private:
    explicit OcclusionSystem(RenderDevice* d) : device(d) {}
    static OcclusionSystem* _instance;
};

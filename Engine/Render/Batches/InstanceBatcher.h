// Hardware-instanced drawing of mesh entities that share a material and a
// vertex stream: during a pass the entities are grouped by (material, first
// vertex stream); Flush streams each group's per-instance records into one
// of two small instance buffers and draws the mesh once for up to 75
// instances. What a record holds and how a group is drawn is the pass's
// callback.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Render/Device/RenderDevice.h"

class Entity;
class Material;
class WorldMesh;

class InstanceDrawCallback
{
public:
    virtual ~InstanceDrawCallback() = default;
    virtual void SetInstance(Entity* entity) { current = entity; }
    // Writes the current instance's record; returns the bytes advanced.
    virtual int WriteInstance(void* destination) = 0;
    virtual void DrawInstances(Material* material, StreamId instances, int count) = 0;

protected:
    Entity* current = nullptr;
};

// The geometry pass: the placement matrix and eight material values of the
// mesh (its first submesh's surface value and specular, two zeros, twice
// its surface colour, 1).
class GPassInstanceCallback : public InstanceDrawCallback
{
public:
    int WriteInstance(void* destination) override;
    void DrawInstances(Material* material, StreamId instances, int count) override;
};

// The shadow-depth pass: the placement matrix alone.
class DepthInstanceCallback : public InstanceDrawCallback
{
public:
    int WriteInstance(void* destination) override;
    void DrawInstances(Material* material, StreamId instances, int count) override;
};

class InstanceBatcher
{
public:
    static constexpr int MaxInstances = 75;
    static constexpr int RecordSize = 96;
    static constexpr int InstanceFormat = 0x7e00;
    static constexpr int Buckets = 16;

    InstanceBatcher();
    virtual ~InstanceBatcher();
    InstanceBatcher(InstanceBatcher const&) = delete;
    InstanceBatcher& operator=(InstanceBatcher const&) = delete;

    // Makes the two instance streams; 0 when either cannot be made.
    int Init();
    void Release();
    void BeginPass(InstanceDrawCallback* callback);
    // 1 when the entity starts a new group, 0 when it joins one.
    int Add(Material* material, WorldMesh* mesh);
    // Draws every group in the order they were made, then ends instancing
    // on streams 0 to 2.
    void Flush();

    int GroupCount() const;
    StreamId streams[2] = {-1, -1};
    StreamId fill = -1;
    int32_t drawnBatches = 0; // batches drawn by the last Flush
    int32_t droppedBatches = 0; // batches whose instance stream could not be locked

private:
    struct Entry
    {
        Material* material = nullptr;
        StreamId stream = -1;
        DynamicArray<Entity*> instances;
        int next = -1;
        bool used = false;
    };
    InstanceDrawCallback* callback = nullptr;
    int heads[Buckets];
    std::vector<Entry> entries;
    std::vector<int> freeList;
    RenderDevice* streamDevice = nullptr;
};

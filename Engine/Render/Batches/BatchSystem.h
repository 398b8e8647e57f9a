#pragma once

#include "Render/Device/VertexBuffer.h"

class RenderDevice;

// The graphics device's dynamic indexed buffer: geometry streamed in through
// the locked pointers between Begin and Flush is drawn with one material in
// one call. It starts with 8192 vertices (32-byte records of format 266)
// and 8192 32-bit indices, and grows when a writer asked for more than it
// held (see IndexedVertexBuffer). No pass of the renderer streams through it
// yet, so Render draws nothing.
//
// The destructor gives nothing back: RenderCleanup runs first. A copy takes
// the buffer's record as it stands (device, streams, counters) and makes no
// streams of its own.
class BatchSystem
{
public:
    BatchSystem() = default;
    BatchSystem(BatchSystem const&) = default;
    BatchSystem& operator=(BatchSystem const&) = default;
    virtual ~BatchSystem() = default;

    static constexpr int InitialVertices = 8192;
    static constexpr int InitialIndices = 8192;

    // Makes both streams on the device: 1 when the index stream was made
    // (the vertex stream's outcome does not count), 0 without a device.
    int Init(RenderDevice* device);
    void Render() {}
    // Gives both streams back.
    void RenderCleanup() { buffer.Release(); }

    DynamicIndexedBuffer buffer;
};

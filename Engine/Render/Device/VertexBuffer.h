#pragma once

#include <cstdint>

#include "Core/Geometry/Vertex.h"
#include "Core/Math/Matrix.h"
#include "Render/Materials/Material.h"
#include "Render/Device/RenderDevice.h"

// A dynamic vertex buffer: collects the triangles made anew each frame into
// one dynamic stream of the render device and draws them with one call.
//
// A frame goes: Begin (grows the stream when the last frame asked for more
// than it holds, locks the first part), any number of Append, then Flush
// (unlocks, draws what was written). Counts are in vertices.
//
// The destructor gives nothing back: owners call Release first.
//
// Two forms are used: the 32-byte records of VertexFormat 266, which
// IndexedVertexBuffer extends with an index stream, and SimpleVertex
// records of VertexFormat 262 for the decals.
template <class V, VertexFormat Format>
class VertexBufferOf
{
public:
    VertexBufferOf() = default;

    virtual void Reset()
    {
        written = 0;
        closed = false;
    }

    virtual void Release()
    {
        if (stream == -1)
            return;
        device->ReleaseResources(RenderResourceStreams, &stream, 1);
        stream = -1;
    }

    // Each argument may be null; non-null ones replace the material, the
    // matrices and the material input.
    virtual void Begin(Material* m, Matrix const* first, Matrix const* second, MaterialInput const* input)
    {
        if (!device)
            return; // never created
        if (capacity < demand)
        {
            const int grow = capacity < 4096 ? capacity : 4096;
            VertexBufferOf::Release(); // the vertex stream only
            Create(device, capacity + grow);
        }
        closed = false;
        written = 0;
        locked = 0;
        demand = 0;
        if (!lockPointer)
        {
            const int size = lastDrawn < 1 ? capacity / 2 : lastDrawn;
            locked = size;
            lockFirst = 0;
            lockPointer = static_cast<V*>(device->LockStream(stream, 0, size));
            if (!lockPointer)
                return;
        }
        if (m)
            material = m;
        if (first)
            firstMatrix = first;
        if (second)
            secondMatrix = second;
        if (input)
            materialInput = *input;
    }

    virtual void Flush(bool close)
    {
        if (lockPointer)
        {
            device->UnlockStream(stream);
            lockPointer = nullptr;
        }
        if (written > 0)
        {
            UploadMatrices();
            device->SetStreams(&stream, 1, -1, 0);
            if (material)
            {
                material->SetTextures(&materialInput);
                material->SetRenderState();
                device->Draw(PrimitiveTriangleList, 0, written / 3, 0, written, 0);
                lastDrawn = written;
            }
        }
        closed = close;
    }

    // A stream of vertexCapacity vertices (at most 65536) on the device;
    // false when the buffer already has one or the device makes none.
    bool Create(RenderDevice* d, int vertexCapacity)
    {
        if (stream != -1)
            return false;
        if (vertexCapacity > 65536)
            vertexCapacity = 65536;
        device = d;
        stream = device->CreateStream(nullptr, Format, vertexCapacity, int(sizeof(V)));
        if (stream == -1)
            return false;
        capacity = vertexCapacity;
        locked = 0;
        lastDrawn = -1;
        written = 0;
        lockPointer = nullptr;
        lockFirst = 0;
        return true;
    }

    // Adds count vertices, their positions transformed by the matrix (none:
    // as they are), after those written. 0 while closed; -1 when nothing is
    // locked, when they would overrun the stream or when the stream cannot
    // be locked further; else count.
    int Append(int count, V const* vertices, Matrix const* transform)
    {
        if (closed)
            return 0;
        demand += count;
        if (!lockPointer || count < 0 || written + count > capacity)
            return -1;
        int fitted = locked - written;
        if (fitted < 0)
            fitted = 0;
        if (fitted > count)
            fitted = count;
        Copy(lockPointer + (written - lockFirst), vertices, fitted, transform);
        if (fitted < count)
        {
            const int rest = count - fitted;
            device->UnlockStream(stream);
            lockPointer = static_cast<V*>(device->LockStream(stream, written + fitted, rest));
            if (!lockPointer)
                return -1;
            lockFirst = written + fitted;
            locked += rest;
            Copy(lockPointer, vertices + fitted, rest, transform);
        }
        written += count;
        ++device->FrameCounter;
        return count;
    }

    bool closed = false;
    RenderDevice* device = nullptr;
    Material* material = nullptr;
    MaterialInput materialInput;
    Matrix const* firstMatrix = nullptr;
    Matrix const* secondMatrix = nullptr;
    StreamId stream = -1;
    V* lockPointer = nullptr;
    int32_t demand = 0;
    int32_t lastDrawn = -1;
    int32_t capacity = 0;
    int32_t locked = 0;
    int32_t written = 0;

protected:
    void UploadMatrices()
    {
        if (firstMatrix)
        {
            const Matrix t = firstMatrix->Transpose();
            device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
        }
        if (secondMatrix)
        {
            const Matrix t = secondMatrix->Transpose();
            device->SetVertexShaderConstantF(4, &t.m[0][0], 4);
        }
    }

private:
    static void Copy(V* to, V const* from, int n, Matrix const* transform)
    {
        for (int i = 0; i < n; ++i)
        {
            to[i] = from[i];
            if (transform)
                to[i].pos = from[i].pos * *transform;
        }
    }

    // Index of the vertex the lock pointer addresses: the stream is locked
    // from the start at Begin, and from the written position when Append
    // has to lock more.
    int32_t lockFirst = 0;
};

// The 32-byte form (VertexFormat 266).
typedef VertexBufferOf<SimpleVertex2, 266> VertexBuffer;
// The SimpleVertex form (VertexFormat 262) of the decals.
typedef VertexBufferOf<SimpleVertex, 262> SimpleVertexBuffer;

// A VertexBuffer with a dynamic stream of 32-bit indices beside it (the
// device keeps 4 bytes an index for VertexFormatIndex32 whatever stride it
// is given). The index stream grows as the vertex stream does, by at most
// 4096 indices a Begin, and not once it holds 64000.
class IndexedVertexBuffer : public VertexBuffer
{
public:
    void Reset() override;
    void Release() override;
    void Begin(Material* m, Matrix const* first, Matrix const* second, MaterialInput const* input) override;
    void Flush(bool close) override;

    // The vertex stream as VertexBuffer::Create (its result not looked at),
    // then an index stream of indexCapacity indices; false when the buffer
    // already has one or the device makes none.
    bool Create(RenderDevice* d, int vertexCapacity, int indexCapacity);

    // Adds count indices, each plus base, after those written; the counts
    // as Append's (0 while closed, -1 when they do not fit or nothing is
    // locked). A writer that runs out of room is remembered, so that the
    // next Begin grows the index stream.
    int AppendIndices(int count, uint32_t const* indices, uint32_t base);

    StreamId indexStream = -1;
    uint32_t* indexLockPointer = nullptr;
    int32_t indexDemand = 0;
    int32_t lastDrawnIndices = -1;
    int32_t indexCapacity = 0;
    int32_t indicesLocked = 0;
    int32_t indicesWritten = 0;

private:
    int32_t indexLockFirst = 0;
};

// The batch system's names for the two buffers.
typedef VertexBuffer DynamicVertexBuffer;
typedef IndexedVertexBuffer DynamicIndexedBuffer;

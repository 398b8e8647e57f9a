/*
 * Keeps an index stream in step with the vertex stream of the base class and draws both with one
 * indexed call. Begin locks a first part of the index stream, AppendIndices fills it and locks
 * further parts as needed, and Flush unlocks and draws. The demand counted by AppendIndices in one
 * frame decides whether the next Begin grows the stream.
 */
#include "Render/Device/VertexBuffer.h"

template class VertexBufferOf<SimpleVertex2, 266>;
template class VertexBufferOf<SimpleVertex, 262>;

void IndexedVertexBuffer::Reset()
{
    VertexBuffer::Reset();
    indicesWritten = 0;
}

void IndexedVertexBuffer::Release()
{
    VertexBuffer::Release();
    // The index stream may be missing while the vertex stream exists, so it is checked on its own.
    if (indexStream == -1)
        return;
    device->ReleaseResources(RenderResourceStreams, &indexStream, 1);
    indexStream = -1;
}

bool IndexedVertexBuffer::Create(RenderDevice* d, int vertexCapacity, int indices)
{
    VertexBuffer::Create(d, vertexCapacity);
    if (indexStream != -1)
        return false;
    device = d;
    indexStream = device->CreateStream(nullptr, VertexFormatIndex32, indices, 2);
    if (indexStream == -1)
        return false;
    indexCapacity = indices;
    indicesWritten = 0;
    indicesLocked = 0;
    indexLockPointer = nullptr;
    indexLockFirst = 0;
    lastDrawnIndices = -1;
    return true;
}

void IndexedVertexBuffer::Begin(Material* m, Matrix const* first, Matrix const* second, MaterialInput const* input)
{
    VertexBuffer::Begin(m, first, second, input);
    if (indexCapacity < indexDemand && indexStream != -1 && indexCapacity < 64000)
    {
        // Doubles a small stream and adds 4096 to a larger one: 1000 indices become 2000, 10000
        // become 14096.
        const int grow = indexCapacity < 4096 ? indexCapacity : 4096;
        device->ReleaseResources(RenderResourceStreams, &indexStream, 1);
        indexStream = device->CreateStream(nullptr, VertexFormatIndex32, indexCapacity + grow, 2);
        if (indexStream == -1)
            return;
        indexCapacity += grow;
        indexLockPointer = nullptr;
    }
    indicesWritten = 0;
    indicesLocked = 0;
    indexDemand = 0;
    if (!indexLockPointer)
    {
        // Locks as much as the last draw used, on the guess that frames are alike. Before a first
        // draw it takes half: 1500 of 3000.
        const int size = lastDrawnIndices < 1 ? indexCapacity / 2 : lastDrawnIndices;
        indicesLocked = size;
        indexLockFirst = 0;
        indexLockPointer = static_cast<uint32_t*>(device->LockStream(indexStream, 0, size));
    }
}

int IndexedVertexBuffer::AppendIndices(int count, uint32_t const* indices, uint32_t base)
{
    if (closed)
        return 0;
    // Counted before the room is checked, so that indices turned away below still make the next
    // Begin grow the stream.
    indexDemand += count;
    if (!indexLockPointer || count < 0 || indicesWritten + count > indexCapacity)
        return -1;
    auto copy = [&](uint32_t* to, uint32_t const* from, int n) {
        for (int i = 0; i < n; ++i)
            to[i] = from[i] + base;
    };
    int fitted = indicesLocked - indicesWritten;
    if (fitted < 0)
        fitted = 0;
    if (fitted > count)
        fitted = count;
    // The lock pointer addresses index indexLockFirst, not index 0, hence the subtraction.
    copy(indexLockPointer + (indicesWritten - indexLockFirst), indices, fitted);
    if (fitted < count)
    {
        // With 100 locked, 90 written and 30 to add, 10 go into the old lock. The other 20 need a
        // new lock from index 100, after which 120 count as locked.
        const int rest = count - fitted;
        device->UnlockStream(indexStream);
        indexLockPointer = static_cast<uint32_t*>(device->LockStream(indexStream, indicesWritten + fitted, rest));
        if (!indexLockPointer)
            return -1;
        indexLockFirst = indicesWritten + fitted;
        indicesLocked += rest;
        copy(indexLockPointer, indices + fitted, rest);
    }
    indicesWritten += count;
    return count;
}

void IndexedVertexBuffer::Flush(bool close)
{
    if (indexLockPointer)
    {
        device->UnlockStream(indexStream);
        indexLockPointer = nullptr;
    }
    if (lockPointer)
    {
        device->UnlockStream(stream);
        lockPointer = nullptr;
    }
    // Indices without vertices, or the reverse, draw nothing.
    if (indicesWritten > 0 && written > 0)
    {
        UploadMatrices();
        device->SetStreams(&stream, 1, indexStream, 0);
        if (material)
        {
            material->SetTextures(&materialInput);
            material->SetRenderState();
            device->Draw(PrimitiveTriangleList, 0, indicesWritten / 3, 0, written, 0);
            lastDrawnIndices = indicesWritten;
        }
    }
    closed = close;
}

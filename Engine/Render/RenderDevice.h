#pragma once

#include <cstdint>


class Matrix;
class Texture;

// Identifies a vertex or index stream of a render device; -1 means none.
typedef int32_t StreamId;

// Vertex layout code of a stream. Index streams use the index-width codes.
typedef uint32_t VertexFormat;

enum : VertexFormat
{
    VertexFormatIndex16 = 0x1000000,
    VertexFormatIndex32 = 0x2000000,
};

// Kinds of resources handed back with RenderDevice::ReleaseResources.
enum : int
{
    RenderResourceTextures = 1,
    RenderResourceStreams = 2,
};

// Primitive kinds of RenderDevice::Draw.
enum : int
{
    PrimitiveTriangleList = 1,
};

// The device interface the render plug-ins implement; the engine loads one
// plug-in and owns the device it returns (see GraphicsDevice).
class RenderDevice
{
public:
    virtual ~RenderDevice() = default;

    // A new vertex or index stream of count elements of stride bytes; a
    // dynamic one when data is null. -1 on failure.
    virtual StreamId CreateStream(void const* data, VertexFormat format, int count, int stride) = 0;
    // Write pointer to count elements from first; null on failure.
    virtual void* LockStream(StreamId stream, int first, int count) = 0;
    virtual void UnlockStream(StreamId stream) = 0;
    // Gives back count resources of the kind; ids is an array of count ids.
    virtual void ReleaseResources(int kind, void* ids, int count) = 0;
    // Binds count vertex streams in array order and the index stream; with
    // index stream -1 the following draws use no indices.
    virtual void SetStreams(StreamId const* streams, int count, StreamId indexStream, int offset) = 0;
    // Without a bound index stream, draws primitiveCount primitives from
    // firstVertex and ignores firstIndex.
    virtual void Draw(int kind, int firstVertex, int primitiveCount, int firstIndex, int vertexCount, int extra) = 0;
    // count registers of four floats each, from the first register.
    virtual void SetVertexShaderConstantF(int firstRegister, float const* data, int count) = 0;
    // Saves the current frame as a picture under the name.
    virtual void SaveScreenshot(char const* fileName) = 0;
    // Device option words; EngineGame::Initialize passes the game window.
    virtual void SetOption(uintptr_t first, uintptr_t second) = 0;

    // Bumped by VertexBuffer::Append for every batch of vertices added.
    int32_t AppendCount = 0;
};

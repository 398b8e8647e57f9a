// A render device that keeps what the line renderer hands it (streams in
// memory, the draws with the vertices they read, the render state and the
// colour register at each draw), and a fixture of an engine object whose
// graphics device runs the line renderer on it with an active view.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Core/Math/Vector.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Lines/LineRender.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"

struct LineRecordingDevice : NullRenderDevice
{
    struct Stream
    {
        int stride = 0;
        int count = 0;
        std::vector<unsigned char> bytes;
    };
    struct DrawCall
    {
        int kind = 0, start = 0, primitives = 0;
        std::vector<Vector> vertices; // what the primitives read, in order
        RenderStateBlock state;
        float colour[4] = {};
        Matrix worldMatrix;
        std::vector<float> transform; // vertex registers 0 to 3
        int stream = -1;
        std::vector<uint32_t> colours; // the vertices' colours, from a stream of 16-byte vertices
    };

    std::map<int, Stream> streams;
    int nextStream = 1;
    int refuseStreamAfter = -1; // CreateStream fails once this many were made
    int made = 0;
    int bound = -1;
    std::vector<int> released;
    std::vector<DrawCall> draws;
    RenderStateBlock state;
    float colour[4] = {};
    float vertexRegisters[16] = {};
    std::vector<std::pair<int, int>> locks; // first, count

    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        if (refuseStreamAfter >= 0 && made >= refuseStreamAfter)
            return -1;
        ++made;
        Stream s;
        s.stride = stride;
        s.count = count;
        s.bytes.assign(size_t(count) * size_t(stride), 0);
        streams[nextStream] = s;
        return nextStream++;
    }
    void* LockStream(StreamId id, int first, int count) override
    {
        auto it = streams.find(id);
        if (it == streams.end() || first < 0 || first >= it->second.count)
            return nullptr;
        locks.push_back({first, count});
        return it->second.bytes.data() + size_t(first) * size_t(it->second.stride);
    }
    void ReleaseResources(int kind, int const* ids, int count) override
    {
        for (int i = 0; i < count && kind == RenderResourceStreams; ++i)
        {
            released.push_back(ids[i]);
            streams.erase(ids[i]);
        }
    }
    void SetStreams(StreamId const* ids, int count, StreamId, int) override { bound = count > 0 ? ids[0] : -1; }
    void SetRenderState(RenderStateBlock const* b) override { state = *b; }
    int32_t SetPixelShaderConstantF(int first, float const* data, int count) override
    {
        if (first == 0 && count >= 1)
            std::memcpy(colour, data, sizeof(colour));
        return 0;
    }
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override
    {
        if (first == 0 && count >= 4)
            std::memcpy(vertexRegisters, data, sizeof(vertexRegisters));
        return 0;
    }
    void Draw(int kind, int start, int primitives, int, int, int) override
    {
        DrawCall d;
        d.kind = kind;
        d.start = start;
        d.primitives = primitives;
        d.state = state;
        std::memcpy(d.colour, colour, sizeof(colour));
        d.worldMatrix = WorldMatrix;
        d.transform.assign(vertexRegisters, vertexRegisters + 16);
        int n = 0;
        switch (kind)
        {
        case PrimitiveLineList: n = 2 * primitives; break;
        case PrimitiveLineStrip: n = primitives + 1; break;
        case PrimitiveTriangleList: n = 3 * primitives; break;
        case PrimitiveTriangleFan:
        case PrimitiveTriangleStrip: n = primitives + 2; break;
        default: n = primitives;
        }
        d.stream = bound;
        auto it = streams.find(bound);
        if (it != streams.end() && it->second.stride >= 12)
            for (int i = 0; i < n && start + i < it->second.count; ++i)
            {
                unsigned char const* at = it->second.bytes.data() + size_t(start + i) * size_t(it->second.stride);
                Vector v;
                std::memcpy(&v, at, 12);
                d.vertices.push_back(v);
                if (it->second.stride == 16)
                {
                    uint32_t c = 0;
                    std::memcpy(&c, at + 12, 4);
                    d.colours.push_back(c);
                }
            }
        draws.push_back(d);
    }
};

// GEngine with a graphics device on the recording device, a material system
// holding a one-pass "def_emufvf_pos", an active view, and the line renderer
// set up.
class LineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(nullptr, GEngine);
        GEngine = new VyxSystem;
        GEngine->instance = this;
        graphics = new GraphicsDevice;
        graphics->device = &device;
        graphics->DeviceType = 1;
        GEngine->graphics = graphics;
        graphics->materials = new MaterialSystem;
        Material* m = graphics->materials->CreateMaterial("def_emufvf_pos");
        m->PassCount = 1;
        view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        ASSERT_EQ(1, graphics->lineRender.Init());
        lines = &graphics->lineRender;
    }
    void TearDown() override
    {
        graphics->lineRender.RenderCleanup();
        graphics->device = nullptr; // the test's own
        delete graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }

    LineRecordingDevice device;
    GraphicsDevice* graphics = nullptr;
    View* view = nullptr;
    LineRender* lines = nullptr;
};

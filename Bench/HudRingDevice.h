// A do-nothing render device that keeps the HUD's vertex ring and the
// textures in memory, so that the HUD benchmarks measure the engine side
// only.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Render/Materials/Texture.h"
#include "Tests/Support/NullRenderDevice.h"

namespace bench
{
struct RingDevice : NullRenderDevice
{
    std::vector<ScreenVertex> ring = std::vector<ScreenVertex>(HUD::RingVertices);
    std::vector<std::vector<uint8_t>> textures{1};
    int lastStart = 0, lastPrimitives = 0;
    // When set, every draw's first vertex and primitive count, in order.
    std::vector<std::pair<int, int>>* draws = nullptr;

    void CreateTexture(Texture* t) override
    {
        t->DeviceId = int(textures.size());
        textures.emplace_back(size_t(t->Width > 0 ? t->Width : 4) * size_t(t->Height > 0 ? t->Height : 4) * 4);
    }
    void* LockTexture(Texture* t, int* pitch) override
    {
        *pitch = t->Width * 4;
        return textures[size_t(t->DeviceId)].data();
    }
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return 1; }
    void* LockStream(StreamId, int first, int) override { return ring.data() + first; }
    void Draw(int, int start, int primitives, int, int, int) override
    {
        lastStart = start;
        lastPrimitives = primitives;
        if (draws)
            draws->emplace_back(start, primitives);
        benchmark::DoNotOptimize(ring[size_t(start)]);
    }
};
} // namespace bench

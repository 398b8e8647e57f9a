// The batch system's dynamic indexed buffer: its first streams, how it
// grows when a writer asked for more than it held, where growth stops,
// and what Flush draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Render/Batches/BatchSystem.h"
#include "Support/NullRenderDevice.h"

namespace
{
// Keeps each call as a line of text for comparison and backs every stream with real memory, so
// what the batch system writes can be read back. A stream's id is its index in storage, so ids
// begin at 0 and -1 stands for failure.
struct BatchDevice : NullRenderDevice
{
    StreamId CreateStream(void const*, VertexFormat format, int count, int stride) override
    {
        if (refuseIndexStreams && format == VertexFormatIndex32)
            return -1;
        created.push_back(std::to_string(format) + " " + std::to_string(count) + " " + std::to_string(stride));
        // 32 bytes for each element whatever the stride, which leaves ample room for index words
        // of four bytes.
        storage.emplace_back(size_t(count) * 32, 0);
        return StreamId(storage.size() - 1);
    }
    void* LockStream(StreamId id, int first, int) override
    {
        // The offset counts in four-byte words, which suits the indices. Vertices are larger, but
        // no test reads them back.
        return id >= 0 && size_t(id) < storage.size() ? storage[size_t(id)].data() + size_t(first) * 4 : nullptr;
    }
    void Draw(int kind, int start, int primitives, int, int vertices, int) override
    {
        draws.push_back(std::to_string(kind) + " " + std::to_string(start) + " " + std::to_string(primitives) +
                        " " + std::to_string(vertices));
    }
    // Only the number of streams matters here; the ids are read but add nothing to the sum.
    void ReleaseResources(int, int const* ids, int count) override { released += count + 0 * ids[0]; }
    bool refuseIndexStreams = false;
    std::vector<std::string> created, draws;
    std::vector<std::vector<unsigned char>> storage;
    int released = 0;
};

// Lets Flush run with a material that sets nothing on the device.
struct NoMaterialPass : Material
{
    void SetTextures(MaterialInput const*) override {}
    void SetRenderState() override {}
};

TEST(BatchSystem, StartsWith8192VerticesAnd32BitIndices)
{
    BatchDevice device;
    BatchSystem batches;
    EXPECT_EQ(0, batches.Init(nullptr));
    ASSERT_EQ(1, batches.Init(&device));
    EXPECT_EQ((std::vector<std::string>{"266 8192 32", "33554432 8192 2"}), device.created);
    // A copy takes the record and makes no streams.
    BatchSystem copy(batches);
    EXPECT_EQ(batches.buffer.indexStream, copy.buffer.indexStream);
    EXPECT_EQ(2u, device.created.size());
    batches.RenderCleanup();
    EXPECT_EQ(2, device.released);
    EXPECT_EQ(-1, batches.buffer.stream);
    EXPECT_EQ(-1, batches.buffer.indexStream);

    BatchDevice noIndices;
    noIndices.refuseIndexStreams = true;
    BatchSystem failing;
    EXPECT_EQ(0, failing.Init(&noIndices)) << "without its index stream the batch system fails";
    // Cleanup is also called after a failed Init, when the vertex stream may exist without its
    // index stream.
    failing.RenderCleanup();
}

// Begin raises the capacity to what was asked for, but by no more than 4096: 8192 becomes 12288
// and then 16384, still short of 20000. Vertices and indices have separate demands and limits.
TEST(BatchSystem, GrowsByAtMost4096AStepAndStopsAtItsLimits)
{
    BatchDevice device;
    BatchSystem batches;
    ASSERT_EQ(1, batches.Init(&device));
    DynamicIndexedBuffer& b = batches.buffer;
    // A writer asked for 20000 vertices: 12288 at the next Begin, then 16384.
    for (int want : {12288, 16384})
    {
        b.demand = 20000;
        b.indexDemand = 20000;
        b.Begin(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(want, b.capacity);
        EXPECT_EQ(want, b.indexCapacity);
        b.Flush(false);
    }
    // Never past 65536 vertices; indices stop growing from 64000 on.
    b.capacity = 65000;
    // 65000 + 4096 would be 69096, so the vertices are cut to 65536. The indices already stand at
    // their limit, so a single new stream is expected.
    b.indexCapacity = 64000;
    b.demand = b.indexDemand = 70000;
    device.created.clear();
    b.Begin(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(65536, b.capacity);
    EXPECT_EQ(64000, b.indexCapacity);
    EXPECT_EQ((std::vector<std::string>{"266 65536 32"}), device.created);
    b.Flush(false);
    batches.RenderCleanup();
}

TEST(BatchSystem, IndicesAreWrittenAs32BitWordsAndFlushDrawsOnlyWithThem)
{
    BatchDevice device;
    BatchSystem batches;
    ASSERT_EQ(1, batches.Init(&device));
    DynamicIndexedBuffer& b = batches.buffer;
    NoMaterialPass material;
    b.Begin(&material, nullptr, nullptr, nullptr);
    const SimpleVertex2 v[3] = {};
    ASSERT_EQ(3, b.Append(3, v, nullptr));
    b.Flush(false);
    EXPECT_TRUE(device.draws.empty()) << "vertices without indices draw nothing";

    b.Begin(&material, nullptr, nullptr, nullptr);
    ASSERT_EQ(3, b.Append(3, v, nullptr));
    const uint32_t tri[3] = {0, 1, 2};
    // The last argument is added to each index, so 2 is stored as 70002. Cut to 16 bits it would
    // read 4466.
    ASSERT_EQ(3, b.AppendIndices(3, tri, 70000));
    auto const* words = reinterpret_cast<uint32_t const*>(device.storage[size_t(b.indexStream)].data());
    EXPECT_EQ(70002u, words[2]) << "indices above 65535 keep their value";
    b.Flush(false);
    // Kind 1, starting at index 0, one primitive, three vertices.
    EXPECT_EQ((std::vector<std::string>{"1 0 1 3"}), device.draws);
    // A writer that does not fit is remembered for the next Begin.
    b.Begin(&material, nullptr, nullptr, nullptr);
    std::vector<uint32_t> many(9000, 0);
    // 9000 does not fit in 8192, so nothing is accepted, but the demand is kept. The next Begin
    // adds 4096 and reaches 12288, enough for the same request.
    EXPECT_EQ(-1, b.AppendIndices(9000, many.data(), 0));
    b.Flush(false);
    b.Begin(&material, nullptr, nullptr, nullptr);
    EXPECT_EQ(12288, b.indexCapacity);
    b.Flush(false);
    batches.RenderCleanup();
}
} // namespace

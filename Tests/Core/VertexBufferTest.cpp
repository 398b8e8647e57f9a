/*
 * Drives the plain and the indexed vertex buffer against a device that lives in memory and writes
 * each overridden call down as text. A buffer goes through Create, then rounds of Begin, Append
 * and Flush, then Release: Begin locks part of the stream, Append fills it and locks more when
 * needed, and Flush unlocks and draws. Material and device log into one list, so the tests can
 * compare the exact order of calls across both. What one round drew or asked for decides how much
 * the next Begin locks or whether it grows the stream.
 */
#include "Render/Device/VertexBuffer.h"

#include "Support/NullRenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// A device that keeps its streams in memory and records every call.
struct RecordingDevice : NullRenderDevice
{
    struct Stream
    {
        VertexFormat format;
        int count, stride;
        std::vector<unsigned char> bytes;
    };
    std::map<StreamId, Stream> streams;
    // The expected call texts rely on this start: the first stream of a device is 10, the next one
    // 11.
    StreamId next = 10;
    std::vector<std::string> calls;
    bool failCreate = false;
    bool failLock = false;

    StreamId CreateStream(void const*, VertexFormat format, int count, int stride) override
    {
        // Logged before the failure check, so refused attempts are counted too.
        calls.push_back("Create " + std::to_string(format) + " " + std::to_string(count) + " " +
                        std::to_string(stride));
        if (failCreate)
            return -1;
        streams[next] = Stream{format, count, stride, std::vector<unsigned char>(size_t(count) * stride)};
        return next++;
    }
    void* LockStream(StreamId id, int first, int count) override
    {
        calls.push_back("Lock " + std::to_string(id) + " " + std::to_string(first) + " " + std::to_string(count));
        auto it = streams.find(id);
        // A range that runs past the end fails as a whole, so a buffer that locks too much gets
        // null instead of a pointer.
        if (failLock || it == streams.end() || first < 0 || first + count > it->second.count)
            return nullptr;
        // Points at vertex first, not at the start of the stream: with a stride of 24, vertex 4 is
        // at byte 96.
        return it->second.bytes.data() + size_t(first) * it->second.stride;
    }
    void UnlockStream(StreamId id) override { calls.push_back("Unlock " + std::to_string(id)); }
    void ReleaseResources(int kind, int const* ids, int count) override
    {
        const StreamId id = *ids;
        calls.push_back("Release " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(count));
        streams.erase(id);
    }
    void SetStreams(StreamId const* s, int count, StreamId index, int offset) override
    {
        calls.push_back("SetStreams " + std::to_string(s[0]) + " " + std::to_string(count) + " " +
                        std::to_string(index) + " " + std::to_string(offset));
    }
    void Draw(int kind, int firstVertex, int primitives, int firstIndex, int vertices, int extra) override
    {
        calls.push_back("Draw " + std::to_string(kind) + " " + std::to_string(firstVertex) + " " +
                        std::to_string(primitives) + " " + std::to_string(firstIndex) + " " +
                        std::to_string(vertices) + " " + std::to_string(extra));
    }
    int32_t SetVertexShaderConstantF(int reg, float const* data, int count) override
    {
        // data[1] is row 0, column 1 of what is uploaded, enough to tell a matrix from its
        // transpose.
        calls.push_back("Constants " + std::to_string(reg) + " " + std::to_string(count) + " m01=" +
                        std::to_string(data[1]));
        return 0;
    }

    int Count(const std::string& prefix) const
    {
        int n = 0;
        // rfind at position 0 matches just the start of a call, so "Lock" does not count "Unlock".
        // A prefix that ends inside a number would also match longer numbers.
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

// Shares the device's call list, which places SetTextures and SetRenderState among the device
// calls.
struct RecordingMaterial : Material
{
    std::vector<std::string>* calls;
    explicit RecordingMaterial(std::vector<std::string>* c) : calls(c) {}
    void SetTextures(MaterialInput const* input) override
    {
        calls->push_back(input && input->Textures[0] ? "SetTextures with input" : "SetTextures");
    }
    void SetRenderState() override { calls->push_back("SetRenderState"); }
};

// The index is stored in both x and the low bits of the colour, so a vertex that lands in the
// wrong slot is noticed.
std::vector<SimpleVertex> Vertices(int n)
{
    std::vector<SimpleVertex> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(float(i), 0.0f, 0.0f, 0xFF000000u | uint32_t(i), 0.5f, 0.25f);
    return v;
}

class SimpleBuffer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(buffer.Create(&device, 8)); }
    void TearDown() override { buffer.Release(); }

    // Declared before the material, which keeps the address of the device's call list.
    RecordingDevice device;
    RecordingMaterial material{&device.calls};
    SimpleVertexBuffer buffer;
};

TEST_F(SimpleBuffer, CreateMakesOneDynamicStreamAndRefusesASecond)
{
    EXPECT_EQ((std::vector<std::string>{"Create 262 8 24"}), device.calls);
    EXPECT_EQ(8, buffer.capacity);
    EXPECT_EQ(-1, buffer.lastDrawn);
    EXPECT_FALSE(buffer.Create(&device, 8));
    EXPECT_EQ(1, device.Count("Create"));

    VertexBuffer big;
    ASSERT_TRUE(big.Create(&device, 100000));
    // A larger request is cut down to 65536 vertices, as many as a 16-bit index can reach.
    EXPECT_EQ(65536, big.capacity);
    EXPECT_EQ(1, device.Count("Create 266 65536 32"));
    big.Release();

    RecordingDevice failing;
    failing.failCreate = true;
    SimpleVertexBuffer none;
    EXPECT_FALSE(none.Create(&failing, 8));
    // The failed Create left no stream behind, so there is nothing to give back to the device.
    none.Release();
    EXPECT_EQ(0, failing.Count("Release"));
}

TEST_F(SimpleBuffer, FlushDrawsWhatWasWrittenAsTriangles)
{
    const Matrix world = Matrix().SetTranslation(Vector(10, 0, 0));
    buffer.Begin(&material, &world, nullptr, nullptr);
    EXPECT_EQ(1, device.Count("Lock 10 0 4")) << "half the capacity before anything was drawn";
    const auto v = Vertices(7);
    // Seven vertices exceed the four that are locked but not the capacity of eight, so Append
    // locks the rest and takes them all.
    EXPECT_EQ(7, buffer.Append(7, v.data(), &world));
    EXPECT_EQ(1, device.FrameCounter);
    device.calls.clear();
    buffer.Flush(false);
    // The stream is unlocked before it is bound and drawn. Seven vertices make 7 / 3 = 2 whole
    // triangles; the last vertex is passed in the count but belongs to none.
    EXPECT_EQ((std::vector<std::string>{"Unlock 10", "Constants 0 4 m01=0.000000", "SetStreams 10 1 -1 0",
                                        "SetTextures", "SetRenderState", "Draw 1 0 2 0 7 0"}),
              device.calls);
    EXPECT_EQ(7, buffer.lastDrawn);

    // The stream holds the transformed positions and the untouched rest.
    const auto& bytes = device.streams[10].bytes;
    // Append itself applies the matrix it is given, so the stream already holds x + 10. The matrix
    // given to Begin goes to the shader constants instead.
    SimpleVertex stored[7];
    std::memcpy(stored, bytes.data(), sizeof stored);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(float(i) + 10.0f, stored[i].pos.x);
        EXPECT_EQ(v[i].color, stored[i].color);
    }
}

TEST_F(SimpleBuffer, AppendBeyondTheLockedPartLocksMore)
{
    buffer.Begin(&material, nullptr, nullptr, nullptr); // locks 4
    const auto v = Vertices(6);
    device.calls.clear();
    EXPECT_EQ(3, buffer.Append(3, v.data(), nullptr));
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(3, buffer.Append(3, v.data() + 3, nullptr));
    // Three are written and three more are needed, two beyond the lock of four, so just vertices 4
    // and 5 are locked anew. The batch straddles both locks, which is why all six are read back
    // below.
    EXPECT_EQ((std::vector<std::string>{"Unlock 10", "Lock 10 4 2"}), device.calls);
    EXPECT_EQ(6, buffer.locked);
    EXPECT_EQ(6, buffer.written);
    SimpleVertex stored[6];
    std::memcpy(stored, device.streams[10].bytes.data(), sizeof stored);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(float(i), stored[i].pos.x) << i;
}

TEST_F(SimpleBuffer, AppendRefusals)
{
    const auto v = Vertices(9);
    // Nothing locked before the first begin.
    EXPECT_EQ(-1, buffer.Append(3, v.data(), nullptr));

    buffer.Begin(&material, nullptr, nullptr, nullptr);
    EXPECT_EQ(-1, buffer.Append(9, v.data(), nullptr)) << "beyond the capacity";
    EXPECT_EQ(0, buffer.written);
    EXPECT_EQ(9, buffer.demand) << "refused vertices still count as demand";

    device.failLock = true;
    // Six is within the capacity but more than the four locked, so Append depends on a second
    // lock.
    EXPECT_EQ(-1, buffer.Append(6, v.data(), nullptr)) << "the further lock fails";
    device.failLock = false;
    buffer.Flush(false);
}

TEST_F(SimpleBuffer, ClosedBufferIgnoresAppendsUntilTheNextBegin)
{
    const auto v = Vertices(3);
    buffer.Begin(&material, nullptr, nullptr, nullptr);
    buffer.Flush(true);
    EXPECT_TRUE(buffer.closed);
    const int demand = buffer.demand;
    // A closed buffer answers 0, not the -1 of a refusal, and does not add to the demand, so
    // ignored vertices cannot make the stream grow.
    EXPECT_EQ(0, buffer.Append(3, v.data(), nullptr));
    EXPECT_EQ(demand, buffer.demand);
    buffer.Begin(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(3, buffer.Append(3, v.data(), nullptr));
    buffer.Flush(false);
}

TEST_F(SimpleBuffer, EmptyFlushBindsNothingAndKeepsTheLastCount)
{
    buffer.Begin(&material, nullptr, nullptr, nullptr);
    const auto v = Vertices(3);
    buffer.Append(3, v.data(), nullptr);
    buffer.Flush(false);
    ASSERT_EQ(3, buffer.lastDrawn);
    buffer.Begin(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, device.Count("Lock 10 0 3")) << "locks as many as were drawn last";
    device.calls.clear();
    buffer.Flush(true);
    // With nothing written, Flush still has to give the lock back, but uploads no matrix, binds no
    // stream and draws nothing.
    EXPECT_EQ((std::vector<std::string>{"Unlock 10"}), device.calls);
    EXPECT_EQ(3, buffer.lastDrawn);
    EXPECT_TRUE(buffer.closed);
}

TEST_F(SimpleBuffer, WithoutAMaterialTheMatricesGoUpButNothingIsDrawn)
{
    const Matrix a = Matrix().SetTranslation(Vector(0, 1, 0));
    const Matrix b = Matrix().SetTranslation(Vector(0, 2, 0));
    buffer.Begin(nullptr, &a, &b, nullptr);
    const auto v = Vertices(3);
    buffer.Append(3, v.data(), nullptr);
    device.calls.clear();
    buffer.Flush(false);
    // Each matrix takes four registers, so the second one starts at register 4.
    EXPECT_EQ((std::vector<std::string>{"Unlock 10", "Constants 0 4 m01=0.000000", "Constants 4 4 m01=0.000000",
                                        "SetStreams 10 1 -1 0"}),
              device.calls);
    EXPECT_EQ(-1, buffer.lastDrawn);
}

TEST_F(SimpleBuffer, MatricesAreUploadedTransposed)
{
    Matrix m = Matrix().SetIdentity();
    m.m[1][0] = 5.0f; // becomes element [0][1] of the transpose
    buffer.Begin(&material, &m, nullptr, nullptr);
    const auto v = Vertices(3);
    buffer.Append(3, v.data(), nullptr);
    buffer.Flush(false);
    EXPECT_EQ(1, device.Count("Constants 0 4 m01=5.000000"));
}

TEST_F(SimpleBuffer, BeginGrowsTheStreamAfterTooMuchDemand)
{
    buffer.Begin(&material, nullptr, nullptr, nullptr);
    const auto v = Vertices(12);
    buffer.Append(12, v.data(), nullptr); // refused, but asked for
    buffer.Flush(false);
    device.calls.clear();
    buffer.Begin(nullptr, nullptr, nullptr, nullptr);
    // The refused 12 vertices exceed the capacity of 8, so the stream is replaced by one of 16,
    // and the old one is released first. Nothing has been drawn yet, so half of the new capacity
    // is locked.
    EXPECT_EQ((std::vector<std::string>{"Release 2 10 1", "Create 262 16 24", "Lock 11 0 8"}), device.calls);
    EXPECT_EQ(16, buffer.capacity);
    EXPECT_EQ(12, buffer.Append(12, v.data(), nullptr));
    buffer.Flush(false);
}

TEST_F(SimpleBuffer, BeginKeepsTheMaterialInputItIsGiven)
{
    MaterialInput input;
    Texture* fake = reinterpret_cast<Texture*>(&input);
    input.Textures[0] = fake;
    buffer.Begin(&material, nullptr, nullptr, &input);
    input.Textures[0] = nullptr; // the buffer holds its own copy
    const auto v = Vertices(3);
    buffer.Append(3, v.data(), nullptr);
    buffer.Flush(false);
    EXPECT_EQ(1, device.Count("SetTextures with input"));
}

TEST_F(SimpleBuffer, ResetKeepsTheLock)
{
    buffer.Begin(&material, nullptr, nullptr, nullptr);
    const auto v = Vertices(3);
    buffer.Append(3, v.data(), nullptr);
    buffer.Reset();
    EXPECT_NE(nullptr, buffer.lockPointer);
    EXPECT_EQ(0, buffer.written);
    device.calls.clear();
    buffer.Flush(false);
    // Reset dropped the three vertices but not the lock, so the flush has an unlock to do and
    // nothing to draw.
    EXPECT_EQ((std::vector<std::string>{"Unlock 10"}), device.calls);
}

TEST_F(SimpleBuffer, SecondReleaseCallsNothing)
{
    buffer.Release();
    buffer.Release();
    EXPECT_EQ(1, device.Count("Release"));
    // A buffer that was never created can be released as well, without reaching the device.
    SimpleVertexBuffer never;
    never.Release();
    EXPECT_EQ(1, device.Count("Release"));
}

// Each test starts with room for 8 vertices in stream 10 and 12 indices in stream 11.
class IndexedBuffer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(buffer.Create(&device, 8, 12)); }
    void TearDown() override { buffer.Release(); }

    RecordingDevice device;
    RecordingMaterial material{&device.calls};
    IndexedVertexBuffer buffer;
};

TEST_F(IndexedBuffer, CreateMakesBothStreams)
{
    // The last number is the size of an element: 32 bytes for a vertex, 2 for an index.
    EXPECT_EQ((std::vector<std::string>{"Create 266 8 32", "Create 33554432 12 2"}), device.calls);
    EXPECT_FALSE(buffer.Create(&device, 8, 12));
    buffer.Release();
    EXPECT_EQ(1, device.Count("Release 2 10 1"));
    EXPECT_EQ(1, device.Count("Release 2 11 1"));
}

TEST_F(IndexedBuffer, DrawsOnlyWithVerticesAndIndices)
{
    struct
    {
        int vertices, indices;
        bool draws;
    } const cases[] = {{0, 0, false}, {4, 0, false}, {0, 6, false}, {4, 6, true}};
    for (const auto& c : cases)
    {
        buffer.Begin(&material, nullptr, nullptr, nullptr);
        // The counts are set by hand because they decide whether Flush draws; what the streams
        // contain does not matter here.
        buffer.written = c.vertices;
        buffer.indicesWritten = c.indices;
        device.calls.clear();
        buffer.Flush(false);
        EXPECT_EQ(1, device.Count("Unlock 11")) << "the index stream is unlocked first";
        EXPECT_EQ("Unlock 11", device.calls.front());
        EXPECT_EQ(1, device.Count("Unlock 10"));
        EXPECT_EQ(c.draws ? 1 : 0, device.Count("SetStreams 10 1 11 0"));
        // The triangles come from the indices, 6 / 3 = 2, while the 4 is the number of vertices.
        EXPECT_EQ(c.draws ? 1 : 0, device.Count("Draw 1 0 2 0 4 0"));
    }
    EXPECT_EQ(6, buffer.lastDrawnIndices);
    EXPECT_EQ(-1, buffer.lastDrawn) << "the vertex count drawn is not recorded here";
}

TEST_F(IndexedBuffer, BeginGrowsTheIndexStream)
{
    buffer.Begin(&material, nullptr, nullptr, nullptr);
    // Nothing drawn yet, so half of the 12 indices are locked, the same rule as for vertices.
    EXPECT_EQ(1, device.Count("Lock 11 0 6"));
    buffer.Flush(false);
    // Stands for a round that asked for 20 indices: more than 12, so the next Begin doubles the
    // stream to 24 and starts the demand again from 0.
    buffer.indexDemand = 20;
    device.calls.clear();
    buffer.Begin(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, device.Count("Release 2 11 1"));
    EXPECT_EQ(1, device.Count("Create 33554432 24 2"));
    EXPECT_EQ(24, buffer.indexCapacity);
    EXPECT_EQ(0, buffer.indexDemand);
    EXPECT_NE(nullptr, buffer.indexLockPointer);
    buffer.Flush(false);
}

TEST_F(IndexedBuffer, ResetClearsBothCounts)
{
    // Set without a Begin, so Reset is tested on the fields alone, with no lock held.
    buffer.written = 3;
    buffer.indicesWritten = 3;
    buffer.closed = true;
    buffer.Reset();
    EXPECT_EQ(0, buffer.written);
    EXPECT_EQ(0, buffer.indicesWritten);
    EXPECT_FALSE(buffer.closed);
}
} // namespace

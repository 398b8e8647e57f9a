// Copies of one package object share one set of device buffers, counted by
// reference, against a device that hands out ids and records releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Support/NullRenderDevice.h"
#include "World/Meshes/MeshBufferCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/WorldTestSupport.h"

namespace
{
// Gives out stream ids from 10 upwards and notes each format asked for and each id given back, so
// a test can follow every buffer. Setting refuseFormat makes streams of that one format fail.
struct StreamDevice : NullRenderDevice
{
    StreamId CreateStream(void const*, VertexFormat format, int, int) override
    {
        // Noted before the refusal, so a refused stream is in the list too, though it uses up no
        // id.
        formats.push_back(int(format));
        if (refuseFormat == int(format))
            return -1;
        return next++;
    }
    void ReleaseResources(int kind, int const* ids, int count) override
    {
        EXPECT_EQ(2, kind);
        released.insert(released.end(), ids, ids + count);
    }
    StreamId next = 10;
    int refuseFormat = -1;
    std::vector<int> formats;
    std::vector<int> released;
};

// The caller owns the mesh. The resource and the name together decide which buffers it shares.
WorldMesh* Copy(char const* resource, char const* name)
{
    WorldMesh* m = worldtest::MakeBox(name, Vector(0, 0, 0), Vector(1, 1, 1));
    m->ResourceName = resource;
    m->Flags |= WorldMesh::FlagMovable;
    return m;
}
} // namespace

TEST(MeshBuffers, CopiesOfOneObjectShareTheirBuffersUntilTheLastGoes)
{
    StreamDevice device;
    MeshBufferCache cache;
    std::unique_ptr<WorldMesh> a(Copy("crates.dat", "crate")), b(Copy("crates.dat", "crate"));
    ASSERT_TRUE(cache.Acquire(*a, &device));
    EXPECT_EQ((std::vector<int>{266, 8, int(VertexFormatIndex16)}), device.formats)
        << "vertices, tangents, list indices";
    ASSERT_TRUE(cache.Acquire(*b, &device));
    EXPECT_EQ(3u, device.formats.size()) << "the second copy makes nothing";
    EXPECT_EQ(a->vertexStream, b->vertexStream);
    EXPECT_EQ(a->vertexStream2, b->vertexStream2);
    EXPECT_EQ(a->indexStream, b->indexStream);
    EXPECT_EQ(1, b->primitiveKind);
    // One reference for each copy that acquired the buffers.
    EXPECT_EQ(2, cache.Find(MeshBufferCache::KeyOf(*a))->references);

    // Buffers are released by key and not by mesh, so the key is all that is needed from here on.
    const String key = MeshBufferCache::KeyOf(*a);
    cache.Release(key, &device);
    EXPECT_TRUE(device.released.empty()) << "the second copy still draws with them";
    cache.Release(key, &device);
    // Sorted first, because the order in which the three are released does not matter.
    std::sort(device.released.begin(), device.released.end());
    EXPECT_EQ((std::vector<int>{10, 11, 12}), device.released);
    EXPECT_EQ(nullptr, cache.Find(key));
    EXPECT_EQ(0, cache.Count());
    cache.Release(key, &device); // never acquired (any more): nothing
    EXPECT_EQ(3u, device.released.size());
}

TEST(MeshBuffers, KeysKeepTheResourceAndTheNameApart)
{
    StreamDevice device;
    MeshBufferCache cache;
    // Joined without a separator, both pairs would read "abc", and two different meshes would
    // share buffers.
    std::unique_ptr<WorldMesh> a(Copy("a", "bc")), b(Copy("ab", "c"));
    ASSERT_TRUE(cache.Acquire(*a, &device));
    ASSERT_TRUE(cache.Acquire(*b, &device));
    EXPECT_NE(a->vertexStream, b->vertexStream);
    EXPECT_EQ(2, cache.Count());
}

TEST(MeshBuffers, AFailedStreamCachesNothingAndGivesBackWhatWasMade)
{
    StreamDevice device;
    // The index stream is the last of the three, so 10 and 11 already exist when it fails and have
    // to be given back.
    device.refuseFormat = int(VertexFormatIndex16);
    MeshBufferCache cache;
    std::unique_ptr<WorldMesh> a(Copy("crates.dat", "crate"));
    EXPECT_FALSE(cache.Acquire(*a, &device));
    EXPECT_EQ(0, cache.Count());
    EXPECT_EQ((std::vector<int>{10, 11}), device.released);
    // The mesh must not keep ids of streams that were released.
    EXPECT_EQ(-1, a->vertexStream);
    EXPECT_EQ(-1, a->vertexStream2);
    EXPECT_EQ(-1, a->indexStream);
    // The next copy tries again.
    device.refuseFormat = -1;
    // A failure is not remembered: the same mesh asks again and gets new streams, starting at 12.
    EXPECT_TRUE(cache.Acquire(*a, &device));
    EXPECT_EQ(1, cache.Count());
}

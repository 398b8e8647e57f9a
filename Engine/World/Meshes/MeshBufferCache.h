// One set of device buffers (vertices, tangents, indices) for all the world
// meshes made from one package object, counted by reference. A mesh's key
// is its resource name and its name; the two are kept apart in the key, so
// that "a" + "bc" and "ab" + "c" name different objects.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Text/String.h"

class RenderDevice;
class WorldMesh;

class MeshBufferCache
{
public:
    static constexpr int Buckets = 16;

    MeshBufferCache() { Clear(); }

    static String KeyOf(WorldMesh const& mesh);

    // Gives the mesh the shared buffers of its key, making them on the
    // device when the key is new. False when a buffer could not be made or
    // the mesh has no tangents: nothing is cached and the buffers made for
    // it are given back, so the mesh stays without buffers (and undrawn)
    // until a later acquisition succeeds.
    bool Acquire(WorldMesh& mesh, RenderDevice* device);
    // Drops one reference; the last one frees the buffers. An unknown key
    // does nothing.
    void Release(String const& key, RenderDevice* device);
    void Clear();

    struct Entry
    {
        int32_t vertexStream = -1, vertexStream2 = -1, indexStream = -1;
        int32_t primitiveKind = 1;
        int32_t references = 0;
    };
    // The entry of a key, or null.
    Entry const* Find(String const& key) const;
    int Count() const;

private:
    struct Pair
    {
        String key;
        Entry value;
        int next = -1;
    };
    int FindSlot(String const& key, int* bucket) const;

    int heads[Buckets];
    std::vector<Pair> pairs;
    std::vector<int> freeSlots;
};

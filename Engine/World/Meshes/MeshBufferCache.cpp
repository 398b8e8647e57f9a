/*
 * Shares device buffers between world meshes of the same key through a small chained hash table.
 * Entries sit in one growing array, chains link them by index, and emptied slots go on a free list
 * for reuse. An acquisition either copies the stored stream ids into the mesh and adds a
 * reference, or makes the missing streams and records them with one reference. Each successful
 * acquisition has to be matched by a release under the same key, since the count reaching zero is
 * what frees the streams.
 */
#include "World/Meshes/MeshBufferCache.h"

#include <algorithm>

#include "Core/Containers/HashMap.h"
#include "Render/Device/RenderDevice.h"
#include "World/Meshes/WorldMesh.h"

String MeshBufferCache::KeyOf(WorldMesh const& mesh)
{
    String key = mesh.ResourceName;
    key += "\n";
    key += mesh.GetName();
    return key;
}

void MeshBufferCache::Clear()
{
    // -1 marks an empty chain. The free list has to be cleared along with the pairs, or it would
    // hand out indices past the end of the emptied array.
    std::fill(std::begin(heads), std::end(heads), -1);
    pairs.clear();
    freeSlots.clear();
}

int MeshBufferCache::FindSlot(String const& key, int* bucket) const
{
    // The mask picks a bucket because Buckets is a power of two: with 16 buckets, hash 35 gives 35
    // & 15 = 3. The bucket is written on a miss too, as Acquire links the new entry there.
    const int b = int(HashString(key.AsChar()) & (Buckets - 1));
    if (bucket)
        *bucket = b;
    for (int i = heads[b]; i >= 0; i = pairs[size_t(i)].next)
        if (pairs[size_t(i)].key == key)
            return i;
    return -1;
}

MeshBufferCache::Entry const* MeshBufferCache::Find(String const& key) const
{
    // The pointer leads into the vector, so it must not be kept across an Acquire that may grow
    // the array or a Release that may empty the slot.
    const int slot = FindSlot(key, nullptr);
    return slot >= 0 ? &pairs[size_t(slot)].value : nullptr;
}

int MeshBufferCache::Count() const { return int(pairs.size() - freeSlots.size()); }

bool MeshBufferCache::Acquire(WorldMesh& mesh, RenderDevice* device)
{
    const String key = KeyOf(mesh);
    int bucket = 0;
    const int slot = FindSlot(key, &bucket);
    if (slot >= 0)
    {
        // A hit needs no device, and it overwrites whatever stream ids the mesh held before.
        Entry& e = pairs[size_t(slot)].value;
        mesh.vertexStream = e.vertexStream;
        mesh.vertexStream2 = e.vertexStream2;
        mesh.indexStream = e.indexStream;
        mesh.primitiveKind = e.primitiveKind;
        ++e.references;
        return true;
    }
    if (!device)
        return false;
    const bool ntu = (mesh.Flags & WorldMesh::FlagNTU) != 0;
    // What this call made, given back when it cannot finish.
    int made[3], madeCount = 0;
    // Undoes only the streams made by this call; ids the mesh already had stay as they were.
    // Setting the others back to -1 lets a later call make them again.
    auto fail = [&] {
        if (madeCount > 0)
            device->ReleaseResources(RenderResourceStreams, made, madeCount);
        for (int i = 0; i < madeCount; ++i)
            for (int32_t* id : {&mesh.vertexStream, &mesh.vertexStream2, &mesh.indexStream})
                if (*id == made[i])
                    *id = -1;
        return false;
    };
    if (mesh.vertexStream < 0)
    {
        mesh.vertexStream = device->CreateStream(mesh.vertices.data, ntu ? 266 : 518, mesh.vertices.count, 32);
        if (mesh.vertexStream < 0)
            return fail();
        made[madeCount++] = mesh.vertexStream;
    }
    if (mesh.vertexStream2 < 0)
    {
        if (ntu)
        {
            if (mesh.tangents.count == 0)
                mesh.SetupTangents();
            if (mesh.tangents.count == 0)
                return fail();
            mesh.vertexStream2 = device->CreateStream(mesh.tangents.data, 8, mesh.tangents.count, 12);
        }
        else
        {
            if (mesh.tangentBases.count == 0 && mesh.normals.count > 0)
                mesh.SetupTangents();
            if (mesh.tangentBases.count == 0)
                return fail();
            mesh.vertexStream2 = device->CreateStream(mesh.tangentBases.data, 8, mesh.tangentBases.count, 24);
        }
        if (mesh.vertexStream2 < 0)
            return fail();
        made[madeCount++] = mesh.vertexStream2;
    }
    if (mesh.indexStream < 0)
    {
        const bool strip = mesh.stripIndices.count > 0;
        DynamicArray<uint16_t> const& source = strip ? mesh.stripIndices : mesh.indices;
        mesh.indexStream = device->CreateStream(source.data, VertexFormatIndex16, source.count, 2);
        if (mesh.indexStream < 0)
            return fail();
        made[madeCount++] = mesh.indexStream;
        mesh.primitiveKind = strip ? 2 : 1;
    }
    int index;
    if (!freeSlots.empty())
    {
        index = freeSlots.back();
        freeSlots.pop_back();
    }
    else
    {
        index = int(pairs.size());
        pairs.emplace_back();
    }
    Pair& p = pairs[size_t(index)];
    p.key = key;
    p.value.vertexStream = mesh.vertexStream;
    p.value.vertexStream2 = mesh.vertexStream2;
    p.value.indexStream = mesh.indexStream;
    // The kind is set above only when the index stream is made here, so a mesh that came with its
    // own may still have none and is stored as 1.
    p.value.primitiveKind = mesh.primitiveKind > 0 ? mesh.primitiveKind : 1;
    p.value.references = 1;
    p.next = heads[bucket];
    heads[bucket] = index;
    return true;
}

void MeshBufferCache::Release(String const& key, RenderDevice* device)
{
    int bucket = 0;
    const int slot = FindSlot(key, &bucket);
    if (slot < 0)
        return;
    Pair& p = pairs[size_t(slot)];
    if (--p.value.references > 0)
        return;
    if (device)
    {
        int two[2] = {p.value.vertexStream, p.value.indexStream};
        device->ReleaseResources(RenderResourceStreams, two, 2);
        if (p.value.vertexStream2 != -1)
            device->ReleaseResources(RenderResourceStreams, &p.value.vertexStream2, 1);
    }
    // Unlink from the bucket chain and keep the slot for reuse.
    for (int* link = &heads[bucket]; *link >= 0; link = &pairs[size_t(*link)].next)
        if (*link == slot)
        {
            *link = p.next;
            break;
        }
    // Resetting the slot has to wait until the chain has been relinked, because the unlinking
    // reads p.next.
    p = Pair();
    freeSlots.push_back(slot);
}

/*
 * Groups meshes that share a material and a vertex stream and draws each group with hardware
 * instancing. Init makes two instance streams; for a pass, BeginPass empties the groups and sets
 * the callback, Add files meshes through a hash table, and Flush has the callback write one record
 * per mesh and draw the batch. The callbacks differ in what they write, the world matrix alone or
 * with surface values, and in the passes they draw. Groups outlive Flush and go at the next
 * BeginPass.
 */
#include "Render/Batches/InstanceBatcher.h"

#include <algorithm>
#include <cstring>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
RenderDevice* Device() { return GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr; }

// Submesh draws of a mesh with the material's passes, submeshes outside;
// each with the mesh's own input set (colour, light, normal, cube, blend,
// alpha, emissive and gloss maps and the two layer transforms).
void DrawSubmeshes(RenderDevice* d, WorldMesh const& mesh, Material* material, int primitive)
{
    for (int s = 0; s < mesh.submeshes.count; ++s)
    {
        Submesh const& sub = mesh.submeshes.data[s];
        if (!sub.enabled || sub.primitiveCount <= 0)
            continue;
        for (int p = 0; p < material->PassCount; ++p)
        {
            material->SetRenderState(material->Passes[p]);
            MaterialInput input;
            TextureTransform transforms[2];
            mesh.FillInput(s, input, transforms);
            material->SetTextures(material->Passes[p], &input);
            d->Draw(primitive, sub.firstIndex, sub.primitiveCount, sub.lowestVertex,
                    sub.vertexSpan > 0 ? sub.vertexSpan : mesh.vertices.count, 0);
        }
    }
}
} // namespace

int GPassInstanceCallback::WriteInstance(void* destination)
{
    auto* out = static_cast<float*>(destination);
    std::memcpy(out, &current->WorldMatrix.m[0][0], 64);
    WorldMesh const* mesh = current->Kind == EntityKindWorldMesh ? static_cast<WorldMesh const*>(current) : nullptr;
    // Only the first submesh's values go into the record, and they serve the whole copy. Without a
    // submesh the defaults hold, and the colour 0.5 doubled gives 1.
    Submesh const* sub = mesh && mesh->submeshes.count > 0 ? &mesh->submeshes.data[0] : nullptr;
    const float values[8] = {sub ? sub->surfaceValue : 0.5f,
                             sub ? sub->specular : 8.0f,
                             0.0f,
                             0.0f,
                             2.0f * (sub ? sub->surfaceColor.x : 0.5f),
                             2.0f * (sub ? sub->surfaceColor.y : 0.5f),
                             2.0f * (sub ? sub->surfaceColor.z : 0.5f),
                             1.0f};
    // The matrix took 16 floats, or 64 bytes, so these eight follow it directly and the record
    // must have room for 96 bytes.
    std::memcpy(out + 16, values, sizeof(values));
    return InstanceBatcher::RecordSize;
}

void GPassInstanceCallback::DrawInstances(Material* material, StreamId instances, int count)
{
    RenderDevice* d = Device();
    if (!d || !material || !current || current->Kind != EntityKindWorldMesh)
        return;
    WorldMesh const& mesh = *static_cast<WorldMesh const*>(current);
    const StreamId streams[3] = {mesh.vertexStream, mesh.vertexStream2, instances};
    d->SetStreams(streams, 3, mesh.indexStream, 0);
    // Both geometry streams are repeated count times, while the instance stream steps on by one
    // record for each copy.
    d->SetStreamFrequency(0, count, 1);
    d->SetStreamFrequency(1, count, 1);
    d->SetStreamFrequency(2, 1, 2);
    DrawSubmeshes(d, mesh, material, mesh.primitiveKind == PrimitiveTriangleStrip ? PrimitiveTriangleStrip
                                                                                    : PrimitiveTriangleList);
}

int DepthInstanceCallback::WriteInstance(void* destination)
{
    std::memcpy(destination, &current->WorldMatrix.m[0][0], 64);
    // Returns the full record size though only 64 bytes were written, so that Flush steps by the
    // stream's stride and the next matrix lands at the start of its own record.
    return InstanceBatcher::RecordSize;
}

void DepthInstanceCallback::DrawInstances(Material* material, StreamId instances, int count)
{
    RenderDevice* d = Device();
    if (!d || !material || !current || current->Kind != EntityKindWorldMesh || material->PassCount <= 0)
        return;
    WorldMesh const& mesh = *static_cast<WorldMesh const*>(current);
    const StreamId streams[2] = {mesh.vertexStream, instances};
    d->SetStreams(streams, 2, mesh.indexStream, 0);
    d->SetStreamFrequency(0, count, 1);
    d->SetStreamFrequency(1, 1, 2);
    // A strip mesh draws its strip: index count - 2 triangles.
    const bool strip = mesh.primitiveKind == PrimitiveTriangleStrip;
    // A strip of 10 indices gives 8 triangles and a list of 36 gives 12. Fewer than three indices
    // give none, and nothing is drawn.
    const int primitives = strip ? mesh.stripIndices.count - 2 : mesh.indices.count / 3;
    if (primitives <= 0)
        return;
    material->SetRenderState(material->Passes[0]);
    MaterialInput none;
    material->SetTextures(material->Passes[0], &none);
    d->Draw(strip ? PrimitiveTriangleStrip : PrimitiveTriangleList, 0, primitives, 0, mesh.vertices.count, 0);
}

InstanceBatcher::InstanceBatcher() { std::fill(std::begin(heads), std::end(heads), -1); }

InstanceBatcher::~InstanceBatcher() = default;

int InstanceBatcher::Init()
{
    RenderDevice* d = Device();
    if (!d)
        return 0;
    streamDevice = d;
    // A stream that exists already is kept, so another Init after a failure makes only what is
    // missing.
    for (StreamId& s : streams)
        if (s < 0)
        {
            s = d->CreateStream(nullptr, VertexFormat(InstanceFormat), MaxInstances, RecordSize);
            if (s < 0)
                return 0;
        }
    fill = streams[0];
    return 1;
}

void InstanceBatcher::Release()
{
    RenderDevice* d = Device();
    int ids[2], n = 0;
    for (StreamId s : streams)
        if (s >= 0)
            ids[n++] = s;
    // Streams belong to the device that made them.
    if (d && d == streamDevice && n > 0)
        d->ReleaseResources(RenderResourceStreams, ids, n);
    // The ids are forgotten even when they were not given back above, so a later Init makes new
    // streams on the device it finds.
    streams[0] = streams[1] = fill = -1;
    streamDevice = nullptr;
}

void InstanceBatcher::BeginPass(InstanceDrawCallback* cb)
{
    std::fill(std::begin(heads), std::end(heads), -1);
    entries.clear();
    freeList.clear();
    callback = cb;
}

int InstanceBatcher::Add(Material* material, WorldMesh* mesh)
{
    if (!mesh)
        return 0;
    const StreamId stream = mesh->vertexStream;
    // The mask needs Buckets to be a power of two. Different pairs can share a bucket, so the
    // chain compares both material and stream.
    const int bucket = int((reinterpret_cast<uintptr_t>(material) + uintptr_t(uint32_t(stream))) & (Buckets - 1));
    for (int i = heads[bucket]; i >= 0; i = entries[size_t(i)].next)
        if (entries[size_t(i)].material == material && entries[size_t(i)].stream == stream)
        {
            entries[size_t(i)].instances.Add(mesh);
            return 0;
        }
    int index;
    if (!freeList.empty())
    {
        index = freeList.back();
        freeList.pop_back();
    }
    else
    {
        index = int(entries.size());
        entries.emplace_back();
    }
    // Taken only after the list has grown, since growing can move the entries. The chains hold
    // indices, which stay valid through that.
    Entry& e = entries[size_t(index)];
    e.material = material;
    e.stream = stream;
    e.instances.Clear(0);
    e.instances.Add(mesh);
    e.used = true;
    e.next = heads[bucket];
    heads[bucket] = index;
    return 1;
}

int InstanceBatcher::GroupCount() const
{
    int n = 0;
    for (Entry const& e : entries)
        n += e.used ? 1 : 0;
    return n;
}

void InstanceBatcher::Flush()
{
    RenderDevice* d = Device();
    drawnBatches = droppedBatches = 0;
    if (!d)
        return;
    for (Entry const& entry : entries)
    {
        if (!entry.used || !callback)
            continue;
        const int n = entry.instances.count;
        int done = 0;
        while (done < n)
        {
            // With a limit of 100, a group of 250 meshes goes out as 100, 100 and 50.
            const int k = std::min(n - done, MaxInstances);
            auto* p = fill >= 0 ? static_cast<uint8_t*>(d->LockStream(fill, 0, k)) : nullptr;
            if (!p)
            {
                // Nothing to write into: the batch is left out.
                ++droppedBatches;
                // Counted as done though not drawn, or the loop would never end.
                done += k;
                continue;
            }
            for (int i = 0; i < k; ++i)
            {
                callback->SetInstance(entry.instances.data[done + i]);
                p += callback->WriteInstance(p);
            }
            d->UnlockStream(fill);
            callback->DrawInstances(entry.material, fill, k);
            ++drawnBatches;
            done += k;
        }
        // The next group fills the other stream, so its lock does not meet the one just drawn
        // from.
        if (n > 0)
            fill = fill == streams[0] ? streams[1] : streams[0];
    }
    // The callbacks leave their frequencies set; without this reset, ordinary draws that follow
    // would still be instanced. Three streams is the most they use.
    for (int s = 0; s < 3; ++s)
        d->SetStreamFrequency(s, 1, 0);
}

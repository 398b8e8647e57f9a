/*
 * Keeps decal effects by name and groups them into vertex batches, so that effects with the same
 * blend mode and texture draw together. FindEffect loads an effect on first use and Load assigns
 * its batch; BeginBatches opens the batches for a pass and FlushBatches draws them. Init comes
 * first, since without a device effects stay unbatched, and Release must run while the device
 * still exists.
 */
#include "Render/Decals/DecalLibrary.h"

#include "Entities/Decal.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"

SimpleVertex* DecalVertexRing::Lock(int count)
{
    if (!device || stream == -1 || count < 1 || count > Capacity)
        return nullptr;
    // With end at 1000, a request for 24 gets 1000 to 1023, while one for 30 would run past 1024
    // and gets 0 to 29. The caller reads start to know where its vertices lie.
    start = end;
    end = start + count;
    if (end > Capacity)
    {
        start = 0;
        end = count;
    }
    return static_cast<SimpleVertex*>(device->LockStream(stream, start, count));
}

DecalLibrary::~DecalLibrary()
{
    // Streams not given back by Release belong to a device that is gone.
    for (int i = 0; i < batches.count; ++i)
        delete batches[i];
    for (int i = 0; i < effectList.count; ++i)
        delete effectList[i];
}

bool DecalLibrary::Init(RenderDevice* d, MaterialSystem* m)
{
    device = d;
    materials = m;
    if (!d)
        return false;
    // A repeated Init keeps the existing ring stream.
    if (ring.stream == -1)
    {
        ring.device = d;
        ring.stream = d->CreateStream(nullptr, 262, DecalVertexRing::Capacity, int(sizeof(SimpleVertex)));
        ring.start = ring.end = 0;
    }
    return ring.stream != -1;
}

DecalEffect* DecalLibrary::Load(char const* name)
{
    DecalEffect* e = new DecalEffect;
    e->Load(name, materials);
    if (e->fps != 0.0f && e->atlasFrames <= 0)
        return e; // animated through the texture's frames: drawn alone
    for (int i = 0; i < effectList.count; ++i)
    {
        DecalEffect const* other = effectList[i];
        if (other->blendMode == e->blendMode && other->texture == e->texture &&
            other->textureName == e->textureName)
        {
            // The other effect may itself be unbatched, in which case -1 is copied.
            e->batchIndex = other->batchIndex;
            return e;
        }
    }
    if (!device)
        return e;
    auto* batch = new DecalBatch;
    if (!batch->Create(device, BatchStartVertices))
    {
        delete batch;
        return e;
    }
    // Both arrays grow together, so one index finds a batch and the effect that opened it. That
    // effect must outlive the batch, because BeginBatches reads its material and texture.
    e->batchIndex = batches.Add(batch);
    batchEffects.Add(e);
    return e;
}

DecalEffect* DecalLibrary::FindEffect(char const* name)
{
    const String key(name ? name : "");
    if (DecalEffect** found = effects.Find(key))
        return *found;
    // The effect is kept even if its file was missing or refused, so later lookups return the same
    // defaults without reading the disk again.
    DecalEffect* e = Load(key.AsChar());
    *effects.Insert(key) = e;
    effectList.Add(e);
    return e;
}

Decal* DecalLibrary::CreateDecal(char const* entityName, char const* effectName)
{
    DecalEffect* e = FindEffect(effectName);
    Decal* d = new Decal(e);
    d->ResourceName = e->name;
    d->SetName(String(entityName ? entityName : ""));
    return d;
}

void DecalLibrary::Reload()
{
    for (int i = 0; i < effectList.count; ++i)
    {
        DecalEffect* e = effectList[i];
        // A copy is needed: Load assigns the effect's name while still using the pointer it was
        // given.
        const String n = e->name;
        e->Load(n.AsChar(), materials);
    }
}

void DecalLibrary::BeginBatches(Matrix const& worldToScreen)
{
    batchMatrix = worldToScreen;
    for (int i = 0; i < batches.count; ++i)
    {
        DecalEffect const* e = batchEffects[i];
        MaterialInput input;
        input.Textures[0] = e->texture;
        batches[i]->Begin(e->material, &batchMatrix, nullptr, &input);
    }
}

void DecalLibrary::FlushBatches()
{
    for (int i = 0; i < batches.count; ++i)
        batches[i]->Flush(false);
}

void DecalLibrary::Release()
{
    if (ring.stream != -1 && ring.device)
        ring.device->ReleaseResources(RenderResourceStreams, &ring.stream, 1);
    ring.stream = -1;
    ring.start = ring.end = 0;
    for (int i = 0; i < batches.count; ++i)
    {
        batches[i]->Release();
        delete batches[i];
    }
    batches.Clear();
    batchEffects.Clear();
    for (int i = 0; i < effectList.count; ++i)
    {
        effectList[i]->ReleaseResources(materials);
        // The batches are gone, so an old index would point at nothing. The effects themselves
        // stay in the map, without textures until they are loaded again.
        effectList[i]->batchIndex = -1;
    }
}

// The drawing side of the particle system: its device buffers and the warp
// list. The particle effects fill the rings; see Entities/ParticleEffect.
#include <initializer_list>

#include "Render/Device/RenderDevice.h"
#include "Render/Particles/ParticleSystem.h"

#include "Entities/ParticleEffect.h"

// Reserves k elements in one unbroken run and returns its start. A run that would pass the end
// starts again at 0: with Size 10, Next 8 and k 3, Start becomes 0 and Next 3. A refused k leaves
// the ring unmoved.
int32_t ParticleRing::Reserve(int32_t k)
{
    if (k < 1 || k > Size)
        return -1;
    Start = Next;
    Next += k;
    if (Next > Size)
    {
        Start = 0;
        Next = k;
    }
    return Start;
}

void* ParticleRing::Lock(int32_t k)
{
    // The order of the tests matters: without a device or stream, Reserve is not called and the
    // ring does not advance.
    if (!device || stream == -1 || Reserve(k) < 0)
        return nullptr;
    return device->LockStream(stream, Start, k);
}

void ParticleRing::Unlock()
{
    if (device && stream != -1)
        device->UnlockStream(stream);
}

int ParticleSystem::Init(RenderDevice* device)
{
    m_device = device;
    SpriteRing.device = ParticleQuads.device = device;
    SpriteRing.Next = SpriteRing.Start = 0;
    ParticleQuads.Next = ParticleQuads.Start = 0;
    for (int32_t q = 0; q < RingQuads; ++q)
    {
        uint16_t* i = m_quadIndexData + q * 6;
        // Four vertices a quad, drawn as two triangles sharing a diagonal: quad 1 gets 4, 5, 6 and
        // 4, 6, 7.
        const uint16_t v = uint16_t(q * 4);
        i[0] = v, i[1] = uint16_t(v + 1), i[2] = uint16_t(v + 2);
        i[3] = v, i[4] = uint16_t(v + 2), i[5] = uint16_t(v + 3);
    }
    if (!device)
        return 0;
    // Streams that already exist are kept, so a repeated call creates just those still at -1.
    if (SpriteRing.stream == -1)
        SpriteRing.stream = device->CreateStream(nullptr, SpriteRing.Format, SpriteRing.Size, SpriteRing.Stride);
    if (SpriteRing.stream == -1)
        return 0;
    if (ParticleQuads.stream == -1)
        ParticleQuads.stream =
            device->CreateStream(nullptr, ParticleQuads.Format, ParticleQuads.Size, ParticleQuads.Stride);
    if (ParticleQuads.stream == -1)
        return 0;
    if (QuadIndices == -1)
        QuadIndices = device->CreateStream(m_quadIndexData, VertexFormatIndex16, RingQuads * 6, 2);
    return QuadIndices == -1 ? 0 : 1;
}

void ParticleSystem::RenderCleanup()
{
    m_warps.Clear(0);
    if (!m_device)
        return;
    for (StreamId* id : {&SpriteRing.stream, &ParticleQuads.stream, &QuadIndices})
        if (*id != -1)
        {
            // Setting the id to -1 lets a later Init create the stream again.
            m_device->ReleaseResources(RenderResourceStreams, id, 1);
            *id = -1;
        }
    for (int i = 0; i < m_batchers.Size(); ++i)
    {
        ParticleBatcher* b = m_batchers[i];
        if (b->stream != -1 && b->device)
            b->device->ReleaseResources(RenderResourceStreams, &b->stream, 1);
        delete b;
    }
    m_batchers.Clear(0);
    m_batcherMap.Clear();
    m_device = nullptr;
    SpriteRing.device = ParticleQuads.device = nullptr;
}

void ParticleSystem::DrawWarps()
{
    for (int i = 0; i < m_warps.Size(); ++i)
        ParticleEffect::DrawWarpEmitter(m_warps[i]);
    // Emptied after drawing, so an emitter has to be listed again for the next call.
    m_warps.Clear(0);
}

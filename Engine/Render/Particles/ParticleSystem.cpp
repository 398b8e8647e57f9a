/*
 * Keeps a library of emitter definitions, each entry holding one master and the instances copied
 * from it, and hands out instances by name. CreateEmitter loads the master on first use, then
 * reuses an idle instance or links a new one at the head of the instance list. Entries merely
 * refer to their instances: the list is what deletes them, while each entry deletes its master. A
 * changed master reaches its instances through UpdateAllEmittersWithMaster, which RebuildShaders
 * calls for the whole library.
 */
#include "Render/Particles/ParticleSystem.h"

#include "System/VyxSystem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Particles/Sprites.h"

void ParticlePool::Reset()
{
    // The free list runs through the array itself: element i points to i + 1 and the last one to
    // null, so FreeHead reaches each particle once. Every particle is overwritten, so a particle
    // pointer kept from before no longer refers to live data.
    for (int32_t i = 0; i < MaxParticleCount; ++i) {
        Particle& p = Particles[i];
        p = Particle{};
        p.NextFree = i + 1 < MaxParticleCount ? &Particles[i + 1] : nullptr;
    }
    FreeHead = &Particles[0];
    Count = 0;
}

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem()
{
    while (m_instances) {
        ParticleEmitter* const next = m_instances->NextInstance;
        delete m_instances;
        m_instances = next;
    }
    // Batchers RenderCleanup did not see keep their streams (the device
    // may be gone).
    for (int i = 0; i < m_batchers.Size(); ++i)
        delete m_batchers[i];
    // The library deletes its entries, and each entry its master.
}

void ParticleSystem::Reset()
{
    while (m_instances) {
        // The link is read first because it lives in the emitter about to be deleted.
        ParticleEmitter* const next = m_instances->NextInstance;
        delete m_instances;
        m_instances = next;
    }
    for (int i = 0; i < m_batchers.Size(); ++i) {
        ParticleBatcher* b = m_batchers[i];
        // The stream id is held by the batcher alone, so it is given back before the batcher goes;
        // -1 means there is none.
        if (b->stream != -1 && b->device)
            b->device->ReleaseResources(RenderResourceStreams, &b->stream, 1);
        delete b;
    }
    m_batchers.Clear(0);
    m_batcherMap.Clear();
    m_warps.Clear(0);
    // A slot on the free list may still hold an old value. Nulling it first makes the delete in
    // the next loop do nothing there.
    for (int i = 0; i < m_library.freeSlots.Size(); ++i)
        m_library.pairs[m_library.freeSlots[i]].value = nullptr;
    for (int i = 0; i < m_library.pairs.Size(); ++i)
        delete m_library.pairs[i].value;
    m_library.Clear();
    // The instances went with their particles still taken: the pool starts
    // again as a new one. A pool nothing is taken from is left as it is.
    if (Pool.Count != 0)
        Pool.Reset();
}

MaterialSystem* ParticleSystem::GetMaterialSystem() const
{
    // A system set by hand wins over the engine's. Callers must cope with null, which is the
    // answer when neither exists.
    if (m_materials)
        return m_materials;
    if (GEngine && GEngine->graphics)
        return GEngine->graphics->materials;
    return nullptr;
}

int ParticleSystem::LoadEmitter(ParticleEmitter& emitter, String const& path)
{
    return emitter.Load(path);
}

int ParticleSystem::SaveEmitter(ParticleEmitter const& emitter, String const& path)
{
    return emitter.Save(path);
}

bool ParticleSystem::LoadMaster(ParticleEmitter& master, char const* name)
{
    // A definition that cannot be read leaves the master as it is.
    LoadEmitter(master, String(EmitterFolder) + name);

    MaterialSystem* const materials = GetMaterialSystem();
    if (materials) {
        master.Tex = materials->CreateTexture((String("Particles/") + master.TextureName).AsChar(), 8, 0, false);
        master.WarpTex = master.WarpTextureName.Len() > 0
                             ? materials->CreateTexture((String("Particles/") + master.WarpTextureName).AsChar(), 8,
                                                        0, false)
                             : nullptr;
    }

    // The warp material is used under its exact name: the blend mode is not looked at, and there
    // is no fallback.
    if (master.MaterialName == String("particle_warp")) {
        master.Mat = materials ? materials->FindMaterial("particle_warp") : nullptr;
        master.FallbackMat = nullptr;
        return true;
    }
    // The material name is the base plus a blend suffix. An empty name with additive blending
    // gives "particle_hard_add" for both Mat and FallbackMat; a named base changes Mat alone.
    String const base = master.MaterialName.Len() > 0 ? master.MaterialName : String("particle_hard");
    char const* suffix = nullptr;
    switch (master.BlendMode) {
    case EmitterBlendAlpha: suffix = ""; break;
    case EmitterBlendAdd: suffix = "_add"; break;
    case EmitterBlendFilter: suffix = "_filter"; break;
    case EmitterBlendTranslucent: suffix = "_trans"; break;
    default: return false;
    }
    if (materials) {
        master.Mat = materials->FindMaterial((base + suffix).AsChar());
        master.FallbackMat = materials->FindMaterial((String("particle_hard") + suffix).AsChar());
    }
    return true;
}

ParticleEmitter* ParticleSystem::CreateEmitter(char const* name, bool reload)
{
    if (!name)
        return nullptr;
    String const key(name);
    LibraryEntry** slot = m_library.Find(key);
    LibraryEntry* entry = slot ? *slot : nullptr;
    if (!entry || reload) {
        if (!entry) {
            entry = new LibraryEntry;
            entry->name = key;
            entry->master = new ParticleEmitter;
            entry->master->SetSystem(this);
            // UpdateAllEmittersWithMaster finds the entry again by this name, so it has to equal
            // the library key.
            entry->master->Name = key;
            *m_library.Insert(key) = entry;
        }
        if (!LoadMaster(*entry->master, name))
            return nullptr;
    }

    ParticleEmitter const& master = *entry->master;
    for (int i = 0; i < entry->instances.Size(); ++i) {
        ParticleEmitter* e = entry->instances[i];
        // An instance may be reused only when it is inactive and nobody owns it; taking one that
        // fails either test would pull it from under its user. A reused instance is already in
        // both lists, so it is not added again.
        if (!e->IsActive() && !e->Owner) {
            *e = master;
            return e;
        }
    }
    ParticleEmitter* e = new ParticleEmitter;
    entry->instances.Add(e);
    e->SetSystem(this);
    e->Prototype = entry->master;
    *e = master;
    e->Owner = nullptr;
    // Linked in after the copy from the master, so the links written here are the ones that last.
    e->NextInstance = m_instances;
    e->PrevInstance = nullptr;
    if (m_instances)
        m_instances->PrevInstance = e;
    m_instances = e;
    return e;
}

ParticleEmitter* ParticleSystem::GetMasterEmitter(char const* name)
{
    if (!name)
        return nullptr;
    LibraryEntry** slot = m_library.Find(String(name));
    return slot ? (*slot)->master : nullptr;
}

void ParticleSystem::UpdateAllEmittersWithMaster(ParticleEmitter const* master)
{
    if (!master)
        return;
    LibraryEntry** slot = m_library.Find(master->Name);
    if (!slot)
        return;
    // Being a warp emitter depends on the material's flag, not its name, and a master without a
    // material counts as not warp.
    bool const warp = master->Mat && (master->Mat->Flags & MaterialFlagWarp);
    DynamicArray<ParticleEmitter*>& instances = (*slot)->instances;
    for (int i = 0; i < instances.Size(); ++i) {
        ParticleEmitter* e = instances[i];
        if (e == master)
            continue;
        if (e->Owner) {
            e->Owner->SetWarpMarker(warp ? 1 : 0);
            if (!warp)
                e->Owner->SetRenderGroup(4);
        }
        // Every definition field except the start delay and the origin; the
        // instance keeps its run-time bits (active, stopping), so a spent
        // emitter does not come back to life without an owner.
        float const startTime = e->StartTime;
        Vector const origin = e->Origin;
        uint32_t const runtime = e->Flags & (EmitterFlagActive | EmitterFlagStopping);
        // Assigning through the base class copies the definition part alone; the instance's owner,
        // list links and particles are outside it. The run-time members that must follow the
        // master are copied one by one below.
        static_cast<EmitterDefinition&>(*e) = *master;
        e->StartTime = startTime;
        e->Origin = origin;
        // The two run-time bits come from the instance and all others from the master: an active
        // instance stays active even if the master's active bit is clear.
        e->Flags = (e->Flags & ~(EmitterFlagActive | EmitterFlagStopping)) | runtime;
        e->SpawnAccumulator = e->SpawnInterval;
        e->Orientation = master->Orientation;
        e->Tex = master->Tex;
        e->WarpTex = master->WarpTex;
        e->Mat = master->Mat;
        e->FallbackMat = master->FallbackMat;
        // Comes last, so that the owner sets up from the new values.
        if (e->Owner)
            e->Owner->SetupEmitters(false);
    }
}

void ParticleSystem::RebuildShaders()
{
    for (int i = 0; i < m_library.pairs.Size(); ++i) {
        // Pairs on the free list are never made: the library removes nothing.
        LibraryEntry* entry = m_library.pairs[i].value;
        // The master must be rebuilt first, since the next call copies its materials into the
        // instances.
        entry->master->RebuildShaders();
        UpdateAllEmittersWithMaster(entry->master);
    }
}

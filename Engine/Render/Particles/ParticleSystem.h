#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"
#include "Render/Particles/Particle.h"
#include "Render/Particles/ParticleEmitter.h"

class GFile;
class MaterialSystem;

// The engine's particle service: the pool every emitter draws its particles
// from, the library of emitter definitions (one master a definition file,
// with the instances made from it) and the detail level.
//
// The system is large (the pool holds 65536 particles): make it on the heap.
class ParticleSystem
{
public:
    static constexpr char const* EmitterFolder = "../Data/Scripts/Emitters/";

    ParticleSystem();
    // Deletes every instance, then the library with its masters.
    ~ParticleSystem();
    // Emitters point into the pool and back at the system: never copied.
    ParticleSystem(ParticleSystem const&) = delete;
    ParticleSystem& operator=(ParticleSystem const&) = delete;

    // An instance of the named definition, read from EmitterFolder + name on
    // first use or when reload is set. Null when the definition's blend mode
    // is not 1, 2, 4 or 5 (the master stays in the library) or for a null
    // name.
    ParticleEmitter* CreateEmitter(char const* name, bool reload);
    // The master of that name or null.
    ParticleEmitter* GetMasterEmitter(char const* name);
    // Copies the master's definition into every instance made from it.
    void UpdateAllEmittersWithMaster(ParticleEmitter const* master);
    // Re-resolves every master's material and updates its instances.
    void RebuildShaders();

    // The definition file readers (see EmitterDefinition).
    static int LoadEmitter(ParticleEmitter& emitter, String const& path);
    static int SaveEmitter(ParticleEmitter const& emitter, String const& path);

    int32_t GetParticlesCount() const { return Pool.Count; }
    static int32_t GetMaxParticlesCount() { return ParticlePool::MaxParticleCount; }

    // Particle state is not saved with a game.
    void Save(GFile*) {}
    void Load(GFile*) {}
    void Reload() {}

    // 0 no spawning, 1 half the particle limits, anything else full detail.
    void SetDetailLevel(int32_t level) { DetailLevel = level; }
    int32_t GetDetailLevel() const { return DetailLevel; }

    // The material system masters resolve their textures and materials
    // with; by default the engine's graphics device's, if there is one.
    void SetMaterialSystem(MaterialSystem* materials) { m_materials = materials; }
    MaterialSystem* GetMaterialSystem() const;

    // The head of the list of all instances.
    ParticleEmitter* GetInstances() const { return m_instances; }

    struct LibraryEntry
    {
        String name;
        ParticleEmitter* master = nullptr; // owned
        DynamicArray<ParticleEmitter*> instances;
        ~LibraryEntry() { delete master; }
    };

    int32_t Unused = -1;
    int32_t DetailLevel = 2;
    ParticlePool Pool;

private:
    // Reads the master's file and resolves its textures and materials;
    // false when the blend mode is not one the system draws.
    bool LoadMaster(ParticleEmitter& master, char const* name);

    ParticleEmitter* m_instances = nullptr;
    HashMapPtr<String, LibraryEntry*, 16, true> m_library;
    MaterialSystem* m_materials = nullptr;
};

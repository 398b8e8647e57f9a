#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class AnimatedMesh;
class MaterialSystem;
class RenderDevice;

// Loads each animated mesh once per model name and scale (the key is the
// name followed by the scale printed with two decimals, "soldier1.00") and
// owns what it loaded until Release.
class AnimatedMeshManager
{
public:
    AnimatedMeshManager() = default;
    ~AnimatedMeshManager();
    AnimatedMeshManager(const AnimatedMeshManager&) = delete;
    AnimatedMeshManager& operator=(const AnimatedMeshManager&) = delete;

    // The mesh of "../Data/Models/<name>.iwmdl", or null for a package that
    // is missing, holds no object or holds a damaged record (nothing is
    // cached then). A mesh of another class than a requested class above 0
    // is loaded again; the newer one is found first.
    AnimatedMesh* Get(char const* name, float scale, int meshClass);
    void Release();
    void Prepare(char const*) {}
    void RenderInitialize(RenderDevice*, MaterialSystem*) {}
    void RenderCleanup(RenderDevice*, MaterialSystem*) {}

    static String Key(char const* name, float scale);
    int Count() const { return entries.count; }
    // Package reads made so far (each Get that opened a file).
    int Loads() const { return loads; }

private:
    struct Entry
    {
        String key;
        AnimatedMesh* mesh;
    };
    DynamicArray<Entry> entries; // newest first within a key
    int loads = 0;
};

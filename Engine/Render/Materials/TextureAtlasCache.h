#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"

class MaterialSystem;
class RenderDevice;
class Texture;

// The texture cache of the material system: every texture made from a file
// is made here once and shared by name (without extension) with a reference
// count. Released textures leave their key in the map with a null value.
//
// Multi-frame textures: a name ending in "_00" (or flags 0x2000) loads the
// numbered frames "_00" to "_31" into one record with a device texture per
// frame; "fps" followed by a number in the name animates them with the
// material clock. A name containing "atlas" is one frame.
//
// The file cache keeps the bytes of textures created with `cached`, so that
// each such request makes a fresh render target that starts with the image.
class TextureAtlasCache
{
public:
    explicit TextureAtlasCache(MaterialSystem* owner);
    virtual ~TextureAtlasCache();
    TextureAtlasCache(TextureAtlasCache const&) = delete;
    TextureAtlasCache& operator=(TextureAtlasCache const&) = delete;

    // The shared texture of the name (reference counted), a new one from its
    // file, or null when no file is found or read.
    Texture* CreateTexture(char const* name, uint32_t flags, int qualityGroup, bool cached);
    Texture* CreateCubeMap(char const* name, uint32_t flags, int qualityGroup);
    Texture* CreateEmptyTexture(char const* name, int width, int height, int bitsPerPixel, uint32_t flags);
    // The cached texture of the name (extension ignored), no reference counted.
    Texture* FindTexture(char const* name);
    Texture* ReplaceTexture(char const* name, char const* newName);
    void ReleaseTexture(Texture* texture, bool force);
    int ReloadTextures();
    void EnumerateTextures(DynamicArray<String>& out);
    // Destroys every listed texture with RefCount below 1 that is not resident.
    void PurgeUnused();
    // Lowers every count; unless frozen destroys those at 0 that are not
    // resident; then releases the file cache.
    void DropReferences();
    // Releases the file cache.
    void ReleaseAll();
    void SetFreezeMode(bool on) { freeze = on; }
    bool FreezeMode() const { return freeze; }
    void SetCacheMode(bool on);
    bool CacheMode() const { return cacheMode; }
    // Shows the frame of each animated texture for the clock.
    void TickAnimations(float clock);
    // The 16 x 16 warp-noise texture "warp"; made once.
    Texture* CreateWarpTexture();
    // Warnings about a texture without mip levels or not found in the cache,
    // by the material system's testing modes.
    // The report keeps at most MaxReportLines lines.
    void CheckTexture(Texture* texture, float size);
    static constexpr int MaxReportLines = 1024;
    // Destroys every texture (the material system's shut-down).
    void DestroyAll();

    // What the cache holds at one time, and the way back to it: the textures
    // made since are destroyed, the references taken since on the older
    // ones given back, and the names, the animated list, the file cache,
    // the report and the memory count are as they were. Only making
    // textures may come between the two: a texture destroyed or changed in
    // between does not come back.
    struct Checkpoint
    {
        DynamicArray<Texture*> textures;
        DynamicArray<int32_t> references;
        HashMapPtr<String, Texture*, 16> map;
        DynamicArray<Texture*> animated;
        int fileCacheCount = 0;
        int reportCount = 0;
        float memoryCounter = 0.0f;
    };
    Checkpoint MakeCheckpoint() const;
    void RollBack(Checkpoint const& mark);

    int TextureCount() const { return textures.Size(); }
    Texture* TextureAt(int i) const { return textures[i]; }
    int FileCacheCount() const { return fileCache.Size(); }
    DynamicArray<String> const& Report() const { return report; }
    float MemoryKB() const { return memoryCounter; }

private:
    RenderDevice* Device() const;
    Texture* LoadMultiFrame(String const& name, uint32_t flags, int qualityGroup);
    Texture* FindInFileCache(String const& name);
    Texture* LoadIntoFileCache(String const& name, uint32_t flags, int qualityGroup);
    bool Load(Texture* texture, char const* path);
    void Enter(Texture* texture, String const& name);
    void Destroy(Texture* texture);
    void ReleaseDeviceTexture(int32_t& id);

    MaterialSystem* owner;
    HashMapPtr<String, Texture*, 16> map;
    DynamicArray<Texture*> textures;
    DynamicArray<Texture*> animated;
    DynamicArray<String> report;
    DynamicArray<Texture*> fileCache;
    float memoryCounter = 0.0f;
    bool freeze = false;
    bool cacheMode = false;
};

#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/TextureAtlasCache.h"

class Material;
class MaterialPass;
class RenderDevice;
class ShaderScriptParser;
class Texture;
class TextureAtlasCache;
struct StreamDef;

// One loaded effect file: the effect (null when it could not be read or
// compiled) and its techniques.
struct FXEntry
{
    RenderEffect* Effect = nullptr;
    DynamicArray<EffectTechnique> Techniques;
};

// The renderer's registry of materials and the owner of what they need: the
// materials of the shader scripts, the effects and shader files their shaders
// come from, the texture cache, the built-in textures, the texture-quality
// settings and the clock that animates texture coordinates. The graphics
// device creates it after the render device and calls Init.
//
// Data it reads: "../Data/Materials/Scripts/*.shader" ("default.shader"
// first), effects "*.fxo" under "../Data/Materials/Effects/" (first device)
// or "../Data/Materials/Effects10/" in "no_sh/", "sh_hw/" or "sh/", shader
// files "../Data/Materials/<name>.vso" / ".pso", and textures ".dds" or
// ".tga" under "../data/textures/" with the quality folders "_Med/" and
// "_Low/".
class MaterialSystem
{
public:
    // Built-in texture slots.
    enum
    {
        BuiltinNoTex,
        BuiltinWhite,
        BuiltinGray,
        BuiltinBlack,
        BuiltinNoBump,
        BuiltinWarp,
        BuiltinAtten,
        BuiltinUnused,
        BuiltinNormCubeMap,
        BuiltinCount
    };

    MaterialSystem();
    virtual ~MaterialSystem();
    // Copies would share the owned materials, effects and cache.
    MaterialSystem(MaterialSystem const&) = delete;
    MaterialSystem& operator=(MaterialSystem const&) = delete;

    // Builds the cache, the built-in textures, the effects and the materials
    // of the scripts; returns 1.
    virtual int Init();

    // ---------------------------------------------------------------- materials
    // The material of that name with one more reference, or null: for a
    // caller that keeps it (and releases it when done).
    virtual Material* FindMaterial(char const* name);
    // The material of that name, or null, without a reference: for a look-up
    // that uses it and lets go, such as one made every frame.
    Material* LookupMaterial(char const* name) const;
    // The material of that name, else a new empty one entered under it; one
    // more reference either way.
    Material* CreateMaterial(char const* name);
    void ReleaseMaterial(Material* material, bool unused = false);
    // A material of its own under the name (in lower case): a copy of the
    // template's passes in which the stages that take the draw's colour map
    // or normal map take the named textures instead (an empty name keeps
    // what the draw gives; a texture that is not on disk too, with a
    // warning). A template that is itself a defined material stands for
    // the template it was made from. Defining a name again changes that
    // material in place, so that whatever draws with it shows the change at
    // once. Null, with nothing changed, for an unknown template or a name
    // held by a material of the shader scripts.
    Material* DefineMaterial(char const* name, char const* templateName, char const* colourMap, char const* normalMap);
    // The technique names of the loaded effects.
    void GetMaterials(DynamicArray<String>& out);
    // Advances the material clock by dt seconds.
    virtual void Tick(float dt);
    float Clock() const { return clock; }
    // Applies Cfg.TextureFiltering to every stage.
    void SetTexFiltering();
    // Reads the three texture-quality keys; 1 when one changed (and the
    // textures were reloaded).
    int SetTextureLOD();

    // ---------------------------------------------------------------- effects and shaders
    void ReloadEffects();
    void RebuildMaterials();
    // The effect entry holding the technique (exact name), or null.
    FXEntry* FindEffect(char const* technique);
    // A shader from "../Data/Materials/<name>.vso" (kind 1, one "ntut"
    // stream) or ".pso" (other kinds).
    ShaderId CreateShader(char const* name, int kind);
    // A shader from a compiled shader file (kind 1 ".vso", 2 ".pso"), or -1.
    ShaderId LoadShader(char const* name, int kind, StreamDef const* streams);
    // The folder the effects are loaded from.
    String EffectsFolder();

    // ---------------------------------------------------------------- textures
    Texture* CreateTexture(char const* name, unsigned long flags, int qualityGroup, bool cached);
    Texture* CreateCubeMap(char const* name, unsigned long flags, int qualityGroup);
    Texture* CreateEmptyTexture(char const* name, int width, int height, int bitsPerPixel, unsigned long flags);
    Texture* FindTexture(char const* name);
    Texture* ReplaceTexture(char const* name, char const* newName);
    void ReleaseTexture(Texture* texture, bool force);
    int ReloadTextures();
    void EnumerateTextures(DynamicArray<String>& out);
    void CleanupFrozenStuff();
    // Resolves a texture name (extension ignored) to its file through the
    // quality folder of the group and the fall-back folders; the path gets
    // the file found, or "TEX. NOT FOUND".
    bool TextureOnDisk(String const& name, String& path, int qualityGroup);
    bool IsTextureOnDisk(String const& name, int qualityGroup);
    Texture* GetBuiltinTexture(int slot) const { return builtins[slot]; }
    TextureAtlasCache* GetTextureCache() const { return cache; }

    // ---------------------------------------------------------------- checks
    void EnableMipMapTesting(bool on) { mipMapTesting = on ? 3 : 0; }
    void SetMipMapTestingMode(int mode) { mipMapTesting = mode; }
    int GetMipMapTestingMode() const { return mipMapTesting; }
    bool MipMapTestingEnabled() const { return mipMapTesting != 0; }
    void EnableCacheTesting(bool on) { cacheTesting = on ? 3 : 0; }
    void SetCacheTestingMode(int mode) { cacheTesting = mode; }
    int GetCacheTestingMode() const { return cacheTesting; }
    bool CacheTestingEnabled() const { return cacheTesting != 0; }

    // Exported, do nothing.
    void PreLoadAll() {}
    void SetTextureAnimNone(char const*) {}
    void SetTextureAnimAdvance(char const*, float) {}

    // The render device of the engine's graphics device, or null.
    static RenderDevice* Device();
    // Hardware class of a class name ("NV20" 2 ... "NV40" 6, other 0).
    static int HWClassOfName(char const* name);
    // True when the device's class lies in the range "A-B" or is at least
    // the class of a single name.
    bool CheckHWClass(String& range);

    // Parses one shader-script text into materials (what LoadScripts does
    // for each file); false when parsing stopped at a failure.
    bool ParseScript(char const* text, int size);

    // What the system holds at one time, and the way back to it: the
    // materials, textures and texture look-ups made since are forgotten and
    // the references taken since on the older ones given back. Only parsing
    // scripts (ParseScript) may come between the two; a checkpoint belongs
    // to the system that made it.
    struct Checkpoint
    {
        int materialCount = 0;
        DynamicArray<int32_t> references;
        HashMapPtr<String, Material*, 16> materials;
        HashMapPtr<String, String, 32> pathCache;
        TextureAtlasCache::Checkpoint textures;
    };
    Checkpoint MakeCheckpoint() const;
    void RollBack(Checkpoint const& mark);

    // Calls f with every material made, in the order they were made (the
    // render devices prepare their passes' state objects from them).
    template <class F>
    void ForEachMaterial(F&& f) const
    {
        for (int i = 0; i < materialList.Size(); ++i)
            f(materialList[i]);
    }

private:
    friend class ShaderScriptParser;

    void LoadScripts();
    void LoadEffects();
    RenderEffect* LoadEffect(char const* path);
    void ReleaseEffects();
    void ApplyTechniqueMaterials();
    // Calls f(entry, technique, material annotation) for every technique of a
    // loaded effect that has passes, suits the hardware class and names a
    // material.
    template <class F>
    void ForEachMaterialTechnique(F&& f);
    // The pass's stream format from the technique's "StreamDef" and its
    // shaders from the technique.
    void SetTechniquePass(MaterialPass& pass, EffectTechnique const& technique, FXEntry* entry);
    void SetTechniqueShaders(MaterialPass& pass, EffectTechnique const& technique, FXEntry* entry);
    bool TextureOnDiskExt(String const& relativeName, String& path, int qualityGroup);
    void EnterMaterial(String const& name, Material* material);

    // The materials DefineMaterial made: the template each copies and the
    // two textures it took (null where the draw's stays).
    struct DefinedMaterial
    {
        Material* material = nullptr;
        String templateName;
        Texture* colourMap = nullptr;
        Texture* normalMap = nullptr;
    };
    DynamicArray<DefinedMaterial> defined;

    Texture* builtins[BuiltinCount] = {};
    float clock = 0.0f;
    Material* nullMaterial = nullptr;
    TextureAtlasCache* cache = nullptr;
    String textureFolder;
    HashMapPtr<String, Material*, 16> materials;
    DynamicArray<Material*> materialList; // every material made, for the clock and shut-down
    HashMapPtr<String, String, 32> pathCache;
    HashMapPtr<String, FXEntry*, 16> effectMap;
    DynamicArray<FXEntry*> effects;
    DynamicArray<String> techniqueNames;
    int mipMapTesting = 1;
    int cacheTesting = 1;
};

// The level's sky: layers, each a mesh of a mesh package whose name holds
// "layer00".."layer99", drawn around the camera just in front of the far
// plane with a sky material chosen by the fog mode. Each layer has two
// animated texture transforms (scrolling, tiling, rotation), written into
// its submeshes' two layer records by Tick; the first layer's texture can
// show another frame for a moment (a lightning flash).
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class MaterialSystem;
class RenderDevice;
class WorldMesh;
class World;
class Vector;

class SkyLayer
{
public:
    explicit SkyLayer(WorldMesh* m = nullptr) : mesh(m) {}

    // Hands the layer's names to its mesh (mesh-wide names A and B, every
    // submesh's names C and D); with a graphics device the mesh's streams
    // and textures are made again for the new names.
    void Rebuild();

    WorldMesh* mesh = nullptr; // owned by the sky
    float rotation0 = 0, rotation1 = 0;
    float panU0 = 0, panV0 = 0;
    float panU1 = 0, panV1 = 0;
    float tileU0 = 1, tileV0 = 1;
    float tileU1 = 1, tileV1 = 1;
    String textureC, textureD, textureA, textureB;
};

class Sky
{
public:
    Sky() = default;
    ~Sky();
    Sky(Sky const& other);
    Sky& operator=(Sky const& other);

    // Where the layers' texture names are looked up, under the texture
    // folder.
    static constexpr char const* TextureFolder = "Skies/";

    // Replaces the layers from the mesh package; the number of layers.
    // Meshes of the package that match no layer number are released. A
    // package that reads but holds no layer mesh is reported (a missing or
    // damaged one is reported by the package reader).
    int Load(char const* meshPackage);
    void Unload();
    SkyLayer* GetLayer(int index);
    int GetLayerNum() const { return layers.count; }
    void Tick(float dt);
    // Draws every layer with its streams and the sky material of the fog
    // mode (0 or 3 "sky"/"skytrans", 1 or 2 "skyexp"/"skyexptrans").
    // The fog mode given is the world's; the first environment holding
    // the camera with fog of its own gives its mode instead.
    void Draw(int fogMode);
    static int FogModeAt(World const* world, Vector const& eye, int worldMode);
    void FlashTexture(float duration, int frame);
    // Makes every layer mesh's streams and takes the textures its submeshes
    // name, under TextureFolder (a name that is not on disk is reported and
    // leaves the colour map empty: the draw then uses the grey built-in).
    // RenderCleanup gives back both.
    void RenderInitialize(RenderDevice* device, MaterialSystem* materials);
    void RenderCleanup(MaterialSystem* materials);

    float height = 0.0f;
    float rotation = 0.0f; // radians about y
    float flashEnd = -1.0f;
    float skyTime = 0.0f;
    DynamicArray<SkyLayer*> layers;

private:
    void Clear();
    // Writes every layer's two transforms into its submeshes' records.
    void CopyTransforms();
};

#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/Vertex.h"
#include "Core/Math/TexCoord.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class GFile;
class Material;
class MaterialInput;
class Texture;
struct TextureTransform;

// A texture layer: its name, texture and transform values.
struct MeshNamedEntry
{
    String name;
    Texture* texture = nullptr;
    float a = 0.0f, b = 0.0f;
    TexCoord tile{1.0f, 1.0f};
    float last = 0.0f;
};

// A run of indices drawn with one set of textures.
struct Submesh
{
    String textureName{"notex"};
    Texture* colorMap = nullptr;
    Texture* emissiveMap = nullptr;
    Texture* glossMap = nullptr;
    Texture* normalMap = nullptr;
    uint8_t enabled = 1;
    float specular = 8.0f;
    int32_t firstIndex = 0;
    int32_t primitiveCount = 0;
    int32_t lowestVertex = 0;
    int32_t vertexSpan = 0;
    float surfaceValue = 0.5f;
    Vector surfaceColor{0.5f, 0.5f, 0.5f};
    Material* material = nullptr;
    MeshNamedEntry colorLayer;
    MeshNamedEntry blendLayer;
};

// The per-vertex normal and tangent of the two-coordinate-set layout.
struct MeshTangentBasis
{
    Vector normal;
    Vector tangent;
};
static_assert(sizeof(MeshTangentBasis) == 24);
static_assert(sizeof(MeshVertex) == 32);

// The indexed triangle mesh that world meshes and the parts of skinned
// models share: vertices, a triangle list and a strip, submeshes, the
// mesh-wide map names and the optional normals and tangents.
//
// A vertex is a position followed either by a normal and one texture
// coordinate (the normal-in-vertex layout) or by a 32-bit word and two
// texture coordinates (the two-coordinate-set layout, whose normals are in
// the normals array).
class SimpleMesh
{
public:
    // Meshes read from files hold at most this many vertices (the indices
    // are 16-bit).
    static constexpr int MaxVertices = 65535;

    SimpleMesh() = default;
    virtual ~SimpleMesh() = default;
    SimpleMesh(const SimpleMesh&) = default;
    SimpleMesh& operator=(const SimpleMesh&) = default;

    // The SimpleMesh block. Load refuses (false, with a log line) a block
    // that is cut short, holds more vertices than MaxVertices, a normal or
    // tangent count other than 0 and the vertex count, an index not below
    // the vertex count or a submesh outside the indices; the mesh is then
    // left as it was.
    bool Save(GFile* file) const;
    bool Load(GFile* file);

    // Works out each submesh's lowest vertex and vertex span.
    void Init();
    // Kind 1 blend mask, 2 normal map, 4 cube map; others do nothing.
    void SetTextureName(int kind, const String& name);

    // Draws the enabled submeshes pass by pass: for each pass of the
    // material its render state, then for each enabled submesh its textures
    // and one draw. The caller has bound the streams and the transforms.
    // Returns how many submeshes each pass drew (0 for a mesh without
    // submeshes or a material without passes).
    int Render(Material* material);
    // Gives the device's texture priority to each submesh's colour map,
    // then to the mesh's normal, light and cube maps (those that exist).
    void SetTexturesPriority(uint32_t priority);

    // The 32-bit word after a two-coordinate-set vertex's position as the
    // readers keep it: read as a real and truncated toward zero to an
    // integer (a NaN gives 0, a value beyond the 32-bit range its nearest
    // end).
    static uint32_t TruncatedVertexWord(uint32_t word);

    // Tangents of the normal-in-vertex layout, once.
    void MakeTangents();
    // Tangents and tangent bases of the two-coordinate-set layout, once.
    void MakeTangentsTU2();

    String lightMapName;
    String normalMapName;
    String cubeMapName{""};
    MeshNamedEntry blendMask;
    uint32_t textureNameFlags = 0;
    uint8_t flagByte = 0;
    Texture* lightMapTexture = nullptr;
    Texture* normalMapTexture = nullptr;
    Texture* cubeMapTexture = nullptr;
    Vector surfaceColor{0.5f, 0.5f, 0.5f};
    Vector secondColor{0.5f, 0.5f, 0.5f};
    float specular = 4.0f;
    float refraction = 1.1f, fresnel = 0.3f;
    Vector refractionColor{1, 1, 1}, fresnelColor{1, 1, 1};
    float surfaceValues[3] = {0, 0, 0};
    String extraName;
    uint32_t renderState[7] = {0, 0, 0, 0, 0, 0, 0};
    DynamicArray<Submesh> submeshes;
    DynamicArray<uint16_t> indices;       // triangle list
    DynamicArray<uint64_t> indexPairs;    // kept for the deriving class
    DynamicArray<uint16_t> stripIndices;  // triangle strip
    DynamicArray<MeshVertex> vertices;
    DynamicArray<Vector> normals;
    DynamicArray<Vector> tangents;
    DynamicArray<MeshTangentBasis> tangentBases;
    int32_t vertexStream = -1, vertexStream2 = -1, indexStream = -1;
    uint32_t words[2] = {0, 0};
    int32_t primitiveKind = -1; // 1 triangle list, 2 strip

    // Checks counts of a mesh read from a file: vertices within MaxVertices,
    // indices below the vertex count, submesh ranges inside the index list.
    // Logs what is wrong under the label.
    bool ValidateGeometry(char const* label) const;

protected:
    // The textures and transforms Render binds for a submesh: its colour
    // map, the light map, its normal map, the cube map, its blend-map
    // layer's texture, the blend mask's texture, its emissive and gloss
    // maps; transform 0 its colour-map layer, 1 its blend-map layer.
    virtual void FillRenderInput(int submesh, MaterialInput& input, TextureTransform* transforms) const;
};

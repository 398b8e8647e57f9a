#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Object/Object.h"
#include "Core/Text/String.h"
#include "Entities/SimpleMesh.h"

class Animation;
class GFile;
class Material;
class MaterialSystem;
class Model;
class RenderDevice;
class Texture;

// One joint's pull on a vertex.
struct InfluencePair
{
    uint16_t joint = 0;
    float weight = 0.0f;
};

// The influence list of one vertex, in file order, not normalised.
struct Influence
{
    DynamicArray<InfluencePair> pairs;
};

static_assert(sizeof(VertexWeights) == 16);

// One skinned part of an animated mesh with its own submeshes and materials.
class MeshShape : public SimpleMesh
{
public:
    // Palette entries uploaded per shape; a shape that needs more is refused
    // by the palette path (its renderMode is RenderRefused).
    static constexpr int MaxPaletteEntries = 72;
    static constexpr int32_t RenderRefused = -1;

    MeshShape() = default;
    ~MeshShape() override = default;
    MeshShape(const MeshShape&) = default;
    MeshShape& operator=(const MeshShape&) = default;

    void SetupVertexTangents() { MakeTangents(); }
    // Packs the four strongest influences of every vertex into vertexWeights
    // and lists the joints the shape uses in bonePalette. A vertex without
    // influences is bound wholly to joint 0 (logged once per shape).
    void SetupVertexWeights();
    // The palette index of a skeleton joint, appended when absent.
    uint16_t RedirectBone(uint16_t joint);
    void BuildMeshLOD();
    void SetupMeshLOD(int columns, int rows, float a, float b, float c);
    bool HasLODMap() const { return lodVertices.count > 0; }
    char const* Name() const { return name.count > 0 ? name.data : ""; }

    int32_t maxInfluences = 0;
    bool lit = true;
    bool isWarp = false;
    DynamicArray<char> name;
    int32_t boneBuffer = -1;
    DynamicArray<Influence> influences;
    DynamicArray<uint16_t> bonePalette;
    DynamicArray<VertexWeights> vertexWeights;
    float lodColumns = 0, lodRows = 0;
    float lodRadius = 0;
    float lodParam3 = 0, lodParam4 = 0;
    DynamicArray<MeshVertex> lodVertices;
    DynamicArray<Influence> lodInfluences;
    int32_t weightStream = -1;
    int32_t renderMode = int32_t(0x80000000u);
    // The shape's materials: main, lod, reflection, spare, volume, ghost.
    Material* passMaterials[6] = {};
};

struct SkeletonJoint
{
    Matrix local = GIdentityMatrix; // relative to the parent joint
    int32_t parent = -1;
    int8_t childCount = 0;
    String name;
};

// The bind-pose skeleton. Joints are stored in depth-first pre-order: each
// joint is followed by the subtrees of its childCount children, and the
// rootCount trees follow one another.
class BindSkeleton
{
public:
    // Files hold at most this many joints.
    static constexpr int MaxJoints = 65535;

    int JointIndex(char const* name) const;
    // The joints by name, for many look-ups at once: each name gives the
    // first joint of that name, as JointIndex does.
    std::unordered_map<std::string, int> NameIndex() const;
    void ProcessRelations();
    void NormalizeJoints(float scale);
    // True when the rootCount pre-order trees use exactly the joints held.
    bool IsWellFormed() const;
    // Walks the tree that starts at joint `index` in stored order, calling
    // visit(joint, parent) with parent -1 for the tree's own root, and
    // leaves index past the tree. Joints at or past `limit` are not
    // visited. The open subtrees are kept on a heap stack, so a chain of
    // any length costs no call depth; every joint is reached after its
    // parent.
    template <class Visit> void WalkTree(int& index, int limit, Visit&& visit) const;

    uint16_t rootCount = 0;
    DynamicArray<SkeletonJoint> joints;
    DynamicArray<Matrix> inverseBind;

protected:
    // Gives the joints of the tree at `index` their parents (the tree's
    // root gets `parent`) and leaves index past the tree.
    void ProcessRelationsRecursive(int& index, int parent);
};

template <class Visit> void BindSkeleton::WalkTree(int& index, int limit, Visit&& visit) const
{
    if (limit > joints.count)
        limit = joints.count;
    if (index < 0 || index >= limit)
        return;
    // Each entry: a joint and how many of its children are still to come.
    // A joint leaves the stack as its last child is taken and a leaf never
    // enters it, so a chain keeps one entry and the stack holds only the
    // joints with children still to visit.
    std::vector<std::pair<int, int>> open;
    const int top = index++;
    visit(top, -1);
    if (joints[top].childCount > 0)
        open.emplace_back(top, int(joints[top].childCount));
    while (!open.empty())
    {
        std::pair<int, int>& at = open.back();
        const int parent = at.first;
        if (--at.second <= 0)
            open.pop_back();
        if (index >= limit)
            return;
        const int self = index++;
        visit(self, parent);
        if (joints[self].childCount > 0)
            open.emplace_back(self, int(joints[self].childCount));
    }
}

// The shared geometry of a skinned model: skeleton, shapes and animations.
// Made by class name when a model package is read.
class AnimatedMesh : public Object
{
public:
    AnimatedMesh();
    ~AnimatedMesh() override;
    AnimatedMesh(const AnimatedMesh&) = delete;
    AnimatedMesh& operator=(const AnimatedMesh&) = delete;

    // The object record of a model package. Load refuses (false, with a
    // log line) a record whose counts do not fit what is left of the file,
    // more than BindSkeleton::MaxJoints joints, a joint tree that does not
    // use exactly the joints held, a joint index not below the joint count,
    // an influence list count other than the shape's vertex count, or a
    // damaged mesh block.
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;
    char const* GetClassNameA() const override { return "AnimatedMesh"; }

    // Processor skinning of every shape into its vertex stream (when the
    // device has made one).
    virtual void AnimateGeometry(const DynamicArray<Matrix>& matrices);
    // Skinned positions and texture coordinates of any vertex array.
    virtual void AnimateArray(const DynamicArray<MeshVertex>& source, const DynamicArray<Influence>& influences,
                              MeshVertex* destination, const DynamicArray<Matrix>& matrices) const;
    virtual void AnimateMesh(const MeshShape& shape, MeshVertex* destination,
                             const DynamicArray<Matrix>& matrices) const;
    virtual void AnimateTangentSpace(const DynamicArray<Matrix>&) {}
    virtual void ReloadTextures() {}
    virtual void SetBindPoseFrame(const Model* model) const;
    // Device resources: streams, textures and materials of the shapes (what
    // is missing is made; cleanup releases what the mesh loaded).
    virtual void RenderInitialize();
    virtual void RenderCleanup();
    virtual void RebuildShaders();
    // The passes that draw one model (each returns the draws it made).
    virtual void Render(Model* model, int flags);
    virtual int RenderDepth(Model*, const Matrix&, const Matrix&, int) { return 0; }
    virtual int RenderDeferred(Model*, const Matrix&, const Matrix&, int) { return 0; }
    virtual int RenderDefault(Model* model, int flags);
    virtual int RenderVolume(Model*) { return 0; }
    virtual int RenderGhostFX(Model*) { return 0; }
    virtual int RenderDemonFX(Model*) { return 0; }
    virtual int RenderWarpFX(Model*) { return 0; }
    // Bone buffers of the second render device, one a shape (the cache
    // makes them); released with the mesh.
    void CreateBoneBuffers();
    // A texture through the material system (null without one).
    static Texture* CreateTexture(const String& file, unsigned long flags, int textureClass);
    void ReleaseBoneBuffers();

    // Positions, normals and texture coordinates of one shape skinned on
    // the processor (the per-vertex rule of AnimateGeometry).
    void SkinShape(const MeshShape& shape, MeshVertex* destination, const DynamicArray<Matrix>& matrices) const;

    // Prepares a freshly loaded mesh: scales it, settles the skeleton and
    // adds the "$ragdoll" pseudo-animation (id 0).
    void LoadPreprocess(float scale, char const* name);
    const MeshShape* FindMeshByName(const String& name) const;
    int FindAnimationByName(const String& name) const;
    DynamicArray<Matrix> ComputeBindMatrix(const Matrix& root) const;
    // Loads "../Data/Models/<model>.<name>.ani" into the list (slot -1
    // appends; another slot below MaxAnimationSlots replaces that entry,
    // deleting what was there). The index, or -1.
    int LoadAnimation(const String& name, bool loop, int slot, const String& modelName);
    int LoadAnimation(const String& name, bool loop, float value, int slot, const String& modelName);

    // The highest slot LoadAnimation places an animation in, plus one.
    static constexpr int MaxAnimationSlots = 255;

    String modelName;
    BoundingBox box{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    float scale = 0.0f;
    int32_t warpMesh[4] = {-1, -1, -1, -1};
    Material* warpMaterial[4] = {};
    Material* warpFakeMaterial[4] = {};
    DynamicArray<MeshShape> meshes;
    BindSkeleton skeleton;
    DynamicArray<Animation*> animations; // owned; null entries are free slots
    int32_t meshClass = 1;
    bool useNormalMaps = true;
    // Animations replaced in their slot: other models of the mesh may still
    // play them, so they are freed with the mesh.
    DynamicArray<Animation*> retired;

protected:
    void ComputeBindMatrix(Matrix parent, DynamicArray<Matrix>& out, int& index) const;
    static void CreateIndexStream(MeshShape& shape);
    static Texture* SceneCubeMap(const Model* model);
    static Texture* RenderedCubeMap(const Model* model);
};

// The animated mesh skinned through a matrix palette on the device.
class AnimatedMeshMatPal : public AnimatedMesh
{
public:
    AnimatedMeshMatPal() = default;
    char const* GetClassNameA() const override { return "AnimatedMeshMatPal"; }
    ~AnimatedMeshMatPal() override;
    void AnimateGeometry(const DynamicArray<Matrix>&) override {}
    void SetBindPoseFrame(const Model* model) const override;
    // Builds the weight records and palettes of the shapes that have none
    // (also without a device), then the streams, textures and materials.
    void RenderInitialize() override;
    int RenderDepth(Model* model, const Matrix& m1, const Matrix& m2, int mode) override;
    int RenderDeferred(Model* model, const Matrix& view, const Matrix& viewProjection, int flags) override;
    int RenderDefault(Model* model, int flags) override;
    int RenderVolume(Model* model) override;
    int RenderGhostFX(Model* model) override;
    int RenderDemonFX(Model* model) override;
    int RenderWarpFX(Model* model) override;
    // Uploads the shape's palette: vertex registers 30 + 3 i on the first
    // device, the shape's bone buffer on the second. The entries uploaded.
    int SetupBones(const MeshShape& shape, const Model& model) const;
    // The matrices of a shape's palette (at most MaxPaletteEntries), in
    // palette order, as one contiguous array: what the device's bone buffer
    // takes. The count of matrices written.
    int GatherPalette(const MeshShape& shape, const Model& model, Matrix* out) const;

private:
    // Binds the vertex stream, the tangent stream when asked, and the
    // weight stream with the index stream.
    int BindPalette(const MeshShape& shape, bool tangents) const;
};

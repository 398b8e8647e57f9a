#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/TexCoord.h"
#include "Core/Text/String.h"
#include "Entities/Entity.h"
#include "Render/Device/RenderDevice.h"

class Animation;
class OclQuery;
class AnimatedMesh;
class AnimatedMeshManager;
class Material;
class MaterialSystem;
class Texture;

// One playing animation of a model.
struct ActiveAnimation
{
    Animation* animation = nullptr;
    float frameTime = 0.0f;
    float weight = 0.0f;
    float timeScale = 1.0f;
    uint8_t loop = 0;
    uint8_t holdWhileBlending = 0;
    uint8_t additionalBlendRotation = 0;
    float blendElapsed = 0.0f;
    float blendTime = 0.0f;
    float loopBlendTime = 0.0f;
    uint8_t frozen = 0;
};

// The animations playing on one model, newest first.
class ActiveAnimationList : public DynamicArray<ActiveAnimation>
{
public:
    void Activate(Animation* a, uint8_t loop, uint8_t hold, float timeScale, float blendTime, float loopBlendTime);
    // Advances by the engine's frame step; the argument is not used.
    void Advance(float);
    // Advances by dt (what Advance does with the frame step).
    void AdvanceBy(float dt);
    bool IsAnyActive() const { return count > 0; }
    float GetFrameTime(const Animation* a) const;
    void SetFrameTime(const Animation* a, float t);
    float GetTimeScale(const Animation* a) const;
    void SetTimeScale(const Animation* a, float s);
    void SetAdditionalBlendRotation(const Animation* a, uint8_t on);
    Vector GetMovement(const Animation* a, float dt) const;
    void RemoveAt(int index) { Remove(index); }
    int IndexOf(const Animation* a) const;
};

struct JointOverride
{
    int32_t joint = 0;
    Quaternion rotation{1, 0, 0, 0};
    Vector offset{0, 0, 0};
};

struct RagdollJointInfo
{
    Matrix matrix = GIdentityMatrix;
    uint8_t inRagdoll = 0;
    BoundingBox bounds{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
};

struct StageOverride
{
    Texture* texture = nullptr;
    Texture* emissive = nullptr;
};

struct SubmeshState
{
    uint8_t visible = 1;
    uint8_t decalDrawn = 0;
    Material* material = nullptr;
    Texture* normalMapOverride = nullptr;
    Texture* specularOverride = nullptr;
    Texture* cubeMap = nullptr;
    String cubeMapName; // kept beside the texture so Reset can remake it
    Texture* decalMap = nullptr;
    Texture* decalNormalMap = nullptr;
    Texture* decalSpecularMap = nullptr;
    DynamicArray<StageOverride> stages;
};

struct WaterImpact
{
    Vector position{0, 0, 0};
    float params[4] = {0, 1, 20, 6};
    float age = 0.0f;
};

// Entity kind 4: an animated, skinned model showing a shared mesh of the
// world's model cache.
class Model : public Entity
{
public:
    static constexpr int MaxImpacts = 4;
    static constexpr int MaxInfluences = 4;

    Model();
    ~Model() override;

    // The object record's reader stays reachable beside the cache binding.
    using Entity::Load;
    // Binds the model to the mesh of the cache; 0 when there is none.
    int Load(char const* name, float scale, AnimatedMeshManager& cache, int renderGroup);

    void Tick(float dt) override;
    void Reset() override;
    void SetScale(float) override {}
    void UpdateTransform(bool notifyWorld) override;
    Vector GetCenter() const override { return centre; }
    // The normal pass (pass flags as the view hands them on): the deferred
    // pass with flag 0x2000000, else the mesh's forward, volume or warp pass.
    void Draw(RenderDevice*, int flags) override;
    // Depth (mode 1) and shadow-map (mode 0) pass with the two matrices.
    void DrawDepth(const Matrix& m1, const Matrix& m2, int mode) override;
    // Joins the volumes whose box the model's touches (Volume.cpp).
    void UpdateVolEntity() override;
    // The passes the renderer calls directly; each returns its draws.
    int DrawVolume();
    int DrawGhostFX();
    int DrawDemonFX();
    int DrawWarpFX();
    // The save record (the creation header, magic 0x5E55, the entity
    // record, then the model's state). Load refuses a damaged record;
    // animation slots and active records naming no animation of the mesh
    // are dropped.
    bool SaveEntity(GFile* file) override;
    bool LoadEntity(GFile* file) override;
    static constexpr uint16_t SaveMagic = 0x5E55;
    // Demo records: the update record always carries the visibility, the
    // active animations (28 bytes each), the ragdoll pose byte and the
    // ambient fields; the animation slots when their count changed. The
    // readers drop what names no animation of the mesh.
    bool DemoCalcSize(int& size, uint32_t& mask) override;
    bool DemoWriteEntity(GFile* file) override;
    bool DemoReadEntity(GFile* file) override;
    bool DemoWriteFull(GFile* file) override;
    bool DemoReadFull(GFile* file) override;

    // The pose and skinning matrices brought up to date.
    void Animate();
    // Frame matrices of the current pose, once per world frame counter
    // value; false when they were current already.
    bool ComputeFrameMatrix(DynamicArray<Matrix>& out, const Matrix& world);
    void SetBlendAlpha(float a)
    {
        if (mesh)
            blendAlpha = a;
    }

    // Animation control.
    int FindAnimation(const String& name) const;
    int LoadAnimation(char const* name, bool loop, int slot);
    int LoadAnimation(char const* name, bool loop, float value, int slot);
    void SetAnimFromModel(char const* text) { animationSource = String(text ? text : ""); }
    int ActivateAnimation(int index, bool loop, float timeScale, float blendTime, float loopBlendTime, bool hold);
    float GetAnimationFrameTime(int index) const;
    void SetAnimationFrameTime(int index, float t);
    float GetAnimationTimeScale(int index) const;
    void SetAnimationTimeScale(int index, float s);
    float GetAnimationTotalTime(int index) const;
    int SetAnimationMovementCurve(int index, const String& joint, unsigned long flags);
    Vector GetAnimationMovement(int index, float dt) const;
    void SetAdditionalBlendRotation(int index, bool on);
    // The animation of an index, null outside the mesh's list.
    Animation* AnimationAt(int index) const;
    int AnimationCount() const;

    // Joints.
    int GetJointIndex(char const* name) const;
    String GetJointName(int index) const;
    Matrix GetJointTransform(int index);
    int JointCount() const;
    void ApplyJointRotation(int joint, float a, float b, float c);
    void ApplyJointRotationQ(int joint, const Quaternion& q);
    void ApplyJointPosition(int joint, float x, float y, float z);
    const JointOverride* FindOverride(int joint) const;

    // Ragdoll: built from "../Data/Models/<mesh>.hke" at the mesh's scale
    // when the level has a physics world and the file describes the model;
    // models without one (props) animate without.
    void CreateRagdollIfNone();
    // Hands the pose to the ragdoll and lets it drive the model (mode: the
    // collision group handed to Ragdoll::Activate), or gives the pose back
    // to the animations.
    void SetRagdoll(bool on, int mode);
    // True while a valid ragdoll drives the model.
    bool IsRagdoll() const;
    // The ragdoll when it is valid, else null.
    Ragdoll* GetRagdoll() const;
    // Deletes the ragdoll (switched off first); its joints are no longer
    // marked as driven.
    void RemoveRagdoll();

    // Gibs: the gib takes the pose of the joints it shares by name.
    void SetupGib(Model* gib);

    // Shapes.
    // "-all-" sets every shape, "-invert-" flips every shape, another name
    // sets the first shape of that name.
    void SetMeshVisibility(char const* name, bool visible);
    bool GetMeshVisibility(char const* name) const;
    // "*" (any letter case) sets every shape's shared lit flag.
    void SetMeshLighting(char const* name, bool lit, const Vector& colour);

    // Shared shading parameters of the shapes (every model of the mesh sees
    // them): an empty name sets every shape, another the first of that name.
    void SetMaterialSpecular(char const* name, const Vector& colour, float specular);
    void SetMaterialSurface(char const* name, const Vector& colour, float a, float b, float c);
    void SetMaterialRefractFresnel(char const* name, float refraction, float fresnel, const Vector& first,
                                   const Vector& second);
    void ResetMaterialSpecular();

    // A forced material for every shape (shape < 0) or one; an unknown
    // material changes nothing.
    void SetMaterial(char const* name, int shape);
    String GetMaterialName() const { return materialName; }
    // Replaces the textures named (a submesh's texture or its "_nm", "_s",
    // "_e" companions, or a shape's normal map) for this model only.
    void SetTexture(char const* textureName, char const* fileName);
    // The cube map of every shape of that name (every shape for null).
    void SetCubeMap(char const* cubeName, char const* shapeName);

    // Decal maps that follow the skin.
    void CreateMeshDecalMap(char const* shapeName, bool create, char const* decalFile, int columns, int rows, float a,
                            float b, float radius, int, int);
    void ReleaseAllDecalMaps();
    // Decals at the skin point nearest to a position, or between two
    // joints; the shapes drawn into.
    int SpawnDecal(const Vector& position, int width, int height);
    int SpawnDecal(int jointA, int jointB, float t, int width, int height, const Vector* spread);
    void RenderToDecalMapUV(int shape, const TexCoord& uv, int width, int height, float angle);

    // Writes each joint's name on the screen where the joint is (debugging).
    void DrawJointNames(uint32_t colour);
    // Bones and joint spheres through the line renderer (view flag 0x200).
    void DrawSkeleton(RenderDevice* device);

    // Water impacts: indices 0 .. MaxImpacts - 1; others do nothing.
    void SetWaterImpact(int index, const Vector& position, float a, float b, float c, float d);
    void UpdateWaterImpact(int index, const Vector& position, float a, float b, float c, float d);

    // Gives up the model's render resources: decal maps and its references
    // to the shapes' cube maps (their names are kept for Reset).
    void RenderCleanup(RenderDevice*, MaterialSystem*) override;

    // The occlusion query: only a model of at least 4 shapes whose box
    // diagonal is below 90, outside the first-person group, gets one.
    void CreateQuery();
    void ReleaseQuery();
    OclQuery* occlusionQuery = nullptr;

    float timeSinceDrawn = 0.0f;
    int32_t matricesFrame = -1;
    int32_t ragdollFrame = -1;
    AnimatedMesh* mesh = nullptr; // the cache's
    DynamicArray<RagdollJointInfo> ragdollSkeleton;
    Vector centre{0, 0, 0};
    int32_t rootJoint = -1;
    Vector lightingColour{1, 1, 1};
    uint8_t decalMapsActive = 0;
    Texture* decalTexture = nullptr;
    float blendAlpha = 1.0f;
    WaterImpact waterImpacts[MaxImpacts];
    DynamicArray<Matrix> skinMatrices;
    DynamicArray<Matrix> frameMatrices;
    DynamicArray<SubmeshState> submeshStates;
    String animationSource{""};
    ActiveAnimationList activeAnimations;
    uint8_t ragdollEnabled = 0;
    Quaternion additionalRotation{1, 0, 0, 0};
    String materialName{""};
    DynamicArray<JointOverride> jointOverrides;
    uint32_t demoCurveCount = 0;

protected:
    // A wire bone of 8 lines from one point to another, its cross-section
    // width by height; a sphere of three 12-segment circles placed by the
    // matrix.
    void RenderJoint(uint32_t colour, const Vector& from, const Vector& to, float width, float height);
    void RenderSphere(uint32_t colour, const Matrix& placement, float radius);

private:
    // Reloads the decal maps once the device is back (what was drawn is
    // lost); registered with the device while decal maps exist.
    struct DecalObserver : RenderDeviceObserver
    {
        Model* owner = nullptr;
        void ProcessEvent(int event) override;
    };
    void RestoreDecalMaps();
    void ReleaseDecalMap(int shape);
    DecalObserver decalObserver;
    bool observing = false;
    bool SaveCameraPin(GFile* file) const;
    // The ragdoll joints' boxes from the skinned vertices, in joint space.
    void ProcessRagdoll();
    // While a ragdoll exists the local box is the union of its joints'
    // boxes placed by the frame matrices.
    void RecomputeLocalBB(const DynamicArray<Matrix>& frames);
    // Places the (pinned) ragdoll bodies on the animated pose, once per
    // world frame.
    void PoseRagdollFromAnimation();
    // The ragdoll's side of switching on: the list holds only the ragdoll
    // pseudo-animation.
    void TakeRagdollPose();
    int CurrentFrameCounter() const;
    bool computingPose = false;
};

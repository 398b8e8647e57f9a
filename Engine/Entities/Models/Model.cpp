// The model entity: loading from the model cache, the per-frame pose, the
// active-animation list, joints and joint overrides.
#include "Entities/Models/Model.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Core/System/LogBuffer.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Animation.h"
#include "Physics/Ragdoll.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
BoundingBox TransformedBox(const BoundingBox& b, const Matrix& m)
{
    BoundingBox out;
    out.Reset();
    for (int c = 0; c < 8; ++c)
        out += Vector(c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y, c & 4 ? b.max.z : b.min.z) * m;
    return out;
}

// A box inverted on even one axis counts as empty. A box with min equal to max does not, so a
// single point is still a valid box.
bool IsEmpty(const BoundingBox& b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

// q and -q describe the same rotation, so both signs of w are accepted. The comparison is exact: a
// rotation that is merely close to identity is kept as a real override.
bool IsIdentity(const Quaternion& q)
{
    return (q.w == 1 && q.x == 0 && q.y == 0 && q.z == 0) || (q.w == -1 && q.x == 0 && q.y == 0 && q.z == 0);
}
bool IsZero(const Vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
} // namespace

// ---------------------------------------------------------------- active list

void ActiveAnimationList::Activate(Animation* a, uint8_t loop, uint8_t hold, float timeScale, float blendTime,
                                   float loopBlendTime)
{
    // Activating null stops everything, which leaves the model in its bind pose.
    if (!a)
    {
        Clear();
        return;
    }
    // Without a blend time there is nothing to fade from, so the old records go first and the new
    // one ends up alone in the list.
    if (blendTime == 0.0f)
        Clear();
    ActiveAnimation r;
    r.animation = a;
    r.timeScale = timeScale;
    r.loop = loop;
    r.holdWhileBlending = hold;
    r.blendTime = blendTime;
    r.loopBlendTime = loopBlendTime;
    // The newest animation sits at index 0. The pose code, the weight step in AdvanceBy and the
    // first-match search in IndexOf all rely on that order.
    Insert(r, 0);
    if (count >= 2)
        for (int i = 1; i < count; ++i)
        {
            // Older records stop looping and freeze at their current frame, so the new animation
            // blends away from a still pose.
            data[i].holdWhileBlending = hold;
            data[i].loop = 0;
            data[i].frozen = 1;
        }
    else
    {
        // A lone record has nothing to blend with, so it starts at full weight with its blend
        // already finished. Otherwise a hold flag would keep it from moving, since the weight is
        // not raised while there is one record.
        data[0].weight = 1.0f;
        data[0].blendElapsed = blendTime;
    }
}

// The argument is ignored: the step is the engine's capped frame time, or zero when there is no
// engine. Call AdvanceBy to step by a chosen amount.
void ActiveAnimationList::Advance(float)
{
    AdvanceBy(GEngine ? GEngine->cappedFrameTime : 0.0f);
}

// Moves the frame times first and the blend weight second, so the hold test for this step sees the
// weight left by the previous one.
void ActiveAnimationList::AdvanceBy(float dt)
{
    auto advance = [dt](ActiveAnimation& r) {
        if (r.blendTime > r.blendElapsed)
        {
            r.blendElapsed += dt;
            if (r.blendElapsed > r.blendTime)
                r.blendElapsed = r.blendTime;
        }
        // A held animation waits on its starting frame until its blend-in has reached full weight.
        if (r.holdWhileBlending && r.weight < 1.0f)
            return;
        if (r.frozen)
            return;
        r.frameTime += r.timeScale * dt;
        const float len = r.animation ? r.animation->length : 0.0f;
        if (r.loop)
        {
            // The loop period includes the stretch used to blend the end back into the start.
            // Adding l before fmod lets a negative time scale wrap: with l = 2 and a time of -0.5
            // the result is 1.5.
            const float l = len + r.loopBlendTime;
            if (l > 0)
                r.frameTime = std::fmod(l + r.frameTime, l);
            else
                r.frameTime = 0;
        }
        else if (r.frameTime > len)
            r.frameTime = len;
    };
    // A single record needs no weight step, as Activate or the end of a blend has already set its
    // weight to 1.
    if (count == 1)
    {
        advance(data[0]);
        return;
    }
    for (int i = 0; i < count; ++i)
        advance(data[i]);
    if (count == 0)
        return;
    ActiveAnimation& r0 = data[0];
    // The weight rises by the fraction of the blend time that has passed. With blendTime 0.5 and
    // dt 0.125 it gains 0.25 a step, so from 0 it reaches 1 on the fourth step and passes it on
    // the fifth, which ends the blend. A blend time of zero or less adds a full 1 at once.
    r0.weight += r0.blendTime > 0 ? dt / r0.blendTime : 1.0f;
    if (r0.weight > 1.0f)
    {
        // The blend is over: the weight is clamped, the newest record may run, and shrinking to
        // one drops all the older records behind it.
        r0.weight = 1.0f;
        r0.frozen = 0;
        Shrink(1);
    }
}

// When the same animation is in the list twice, as after restarting it with a blend, this finds
// the newer record. The getters and setters below therefore act on that one.
int ActiveAnimationList::IndexOf(const Animation* a) const
{
    for (int i = 0; i < count; ++i)
        if (data[i].animation == a)
            return i;
    return -1;
}

float ActiveAnimationList::GetFrameTime(const Animation* a) const
{
    const int i = IndexOf(a);
    return i >= 0 ? data[i].frameTime : 0.0f;
}

void ActiveAnimationList::SetFrameTime(const Animation* a, float t)
{
    const int i = IndexOf(a);
    if (i >= 0)
        data[i].frameTime = t;
}

// An animation that is not active reports the neutral scale 1, while its frame time reads as 0.
// Setting either on it does nothing.
float ActiveAnimationList::GetTimeScale(const Animation* a) const
{
    const int i = IndexOf(a);
    return i >= 0 ? data[i].timeScale : 1.0f;
}

void ActiveAnimationList::SetTimeScale(const Animation* a, float s)
{
    const int i = IndexOf(a);
    if (i >= 0)
        data[i].timeScale = s;
}

void ActiveAnimationList::SetAdditionalBlendRotation(const Animation* a, uint8_t on)
{
    const int i = IndexOf(a);
    if (i >= 0)
        data[i].additionalBlendRotation = on;
}

// The movement is the difference between two points on the animation's curve, now and dt later at
// the record's own time scale. The list is not advanced, so this can be asked ahead of the step.
// An inactive animation gives no movement.
Vector ActiveAnimationList::GetMovement(const Animation* a, float dt) const
{
    const int i = IndexOf(a);
    if (i < 0)
        return Vector(0, 0, 0);
    const ActiveAnimation& r = data[i];
    return a->GetCurvePosition(r.frameTime + r.timeScale * dt) - a->GetCurvePosition(r.frameTime);
}

// ---------------------------------------------------------------- model

Model::Model() : Entity(EntityKindModel)
{
    shadowHandle = nullptr;
    lightingMode = 1;
    const Vector places[MaxImpacts] = {{-10, 60, 10}, {-10, 60, -10}, {10, 60, -10}, {10, 60, 10}};
    for (int i = 0; i < MaxImpacts; ++i)
        waterImpacts[i].position = places[i];
}

Model::~Model()
{
    // Normally gone with the render resources; a model deleted without
    // them gives its query back here.
    ReleaseQuery();
    // The ragdoll goes while the model it writes into is whole.
    ragdollEnabled = 0;
    Ragdoll* r = ragdoll;
    // The member is cleared before the delete, so code that looks at the model while the ragdoll
    // is being destroyed finds no ragdoll.
    ragdoll = nullptr;
    delete r;
}

int Model::Load(char const* name, float loadScale, AnimatedMeshManager& cache, int group)
{
    // The cache is asked before any member changes, so a failed load returns 0 and leaves the
    // model as it was.
    AnimatedMesh* m = cache.Get(name, loadScale, group);
    if (!m)
        return 0;
    mesh = m;
    const int joints = m->skeleton.joints.count;
    ragdollSkeleton.Resize(joints);
    submeshStates.Resize(m->meshes.count);
    for (int s = 0; s < m->meshes.count; ++s)
    {
        DynamicArray<StageOverride>& stages = submeshStates[s].stages;
        stages.Resize(m->meshes[s].submeshes.count);
        // A bitwise list: Resize leaves its storage as the heap gave it,
        // and a stale pointer there was drawn as the shape's colour map.
        for (int i = 0; i < stages.count; ++i)
            stages[i] = StageOverride{};
    }
    for (int j = 0; j < joints; ++j)
    {
        ragdollSkeleton[j].matrix = m->skeleton.joints[j].local;
        ragdollSkeleton[j].inRagdoll = 0;
        // The bounds start inverted, which IsEmpty reports as empty, so the first point added will
        // set both ends.
        ragdollSkeleton[j].bounds = BoundingBox(Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    }
    skinMatrices.Resize(joints);
    frameMatrices.Resize(joints);
    for (int j = 0; j < joints; ++j)
        skinMatrices[j] = frameMatrices[j] = WorldMatrix;
    LocalBox = m->box;
    UpdateTransform(true);
    RemoveRagdoll();
    CreateRagdollIfNone();
    // UpdateTransform and ComputeFrameMatrix take the model's centre from this joint. A mesh
    // without a joint named "root" leaves -1 here, and the middle of the world box is used
    // instead.
    rootJoint = m->skeleton.JointIndex("root");
    // A negative group keeps the current RenderGroup. This has to be settled before CreateQuery,
    // which refuses one of the groups.
    if (group >= 0)
        RenderGroup = group;
    for (int s = 0; s < m->meshes.count; ++s)
    {
        MeshShape& shape = m->meshes[s];
        // The name may contain "warp" anywhere, but the slot is read from the fifth character:
        // "warp2" gives slot 2 and plain "warp" gives slot 0. A name such as "warpX" still marks
        // the shape as warp but takes no slot. If two shapes share a slot, the later one keeps it.
        if (!std::strstr(shape.Name(), "warp"))
            continue;
        hasWarp = 1;
        shape.isWarp = true;
        const char* n = shape.Name();
        const int slot = std::strlen(n) < 5 ? 0 : n[4] - '0';
        if (slot < 0 || slot > 3)
            continue;
        m->warpMesh[slot] = s;
        // The slot's materials, looked up once for the shared mesh: a
        // model loaded later finds them in place (and takes no second
        // reference). A missing material leaves the slot's material null.
        MaterialSystem* materials = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
        if (materials && !m->warpMaterial[slot])
        {
            // This buffer hides the name parameter inside the block. It holds "palskinned_warp2"
            // and then, with the suffix appended in place, "palskinned_warp2_fake", which fits
            // with room to spare.
            char name[32];
            std::snprintf(name, sizeof(name), "palskinned_warp%d", slot);
            m->warpMaterial[slot] = materials->FindMaterial(name);
            if (!m->warpFakeMaterial[slot])
            {
                std::strncat(name, "_fake", sizeof(name) - std::strlen(name) - 1);
                m->warpFakeMaterial[slot] = materials->FindMaterial(name);
            }
        }
    }
    // Comes after the transform and group are set, because CreateQuery decides by WorldBox,
    // RenderGroup and the number of shapes.
    CreateQuery();
    Reset();
    return 1;
}

// The model's own world is preferred over the engine's. A result of -1 means there is no frame to
// count by, and ComputeFrameMatrix then computes the pose on every call.
int Model::CurrentFrameCounter() const
{
    if (world)
        return world->FrameCounter;
    if (GEngine && GEngine->world)
        return GEngine->world->FrameCounter;
    return -1;
}

void Model::Tick(float dt)
{
    Entity::Tick(dt);
    for (int i = 0; i < MaxImpacts; ++i)
        waterImpacts[i].age += dt;
    timeSinceDrawn += dt;
    // A timeToDie of -1 means the model does not expire. Within the last fadeOutTime the alpha
    // falls in a straight line: 0.5 left of a fade of 2 gives 0.25. The test for a positive
    // fadeOutTime also keeps the division valid.
    if (timeToDie != -1.0f && timeToDie < fadeOutTime && fadeOutTime > 0)
    {
        blendAlpha = timeToDie / fadeOutTime;
        RenderGroup = 4;
        // The name check makes the material switch happen once, not on every tick of the fade.
        if (materialName != String("sk_trans_blend"))
        {
            SetMaterial("sk_trans_blend", -1);
            // Without a graphics device the name is kept for a later Reset.
            materialName = String("sk_trans_blend");
        }
    }
    // A model that casts a shadow joins the shadow casters' tree.
    if (!shadowHandle && castShadow && GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView(); view && view->sphereTree)
            shadowHandle = view->sphereTree->CreateHandle(this);
    if (!mesh)
        return;
    if (activeAnimations.IsAnyActive())
    {
        activeAnimations.Advance(dt);
        // In server mode the pose is worked out here, without waiting for a draw call. It follows
        // Advance so that the matrices and the ragdoll match the new frame times.
        if (GEngine && GEngine->InServerMode())
        {
            ComputeFrameMatrix(frameMatrices, WorldMatrix);
            PoseRagdollFromAnimation();
        }
    }
}

void Model::Reset()
{
    Entity::Reset();
    if (materialName.Len() > 0)
        SetMaterial(materialName.AsChar(), -1);
    // Cube maps are made again by the names kept beside them: a released
    // texture is never read for its name.
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    if (!ms)
        return;
    for (int s = 0; s < submeshStates.count; ++s)
    {
        SubmeshState& st = submeshStates[s];
        if (st.cubeMapName.Len() == 0)
            continue;
        // The old cube map is given back before the pointer is overwritten, so its reference is
        // not lost when Reset runs without a RenderCleanup before it.
        if (st.cubeMap)
            ms->ReleaseTexture(st.cubeMap, false);
        st.cubeMap = ms->CreateCubeMap(st.cubeMapName.AsChar(), 0, 0);
    }
}

// Both arguments are unused: the view and material system are reached through the engine.
void Model::RenderCleanup(RenderDevice*, MaterialSystem*)
{
    ReleaseAllDecalMaps();
    decalMapsActive = 0;
    if (shadowHandle)
    {
        View* view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
        if (view && view->sphereTree)
            view->sphereTree->DestroyHandle(shadowHandle);
        // Cleared even if there was no tree to return it to. A null handle is what makes Tick
        // create a new one for a model that still casts a shadow.
        shadowHandle = nullptr;
    }
    ReleaseQuery();
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    for (int s = 0; s < submeshStates.count; ++s)
    {
        SubmeshState& st = submeshStates[s];
        if (st.cubeMap && ms)
            ms->ReleaseTexture(st.cubeMap, false);
        st.cubeMap = nullptr; // the name stays for Reset
    }
}

void Model::UpdateTransform(bool notifyWorld)
{
    Entity::UpdateTransform(notifyWorld);
    // With a root joint the centre is left alone, since ComputeFrameMatrix places it from the
    // pose.
    if (rootJoint == -1 && !IsEmpty(WorldBox))
        centre = Vector((WorldBox.min.x + WorldBox.max.x) * 0.5f, (WorldBox.min.y + WorldBox.max.y) * 0.5f,
                        (WorldBox.min.z + WorldBox.max.z) * 0.5f);
}

void Model::Draw(RenderDevice* device, int flags)
{
    timeSinceDrawn = 0;
    // Drawing goes on only with 0x1000 set and 0x40000 clear. 0x40000000 admits RenderGroup 4
    // alone and 0x80000000 admits the other groups, so a model that Tick moves to group 4 for its
    // fade changes passes. The cast is there because 0x80000000 is the sign bit of a 32-bit int.
    if (!(flags & 0x1000) || ((flags & 0x40000000) && RenderGroup != 4) ||
        ((unsigned(flags) & 0x80000000u) && RenderGroup == 4) || (flags & 0x40000))
        return;
    if (!mesh)
        return;
    // The ghost and demon passes draw the model in their own looks: the
    // ghost's while the world shows ghosts, else the demon's.
    if (flags & 0x4000000)
    {
        if (world && world->ghostsFX)
            DrawGhostFX();
        else
            DrawDemonFX();
        return;
    }
    // Runs before the visibility test, so an animated model that is hidden still gets its world
    // box and shadow sphere updated.
    Animate();
    // Outside the reflection and volume passes a model its query found
    // hidden draws only the query's proxy; otherwise the query brackets the
    // drawing.
    OclQuery* q = !(flags & (0x8000000 | 0x20000000)) ? occlusionQuery : nullptr;
    // A hidden model keeps testing its proxy inside the query; without that it could never be
    // found visible again. Any answer other than 0 leads to normal drawing.
    if (q && q->IsVisible() == 0)
    {
        q->Begin();
        q->DrawProxy();
        q->End();
        return;
    }
    if (world && ((flags & 0x8000000) || RenderGroup == 4))
        world->UpdateEntityEnv(this);
    if (q)
        q->Begin();
    if (flags & 0x200)
        DrawSkeleton(device); // the skeleton display draws no skin
    else if (flags & 0x2000000)
    {
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        View* view = g ? g->GetActiveView() : nullptr;
        const Matrix v = view ? view->MainViewport.ViewMatrix : Matrix(GIdentityMatrix);
        Matrix vp = view ? view->MainViewport.WorldToScreen : Matrix(GIdentityMatrix);
        // The first-person weapons draw through their own projection.
        if (g && g->deferred && g->deferred->drawingWeapons)
            vp = g->deferred->weaponViewProjection;
        mesh->RenderDeferred(this, v, vp, flags);
    }
    else
    {
        if (device && timeToDie != -1.0f && timeToDie < fadeOutTime)
        {
            // The fade alpha computed in Tick goes in the fourth component of pixel shader
            // constant 26.
            const float fade[4] = {0, 0, 0, blendAlpha};
            device->SetPixelShaderConstantF(26, fade, 1);
        }
        ComputeVSLights(4);
        mesh->Render(this, flags);
    }
    if (q)
        q->End();
}

void Model::CreateQuery()
{
    // Small meshes and large boxes get no query: it takes at least four shapes and a box diagonal
    // under 90. A cube with sides of 50 has a diagonal of about 86.6 and qualifies; one with sides
    // of 60, at about 104, does not. An existing query is kept.
    if (occlusionQuery || RenderGroup == 7 || !mesh || mesh->meshes.count < 4 ||
        (WorldBox.max - WorldBox.min).Length() >= 90.0f)
        return;
    if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
        occlusionQuery = occlusion->CreateQuery(this);
}

void Model::ReleaseQuery()
{
    if (!occlusionQuery)
        return;
    if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
        occlusion->ReleaseQuery(occlusionQuery);
    // Cleared even when there is no occlusion system, so a second call, as from the destructor
    // after RenderCleanup, does nothing.
    occlusionQuery = nullptr;
}

// Like the other Draw methods here, this poses the model itself, so passes may come in any order.
// Within one frame the repeated calls reuse the frame matrices.
void Model::DrawDepth(const Matrix& m1, const Matrix& m2, int mode)
{
    if (!mesh)
        return;
    Animate();
    mesh->RenderDepth(this, m1, m2, mode);
}

int Model::DrawVolume()
{
    if (!mesh)
        return 0;
    Animate();
    return mesh->RenderVolume(this);
}

int Model::DrawGhostFX()
{
    if (!mesh)
        return 0;
    Animate();
    return mesh->RenderGhostFX(this);
}

int Model::DrawDemonFX()
{
    if (!mesh)
        return 0;
    Animate();
    ComputeVSLights(4);
    return mesh->RenderDemonFX(this);
}

int Model::DrawWarpFX()
{
    if (!mesh)
        return 0;
    Animate();
    return mesh->RenderWarpFX(this);
}

// Turns the active list into skin matrices. With no active animation the mesh supplies the bind
// pose and ComputeFrameMatrix is not called.
void Model::Animate()
{
    if (!mesh)
        return;
    if (!activeAnimations.IsAnyActive())
    {
        mesh->SetBindPoseFrame(this);
        return;
    }
    ComputeFrameMatrix(frameMatrices, WorldMatrix);
    if (!GEngine || GEngine->GetGameState() != EngineStateClient)
        PoseRagdollFromAnimation();
    const DynamicArray<Matrix>& inv = mesh->skeleton.inverseBind;
    // The inverse bind matrix takes a vertex into its joint's space and the frame matrix then
    // takes it to the posed place in the world, so the order of the product matters. The loop
    // stops at the shortest of the three arrays.
    for (int j = 0; j < skinMatrices.count && j < inv.count && j < frameMatrices.count; ++j)
        skinMatrices[j] = inv[j] * frameMatrices[j];
}

// Returns true only when the pose was computed by this call; false also covers a pose that is
// already up to date, so it is not an error sign.
bool Model::ComputeFrameMatrix(DynamicArray<Matrix>& out, const Matrix& worldMatrix)
{
    if (!mesh)
        return false;
    const int counter = CurrentFrameCounter();
    // The pose is computed once per frame counter value. The test looks at the size of out but not
    // at worldMatrix, so a later call in the same frame with another matrix leaves out unchanged.
    // A size that differs from the joint count, as after loading another mesh, forces a new pose.
    if (computingPose || (counter != -1 && matricesFrame == counter && out.count == mesh->skeleton.joints.count))
        return false;
    matricesFrame = counter;
    computingPose = true; // children asking for a joint take the pose as it stands
    // Callers pass WorldMatrix by reference, so a copy keeps one fixed matrix for the whole pose.
    const Matrix w = worldMatrix;
    const int n = activeAnimations.count;
    if (n == 1)
    {
        const ActiveAnimation& r = activeAnimations[0];
        r.animation->Sample(out, r.frameTime, this, w, r.loop != 0, r.loopBlendTime);
    }
    else if (n == 2)
    {
        const ActiveAnimation& r0 = activeAnimations[0];
        const ActiveAnimation& r1 = activeAnimations[1];
        // The older record is the base and the newer one is blended in by its weight, so each pair
        // of arguments lists r1 before r0.
        r1.animation->Blend(r0.weight, r0.animation, out, r1.frameTime, r0.frameTime, this, w, r1.loop != 0,
                            r0.loop != 0, r1.loopBlendTime, r0.loopBlendTime, r1.additionalBlendRotation != 0,
                            r0.additionalBlendRotation != 0);
    }
    else if (n >= 3)
        activeAnimations[0].animation->BlendList(activeAnimations, out, this, w);
    else
        out = mesh->ComputeBindMatrix(w);
    if (rootJoint >= 0 && rootJoint < out.count)
        centre = out[rootJoint].GetRow(3);
    else if (!IsEmpty(WorldBox))
        centre = Vector((WorldBox.min.x + WorldBox.max.x) * 0.5f, (WorldBox.min.y + WorldBox.max.y) * 0.5f,
                        (WorldBox.min.z + WorldBox.max.z) * 0.5f);
    // The order matters: the local box comes from the new joints, the world box from the local
    // box, and the transform update and shadow sphere follow once both are current.
    RecomputeLocalBB(out);
    if (!IsEmpty(LocalBox))
        WorldBox = TransformedBox(LocalBox, WorldMatrix);
    UpdateTransform(true);
    if (shadowHandle)
        shadowHandle->UpdateSphere();
    computingPose = false;
    return true;
}

// ---------------------------------------------------------------- animations

int Model::AnimationCount() const { return mesh ? mesh->animations.count : 0; }

// The range check for the index-based methods below. They rely on null here and fall back to a
// neutral result or do nothing.
Animation* Model::AnimationAt(int index) const
{
    if (!mesh || index < 0 || index >= mesh->animations.count)
        return nullptr;
    return mesh->animations[index];
}

int Model::FindAnimation(const String& name) const { return mesh ? mesh->FindAnimationByName(name) : -1; }

int Model::LoadAnimation(char const* name, bool loop, int slot)
{
    if (!mesh || !name)
        return -1;
    return mesh->LoadAnimation(String(name), loop, slot, animationSource);
}

int Model::LoadAnimation(char const* name, bool loop, float value, int slot)
{
    if (!mesh || !name)
        return -1;
    (void)value;
    // The float value has no effect; an int as the third argument selects the overload above.
    return LoadAnimation(name, loop, slot);
}

int Model::ActivateAnimation(int index, bool loop, float timeScale, float blendTime, float loopBlendTime, bool hold)
{
    Animation* a = AnimationAt(index);
    if (!a)
    {
        // An invalid index is not ignored: it clears the active list, so the model returns to its
        // bind pose.
        activeAnimations.Activate(nullptr, 0, 0, 0, 0, 0);
        return -1;
    }
    // Animation 0 gets a blend time of zero whatever the caller asked for, so it cuts in at once
    // and drops the others.
    activeAnimations.Activate(a, loop, hold, timeScale, index == 0 ? 0.0f : blendTime, loopBlendTime);
    return index;
}

float Model::GetAnimationFrameTime(int index) const
{
    Animation* a = AnimationAt(index);
    return a ? activeAnimations.GetFrameTime(a) : 0.0f;
}

void Model::SetAnimationFrameTime(int index, float t)
{
    if (Animation* a = AnimationAt(index))
        activeAnimations.SetFrameTime(a, t);
}

float Model::GetAnimationTimeScale(int index) const
{
    Animation* a = AnimationAt(index);
    return a ? activeAnimations.GetTimeScale(a) : 1.0f;
}

void Model::SetAnimationTimeScale(int index, float s)
{
    if (Animation* a = AnimationAt(index))
        activeAnimations.SetTimeScale(a, s);
}

float Model::GetAnimationTotalTime(int index) const
{
    Animation* a = AnimationAt(index);
    return a ? a->length : 0.0f;
}

int Model::SetAnimationMovementCurve(int index, const String& joint, unsigned long flags)
{
    Animation* a = AnimationAt(index);
    if (!a)
        return 0;
    // The curve is stored on the mesh's animation, not in this model's active record, so it
    // applies whether or not the animation is playing.
    a->SetMovementCurve(joint, flags);
    return 1;
}

Vector Model::GetAnimationMovement(int index, float dt) const
{
    Animation* a = AnimationAt(index);
    return a ? activeAnimations.GetMovement(a, dt) : Vector(0, 0, 0);
}

void Model::SetAdditionalBlendRotation(int index, bool on)
{
    if (Animation* a = AnimationAt(index))
        activeAnimations.SetAdditionalBlendRotation(a, on ? 1 : 0);
}

// ---------------------------------------------------------------- joints

int Model::JointCount() const { return mesh ? mesh->skeleton.joints.count : 0; }

int Model::GetJointIndex(char const* name) const { return mesh ? mesh->skeleton.JointIndex(name) : -1; }

String Model::GetJointName(int index) const
{
    if (index < 0 || index >= JointCount())
        return String("<none>");
    return mesh->skeleton.joints[index].name;
}

Matrix Model::GetJointTransform(int index)
{
    if (index < 0 || index >= JointCount())
        return GIdentityMatrix;
    // Brings the pose up to date first, so the result is this frame's world-space joint even if
    // the model has not been drawn.
    ComputeFrameMatrix(frameMatrices, WorldMatrix);
    return index < frameMatrices.count ? frameMatrices[index] : static_cast<Matrix>(GIdentityMatrix);
}

// The pointer leads into the override list, so it should not be kept across a call that changes an
// override: adding or removing can move the entries.
const JointOverride* Model::FindOverride(int joint) const
{
    for (int i = 0; i < jointOverrides.count; ++i)
        if (jointOverrides[i].joint == joint)
            return &jointOverrides[i];
    return nullptr;
}

namespace
{
// Exactly one of q and offset must be given. A joint has at most one entry, holding both parts,
// and the entry is dropped once both are neutral. Setting an identity rotation on a joint with
// offset (0, 1, 0) keeps the entry and resets its rotation; with a zero offset the entry goes.
void SetOverride(DynamicArray<JointOverride>& list, int joint, const Quaternion* q, const Vector* offset)
{
    const bool neutral = q ? IsIdentity(*q) : IsZero(*offset);
    for (int i = 0; i < list.count; ++i)
    {
        JointOverride& o = list[i];
        if (o.joint != joint)
            continue;
        const bool otherNeutral = q ? IsZero(o.offset) : IsIdentity(o.rotation);
        if (neutral && otherNeutral)
            list.FastRemove(i);
        else if (q)
            o.rotation = *q;
        else
            o.offset = *offset;
        return;
    }
    if (neutral)
        return;
    JointOverride o;
    o.joint = joint;
    if (q)
        o.rotation = *q;
    else
        o.offset = *offset;
    list.Add(o);
}
} // namespace

// The angles are in radians and replace the joint's earlier rotation instead of adding to it. Used
// alone, a fills the second component of the quaternion, b the fourth and c the third: a = pi/2
// gives about (0.707, 0.707, 0, 0). Three zeros give the exact identity, which removes the
// rotation override.
void Model::ApplyJointRotation(int joint, float a, float b, float c)
{
    if (joint < 0 || joint >= JointCount())
        return;
    Quaternion q(1, 0, 0, 0);
    if (!(a == 0 && b == 0 && c == 0))
    {
        const float s1 = std::sin(a / 2), c1 = std::cos(a / 2), s2 = std::sin(b / 2), c2 = std::cos(b / 2),
                    s3 = std::sin(c / 2), c3 = std::cos(c / 2);
        q = Quaternion(c1 * c2 * c3 + s1 * s2 * s3, s1 * c2 * c3 - c1 * s2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
                       s1 * c2 * s3 + c1 * s2 * c3);
    }
    SetOverride(jointOverrides, joint, &q, nullptr);
}

void Model::ApplyJointRotationQ(int joint, const Quaternion& q)
{
    if (joint < 0 || joint >= JointCount())
        return;
    SetOverride(jointOverrides, joint, &q, nullptr);
}

void Model::ApplyJointPosition(int joint, float x, float y, float z)
{
    if (joint < 0 || joint >= JointCount())
        return;
    const Vector v(x, y, z);
    SetOverride(jointOverrides, joint, nullptr, &v);
}

void Model::SetupGib(Model* gib)
{
    if (!gib || !mesh || !gib->mesh)
        return;
    ComputeFrameMatrix(frameMatrices, WorldMatrix);
    // The gib is posed before the copy. With a frame counter available, later calls in this frame
    // then return early and leave the copied joints in place.
    gib->ComputeFrameMatrix(gib->frameMatrices, gib->WorldMatrix);
    // Joints are matched by name because the two skeletons may number them differently. Gib joints
    // with no match keep their own pose.
    const std::unordered_map<std::string, int> gibJoints = gib->mesh->skeleton.NameIndex();
    for (int i = 0; i < JointCount(); ++i)
    {
        char const* name = mesh->skeleton.joints[i].name.AsChar();
        const auto found = gibJoints.find(std::string(name ? name : ""));
        const int j = found == gibJoints.end() ? -1 : found->second;
        if (j >= 0 && j < gib->frameMatrices.count && i < frameMatrices.count)
            gib->frameMatrices[j] = frameMatrices[i];
    }
    // The gib's bodies start where the torn part was.
    if (Ragdoll* r = gib->GetRagdoll())
        r->Animate(gib->frameMatrices);
}

void Model::SetMeshVisibility(char const* name, bool visible)
{
    if (!mesh || !name)
        return;
    const String wanted(name);
    // "-all-" sets every shape and "-invert-" flips every shape, ignoring the visible argument.
    // Any other name changes the first shape that matches and stops there.
    const bool all = wanted == String("-all-"), invert = wanted == String("-invert-");
    for (int i = 0; i < submeshStates.count && i < mesh->meshes.count; ++i)
    {
        if (all)
            submeshStates[i].visible = visible ? 1 : 0;
        else if (invert)
            submeshStates[i].visible = submeshStates[i].visible ? 0 : 1;
        else if (String(mesh->meshes[i].Name()) == wanted)
        {
            submeshStates[i].visible = visible ? 1 : 0;
            return;
        }
    }
}

// An unknown name gives false, the same answer as for a hidden shape.
bool Model::GetMeshVisibility(char const* name) const
{
    if (!mesh || !name)
        return false;
    for (int i = 0; i < submeshStates.count && i < mesh->meshes.count; ++i)
        if (String(mesh->meshes[i].Name()) == String(name))
            return submeshStates[i].visible != 0;
    return false;
}

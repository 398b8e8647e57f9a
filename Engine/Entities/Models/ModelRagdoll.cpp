// The model's ragdoll: building it from the mesh's physics description,
// handing the pose over and back, the joints' boxes and the local box that
// follows the bodies.
#include <cfloat>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
bool IsEmpty(const BoundingBox& b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

BoundingBox EmptyBox() { return BoundingBox(Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)); }

BoundingBox Placed(const BoundingBox& b, const Matrix& m)
{
    BoundingBox out = EmptyBox();
    for (int c = 0; c < 8; ++c)
        out += Vector(c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y, c & 4 ? b.max.z : b.min.z) * m;
    return out;
}
} // namespace

Ragdoll* Model::GetRagdoll() const { return ragdoll && ragdoll->IsValid() ? ragdoll : nullptr; }

bool Model::IsRagdoll() const { return ragdollEnabled && GetRagdoll(); }

void Model::CreateRagdollIfNone()
{
    if (ragdoll || !mesh)
        return;
    // A joint is marked by the ragdoll that drives it; a new ragdoll starts
    // from clean marks and boxes.
    for (int j = 0; j < ragdollSkeleton.count; ++j)
    {
        ragdollSkeleton[j].inRagdoll = 0;
        ragdollSkeleton[j].bounds = EmptyBox();
    }
    Ragdoll* made = new Ragdoll;
    const String file = String("../Data/Models/") + mesh->modelName + ".hke";
    if (!made->Init(this, &ragdollSkeleton, file.AsChar(), mesh->scale, -1))
    {
        delete made;
        return;
    }
    ragdoll = made;
    ProcessRagdoll();
}

void Model::RemoveRagdoll()
{
    if (!ragdoll)
        return;
    if (ragdollEnabled)
        SetRagdoll(false, 0);
    ragdollEnabled = 0;
    Ragdoll* r = ragdoll;
    ragdoll = nullptr;
    delete r;
    for (int j = 0; j < ragdollSkeleton.count; ++j)
        ragdollSkeleton[j].inRagdoll = 0;
    if (mesh)
        LocalBox = mesh->box;
}

void Model::ProcessRagdoll()
{
    if (!mesh)
        return;
    const BindSkeleton& skeleton = mesh->skeleton;
    const int joints = skeleton.joints.count < ragdollSkeleton.count ? skeleton.joints.count : ragdollSkeleton.count;
    // Each influence widens the box of the nearest joint up its chain that
    // has a body, in that joint's bind space. That joint is found once a
    // joint, in stored order, where every parent comes before its child
    // (a parent set out of that order is walked up, bounded).
    DynamicArray<int> holder(joints);
    for (int j = 0; j < joints; ++j)
    {
        const int p = skeleton.joints[j].parent;
        if (ragdollSkeleton[j].inRagdoll)
            holder[j] = j;
        else if (p < 0 || p >= joints)
            holder[j] = -1;
        else if (p < j)
            holder[j] = holder[p];
        else
        {
            int a = p;
            int steps = 0;
            while (a >= 0 && a < joints && !ragdollSkeleton[a].inRagdoll && steps++ <= joints)
                a = skeleton.joints[a].parent;
            holder[j] = a >= 0 && a < joints && ragdollSkeleton[a].inRagdoll ? a : -1;
        }
    }
    for (int s = 0; s < mesh->meshes.count; ++s)
    {
        const MeshShape& shape = mesh->meshes[s];
        const int n = shape.vertices.count < shape.influences.count ? shape.vertices.count : shape.influences.count;
        for (int v = 0; v < n; ++v)
        {
            const Influence& inf = shape.influences[v];
            for (int i = 0; i < inf.pairs.count; ++i)
            {
                const int joint = inf.pairs[i].joint;
                const int j = joint < joints ? holder[joint] : -1;
                if (j < 0 || j >= skeleton.inverseBind.count)
                    continue;
                ragdollSkeleton[j].bounds += shape.vertices[v].pos * skeleton.inverseBind[j];
            }
        }
    }
    for (int j = 0; j < ragdollSkeleton.count; ++j)
        if (ragdollSkeleton[j].inRagdoll && IsEmpty(ragdollSkeleton[j].bounds))
            ragdollSkeleton[j].bounds = BoundingBox(Vector(0, 0, 0), Vector(0, 0, 0));
}

void Model::RecomputeLocalBB(const DynamicArray<Matrix>& frames)
{
    if (!ragdoll)
        return;
    BoundingBox box = EmptyBox();
    const Matrix toLocal = WorldMatrix.Inverse();
    for (int j = 0; j < ragdollSkeleton.count && j < frames.count; ++j)
        if (ragdollSkeleton[j].inRagdoll)
        {
            const BoundingBox b = Placed(ragdollSkeleton[j].bounds, frames[j] * toLocal);
            box += b.min;
            box += b.max;
        }
    LocalBox = box;
}

void Model::PoseRagdollFromAnimation()
{
    Ragdoll* r = GetRagdoll();
    if (!r || !world)
        return;
    const int counter = world->FrameCounter;
    if (ragdollFrame == counter)
        return;
    r->Animate(frameMatrices);
    ragdollFrame = counter;
}

void Model::TakeRagdollPose()
{
    if (mesh && mesh->animations.count > 0)
        activeAnimations.Activate(mesh->animations[0], 0, 0, 1.0f, 0.0f, 0.0f);
    else
        activeAnimations.Clear();
}

void Model::SetRagdoll(bool on, int mode)
{
    if ((ragdollEnabled != 0) == on || (on && !GetRagdoll()))
        return;
    ragdollEnabled = on ? 1 : 0;
    if (on)
    {
        // The pose of this very moment: a pose kept from earlier in the
        // frame may stand where the model stood before it was moved.
        matricesFrame = -1;
        ComputeFrameMatrix(frameMatrices, WorldMatrix);
        if (Ragdoll* r = GetRagdoll())
        {
            r->Animate(frameMatrices);
            r->Activate(frameMatrices, mode);
        }
        // The network device's activation hook is an empty operation.
        TakeRagdollPose();
        matricesFrame = -1; // the next pose is the ragdoll's
        RecomputeLocalBB(frameMatrices);
        UpdateTransform(true);
        return;
    }
    if (mesh && mesh->animations.count == 1 && activeAnimations.count > 0)
        activeAnimations.RemoveAt(0);
    if (Ragdoll* r = GetRagdoll(); r && mesh)
    {
        r->Deactivate();
        LocalBox = mesh->box;
        UpdateTransform(true);
    }
}

// The skeleton display of a model (view flag 0x200): a wire bone from each
// joint's parent to it and a small sphere at every joint, drawn through the
// graphics device's line renderer in place of the skin.

#include "Entities/Models/Model.h"

#include <cstring>

#include "Entities/Models/AnimatedMesh.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Lines/LineRender.h"
#include "System/VyxSystem.h"
#include "World/EnvironmentBlender.h"

namespace
{
constexpr uint32_t kSkeletonColour = 0x3F003F;

LineRender* Lines()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? &g->lineRender : nullptr;
}

// Depth tested, written, no blending: the lines stand among the world.
void SetSkeletonState(RenderDevice* device, uint32_t colour)
{
    RenderStateBlock state;
    state.Flags = StateDepthTest | StateDepthWrite | StateColorWrite;
    state.Blend = BlendNone;
    state.Cull = 0;
    device->SetRenderState(&state);
    device->SetPixelShaderConstantF(0, LineRender::ColorToFloat4(colour), 1);
}

// Draws n vertices as a line list with the device's world matrix.
void DrawLineList(RenderDevice* device, Vector const* v, int n, uint32_t colour)
{
    LineRender* lines = Lines();
    if (!device || !lines || !lines->SetState(device))
        return;
    void* p = lines->LockVertices(n);
    if (!p)
        return;
    std::memcpy(p, v, sizeof(Vector) * size_t(n));
    device->UnlockStream(lines->LineRing().stream);
    SetSkeletonState(device, colour);
    device->Draw(PrimitiveLineList, lines->LastStart(), n / 2, -1, n, 0);
}

RenderDevice* DeviceOf(RenderDevice* given)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return given ? given : g ? g->device : nullptr;
}
} // namespace

void Model::DrawSkeleton(RenderDevice* device)
{
    device = DeviceOf(device);
    LineRender* lines = Lines();
    if (!device || !lines || !mesh)
        return;
    ComputeFrameMatrix(frameMatrices, WorldMatrix);
    lines->SetState(device);
    const DynamicArray<SkeletonJoint>& joints = mesh->skeleton.joints;
    const int count = joints.count < frameMatrices.count ? joints.count : frameMatrices.count;
    for (int j = 0; j < count; ++j)
    {
        const int parent = joints[j].parent;
        if (parent < 0 || parent >= count)
            continue;
        RenderJoint(kSkeletonColour, frameMatrices[parent].GetRow(3), frameMatrices[j].GetRow(3), 0.007f, 0.01f);
    }
    for (int j = 0; j < count; ++j)
        RenderSphere(kSkeletonColour, frameMatrices[j], 0.01f);
    device->SetWorldMatrix(&GIdentityMatrix);
}

void Model::RenderJoint(uint32_t colour, const Vector& from, const Vector& to, float width, float height)
{
    RenderDevice* device = DeviceOf(nullptr);
    if (!device)
        return;
    device->SetWorldMatrix(&GIdentityMatrix);
    // A double pyramid: four lines from the parent's end to a diamond a
    // quarter of the way along, four from the diamond to the joint.
    Vector axis = to - from;
    Vector u = Cross(MinorAxis(axis), axis);
    u.Normalize();
    Vector w = Cross(axis, u);
    w.Normalize();
    const Vector m = from + axis * 0.25f;
    const Vector corners[4] = {m + u * width, m + w * height, m - u * width, m - w * height};
    Vector v[16];
    for (int i = 0; i < 4; ++i)
    {
        v[2 * i] = from;
        v[2 * i + 1] = corners[i];
        v[8 + 2 * i] = corners[i];
        v[8 + 2 * i + 1] = to;
    }
    DrawLineList(device, v, 16, colour);
}

void Model::RenderSphere(uint32_t colour, const Matrix& placement, float radius)
{
    RenderDevice* device = DeviceOf(nullptr);
    if (!device)
        return;
    device->SetWorldMatrix(&placement);
    // Sines of the twelve 30-degree steps.
    static constexpr float kSin[12] = {0, 0.5f, 0.866f, 1, 0.866f, 0.5f, 0, -0.5f, -0.866f, -1, -0.866f, -0.5f};
    auto sinAt = [](int i) { return kSin[i % 12]; };
    auto cosAt = [](int i) { return kSin[(i + 3) % 12]; };
    Vector v[72];
    int n = 0;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 12; ++i)
            for (int k : {i, i + 1})
            {
                const float c = radius * cosAt(k), s = radius * sinAt(k);
                v[n++] = plane == 0 ? Vector(c, s, 0) : plane == 1 ? Vector(0, c, s) : Vector(c, 0, s);
            }
    DrawLineList(device, v, 72, colour);
}

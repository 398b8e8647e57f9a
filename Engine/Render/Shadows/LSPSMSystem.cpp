/*
 * Fits a warped light matrix to the scene near the camera and draws the sun's casters into a
 * shadow map with it. Render turns caster and receiver boxes into camera-space points, builds the
 * light frustum from the matrix of the frame before, lets ComputeMatrix fit a new one to the
 * points, and then draws. The frustum therefore lags the matrix by a frame. Both targets must
 * exist before Render, which otherwise returns without touching any state.
 */
#include "Render/Shadows/LSPSMSystem.h"

#include <cfloat>
#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Entities/Environment.h"
#include "Render/Batches/InstanceBatcher.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Render/Shadows/ShadowTargets.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
bool Finite(Matrix const& m)
{
    for (auto const& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The axis-aligned box around the eight corners of the box transformed by m.
BoundingBox TransformBox(BoundingBox const& b, Matrix const& m)
{
    BoundingBox out;
    out.Reset();
    // The three low bits of i choose the corner: i = 5 is binary 101 and takes max.x, min.y and
    // max.z.
    for (int i = 0; i < 8; ++i)
        out += Vector(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z) * m;
    return out;
}

Vector Corner(BoundingBox const& b, int i)
{
    return Vector(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
}

Matrix Rows(float const (&r)[16])
{
    return Matrix(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
                  r[15]);
}

bool Empty2D(BoundingBox const& b) { return !(b.min.x <= b.max.x) || !(b.min.y <= b.max.y); }
} // namespace

int ShadowMapSizeOfLevel(int level)
{
    switch (level)
    {
    case 1: return 1024;
    case 2: return 1536;
    case 3: return 2048;
    default: return 0;
    }
}

LSPSMSystem::LSPSMSystem()
{
    // Identity until the first frame fits a matrix: the first light frustum
    // is built from it.
    lightMatrix.SetIdentity();
    receiverBounds.Reset();
}

LSPSMSystem::~LSPSMSystem() { RenderCleanup(); }

Texture* LSPSMSystem::GetShadowMap(int)
{
    RenderDevice* device = ShadowDevice();
    // With hardware shadow depth the depth target itself is handed out; otherwise the colour
    // target carries the depth.
    return device && (device->Caps & CAPS_HW_SHADOW_DEPTH) ? depthTarget : colorTarget;
}

void LSPSMSystem::DrawLightFrustum()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (!view)
        return;
    // Small boxes stand for the eight corners of the view's frustum.
    for (Vector const& c : view->MainViewport.ViewFrustum.corners)
        g->lineRender.DrawBox(BoundingBox(c - Vector(0.05f, 0.05f, 0.05f), c + Vector(0.05f, 0.05f, 0.05f)),
                              0xffffff00u);
}

int LSPSMSystem::Init()
{
    casterScratch.Clear(1024);
    receiverScratch.Clear(2048);
    params0 = Plane(0, 0, 0, 0);
    params1 = Plane(0, 0, 0, 0);
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    const int level = g ? g->ShadowLevel : 0;
    const int size = ShadowMapSizeOfLevel(level);
    if (size > 0)
        CreateShadowMap(size, size);
    else if (level != 0)
        GLog.Print("WARNING: shadow level %d is not one of 0 to 3; the sun casts no shadows\n", level);
    return 1;
}

int LSPSMSystem::CreateShadowMap(int width, int height)
{
    RenderCleanup();
    if (width < 1 || height < 1)
        return 0;
    RenderDevice* device = ShadowDevice();
    hardwareDepth = device && (device->Caps & CAPS_HW_SHADOW_DEPTH);
    depthTarget = CreateShadowTarget("sun shadow depth target", hardwareDepth ? 23 : 21, 29, width, height);
    colorTarget = CreateShadowTarget("sun shadow map", 20, hardwareDepth ? 1 : 24, width, height, 2);
    if (!depthTarget || !colorTarget)
    {
        // A half-made map draws nothing; the frame runs unshadowed.
        RenderCleanup();
        return 0;
    }
    return 1;
}

void LSPSMSystem::RenderCleanup()
{
    ReleaseShadowTarget(depthTarget);
    ReleaseShadowTarget(colorTarget);
}

// Keeps the planes that have the light on their negative side, then closes the gaps with planes
// through the light and those edges where that side changes. Once MaxPlanes is reached further
// planes are dropped, which makes the volume larger and not smaller.
void LSPSMSystem::BuildLightFrustum(Frustum& frustum, Vector& light, Vector&)
{
    lightFrustum.count = 0;
    for (int i = 0; i < 6; ++i)
        if (frustum.planes[i].Distance(light) < 0.0f && lightFrustum.count < ConvexVolume::MaxPlanes)
            lightFrustum.planes[lightFrustum.count++] = frustum.planes[i];
    for (auto const& edge : frustum.edges)
    {
        Plane const& P = *edge.plane0;
        Plane const& Q = *edge.plane1;
        const float lP = P.Distance(light);
        const float lQ = Q.Distance(light);
        if ((lP < 0.0f) == (lQ < 0.0f) || lightFrustum.count >= ConvexVolume::MaxPlanes)
            continue;
        // The mix cancels at the light: with lP = -2 and lQ = 3 it is 3P + 2Q, which gives -6 + 6
        // = 0 there. The two branches keep both factors from being negative, so the new plane
        // faces the same way as the two it joins.
        Plane n = lQ >= 0.0f ? Plane(lQ * P.a - lP * Q.a, lQ * P.b - lP * Q.b, lQ * P.c - lP * Q.c, lQ * P.d - lP * Q.d)
                             : Plane(lP * Q.a - lQ * P.a, lP * Q.b - lQ * P.b, lP * Q.c - lQ * P.c, lP * Q.d - lQ * P.d);
        lightFrustum.planes[lightFrustum.count++] = n;
    }
}

void LSPSMSystem::AddCasterPoints(BoundingBox const& box, Matrix const& view)
{
    const BoundingBox b = TransformBox(box, view);
    for (int i = 0; i < 8; ++i)
        casterPoints.Add(Corner(b, i));
}

void LSPSMSystem::AddReceiverPoints(BoundingBox const& box, Matrix const& view, float distance)
{
    const BoundingBox b = TransformBox(box, view);
    for (int i = 0; i < 8; ++i)
    {
        Vector c = Corner(b, i);
        const float len = c.Length();
        // Camera space has the eye at the origin, so a corner beyond the distance is pulled back
        // along its own ray: at length 200 with a distance of 100 it is halved. This keeps large
        // or distant boxes from widening the fit.
        if (len * len > distance * distance && len > 1e-7f)
            c = c * (distance / len);
        receiverPoints.Add(c);
    }
}

void LSPSMSystem::TransformAndBuildAABB(DynamicArray<Vector> const& points, BoundingBox& box, Matrix const& m,
                                        float wLimit)
{
    box.Reset();
    for (int i = 0; i < points.count; ++i)
    {
        Vector const& p = points.data[i];
        // The divisor comes from the matrix's fourth column. In ComputeMatrix it is 1 + N * (C * x
        // + D * y), and the smaller it gets, the larger a point's surroundings appear in the map.
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // A point on or behind the warp's singular plane has no image.
        if (!(w > 1e-6f))
            continue;
        const Vector r = p * m;
        box += Vector(r.x / w, r.y / w, w < wLimit ? 0.0f : r.z / w);
    }
}

bool LSPSMSystem::IntersectAABB2D(BoundingBox& out, BoundingBox const& a, BoundingBox const& b)
{
    out.min.z = out.max.z = 0.0f;
    if (Empty2D(a) || Empty2D(b) || a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y ||
        b.max.y < a.min.y)
        return false;
    out.min.x = std::fmax(a.min.x, b.min.x);
    out.min.y = std::fmax(a.min.y, b.min.y);
    out.max.x = std::fmin(a.max.x, b.max.x);
    out.max.y = std::fmin(a.max.y, b.max.y);
    return true;
}

// Fits the light's matrix as camera view, light view, warp, rotation and then a scale to the box
// shared by casters and receivers. The point lists are already in camera space, so T, which
// transforms them, leaves out V. On failure lightMatrix and depthBiasScale keep their earlier
// values.
bool LSPSMSystem::ComputeMatrix(Matrix const& V, Vector const& d, Matrix* out)
{
    const float A = shadowParamA * 0.05f;
    const float B = shadowParamB;

    // The light's direction in camera space and the light's view of it.
    const Vector t = TransformNormal(d, V);
    Vector up(0, 1, 0);
    {
        // A light along the camera's up axis has no look-at frame with that
        // up vector; any other up vector serves.
        const Vector c(up.y * t.z - up.z * t.y, up.z * t.x - up.x * t.z, up.x * t.y - up.y * t.x);
        if (c.Length() <= 1e-6f * (t.Length() + 1e-30f))
            up = Vector(0, 0, 1);
    }
    Matrix L0;
    L0.SetLookAt(Vector(0, 0, 0), t, up);
    if (out)
    {
        const Vector eye = lightPosition + d * lightDistance;
        out->SetLookAt(eye, eye - d, Vector(0, 1, 0));
    }

    // The camera's view axis seen from the light.
    const float m20 = L0.m[2][0], m21 = L0.m[2][1];
    // The length of that axis in the light's image plane; C and D become its direction there. The
    // floor keeps the division finite when the light shines along the view axis.
    float s = std::sqrt(m20 * m20 + m21 * m21);
    if (s < 0.0001f)
        s = 0.01f;
    const float C = m20 / s, D = m21 / s;

    casterScratch.FastClear();
    receiverScratch.FastClear();
    float kC = 1.0f, kR = 1.0f;
    for (int i = 0; i < casterPoints.count; ++i)
    {
        const Vector p = casterPoints.data[i] * L0;
        casterScratch.Add(p);
        kC = std::fmin(kC, C * p.x + D * p.y);
    }
    for (int i = 0; i < receiverPoints.count; ++i)
    {
        const Vector p = receiverPoints.data[i] * L0;
        receiverScratch.Add(p);
        kR = std::fmin(kR, C * p.x + D * p.y);
    }
    // kC and kR are the lowest positions along (C, D), capped at 1 by their start value. The
    // larger one marks where both casters and receivers have begun.
    const float k = std::fmax(kC, kR);

    // The warp strength that brings the divisor down to B for a point at k: with B = 0.2 and k =
    // -10, M is 0.08 and 1 - 0.8 = 0.2. A k of 0 sets no bound, hence the -1.
    const float M = k != 0.0f ? (B - 1.0f) / k : -1.0f;
    const float den = C * m20 + D * m21;
    // den equals s unless s was raised, so N is A / s: A = 0.05 and s = 0.5 give 0.1.
    float N = den > 1e-12f ? A / den : 0.0f;
    if (M > 0.0f && N > M)
        N = M;

    const Matrix P = Rows({1, 0, 0, N * C, 0, 1, 0, N * D, 0, 0, 1, 0, 0, 0, 0, 1});
    const Matrix R = Rows({C, D, 0, 0, D, -C, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Matrix T = L0 * P * R;

    BoundingBox boxC, boxR, I;
    TransformAndBuildAABB(casterPoints, boxC, T, B);
    TransformAndBuildAABB(receiverPoints, boxR, T, B);
    I.Reset();
    IntersectAABB2D(I, boxC, boxR);

    // Width and height come from the overlap, to spend no texels outside it, but depth spans both
    // boxes, so that casters nearer the light than the receivers are not cut off.
    const float zMin = std::fmin(boxC.min.z, boxR.min.z);
    const float zMax = std::fmax(boxC.max.z, boxR.max.z);
    const float dx = I.max.x - I.min.x, dy = I.max.y - I.min.y, dz = zMax - zMin;
    // No caster, no receiver, or no overlap between them: nothing to fit,
    // and the previous frame's matrix stays.
    if (!(dx > 0.0f) || !(dy > 0.0f) || !(dz > 0.0f) || !std::isfinite(dx) || !std::isfinite(dy) ||
        !std::isfinite(dz))
        return false;

    // S maps the box to 0 to 1 and U stretches x and y to -1 to 1: with x from 2 to 6, a 3 becomes
    // 0.25 and then -0.5.
    const Matrix S = Rows({1 / dx, 0, 0, 0, 0, 1 / dy, 0, 0, 0, 0, 1 / dz, 0, -I.min.x / dx, -I.min.y / dy,
                           -zMin / dz, 1});
    const Matrix U = Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1});
    const Matrix result = V * T * S * U;
    if (!Finite(result))
        return false;
    lightMatrix = result;
    // S has divided depth by dz, so the bias is divided too: a depthBias of 0.001 over a range of
    // 50 gives 0.0002.
    depthBiasScale = depthBias * 10.0f / dz;
    return true;
}

void LSPSMSystem::Render(SceneRender const& scene)
{
    if (!colorTarget || !depthTarget)
        return;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    RenderDevice* device = ShadowDevice();
    World* world = GEngine ? GEngine->world : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    Viewport const* vp = scene.viewport ? scene.viewport : (view ? &view->MainViewport : nullptr);
    if (!device || !vp)
        return;
    if (world)
    {
        WorldRenderSettings const& w = world->settings;
        shadowParamA = w.shadowParams[0];
        shadowParamB = w.shadowParams[1];
        depthBias = w.depthBias;
        shadowDistance = w.shadowDistance;
        lightDistance = w.lightDistance;
    }
    const Vector eye = vp->EyePosition;
    Matrix const& V = vp->ViewMatrix;
    casterPoints.FastClear();
    receiverPoints.FastClear();

    // Casters.
    for (int i = 0; i < scene.casterCount; ++i)
    {
        Entity* e = scene.casters[i].entity;
        if (!e || (e->shadowDistance > 0.0f && e->GetCamDistance() > e->shadowDistance))
            continue;
        AddCasterPoints(e->WorldBox, V);
    }

    // The light.
    Vector d = world ? world->defaultEnvironment.dirLights[0].GetDirection() : Vector(0, -1, 0);
    if (d.Length() > 1e-7f)
        d.Normalize();
    lightPosition = eye - d * lightDistance;

    // The light frustum, from last frame's matrix. Until a matrix has been
    // fitted (and after a frame that could fit none) it has no planes, so
    // that the scene walk collects every caster and the next fit can find
    // them.
    if (fitted)
    {
        Frustum f;
        f.SetFromMatrix(lightMatrix);
        Vector unused;
        BuildLightFrustum(f, lightPosition, unused);
    }
    else
    {
        lightFrustum.count = 0;
    }

    // Receivers.
    receiverBounds.Reset();
    for (int i = 0; i < scene.visibleCount; ++i)
    {
        Entity* e = scene.visible[i].entity;
        if (!e || e->GetCamDistance() > 2.0f * shadowDistance)
            continue;
        if (e->Kind != EntityKindWorldMesh && e->Kind != EntityKindModel)
            continue;
        BoundingBox const& b = e->WorldBox;
        // A box inside the bounds gathered so far adds no points, which keeps the list short.
        if (b.min.x >= receiverBounds.min.x && b.min.y >= receiverBounds.min.y && b.min.z >= receiverBounds.min.z &&
            b.max.x <= receiverBounds.max.x && b.max.y <= receiverBounds.max.y && b.max.z <= receiverBounds.max.z)
            continue;
        receiverBounds += b.min;
        receiverBounds += b.max;
        AddReceiverPoints(b, V, shadowDistance);
    }

    // Comes after both point lists are filled. If the fit fails, the casters below are still drawn
    // with the older matrix, and the next frame's light frustum has no planes.
    fitted = ComputeMatrix(V, d, nullptr);

    params0 = Plane(lightPosition, lightDistance);
    params1 = Plane(1.0f / float(colorTarget->Width), depthBiasScale, shadowDistance, 0.0f);

    device->SetRenderTarget(0, colorTarget, 0);
    device->SetDepthTarget(depthTarget);
    device->SetViewport(0, 0, colorTarget->Width, colorTarget->Height, 0.0f, 1.0f);
    MaterialSystem* ms = g ? g->materials : nullptr;
    Material* material = nullptr;
    if (hardwareDepth)
    {
        device->Clear(0x00FFFFFFu, 1.0f, false);
        material = ms ? ms->LookupMaterial("depth_only_batch_hw") : nullptr;
        device->SetDepthBias(depthBiasScale, 0.0f);
    }
    else
    {
        device->Clear(0x00FFFFFFu, 1.0f, true);
        material = ms ? ms->LookupMaterial("depth_only_batch") : nullptr;
        device->SetDepthBias(0.0f, 0.0f);
    }

    if (scene.casterCount > 0 && material && view && (view->Flags & View::FlagShadows))
    {
        DepthInstanceCallback callback;
        InstanceBatcher* batcher = g->instanceBatcher;
        if (batcher)
            batcher->BeginPass(&callback);
        for (int i = 0; i < scene.casterCount; ++i)
        {
            Entity* e = scene.casters[i].entity;
            if (!e)
                continue;
            if (e->shadowDistance > 0.0f)
            {
                const Vector p = e->GetWorldPosition() - eye;
                if (p.x * p.x + p.y * p.y + p.z * p.z > e->shadowDistance * e->shadowDistance)
                    continue;
            }
            e->DrawDepth(lightMatrix, lightMatrix, 0);
        }
        const Matrix t = lightMatrix.Transpose();
        // Transposed because the matrices use row vectors. It is loaded before Flush, so that the
        // batched draws find the light matrix in these registers.
        device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
        if (batcher)
            batcher->Flush();
    }

    // The bias is device state; left set, it would shift the depth of whatever is drawn next.
    device->SetDepthBias(0.0f, 0.0f);
    device->SetRenderTarget(0, nullptr, 0);
}

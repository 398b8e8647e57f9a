/*
 * Fits two light matrices to two successive depth slices of the camera's view and draws the
 * casters' depth into one map for each. Render measures how deep the casters reach, splits that
 * range, builds each slice's eight corners, fits the light to them and then draws; the static
 * functions hold the geometry and touch no members. Points are row vectors, so matrix products
 * read left to right: light view, projection, crop. A split whose fit fails keeps the matrix it
 * had.
 */
#include "Render/Shadows/PSSMSystem.h"

#include <cfloat>
#include <cmath>

#include "Entities/Entity.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Render/Shadows/ShadowTargets.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
constexpr float kEighthPi = 0.3926991f;

Vector Unit(Vector v)
{
    // A vector too short to have a direction comes back unchanged, so zero stays zero instead of
    // being divided by its length.
    if (v.Length() > 1e-7f)
        v.Normalize();
    return v;
}

// (X, Y, Z, W) = (p, 1) · m.
void Transform4(Vector const& p, Matrix const& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

// The crop of the bounds, clamped to [-1, 1]; false when it has no width or
// no height.
bool Crop(float minX, float maxX, float minY, float maxY, Matrix& k)
{
    auto clamp = [](float v) { return v < -1.0f ? -1.0f : (v >= 1.0f ? 1.0f : v); };
    minX = clamp(minX), maxX = clamp(maxX), minY = clamp(minY), maxY = clamp(maxY);
    // Bounds still at their FLT_MAX starting values clamp to 1 and -1, a width of -2, and are
    // refused here; the negated comparison refuses NaN as well.
    if (!(maxX - minX > 0.0f) || !(maxY - minY > 0.0f))
        return false;
    const float sx = 2.0f / (maxX - minX), sy = 2.0f / (maxY - minY);
    // The offsets sit in the row multiplied by w, so the crop still holds after the perspective
    // divide. For x from 0 to 0.5, sx is 4 and the offset -1: 0 lands on -1 and 0.5 on 1.
    k = Matrix(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, -0.5f * (minX + maxX) * sx, -0.5f * (minY + maxY) * sy, 0, 1);
    return true;
}
} // namespace

PSSMSystem::PSSMSystem()
{
    lightMatrices[0].SetIdentity();
    lightMatrices[1].SetIdentity();
}

Texture* PSSMSystem::GetShadowMap(int index) { return index == 0 || index == 1 ? shadowMaps[index] : nullptr; }

Matrix* PSSMSystem::GetLightMatrix(int index) { return index == 0 || index == 1 ? &lightMatrices[index] : nullptr; }

float PSSMSystem::SplitAspect(int fullWidth, int fullHeight)
{
    if (fullHeight <= 0)
        return 1.0f;
    const int quotient = fullWidth / fullHeight;
    return float(quotient < 1 ? 1 : quotient);
}

Matrix PSSMSystem::PerspectiveAspect(float halfAngle, float xScale, float n, float f)
{
    const float c = 1.0f / std::tan(halfAngle);
    // w receives the view depth z. At z = n the depth is 0; at z = f it is f, which the divide by
    // w turns into 1. The half-angle must not be 0, and n and f must differ.
    return Matrix(xScale * c, 0, 0, 0, 0, c, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
}

void PSSMSystem::CalculateSplitDistances(float n, float f, float* out)
{
    // The middle distance is the mean of a logarithmic and an even split: for n = 0.5 and f = 50
    // these are 5 and 25.25, giving 15.125. n must be above 0 for the ratio.
    for (int i = 0; i < 2; ++i)
        out[i] = 0.5f * (n * std::pow(f / n, float(i) / 2.0f) + n + (f - n) * float(i) / 2.0f);
    out[0] = n;
    out[2] = f;
}

void PSSMSystem::CalculateFrustumCorners(Vector* out, Vector const& eye, Vector const& target, Vector const& up,
                                         float n, float f, float a, float aspect, float s)
{
    const Vector F = Unit(target - eye);
    // R and U are rebuilt from the view direction, so up need not be at right angles to it, only
    // not parallel.
    const Vector R = Unit(Cross(up, F));
    const Vector U = Unit(Cross(F, R));
    const float t = std::tan(a);
    const Vector N = eye + F * n, D = eye + F * f;
    const float h = t * n, w = h * aspect, h2 = t * f, w2 = h2 * aspect;
    // Near face first, then far face, each in the order left-bottom, left-top, right-top,
    // right-bottom.
    out[0] = N - R * w - U * h;
    out[1] = N - R * w + U * h;
    out[2] = N + R * w + U * h;
    out[3] = N + R * w - U * h;
    out[4] = D - R * w2 - U * h2;
    out[5] = D - R * w2 + U * h2;
    out[6] = D + R * w2 + U * h2;
    out[7] = D + R * w2 - U * h2;
    Vector g(0, 0, 0);
    for (int i = 0; i < 8; ++i)
        g += out[i];
    // The centre is complete before any corner moves. With s = 1.2 a corner 10 units from it ends
    // up 12 away, so neighbouring slices overlap.
    g = g * (1.0f / 8.0f);
    for (int i = 0; i < 8; ++i)
        out[i] = out[i] + (out[i] - g) * (s - 1.0f);
}

void PSSMSystem::CalculateViewProj(Matrix& view, Matrix& projection, Vector eye, Vector target, Vector up,
                                   float halfAngle, float n, float f, float xScale)
{
    view.LookAt(eye, target, up);
    projection = PerspectiveAspect(halfAngle, xScale, n, f);
}

void PSSMSystem::CalculateViewProjOrtho(Matrix& view, Matrix& projection, Vector eye, Vector target, Vector up,
                                        float left, float right, float bottom, float top, float n, float f)
{
    view.LookAt(eye, target, up);
    projection.SetOrthoOffCenter(left, right, bottom, top, n, f);
}

bool PSSMSystem::CalculateLightForFrustum(Vector const* corners, Vector L, Vector C, Matrix& out)
{
    Matrix V;
    V.LookAt(L, C, Vector(0, 1, 0));
    // A trial projection: its far plane of 100 affects only depth, so the x and y bounds found
    // with it also hold for the final matrix.
    const Matrix M = V * PerspectiveAspect(kEighthPi, 1.0f, 0.5f, 100.0f);
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX, zMax = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        float c[4];
        Transform4(corners[i], M, c);
        // A corner level with the light has w near 0 and no finite projection, so it does not
        // count.
        if (!(std::fabs(c[3]) > 1e-12f))
            continue;
        const float x = c[0] / c[3], y = c[1] / c[3];
        minX = std::fmin(minX, x), maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
        zMax = std::fmax(zMax, c[2]);
    }
    // zMax starts at 0, so far is at least 2 and stays beyond the near plane at 0.5.
    const float far = 0.5f + zMax + 1.5f;
    Matrix K;
    if (!Crop(minX, maxX, minY, maxY, K))
        return false;
    Matrix P = PerspectiveAspect(kEighthPi, 1.0f, 0.5f, far) * K;
    // Dividing the depth column by far makes z, before the divide by w, run evenly from 0 at the
    // near plane to 1 at far; w itself is unchanged.
    P.m[2][2] /= far;
    P.m[3][2] /= far;
    out = V * P;
    return true;
}

bool PSSMSystem::CalculateLightForFrustumOrtho(Vector const* corners, Vector L, Vector C, Matrix& out)
{
    Matrix V;
    V.LookAt(L, C, Vector(0, 1, 0));
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX, zMax = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const Vector p = corners[i] * V;
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
        zMax = std::fmax(zMax, p.z);
    }
    const float far = 0.5f + zMax + 1.5f;
    // An empty extent is refused before the orthographic scale would divide by it.
    if (!(maxX - minX > 0.0f) || !(maxY - minY > 0.0f))
        return false;
    Matrix P;
    P.SetOrthoOffCenter(minX, maxX, minY, maxY, 0.5f, far);
    Matrix K;
    if (!Crop(minX, maxX, minY, maxY, K))
        return false;
    out = V * (P * K);
    return true;
}

float PSSMSystem::AdjustCameraPlanes(Vector const& eye, Vector const& target, BoundingBox const& box)
{
    Matrix V;
    V.LookAt(eye, target, Vector(0, 1, 0));
    float z = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose min or max on each axis: i = 5 takes max x, min y and max z.
        // Starting z at 0 makes a box wholly behind the eye give 0.
        const Vector c(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
        z = std::fmax(z, (c * V).z);
    }
    return z;
}

void PSSMSystem::Render(SceneRender const& scene)
{
    // Reset before the early returns, so a skipped frame reports no splits.
    drawnSplits = 0;
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || (world->FrameCounter & 1) == 0)
        return;
    GraphicsDevice* g = GEngine->graphics;
    RenderDevice* device = ShadowDevice();
    View* view = g ? g->GetActiveView() : nullptr;
    if (!device || !view)
        return;
    Viewport const& vp = view->MainViewport;
    // A viewport of no height has no aspect: no shadow this frame.
    if (vp.FullHeight <= 0 || vp.FullWidth <= 0)
        return;
    const Matrix V = vp.ViewMatrix;

    float zC = -FLT_MAX;
    for (int i = 0; i < scene.casterCount; ++i)
        if (Entity* e = scene.casters[i].entity)
        {
            // All eight corners go through the view matrix, because the camera's rotation can make
            // any of them the deepest.
            BoundingBox b;
            b.Reset();
            for (int k = 0; k < 8; ++k)
                b += Vector(k & 1 ? e->WorldBox.max.x : e->WorldBox.min.x, k & 2 ? e->WorldBox.max.y : e->WorldBox.min.y,
                            k & 4 ? e->WorldBox.max.z : e->WorldBox.min.z) *
                     V;
            zC = std::fmax(zC, b.max.z);
        }
    // No caster in front of the camera: the split formula has no value.
    if (!(zC > 0.0f))
        return;

    const Vector d = Unit(-world->defaultEnvironment.dirLights[0].GetDirection());
    // The light is placed relative to the eye, against its direction of travel, and so moves with
    // the camera.
    const Vector L = vp.EyePosition + d * world->settings.lightDistance;
    float s[3];
    // zC is above 0 here, so the far distance always exceeds the near distance of 0.5.
    CalculateSplitDistances(0.5f, zC + 0.5f, s);
    splitFar[0] = s[1];
    splitFar[1] = s[2];

    Camera const& cam = view->camera;
    const Vector E = cam.GetPosition();
    const float aspect = SplitAspect(vp.FullWidth, vp.FullHeight);
    for (int i = 0; i < 2; ++i)
    {
        // The FOV factor is pi / 360, turning a full angle in degrees into half of it in radians:
        // 90 gives about 0.785.
        Vector corners[8];
        CalculateFrustumCorners(corners, E, E + cam.GetForwardVector(), cam.GetUpVector(), s[i], s[i + 1],
                                cam.GetFOV() * 0.008726646502812704f, aspect, 1.2f);
        if (!CalculateLightForFrustum(corners, L, vp.EyePosition, lightMatrices[i]))
            continue;
        // Checked after the fit, so the light matrices are updated even when no maps are assigned.
        if (!shadowMaps[i] || !depthTarget)
            continue;
        device->SetRenderTargetAndDepth(shadowMaps[i], depthTarget, 0);
        device->SetViewport(0, 0, shadowMaps[i]->Width, shadowMaps[i]->Height, 0.0f, 1.0f);
        device->Clear(0xFFFFFFFFu, 1.0f, true);
        // Both splits share one depth target; without this clear the first split's depths would
        // hide casters in the second.
        device->ClearDepthStencil(1.0f);
        device->EnableFog(false);
        device->SetColorWrite(true, true);
        for (int k = 0; k < scene.casterCount; ++k)
            if (Entity* e = scene.casters[k].entity)
                e->DrawDepth(lightMatrices[i], lightMatrices[i], 0);
        ++drawnSplits;
    }
    if (drawnSplits > 0)
        device->SetRenderTarget(0, nullptr, 0);
}

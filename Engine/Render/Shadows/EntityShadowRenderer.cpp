/*
 * Fills a shared depth cube with the shadow casters around one point light at a time. RenderShadow
 * gathers the casters from the sphere tree into a member list, and RenderFace draws that list into
 * the faces the camera can see. Init or CreateTargets must have made both targets first, otherwise
 * RenderShadow returns 0. The cube holds one light's depths, so it has to be used before the next
 * light is rendered.
 */
#include "Render/Shadows/EntityShadowRenderer.h"

#include <cmath>

#include "Core/Geometry/Frustum.h"
#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/ShadowTargets.h"
#include "System/VyxSystem.h"

namespace
{
constexpr float kQuarterPi = 0.785398163f;
}

EntityShadowRenderer::EntityShadowRenderer() { casters.Clear(1024); }

EntityShadowRendererDX10::EntityShadowRendererDX10()
{
    // The base constructor has already run, and this replaces its 1024. The flags must be set
    // before CreateTargets passes them on to the depth target.
    casters.Clear(2048);
    depthFlags = 0x80000;
}

// Inside a destructor the virtual call resolves to this class's own RenderCleanup, not to an
// override.
EntityShadowRenderer::~EntityShadowRenderer() { RenderCleanup(); }

int EntityShadowRenderer::Init()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    const int level = g ? g->ShadowLevel : 0;
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (level == 1 || level == 2)
    {
        if (deferred)
            deferred->SetMaxShadowLights(0);
        // A size of 0 releases the old targets and creates none.
        CreateTargets(0, 0);
    }
    else if (level == 3)
    {
        if (deferred)
            deferred->SetMaxShadowLights(4);
        CreateTargets(CubeSize, CubeSize);
    }
    return 1;
}

int EntityShadowRenderer::CreateTargets(int width, int height)
{
    RenderCleanup();
    if (width < 1 || height < 1)
        return 0;
    colorTarget = CreateShadowTarget("point-light shadow cube", 19, 21, width, height);
    depthTarget = CreateShadowTarget("point-light shadow depth target", 21, 30, width, height, depthFlags);
    if (!colorTarget || !depthTarget)
    {
        RenderCleanup();
        return 0;
    }
    return 1;
}

void EntityShadowRenderer::RenderCleanup()
{
    ReleaseShadowTarget(colorTarget);
    ReleaseShadowTarget(depthTarget);
}

void EntityShadowRenderer::FaceAxes(int face, Vector& look, Vector& up)
{
    static const Vector looks[6] = {Vector(1, 0, 0),  Vector(-1, 0, 0), Vector(0, 1, 0),
                                    Vector(0, -1, 0), Vector(0, 0, 1),  Vector(0, 0, -1)};
    // Up must not be parallel to look, so the two faces along y use the z axis. The face index is
    // not checked and must be 0 to 5.
    static const Vector ups[6] = {Vector(0, 1, 0),  Vector(0, 1, 0), Vector(0, 0, -1),
                                  Vector(0, 0, 1), Vector(0, 1, 0), Vector(0, 1, 0)};
    look = looks[face];
    up = ups[face];
}

Matrix EntityShadowRenderer::FaceViewProjection(Vector const& position, float range, int face, int width,
                                                int height, Matrix* viewOut)
{
    Vector look, up;
    FaceAxes(face, look, up);
    Matrix view, projection;
    view.SetLookAt(position, position + look, up);
    // A half angle of 45 degrees opens a square face to 90, so the six together cover all
    // directions.
    projection.SetPerspective(kQuarterPi, float(width), float(height), 0.1f, range + 0.1f);
    if (viewOut)
        *viewOut = view;
    return view * projection;
}

int EntityShadowRenderer::RenderShadow(Light* light, SphereTree* tree)
{
    if (!light)
        return 0;
    return RenderShadow(light->GetWorldPosition(), std::fabs(light->GetRadius()), tree);
}

int EntityShadowRenderer::RenderShadow(Vector const& position, float range, SphereTree* tree)
{
    facesDrawn = 0;
    // Emptied before the checks, so that a call that fails does not leave the previous light's
    // casters listed.
    casters.FastClear();
    if (!tree || !colorTarget || !depthTarget)
        return 0;
    DynamicArray<SphereHandle*> const& hits = tree->Query(position, std::fabs(range));
    for (int i = 0; i < hits.count; ++i)
        if (Entity* e = hits.data[i] ? hits.data[i]->GetOwner() : nullptr; e && e->castShadow)
            casters.Add(e);
    // The cube is left untouched here; the 0 tells the caller that it holds nothing for this
    // light.
    if (casters.count == 0)
        return 0;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (View* view = g ? g->GetActiveView() : nullptr)
        view->shadowCasterStat += casters.count;
    for (int face = 0; face < 6; ++face)
        RenderFace(position, std::fabs(range), face);
    return casters.count;
}

void EntityShadowRenderer::RenderFace(Vector const& position, float range, int face)
{
    RenderDevice* device = ShadowDevice();
    if (!device || !colorTarget || !depthTarget)
        return;
    Matrix view;
    const Matrix vp = FaceViewProjection(position, range, face, colorTarget->Width, colorTarget->Height, &view);
    if (face == 0)
    {
        device->SetRenderTarget(0, colorTarget, 0);
        device->SetDepthTarget(depthTarget);
    }
    // A face the camera cannot see any part of is neither cleared nor drawn.
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* active = g ? g->GetActiveView() : nullptr;
    Frustum faceFrustum;
    faceFrustum.SetFromMatrix(vp);
    // Without an active view there is nothing to test against, and the face is drawn.
    if (active && !faceFrustum.EdgesIntersect(active->MainViewport.ViewFrustum))
        return;
    // The face with the depth target again: a device may drop the depth
    // target when only the colour target changes.
    if (face > 0)
        device->SetRenderTargetAndDepth(colorTarget, depthTarget, face);
    device->SetViewport(0, 0, colorTarget->Width, colorTarget->Height, 0.0f, 1.0f);
    // White is 1, the far distance, so texels that no caster covers read as unblocked.
    device->Clear(0xFFFFFFFFu, 1.0f, false);
    // The depth shader writes the depth along the face's axis over the far
    // distance.
    const float c8[4] = {1.0f / (range + 0.1f), 0, 0, 0};
    // The factor matches the far plane in FaceViewProjection: at range 9.9 it is 1 / 10, and a
    // depth of 5 is stored as 0.5.
    device->SetVertexShaderConstantF(8, c8, 1);
    for (int i = 0; i < casters.count; ++i)
        casters.data[i]->DrawDepth(vp, view, 1);
    ++facesDrawn;
}

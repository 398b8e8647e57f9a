/*
 * Keeps the environments' shadow maps in a used and a free list and renders blurred caster depth
 * into them. A map goes from GetTarget through BlurShadowMap to Release, which makes it available
 * again. Init must have made the depth and blur targets before BlurShadowMap can draw. The pool
 * owns its textures, so pointers it handed out are dead after ReleaseAll.
 */
#include "Render/Shadows/ShadowTargetPool.h"

#include <algorithm>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/ShadowTargets.h"
#include "System/VyxSystem.h"

namespace
{
// The position here is also the index into depthTargets and blurTargets, so the three must keep
// the same order.
constexpr int kSizes[3] = {256, 512, 1024};
}

ShadowTargetPool::ShadowTargetPool() = default;

ShadowTargetPool::~ShadowTargetPool() { ReleaseAll(); }

int ShadowTargetPool::SizeIndex(int width)
{
    for (int i = 0; i < 3; ++i)
        if (kSizes[i] == width)
            return i;
    return -1;
}

int ShadowTargetPool::Init()
{
    for (int i = 0; i < 3; ++i)
    {
        // Targets that already exist are kept, so calling again after a failure carries on where
        // it stopped.
        if (depthTargets[i])
            continue;
        depthTargets[i] = CreateShadowTarget("environment shadow depth target", 21, 29, kSizes[i], kSizes[i]);
        if (!depthTargets[i])
            return 0;
    }
    // Starting at the list's count keeps each blur target at the index of its size, even on a
    // repeated call.
    for (int i = blurTargets.count; i < 3; ++i)
    {
        Texture* t = CreateShadowTarget("environment shadow blur target", 20, 21, kSizes[i], kSizes[i], 2);
        if (!t)
            return 0;
        blurTargets.Add(t);
    }
    return 1;
}

Texture* ShadowTargetPool::GetTarget(int size)
{
    for (int i = 0; i < freeTargets.count; ++i)
        if (Texture* t = freeTargets.data[i]; t && t->Width == size)
        {
            // The loop ends right after the removal, so the changed list is not walked further.
            freeTargets.Remove(i);
            used.Add(t);
            return t;
        }
    // Any size can be made here, but BlurShadowMap draws only into the three pool sizes.
    Texture* t = CreateShadowTarget("environment shadow map", 20, 21, size, size, 2);
    if (t)
        used.Add(t);
    return t;
}

void ShadowTargetPool::Release(Texture* target)
{
    const int at = target ? used.Find(target) : -1;
    // A second release of the same target stops here, so it cannot enter the free list twice.
    if (at < 0)
        return;
    used.Remove(at);
    freeTargets.Add(target);
    // A released map may be handed out again, so it must not remain the current one.
    if (currentEnvShadow == target)
        currentEnvShadow = nullptr;
}

int ShadowTargetPool::BlurShadowMap(Matrix const& m, Matrix const& n, Texture* target, Entity* const* casters,
                                    int count, float strength, int passes)
{
    RenderDevice* device = ShadowDevice();
    if (!device || !target)
        return 0;
    const int k = SizeIndex(target->Width);
    if (k < 0)
    {
        // One flag serves all widths: only the first refused width is logged.
        if (!loggedSizes)
        {
            GLog.Print("WARNING: environment shadow maps of %d texels are not rendered (256, 512 or 1024 are)\n",
                       target->Width);
            loggedSizes = true;
        }
        return 0;
    }
    // Init can stop partway, leaving some sizes without a depth or blur target.
    if (!depthTargets[k] || k >= blurTargets.count)
        return 0;
    const int w = target->Width, h = target->Height;
    device->SetRenderTarget(0, target, 0);
    device->SetDepthTarget(depthTargets[k]);
    device->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    device->ClearDepthStencil(1.0f);

    // The map starts at the farthest depth.
    const float one[4] = {1, 1, 0, 0};
    device->SetPixelShaderConstantF(0, one, 1);
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    Material* fill = g && g->materials ? g->materials->CreateMaterial("def_fill_val1") : nullptr;
    if (GRenderPrimitives && fill)
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, target);
    // Set again so that the casters cover the whole map whatever viewport the quad left behind.
    device->SetViewport(0, 0, w, h, 0.0f, 1.0f);

    // Matrices are row-major for row vectors; after the transpose each of the registers 4 to 7
    // holds one column of n.
    const Matrix t = n.Transpose();
    device->SetVertexShaderConstantF(4, &t.m[0][0], 4);
    for (int i = 0; i < count; ++i)
        if (casters[i])
            casters[i]->DrawDepth(m, n, 2);

    View* view = g ? g->GetActiveView() : nullptr;
    // Out-of-range requests are pulled in: 5 passes become 3 and a strength of 0.5 becomes 0.65.
    // With 0 passes the map stays unblurred.
    lastBlurPasses = std::clamp(passes, 0, 3);
    lastBlurStrength = std::clamp(strength, 0.65f, 1.25f);
    if (view && view->postProcess)
        for (int i = 0; i < lastBlurPasses; ++i)
            view->postProcess->SeparableBlur(target, blurTargets.data[k], 1.0f, lastBlurStrength);

    // Cleared so that no depth bias carries over into later drawing.
    device->SetDepthBias(0.0f, 0.0f);
    device->SetRenderTarget(0, nullptr, 0);
    // This is the count passed in, null entries included.
    return count;
}

void ShadowTargetPool::ReleaseAll()
{
    for (DynamicArray<Texture*>* list : {&used, &freeTargets, &blurTargets})
    {
        // Maps still in use are released too. Emptying the lists and nulling the depth targets
        // lets Init build everything afresh.
        for (int i = 0; i < list->count; ++i)
            ReleaseShadowTarget(list->data[i]);
        list->FastClear();
    }
    for (Texture*& t : depthTargets)
        ReleaseShadowTarget(t);
    currentEnvShadow = nullptr;
}

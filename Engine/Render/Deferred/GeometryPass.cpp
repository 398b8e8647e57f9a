// The geometry pass over the view's lists: the first-person weapons with
// their own projection (and their depth mask), then the world's entities
// sorted into models, world meshes beyond the detail distance and the rest,
// the last ones with the instanced batches open.
#include "Render/Deferred/DeferredRender.h"

#include "Entities/Entity.h"
#include "Render/Batches/InstanceBatcher.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kMovableMesh = 0x4;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
} // namespace

void DeferredRender::RenderGPass(DynamicArray<Entity*> const& worldList, DynamicArray<Entity*> const& weaponList,
                                 Viewport const* viewport, uint32_t flags)
{
    if (!BeginGPass(viewport))
        return;
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    flags |= GPassFlag;

    if (weaponList.count > 0)
    {
        // The weapons see the scene through half the view's field of view:
        // the angle in degrees x pi / 720 is the projection's half-angle.
        Matrix projection;
        projection.SetPerspective(viewport->FieldOfView * kPi / 720.0f, float(viewport->Width),
                                  float(viewport->Height), viewport->NearPlane, viewport->FarPlane);
        weaponViewProjection = viewport->ViewMatrix * projection;
        const Matrix p = projection.Transpose();
        const Matrix v = viewport->ViewMatrix.Transpose();
        device->SetVertexShaderConstantF(0, &p.m[0][0], 4);
        device->SetVertexShaderConstantF(4, &v.m[0][0], 4);
        drawingWeapons = true;
        for (int i = 0; i < weaponList.count; ++i)
            if (Entity* e = weaponList.data[i])
                e->Draw(device, int(flags));
        drawingWeapons = false;
        if (g && (g->RenderSwitches & GraphicsDevice::SwitchWeaponDOF) && weaponMaskTarget)
        {
            for (int i = 3; i >= 0; --i)
                device->SetRenderTarget(i, nullptr, 0);
            MaterialInput input;
            input.Textures[0] = depthTarget;
            GRenderPrimitives->DrawFullScreenQuad(FindOrCreate("def_gen_wpnmask"), &input, weaponMaskTarget);
            BindGBuffer(viewport);
        }
    }

    SetWorldMatrices(viewport);
    // Models first, then the world meshes beyond the detail distance; the
    // near ones draw at once, everything else last.
    View* view = g ? g->GetActiveView() : nullptr;
    const float detailDistance = view ? view->LodDistance : 0.0f;
    DynamicArray<Entity*> models, farMeshes, rest;
    for (int i = 0; i < worldList.count; ++i)
    {
        Entity* e = worldList.data[i];
        if (!e)
            continue;
        if (e->Kind == EntityKindModel)
            models.Add(e);
        else if (e->Kind == EntityKindWorldMesh && !(e->Flags & kMovableMesh))
        {
            if (detailDistance >= e->viewDepth)
                e->Draw(device, int(flags));
            else
                farMeshes.Add(e);
        }
        else
            rest.Add(e);
    }
    for (DynamicArray<Entity*>* list : {&models, &farMeshes})
        for (int i = 0; i < list->count; ++i)
            list->data[i]->Draw(device, int(flags));
    InstanceBatcher* batcher = g ? g->instanceBatcher : nullptr;
    static GPassInstanceCallback gpassInstances;
    if (batcher)
        batcher->BeginPass(&gpassInstances);
    for (int i = 0; i < rest.count; ++i)
        rest.data[i]->Draw(device, int(flags));
    EndGPass(viewport, batcher);
}

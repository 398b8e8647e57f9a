// Glass meshes: their render group follows the warp-effects switch.
#include "World/Meshes/WorldMesh.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "System/VyxSystem.h"

// Marks a mesh translucent when its own material or that of a submesh carries the warp flag, and
// puts it in render group 8 with the warp switch on, else in 4.
int WorldMesh::GlassRenderGroup()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g && (g->RenderSwitches & GraphicsDevice::SwitchWarpEffects) ? 8 : 4;
}

void WorldMesh::SetupGlassShader()
{
    bool glass = material && (material->Flags & MaterialFlagWarp);
    for (int i = 0; i < submeshes.count && !glass; ++i)
        glass = submeshes.data[i].material && (submeshes.data[i].material->Flags & MaterialFlagWarp);
    // Without one, flags and group stay as they were.
    if (!glass)
        return;
    Flags |= FlagTranslucent;
    RenderGroup = GlassRenderGroup();
}

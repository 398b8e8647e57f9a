// The world meshes' occlusion queries: which meshes get one, and the
// result the drawing asks for.
#include "World/Meshes/WorldMesh.h"

#include "Render/Scene/OcclusionSystem.h"

namespace
{
// Below this box diagonal a mesh with many submeshes and many vertices is
// worth a query: it is cheap to test and dear to draw.
constexpr float kDenseDiagonal = 50.0f;
constexpr int kDenseSubmeshes = 5;
constexpr int kDenseElements = 1000;
} // namespace

int WorldMesh::GetQueryResult() const { return query ? query->IsVisible() : 777; }

void WorldMesh::CreateQueryIfDense()
{
    if (query || (Flags & 0x40))
        return;
    const bool dense = (WorldBox.max - WorldBox.min).Length() < kDenseDiagonal && RenderGroup == 1 &&
                       submeshes.count > kDenseSubmeshes &&
                       (vertices.count > kDenseElements || indices.count > kDenseElements);
    if (!(Flags & FlagWater) && !dense)
        return;
    if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
        query = occlusion->CreateQuery(this);
}

void WorldMesh::ReleaseQuery()
{
    if (!query)
        return;
    if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
        occlusion->ReleaseQuery(query);
    query = nullptr;
}

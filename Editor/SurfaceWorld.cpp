// The surface editor's questions to the running engine's world.
#include "Editor/SurfaceEditor.h"

#include "Entities/Entity.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// Null without an engine or a loaded world, which the queries below turn into false. The lookup
// runs anew at each call, so no entity pointer is kept between questions.
Entity* EntityOf(int index, int kind)
{
    if (!GEngine || !GEngine->world)
        return nullptr;
    return GEngine->world->GetEntityByIndex(index, kind);
}
} // namespace

SurfaceQueries EngineSurfaceQueries()
{
    SurfaceQueries q;
    q.modelSubmeshes = [](int entity, std::vector<std::string>& names) {
        Entity* e = EntityOf(entity, EntityKindModel);
        Model* model = e ? e->AsModel() : nullptr;
        if (!model || !model->mesh)
            return false;
        // Cleared only once the model and its mesh are found: on false the caller's list keeps
        // what it held.
        names.clear();
        for (int i = 0; i < model->mesh->meshes.count; ++i)
            names.emplace_back(model->mesh->meshes[i].Name());
        return true;
    };
    q.meshSubmeshes = [](int entity, std::vector<std::string>& names) {
        Entity* e = EntityOf(entity, EntityKindWorldMesh);
        WorldMesh* mesh = e ? e->AsMesh() : nullptr;
        if (!mesh)
            return false;
        names.clear();
        // One name is added per submesh, in order and with duplicates kept, so a position in names
        // is also the submesh's index.
        for (int i = 0; i < mesh->submeshes.count; ++i)
            names.emplace_back(mesh->submeshes[i].textureName.AsChar());
        return true;
    };
    q.animationTime = [](int entity, std::string const& animation, double& total) {
        Entity* e = EntityOf(entity, EntityKindModel);
        Model* model = e ? e->AsModel() : nullptr;
        if (!model || !model->mesh)
            return false;
        const int index = model->mesh->FindAnimationByName(String(animation.c_str()));
        // A negative index means the mesh has no animation of that name; total is then left as it
        // was.
        if (index < 0)
            return false;
        total = model->GetAnimationTotalTime(index);
        return true;
    };
    return q;
}

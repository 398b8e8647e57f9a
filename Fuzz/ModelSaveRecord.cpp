// Reads arbitrary bytes as a model's save record (creation header, then the
// record) into a model of the sample mesh, which the harness writes into
// ../Data/Models beside its working folder with our model tool's code; the
// level has a physics world, so the model has its ragdoll and the record's
// ragdoll part is read into it. A record that loads is written again and
// must load back, then played and stepped; a camera pin it brings moves a
// camera.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Scene/Camera.h"
#include "System/VyxSystem.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/World.h"

namespace
{
World& TheWorld()
{
    static World* world = [] {
        GFileManager::SetQuiet(true);
        std::filesystem::create_directories("../Data/Models");
        if (!SampleModel::Write("../Data/Models"))
            std::abort();
        // The record's camera pin goes to the engine's world.
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        GEngine->world->physicsWorld = GEngine->physics->MakePhysicsWorld(GEngine->world, 5.0f, 0.3f);
        GEngine->world->physicsWorld->Start(true);
        return GEngine->world;
    }();
    return *world;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = TheWorld();
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    EntityCreationHeader header;
    if (!header.Read(&file))
        return 0;
    Model* model = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    if (!model)
        std::abort();
    if (model->LoadEntity(&file))
    {
        model->activeAnimations.AdvanceBy(0.1f);
        world.physicsWorld->Tick(1.0f / 45.0f);
        ++world.FrameCounter;
        model->Animate();
        model->GetJointTransform(2);
        Camera camera;
        world.MovePinnedCamera(camera, Vector(0, 0, 0));
        void* out = std::malloc(64);
        GMemFile written;
        written.OpenBlock(out, 0, 64, true);
        model->SaveEntity(&written);
        written.Seek(0, 0);
        // The record's id must be free again for the copy.
        world.DeleteEntity(model);
        model = nullptr;
        EntityCreationHeader again;
        Model* back = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
        if (!again.Read(&written) || !back->LoadEntity(&written))
            std::abort(); // the writer made a record its reader refuses
        world.DeleteEntity(back);
    }
    if (model)
        world.DeleteEntity(model);
    return 0;
}

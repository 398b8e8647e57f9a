// Reads arbitrary bytes as a model's demo records (an update record after
// its size field, then a full record's model part) into a model of the
// sample mesh, which the harness writes into ../Data/Models beside its
// working folder; the level has a physics world, so the model has its
// ragdoll and a ragdoll pose in the record drives its joints. The model
// then writes an update and a full record again, and its pose is computed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/World.h"

namespace
{
World& TheWorld()
{
    static World* world = []() -> World* {
        GFileManager::SetQuiet(true);
        std::filesystem::create_directories("../Data/Models");
        if (!SampleModel::Write("../Data/Models"))
            std::abort();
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
    Model* model = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
    if (!model)
        std::abort();
    uint32_t recordSize = 0;
    file.Read(&recordSize, 4);
    model->DemoReadEntity(&file);
    model->DemoReadFull(&file);
    {
        void* out = std::malloc(64);
        GMemFile written;
        written.OpenBlock(out, 0, 64, true);
        model->DemoWriteEntity(&written);
        model->DemoWriteFull(&written);
    }
    model->activeAnimations.AdvanceBy(0.1f);
    ++world.FrameCounter;
    model->Animate();
    model->UnregisterAllChildren(-1);
    if (model->parent)
        model->parent->UnregisterChild(model);
    world.DeleteEntity(model);
    return 0;
}

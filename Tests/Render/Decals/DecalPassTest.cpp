// The world pass's decal step: the decal batches are opened after the
// diffuse target is bound and flushed after both decal groups (decal world
// meshes, then decal entities) have drawn, before the colour target's step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"

namespace
{
// One log for the device and the entities alike, because the order between their calls is what is
// tested.
std::vector<std::string> calls;

struct PassDevice : NullRenderDevice
{
    // Slot 0 alone is logged, by name; a target not in the table shows as "?".
    bool SetRenderTarget(int index, Texture* t, int) override
    {
        if (index == 0)
        {
            auto found = targetNames.find(t);
            calls.push_back("Target " + (found != targetNames.end() ? found->second : std::string("?")));
        }
        return true;
    }
    // Format 262 marks the decal streams. They get ids from 1000 up, by which LockStream and
    // UnlockStream tell them from the others and leave those out of the log.
    StreamId CreateStream(void const*, VertexFormat format, int count, int stride) override
    {
        if (format != 262)
            return NullRenderDevice::CreateStream(nullptr, format, count, stride);
        storage.emplace_back(size_t(count) * size_t(stride));
        return StreamId(1000 + storage.size() - 1);
    }
    void* LockStream(StreamId id, int first, int count) override
    {
        if (id < 1000)
            return nullptr;
        calls.push_back("Lock " + Name(id));
        (void)count;
        return storage[size_t(id - 1000)].data() + size_t(first) * 24;
    }
    void UnlockStream(StreamId id) override
    {
        if (id >= 1000)
            calls.push_back("Unlock " + Name(id));
    }
    std::string Name(StreamId id) const { return id == ringStream ? "ring" : "batch"; }
    std::map<Texture const*, std::string> targetNames;
    std::vector<std::vector<char>> storage;
    // Set by the test once the library has made its ring; any other decal stream is named "batch".
    StreamId ringStream = -1;
};

// A decal world mesh stand-in that notes when it is drawn.
struct DecalMesh : Entity
{
    DecalMesh() { RenderGroup = 2; }
    // A draw without the 0x40000000 flag logs a line with "?", which the wanted list does not
    // hold, so the test fails on it.
    void Draw(RenderDevice*, int flags) override
    {
        calls.push_back(flags & 0x40000000 ? "Draw decal mesh" : "Draw decal mesh ?");
    }
};

struct NotedDecal : Decal
{
    // Three vertices give the decal a triangle to draw. The note is kept as a pointer, so it has
    // to be a string that lasts, such as a literal.
    NotedDecal(DecalEffect* e, const char* n) : Decal(e), note(n)
    {
        vertexCount = 3;
        for (int i = 0; i < 3; ++i)
            vertices[i] = SimpleVertex(float(i), 0, 0, ~0u, 0, 0);
    }
    void Draw(RenderDevice* d, int flags) override
    {
        // Logged before the real draw, so a lock of the ring comes right after the name of the
        // decal that caused it.
        calls.push_back(std::string("Draw ") + note);
        Decal::Draw(d, flags);
    }
    const char* note;
};

TEST(DecalPass, TheBatchesOpenAfterTheDiffuseTargetAndFlushAfterBothDecalGroups)
{
    GFileManager::SetQuiet(true);
    GEngine = new VyxSystem;
    GraphicsDevice* graphics = GEngine->graphics = new GraphicsDevice;
    auto* device = new PassDevice;
    graphics->device = device;
    graphics->ScreenWidth = 320;
    graphics->ScreenHeight = 240;
    RenderPrimitives::Create();
    auto* deferred = new DeferredRender;
    graphics->deferred = deferred;
    ASSERT_EQ(1, deferred->Init());
    ASSERT_TRUE(graphics->decals->Init(device, nullptr));
    device->ringStream = graphics->decals->ring.stream;
    device->targetNames = {{deferred->normalTarget, "normal"},
                           {deferred->diffuseTarget, "diffuse"},
                           {deferred->colorTarget, "colour"}};
    View* view = graphics->CreateView();
    view->Init();
    graphics->SetViewAsActive(view);

    DecalEffect* batched = graphics->decals->FindEffect("pass_batched");
    DecalEffect* alone = graphics->decals->FindEffect("pass_alone");
    ASSERT_EQ(0, batched->batchIndex);
    // Taken out of its batch by hand, so that one decal goes each way.
    alone->batchIndex = -1;
    DecalMesh mesh;
    NotedDecal near(batched, "near decal"), far(alone, "far decal");
    SceneRender scene(&view->MainViewport);
    // Stored near to far with the mesh in between, so the wanted order cannot come from the list
    // itself: the mesh's group goes first, then the decals at 3 and at 1.
    scene.visible[scene.visibleCount++] = {&near, 1.0f};
    scene.visible[scene.visibleCount++] = {&mesh, 2.0f};
    scene.visible[scene.visibleCount++] = {&far, 3.0f};

    calls.clear();
    view->RenderWorld(&scene, 0);
    std::vector<std::string> step;
    bool in = false;
    // Cuts out the calls from the diffuse target up to and including the next colour target; the
    // other steps of the pass are not compared.
    for (const std::string& c : calls)
    {
        if (c == "Target diffuse")
            in = true;
        if (in)
            step.push_back(c);
        if (in && c == "Target colour")
            break;
    }
    // Far to near within each group; the unbatched decal goes through the
    // ring at once, the batched one waits for the flush.
    const std::vector<std::string> want = {"Target diffuse", "Lock batch",    "Draw decal mesh", "Draw far decal",
                                           "Lock ring",      "Unlock ring",   "Draw near decal", "Unlock batch",
                                           "Target colour"};
    EXPECT_EQ(want, step);

    // The users of the device go first: the deferred renderer, the primitives and the decals'
    // streams. Then the device is detached from the graphics object before both are deleted.
    graphics->deferred = nullptr;
    delete deferred;
    RenderPrimitives::Destroy();
    graphics->decals->Release();
    graphics->device = nullptr;
    delete device;
    delete graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
    GFileManager::SetQuiet(false);
}
} // namespace

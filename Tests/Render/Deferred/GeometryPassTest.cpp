// The geometry pass over the view's lists, on a device that records the
// vertex constants and the bound targets: the first-person weapons draw
// first through their own projection (half the view's field of view), the
// weapon mask follows them when the weapon depth of field is on, the world
// list draws near static meshes at once, then models, then the static
// meshes beyond the detail distance, then everything else, and the world's
// matrices are in the registers again when the pass ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Entities/Entity.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Script/Script.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

struct PassDevice : RecordingDevice
{
    int made = 0;
    std::vector<std::pair<int, Texture*>> targets; // SetRenderTarget calls
    void CreateTexture(Texture* t) override { t->DeviceId = ++made; }
    void GetBackBufferSize(int* w, int* h) override
    {
        *w = 640;
        *h = 480;
    }
    bool SetRenderTarget(int index, Texture* target, int) override
    {
        targets.emplace_back(index, target);
        return true;
    }
    // VS c0 to c3 as they stand.
    std::vector<float> C0() const
    {
        std::vector<float> v(16, 0.0f);
        for (size_t i = 0; i < 16 && i < vertexConstants.size(); ++i)
            v[i] = vertexConstants[i];
        return v;
    }
};

std::vector<float> Registers(Matrix const& m)
{
    const Matrix t = m.Transpose();
    return std::vector<float>(&t.m[0][0], &t.m[0][0] + 16);
}

// An entity that notes its name, the pass flags and VS c0 to c3 when drawn.
struct Probe : Entity
{
    Probe(char const* name, int kind, float depth, PassDevice& d, std::vector<Probe*>& log)
        : Entity(kind), what(name), device(d), order(log)
    {
        viewDepth = depth;
    }
    void Draw(RenderDevice*, int flags) override
    {
        drawnFlags = uint32_t(flags);
        constants = device.C0();
        order.push_back(this);
        // Whatever an entity leaves in the registers ...
        const float junk[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        device.SetVertexShaderConstantF(0, junk, 4);
    }
    std::string what;
    PassDevice& device;
    std::vector<Probe*>& order;
    uint32_t drawnFlags = 0;
    std::vector<float> constants;
};

class GeometryPass : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = {}");
        g = MakeGraphics(&device, 1);
        g->materials = new MaterialSystem; // the graphics device's, gone with it
        RenderPrimitives::Create();
        g->deferred = deferred;
        ASSERT_EQ(1, deferred->Init());
        g->AddView(&view);
        g->SetViewAsActive(&view);
        scene.Width = scene.FullWidth = 640;
        scene.Height = scene.FullHeight = 480;
        scene.FieldOfView = 80.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 200.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, 2, -5), Vector(0, 0, 0), Vector(0, 1, 0));
        scene.SetCameraToScreen(1.0f);
    }
    void TearDown() override
    {
        g->RemoveView(&view);
        g->deferred = nullptr;
        delete deferred;
        RenderPrimitives::Destroy();
        ReleaseGraphics();
        GScript.Release();
        EngineFixture::TearDown();
    }

    std::string Order() const
    {
        std::string s;
        for (Probe const* p : drawn)
            s += (s.empty() ? "" : " ") + p->what;
        return s;
    }

    PassDevice device;
    GraphicsDevice* g = nullptr;
    DeferredRender* deferred = new DeferredRender;
    View view;
    Viewport scene;
    std::vector<Probe*> drawn;
};

TEST_F(GeometryPass, WeaponsFirstThroughTheirProjectionThenTheWorldListsInTheirOrder)
{
    view.LodDistance = 20.0f; // the detail distance
    Probe weapon("weapon", EntityKindModel, 1.0f, device, drawn);
    Probe nearMesh("near-mesh", EntityKindWorldMesh, 10.0f, device, drawn);
    Probe farMesh("far-mesh", EntityKindWorldMesh, 50.0f, device, drawn);
    Probe movable("movable", EntityKindWorldMesh, 5.0f, device, drawn);
    movable.Flags |= 0x4;
    Probe model("model", EntityKindModel, 30.0f, device, drawn);
    Probe light("other", EntityKindLight, 3.0f, device, drawn);
    DynamicArray<Entity*> world, weapons;
    for (Entity* e : {static_cast<Entity*>(&farMesh), static_cast<Entity*>(&light), static_cast<Entity*>(&movable),
                      static_cast<Entity*>(&model), static_cast<Entity*>(&nearMesh)})
        world.Add(e);
    weapons.Add(&weapon);

    deferred->RenderGPass(world, weapons, &scene, 0x10);
    EXPECT_EQ("weapon near-mesh model far-mesh other movable", Order());
    for (Probe const* p : drawn)
        EXPECT_EQ(0x10u | DeferredRender::GPassFlag, p->drawnFlags) << p->what;

    // The weapon sees the projection alone, of half the view's angle.
    Matrix projection;
    projection.SetPerspective(80.0f * kPi / 720.0f, 640.0f, 480.0f, 0.1f, 200.0f);
    const std::vector<float> weaponRegisters = Registers(projection);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(weaponRegisters[i], weapon.constants[i]) << i;
    // The world's first entity has the view-projection back ...
    const std::vector<float> world0 = Registers(scene.WorldToScreen);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(world0[i], nearMesh.constants[i]) << i;
    // ... and so has the pass's end, whatever the last entity left.
    const std::vector<float> end = device.C0();
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(world0[i], end[i]) << i;
    EXPECT_FALSE(deferred->drawingWeapons);
}

TEST_F(GeometryPass, TheWeaponMaskFollowsTheWeaponsOnlyWithWeaponDepthOfField)
{
    Probe weapon("weapon", EntityKindModel, 1.0f, device, drawn);
    DynamicArray<Entity*> world, weapons;
    // The G-buffer is unbound (target 0 to null) and bound again between
    // the weapons and the world.
    auto rebinds = [&] {
        int n = 0;
        for (size_t i = 1; i < device.targets.size(); ++i)
            n += device.targets[i - 1].first == 0 && device.targets[i - 1].second == nullptr &&
                 device.targets[i].first == 0 && device.targets[i].second == deferred->weaponMaskTarget;
        int again = 0;
        for (auto const& t : device.targets)
            again += t.first == 0 && t.second == deferred->normalTarget;
        return std::pair{n, again};
    };
    struct Case
    {
        bool dof;
        bool withWeapon;
        int maskDraws, gbufferBinds;
    } cases[] = {{false, true, 0, 1}, {true, true, 1, 2}, {true, false, 0, 1}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.dof) + " " + std::to_string(c.withWeapon));
        device.targets.clear();
        weapons.Clear();
        if (c.withWeapon)
            weapons.Add(&weapon);
        g->RenderSwitches = c.dof ? uint32_t(GraphicsDevice::SwitchWeaponDOF) : 0u;
        deferred->RenderGPass(world, weapons, &scene, 0);
        auto [mask, binds] = rebinds();
        EXPECT_EQ(c.maskDraws, mask);
        EXPECT_EQ(c.gbufferBinds, binds);
    }
}
} // namespace

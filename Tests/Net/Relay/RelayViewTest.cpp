// The watcher's view of relay frames: the entities of each shown kind are
// made with their blocks applied, moved, attached and removed by relay id;
// names that would leave the data tree make nothing; the header's world
// effects are applied and a camera only when the header has a view.

#include <gtest/gtest.h>

#include <memory>
#include <unordered_map>

#include "Core/Files/GFileManager.h"
#include "Entities/Billboard.h"
#include "Entities/Light.h"
#include "Entities/ParticleEffect.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

// Declared by hand, so this signature has to match the definition or the test won't link. The map
// goes from relay id to the index of the entity in the world.
void IWTVShowFrame(const IWTVFrame& frame, std::unordered_map<uint32_t, int32_t>& shown, String& shownMap);

namespace
{
// Fills the part common to every record. The identity is written through without being allocated
// here, so each R must create it on construction. Id 30 gives the name "e30".
template <class R>
std::unique_ptr<R> Make(uint32_t kind, uint32_t id, const char* resource, Vector at)
{
    auto r = std::make_unique<R>();
    r->kind = kind;
    r->identity->id = id;
    r->identity->resourceName = String(resource);
    r->identity->name = String::Sprintf("e%u", id);
    r->position = at;
    return r;
}

// The map of shown ids and the map name live as long as one test, so repeated Show calls act as
// successive frames for the same watcher.
class RelayView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        // The engine comes first because graphics and world hang from it. The view is active, with
        // a known camera position, before any frame is shown.
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
        view->camera.SetPosition(Vector(1, 2, 3));
        GEngine->world = new World;
    }
    void TearDown() override
    {
        // World and graphics are reached through the engine pointer, so they go before it.
        // Clearing the pointer keeps the next test from seeing a dead engine.
        delete GEngine->world;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
    }
    // The frame's records; the map is the one already shown.
    void Show(std::vector<std::unique_ptr<IWTVRecord>> records, IWTVHeader header = {})
    {
        IWTVFrame f;
        f.records = std::move(records);
        // Scene lists its ids descending, 30, 20, 10, 5, so the records are sorted before the
        // frame is shown.
        f.Sort();
        f.header = header;
        IWTVShowFrame(f, shown, map);
    }
    Entity* Shown(uint32_t id)
    {
        auto it = shown.find(id);
        // An id absent from the map gives null, which is how the tests check that nothing was made
        // or that an entity was removed.
        return it == shown.end() ? nullptr : GEngine->world->GetEntityByIndex(it->second);
    }
    // Only x varies, so two calls with different values describe the same entities moved, with ids
    // and names unchanged.
    std::vector<std::unique_ptr<IWTVRecord>> Scene(float x)
    {
        std::vector<std::unique_ptr<IWTVRecord>> v;
        auto light = Make<IWTVLightRecord>(EntityKindLight, 30, "lamp", Vector(x, 1, 0));
        light->lightType = Light::TypePoint;
        light->radius = 12.0f;
        light->color = 0xFF204080u;
        light->falloffStart = 6.0f;
        light->flags = Light::FlagDynamic;
        v.push_back(std::move(light));
        auto board = Make<IWTVBillboardRecord>(EntityKindBillboard, 20, "flare", Vector(x, 2, 0));
        board->billboardFlags = Billboard::FlagCorona;
        board->coronaMode = 4;
        board->spriteColor = 0x80FFEEDDu;
        board->values[8] = 6.0f; // far size
        // The parent is named by relay id, here the light's 30, and not by an entity index.
        board->parentId = 30;
        v.push_back(std::move(board));
        auto effect = Make<IWTVParticleRecord>(EntityKindParticleEffect, 10, "smoke", Vector(x, 3, 0));
        effect->parentOffset = Vector(0, 1, 0);
        effect->active = false;
        v.push_back(std::move(effect));
        // No triangles or spawn matrix travel with a decal: none is made.
        v.push_back(Make<IWTVBaseRecord>(EntityKindDecal, 5, "scorch", Vector(x, 0, 0)));
        return v;
    }
    View* view = nullptr;
    std::unordered_map<uint32_t, int32_t> shown;
    String map{"DM_Test"};
};

TEST_F(RelayView, LightsBillboardsAndEffectsAreMadeWithTheirBlocksMovedAttachedAndRemoved)
{
    Show(Scene(4.0f));
    auto* light = static_cast<Light*>(Shown(30));
    auto* board = static_cast<Billboard*>(Shown(20));
    auto* effect = static_cast<ParticleEffect*>(Shown(10));
    ASSERT_TRUE(light && board && effect);
    // Id 5 is the decal.
    EXPECT_EQ(nullptr, Shown(5));
    EXPECT_EQ(EntityKindLight, light->Kind);
    EXPECT_EQ(Light::TypePoint, light->GetType());
    EXPECT_EQ(12.0f, light->GetRadius());
    EXPECT_EQ(6.0f, light->GetStartFalloff());
    EXPECT_EQ(0xFF204080u, light->color.argb);
    EXPECT_NE(0u, light->Flags & Light::FlagDynamic);
    EXPECT_TRUE(board->IsCorona());
    EXPECT_EQ(4, board->mode);
    EXPECT_EQ(0x80FFEEDDu, board->color);
    EXPECT_EQ(6.0f, board->farSize);
    EXPECT_EQ(light, board->parent) << "attached to the light it names as parent";
    EXPECT_EQ(0, effect->alive);
    EXPECT_EQ(1.0f, effect->parentOffset.y);
    EXPECT_EQ(4.0f, light->Position.x);

    // Moved; then the light goes: it is deleted and the billboard detached.
    Show(Scene(7.0f));
    EXPECT_EQ(light, Shown(30)) << "the same entity, moved";
    EXPECT_EQ(7.0f, light->Position.x);
    auto next = Scene(8.0f);
    // The first element is the light, so after the erase index 0 is the billboard. Its parent id
    // is cleared too, so that it no longer names the light that is gone.
    next.erase(next.begin());
    next[0]->parentId = 0;
    Show(std::move(next));
    EXPECT_EQ(nullptr, Shown(30));
    EXPECT_EQ(board, Shown(20));
    EXPECT_EQ(nullptr, board->parent);
}

TEST_F(RelayView, AnotherEntityUnderAShownIdIsMadeAgain)
{
    Show(Scene(1.0f));
    auto v = Scene(1.0f);
    // Id, kind and position stay as they were; the light's resource name is the sole difference.
    // Comparing pointers would not prove a remake, since a new entity may get the freed address.
    v[0]->identity->resourceName = String("other_lamp");
    Show(std::move(v));
    ASSERT_NE(nullptr, Shown(30));
    // The resource name is set only when an entity is made.
    EXPECT_STREQ("other_lamp", Shown(30)->ResourceName.AsChar());
}

TEST_F(RelayView, TheLevelsOwnEntityUnderTheSameIdIsTheOneShown)
{
    World* w = GEngine->world;
    // Placed in the world before any frame, while the map of shown ids is still empty. Its name
    // "placed" differs from the record's "e" plus id, so the match cannot depend on the name.
    Entity* own = w->CreateEntity(EntityKindLight, "lamp", "placed", 1.0f, false, -1);
    ASSERT_NE(nullptr, own);
    w->AddEntity(own);
    // Counted after the level's light is added, so an equal count later means the frame added no
    // entity.
    const int before = w->entities.count;
    std::vector<std::unique_ptr<IWTVRecord>> v;
    auto r = Make<IWTVLightRecord>(EntityKindLight, uint32_t(own->Id), "lamp", Vector(5, 0, 0));
    r->radius = 3.0f;
    v.push_back(std::move(r));
    Show(std::move(v));
    EXPECT_EQ(own, Shown(uint32_t(own->Id)));
    EXPECT_EQ(before, w->entities.count) << "no copy made beside it";
    EXPECT_EQ(5.0f, own->Position.x);
    EXPECT_EQ(3.0f, static_cast<Light*>(own)->GetRadius());
}

TEST_F(RelayView, NamesLeavingTheDataTreeAndNumbersNotFiniteAreNotApplied)
{
    std::vector<std::unique_ptr<IWTVRecord>> v;
    // A bad resource name stops the whole entity from being made.
    v.push_back(Make<IWTVLightRecord>(EntityKindLight, 30, "../../lamp", Vector(0, 0, 0)));
    auto board = Make<IWTVBillboardRecord>(EntityKindBillboard, 20, "flare", Vector(0, 0, 0));
    // Here the resource name is good and only the texture name is bad, so the billboard is still
    // made, with its texture name left empty.
    board->textureName = String("/etc/passwd");
    v.push_back(std::move(board));
    auto nan = Make<IWTVLightRecord>(EntityKindLight, 31, "lamp", Vector(NAN, 0, 0));
    nan->radius = NAN;
    v.push_back(std::move(nan));
    Show(std::move(v));
    EXPECT_EQ(nullptr, Shown(30));
    ASSERT_NE(nullptr, Shown(20));
    EXPECT_EQ(0, static_cast<Billboard*>(Shown(20))->textureName.Len());
    auto* l = static_cast<Light*>(Shown(31));
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(8.0f, l->GetRadius()) << "the default radius kept";
    // NaN compares unequal to everything, itself included, so this would fail had the record's x
    // been applied.
    EXPECT_EQ(0.0f, l->Position.x);
}

TEST_F(RelayView, TheHeadersWorldEffectsApplyAndACameraOnlyWhenItHasAView)
{
    IWTVHeader h;
    h.ghosts = true;
    h.superDemon = true;
    h.warp = 0.25f;
    // The frame has no records, so only the header can have an effect.
    Show({}, h);
    World* w = GEngine->world;
    EXPECT_TRUE(w->ghostsFX);
    // The two demon effects are separate flags: setting the stronger one in the header must not
    // turn on the plain one.
    EXPECT_FALSE(w->demonFX);
    EXPECT_TRUE(w->superDemonFX);
    EXPECT_EQ(0.25f, w->settings.demonWarp);
    EXPECT_EQ(1.0f, view->camera.GetPosition().x) << "a zero camera leaves the watcher's own";
    // The header keeps its earlier effects and gains a field of view and a position together, so
    // this test does not tell which of the two makes it count as having a view.
    h.fov = 70.0f;
    h.cameraPosition = Vector(9, 8, 7);
    Show({}, h);
    EXPECT_EQ(9.0f, view->camera.GetPosition().x);
    EXPECT_EQ(70.0f, view->camera.GetFOV());
}
} // namespace

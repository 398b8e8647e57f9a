// ENTITY, drawing part: how an entity is drawn and ticked (drawing and
// ticking switches, the gun pass, shadows, ambient light, its lights),
// drawing it from a script, whether the last frame found it visible and
// whether the active view's eye sees it through the level's portals; and
// breaking or damaging an item into pieces.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Entities/ParticleEffect.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// The entity and the active view's eye; false without either.
int PortalVisibilityTest(lua_State* L)
{
    auto [entity] = ReadArgs<Arg::Handle>(L);
    View* view = GEngine && GEngine->graphics ? GEngine->graphics->activeView : nullptr;
    return PushArgs(L, entity && view && SceneRender::EntityVisible(entity, view->MainViewport.EyePosition));
}

using Arg::Bool;
using Arg::Float;
using Arg::Handle;
using Arg::Int;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
View* ActiveView()
{
    GraphicsDevice* g = Graphics();
    return g ? g->activeView : nullptr;
}

// The entity's flag and, when asked, each direct child's.
template <class F>
void OnItAndChildren(Entity& e, bool children, F&& f)
{
    f(e);
    if (children)
        for (int i = 0; i < e.children.count; ++i)
            if (Entity* c = e.children.data[i])
                f(*c);
}

int ReloadTextures(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    if (e)
        e->ReloadTextures();
    return 0;
}

int Tick(lua_State* L)
{
    auto [e, dt] = ReadArgs<Handle, Float<1, 1000>>(L);
    if (e)
        e->Tick(dt);
    return 0;
}

// Draws the entity at once under the active view's camera: scripts call it
// from the render hooks.
int Draw(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    GraphicsDevice* g = Graphics();
    View* view = ActiveView();
    if (!e || !g || !g->device || !view)
        return 0;
    g->device->SetWorldMatrix(&GIdentityMatrix);
    g->device->SetViewMatrix(&view->MainViewport.ViewMatrix);
    g->device->SetProjectionMatrix(&view->MainViewport.ProjectionMatrix);
    e->Draw(g->device, int(0x80001010u));
    return 0;
}

// Whether the view's last visibility pass found the entity, and the view
// depth it stored in it.
int IsVisible(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    if (!e)
        return PushArgs(L, false, -1);
    View* view = ActiveView();
    const bool visible = view && view->scene && e->visibleFrame == view->scene->frameStamp;
    return PushArgs(L, visible, e->viewDepth);
}

int IsDrawEnabled(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    return PushArgs(L, !e || !(e->Flags & EntityFlagNoDraw));
}

int EnableDraw(lua_State* L)
{
    auto [e, on, children] = ReadArgs<Handle, Bool<false>, Bool<false>>(L);
    if (!e)
        return 0;
    OnItAndChildren(*e, children, [on = on](Entity& x) { x.EnableDraw(on); });
    e->UpdateTransform(true);
    return 0;
}

int EnableAlwaysVisible(lua_State* L)
{
    auto [e, on, children] = ReadArgs<Handle, Bool<false>, Bool<false>>(L);
    if (!e)
        return 0;
    OnItAndChildren(*e, children, [on = on](Entity& x) { x.EnableAlwaysVisible(on); });
    e->UpdateTransform(true);
    return 0;
}

int EnableTick(lua_State* L)
{
    auto [e, on, children] = ReadArgs<Handle, Bool<false>, Bool<false>>(L);
    if (e)
        OnItAndChildren(*e, children, [on = on](Entity& x) {
            if (on)
                x.Flags &= ~uint32_t(EntityFlagNoTick);
            else
                x.Flags |= EntityFlagNoTick;
        });
    return 0;
}

int EnableDemonic(lua_State* L)
{
    auto [e, on, children] = ReadArgs<Handle, Bool<false>, Bool<false>>(L);
    if (e)
        OnItAndChildren(*e, children, [on = on](Entity& x) { x.demonic = on; });
    return 0;
}

// The entity moves into the gun pass whatever the flag; with the flag its
// children and its model's mesh follow, and the mesh rebuilds its shaders
// for that pass. There is no way back through this function.
int EnableGunPass(lua_State* L)
{
    constexpr int GunPass = 7;
    auto [e, on] = ReadArgs<Handle, Bool<false>>(L);
    if (!e)
        return 0;
    e->RenderGroup = GunPass;
    if (!on)
        return 0;
    for (int i = 0; i < e->children.count; ++i)
        if (Entity* c = e->children.data[i])
            c->RenderGroup = GunPass;
    if (Model* m = e->AsModel(); m && m->mesh)
    {
        m->mesh->meshClass = GunPass;
        // The gun is drawn over everything: no occlusion query hides it.
        m->ReleaseQuery();
        m->mesh->RebuildShaders();
    }
    return 0;
}

// Each channel goes through (c / 255) · 255 in single precision and keeps
// the low byte of its integer part: 0 to 255 come through, fractions are
// cut off, nothing is clamped.
uint32_t AmbientChannel(float c)
{
    const float scaled = c * 0.003921569f * 255.0f;
    return uint32_t(LuaNumberToInt32(lua_Number(scaled))) & 0xFFu;
}

int SetAmbient(lua_State* L)
{
    auto [e, on, r, g, b] = ReadArgs<Handle, Bool<false>, Float<>, Float<>, Float<>>(L);
    if (e)
        e->SetEnvironmentAmbient(on, 0xFF000000u | AmbientChannel(r) << 16 | AmbientChannel(g) << 8 |
                                         AmbientChannel(b));
    return 0;
}

int SetShadow(lua_State* L)
{
    auto [e, on, second, distance] = ReadArgs<Handle, Bool<false>, Bool<false>, Float<-1>>(L);
    if (!e)
        return 0;
    e->EnableShadow(on, second);
    e->SetShadowDistance(distance);
    return 0;
}

int AddLight(lua_State* L)
{
    auto [e, light] = ReadArgs<Handle, Arg::Kind<EntityKindLight>>(L);
    if (e && light)
        e->AddLight(light->AsLight());
    return 0;
}

int ResetLights(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    if (e)
        e->ResetLights();
    return 0;
}

int RenderBBox(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    if (e)
        e->RenderLocalBoundingBox(-1);
    return 0;
}

// The particle effects among the entity's direct children reset their
// emitters' previous positions at their next move (a jump, not a sweep).
int UpdatePart(lua_State* L)
{
    auto [e] = ReadArgs<Handle>(L);
    if (!e)
        return 0;
    for (int i = 0; i < e->children.count; ++i)
        if (ParticleEffect* fx = e->children.data[i] ? e->children.data[i]->AsParticleFx() : nullptr)
            fx->jumpPending = 1;
    return 0;
}

// The item breaks into the package's pieces; the result is the handle of
// the piece named by argument 7 (or 0), nil when there is nothing that
// can break.
int ExplodeItem(lua_State* L)
{
    auto [e, package, a, b, lifetime, scale, wanted, first, second, offset] =
        ReadArgs<Handle, Arg::Name, Float<>, Float<>, Float<30>, Float<1>, Arg::Text, Bool<false>,
                 Bool<false>, Arg::Vec<>>(L);
    World* w = GEngine ? GEngine->world : nullptr;
    if (!e || !e->GetPO() || !w)
        return PushArgs(L, nullptr);
    return PushArgs(L, w->ExplodeItem(e, package, a, b, lifetime, scale, first, wanted, offset, second));
}

// Only world meshes can be damaged: the item is swapped for the named
// mesh of the package. The new mesh's handle, or 0.
int DamageItem(lua_State* L)
{
    auto [e, package, mesh] = ReadArgs<Arg::Kind<EntityKindWorldMesh>, Arg::Name, Arg::Name>(L);
    World* w = GEngine ? GEngine->world : nullptr;
    if (!e || !e->GetPO() || !w)
        return PushArgs(L, 0);
    WorldMesh* damaged = w->DamageItem(e->AsMesh(), package, mesh);
    return PushArgs(L, damaged ? int(ScriptEntityHandle(damaged)) : 0);
}

luaL_Reg const kENTITYRender[] = {
    {"PortalVisibilityTest", PortalVisibilityTest},
    {"ReloadTextures", ReloadTextures},
    {"Tick", Tick},
    {"Draw", Draw},
    {"IsVisible", IsVisible},
    {"IsDrawEnabled", IsDrawEnabled},
    {"EnableDraw", EnableDraw},
    {"EnableAlwaysVisible", EnableAlwaysVisible},
    {"EnableTick", EnableTick},
    {"EnableDemonic", EnableDemonic},
    {"EnableGunPass", EnableGunPass},
    {"SetAmbient", SetAmbient},
    {"SetShadow", SetShadow},
    {"AddLight", AddLight},
    {"ResetLights", ResetLights},
    {"RenderBBox", RenderBBox},
    {"UpdatePart", UpdatePart},
    {"ExplodeItem", ExplodeItem},
    {"DamageItem", DamageItem},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYRenderLibrary() { return kENTITYRender; }

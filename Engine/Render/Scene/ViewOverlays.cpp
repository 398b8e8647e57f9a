// The view's debug overlays, drawn with the line renderer over the
// finished world: the boxes of what the last visibility walk found, and
// the zones, portals and anti-portals with their state in that walk.

#include "Render/Scene/View.h"

#include "Entities/Light.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/SceneRender.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// The in-eye-zone and elsewhere colours are picked by LinkedInto. RenderBoxes and RenderLightBoxes
// share the light pair, so a light keeps its colour whichever of them draws it.
constexpr uint32_t kEntityInEyeZone = 0x3355ff;
constexpr uint32_t kEntityElsewhere = 0xff0000;
constexpr uint32_t kLightInEyeZone = 0xa1ffa1;
constexpr uint32_t kLightElsewhere = 0x33ff55;
constexpr uint32_t kZoneEntered = 0x0000ff;
constexpr uint32_t kZoneNotEntered = 0x000080;
constexpr uint32_t kPortalOfEyeZone = 0xff00aa;
constexpr uint32_t kPortalPassed = 0x00ff00;
constexpr uint32_t kPortalOther = 0x008000;
constexpr uint32_t kTranslucentZones = 16;
constexpr uint32_t kAntiPortals = 0x101000;
constexpr uint32_t kPointLightSphere = 0xff5555;

// Whether the entity is linked into the zone's entity list.
bool LinkedInto(Entity const* entity, Zone const* zone)
{
    // The zone's ListIndex picks one slot of the entity's link array, so membership takes a single
    // compare instead of a list walk. The range test must come before that array access. A null
    // eye zone gives false, which puts everything in the elsewhere colour.
    if (!entity || !zone || zone->ListIndex < 0 || zone->ListIndex >= Entity::MaxZoneLinks)
        return false;
    return entity->zoneLinks[zone->ListIndex].zone == zone;
}

// The matrices and state of the box overlays; null without a device.
GraphicsDevice* BeginBoxes(Viewport const& viewport)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!device)
        return nullptr;
    // WorldBox corners are already in world space, so the world matrix has to be identity or the
    // boxes would be moved a second time.
    device->SetWorldMatrix(&GIdentityMatrix);
    device->SetViewMatrix(&viewport.ViewMatrix);
    device->SetProjectionMatrix(&viewport.ProjectionMatrix);
    RenderStateBlock state;
    state.Flags = StateDepthTest | StateDepthWrite | StateColorWrite;
    state.Blend = BlendNone;
    state.Cull = 1;
    device->SetRenderState(&state);
    return g;
}
} // namespace

void View::RenderBoxes(SceneRender* s)
{
    // The scene is tested before BeginBoxes so that a null one leaves the device's matrices and
    // render state untouched.
    GraphicsDevice* g = s ? BeginBoxes(MainViewport) : nullptr;
    if (!g)
        return;
    LineRender& lines = g->lineRender;
    for (int i = 0; i < s->visibleCount; ++i)
        if (Entity* e = s->visible[i].entity)
            lines.DrawBox(e->WorldBox, LinkedInto(e, s->eyeZone) ? kEntityInEyeZone : kEntityElsewhere);
    for (int i = 0; i < s->lightCount; ++i)
        if (Light* l = s->lights[i].light)
            lines.DrawBox(l->WorldBox, LinkedInto(l, s->eyeZone) ? kLightInEyeZone : kLightElsewhere);
}

void View::RenderZones(SceneRender* s)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!device || !s || !world)
        return;
    // Unlike BeginBoxes, this sets only the world matrix; the view, projection and render state
    // are not set here.
    device->SetWorldMatrix(&GIdentityMatrix);
    LineRender& lines = g->lineRender;
    for (int i = 0; i < world->zones.count; ++i)
        if (Zone* z = world->zones[i])
            lines.DrawBox(z->Box, (z->Flags & Zone::FlagDrawn) ? kZoneEntered : kZoneNotEntered);
    for (int i = 0; i < world->portals.count; ++i)
    {
        Portal* p = world->portals[i];
        if (!p)
            continue;
        bool eye = false;
        // The search stops at the first match. Testing eyeZone first keeps a null entry in the
        // portal's list from matching a null eye zone.
        for (int k = 0; k < p->Zones.count && !eye; ++k)
            eye = s->eyeZone && p->Zones[k] == s->eyeZone;
        // Touching the eye zone outranks having been passed, so a passed portal of the eye zone
        // still gets the eye-zone colour.
        const uint32_t colour = eye ? kPortalOfEyeZone : (p->Flags & Portal::FlagPassed) ? kPortalPassed : kPortalOther;
        lines.DrawPoly(p->Polygon, colour);
    }
    lines.DrawTranslucentZones(world->zones, kTranslucentZones);
    lines.DrawAntiPortals(world->antiPortals, kAntiPortals);
}

// Repeats the light half of RenderBoxes and adds a sphere of the light's radius for point lights.
void View::RenderLightBoxes(SceneRender* s)
{
    GraphicsDevice* g = s ? BeginBoxes(MainViewport) : nullptr;
    if (!g)
        return;
    LineRender& lines = g->lineRender;
    for (int i = 0; i < s->lightCount; ++i)
    {
        Light* l = s->lights[i].light;
        if (!l)
            continue;
        lines.DrawBox(l->WorldBox, LinkedInto(l, s->eyeZone) ? kLightInEyeZone : kLightElsewhere);
        if (l->GetType() == Light::TypePoint)
        {
            // The sphere sits at the box's midpoint: corners (0,0,0) and (4,2,6) give (2,1,3).
            const Vector centre = (l->WorldBox.min + l->WorldBox.max) * 0.5f;
            lines.DrawSphere(l->GetRadius(), kPointLightSphere, &centre, true);
        }
    }
}

Vector View::GetBatchSizeColor(int n)
{
    // Each band starts from 0.5 and has its own scale, which keeps the channel below 1 at the
    // band's top: 299 gives about 0.998, then 300 restarts at 0.8 with two channels.
    if (n <= 299)
        return Vector(float(n) * 0.0016666667f + 0.5f, 0, 0);
    if (n <= 499)
    {
        const float c = float(n) * 0.001f + 0.5f;
        return Vector(c, c, 0);
    }
    // This band uses the same two channels as the one before it, so the colour alone does not
    // separate them: 400 and 800 both give 0.9.
    if (n <= 999)
    {
        const float c = float(n) * 0.0005f + 0.5f;
        return Vector(c, c, 0);
    }
    // Here 1000 gives 0.53125 and 15999 just under 1; from 16000 up the colour is constant.
    if (n <= 15999)
        return Vector(0, float(n) * 0.00003125f + 0.5f, 0);
    return Vector(0, 0.75f, 0.75f);
}

void View::RenderPathfinder()
{
    if (!world)
        return;
    // The two option bits become plain 0 or 1 arguments, and with both clear neither pathfinder is
    // drawn.
    const int waypoints = (Flags & FlagPathOptionA) ? 1 : 0, floors = (Flags & FlagPathOptionB) ? 1 : 0;
    if (!waypoints && !floors)
        return;
    // Just one of the two pathfinders is drawn per call, with the same options either way.
    if (Flags & FlagSecondGenerationWaypoints)
        world->pathfinder2.Render(waypoints, floors);
    else
        world->pathfinder.Render(waypoints, floors);
}

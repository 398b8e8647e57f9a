/*
 * Decides what a viewport draws in a frame and which zones can see each other. Occlude starts a
 * new frame stamp, resets the lists and feeds entities to Classify, either zone by zone through
 * the portals or from the world's whole entity list, and then sorts what was found. Anti-portals
 * become shadow volumes cast from the eye, which hide entities, portals and other anti-portals.
 * The negative side of a plane is the inside throughout. EntityVisible and the PVS functions work
 * without the viewport: one answers for a single point, the others fill the zones' lists of
 * visible zones.
 */
#include "Render/Scene/SceneRender.h"

#include "Core/System/Refusals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
constexpr float kTolerance = 0.001f;
constexpr uint32_t kFarCornerFlag = 0x4000000;

void CentreAndHalf(BoundingBox const& box, Vector& c, Vector& h)
{
    c = (box.min + box.max) * 0.5f;
    h = (box.max - box.min) * 0.5f;
}

// The mean of a convex polygon's vertices lies within the polygon, which makes it fit as the inner
// point for EdgePlane.
Vector Centroid(ConvexPolygon const& p)
{
    Vector c(0, 0, 0);
    const int n = p.UsedVerts();
    for (int i = 0; i < n; ++i)
        c += p.verts[i];
    return n > 0 ? c * (1.0f / float(n)) : c;
}

// The plane through the point and an edge, turned so that the inner point
// lies inside (negative side). The windings of portals and occluders differ
// between the ways they were built, so the orientation is taken from a
// point known to be inside rather than from the vertex order.
Plane EdgePlane(Vector const& eye, Vector const& a, Vector const& b, Vector const& inner)
{
    Vector n = Cross(a - eye, b - eye);
    // An edge in line with the eye gives almost no cross product; it stays unscaled, because
    // dividing by a length near 0 would blow it up.
    if (n.Length() > 1e-7f)
        n.Normalize();
    Plane p(n, Dot(n, eye));
    if (p.Distance(inner) > 0.0f)
        p = Plane(-p.a, -p.b, -p.c, -p.d);
    return p;
}

int BoxTest(ConvexVolumeResizable const& v, Vector const& c, Vector const& h) { return ConvexVolumeBoxTest(v, c, h); }

bool TestBox(Frustum const& f, Vector const& c, Vector const& h) { return f.TestBox(BoundingBox(c - h, c + h)); }

} // namespace

// Gives 0 for outside, 1 for crossing and 2 for wholly inside; r is the reach of the box along the
// plane's normal. For the plane x = 5 and half size 2, a centre at x = 8 has distance 3, more than
// 2, so 0; at x = 4 it is -1, so 1; at x = 2 it is -3 and the result stays 2. A volume without
// planes gives 2. A box past a corner that is outside no single plane does not give 0.
int ClassifyBox(ConvexVolume const& volume, Vector const& c, Vector const& h)
{
    int result = 2;
    for (int i = 0; i < volume.UsedPlanes(); ++i)
    {
        Plane const& p = volume.planes[i];
        const float dist = p.Distance(c);
        const float r = std::fabs(p.a) * h.x + std::fabs(p.b) * h.y + std::fabs(p.c) * h.z;
        if (dist > r)
            return 0;
        if (dist > -r)
            result = 1;
    }
    return result;
}

SceneRender::SceneRender(Viewport* v) : viewport(v) {}

// Compares stamps, so a new stamp makes the marks of earlier walks stale without touching the
// entities.
bool SceneRender::IsVisible(Entity const* entity) const { return entity && entity->visibleFrame == frameStamp; }

bool SceneRender::ShadowsOn() const
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g && g->ShadowLevel > 0;
}

// The first zone in list order that contains the eye wins; null makes Occlude go through the whole
// entity list instead.
Zone* SceneRender::GetEyeZone() const
{
    if (!world || !viewport)
        return nullptr;
    const Vector eye = viewport->EyePosition;
    for (int i = 0; i < world->zones.count; ++i)
        if (Zone* z = world->zones[i]; z && z->PointTest(eye))
            return z;
    return nullptr;
}

// View depth of the nearest box corner: on each axis the side is taken that makes the sum smaller.
// Looking along +z from z = 2, a box from z = 5 to 8 gets 3. A world mesh with the far corner flag
// takes the opposite corner and gets 6.
float SceneRender::DepthKey(Entity const* e) const
{
    Matrix const& m = viewport->ViewMatrix;
    const float a[3] = {m.m[0][2], m.m[1][2], m.m[2][2]};
    const bool far = e->Kind == EntityKindWorldMesh && (e->Flags & kFarCornerFlag);
    const float lo[3] = {e->WorldBox.min.x, e->WorldBox.min.y, e->WorldBox.min.z};
    const float hi[3] = {e->WorldBox.max.x, e->WorldBox.max.y, e->WorldBox.max.z};
    float key = m.m[3][2];
    for (int i = 0; i < 3; ++i)
    {
        const bool useMax = (a[i] < 0.0f) != far;
        key += a[i] * (useMax ? hi[i] : lo[i]);
    }
    return key;
}

bool SceneRender::PushVisible(Entity* entity, float key)
{
    if (visibleCount >= MaxVisible)
    {
        // Only the first drop since the last Occlude is logged, as that is where the counter
        // returns to 0.
        if (droppedVisible++ == 0)
            GLog.Print("Scene: more than %d visible entities; the rest are not drawn this frame\n", MaxVisible);
        return false;
    }
    visible[visibleCount++] = {entity, key};
    return true;
}

void SceneRender::CastersFull()
{
    // Said once: the list is full every frame while the scene stays so.
    if (casterOverflowTold)
        return;
    casterOverflowTold = true;
    ReportRefusal("WARNING more than %d shadow casters in view: the rest cast no shadow\n", MaxCasters);
}

// Serves entities already found visible, so no volume test is made. The caster stamp is separate
// from the visible stamp and keeps an entity from being listed twice in a frame.
void SceneRender::PushCaster(Entity* entity, float key)
{
    if (!ShadowsOn() || !entity->castShadow || entity->casterFrame == frameStamp)
        return;
    if (casterCount >= MaxCasters)
        return CastersFull();
    entity->casterFrame = frameStamp;
    casters[casterCount++] = {entity, key};
}

// Takes entities outside the view whose shadow may still fall into it. The volume is optional:
// with null, a world mesh or model not yet listed goes in while there is room. Whether shadows are
// on and the entity casts one is checked by Classify, not here.
bool SceneRender::InsertShadowCaster(ConvexVolume const* volume, Entity* entity, float key)
{
    if (!entity || (entity->Kind != EntityKindWorldMesh && entity->Kind != EntityKindModel))
        return false;
    if (entity->casterFrame == frameStamp)
        return false;
    if (casterCount >= MaxCasters)
    {
        CastersFull();
        return false;
    }
    Vector c, h;
    CentreAndHalf(entity->WorldBox, c, h);
    if (volume && ClassifyBox(*volume, c, h) == 0)
        return false;
    entity->casterFrame = frameStamp;
    casters[casterCount++] = {entity, key};
    return true;
}

bool SceneRender::InsertEntity(Entity* entity, Plane const& plane, int cornerMask)
{
    if (!entity)
        return false;
    BoundingBox const& b = entity->WorldBox;
    // Bits 1, 2 and 4 pick the maximum on x, y and z: mask 5 gives (max.x, min.y, max.z). The key
    // is the signed distance of that corner from the plane.
    const Vector corner(cornerMask & 1 ? b.max.x : b.min.x, cornerMask & 2 ? b.max.y : b.min.y,
                        cornerMask & 4 ? b.max.z : b.min.z);
    return PushVisible(entity, plane.Distance(corner));
}

// Replaces the keys by view depth for the present view matrix; casters and lights come from
// Classify with squared distances. Nothing is sorted here, so the lists keep their order even
// where the new keys disagree with it.
void SceneRender::UpdateDistanceFromCam(bool castersOnly)
{
    if (!viewport)
        return;
    for (int i = 0; i < casterCount; ++i)
        if (Entity* e = casters[i].entity)
            casters[i].key = e->viewDepth = DepthKey(e);
    if (castersOnly)
        return;
    for (int i = 0; i < visibleCount; ++i)
        if (Entity* e = visible[i].entity)
            visible[i].key = e->viewDepth = DepthKey(e);
    for (int i = 0; i < lightCount; ++i)
        if (Light* l = lights[i].light)
            lights[i].key = l->viewDepth = DepthKey(l);
}

// A box is hidden only when one single volume holds it completely; two volumes that cover half of
// it each do not hide it. The occluders gathered along the portal chain count only in a portal
// walk, the local list in both kinds of walk.
bool SceneRender::Hidden(Vector const& c, Vector const& h, WalkState const& state) const
{
    if (state.portalWalk)
        for (int i = 0; i < activeOccluders.count; ++i)
            if (BoxTest(*activeOccluders[i], c, h) == 2)
                return true;
    if (state.localList)
        for (int i = 0; i < state.localList->count; ++i)
        {
            AntiPortal* ap = (*state.localList)[i];
            if (ap->OcclusionVolume && BoxTest(*ap->OcclusionVolume, c, h) == 2)
                return true;
        }
    return false;
}

// Tests run in the order flags, frustum, screen size, occluders. A rejected entity gets no visible
// stamp, so when another zone brings it up again under other occluders it is tested anew, while
// one already visible returns at once.
void SceneRender::Classify(Entity* e, WalkState const& state)
{
    if (!e || (e->Flags & EntityFlagNoDraw) || e->visibleFrame == frameStamp)
        return;
    const Vector eye = viewport->EyePosition;
    Vector c, h;
    CentreAndHalf(e->WorldBox, c, h);
    if (e->Flags & EntityFlagAlwaysVisible)
    {
        e->visibleFrame = frameStamp;
        e->viewDepth = DepthKey(e);
        PushVisible(e, e->viewDepth);
        PushCaster(e, (c - eye).LengthSquared());
        return;
    }
    const float S = (c - eye).LengthSquared();
    if (e->Kind == EntityKindLight)
    {
        Light* light = static_cast<Light*>(e);
        const float R = light->GetRadius();
        // With the eye inside the light's radius the light reaches the viewer whichever way the
        // view points, so the culling tests are skipped.
        if (S > R * R)
        {
            // A sphere test in place of the box test: the light goes only if its whole radius lies
            // outside one plane.
            for (int i = 0; i < state.frustum->UsedPlanes(); ++i)
                if (state.frustum->planes[i].Distance(c) > R)
                    return;
            if (S > distanceLimit)
            {
                Entity::ScreenRect const& r = e->GetScreenRect(viewport->WorldToScreen, int(frameStamp));
                // Half the width times half the height, so a rectangle of 2 by 2 counts as 1. A
                // light is dropped only below 0.4 of the limit used for other entities.
                const float area = (r.maxX - r.minX) * 0.5f * (r.maxY - r.minY) * 0.5f;
                if (area < 0.4f * areaLimit)
                    return;
            }
            if (Hidden(c, h, state))
                return;
        }
        if (lightCount >= MaxLights)
        {
            if (droppedLights++ == 0)
                GLog.Print("Scene: more than %d visible lights; the rest are not drawn this frame\n", MaxLights);
            return;
        }
        lights[lightCount++] = {light, S};
        e->visibleFrame = frameStamp;
        return;
    }
    if (!state.frustum->TestBox(e->WorldBox))
    {
        if (ShadowsOn() && e->castShadow)
            InsertShadowCaster(state.casterVolume, e, S);
        return;
    }
    if (S > distanceLimit)
    {
        Entity::ScreenRect const& r = e->GetScreenRect(viewport->WorldToScreen, int(frameStamp));
        const float area = (r.maxX - r.minX) * 0.5f * (r.maxY - r.minY) * 0.5f;
        if (area < areaLimit)
            return;
    }
    if (Hidden(c, h, state))
        return;
    e->visibleFrame = frameStamp;
    e->viewDepth = DepthKey(e);
    PushVisible(e, e->viewDepth);
    PushCaster(e, S);
    if (e->reflect)
    {
        if (reflectiveCount < MaxReflective)
        {
            reflective[reflectiveCount] = e->Kind == EntityKindWorldMesh ? static_cast<WorldMesh*>(e) : nullptr;
            reflectiveIds[reflectiveCount] = e->Id;
            reflectiveEntities[reflectiveCount] = static_cast<const void*>(e);
        }
        // Counts on past the size of the arrays, so it can exceed the number of filled places; a
        // reader of the arrays has to stop at MaxReflective.
        ++reflectiveCount;
    }
}

// Fills the list with the anti-portals worth testing, nearest first. One that lies wholly inside a
// volume already active, or inside that of a nearer anti-portal, is left out: its own shadow from
// the same eye falls within the larger one and would hide nothing more.
void SceneRender::CollectAntiPortals(DynamicArray<AntiPortal*> const& source, Frustum const& frustum,
                                     DynamicArray<AntiPortal*>& list)
{
    const Vector eye = viewport->EyePosition;
    std::vector<std::pair<float, AntiPortal*>> ordered;
    for (int i = 0; i < source.count; ++i)
    {
        AntiPortal* ap = source[i];
        if (!ap || !ap->IsEnabled() || !frustum.TestBox(ap->Box))
            continue;
        Vector c, h;
        CentreAndHalf(ap->Box, c, h);
        bool skip = false;
        for (int k = 0; k < activeOccluders.count && !skip; ++k)
            skip = activeOccluders[k] == ap->OcclusionVolume || BoxTest(*activeOccluders[k], c, h) == 2;
        if (skip)
            continue;
        const float d = (c - eye).Length();
        // upper_bound places a new entry behind those of equal distance, so ties keep the order of
        // the source list.
        auto at = std::upper_bound(ordered.begin(), ordered.end(), d,
                                   [](float v, std::pair<float, AntiPortal*> const& p) { return v < p.first; });
        ordered.insert(at, {d, ap});
    }
    for (size_t i = 0; i < ordered.size(); ++i)
    {
        AntiPortal* ap = ordered[i].second;
        // Built when first needed and kept on the anti-portal for later walks, until Occlude finds
        // that the eye has moved.
        if (!ap->OcclusionVolume)
        {
            ap->OcclusionVolume = new ConvexVolumeResizable;
            CreateAntiportalVolume(*ap, *ap->OcclusionVolume);
        }
        // Only farther anti-portals are tested against the nearer volume. After an erase j stays
        // where it is, because the next element has moved into its place.
        for (size_t j = i + 1; j < ordered.size();)
        {
            Vector c, h;
            CentreAndHalf(ordered[j].second->Box, c, h);
            if (BoxTest(*ap->OcclusionVolume, c, h) == 2)
                ordered.erase(ordered.begin() + long(j));
            else
                ++j;
        }
    }
    for (auto const& p : ordered)
        list.Add(p.second);
}

// The order counts: outdated occlusion volumes go first, then stamp and lists are renewed, and
// only then does a walk run. Without a world the lists stay empty.
void SceneRender::Occlude(bool usePortals, bool noAntiPortals)
{
    if (!viewport)
        return;
    const Vector eye = viewport->EyePosition;
    // The volumes are cast from the eye's position, so they hold while it stays the same; merely
    // turning the view keeps them.
    if (world && (eye.x != lastEye.x || eye.y != lastEye.y || eye.z != lastEye.z))
        for (int i = 0; i < world->antiPortals.count; ++i)
            if (AntiPortal* ap = world->antiPortals[i]; ap && ap->OcclusionVolume)
            {
                delete ap->OcclusionVolume;
                ap->OcclusionVolume = nullptr;
            }
    lastEye = eye;
    frameStamp = frameStamp >= StampWrap ? 1 : frameStamp + 1;
    visibleCount = casterCount = lightCount = reflectiveCount = 0;
    droppedVisible = droppedLights = 0;
    eyeZone = GetEyeZone();
    if (!world)
        return;

    Frustum frustum;
    frustum.SetFromMatrix(viewport->WorldToScreen);
    // The walk only sets the drawn and passed flags, so the marks of the previous frame have to be
    // cleared before it.
    for (int i = 0; i < world->zones.count; ++i)
        if (world->zones[i])
            world->zones[i]->Flags &= uint8_t(~Zone::FlagDrawn);
    for (int i = 0; i < world->portals.count; ++i)
        if (world->portals[i])
            world->portals[i]->Flags &= uint8_t(~Portal::FlagPassed);

    // Nearer than this nothing is dropped for its size. A far plane of 100 gives 50, kept as 2500
    // to compare with squared distances; one of 1000 is capped at 70, kept as 4900.
    const float d = std::min(viewport->FarPlane * 0.5f, 70.0f);
    distanceLimit = d * d;
    const float w = float(std::max(viewport->Width, 1)), hgt = float(std::max(viewport->Height, 1));
    // At 1920 by 1080 this is 81 / 2073600, about 0.000039. Raising width and height to at least 1
    // keeps an empty viewport from dividing by 0.
    areaLimit = 81.0f / (w * hgt);

    if (eyeZone && usePortals)
    {
        RecursiveWalkPortals(nullptr, eyeZone, viewport->ViewFrustum, viewport->LightFrustum, noAntiPortals);
    }
    else
    {
        // A walk volume, when set, takes the place of the frustum in this branch only; the portal
        // walk builds its frustum from the matrix.
        Frustum const& volume = walkVolume ? *walkVolume : frustum;
        DynamicArray<AntiPortal*> list;
        if (!noAntiPortals)
            CollectAntiPortals(world->antiPortals, volume, list);
        WalkState state{&volume, &list, viewport->LightFrustum ? viewport->LightFrustum : &viewport->ViewFrustum,
                        false};
        for (Entity* e = world->firstEntity; e; e = e->Next)
            Classify(e, state);
    }
    // Smallest key first. The sort is stable, so entities with equal keys keep the order in which
    // the walk found them.
    std::stable_sort(visible, visible + visibleCount,
                     [](EntityPair const& a, EntityPair const& b) { return a.key < b.key; });
    std::stable_sort(lights, lights + lightCount, [](LightPair const& a, LightPair const& b) { return a.key < b.key; });
}

// A zone is marked as walked only while it is on the current chain. Going from A through B back to
// A is thus stopped, while C can be entered both from A and from B, each time with another clip
// volume and other occluders. The clip volume narrows from portal to portal and decides which
// portals are passed; the entities of a zone are tested against the full view frustum.
void SceneRender::RecursiveWalkPortals(Portal const* from, Zone* zone, ConvexVolume const& clip,
                                       ConvexVolume const* casterVolume, bool noAntiPortals)
{
    if (!zone || (zone->Flags & Zone::FlagWalked))
        return;
    zone->Flags |= Zone::FlagWalked | Zone::FlagDrawn;
    Frustum frustum;
    frustum.SetFromMatrix(viewport->WorldToScreen);
    DynamicArray<AntiPortal*> list;
    if (!noAntiPortals)
        CollectAntiPortals(zone->AntiPortals, frustum, list);

    WalkState state{&frustum, &list, casterVolume, true};
    for (Entity* e = zone->FirstEntity; e; e = zone->NextEntity(e))
        Classify(e, state);

    const Vector eye = viewport->EyePosition;
    for (int i = 0; i < zone->Portals.count; ++i)
    {
        Portal* portal = zone->Portals[i];
        if (!portal || portal == from || !portal->IsEnabled())
            continue;
        Vector c, h;
        CentreAndHalf(portal->Box, c, h);
        // An axis-aligned portal is flat and its box has no thickness; each half extent is raised
        // to at least 0.05, so that the tests below work on a box with some volume.
        h = Vector(std::max(h.x, 0.05f), std::max(h.y, 0.05f), std::max(h.z, 0.05f));
        if (!TestBox(frustum, c, h))
            continue;
        bool hidden = false;
        for (int k = 0; k < activeOccluders.count && !hidden; ++k)
            hidden = BoxTest(*activeOccluders[k], c, h) == 2;
        // The eye's distance from the portal's plane, taken from the world's plane list or else
        // from the polygon. With neither it stays 0, and the portal is handled like one the eye
        // stands in.
        float distance = 0.0f;
        if (portal->PlaneIndex >= 0 && portal->PlaneIndex < world->planes.count)
            distance = std::fabs(world->planes[portal->PlaneIndex].Distance(eye));
        else if (portal->Polygon.UsedVerts() >= 3)
        {
            const Vector n = portal->Polygon.GetNormal();
            distance = std::fabs(Dot(n, eye - portal->Polygon.verts[0]));
        }
        int pushed = 0;
        // Closer than 0.1 the planes through the eye and the portal's edges degenerate, so the
        // polygon tests are skipped and the clip volume is handed on unchanged.
        if (!hidden && distance > 0.1f)
        {
            ConvexPolygon copy = portal->Polygon;
            ClipPolygon(copy, clip);
            for (int k = 0; k < list.count; ++k)
            {
                ConvexVolumeResizable* v = list[k]->OcclusionVolume;
                if (!v)
                    continue;
                const int t = BoxTest(*v, c, h);
                if (t == 2)
                {
                    hidden = true;
                    break;
                }
                // An occluder that covers the portal only in part stays active for the whole walk
                // behind it, where it may hide things completely.
                if (t == 1)
                {
                    activeOccluders.Add(v);
                    ++pushed;
                }
            }
            // Several occluders may cover the portal together although none of them does so alone.
            if (!hidden && activeOccluders.count > 0 && !CutPortalPolygonWithAntiPortalVolumes(copy, activeOccluders))
                hidden = true;
        }
        if (!hidden)
        {
            ConvexVolume next;
            bool walk = true;
            if (distance > 0.1f)
            {
                CreatePortalVolume(clip, *portal, next);
                // No planes means that nothing of the portal was left inside the clip volume.
                walk = next.count > 0;
            }
            else
                next = clip;
            if (walk)
            {
                portal->Flags |= Portal::FlagPassed;
                for (int z = 0; z < portal->Zones.count; ++z)
                    if (portal->Zones[z] && portal->Zones[z] != zone)
                        RecursiveWalkPortals(portal, portal->Zones[z], next, casterVolume, noAntiPortals);
            }
        }
        // Takes off exactly what this portal added, also when the loop above broke off early, so
        // the next portal starts with the occluders of the chain that led to this zone.
        for (int k = 0; k < pushed; ++k)
            activeOccluders.RemoveLast();
    }
    zone->Flags &= uint8_t(~Zone::FlagWalked);
}

// Cuts the polygon in place by one plane after the other. A Split result of 3 leaves it whole, 2
// means that nothing is inside, and otherwise the inside piece goes on to the next plane. After
// false the polygon may be partly cut. skipPlane leaves out the plane of that index; -1 leaves out
// none.
bool SceneRender::ClipPolygon(ConvexPolygon& polygon, ConvexVolume const& volume, int skipPlane)
{
    for (int i = 0; i < volume.UsedPlanes(); ++i)
    {
        if (i == skipPlane)
            continue;
        if (polygon.UsedVerts() < 3)
            return false;
        ConvexPolygon outside, inside;
        const int r = polygon.Split(volume.planes[i], outside, inside, kTolerance);
        if (r == 3)
            continue;
        if (r == 2)
            return false;
        if (inside.UsedVerts() < 3)
            return false;
        polygon = inside;
    }
    return polygon.UsedVerts() >= 3;
}

// Builds the region seen from the eye through the clipped portal: the portal's plane, planes
// through the eye and the edges, and the far plane. The count is zeroed first, so an early return
// leaves a volume without planes, which the walk takes as nothing to enter.
void SceneRender::CreatePortalVolume(ConvexVolume const& clip, Portal const& portal, ConvexVolume& out) const
{
    out.count = 0;
    const Vector eye = viewport->EyePosition;
    ConvexPolygon poly = portal.Polygon;
    // Compares addresses, because Occlude starts the walk with the view frustum itself. Its near
    // plane is then left out of the clipping: a portal between the eye and the near plane still
    // shows what lies behind it.
    const bool viewVolume = &clip == static_cast<ConvexVolume const*>(&viewport->ViewFrustum);
    if (!ClipPolygon(poly, clip, viewVolume ? Frustum::Near : -1))
        return;
    Plane p;
    if (world && portal.PlaneIndex >= 0 && portal.PlaneIndex < world->planes.count)
        p = world->planes[portal.PlaneIndex];
    else
    {
        const Vector n = poly.GetNormal();
        p = Plane(n, Dot(n, poly.verts[0]));
    }
    // Turned so that the eye is on the outside, which makes the volume begin only behind the
    // portal.
    if (p.Distance(eye) < 0.0f)
        p = Plane(-p.a, -p.b, -p.c, -p.d);
    out.planes[out.count++] = p;
    // Every plane of the volume must fit: a clipped polygon of more edges
    // than that keeps the planes of its first edges, which leaves the
    // volume larger (some hidden things may be drawn, nothing visible is
    // lost).
    const int n = poly.UsedVerts();
    // Two places stay free, for the portal's plane added above and the far plane added below.
    const int edges = std::min(n, ConvexVolume::MaxPlanes - 2);
    const Vector inner = Centroid(poly);
    for (int i = 0; i < edges; ++i)
        out.planes[out.count++] = EdgePlane(eye, poly.verts[i], poly.verts[(i + 1) % n], inner);
    if (viewport->ViewFrustum.UsedPlanes() > Frustum::Far)
        out.planes[out.count++] = viewport->ViewFrustum.planes[Frustum::Far];
}

// Builds the shadow that the anti-portal casts from the eye. The planes of the triangles facing
// the eye close it in front, the planes through the eye and the silhouette edges close it at the
// sides. It has no back, so whatever lies behind the anti-portal within those sides counts as
// inside.
void SceneRender::CreateAntiportalVolume(AntiPortal& ap, ConvexVolumeResizable& out) const
{
    out.Clear();
    const Vector eye = viewport->EyePosition;
    const int triangles = std::min(ap.Indices.count / 3, ap.Planes.planes.count);
    if (ap.TriangleBytes.count < triangles)
        ap.TriangleBytes.Resize(triangles);
    Vector centre(0, 0, 0);
    for (int i = 0; i < ap.Points.count; ++i)
        centre += ap.Points[i];
    if (ap.Points.count > 0)
        centre = centre * (1.0f / float(ap.Points.count));
    for (int t = 0; t < triangles; ++t)
    {
        // Triangles in one plane share the answer of the first of them. If triangles 0 and 1 form
        // a flat quad and TrianglePlanes[1] is 0, triangle 1 copies the byte and the plane is
        // added once.
        const int first = t < ap.TrianglePlanes.count ? ap.TrianglePlanes[t] : t;
        if (first != t && first >= 0 && first < t)
        {
            ap.TriangleBytes[t] = ap.TriangleBytes[first];
            continue;
        }
        Plane const& p = *ap.Planes.planes[t];
        const bool faces = p.Distance(eye) >= 0.0f;
        ap.TriangleBytes[t] = faces ? 1 : 0;
        if (faces)
            out.AddPlane(p);
    }
    for (int t = 0; t < triangles; ++t)
    {
        if (!ap.TriangleBytes[t])
            continue;
        for (int j = 0; j < 3; ++j)
        {
            const int edge = t * 3 + j;
            const int other = edge < ap.Adjacency.count ? ap.Adjacency[edge] : -1;
            // An edge between two facing triangles lies within the outline and gets no plane; one
            // whose neighbour is absent or turned away is silhouette. This reads the bytes of
            // later triangles too, so the loop above must have finished.
            if (other >= 0 && other < triangles && ap.TriangleBytes[other])
                continue;
            // Corner j and the one after it, wrapping round: for triangle 2 and j = 2 these are
            // entries 8 and 6.
            const int a = ap.Indices[t * 3 + j], b = ap.Indices[t * 3 + (j + 1) % 3];
            if (a >= ap.Points.count || b >= ap.Points.count)
                continue;
            out.AddPlane(EdgePlane(eye, ap.Points[a], ap.Points[b], centre));
        }
    }
}

// Gives true if some part of the polygon lies outside all the volumes. Each fragment carries the
// index of the next volume to test; what a volume covers is dropped, what sticks out goes on the
// stack for the volume after it. With one volume over the left half and another over the right,
// the first leaves the right half, the second covers that, the stack runs empty and the result is
// false.
bool SceneRender::CutPortalPolygonWithAntiPortalVolumes(ConvexPolygon polygon,
                                                        DynamicArray<ConvexVolumeResizable*> const& volumes)
{
    struct Fragment
    {
        ConvexPolygon polygon;
        int next;
    };
    std::vector<Fragment> stack;
    stack.reserve(MaxFragments);
    stack.push_back({polygon, 0});
    while (!stack.empty())
    {
        Fragment f = stack.back();
        stack.pop_back();
        // Something is left after the last volume, so this fragment can be seen and the rest need
        // no test.
        if (f.next >= volumes.count)
            return true;
        ConvexVolumeResizable const& v = *volumes[f.next];
        const size_t base = stack.size();
        ConvexPolygon rest = f.polygon;
        bool outside = false;
        for (int i = 0; i < v.planes.count; ++i)
        {
            ConvexPolygon out, in;
            const int r = rest.Split(*v.planes[i], out, in, kTolerance);
            if (r == 3)
                continue;
            if (r == 2)
            {
                outside = true;
                break;
            }
            if (out.UsedVerts() >= 3)
            {
                // At the fragment limit the portal counts as visible: drawing too much costs time,
                // while hiding a visible portal would leave a hole in the picture.
                if (stack.size() >= size_t(MaxFragments))
                    return true;
                stack.push_back({out, f.next + 1});
            }
            if (in.UsedVerts() < 3)
                break;
            rest = in;
        }
        if (outside)
        {
            // The volume does not reach into this fragment, so the pieces already cut from it are
            // taken back and the polygon goes on whole, which keeps the number of fragments low.
            stack.resize(base);
            if (stack.size() >= size_t(MaxFragments))
                return true;
            stack.push_back({f.polygon, f.next + 1});
        }
    }
    return false;
}

// Collects without frustum test, occluders or sorting: first the given meshes, then, if dynamic
// things are wanted, entities near the eye. The keys are squared distances, and entities are
// pushed without a visible stamp.
void SceneRender::OccludeReflection(DynamicArray<WorldMesh*> const& meshes, Plane const&, BoundingBox const& box,
                                    bool noDynamic)
{
    // The stamp starts again at 1, as the main walk's does: 0 is the stamp
    // of entities never seen, so wrapping to 0 would make them visible.
    frameStamp = frameStamp >= StampWrap ? 1 : frameStamp + 1;
    visibleCount = 0;
    if (!viewport)
        return;
    const Vector eye = viewport->EyePosition;
    for (int i = 0; i < meshes.count; ++i)
    {
        WorldMesh* m = meshes[i];
        if (!m || (m->Flags & EntityFlagNoDraw))
            continue;
        Vector c, h;
        CentreAndHalf(m->WorldBox, c, h);
        PushVisible(m, (c - eye).LengthSquared());
    }
    if (noDynamic || !world || world->WaterFX < 1)
        return;
    // Half the diagonal of the box, used below as a distance from the eye: a box of 6 by 8 by 0
    // gives a reach of 5.
    const float reach = ((box.max - box.min) * 0.5f).Length();
    for (Entity* e = world->firstEntity; e; e = e->Next)
    {
        Vector c, h;
        CentreAndHalf(e->WorldBox, c, h);
        if (e->Flags & EntityFlagAlwaysVisible)
        {
            PushVisible(e, (c - eye).LengthSquared());
            continue;
        }
        if (e->Flags & EntityFlagNoDraw)
            continue;
        const bool kind = e->Kind == EntityKindParticleEffect || e->Kind == EntityKindModel ||
                          (e->Kind == EntityKindWorldMesh && (e->Flags & 0x4));
        if (kind && (e->GetCenter() - eye).Length() <= reach)
            PushVisible(e, (c - eye).LengthSquared());
    }
}

// ------------------------------------------------------------ static visibility

namespace
{
// The convex hull of the point and the box: the faces turned away from the
// point and the planes through the point and the silhouette edges.
ConvexVolumeResizable BoxVolume(BoundingBox const& box, Vector const& p)
{
    ConvexVolumeResizable v;
    const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    const float pt[3] = {p.x, p.y, p.z};
    // Face (axis, side 0 = minimum, 1 = maximum) faces the point when the
    // point is in its outside half-space.
    bool facing[3][2];
    for (int a = 0; a < 3; ++a)
    {
        // For a point inside the box neither side of any axis faces it; all six face planes are
        // then added, no silhouette edge is found, and the volume is the box itself.
        facing[a][0] = pt[a] < lo[a];
        facing[a][1] = pt[a] > hi[a];
        for (int s = 0; s < 2; ++s)
            if (!facing[a][s])
            {
                Vector n(0, 0, 0);
                (&n.x)[a] = s ? 1.0f : -1.0f;
                // The offset is measured along the outward normal: a minimum side at x = -1 has
                // normal -1 and offset 1, so inside means that -x is at most 1.
                v.AddPlane(Plane(n, s ? hi[a] : -lo[a]));
            }
    }
    const Vector centre = (box.min + box.max) * 0.5f;
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            for (int sa = 0; sa < 2; ++sa)
                for (int sb = 0; sb < 2; ++sb)
                {
                    // The edge between two faces belongs to the outline only if exactly one of
                    // them faces the point. From (5, 0, 0) a box from -1 to 1 shows just its side
                    // x = 1, and the four edges around that side get planes.
                    if (facing[a][sa] == facing[b][sb])
                        continue;
                    // The remaining axis, along which the edge runs: a = 0 and b = 2 give 1.
                    const int c = 3 - a - b;
                    Vector e0, e1;
                    float* q0 = &e0.x;
                    float* q1 = &e1.x;
                    q0[a] = q1[a] = sa ? hi[a] : lo[a];
                    q0[b] = q1[b] = sb ? hi[b] : lo[b];
                    q0[c] = lo[c];
                    q1[c] = hi[c];
                    v.AddPlane(EdgePlane(p, e0, e1, centre));
                }
    return v;
}

bool Linked(Entity const* entity, Zone const* zone)
{
    for (int i = 0; i < Entity::MaxZoneLinks; ++i)
        if (entity->zoneLinks[i].zone == zone)
            return true;
    return false;
}

// Searches depth first, from zone to zone, for one the entity is linked to. The volume starts as
// the hull of point and box and shrinks at each portal to what can be seen through it. Visited
// marks are not taken back during the search, so a zone is entered once at most and the recursion
// ends even where zones form a ring.
bool VisibleFrom(World const& world, Vector const& p, Entity const* entity, ConvexVolumeResizable const& volume,
                 int zoneIndex, std::vector<char>& visited)
{
    visited[size_t(zoneIndex)] = 1;
    Zone const* zone = world.zones[zoneIndex];
    for (int i = 0; zone && i < zone->Portals.count; ++i)
    {
        Portal const* portal = zone->Portals[i];
        if (!portal || !portal->IsEnabled())
            continue;
        for (int k = 0; k < portal->Zones.count; ++k)
        {
            Zone const* far = portal->Zones[k];
            if (!far || far == zone)
                continue;
            int farIndex = -1;
            // The visited table goes by place in the world's zone list, so the pointer has to be
            // turned into an index; a zone that is not in the list is passed over.
            for (int z = 0; z < world.zones.count; ++z)
                if (world.zones[z] == far)
                    farIndex = z;
            if (farIndex < 0 || visited[size_t(farIndex)])
                continue;
            ConvexPolygon piece = portal->Polygon;
            bool kept = true;
            for (int pl = 0; pl < volume.planes.count && kept; ++pl)
            {
                ConvexPolygon out, in;
                const int r = piece.Split(*volume.planes[pl], out, in, kTolerance);
                if (r == 2 || (r != 3 && in.UsedVerts() < 3))
                    kept = false;
                else if (r != 3)
                    piece = in;
            }
            if (!kept || piece.UsedVerts() < 3)
                continue;
            // Narrows a copy, so that the next portal of this zone starts again from the caller's
            // volume.
            ConvexVolumeResizable next = volume;
            const Vector inner = Centroid(piece);
            const int n = piece.UsedVerts();
            for (int e = 0; e < n; ++e)
                next.AddPlane(EdgePlane(p, piece.verts[e], piece.verts[(e + 1) % n], inner));
            // Tested before going deeper: once an open portal piece leads into a zone of the
            // entity, no test of the entity against the narrowed volume follows.
            if (Linked(entity, far))
                return true;
            if (VisibleFrom(world, p, entity, next, farIndex, visited))
                return true;
        }
    }
    return false;
}
} // namespace

// Answers visible when it cannot tell: no entity, no world, or a point that lies in no zone. An
// entity linked to the point's own zone is also visible without further test.
bool SceneRender::EntityVisible(Entity* entity, Vector const& point)
{
    World* world = entity ? entity->world : nullptr;
    if (!world && GEngine)
        world = GEngine->world;
    if (!entity || !world)
        return true;
    const int zone = world->FindZone(point);
    if (zone < 0 || zone >= world->zones.count)
        return true;
    if (Linked(entity, world->zones[zone]))
        return true;
    // The table of visited zones is as large as the world's zone list.
    std::vector<char> visited(size_t(world->zones.count), 0);
    return VisibleFrom(*world, point, entity, BoxVolume(entity->WorldBox, point), zone, visited);
}

// ---------------------------------------------------------------- potentially visible sets

namespace
{
void AddOnce(DynamicArray<Zone*>& list, Zone* z)
{
    for (int i = 0; i < list.count; ++i)
        if (list[i] == z)
            return;
    list.Add(z);
}

// The part of the polygon inside every plane of the volume; false when
// nothing is left.
bool ClipByVolume(ConvexPolygon& piece, ConvexVolumeResizable const& volume)
{
    for (int pl = 0; pl < volume.planes.count; ++pl)
    {
        ConvexPolygon out, in;
        const int r = piece.Split(*volume.planes[pl], out, in, kTolerance);
        if (r == 2)
            return false;
        if (r != 3)
        {
            if (in.UsedVerts() < 3)
                return false;
            piece = in;
        }
    }
    return piece.UsedVerts() >= 3;
}

// One step of the walk: the zone reached through the portal `through`,
// seen from the first portal within the volume.
struct PVSStep
{
    Zone* zone;
    Portal const* through;
    ConvexVolumeResizable volume;
    std::vector<Zone*> path; // the zones of the chain so far
};
} // namespace

// Bounds what can be seen through the polygon from anywhere on the first portal, with one plane
// for each edge of the polygon. If either shape has too few vertices the volume is left without
// planes, and clipping against it then removes nothing.
void SceneRender::CreatePortalToPortalVolume(Portal const& first, ConvexPolygon const& polygon,
                                             ConvexVolumeResizable& out)
{
    out.Clear();
    const Vector centre = (first.Box.min + first.Box.max) * 0.5f;
    const Vector inner = Centroid(polygon);
    const int n = polygon.UsedVerts(), m = first.Polygon.UsedVerts();
    if (n < 3 || m < 1)
        return;
    for (int e = 0; e < n; ++e)
    {
        Vector const& a = polygon.verts[e];
        Vector const& b = polygon.verts[(e + 1) % n];
        // The vertex of the first portal furthest to the outside of the
        // plane through the edge and the portal's centre.
        const Plane through = EdgePlane(centre, a, b, inner);
        int best = 0;
        // The smallest distance is the vertex farthest on the polygon's own side, which gives the
        // widest view past the edge. In a section with the first portal from (0, -1) to (0, 1) and
        // the polygon from (1, -1) to (1, 1), the plane for the edge at (1, 1) runs through (0,
        // -1).
        for (int v = 1; v < m; ++v)
            if (through.Distance(first.Polygon.verts[v]) < through.Distance(first.Polygon.verts[best]))
                best = v;
        out.AddPlane(EdgePlane(first.Polygon.verts[best], a, b, inner));
    }
}

void SceneRender::RecalculateWorldPVS(World* world)
{
    if (!world && GEngine)
        world = GEngine->world;
    if (!world)
        return;
    // The lists are emptied here because RecalculateZonePVS only adds to them. A zone whose walk
    // is cut short does not keep the others from being done.
    for (int i = 0; i < world->zones.count; ++i)
        if (world->zones[i])
            world->zones[i]->VisibleZones.Clear();
    for (int i = 0; i < world->zones.count; ++i)
        RecalculateZonePVS(*world, i);
}

// Lists the zone itself, its neighbours, the zones behind a second portal, and then whatever
// longer chains reach through ever narrower volumes. The result is false only when the chain limit
// was hit; an index without a zone gives true.
bool SceneRender::RecalculateZonePVS(World& world, int zoneIndex)
{
    if (zoneIndex < 0 || zoneIndex >= world.zones.count || !world.zones[zoneIndex])
        return true;
    Zone* zone = world.zones[zoneIndex];
    DynamicArray<Zone*>& list = zone->VisibleZones;
    AddOnce(list, zone);
    // The chains are walked with a stack of their own, however long the
    // level makes them, and at most kMaxPVSChains chains a zone: a level
    // whose portals let ever more chains through gets the zones found so
    // far, and a log line.
    // A walk cut short still lists the zones beyond the zone's own portals,
    // and every zone a chain has reached (listed as it is queued).
    int steps = 0;
    for (int p = 0; p < zone->Portals.count; ++p)
        if (Portal const* first = zone->Portals[p])
            for (int j = 0; j < first->Zones.count; ++j)
                if (Zone* next = first->Zones[j]; next && next != zone)
                    AddOnce(list, next);
    std::vector<PVSStep> stack;
    for (int p = 0; p < zone->Portals.count; ++p)
    {
        Portal const* first = zone->Portals[p];
        if (!first)
            continue;
        for (int j = 0; j < first->Zones.count; ++j)
        {
            Zone* next = first->Zones[j];
            if (!next || next == zone)
                continue;
            for (int q = 0; q < next->Portals.count; ++q)
            {
                Portal const* second = next->Portals[q];
                // A portal in the same plane as the first would be seen edge-on through it, so it
                // starts no chain.
                if (!second || second == first || second->PlaneIndex == first->PlaneIndex)
                    continue;
                ConvexVolumeResizable volume;
                CreatePortalToPortalVolume(*first, second->Polygon, volume);
                for (int k = 0; k < second->Zones.count; ++k)
                    if (Zone* beyond = second->Zones[k]; beyond && beyond != next && beyond != zone)
                    {
                        // Zones behind the second portal are listed without a clipping test;
                        // clipping begins with the third portal of a chain.
                        AddOnce(list, beyond);
                        stack.push_back(PVSStep{beyond, second, volume, {zone, next}});
                    }
            }
        }
        // Emptied before the next first portal is taken, because new volumes are built from the
        // current one. The step count runs on across all first portals, so the limit holds for the
        // zone as a whole.
        while (!stack.empty())
        {
            if (++steps > kMaxPVSChains)
            {
                GLog.Print("WARNING: zone %d: its potentially visible set is cut short after %d portal chains\n",
                           zoneIndex, kMaxPVSChains);
                return false;
            }
            // Moved out before anything is pushed, since the pushes below may relocate the stack's
            // storage and a reference into it would dangle.
            PVSStep step = std::move(stack.back());
            stack.pop_back();
            // The path keeps a chain from entering a zone twice, but different chains may still
            // reach the same zone, which is why their number can grow fast and needs a limit.
            step.path.push_back(step.zone);
            for (int r = 0; r < step.zone->Portals.count; ++r)
            {
                Portal const* portal = step.zone->Portals[r];
                if (!portal || portal == step.through || !portal->IsEnabled() ||
                    portal->PlaneIndex == step.through->PlaneIndex)
                    continue;
                ConvexPolygon piece = portal->Polygon;
                if (!ClipByVolume(piece, step.volume))
                    continue;
                ConvexVolumeResizable volume;
                // Built afresh from the first portal to the clipped piece; the piece already
                // carries the limits set by the portals before it, so the old volume need not be
                // merged in.
                CreatePortalToPortalVolume(*first, piece, volume);
                for (int k = 0; k < portal->Zones.count; ++k)
                {
                    Zone* beyond = portal->Zones[k];
                    if (!beyond || std::find(step.path.begin(), step.path.end(), beyond) != step.path.end())
                        continue;
                    AddOnce(list, beyond);
                    stack.push_back(PVSStep{beyond, portal, volume, step.path});
                }
            }
        }
    }
    return true;
}

// The probes of pawn movement: floor rays, the body under the pawn, the step
// scan ahead, the wall check and the anti-tunnelling check.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/Collision/RayCollectors.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnProbes.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdoll.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// The kit has its own vector type, so points are converted on the way in and results on the way
// out.
kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }
Vector E(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

// This is the kit body's own origin. PhysicsObject::GetPosition adds the rotated pivotOffset to
// it, so the two differ whenever that offset is not zero.
Vector Centre(const kit::Body* b) { return E(kit::GetPosition(b)); }

// The mass threshold above which a loose body stops a pawn.
float PushMass(const PhysicsObject& po)
{
    const HavokWorld* w = po.havokObject->world;
    return w && w->engine ? w->engine->PlayerMove.MaximalItemPushMass : 2500.0f;
}
} // namespace

TraceExclusion::TraceExclusion(kit::Body* b) : body(b)
{
    // Property 2 is the same mark that EnableLineTraceCollision(false) sets. With nested guards on
    // one body only the outermost has set true, so an inner one cannot lift the mark early.
    if (body && !kit::HasProperty(body, 2))
    {
        kit::SetProperty(body, 2, reinterpret_cast<void*>(1));
        set = true;
    }
}

TraceExclusion::~TraceExclusion()
{
    // The body must still exist here, because the guard holds a bare pointer to it.
    if (set)
        kit::RemoveProperty(body, 2);
}

RagdollTraceExclusion::RagdollTraceExclusion(Entity* entity)
{
    // The kind is tested first because the cast to Model below is unchecked.
    if (!entity || entity->Kind != EntityKindModel)
        return;
    Ragdoll* r = static_cast<Model*>(entity)->GetRagdoll();
    if (r && r->CanLineTraceCollision())
    {
        r->EnableLineTraceCollision(false);
        ragdoll = r;
    }
}

RagdollTraceExclusion::~RagdollTraceExclusion()
{
    if (ragdoll)
        ragdoll->EnableLineTraceCollision(true);
}

// The group is the low five bits of the filter. With a minimalMass of 2500, a loose body of group
// 12 stops the pawn at mass 3000 but not at exactly 2500, while a keyframed one stops it at any
// mass. A fixed body of group 27 fails both tests.
bool StopsPawn(const kit::Body* b, float minimalMass)
{
    const int g = int(kit::GetFilter(b) & 31u);
    const kit::Motion m = kit::GetMotion(b);
    if (m == kit::Motion::Fixed && g != 27)
        return true;
    const bool group = g == 1 || g == 3 || (g >= 10 && g <= 21);
    return group && (m == kit::Motion::Keyframed || kit::GetMass(b) > minimalMass);
}

// Casts one ray with the pawn's own body left out. A hit overwrites floorNormal, so callers that
// only look around must save and restore it. On a miss floorNormal and *fraction keep their old
// values, but *hit is set to null.
bool PhysicsObject::CastFloorRay(const Vector& from, const Vector& to, bool fixedOnly, float* fraction,
                                 kit::Body** hit, int excludedGroup)
{
    kit::Body* b = havokObject->body;
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    if (!kw)
        return false;
    FloorRayCollector c(fixedOnly, excludedGroup);
    {
        // The inner scope lifts the mark as soon as the ray is done. Without the mark the ray
        // could report the pawn itself as its floor.
        TraceExclusion own(b);
        kit::CastRay(kw, K(from), K(to), c);
    }
    if (hit)
        *hit = c.hitBody;
    if (!c.hitBody)
        return false;
    if (fraction)
        *fraction = c.fraction;
    floorNormal = E(c.normal);
    floorNormal.Normalize();
    return true;
}

// Both heights are in pawn units of 0.2 x size, measured from the body centre, and the lower end
// comes first. With size 5 a unit is 1, so to = -7 ends the ray 7 below the centre. When a
// controller answers, *fraction and floorNormal are not written.
bool PhysicsObject::FloorCheck(float to, float from, float* fraction, bool fixedOnly, bool useController)
{
    // A multiplayer pawn's controller knows its floor contact from its own
    // last command; the ray would disagree with what the pawn moves by.
    if (useController && pawnState && pawnState->controller)
        return pawnState->controller->onGround;
    kit::Body* b = havokObject->body;
    if (!b)
        return false;
    const float u = 0.2f * size;
    const Vector c = Centre(b);
    return CastFloorRay(c + Vector(0, from * u, 0), c + Vector(0, to * u, 0), fixedOnly, fraction, nullptr);
}

// Works like FloorCheck but passes 27 as the excluded group, the one StopsPawn lets through when
// fixed, and never asks a controller.
bool PhysicsObject::MonsterFloorCheck(float to, float from, float* fraction, bool fixedOnly)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return false;
    const float u = 0.2f * size;
    const Vector c = Centre(b);
    return CastFloorRay(c + Vector(0, from * u, 0), c + Vector(0, to * u, 0), fixedOnly, fraction, nullptr, 27);
}

// Both ends of the ray get the same sideways offset, so it stays vertical while repeated calls
// sample different spots around the pawn.
bool PhysicsObject::FloorCheckRandom(float to, float from)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return false;
    const float u = 0.2f * size;
    // Two draws of the engine's 15-bit generator, in [-2, 2] pawn units.
    const float rx = (float(GRand()) / 32767.0f - 0.5f) * 4.0f;
    const float rz = (float(GRand()) / 32767.0f - 0.5f) * 4.0f;
    const Vector c = Centre(b);
    // The pawn's own ragdoll hangs about its body: it is no floor.
    RagdollTraceExclusion own(GetEntity());
    return CastFloorRay(c + Vector(rx * u, from * u, rz * u), c + Vector(rx * u, to * u, rz * u), false, nullptr,
                        nullptr);
}

// The ray runs from 4.5 units below the centre to 7 units plus extra, where extra is in world
// lengths. With size 5 and extra 0.5 it covers 4.5 to 7.5 below. Returns null when nothing is
// there.
kit::Body* PhysicsObject::MeshUnder(float extra)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return nullptr;
    const float u = 0.2f * size;
    const Vector c = Centre(b);
    // CastFloorRay writes floorNormal on a hit, so the pawn's real floor normal is put back
    // afterwards.
    const Vector keep = floorNormal;
    kit::Body* hit = nullptr;
    CastFloorRay(c - Vector(0, 4.5f * u, 0), c - Vector(0, 7.0f * u + extra, 0), false, nullptr, &hit);
    floorNormal = keep;
    return hit;
}

// Returns 4 for a wall, 3, 2 or 1 for a step from high to low, and 0 when the way is clear or dir
// has no horizontal part.
int PhysicsObject::StepCheck(const Vector& dir, float scale)
{
    kit::Body* b = havokObject->body;
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    if (!kw)
        return 0;
    const float u = 0.2f * size;
    const Vector c = Centre(b);
    // The bodies around the pawn that can stop it (the step phantom's
    // overlap list, gathered afresh by a box query).
    const float r = 10.0f * u * scale;
    std::vector<kit::Body*> near;
    kit::QueryAabb(kw, K(c - Vector(r, r, r)), K(c + Vector(r, r, r)), near);
    Vector h(dir.x, 0, dir.z);
    if (h.Length() == 0.0f)
        return 0;
    h.Normalize();
    const float minimalMass = PushMass(*this);
    std::vector<const kit::Body*> obstacles;
    // Filtering once here keeps the ten possible rays below from repeating the group and mass
    // tests.
    for (const kit::Body* o : near)
        if (o != b && StopsPawn(o, minimalMass))
            obstacles.push_back(o);
    // Tests the obstacles one by one and stops at the first hit, since only the height of the ray
    // matters and not the distance.
    auto hits = [&](float y, float length) {
        const Vector from = c + Vector(0, y * u, 0), to = from + h * length;
        for (const kit::Body* o : obstacles)
        {
            float t;
            kit::Vec3 n;
            if (kit::CastRayAgainst(o, K(from), K(to), t, n))
                return true;
        }
        return false;
    };
    // One hit at any of these heights means a wall, so they are tried before the steps. Only the
    // ray at centre height has its reach changed by scale.
    static const float wallHeights[] = {-2.3f, -1.2f, 0.0f, 1.2f, 2.4f, 3.6f, 4.8f};
    for (float y : wallHeights)
        if (hits(y, y == 0.0f ? 3.8f * u * scale : 3.8f * u))
            return 4;
    struct StepRay
    {
        float y, c;
        int result;
    };
    // Ordered from high to low, so the first hit names the tallest step. The reach grows with
    // scale up to 3.8 units: at scale 1 the lowest ray reaches 2.1, at scale 2 it would be 4.2 and
    // is cut to 3.8.
    static const StepRay steps[] = {{-3.4f, 3.23f, 3}, {-4.8f, 2.66f, 2}, {-5.48f, 2.1f, 1}};
    for (const StepRay& s : steps)
        if (hits(s.y, u * std::min(s.c * scale, 3.8f)))
            return s.result;
    return 0;
}

// Casts a ray through the pawn's full height and, if it hits, tries to lift the pawn above the
// hit, then to lower it beneath. Failing both, a fast pawn returns to lastPosition. The paths past
// the first checks end by storing the accepted position for the next call.
void PhysicsObject::MovePlayerOutOfWall()
{
    kit::Body* b = havokObject->body;
    PawnState* ps = pawnState;
    if (!b || !ps || !kit::GetWorld(b))
        return;
    const float u = 0.2f * size;
    const Vector c = Centre(b);
    // Puts a pawn that is stuck and moving fast back where it was.
    auto putBackWhenFast = [&](bool wasReset, float vy) {
        const float ps0 = havokObject->world && havokObject->world->engine
                              ? havokObject->world->engine->PlayerMove.PlayerSpeed
                              : 9.0f;
        const Vector v = E(kit::GetLinearVelocity(b));
        // At the default speed of 9 the limit is 13.5. wasReset stops a second put-back straight
        // after the first, which would hold the pawn in place.
        if (!wasReset && v.Length() > 1.5f * ps0)
        {
            // A pawn rising at player speed or faster keeps its velocity.
            if (vy < ps0)
                kit::SetLinearVelocity(b, kit::Vec3{});
            SetPosition(ps->lastPosition);
            ps->positionReset = true;
        }
    };
    if (PawnController* controller = ps->controller)
    {
        // The controller's boxes keep the pawn out of walls; no ray is cast.
        if (controller->onGround)
        {
            const bool wasReset = ps->positionReset;
            ps->positionReset = false;
            putBackWhenFast(wasReset, kit::GetLinearVelocity(b).y);
        }
        ps->lastPosition = GetPosition();
        return;
    }
    float t = 0.0f;
    if (CastFloorRay(c + Vector(0, 5.4f * u, 0), c - Vector(0, 5.4f * u, 0), true, &t, nullptr))
    {
        // d1 raises the pawn's lower end to the hit, and d2 drops its upper end just beneath it.
        // With t = 0.75 the hit lies 2.7 below the centre, so d1 is 2.7 and d2 is -8.3.
        const float d1 = (1.0f - t) * 10.8f, d2 = d1 - 11.0f;
        const bool wasReset = ps->positionReset;
        ps->positionReset = false;
        const float vy = kit::GetLinearVelocity(b).y;
        // Probes the span the pawn would fill after the move. The spans stop slightly short of the
        // surface that was hit, so that surface does not block its own way out.
        auto free = [&](float top, float bottom) {
            const Vector keep = floorNormal;
            const bool hit = CastFloorRay(c + Vector(0, top * u, 0), c + Vector(0, bottom * u, 0), true, nullptr,
                                          nullptr);
            floorNormal = keep;
            return !hit;
        };
        // A hit in the lower part pushes the pawn up unless it is rising fast. Between 0.4 and 0.6
        // both moves qualify and up is tried first.
        if (vy < 3.0f && t > 0.4f && free(d1 + 5.4f, d1 - 5.3f))
        {
            kit::SetPosition(b, K(c + Vector(0, d1 * u, 0)));
            ps->lastPosition = GetPosition();
            return;
        }
        if (vy > -3.0f && t < 0.6f && free(d2 + 5.3f, d2 - 5.4f))
        {
            kit::SetPosition(b, K(c + Vector(0, d2 * u, 0)));
            ps->lastPosition = GetPosition();
            return;
        }
        putBackWhenFast(wasReset, vy);
    }
    ps->lastPosition = GetPosition();
}

// Casts a ray along the path since the last accepted position and, when something blocks it,
// undoes the move and stops the pawn.
void PhysicsObject::FixPlayerMovement(Entity* entity)
{
    kit::Body* b = havokObject->body;
    PawnState* ps = pawnState;
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    if (!entity || !ps || !kw)
        return;
    const int32_t n = GEngine && GEngine->world ? GEngine->world->FrameCounter : 0;
    // If 10 was stored, only frame 11 counts. After a gap the straight line from lastPosition need
    // not be the path the pawn took.
    const bool consecutive = n == ps->lastWorldFrame + 1;
    ps->lastWorldFrame = n;
    if (!consecutive)
        return;
    const Vector cur = Centre(b);
    // lastPosition includes the pivot offset, so the same offset is taken off to get the old body
    // centre. With lastPosition 1, GetPosition 3 and centre 4 on one axis, prev is 2.
    const Vector prev = ps->lastPosition - (GetPosition() - cur);
    auto finite = [](const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(cur) || !finite(prev))
        return;
    if (std::fabs(cur.x - prev.x) <= 0.001f && std::fabs(cur.y - prev.y) <= 0.001f &&
        std::fabs(cur.z - prev.z) <= 0.001f)
        return;
    PlayerMoveRayCollector c;
    {
        TraceExclusion own(b);
        RagdollTraceExclusion ownRagdoll(entity);
        kit::CastRay(kw, K(prev), K(cur), c);
    }
    if (c.hitBody)
    {
        SetPosition(ps->lastPosition);
        kit::SetLinearVelocity(b, kit::Vec3{});
    }
}

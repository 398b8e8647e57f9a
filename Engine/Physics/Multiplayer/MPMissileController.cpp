// Multiplayer missiles: a compact flight state advanced in whole
// milliseconds with box casts, so server and clients fly it alike.

#include "Physics/Multiplayer/MPMissileController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Multiplayer/Float4Math.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsObject.h"
#include "System/VyxSystem.h"
#include "World/World.h"

using namespace mpmath;

namespace
{
// Taken from the vertical speed per second of flight: a piece of 25 ms costs about 0.74.
constexpr float kGravity = 29.43f;
// Farther than any level reaches: a state there is refused.
constexpr float kReach = 1.0e5f;

Float4 Lerp(const Float4& a, const Float4& b, float f) { return Add(Scale(a, 1.0f - f), Scale(b, f)); }

// Compares x, y and z only; w plays no part.
bool Differs(const Float4& a, const Float4& b)
{
    return std::fabs(a.x - b.x) > 0.001f || std::fabs(a.y - b.y) > 0.001f || std::fabs(a.z - b.z) > 0.001f;
}

Float4 Unpack(const int16_t p[3])
{
    return Float4{MPEncoding::UnpackSpeed(p[0]), MPEncoding::UnpackSpeed(p[1]), MPEncoding::UnpackSpeed(p[2]), 0};
}

void Pack(const Float4& v, int16_t p[3])
{
    p[0] = MPEncoding::PackSpeed(v.x);
    p[1] = MPEncoding::PackSpeed(v.y);
    p[2] = MPEncoding::PackSpeed(v.z);
}
} // namespace

std::function<uint32_t()> MPMissileController::worldFrame = [] {
    return GEngine && GEngine->world ? uint32_t(GEngine->world->FrameCounter) : 0u;
};

// ---------------------------------------------------------------- phantom
void MissilePhantom::BodyAdded(kit::Body* b)
{
    // The missile's own body must stay out, or its casts would start inside it.
    if (!b || b == ownBody)
        return;
    // The low five bits of the filter, a group of 0 to 31.
    const int g = int(kit::GetFilter(b) & 0x1F);
    if (!armed && (g == 23 || g == 6))
        return;
    castPartners.push_back(b);
}

void MissilePhantom::BodyRemoved(kit::Body* b)
{
    // A body that BodyAdded turned away is not in the list, so finding nothing is normal.
    // Otherwise the last entry fills the gap, which changes the order of the partners.
    auto it = std::find(castPartners.rbegin(), castPartners.rend(), b);
    if (it == castPartners.rend())
        return;
    *it = castPartners.back();
    castPartners.pop_back();
}

// ---------------------------------------------------------------- construction
MPMissileController::MPMissileController(kit::World* world, kit::Body* b, PhysicsObject* o, float size, int type,
                                         int group)
    : kitWorld(world), body(b), owner(o)
{
    const kit::Vec3 p = kit::GetPosition(b);
    damping = kit::GetLinearDamping(b);
    state.position = Float4{p.x, p.y, p.z, 0};
    const kit::Vec3 v = kit::GetLinearVelocity(b);
    Pack(Float4{v.x, v.y, v.z, 0}, state.packedVelocity);
    halfExtents = Float4{size, size, size, 0};
    bounceLoss = 0.2f * kit::GetFriction(b);
    // Set before the phantom exists, so that BodyAdded can already tell the missile's own body
    // apart.
    phantom.ownBody = b;
    phantom.phantom = kit::CreatePhantom(world, uint32_t(group), true, &phantom);
    kit::SetPhantomAabb(phantom.phantom, K3(Sub(state.position, halfExtents)), K3(Add(state.position, halfExtents)));
    kit::SetMotion(b, kit::Motion::Keyframed);
    switch (type)
    {
    case 0: state.flags = StickOnHit; break;
    case 1: state.flags = StickOnHit | AlignToFlight; break;
    case 2: state.flags = Gravity; break;
    case 3: state.flags = StickOnHit | Carried; break;
    case 4: state.flags = Gravity | HighBounce; bounce = 1.5f; break;
    case 5: state.flags = Gravity | NoBounce; bounce = 0.0f; break;
    case 6: state.flags = 0; bounce = 0.0f; break;
    default: state.flags = 0; break;
    }
    lastTime = PawnController::clock ? PawnController::clock() : 0;
    lastWorldFrame = worldFrame ? worldFrame() : 0;
    // EnsureFree falls back on this place, so it needs a value before the first probe.
    state.lastGoodPosition = state.position;
}

MPMissileController::~MPMissileController() { kit::DestroyPhantom(phantom.phantom); }

// ---------------------------------------------------------------- casts
MPMissileController::Hit MPMissileController::Cast(const Float4& a, const Float4& b, const Float4& mn,
                                                   const Float4& mx)
{
    // Moving the phantom's box comes first, because the overlaps it reports fill castPartners and
    // the loop tests nothing else. The caller's bounds are widened where the sweep needs more
    // room, never narrowed.
    kit::SetPhantomAabb(phantom.phantom, K3(Min(mn, Sub(Min(a, b), halfExtents))),
                        K3(Max(mx, Add(Max(a, b), halfExtents))));
    // An index left at -1 tells the callers that nothing was hit.
    Hit r;
    float best = FLT_MAX;
    for (size_t i = phantom.castPartners.size(); i-- > 0;)
    {
        float f;
        kit::Vec3 n;
        if (!kit::CastBoxAgainst(phantom.castPartners[i], K3(halfExtents), K3(a), K3(b), f, n))
            continue;
        // The comparison is strict and the loop runs from the back, so of two equal hits the later
        // entry in the list wins.
        if (f < best)
        {
            best = f;
            r.index = int(i);
            r.fraction = f;
            r.normal = Float4{n.x, n.y, n.z, 0};
            r.body = phantom.castPartners[i];
        }
    }
    return r;
}

// A cast from a point to itself serves as an overlap test. It also leaves the phantom's box around
// p.
bool MPMissileController::BoxFree(const Float4& p)
{
    return Cast(p, p, Sub(p, halfExtents), Add(p, halfExtents)).index < 0;
}

// Gets a state out of a blocked place: first back to the last good position, then up to three
// random tries around it, and the last good position again if none of them is free.
void MPMissileController::EnsureFree(MissileState& s)
{
    if (BoxFree(s.position))
    {
        s.lastGoodPosition = s.position;
        return;
    }
    if (Differs(s.position, s.lastGoodPosition))
    {
        s.position = s.lastGoodPosition;
        if (BoxFree(s.position))
            return;
    }
    for (int i = 0; i < 3; ++i)
    {
        Float4 p = s.lastGoodPosition;
        // Maps 0 to -0.1 and 32767 to 0.1, on each axis separately.
        p.x += float(GRand()) / 32767.0f * 0.2f - 0.1f;
        p.y += float(GRand()) / 32767.0f * 0.2f - 0.1f;
        p.z += float(GRand()) / 32767.0f * 0.2f - 0.1f;
        if (BoxFree(p))
        {
            // lastGoodPosition is left alone here; the next call records this place if it is still
            // free.
            s.position = p;
            return;
        }
    }
    s.position = s.lastGoodPosition;
}

// ---------------------------------------------------------------- flight
void MPMissileController::Step(MissileState& s)
{
    // Stuck ends the flight only together with StickOnHit.
    if (s.msec == 0 || ((s.flags & StickOnHit) && (s.flags & Stuck)))
        return;
    const Float4 before = Unpack(s.packedVelocity);
    Float4 vel = before;
    // Must be set before the phantom's box moves, since BodyAdded reads it. flightMs does not yet
    // include this piece, so arming waits for the first piece that starts after 50 ms.
    phantom.armed = s.flightMs > 50;
    // A linear loss: damping 0.5 over 25 ms keeps 1 - 25 * 0.5 * 0.001 = 0.9875 of the velocity.
    if (damping > 0.0f)
        vel = Scale(vel, 1.0f - float(s.msec) * damping * 0.001f);
    // The phantom around the piece's path.
    const Float4 path = Scale(vel, float(s.msec) * 0.001f);
    Float4 lo = s.position, hi = Add(s.position, path);
    // Puts the two ends in order and adds 0.1 on the side the missile travels to; an axis without
    // movement gets no margin.
    auto axis = [](float& a, float& b, float p) {
        if (a > b)
            std::swap(a, b);
        if (p > 0.0f)
            b += 0.1f;
        else if (p < 0.0f)
            a -= 0.1f;
    };
    axis(lo.x, hi.x, path.x);
    axis(lo.y, hi.y, path.y);
    axis(lo.z, hi.z, path.z);
    lo = Sub(lo, halfExtents);
    hi = Add(hi, halfExtents);
    kit::SetPhantomAabb(phantom.phantom, K3(lo), K3(hi));

    // Each turn casts over the time left, moves to the contact and answers it by sticking or
    // bouncing. The loop ends when the way is clear, when the missile sticks, or after five
    // contacts.
    for (int contact = 0;; ++contact)
    {
        if ((s.flags & StickOnHit) && (s.flags & Stuck))
        {
            Pack(vel, s.packedVelocity);
            s.msec = 0;
            return;
        }
        if (contact == 5)
        {
            // Too many contacts in one piece: keep the place reached and the
            // velocity from before the piece.
            Pack(before, s.packedVelocity);
            s.msec = 0;
            return;
        }
        const Float4 end = Add(s.position, Scale(vel, float(s.msec) * 0.001f));
        const Hit r = Cast(s.position, end, lo, hi);
        if (r.index < 0)
            break;
        // A fraction below 0 counts as 0, so a contact never moves the missile back along its
        // path.
        const float f = std::max(0.0f, r.fraction);
        const Float4 n = Normalised3(r.normal);
        const uint8_t oldMsec = s.msec;
        // The time used is rounded down to whole milliseconds: 20 ms at fraction 0.33 uses 6 and
        // leaves 14. A very short way uses none, and then the limit on contacts is what ends the
        // loop.
        s.msec = uint8_t(s.msec - uint8_t(std::floor(float(s.msec) * f)));
        s.position = Lerp(s.position, end, f);
        if (s.flags & StickOnHit)
            s.flags |= Stuck;
        else
        {
            // Gravity for the way up to the contact goes in before the bounce, so the bounce turns
            // that speed round too.
            if (s.flags & Gravity)
                vel.y -= kGravity * (float(oldMsec) * f * 0.001f);
            // Removes the speed into the surface and gives back bounce + 0.01 of it. With -10
            // along the normal and bounce 1, k is -20.1 and the speed becomes 10.1 before the
            // loss. Even bounce 0 leaves a small push away from the surface.
            const float k = Dot3(n, vel) * (bounce + 1.01f);
            vel = Scale(Sub(vel, Scale(n, k)), 1.0f - bounceLoss);
        }
        // raiseEvents is on only while ApplyState advances the real state, so the display
        // prediction does not report the same hit again.
        if (raiseEvents && owner && owner->GetCollisionCallbacks())
            PhysicsEvents::Queue("COLLISION_WITH_OTHER_ENTITY", "%e,%f,%f,%f,%f,%f,%f,%e,%p,%p", owner->GetEntity(),
                                 double(s.position.x), double(s.position.y), double(s.position.z), double(n.x),
                                 double(n.y), double(n.z), static_cast<Entity*>(kit::GetProperty(r.body, 1)), body,
                                 r.body);
    }
    s.position = Add(s.position, Scale(vel, float(s.msec) * 0.001f));
    if (s.flags & Gravity)
        vel.y -= kGravity * float(s.msec) * 0.001f;
    s.msec = 0;
    // Packing rounds the velocity, and the next piece starts from the rounded value. How the time
    // is cut into pieces is therefore part of the result.
    Pack(vel, s.packedVelocity);
}

void MPMissileController::Advance(MissileState& s, int ms)
{
    if (ms <= 0)
        return;
    // Halves until a piece fits: 60 ms becomes four pieces of 15, and 51 ms becomes 25, 13 and 13.
    if (ms > 25)
    {
        Advance(s, ms / 2);
        Advance(s, ms - ms / 2);
        return;
    }
    // Gravity joins once more than 200 ms have been flown, and the flag then stays in the state.
    if ((s.flags & AlignToFlight) && s.flightMs > 200)
        s.flags |= Gravity;
    s.msec = uint8_t(ms);
    Step(s);
    // Stops at 65535; wrapping round to a small number would disarm the missile again.
    s.flightMs = uint16_t(std::min(65535, int(s.flightMs) + ms));
}

void MPMissileController::Align(const MissileState& s)
{
    kit::SetAngularVelocity(body, kit::Vec3{});
    const Float4 v = Unpack(s.packedVelocity);
    // Without velocity there is no direction to face, so the body keeps its rotation.
    if (Length3(v) == 0.0f)
        return;
    const Float4 d = Normalised3(v);
    const Quaternion q = Quaternion::FromMatrix(Matrix::FromNormalZ(Vector(d.x, d.y, d.z)));
    // Negating w alone gives the inverse rotation, which is the form handed to the kit.
    kit::SetRotation(body, kit::Quat{q.x, q.y, q.z, -q.w});
}

// Makes ms of flight real: advances the state itself, reports hits and writes the result to the
// body.
void MPMissileController::ApplyState(int ms)
{
    if (!body || !kit::GetWorld(body))
        return;
    EnsureFree(state);
    raiseEvents = true;
    // A state from the network may ask for at most a few seconds.
    Advance(state, std::clamp(ms, 0, 5000));
    raiseEvents = false;
    if (state.flags & Stuck)
    {
        if (!kit::IsActive(body))
            kit::Activate(body);
        kit::SetAngularVelocity(body, kit::Vec3{});
    }
    kit::SetPosition(body, K3(state.position));
    if (state.flags & AlignToFlight)
        Align(state);
    if (kit::GetMotion(body) != kit::Motion::Keyframed)
        kit::SetMotion(body, kit::Motion::Keyframed);
    // UpdateDisplay predicts from this moment on, and not within the same world frame.
    lastTime = PawnController::clock ? PawnController::clock() : 0;
    lastWorldFrame = worldFrame ? worldFrame() : 0;
}

// Shows the flight between calls of ApplyState. lastTime is not renewed here, so each call
// predicts the whole time since ApplyState again from the same state.
void MPMissileController::UpdateDisplay()
{
    if (!body || !kit::GetWorld(body))
        return;
    const uint32_t frame = worldFrame ? worldFrame() : 0;
    const uint32_t now = PawnController::clock ? PawnController::clock() : 0;
    // The signed difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it gives 32.
    if (frame == lastWorldFrame || int32_t(now - lastTime) <= 0)
        return;
    uint32_t elapsed = now - lastTime;
    // After a gap of more than 500 ms the missile is shown next to its last state, not far ahead
    // of it.
    if (elapsed > 500)
        elapsed = 1;
    EnsureFree(state);
    // EnsureFree has worked on the real state, so its correction lasts; the flight below touches
    // the copy only.
    MissileState copy = state;
    raiseEvents = false;
    Advance(copy, int(elapsed));
    kit::SetPosition(body, K3(copy.position));
    if (copy.flags & AlignToFlight)
        Align(copy);
}

void MPMissileController::SetPosition(const Float4& p)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !Differs(p, state.position))
        return;
    state.position = p;
    // Called to move the phantom's box to the new place; the answer is not needed, since
    // EnsureFree deals with a blocked position later.
    BoxFree(p);
}

Float4 MPMissileController::GetFlightVelocity() const { return Unpack(state.packedVelocity); }

void MPMissileController::SetFlightVelocity(const Float4& v) { Pack(v, state.packedVelocity); }

void MPMissileController::AddFlightVelocity(const Float4& v) { Pack(Add(Unpack(state.packedVelocity), v), state.packedVelocity); }

Float4 MPMissileController::GetAngularVelocity() const
{
    if (!body)
        return Float4{};
    const kit::Vec3 w = kit::GetAngularVelocity(body);
    return Float4{w.x, w.y, w.z, 0};
}

void MPMissileController::SetAngularVelocity(const Float4& w)
{
    if (!body || !std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
        return;
    if (!kit::IsActive(body) && kit::GetWorld(body))
        kit::Activate(body);
    kit::SetAngularVelocity(body, kit::Vec3{w.x, w.y, w.z});
}

bool MPMissileController::SetNetState(const Float4& p, const int16_t v[3], uint8_t flags, uint16_t flightMs)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.x) > kReach ||
        std::fabs(p.y) > kReach || std::fabs(p.z) > kReach)
        return false;
    // lastGoodPosition keeps its old value, so a received place that turns out to be blocked sends
    // the missile back there.
    state.position = Float4{p.x, p.y, p.z, 0};
    state.packedVelocity[0] = v[0];
    state.packedVelocity[1] = v[1];
    state.packedVelocity[2] = v[2];
    state.flags = flags;
    // With both bounce flags set NoBounce wins, as it is tested last; with neither the bounce
    // stays as it was.
    if (flags & HighBounce)
        bounce = 1.5f;
    if (flags & NoBounce)
        bounce = 0.0f;
    if (flags & AlignToFlight)
        state.flightMs = flightMs;
    return true;
}

bool MPMissileController::SetTuning(float loss, float perSecond)
{
    auto fits = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxTuning; };
    if (!fits(loss) || !fits(perSecond))
        return false;
    bounceLoss = loss;
    damping = perSecond;
    return true;
}

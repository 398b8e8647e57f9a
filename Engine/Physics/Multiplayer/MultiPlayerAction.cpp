// The physical multiplayer pawn action: the twin of the single-player
// action for a free dynamic body, with the multiplayer tweaks, the ground
// acceleration model and the multiplayer jump and bunny-hop rules. No
// program of the system calls it (multiplayer pawns move by their
// controllers); it belongs to the exported physics interface.

#include <algorithm>
#include <cmath>

#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"

namespace
{
// The five bits together make 0x3E, the mask applied on entry. The four walking bits alone make
// 0x1E.
constexpr uint32_t kForward = 0x02, kBack = 0x04, kRight = 0x08, kLeft = 0x10, kJump = 0x20;

kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }
Vector E(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

// The walking direction of the movement bits from the side vector.
Vector Walk(uint32_t bits, const Vector& s)
{
    // The side vector points to the pawn's left and forward is that vector turned a quarter in the
    // horizontal plane: side (1, 0, 0) gives forward (0, 0, -1). Opposite keys cancel to zero, and
    // the result is not of unit length for diagonals, so callers pass it through Unit.
    Vector d(0, 0, 0);
    if (bits & kForward)
        d += Vector(s.z, 0, -s.x);
    if (bits & kBack)
        d -= Vector(s.z, 0, -s.x);
    if (bits & kRight)
        d -= Vector(s.x, 0, s.z);
    if (bits & kLeft)
        d += Vector(s.x, 0, s.z);
    return d;
}

// A zero vector stays zero, which later code reads as no direction.
Vector Unit(Vector v)
{
    if (v.Length() > 0.0f)
        v.Normalize();
    return v;
}

// A time above one second is replaced, not clamped: 0.9 stays 0.9, but 1.5 becomes 0.05, so a long
// stall does not turn into one huge step.
float Step(float t) { return t > 1.0f ? 0.05f : t; }

bool NearLadder(const Vector& p) { return PawnController::ladderQuery && PawnController::ladderQuery(p); }
} // namespace

// Works by reading the body's velocity once into v, updating the timers and flags of the pawn
// state, and turning the wanted speed into one impulse. The ladder and flight cases return early.
// The quiet argument holds back only the hit-ground events.
void PhysicsObject::MultiPlayerAction(const Vector& look, const Vector& side, bool quiet)
{
    // A. Entry.
    onLadder = false;
    kit::Body* b = havokObject->body;
    HavokWorld* hw = havokObject->world;
    PawnState* ps = pawnState;
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    if (!ps || !b || !kw || !hw || !hw->engine)
    {
        actionBits = 0;
        return;
    }
    PhysicsEngine& eng = *hw->engine;
    const auto& T = eng.MultiPlayerMove;
    const float PS = T.PlayerSpeed;
    const float u = 0.2f * size;
    const double mt = eng.GetTimeMultiplier();
    // A multiplier that is zero, negative or not finite counts as 1, since m is a divisor below.
    const float m = (std::isfinite(mt) && mt > 0.0) ? float(mt) : 1.0f;
    kit::SetFriction(b, 0.0f);
    kit::Activate(b);
    if (ps->speed == 0.0f)
        ps->speed = PS;
    actionBits &= 0x3E;
    // Away from normal time, gravity needs a correction. Wanted speeds are divided by m, and an
    // acceleration goes with the square of that scale, hence 1 / (m * m): m = 2 gives k = 0.75, m
    // = 0.5 gives k = -3. The action is created once and then only updated.
    if (m != 1.0f)
    {
        if (!ps->counterGravity)
        {
            ps->counterGravity = new GravityAction(b, kit::Vec3{});
            kit::AddAction(kw, ps->counterGravity);
        }
        const kit::Vec3 g = kit::GetGravity(kw);
        const float k = 1.0f - 1.0f / (m * m);
        ps->counterGravity->difference = kit::Vec3{g.x * k, g.y * k, g.z * k};
    }
    else
        DropCounterGravity();
    Vector v = E(kit::GetLinearVelocity(b));
    // Captures v by reference, so lastVelocity gets v as it stands at the call: the velocity read
    // on entry, less that of a moving base, without this step's jump or impulse.
    auto finish = [&] {
        actionBits = 0;
        ps->lastVelocity = v;
    };

    // B. Ladder.
    const bool nearLadder = NearLadder(GetPawnFloorPos()) || NearLadder(GetPawnHeadPos());
    // Holding jump skips the ladder move, which lets the pawn jump off.
    if (nearLadder && !(actionBits & kJump))
    {
        onLadder = true;
        PlayerActionLadder(look, side);
        finish();
        return;
    }

    // C. Flight.
    if (ps->flyTime != 0.0f)
    {
        const float dt = Step(ps->actionTime);
        ps->flyTime = std::max(ps->flyTime - dt, 0.0f);
        ps->actionTime = 0.0f;
        const float s = ps->TakeImpactSpeed(v.y);
        // The threshold is tested in unscaled speed: s = 15 with m = 2 gives 30 and is reported as
        // -30, while with m = 1 it stays below 20 and is silent.
        if (!quiet && s * m > 20.0f)
            PhysicsEvents::Queue("PLAYER_HIT_GROUND", "%e,%f", GetEntity(), double(-s * m));
        finish();
        return;
    }

    // D. Surroundings.
    MovePlayerOutOfWall();
    Vector base(0, 0, 0);
    // On a moving body v becomes relative to it, so riding along reads as standing still. The
    // impulse at the end is a change of velocity and needs no base added back.
    if (kit::Body* under = MeshUnder(0.05f * u))
        if (kit::GetMotion(under) != kit::Motion::Fixed)
        {
            base = E(kit::GetLinearVelocity(under));
            v -= base;
        }
    // A pawn falling too fast loses its jump key for this step. With jumpHeldTooLong set the bit
    // must stay, because a missing bit counts as a release below and would clear that flag.
    if (eng.mpMinimalFallSpeedToDisableJump > v.y && !ps->jumpHeldTooLong)
        actionBits &= ~kJump;
    EnableGravity(true);
    // Must be read before the flag is overwritten below; landing, take-off and double jump are all
    // found by comparing the two states.
    const bool wasInAir = ps->Has(PawnState::InAir);
    const Vector centre = E(kit::GetPosition(b));
    PawnController* controller = ps->controller;
    bool floor;
    // The controller's ground state wins when there is one. Otherwise a ray runs from 4.5u above
    // the centre to 7u below it; for size 10, u is 2 and the ray spans +9 to -14.
    if (controller)
        floor = controller->onGround;
    else
    {
        floor = CastFloorRay(centre + Vector(0, 4.5f * u, 0), centre - Vector(0, 7.0f * u, 0), false, nullptr, nullptr);
        if (!floor)
            floor = FloorCheckRandom(-7.0f, 4.5f);
    }
    onFloor = floor;
    // OnStairs comes from an earlier step, so a pawn being lifted over a stair does not count as
    // airborne for lack of a floor.
    bool inAir = !floor && !ps->Has(PawnState::OnStairs) && !nearLadder;
    ps->Set(PawnState::InAir, inAir);
    // The limit is compared with the upward part of the floor normal: 60 degrees gives 0.5, and a
    // normal with y below that is too steep.
    const float slideCos = std::cos(T.SlopeAngleToSlide * 3.14159265f / 180.0f);
    auto lower = [&] {
        if (ps->slopeCounter > 0)
            --ps->slopeCounter;
    };
    // The counter stays within 0 to 10 and sliding needs more than 5. From 0 it takes six steep
    // steps to start sliding, from 10 five others to stop, so a single odd normal changes nothing.
    auto normalTest = [&] {
        if (floorNormal.y < slideCos)
            ps->slopeCounter = uint8_t(std::min(ps->slopeCounter + 1, 10));
        else
            lower();
    };
    // Without a floor, a longer ray still lets a slope slightly out of reach count, so small hops
    // down a steep face do not end the slide.
    if (floor)
        normalTest();
    else if (!controller &&
             CastFloorRay(centre + Vector(0, 4.5f * u, 0), centre - Vector(0, 10.0f * u, 0), false, nullptr, nullptr))
        normalTest();
    else
        lower();

    // E. Direction and air control.
    Vector dir = Unit(Walk(actionBits, side));
    // Strong control applies only when the keys agree with the horizontal motion; at a right
    // angle, or at rest, the product is zero and the weak value is used.
    float c = dir.x * v.x + dir.z * v.z > 0.0f ? T.StrongAirControl : T.WeakAirControl;
    const bool sliding = ps->slopeCounter > 5;
    if (sliding)
    {
        c = T.WeakAirControl;
        // Only the local value changes; the InAir flag was stored above and is not touched by
        // sliding.
        inAir = true;
    }
    // Clearing floor here keeps a shocked pawn from passing through the landing code below.
    if (ps->timeSinceShock < T.ShockedTime)
        floor = false;
    const bool releasedBefore = ps->jumpKeyTime < 0.0f;
    const bool jump = (actionBits & kJump) != 0;
    if (!jump)
        ps->jumpHeldTooLong = false;

    // F. Timers and jumps.
    const float dt = Step(ps->actionTime);
    ps->actionTime = 0.0f;
    ps->timeSinceLanding += dt;
    ps->timeSinceJump += dt;
    ps->timeSinceBunnyHop += dt;
    // The sign carries the key's state: zero or more is time held, below zero is time released.
    // With steps of 0.05, a released key reads -0.05, -0.1, then a press gives 0 and 0.05. That is
    // why releasedBefore is taken first.
    if (jump)
        ps->jumpKeyTime = ps->jumpKeyTime < 0.0f ? 0.0f : ps->jumpKeyTime + dt;
    else
        ps->jumpKeyTime = ps->jumpKeyTime > 0.0f ? 0.0f : ps->jumpKeyTime - dt;
    // Needs a fresh press in the air close to the top of the arc, where vertical speed is small.
    // The flag allows one per flight and is cleared on landing.
    const bool doubleJump = releasedBefore && jump && wasInAir && !ps->Has(PawnState::DoubleJumped) &&
                            std::fabs(v.y) < T.AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens;
    if (doubleJump)
        ps->Set(PawnState::DoubleJumped, true);
    const bool jumping = doubleJump || (jump && !wasInAir && !ps->jumpHeldTooLong && ps->timeSinceJump >= 0.2f);
    if (jumping)
        ps->timeSinceJump = 0.0f;
    bool bunnyHop = ps->Has(PawnState::Landed) && jumping && !doubleJump;
    // A key held too long in the air must be let go before it can start another ground jump.
    if (ps->jumpKeyTime > T.SecondsWhenYouCanBunnyHopBeforeLanding && inAir)
        ps->jumpHeldTooLong = true;
    const bool shockActive = ps->timeSinceShock < T.ShockedTime;
    // Remembers the last walking keys, so a jump with none pressed now still has a direction.
    if (actionBits & 0x1E)
        ps->lastMoveBits = actionBits;

    // G. Air direction.
    if (shockActive)
    {
        // The shock clock advances only here, after shockActive was decided, so it stops once the
        // shock has run out.
        ps->timeSinceShock += dt;
        ps->airDirection = Unit(Vector(v.x, 0, v.z));
        ps->Set(PawnState::ShockedInAir, true);
        ps->speed = std::sqrt(v.x * v.x + v.z * v.z);
        ps->airKeys = ps->lastMoveBits;
    }
    else if (jumping)
    {
        ps->Set(PawnState::Landed, false);
        ps->airDirection = dir;
        ps->airKeys = ps->lastMoveBits;
    }
    else if (sliding)
    {
        ps->Set(PawnState::Landed, false);
        ps->airDirection = Vector(0, 0, 0);
        ps->airKeys = 0;
    }
    else if (inAir && !wasInAir)
    {
        // Walking off an edge keeps the direction the pawn was really moving in.
        ps->airDirection = Unit(Vector(v.x, 0, v.z));
        ps->airKeys = ps->lastMoveBits;
    }

    // H. Impact.
    const float impact = ps->TakeImpactSpeed(v.y);
    if (!quiet && impact * m > 20.0f)
        PhysicsEvents::Queue("PLAYER_HIT_GROUND", "%e,%f", GetEntity(), double(-impact * m));

    // I. Landing and speed.
    float hopTime = ps->timeSinceLanding;
    if (wasInAir && floor)
    {
        ps->Set(PawnState::DoubleJumped, false);
        ps->Set(PawnState::ShockedInAir, false);
        ps->timeSinceLanding = 0.0f;
        // Jump pressed shortly before touchdown earns the hop's speed now. The jump itself can
        // only start in a later step, because wasInAir is still true here.
        if (ps->jumpKeyTime > 0.0f && ps->jumpKeyTime < T.SecondsWhenYouCanBunnyHopBeforeLanding && jump)
        {
            bunnyHop = true;
            hopTime = ps->jumpKeyTime;
        }
        else
            ps->Set(PawnState::Landed, true);
        // Stored speed is in unscaled units, hence the factor m; it is divided out again before
        // use.
        ps->speed = std::sqrt(v.x * v.x + v.z * v.z) * m;
    }
    ps->speed = std::min(ps->speed, T.MaximalBunnyHopSpeed);
    if (bunnyHop)
    {
        ps->Set(PawnState::ShockedInAir, false);
        if (ps->timeSinceBunnyHop > T.MinimalTimeBetweenBunnyHops)
        {
            ps->Set(PawnState::Landed, false);
            ps->timeSinceBunnyHop = 0.0f;
            // A late hop earns less: difficulty 2 and a hopTime of 0.1 give 0.8, and from 0.5 on
            // the gain is zero.
            float g = 1.0f;
            if (T.BunnyHopDifficulty > 0.0f)
                g = std::max(0.0f, 1.0f - T.BunnyHopDifficulty * hopTime);
            // The gain shrinks near the maximum, and the test above keeps the base of the power
            // positive. Going over the maximum is cut by the min of the next step.
            if (ps->speed < T.MaximalBunnyHopSpeed)
                ps->speed += g * T.BunnyHopAcceleration * std::pow(T.MaximalBunnyHopSpeed - ps->speed, 1.4f);
            else
                ps->speed = T.MaximalBunnyHopSpeed;
        }
    }
    else if (ps->timeSinceLanding > T.SecondsWhenYouCanBunnyHopAfterLanding)
    {
        if (ps->Has(PawnState::Landed))
        {
            ps->Set(PawnState::Landed, false);
            ps->speed = PS;
        }
        else if (!wasInAir && !inAir)
        {
            ps->Set(PawnState::ShockedInAir, false);
            ps->speed = PS;
        }
    }

    // J. Direction of travel.
    if (sliding)
        dir = Unit(Vector(v.x, 0, v.z));
    else if (inAir)
    {
        // The stored keys are combined with the current side vector, so turning the view bends the
        // flight path.
        const Vector a = Unit(Walk(ps->airKeys, side));
        // q is 1 when the keys pressed now oppose the flight keys, 0 at a right angle. Slowdown 10
        // with q = 1 and dt = 0.05 takes 0.5 off the speed, which ends at 1 rather than at zero.
        const float q = -(a.x * dir.x + a.y * dir.y + a.z * dir.z);
        if (ps->airDirection.Length() > 0.0f && q > 0.0f)
        {
            const float slow = T.SlowdownDuringJump * q * dt;
            ps->speed = slow >= ps->speed ? 1.0f : ps->speed - slow;
            c = 1.0f;
        }
        dir = a;
    }
    else
        ps->speed = std::max(ps->speed, PS);

    // K. Step check and velocity change.
    const float spd = ps->speed / m;
    const int r = StepCheck(dir, 1.0f);
    Vector delta(0, 0, 0);
    enum
    {
        None,
        Snap,
        Halve
    } correction = None;
    if (jumping)
    {
        // Jump speed is set, not added, so a pawn already rising faster keeps its speed.
        if (v.y < 8.0f * T.JumpStrength)
            kit::SetLinearVelocity(b, K(Vector(v.x, 8.0f * T.JumpStrength, v.z)));
        if (r == 4)
        {
            ps->airDirection = Vector(0, 0, 0);
            ps->speed = PS;
        }
    }
    else
    {
        const float h = std::sqrt(v.x * v.x + v.z * v.z);
        // The change grows with the present horizontal speed: c = 1 and h = 10 close half the gap
        // to the wanted velocity, while h = 0 gives no push at all.
        auto airRule = [&] { delta = 0.05f * c * h * (spd * dir - Vector(v.x, 0, v.z)); };
        switch (r)
        {
        case 1:
            // Results 1 to 3 lift the pawn over a step by closing half the gap to a rising
            // velocity. For spd 10 the targets are 10 ahead and 4 up, 3 and 5, then 3 and 8.
            delta = 0.5f * (spd * dir + Vector(0, 0.4f * spd, 0) - v);
            break;
        case 2:
            delta = 0.5f * (0.3f * spd * dir + Vector(0, 0.5f * spd, 0) - v);
            break;
        case 3:
            delta = 0.5f * (0.3f * spd * dir + Vector(0, 0.8f * spd, 0) - v);
            break;
        case 4:
            delta = Vector(-0.5f * v.x, 0, -0.5f * v.z);
            ps->airDirection = Vector(0, 0, 0);
            ps->speed = PS;
            break;
        default:
            // The first second after a jump comes before the fast-base case, which would otherwise
            // overwrite the jump with the base's velocity.
            if (inAir && ps->timeSinceJump < 1.0f)
                airRule();
            else if (base.Length() > 5.0f)
                kit::SetLinearVelocity(b, K(base));
            else if (inAir)
                airRule();
            else
            {
                const Vector w = spd * dir;
                const float accel = dir.Length() > 0.0f ? T.AccelerationWhenWalking : T.DecelerationWhenWalking;
                if (h > 0.0001f)
                {
                    // The wanted velocity is split along and across the present motion. The part
                    // along may differ from h by at most 1: h = 5 and p = 10 give pc = 6, a gain
                    // of accel * 1. With no keys p is 0, pc is 4 and the same rule brakes.
                    const Vector n(v.x / h, 0, v.z / h);
                    const float p = w.x * n.x + w.z * n.z;
                    const Vector across = w - p * Vector(v.x, 0, v.z) / h;
                    const float pc = std::clamp(p, h - 1.0f, h + 1.0f);
                    delta = 0.2f * across + accel * (pc / h - 1.0f) * Vector(v.x, 0, v.z);
                    correction = dir.Length() > 0.0f ? Snap : Halve;
                }
                else
                {
                    Vector t = w;
                    if (t.Length() > 1.0f)
                        t.Normalize();
                    delta = accel * t;
                }
            }
            break;
        }
        ps->Set(PawnState::OnStairs, r >= 1 && r <= 3);
        if (shockActive)
        {
            // Control returns evenly during a shock: with ShockedTime 2 and 0.5 passed, the weight
            // is 0.75 and a quarter of the change is applied.
            const float wgt = T.ShockedTime > 0.0f
                                  ? std::max(0.0f, (T.ShockedTime - ps->timeSinceShock) / T.ShockedTime)
                                  : 0.0f;
            delta = delta * (1.0f - wgt);
        }
        // The mass factor makes the velocity change the same for light and heavy pawns. The
        // changes are tuned for 1/60 of a second, so a step of 1/30 applies them twice.
        kit::ApplyImpulse(b, K(delta * (kit::GetMass(b) * dt * 60.0f)), nullptr);
        if (correction != None)
        {
            const Vector nv = E(kit::GetLinearVelocity(b));
            const float n = nv.Length(), old = v.Length();
            // Snap removes a small overshoot: wanted 10, before 9, now 11 is scaled to 10, but
            // 13.5 is left alone. Halve catches braking that turned the motion round and uses half
            // the old velocity instead.
            if (correction == Snap && n > 0.1f &&
                ((spd > old && n > spd && n - spd < 3.0f) || (spd <= old && n < spd && spd - n < 3.0f)))
                kit::SetLinearVelocity(b, K(nv * (spd / n)));
            else if (correction == Halve && nv.x * v.x + nv.y * v.y + nv.z * v.z < 0.0f)
                kit::SetLinearVelocity(b, K(0.5f * v));
        }
    }
    // L. End.
    finish();
}

// Single-player pawn movement: the pawn's body stays a free dynamic body
// under gravity and collisions, and each scripted action moves its velocity
// part of the way toward the wanted velocity with one linear impulse.
#include <algorithm>
#include <cmath>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Pawns/PawnProbes.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// The four directions together make the mask 0x1E used below; adding jump gives 0x3E.
constexpr uint32_t kForward = 0x02, kBack = 0x04, kRight = 0x08, kLeft = 0x10, kJump = 0x20;

kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }
Vector E(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

// Rotates v by q without building a matrix: t is twice the cross product of u and v, and the
// result is v + w*t + u x t. This holds for a unit quaternion only.
Vector RotatedAxis(const kit::Quat& q, const Vector& v)
{
    const Vector u(q.x, q.y, q.z);
    const Vector t = 2.0f * Vector(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return v + q.w * t + Vector(u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x);
}

// The walking direction of the movement bits (flattened side vector).
Vector WalkVector(uint32_t bits, const Vector& s)
{
    // Forward is the side vector turned a quarter in the horizontal plane, so the look pitch can't
    // slow walking. With s = (1, 0, 0), forward gives (0, 0, -1) and right gives (-1, 0, 0).
    // Opposite keys cancel to zero, and two neighbouring keys give a longer vector that the caller
    // normalizes.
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

// The ladder and water direction (full look and side vectors).
Vector LadderVector(uint32_t bits, const Vector& l, const Vector& s)
{
    // The vertical part of the look vector is kept, so looking up and pressing forward leads
    // upward.
    Vector d(0, 0, 0);
    if (bits & kForward)
        d += l;
    if (bits & kBack)
        d -= l;
    if (bits & kRight)
        d -= s;
    if (bits & kLeft)
        d += s;
    return d;
}

// A purely vertical or zero vector comes back as zero instead of being divided by its zero length.
Vector Flat(const Vector& v)
{
    Vector f(v.x, 0, v.z);
    if (f.Length() > 0.0f)
        f.Normalize();
    return f;
}

// A gap of more than a second counts as one 0.05 step, so a long pause doesn't run the timers out
// at once; 0.5 stays 0.5.
float TimeStep(float t) { return t > 1.0f ? 0.05f : t; }

// The level's ladder and ice volumes; no level, no ladder and no ice.
bool NearLadder(const Vector& p) { return GEngine && GEngine->world && GEngine->world->NearLadder(p); }
bool OnIce(const Vector& p) { return GEngine && GEngine->world && GEngine->world->OnIce(p); }
} // namespace

Vector PhysicsObject::GetPawnHeadPos() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    // In network games (server and client states) an object that is no
    // pawn keeps the standard height scale.
    float h = pawnHeightScale;
    if (!pawnState && havokObject->world && havokObject->world->engine)
    {
        const int state = havokObject->world->engine->GetEngineState();
        if (state >= 3 && state <= 5)
            h = 0.2f;
    }
    // At size 5 and scale 0.2 the head lies 4.5 above the body's centre.
    return E(kit::GetPosition(b)) + Vector(0, size * h * 4.5f, 0);
}

Vector PhysicsObject::GetPawnFloorPos() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    // At size 5 the feet lie 5.5 below the centre.
    return E(kit::GetPosition(b)) - Vector(0, 5.5f * 0.2f * size, 0);
}

void PhysicsObject::SetPawnHeadPos(const Vector& p)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    const Vector centre(p.x, p.y - 4.5f * 0.2f * size, p.z);
    // A fixed body that is already in a world is left where it is; the lines below then read back
    // its unchanged position.
    if (!(kit::GetMotion(b) == kit::Motion::Fixed && kit::GetWorld(b)))
        kit::SetPosition(b, K(centre));
    // Stores the pivot point, which is the centre plus the offset turned by the body's rotation,
    // and not the bare centre.
    if (pawnState)
        pawnState->lastPosition = E(kit::GetPosition(b)) + RotatedAxis(kit::GetRotation(b), pivotOffset);
    // A multiplayer pawn moves where its controller says: it takes the new
    // body position (refused out of reach, and then the pawn stays).
    if (PawnController* c = GetPawnController())
    {
        const kit::Vec3 at = kit::GetPosition(b);
        c->SetPosition(Float4{at.x, at.y, at.z, 0});
        // Copied from the controller's own position and not from the request, so a refused move
        // isn't displayed.
        c->displayPosition = c->move.position;
    }
}

Vector PhysicsObject::GetForwardVec() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    // The body's local z axis in world space. Without a body the result is zero, so callers can't
    // count on a unit vector.
    Vector v = RotatedAxis(kit::GetRotation(b), Vector(0, 0, 1));
    v.Normalize();
    return v;
}

Vector PhysicsObject::GetRightVec() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    Vector v = RotatedAxis(kit::GetRotation(b), Vector(1, 0, 0));
    v.Normalize();
    return v;
}

// Restarts the shock window. PlayerAction treats the pawn as shocked while timeSinceShock is below
// ShockedTime; with a controller, only the controller's counter is reset.
void PhysicsObject::SetPlayerShocked()
{
    if (!pawnState)
        return;
    if (pawnState->controller)
        pawnState->controller->shockMs = 0;
    else
        pawnState->timeSinceShock = 0.0f;
}

// Unlike the overload without a time, this sets flyTime, during which PlayerAction leaves the
// velocity alone. Negative times become zero. NaN and infinity are ignored because counting down
// would never bring them to zero.
void PhysicsObject::SetPlayerShocked(float t)
{
    if (pawnState && std::isfinite(t))
        pawnState->flyTime = std::max(t, 0.0f);
}

bool PhysicsObject::JumpedInLastAction() const
{
    if (!pawnState)
        return false;
    // A multiplayer pawn's controller knows whether its last command made
    // the pawn jump.
    if (pawnState->controller)
        return pawnState->controller->jumpedInLastCommand;
    // The exact comparison works because PlayerAction first adds the step to the timer and then
    // assigns exactly zero on a jump.
    return pawnState->timeSinceJump == 0.0f;
}

void PhysicsObject::AttachPlayerToUnderbody()
{
    // Only a request: PlayerAction attaches the pawn once it finds a body below that is not fixed
    // and has no transporter.
    if (pawnState)
        pawnState->Set(PawnState::AttachRequested, true);
}

void PhysicsObject::DetachPlayerFromUnderbody()
{
    PawnState* ps = pawnState;
    if (!ps)
        return;
    // A pending request is withdrawn too, or the next action could attach the pawn again.
    ps->Set(PawnState::AttachRequested, false);
    if (ps->Has(PawnState::Attached))
    {
        ps->Set(PawnState::Attached, false);
        ps->underbody = nullptr;
    }
}

void PhysicsObject::DropCounterGravity()
{
    if (!pawnState || !pawnState->counterGravity)
        return;
    GravityAction* g = pawnState->counterGravity;
    // The action leaves its world before it is deleted, so the world keeps no pointer to freed
    // memory. The null pointer lets a later action create a new one.
    if (g->world)
        kit::RemoveAction(g->world, g);
    delete g;
    pawnState->counterGravity = nullptr;
}

// Runs one movement step. Ladder and flight leave early; otherwise the step looks at the
// surroundings, updates timers and state, chooses direction and speed, and ends with one impulse.
// The working velocity v is taken relative to whatever carries the pawn. PlayerSpeed and the jump
// strength are in unscaled time and are divided by the time multiplier m before use.
void PhysicsObject::PlayerAction(const Vector& look, const Vector& side)
{
    kit::Body* b = havokObject->body;
    PawnState* ps = pawnState;
    HavokWorld* hw = havokObject->world;
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    // A. Entry.
    onLadder = false;
    if (!ps || !kw || !hw || !hw->engine)
    {
        actionBits = 0;
        return;
    }
    PhysicsEngine& eng = *hw->engine;
    const auto& pm = eng.PlayerMove;
    const float PS = pm.PlayerSpeed;
    const float u = 0.2f * size;
    double mt = eng.GetTimeMultiplier();
    // A multiplier that is zero, negative or not finite becomes 1, because m is used as a divisor
    // below.
    const float m = (std::isfinite(mt) && mt > 0.0) ? float(mt) : 1.0f;
    // A pawn still at the previously applied default follows a changed PlayerSpeed; one with a
    // different speed, for example from hopping, keeps it.
    if (eng.lastAppliedPlayerSpeed != PS && ps->speed == eng.lastAppliedPlayerSpeed)
        ps->speed = PS;
    eng.playerActionRan = true;
    kit::Activate(b);
    if (ps->speed == 0.0f)
        ps->speed = PS;
    actionBits &= 0x3E;
    // wasFlying outlasts flyTime: it is cleared further down once the pawn is no longer in the
    // air, and until then jumping and counter gravity stay off.
    if (ps->flyTime != 0.0f)
        ps->wasFlying = true;
    if (m != 1.0f && !ps->wasFlying)
    {
        if (!ps->counterGravity)
        {
            ps->counterGravity = new GravityAction(b, kit::Vec3{});
            kit::AddAction(kw, ps->counterGravity);
        }
        const kit::Vec3 g = kit::GetGravity(kw);
        // Jump speed is divided by m, so gravity has to shrink to 1/(m*m) for a jump to reach the
        // same height. k is the remaining share: 0.75 at m = 2.
        const float k = 1.0f - 1.0f / (m * m);
        ps->counterGravity->difference = kit::Vec3{g.x * k, g.y * k, g.z * k};
    }
    else
    {
        if (ps->wasFlying)
            actionBits &= ~kJump;
        DropCounterGravity();
    }
    Vector v = E(kit::GetLinearVelocity(b));
    const float mass = kit::GetMass(b);
    // v is captured by reference, so lastVelocity gets its value at the time of the call, after
    // the carrier's velocity was taken out. Clearing the bits means the keys have to be set again
    // for the next action.
    auto finish = [&] {
        actionBits = 0;
        ps->lastVelocity = v;
    };

    // B. Ladder.
    const bool nearLadder = NearLadder(GetPawnFloorPos()) || NearLadder(GetPawnHeadPos());
    // With jump pressed the ladder step is skipped. The ordinary path then runs, where nearLadder
    // keeps the InAir flag clear so that a jump can start.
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
        // Flight only counts down and reports a hard impact; the keys don't steer. The limit is
        // compared in unscaled speed: 12 at m = 2 counts as 24 and is reported.
        const float dt = TimeStep(ps->actionTime);
        ps->flyTime = std::max(ps->flyTime - dt, 0.0f);
        ps->actionTime = 0.0f;
        const float s = ps->TakeImpactSpeed(v.y);
        if (s * m > 20.0f)
            PhysicsEvents::Queue("PLAYER_HIT_GROUND", "%e,%f", GetEntity(), double(-s * m));
        finish();
        return;
    }

    // D. Surroundings.
    MovePlayerOutOfWall();
    const bool onIce = OnIce(GetPawnFloorPos());
    // The velocity of a moving body underneath, taken out of v so that walking is relative to it.
    // A transporter's target velocity is taken out of v as well, but base then stays zero.
    Vector base(0, 0, 0);
    if (kit::Body* under = MeshUnder(0.5f * u))
    {
        Entity* ue = static_cast<Entity*>(kit::GetProperty(under, 1));
        PhysicsObject* upo = ue ? ue->GetPO() : nullptr;
        PhysicsAction* tr = upo ? upo->havokObject->FindAction(PhysicsAction::Transporter) : nullptr;
        if (tr)
            v -= E(static_cast<TargetAction*>(tr)->target);
        else if (kit::GetMotion(under) != kit::Motion::Fixed)
        {
            base = E(kit::GetLinearVelocity(under));
            v -= base;
            if (ps->Has(PawnState::AttachRequested))
            {
                ps->underbody = under;
                // Taken once, at the moment of attaching; the riding branch below places the pawn
                // from this offset on each step.
                ps->underbodyOffset = E(kit::GetPosition(b)) - E(kit::GetPosition(under));
                ps->Set(PawnState::AttachRequested, false);
                ps->Set(PawnState::Attached, true);
            }
        }
    }
    // A pawn falling too fast loses its jump bit. The exception for jumpHeldTooLong matters: a
    // dropped bit would look like a released key below and clear that flag while the key is still
    // down.
    if (eng.GlobalData.MinimalFallSpeedToDisableJump > v.y && !ps->jumpHeldTooLong)
        actionBits &= ~kJump;
    // Ladder steps set gravity to zero, so it is turned on again here.
    EnableGravity(true);
    // Has to be read before the flag is overwritten below; landing, jumping and double jumping all
    // depend on the previous step's value.
    const bool wasInAir = ps->Has(PawnState::InAir);
    const Vector centre = E(kit::GetPosition(b));
    // The feet are 5.5 units of u below the centre, so floor up to 1.5u beneath them still counts.
    // The random check is a second chance when the single ray misses, for example over a gap.
    bool onFloor = CastFloorRay(centre + Vector(0, 4.5f * u, 0), centre - Vector(0, 7.0f * u, 0), false, nullptr,
                                nullptr);
    if (!onFloor)
        onFloor = FloorCheckRandom(-7.0f, 4.5f);
    this->onFloor = onFloor;
    bool forwardKey = (actionBits & kForward) != 0;
    // The stairs flag from the previous step keeps a pawn that is being lifted over a step from
    // counting as airborne.
    bool inAir = !onFloor && !ps->Has(PawnState::OnStairs) && !nearLadder;
    ps->Set(PawnState::InAir, inAir);
    if (!inAir && ps->flyTime == 0.0f)
        ps->wasFlying = false;
    // The floor normal's y is the cosine of the slope, so a smaller value means steeper: a limit
    // of 45 degrees gives about 0.707.
    const float slideCos = std::cos(pm.SlopeAngleToSlide * 3.14159265f / 180.0f);
    // Smooths the slope decision. Each steep contact adds one, up to 10, and a gentle one resets
    // to zero. Sliding needs more than 5, so one odd normal can't start it.
    auto normalTest = [&] {
        if (floorNormal.y < slideCos)
            ps->slopeCounter = uint8_t(std::min(ps->slopeCounter + 1, 10));
        else
            ps->slopeCounter = 0;
    };
    // When no floor is in reach, a longer ray still judges the slope beneath. Only when that
    // misses too does the counter run down: from 10, sliding ends after five such steps.
    if (onFloor)
        normalTest();
    else if (CastFloorRay(centre + Vector(0, 4.5f * u, 0), centre - Vector(0, 10.0f * u, 0), false, nullptr,
                          nullptr))
        normalTest();
    else if (ps->slopeCounter > 0)
        --ps->slopeCounter;
    const bool sliding = ps->slopeCounter > 5;
    if (sliding)
    {
        // Sliding is handled as airborne for this step alone; the stored InAir flag was set
        // earlier and keeps the real contact.
        forwardKey = false;
        inAir = true;
    }
    const bool shockActive = ps->timeSinceShock < pm.ShockedTime;
    // Hides the floor from the landing and speed reset code below, while the member onFloor keeps
    // the real result.
    if (shockActive)
        onFloor = false;
    // Read before the timers change the sign of jumpKeyTime, since the double jump needs to know
    // the state before this press.
    const bool releasedBefore = ps->jumpKeyTime < 0.0f;
    const bool jump = (actionBits & kJump) != 0;
    if (!jump)
        ps->jumpHeldTooLong = false;

    // E. Riding.
    if (ps->Has(PawnState::Attached))
    {
        // A jump ends the ride and goes on with the normal step, so the pawn can leave the carrier
        // at once. Otherwise the pawn is placed at its stored offset, raised by 0.1, takes the
        // carrier's velocity and skips the rest.
        if (jump)
        {
            ps->underbody = nullptr;
            ps->Set(PawnState::Attached, false);
        }
        else if (ps->underbody)
        {
            kit::SetPosition(b, K(E(kit::GetPosition(ps->underbody)) + ps->underbodyOffset + Vector(0, 0.1f, 0)));
            kit::SetLinearVelocity(b, kit::GetLinearVelocity(ps->underbody));
            return;
        }
    }

    // F. Wanted direction and timers.
    Vector dir = WalkVector(actionBits, side);
    // Without this, two keys at once would walk about 1.41 times as fast as one.
    if (dir.Length() > 0.0f)
        dir.Normalize();
    // Contact friction would work against the impulse, so it is off while a key is held or on ice;
    // an idle pawn elsewhere gets 1, which helps it stay put.
    kit::SetFriction(b, (actionBits != 0 || onIce) ? 0.0f : 1.0f);
    const float dt = TimeStep(ps->actionTime);
    ps->timeSinceLanding += dt;
    ps->timeSinceJump += dt;
    // The elapsed time is used up here, so the next step can't count it again.
    ps->actionTime = 0.0f;
    // The sign tells the key's state: zero or positive while held, negative once released for a
    // while. With steps of 0.02, a press after a release gives 0, 0.02, 0.04; letting go then
    // gives 0 and -0.02.
    if (jump)
        ps->jumpKeyTime = ps->jumpKeyTime < 0.0f ? 0.0f : ps->jumpKeyTime + dt;
    else
        ps->jumpKeyTime = ps->jumpKeyTime > 0.0f ? 0.0f : ps->jumpKeyTime - dt;
    // Needs a fresh press in the air, near the top of the arc, and once per flight: landing clears
    // DoubleJumped.
    const bool doubleJump = releasedBefore && jump && wasInAir && !ps->Has(PawnState::DoubleJumped) &&
                            std::fabs(v.y) < pm.AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens;
    if (doubleJump)
        ps->Set(PawnState::DoubleJumped, true);
    // Testing the previous step's air state lets a pawn that has just left an edge still jump on
    // its first step in the air.
    const bool jumping = doubleJump || (jump && !wasInAir && !ps->jumpHeldTooLong);
    if (jumping)
        ps->timeSinceJump = 0.0f;
    bool bunnyHop = ps->Has(PawnState::Landed) && jumping && !doubleJump;
    // Holding jump in the air beyond the hop window blocks further ordinary jumps until the key is
    // released, so a held key doesn't hop forever.
    if (ps->jumpKeyTime > pm.SecondsWhenYouCanBunnyHopBeforeLanding && inAir)
        ps->jumpHeldTooLong = true;
    if (m != ps->lastTimeMultiplier)
    {
        // Going from m = 1 to m = 2 halves the velocity. The body and the working copy are scaled
        // alike, or the impulse computed from v would be wrong.
        v *= ps->lastTimeMultiplier / m;
        kit::SetLinearVelocity(b, K(E(kit::GetLinearVelocity(b)) * (ps->lastTimeMultiplier / m)));
        ps->lastTimeMultiplier = m;
    }

    // G. Shock window and air direction.
    if (shockActive)
    {
        ps->timeSinceShock += dt;
        ps->airDirection = Flat(v);
        ps->airKeys = 0;
        ps->Set(PawnState::ShockedInAir, true);
        ps->speed = std::sqrt(v.x * v.x + v.z * v.z);
    }
    else if (jumping)
    {
        ps->Set(PawnState::Landed, false);
        // Direction and keys are remembered at take-off; later air steps travel by these keys and
        // not by those pressed then.
        ps->airDirection = dir;
        ps->airKeys = actionBits & 0x1E;
    }
    else if (sliding)
    {
        ps->Set(PawnState::Landed, false);
        ps->airDirection = Vector(0, 0, 0);
        ps->airKeys = 0;
    }
    else if (inAir && !wasInAir)
    {
        // Walking off an edge has no take-off, so the direction comes from the actual motion.
        ps->airDirection = Flat(v);
        ps->airKeys = actionBits & 0x1E;
    }

    // H. Impact.
    const float s = ps->TakeImpactSpeed(v.y);
    if (s * m > 5.0f)
        PhysicsEvents::Queue("PLAYER_HIT_GROUND", "%e,%f", GetEntity(), double(-s * m));

    // I. Landing and speed.
    const float hspeed = std::sqrt(v.x * v.x + v.z * v.z);
    if (wasInAir && onFloor)
    {
        ps->Set(PawnState::DoubleJumped, false);
        ps->Set(PawnState::ShockedInAir, false);
        ps->timeSinceLanding = 0.0f;
        // A jump pressed shortly before touching down hops at once. Otherwise Landed opens the
        // window in which a later jump still counts as a hop.
        if (ps->jumpKeyTime > 0.0f && ps->jumpKeyTime < pm.SecondsWhenYouCanBunnyHopBeforeLanding && jump)
            bunnyHop = true;
        else
            ps->Set(PawnState::Landed, true);
        // Stored in unscaled time: a horizontal speed of 4 at m = 2 is kept as 8 and divided by m
        // again below.
        ps->speed = hspeed * m;
    }
    ps->speed = std::min(ps->speed, pm.MaximalBunnyHopSpeed);
    if (bunnyHop)
    {
        ps->Set(PawnState::Landed, false);
        ps->Set(PawnState::ShockedInAir, false);
        // Closes a fixed share of the gap to the maximum, so gains shrink with each hop: from 10
        // toward 20 with 0.25 gives 12.5.
        if (ps->speed < pm.MaximalBunnyHopSpeed)
            ps->speed += (pm.MaximalBunnyHopSpeed - ps->speed) * pm.BunnyHopAcceleration;
        else
            ps->speed = pm.MaximalBunnyHopSpeed;
    }
    else if (ps->timeSinceLanding > pm.SecondsWhenYouCanBunnyHopAfterLanding && onFloor)
    {
        // The hop window has passed on the floor, so speed gained by hopping is lost.
        ps->Set(PawnState::Landed, false);
        ps->Set(PawnState::ShockedInAir, false);
        ps->speed = PS;
    }

    // J. Direction of travel.
    if (sliding)
        dir = Flat(v);
    else if (inAir)
    {
        // The take-off keys are applied to the current side vector, so turning the view bends the
        // flight path. A shocked pawn without remembered keys travels forward.
        Vector a = WalkVector(ps->airKeys, side);
        if (a.Length() != 0.0f)
            a.Normalize();
        else if (ps->Has(PawnState::ShockedInAir))
            a = Vector(side.z, 0, -side.x);
        // Measures how far the pressed direction opposes the travel: 1 when opposite, 0 or less
        // when it doesn't, and then there is no braking.
        const float c = -Dot(a, dir);
        if (ps->airDirection.LengthSquared() != 0.0f && c > 0.0f)
        {
            float slow = pm.SlowdownDuringJump * ps->speed * c * dt;
            // Halving keeps the loss below the speed, so braking can't reverse the pawn: at speed
            // 5 a loss of 12 becomes 6, then 3, leaving 2. The count bounds the loop.
            for (int i = 0; slow >= ps->speed && ps->speed > 0.0f && i < 64; ++i)
                slow *= 0.5f;
            ps->speed -= slow;
            // Braking also selects the strong air control below.
            forwardKey = true;
        }
        dir = a;
    }
    else
        ps->speed = std::max(ps->speed, PS);

    // K. Step check and velocity change.
    float spd = ps->speed / m;
    const int r = StepCheck(dir, 1.0f);
    // Stops a pawn from drifting up off a fast carrier while the jump key has no positive hold
    // time.
    if (base.Length() > 5.0f && ps->jumpKeyTime <= 0.0f && v.y > 0.0f)
        kit::ApplyImpulse(b, kit::Vec3{0, -v.y * mass, 0}, nullptr);
    // With strength 1 and speed 8 this gives 5.6 at m = 1 and 2.8 at m = 2.
    const float jv = jumping ? pm.JumpStrength * PS * 0.7f / m : 0.0f;
    Vector delta(0, 0, 0);
    const Vector up(0, 1, 0);
    // The result of StepCheck picks the wanted velocity, and delta is the change toward it. A jump
    // takes the whole difference at once, while stepping takes half. From rest with spd 10, case 2
    // gives 1.5 along dir and 2.5 up.
    switch (r)
    {
    case 1:
        delta = jumping ? dir * spd + up * jv - v : 0.5f * (dir * spd + up * (0.4f * spd) - v);
        ps->Set(PawnState::OnStairs, true);
        break;
    case 2:
        delta = jumping ? 0.3f * spd * dir + up * jv - v : 0.5f * (0.3f * spd * dir + up * (0.5f * spd) - v);
        ps->Set(PawnState::OnStairs, true);
        break;
    case 3:
        // The strongest lift of the three step cases, and jumping makes no difference here.
        delta = 0.5f * (0.3f * spd * dir + up * (0.8f * spd) - v);
        ps->Set(PawnState::OnStairs, true);
        break;
    case 4:
        // No drive along dir: without a jump the horizontal velocity is halved and the vertical
        // one left alone. The remembered air direction and extra speed are dropped.
        delta = jumping ? Vector(-v.x, jv - v.y, -v.z) : Vector(-0.5f * v.x, 0, -0.5f * v.z);
        ps->Set(PawnState::OnStairs, false);
        ps->airDirection = Vector(0, 0, 0);
        ps->speed = PS;
        break;
    default:
        ps->Set(PawnState::OnStairs, false);
        if (jumping)
        {
            if (onIce)
            {
                // On ice a jump carries on with the actual horizontal speed in place of the stored
                // one.
                ps->speed = hspeed * m;
                spd = hspeed;
            }
            delta = dir * spd + up * jv - v;
        }
        else if (inAir)
        {
            const float k = (forwardKey && hspeed != 0.0f) ? pm.StrongAirControl : pm.WeakAirControl;
            // dir is flat in every branch and v.y is not subtracted, so air control leaves rising
            // and falling to gravity.
            delta = k * Vector(dir.x * spd - v.x, dir.y * spd, dir.z * spd - v.z);
        }
        else if (onIce)
        {
            if (wasInAir)
            {
                // Undoes in advance the ice factor applied below, so the pawn touches down at its
                // own speed: with PS 10, ice speed 5 and speed 12, this gives 24, and k is 12
                // again at m = 1.
                ps->speed = PS / pm.PlayerSpeedIce * ps->speed;
                spd = ps->speed / m;
            }
            const float k = pm.PlayerSpeedIce / PS * spd;
            const Vector d0(k * dir.x - v.x, k * dir.y, k * dir.z - v.z);
            // Kept inside the range where the blend below is defined.
            const float q = std::min(pm.IceSlideAngleModifier, 0.99f);
            const float slide = std::max(pm.IceSlideModifier, 1e-6f);
            float a = q;
            if (hspeed > 0.001f)
                a = std::max(q, (dir.x * v.x + dir.z * v.z) / hspeed);
            // a is the cosine between wanted and actual motion, so t runs from 0 at q or wider
            // angles to 1 when aligned. The blend is logarithmic: with slide 0.01, f goes from
            // 0.002 to 0.2 and is 0.02 halfway. Turning on ice is therefore much weaker than going
            // straight on.
            const float t = (a - q) / (1.0f - q);
            const float f =
                std::pow(10.0f, (1.0f - t) * std::log10(0.2f * slide) + t * std::log10(0.2f));
            delta = f * d0;
        }
        else
            delta = 0.2f * Vector(dir.x * spd - v.x, dir.y * spd, dir.z * spd - v.z);
        break;
    }
    if (shockActive)
    {
        // Control comes back gradually: with ShockedTime 0.4 and 0.1 elapsed, w is 0.75 and a
        // quarter of delta is applied.
        const float w = std::max((pm.ShockedTime - ps->timeSinceShock) / pm.ShockedTime, 0.0f);
        delta *= 1.0f - w;
    }
    // Multiplying by the mass makes the velocity change the same for light and heavy pawns.
    kit::ApplyImpulse(b, K(delta * mass), nullptr);
    finish();
}

void PhysicsObject::PlayerActionLadder(const Vector& look, const Vector& side)
{
    kit::Body* b = havokObject->body;
    PawnState* ps = pawnState;
    HavokWorld* hw = havokObject->world;
    if (!b || !ps || !hw || !hw->engine || !kit::GetWorld(b))
        return;
    const auto& pm = hw->engine->PlayerMove;
    const double mt = hw->engine->GetTimeMultiplier();
    const float m = (std::isfinite(mt) && mt > 0.0) ? float(mt) : 1.0f;
    // Without gravity a pawn that presses nothing hangs on the ladder instead of sliding down.
    SetGravity(Vector(0, 0, 0));
    const Vector v = E(kit::GetLinearVelocity(b));
    MovePlayerOutOfWall();
    const Vector g = LadderVector(actionBits, look, side);
    // Climbing has a fixed speed instead of following the look angle. Between -0.3 and 0.3 there
    // is no climb, so a nearly level look moves the pawn across the ladder only.
    const float climb = g.y > 0.3f ? pm.StairsUpSpeed : (g.y < -0.3f ? -pm.StairsDownSpeed : 0.0f);
    ps->Set(PawnState::OnStairs, false);
    const float mass = kit::GetMass(b);
    Vector impulse;
    if (actionBits & kJump)
        impulse = Vector(-v.x, 0.7f * pm.JumpStrength * pm.PlayerSpeed - v.y, -v.z) * (mass / m);
    else if (g.x != 0.0f || climb != 0.0f || g.z != 0.0f)
    {
        const float k = pm.OnLadderSpeed * pm.PlayerSpeed;
        // Closes a fifth of the gap to the wanted velocity per call, which smooths starts and
        // turns.
        impulse = 0.2f * Vector(k * g.x - v.x, k * climb - v.y, k * g.z - v.z) * (mass / m);
    }
    else
        impulse = -0.3f * mass * v;
    kit::ApplyImpulse(b, K(impulse), nullptr);
}

void PhysicsObject::PlayerActionUnderwater(const Vector& look, const Vector& side)
{
    kit::Body* b = havokObject->body;
    HavokWorld* hw = havokObject->world;
    if (!b || !pawnState || !hw || !hw->engine || !kit::GetWorld(b))
        return;
    const auto& pm = hw->engine->PlayerMove;
    const double mt = hw->engine->GetTimeMultiplier();
    const float m = (std::isfinite(mt) && mt > 0.0) ? float(mt) : 1.0f;
    kit::Activate(b);
    MovePlayerOutOfWall();
    const Vector v = E(kit::GetLinearVelocity(b));
    const float mass = kit::GetMass(b);
    Vector impulse(0, 0, 0);
    bool moved = false;
    // Bit 0 is not counted as a movement key here or in the braking test below.
    if (actionBits & ~1u)
    {
        Vector g = LadderVector(actionBits, look, side);
        // Without normalizing, two keys pressed together swim faster than one.
        if (pm.NormalizeMovementVectorUnderwater && g.Length() > 0.0f)
            g.Normalize();
        if (g.LengthSquared() != 0.0f)
        {
            const float k = pm.UnderwaterSpeed / m;
            impulse = 0.2f * (k * g - v) * mass;
            moved = true;
        }
    }
    // Braking needs all keys released. Opposite keys cancel to a zero direction but still count as
    // pressed, so the pawn then drifts with a zero impulse.
    if (!moved && !(actionBits & ~1u))
        impulse = -pm.SpeedOfDecelerationUnderwater * mass * v;
    kit::ApplyImpulse(b, K(impulse), nullptr);
    actionBits = 0;
}

void PhysicsObject::MonsterMovement(Entity* entity)
{
    kit::Body* b = havokObject->body;
    // Cleared before the early return, so a ragdoll or a missing body reports no floor.
    onFloor = false;
    if (!b || (entity->Kind == EntityKindModel && static_cast<Model*>(entity)->IsRagdoll()))
        return;
    const Vector v = E(kit::GetLinearVelocity(b));
    // The probe reaches 1.5 below the feet whatever the size.
    const float reach = size > 0.0f ? 7.5f / size : 0.0f;
    if (skipFloorCheck || MonsterFloorCheck(-5.5f - reach, 4.5f, nullptr, false))
        onFloor = true;
    else if (v.y < -0.01f)
        moveVector = Vector(0, 0, 0); // falling: no steering
    // Flying monsters get the floor result, but their velocity is left alone.
    if (flags & FlagFlying)
        return;
    // What the body gained beyond the last steering, such as pushes and gravity. With last
    // steering 3, velocity 5 and blend 0.5, the extra 2 fades to 1 and is added to the new
    // steering.
    Vector e = v - lastMoveVelocity;
    e.x *= moveBlend;
    e.z *= moveBlend;
    // Downward extra speed is kept whole under gravity, or a falling monster would be slowed at
    // each call.
    if (e.y > 0.0f || GetGravity().y == 0.0f)
        e.y *= moveBlend;
    // Only the steering part is stored, so the next call can again tell it from outside
    // influences.
    lastMoveVelocity = moveVector;
    kit::SetLinearVelocity(b, K(moveVector + e));
}

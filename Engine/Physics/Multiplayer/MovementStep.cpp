// The movement step of multiplayer pawns: one command against the
// controller's state (speed and direction from the buttons and the yaw,
// walking, air control, jumps and bunny hops, shocks, ladders, sliding),
// then the step-climbing slide move through the world. Everything is
// computed from the controller and the tweaks in whole milliseconds, so the
// same command gives the same result on every peer.

#include <algorithm>
#include <cmath>

#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Multiplayer/Float4Math.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"

using namespace mpmath;

namespace
{
constexpr float kGravity = 29.43f;

const MovementTweaks& DefaultTweaks()
{
    // Stands in when a controller has no engine; built once, on the first call.
    static const MovementTweaks t;
    return t;
}

// Float to a 16-bit millimetre count: truncated, clamped, a non-number 0.
uint16_t Mm(float v)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? uint16_t(65535) : uint16_t(v);
}

// Yaw 0 faces +z, with left at -x. Opposite keys cancel to zero, and normalising keeps a diagonal
// from being faster: forward plus left has length 1, not 1.41.
Float4 Wish(uint32_t buttons, float yaw)
{
    const float s = std::sin(yaw), c = std::cos(yaw);
    const Float4 f{s, 0, c, 0}, l{-c, 0, s, 0};
    Float4 d;
    if (buttons & MPEncoding::kMoveForward)
        d = Add(d, f);
    if (buttons & MPEncoding::kMoveBack)
        d = Sub(d, f);
    if (buttons & MPEncoding::kMoveLeft)
        d = Add(d, l);
    if (buttons & MPEncoding::kMoveRight)
        d = Sub(d, l);
    return Normalised3(d);
}

Float4 Lerp(const Float4& a, const Float4& b, float f) { return Add(Scale(a, 1.0f - f), Scale(b, f)); }

// A move never runs faster than the state it leaves can hold: each
// component within the packing's range (the air rule can overshoot far
// beyond it at high speed).
void ClampToPacking(Float4& v)
{
    const float top = MPEncoding::UnpackSpeed(32767), bottom = MPEncoding::UnpackSpeed(-32768);
    v.x = std::clamp(v.x, bottom, top);
    v.y = std::clamp(v.y, bottom, top);
    v.z = std::clamp(v.z, bottom, top);
    v.w = std::clamp(v.w, bottom, top);
}

// Left squared, which is enough to compare two distances.
float HorizontalDistance2(const Float4& a, const Float4& b)
{
    const float x = a.x - b.x, z = a.z - b.z;
    return x * x + z * z;
}
} // namespace

struct MovementStepAccess
{
    // Gives the entity's physics object only while that object still holds the controller's body;
    // otherwise null, and the step then leaves the ladder flag alone.
    static PhysicsObject* Owner(const PawnController& c)
    {
        Entity* e = c.GetEntity();
        PhysicsObject* po = e ? e->GetPO() : nullptr;
        return po && po->havokObject && po->havokObject->body == c.body ? po : nullptr;
    }
};

// Runs the stored command and uses it up: command.msec is 0 afterwards. The part above the tweaks
// only cuts a long command into pieces; the rest handles one piece of at most 25 ms, ending in
// LadderMove on a ladder and in StepSlideMove otherwise.
void PawnController::CommandStep()
{
    PhysicsObject* owner = MovementStepAccess::Owner(*this);
    if (owner)
        owner->onLadder = false;
    // The first half goes through a recursive call, the second stays in this loop. 60 ms runs 30
    // by recursion, as 15 and 15, then cuts the other 30 the same way and leaves the last 15 to
    // the code below.
    while (command.msec >= 26)
    {
        const Command whole = command;
        command.msec = uint8_t(whole.msec / 2);
        CommandStep();
        // The recursive call clears msec and may drop buttons, so the second half needs the
        // command as it was.
        command.buttons = whole.buttons;
        command.yaw = whole.yaw;
        command.pitch = whole.pitch;
        command.msec = uint8_t(whole.msec - whole.msec / 2);
        if (owner)
            owner->onLadder = false;
    }
    const MovementTweaks& tw = engine ? static_cast<const MovementTweaks&>(*engine) : DefaultTweaks();
    const auto& T = tw.MultiPlayerMove;

    command.buttons &= MPEncoding::kButtonMask;
    const uint8_t m = command.msec;
    command.msec = 0;
    const uint32_t buttons0 = command.buttons;
    float f = 1.0f;
    // Back decides over everything else, and the sideways factor applies without forward only;
    // forward with left or right keeps the full speed.
    if (buttons0 & MPEncoding::kMoveBack)
        f = Tweak(T.PlayerMoveBackFactor);
    else if (!(buttons0 & MPEncoding::kMoveForward) && (buttons0 & (MPEncoding::kMoveLeft | MPEncoding::kMoveRight)))
        f = Tweak(T.PlayerMoveLeftRightFactor);
    // Walking speed in thousandths: factor 0.5 and playerSpeed 7 give 3500.
    const uint16_t walk = Mm(f * Tweak(playerSpeed) * 1000.0f);
    if (speedMm == 0)
        speedMm = walk;
    Float4 vel = UnpackVelocity();
    const float yaw = MPEncoding::DecodeYaw(command.yaw);
    const bool ladder = NearLadder(move.position);

    // A ladder takes over the whole command unless jump is pressed; with jump the normal step
    // runs, which lets the pawn leap off.
    if (ladder && !(command.buttons & MPEncoding::kJump))
    {
        if (owner)
            owner->onLadder = true;
        const float pitch = MPEncoding::DecodePitch(command.pitch);
        // The view direction with a horizontal length of 1, hence the tangent for the height. A
        // tangent that is not finite counts as a level view.
        Float4 fwd{std::sin(yaw), std::tan(pitch), std::cos(yaw), 0};
        if (!std::isfinite(fwd.y))
            fwd.y = 0.0f;
        fwd = Normalised3(fwd);
        const Float4 l{-std::cos(yaw), 0, std::sin(yaw), 0};
        Float4 w;
        if (command.buttons & MPEncoding::kMoveForward)
            w = Add(w, fwd);
        if (command.buttons & MPEncoding::kMoveBack)
            w = Sub(w, fwd);
        if (command.buttons & MPEncoding::kMoveLeft)
            w = Add(w, l);
        if (command.buttons & MPEncoding::kMoveRight)
            w = Sub(w, l);
        // Climbing needs a clear slope of the movement, beyond 0.3 up or down; in between the
        // vertical wish stays 0. Moving back while looking up gives a negative w.y and so climbs
        // down.
        float v = 0.0f;
        if (w.y > 0.3f)
            v = Tweak(tw.PlayerMove.StairsUpSpeed);
        else if (w.y < -0.3f)
            v = -Tweak(tw.PlayerMove.StairsDownSpeed);
        if (w.x * w.x + w.z * w.z + v * v > 0.0f)
        {
            const float s = Tweak(T.OnLadderSpeed) * Tweak(playerSpeed) * f;
            // Kept current on the ladder too, because the hit-ground test of the next normal step
            // compares against it.
            previousVerticalSpeed = vel.y;
            // Goes a fifth of the way to the wanted velocity per piece: towards 5 from rest it
            // reaches 1, then 1.8.
            vel = Add(vel, Scale(Sub(Float4{s * w.x, s * v, s * w.z, 0}, vel), 0.2f));
        }
        else
        {
            // Without a wish the pawn slows to 0.7 of its velocity per piece: 1, 0.7, 0.49.
            vel = Scale(vel, 0.7f);
            command.buttons = 0;
            previousVerticalSpeed = vel.y;
        }
        ClampToPacking(vel);
        move.velocity = vel;
        move.msec = m;
        LadderMove(move);
        PackVelocity(move.velocity);
        return;
    }

    // 1. A fast fall ignores the jump button.
    if (Tweak(tw.mpMinimalFallSpeedToDisableJump) > vel.y && !jumpHeld)
        command.buttons &= ~MPEncoding::kJump;
    const uint32_t buttons = command.buttons;
    // 2, 3. Unstick, then the floor.
    const bool wasInAir = inAir;
    // Comes before the floor check, so that the floor is sought from the corrected place.
    CorrectPosition();
    Float4 n{0, 1, 0, 0};
    onGround = FloorCheck(move, n);
    // Near a ladder the pawn does not count as in the air, so the next command may still jump.
    inAir = !onGround && !ladder;
    // A working copy: sliding switches it on for this step, while the member inAir goes on telling
    // whether there is a floor.
    bool airborne = inAir;
    // 4. Too steep to stand on.
    bool sliding = false;
    const float h2 = vel.x * vel.x + vel.z * vel.z;
    if (onGround)
    {
        // A normal that does not point up says nothing about the slope, so a ray asks for it
        // again.
        if (n.y <= 0.0f)
            GroundNormalRay(move.position, n);
        // The factor turns degrees into radians. With a limit of 45 degrees the cosine is about
        // 0.707: a floor with n.y 0.6 slides, one with 0.8 is walked on. Without horizontal speed
        // the pawn stays standing.
        if (std::cos(Tweak(tw.PlayerMove.SlopeAngleToSlide) * 0.017453292f) > n.y && h2 != 0.0f)
        {
            sliding = true;
            airborne = true;
        }
    }
    // 5, 6. Wish direction and air control.
    Float4 d = Wish(buttons, yaw);
    // Strong control applies near rest and when the wish goes along with the motion; straight
    // across or against it the weak one does.
    float c = (h2 <= 0.0001f || d.x * vel.x + d.z * vel.z > 0.0f) ? Tweak(T.StrongAirControl) : Tweak(T.WeakAirControl);
    // 7. Shock.
    const float shockSpan = Tweak(T.ShockedTime) * 1000.0f;
    // shockMs counts up to the span, and step 21 lets the change of velocity through in
    // proportion: 250 of 1000 ms lets a quarter through.
    const bool shocked = float(shockMs) < shockSpan;
    // Rules out a landing below and makes StepUp measure from the current height; inAir keeps its
    // value.
    if (shocked)
        onGround = false;
    // 8-11. Jump key timing.
    const bool press = (buttons & MPEncoding::kJump) != 0;
    if (!press)
        jumpHeld = false;
    // The ground and jump timers are bytes that stop at 255, so a window of 0.255 seconds or more
    // is never exceeded.
    groundMs = uint8_t(std::min(255, int(groundMs) + int(m)));
    bool jumpNow = false;
    if (press)
    {
        jumpMs = uint8_t(std::min(255, int(jumpMs) + int(m)));
        // The pawn must have been out of the air at the end of the previous command, so the
        // command that lands does not itself jump.
        jumpNow = !wasInAir && !jumpHeld && !sliding;
    }
    else
        jumpMs = 0;
    // A key held in the air beyond the window counts as held until it is released, and landing
    // with it gives no jump. Pressed later than that, it stays live for the landing.
    if (float(jumpMs) > Tweak(T.SecondsWhenYouCanBunnyHopBeforeLanding) * 1000.0f && airborne)
        jumpHeld = true;
    // Survives commands without a movement key, so that a take-off can still use the last
    // direction.
    if (buttons & MPEncoding::kMovementBits)
        lastMoveButtons = buttons;
    // 13, 14. Hops and the air direction's source.
    bool hop = hopPending && jumpNow;
    // The time from landing to the jump; a landing with the key already down replaces it with
    // jumpMs. The smaller it is, the more speed the hop gains.
    int t = groundMs;
    const float hSpeed = std::sqrt(h2);
    // The order of the cases counts: a shock goes before a jump, a jump before sliding, and
    // sliding before walking off an edge. In none of them the earlier air direction stays.
    if (shocked)
    {
        airButtons = lastMoveButtons;
        shockMs = uint16_t(std::min(65535, int(shockMs) + int(m)));
        speedMm = Mm(1000.0f * hSpeed);
        airMomentum = speedMm != 0;
    }
    else if (jumpNow)
    {
        hopPending = false;
        airMomentum = Length3(d) > 0.0f;
        airButtons = lastMoveButtons;
    }
    else if (sliding)
    {
        hopPending = false;
        airMomentum = false;
        airButtons = 0;
    }
    else if (airborne && !wasInAir)
    {
        airMomentum = h2 > 0.0f;
        airButtons = lastMoveButtons;
    }
    // 15. Hit-ground event.
    if (vel.y > previousVerticalSpeed && previousVerticalSpeed < -20.0f)
    {
        // Falling speeds are negative: from -25 to -1 the drop is -24 and the event goes out, from
        // -21 to -5 it is -16 and does not.
        const float drop = previousVerticalSpeed - vel.y;
        if (drop < -20.0f)
            PhysicsEvents::Queue("PLAYER_HIT_GROUND", "%e,%f", GetEntity(), double(drop));
    }
    // 16. Landing.
    if (wasInAir && onGround)
    {
        groundMs = 0;
        // A key pressed just before landing earns its hop speed now, though the jump itself waits
        // for the next command. Without it hopPending leaves the chance open for a short while
        // after landing.
        if (press && float(jumpMs) < Tweak(T.SecondsWhenYouCanBunnyHopBeforeLanding) * 1000.0f)
        {
            hop = true;
            t = jumpMs;
        }
        else
            hopPending = true;
        speedMm = Mm(1000.0f * hSpeed);
    }
    // 17, 18. Speed.
    const uint16_t maxHop = Mm(Tweak(T.MaximalBunnyHopSpeed) * 1000.0f);
    speedMm = std::min(speedMm, maxHop);
    if (hop)
    {
        hopPending = false;
        float g = 1.0f;
        // The gain shrinks with the delay: difficulty 4 and 100 ms leave 1 - 100 * 4 * 0.001 = 0.6
        // of it.
        if (Tweak(T.BunnyHopDifficulty) > 0.0f)
            g = std::max(0.0f, 1.0f - float(t) * Tweak(T.BunnyHopDifficulty) * 0.001f);
        // The gain falls as the speed nears the maximum. At speed 6, maximum 10, acceleration 0.1
        // and g 1 it is 4^1.4 * 0.1, about 0.696, so 6000 becomes 6696. The test keeps the base of
        // the power positive, as a negative one would give NaN.
        if (Tweak(T.MaximalBunnyHopSpeed) * 1000.0f > float(speedMm))
            speedMm = Mm(std::pow(Tweak(T.MaximalBunnyHopSpeed) - float(speedMm) * 0.001f, 1.4f) *
                             Tweak(T.BunnyHopAcceleration) * g * 1000.0f +
                         float(speedMm));
        else
            speedMm = maxHop;
    }
    else if (float(groundMs) > Tweak(T.SecondsWhenYouCanBunnyHopAfterLanding) * 1000.0f)
    {
        // The window after landing has passed, so speed gained by hopping falls back to walking.
        if (hopPending)
        {
            hopPending = false;
            speedMm = walk;
        }
        else if (!wasInAir && !airborne)
            speedMm = walk;
    }
    // 19. Air direction.
    if (airborne)
    {
        // The direction chosen at take-off, turned by the present yaw: looking round steers the
        // flight, while the keys held now can only brake it.
        const Float4 a = Wish(airButtons, yaw);
        // 1 when the keys point straight against the flight, 0 at a right angle.
        const float k = -Dot3(a, d);
        if (airMomentum && k > 0.0f)
        {
            const float r = float(m) * Tweak(T.SlowdownDuringJump) * k;
            // A speed that is used up becomes 1000 and not 0, since the next command would replace
            // 0 with the walking speed.
            speedMm = r >= float(speedMm) ? uint16_t(1000) : Mm(float(speedMm) - r);
            c = 1.0f;
        }
        d = a;
    }
    else
        speedMm = std::max(speedMm, walk);
    // 20. The change of velocity.
    const float s = float(speedMm) * 0.001f;
    const float h = std::sqrt(vel.x * vel.x + vel.z * vel.z);
    Float4 delta;
    enum
    {
        None,
        Accelerating,
        Decelerating
    } mode = None;
    const bool wish = Length3(d) > 0.0f;
    const float acc = wish ? Tweak(T.AccelerationWhenWalking) : Tweak(T.DecelerationWhenWalking);
    if (jumpNow)
    {
        // A pawn already rising faster keeps its speed; otherwise strength 1 gives 8. delta stays
        // zero, so the horizontal speed passes through the jump unchanged.
        vel.y = std::max(vel.y, 8.0f * Tweak(jumpStrength));
        jumpedInLastCommand = true;
    }
    else if (airborne)
        delta = Scale(Float4{s * d.x - vel.x, s * d.y, s * d.z - vel.z, -vel.w}, std::max(h, 1.0f) * 0.05f * c);
    else if (h > 0.0001f)
    {
        // Splits the wish into a part along the present motion and a part across it. The part
        // along is corrected by at most 1 times acc: at speed 5 with 7 wanted the gap of 2 counts
        // as 1, so large gaps close at a steady rate.
        const Float4 target = Scale(d, s);
        const Float4 vh{vel.x / h, 0, vel.z / h, vel.w / h};
        const float p = target.x * vh.x + target.z * vh.z;
        const Float4 across = Sub(target, Scale(vh, p));
        const float e = std::clamp(p - h, -1.0f, 1.0f);
        delta = Add(Scale(across, 0.2f), Scale(vh, acc * e));
        mode = wish ? Accelerating : Decelerating;
    }
    else
    {
        // From rest there is no motion to split the wish by, so the wish itself sets the
        // direction, cut to length 1.
        Float4 target = Scale(d, s);
        if (Length3(target) > 1.0f)
            target = Normalised3(target);
        delta = Scale(target, acc);
    }
    // 21. A shock fades the change in.
    if (shocked && shockSpan > 0.0f)
        delta = Scale(delta, 1.0f - std::max(0.0f, (shockSpan - float(shockMs)) / shockSpan));
    // 22. Integrate.
    previousVerticalSpeed = vel.y;
    const Float4 old = vel;
    // delta is a change per sixtieth of a second, so a piece of 25 ms applies it 1.5 times.
    vel = Add(vel, Scale(delta, float(m) * 60.0f / 1000.0f));
    if (mode == Accelerating)
    {
        // Settles on the wanted speed when this piece ran past it by less than 3, from below or
        // from above: with 5 wanted, going from 4.9 to 5.3 gives 5. Larger differences are left to
        // the following pieces.
        const float nv = Length3(vel), ov = Length3(old);
        if (nv > 0.1f && ((s > ov && s < nv && nv < s + 3.0f) || (s <= ov && s - 3.0f < nv && nv < s)))
            vel = Scale(vel, s / nv);
    }
    else if (mode == Decelerating && Dot3(vel, old) < 0.0f)
        vel = Scale(old, 0.5f);
    // 23. Move.
    ClampToPacking(vel);
    move.velocity = vel;
    move.msec = m;
    StepSlideMove(move);
    PackVelocity(move.velocity);
}

// ---------------------------------------------------------------- moves
void PawnController::StepSlideMove(MoveState& state)
{
    const MovementTweaks& tw = engine ? static_cast<const MovementTweaks&>(*engine) : DefaultTweaks();
    const float t = float(state.msec) * 0.001f;
    const Float4 path = Scale(state.velocity, t);
    stepHeight = inAir ? Tweak(tw.MultiPlayerMove.MaxStepHeightWhileInAir) : Tweak(tw.MultiPlayerMove.MaxStepHeight);
    const float tol = Tweak(tw.MultiPlayerMove.PhantomTolerance);
    Float4 lo = state.position, hi = Add(state.position, path);
    auto axis = [tol](float& a, float& b, float p) {
        if (a > b)
            std::swap(a, b);
        if (p > 0.0f)
            b += tol;
        else if (p < 0.0f)
            a -= tol;
    };
    axis(lo.x, hi.x, path.x);
    axis(lo.y, hi.y, path.y);
    axis(lo.z, hi.z, path.z);
    // StepUp casts upwards, so the bounds need the step's height above the path.
    hi.y += stepHeight;
    SetCastBounds(Sub(lo, halfExtents), Add(hi, halfExtents));
    kit::SetPhantomAabb(phantom.phantom, K3(castMin), K3(castMax));

    // Tries the move with climbing first. Only if it climbed does a second try slide from the same
    // start without it, and the one that got farther horizontally is kept; a tie goes to the plain
    // slide.
    MoveState trial1 = state;
    // stepRise carries the height above the baseline in hundredths: at y 10 with 30 the baseline
    // is 9.7. Several short commands on one climb thus share a single stepHeight.
    trial1.stepBaseline = state.position.y - float(state.stepRise) * 0.01f;
    MoveState result = trial1;
    if (SlideMove(trial1, true))
    {
        MoveState trial2 = state;
        trial2.stepBaseline = state.position.y - float(state.stepRise) * 0.01f;
        SlideMove(trial2, false);
        result = HorizontalDistance2(trial1.position, state.position) > HorizontalDistance2(trial2.position, state.position)
                     ? trial1
                     : trial2;
    }
    else
        result = trial1;
    state.msec = result.msec;
    state.position = result.position;
    state.velocity = result.velocity;
    // Back to hundredths for the byte, which holds at most 2.55.
    const float above = (result.position.y - result.stepBaseline) * 100.0f;
    state.stepRise = result.position.y > result.stepBaseline ? uint8_t(std::min(255.0f, std::floor(above))) : 0;
    state.cameraOffset = result.cameraOffset;
    DecayCameraOffset(state);
}

// Keeps the pawn from running into other pawns. Those close ahead on one side take away the speed
// towards them; with pawns on both sides it returns false and leaves the velocity alone.
bool PawnController::OtherPawns(MoveState& state)
{
    if (phantom.otherPawns.empty())
        return true;
    Float4 vh{state.velocity.x, 0, state.velocity.z, 0};
    vh = Normalised3(vh);
    float negative = -10000.0f, positive = 10000.0f;
    bool haveNegative = false, havePositive = false, any = false, above = false, below = false;
    Float4 last;
    for (kit::Body* other : phantom.otherPawns)
    {
        const kit::Vec3 op = kit::GetPosition(other);
        const Float4 d{op.x - state.position.x, op.y - state.position.y, op.z - state.position.z, -state.position.w};
        const float dist = std::sqrt(d.x * d.x + d.z * d.z);
        // Passes over pawns farther than two half extents, those beside or behind the motion, and
        // one at the very same spot, which would divide by zero below. A pawn without horizontal
        // speed has none ahead.
        if (dist > 2.0f * halfExtents.x || d.x * vh.x + d.z * vh.z <= 0.0f || dist <= 0.0f)
            continue;
        if (d.y >= 0.0f)
            above = true;
        else
            below = true;
        const Float4 nrm{d.x / dist, 0, d.z / dist, d.w / dist};
        // The sign tells on which side of the motion the other pawn is; one straight ahead gives 0
        // and counts as positive.
        const float side = vh.z * nrm.x - nrm.z * vh.x;
        if (side < 0.0f)
        {
            if (havePositive)
            {
                ++changeCount;
                return false;
            }
            negative = std::max(negative, side);
            haveNegative = true;
        }
        else
        {
            if (haveNegative)
            {
                ++changeCount;
                return false;
            }
            positive = std::min(positive, side);
            havePositive = true;
        }
        last = nrm;
        any = true;
    }
    if (any)
    {
        // Removes 1.01 of the speed towards the pawn found last: 10 towards it becomes 0.1 away.
        const float k = 1.01f * (Dot3(state.velocity, last) + state.velocity.w * last.w);
        state.velocity = Sub(state.velocity, Scale(last, k));
        ++changeCount;
        // No rising into a pawn above and no falling onto one below.
        if (above && state.velocity.y > 0.0f)
            state.velocity.y = 0.0f;
        if (below && state.velocity.y < 0.0f)
            state.velocity.y = 0.0f;
    }
    return true;
}

// Moves along the velocity for the time in the state, sliding off up to four contacts, and returns
// whether a step was climbed. Gravity is added for each part of the path after that part has been
// moved.
bool PawnController::SlideMove(MoveState& state, bool allowStep)
{
    if (state.msec == 0)
        return false;
    const Float4 v0 = state.velocity;
    // Wedged between pawns, the state goes back unmoved, with its time unspent and no gravity
    // added.
    if (!OtherPawns(state))
        return false;
    bool stepped = false;
    float rise = 0.0f;
    for (int bump = 0; bump < 4; ++bump)
    {
        const Float4 end = Add(state.position, Scale(state.velocity, float(state.msec) * 0.001f));
        const Result r = Cast(state.position, end);
        if (r.index < 0)
        {
            state.position = end;
            break;
        }
        const float f = std::max(0.0f, r.fraction);
        const Float4 nrm = Normalised3(r.normal);
        const uint8_t oldMsec = state.msec;
        state.msec = uint8_t(state.msec - uint8_t(std::floor(float(state.msec) * f)));
        state.position = Lerp(state.position, end, f);
        state.velocity.y -= kGravity * (float(oldMsec) * f * 0.001f);
        // Only a surface too steep to stand on is worth a step. One try is made per move: stepped
        // bars another after a success, allowStep after a failure.
        if (allowStep && !stepped && maxSlopeCos > std::fabs(nrm.y))
        {
            rise = StepUp(state);
            if (rise > 0.0f)
            {
                stepped = true;
                // The velocity is not turned along the wall, so the next cast carries on over the
                // step at the raised height.
                continue;
            }
            allowStep = false;
        }
        // The extra hundredth leaves a little speed away from the surface, so the next cast does
        // not head into it again.
        state.velocity = Sub(state.velocity, Scale(nrm, 1.01f * Dot3(state.velocity, nrm)));
        // Stops once the slides have turned the pawn against its starting velocity, as in a narrow
        // corner.
        if (Dot3(state.velocity, v0) + state.velocity.w * v0.w < 0.0f)
            break;
    }
    // Must come before the gravity below: it puts back the vertical speed and the time that StepUp
    // saved, and gravity is then charged for that time.
    if (stepped)
        StepDown(state, rise);
    state.velocity.y -= kGravity * float(state.msec) * 0.001f;
    state.msec = 0;
    return stepped;
}

// Lifts the pawn as far as the step limit and the ceiling allow and returns the height gained. 0
// means no step, with position and velocity untouched.
float PawnController::StepUp(MoveState& state)
{
    // On the ground the limit counts from the carried baseline, otherwise from the present height.
    if (!onGround)
        state.stepBaseline = state.position.y;
    else if (state.position.y >= state.stepBaseline + stepHeight)
        return 0.0f;
    // With baseline 10, stepHeight 0.5 and y 10.2, the pawn may still rise 0.3.
    const Float4 target{state.position.x, state.stepBaseline + stepHeight, state.position.z, state.position.w};
    const Result r = Cast(state.position, target);
    if (r.index >= 0 && r.fraction <= 0.0f)
        return 0.0f;
    savedVerticalSpeed = state.velocity.y;
    savedMsec = state.msec;
    // Without its falling speed the pawn slides level over the step; StepDown gives the speed
    // back.
    if (state.velocity.y < 0.0f)
        state.velocity.y = 0.0f;
    const float oldY = state.position.y;
    state.position = Lerp(state.position, target, r.index >= 0 ? r.fraction : 1.0f);
    return state.position.y - oldY;
}

// Lowers the pawn by the height StepUp gained, or until it meets something, and restores what
// StepUp saved.
void PawnController::StepDown(MoveState& state, float rise)
{
    const Float4 target{state.position.x, state.position.y - rise, state.position.z, state.position.w};
    const Result r = Cast(state.position, target);
    if (r.index < 0)
        state.position = target;
    else
    {
        state.position = Lerp(state.position, target, std::max(0.0f, r.fraction));
        const Float4 nrm = Normalised3(r.normal);
        // The baseline follows every way down, but goes up only onto a surface flat enough to
        // stand on. On a steep one the climb goes on counting against stepHeight.
        if (state.position.y < state.stepBaseline)
            state.stepBaseline = state.position.y;
        else if (std::fabs(nrm.y) > maxSlopeCos)
            state.stepBaseline = state.position.y;
        // The height kept after coming down is handed to the camera offset: raised by 0.3 and
        // lowered by 0.1, it grows by 0.2.
        if (state.position.y > target.y)
            state.cameraOffset += state.position.y - target.y;
    }
    state.velocity.y = savedVerticalSpeed;
    state.msec = savedMsec;
}

void PawnController::LadderMove(MoveState& state)
{
    const MovementTweaks& tw = engine ? static_cast<const MovementTweaks&>(*engine) : DefaultTweaks();
    const float t = float(state.msec) * 0.001f;
    const Float4 path = Scale(state.velocity, t);
    const float tol = Tweak(tw.MultiPlayerMove.PhantomTolerance) + 0.7f;
    Float4 lo = state.position, hi = Add(state.position, path);
    auto axis = [tol](float& a, float& b, float p) {
        if (a > b)
            std::swap(a, b);
        if (p > 0.0f)
            b += tol;
        else if (p < 0.0f)
            a -= tol;
    };
    axis(lo.x, hi.x, path.x);
    axis(lo.y, hi.y, path.y);
    axis(lo.z, hi.z, path.z);
    SetCastBounds(Sub(lo, halfExtents), Add(hi, halfExtents));
    kit::SetPhantomAabb(phantom.phantom, K3(castMin), K3(castMax));
    // LadderSlideMove can stop with time left, so rounds repeat until it is used up. A round that
    // used no whole millisecond stops the pawn, which keeps the loop from running for ever.
    for (;;)
    {
        const uint8_t before = state.msec;
        MoveState trial1 = state;
        MoveState winner = trial1;
        if (LadderSlideMove(trial1, true))
        {
            MoveState trial2 = state;
            LadderSlideMove(trial2, false);
            const Float4 d1 = Sub(trial1.position, state.position), d2 = Sub(trial2.position, state.position);
            // The distance counts in all three directions, as climbing is progress here. The plain
            // slide wins only when its squared distance is greater by at least 0.005.
            winner = Dot3(d1, d1) + 0.005f <= Dot3(d2, d2) ? trial2 : trial1;
        }
        else
            winner = trial1;
        state.msec = winner.msec;
        state.position = winner.position;
        state.velocity = winner.velocity;
        const float y = winner.position.y;
        // The limit keeps the conversion to int32_t defined; NaN fails the test as well and gives
        // 0.
        state.stepRise = std::fabs(y) < 2.0e9f ? uint8_t(int32_t(y) & 0xFF) : 0;
        if (state.msec == 0)
            break;
        if (state.msec < before)
            continue;
        state.velocity = Float4{};
        break;
    }
    DecayCameraOffset(state);
}

// Works like SlideMove without gravity, and backs away from a steep surface where SlideMove would
// step up. Returns whether it backed off; time left after the contacts stays in the state for
// LadderMove's next round.
bool PawnController::LadderSlideMove(MoveState& state, bool allowStep)
{
    if (state.msec == 0)
        return false;
    const Float4 v0 = state.velocity;
    if (!OtherPawns(state))
        return false;
    bool backedOff = false;
    Float4 offset;
    for (int bump = 0; bump < 4;)
    {
        const Float4 end = Add(state.position, Scale(state.velocity, float(state.msec) * 0.001f));
        const Result r = Cast(state.position, end);
        if (r.index < 0)
        {
            state.position = end;
            state.msec = 0;
            break;
        }
        const float f = std::max(0.0f, r.fraction);
        const Float4 nrm = Normalised3(r.normal);
        state.msec = uint8_t(state.msec - uint8_t(std::floor(float(state.msec) * f)));
        state.position = Lerp(state.position, end, f);
        if (allowStep && !backedOff && maxSlopeCos > std::fabs(nrm.y))
        {
            if (LadderBackOff(state, state.velocity, offset))
            {
                backedOff = true;
                ++bump;
                // The velocity is kept, so the remaining time is flown from farther back and the
                // climb can go on before the wall is met again.
                continue;
            }
            allowStep = false;
        }
        state.velocity = Sub(state.velocity, Scale(nrm, 1.01f * Dot3(state.velocity, nrm)));
        ++bump;
        if (Dot3(state.velocity, v0) + state.velocity.w * v0.w < 0.0f)
            break;
    }
    if (!backedOff)
        return false;
    LadderReturn(state, offset);
    return true;
}

// Moves up to 0.7 against the horizontal velocity, as far as the cast allows. offset receives the
// move actually made, for LadderReturn to undo.
bool PawnController::LadderBackOff(MoveState& state, const Float4& velocity, Float4& offset)
{
    const Float4 dir = Normalised3(Float4{velocity.x, 0, velocity.z, 0});
    // A purely vertical velocity gives no direction to back off in.
    if (Length3(dir) == 0.0f)
        return false;
    const Float4 target = Sub(state.position, Scale(dir, 0.7f));
    const Result r = Cast(state.position, target);
    const float f = r.index >= 0 ? std::max(0.0f, r.fraction) : 1.0f;
    if (f <= 0.0f)
        return false;
    const Float4 moved = Lerp(state.position, target, f);
    offset = Sub(moved, state.position);
    state.position = moved;
    return true;
}

// Takes back only the back-off and keeps the progress made since; the cast stops the pawn at the
// first thing in the way.
void PawnController::LadderReturn(MoveState& state, const Float4& offset)
{
    const Float4 target = Sub(state.position, offset);
    const Result r = Cast(state.position, target);
    state.position = Lerp(state.position, target, r.index >= 0 ? std::max(0.0f, r.fraction) : 1.0f);
}

void PawnController::DecayCameraOffset(MoveState& state)
{
    if (!(state.cameraOffset > 0.0f))
        return;
    const MovementTweaks& tw = engine ? static_cast<const MovementTweaks&>(*engine) : DefaultTweaks();
    const auto& T = tw.MultiPlayerMove;
    // Also catches a MaxTimeToZeroCamera of 0 or less, by which the line below would otherwise
    // divide.
    if (int32_t(state.msec) >= T.MaxTimeToZeroCamera)
    {
        state.cameraOffset = 0.0f;
        return;
    }
    // A positive MinCameraCatchup makes the offset reach zero in the end, where shares of it alone
    // would only make it smaller and smaller.
    const float dec =
        std::max(Tweak(T.MinCameraCatchup), float(state.msec) / float(T.MaxTimeToZeroCamera) * state.cameraOffset);
    if (state.cameraOffset <= dec)
        state.cameraOffset = 0.0f;
    else
        state.cameraOffset = std::min(state.cameraOffset - dec, Tweak(T.MaxCameraDiff));
}

// The multiplayer pawn controller: construction, the phantom's bookkeeping,
// the nearest cast, unsticking, the floor probes, the command interface and
// the per-frame display placement. The movement step is MovementStep.cpp.
//
// Built with -ffp-contract=off and without fast-math (CMakeLists.txt), so
// every peer running this binary rounds the same way.

#include "Physics/Multiplayer/PawnController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Math/Random.h"
#include "Core/System/SystemDriver.h"
#include "Physics/Collision/RayCollectors.h"
#include "Physics/Multiplayer/Float4Math.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

using namespace mpmath;

// ---------------------------------------------------------------- encodings
bool PlayerInput::Finite() const
{
    // The three camera vectors are nine floats in all, and a single infinity or NaN among them
    // makes the input unfit.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(cameraForward[i]) || !std::isfinite(cameraRight[i]) || !std::isfinite(cameraPosition[i]))
            return false;
    return true;
}

namespace MPEncoding
{
namespace
{
// Saturates instead of wrapping. Converting a float outside the 16-bit range to int16_t is
// undefined in C++, so the limits are tested before the cast, and NaN, which would pass both limit
// tests, is turned into 0 first.
int16_t Clamp16(float t)
{
    if (!(t == t))
        return 0;
    if (t >= 32767.0f)
        return 32767;
    if (t <= -32768.0f)
        return -32768;
    return int16_t(t); // truncates toward zero
}
} // namespace

// Speeds saturate at about 190 either way. The fraction is dropped: 9.0 gives 1552.17, stored as
// 1552, and UnpackSpeed returns about 8.999.
int16_t PackSpeed(float v) { return Clamp16(v * 172.46317f); }
float UnpackSpeed(int16_t p) { return float(p) * 0.0057983394f; }
// A half turn spans the positive range, so a quarter turn of pi/2 gives 16383.5 and is stored as
// 16383.
int16_t EncodeYaw(float r) { return Clamp16(r * (32767.0f / 3.14159265f)); }
// Twice the yaw's resolution, because the full 16 bits cover only -pi/2 to pi/2. An angle of pi/2
// gives 32767.5 and is clamped to 32767; steeper angles saturate there.
int16_t EncodePitch(float r) { return Clamp16(r * (65535.0f / 3.14159265f)); }
float DecodeYaw(int16_t v) { return float(v) * (3.14159265f / 32767.0f); }
float DecodePitch(int16_t v) { return float(v) * (3.14159265f / 65534.0f); }
} // namespace MPEncoding

namespace
{
// Farther than any level reaches; the casts' arithmetic stays in range.
constexpr float kReach = 1.0e5f;
// Also refuses NaN, since every comparison with it is false. The fourth component is not looked
// at.
bool InReach(const Float4& p)
{
    return std::fabs(p.x) <= kReach && std::fabs(p.y) <= kReach && std::fabs(p.z) <= kReach;
}
// A position as the controller keeps it: the fourth component is carried
// along by the movement arithmetic but is no part of the state (network
// records do not hold it), so it is always 0. Any other value would grow
// without bound in the other-pawn push (divided by a horizontal distance
// that may be tiny) and turn the whole position into no number.
Float4 Placed(const Float4& p) { return Float4{p.x, p.y, p.z, 0.0f}; }
} // namespace

// ---------------------------------------------------------------- hooks
std::function<bool(const Vector&)> PawnController::ladderQuery = [](const Vector& p) {
    // Without an engine or a world there are no ladders, so pawns then move by the ordinary step
    // only.
    return GEngine && GEngine->world && GEngine->world->NearLadder(p);
};

std::function<uint32_t()> PawnController::clock = [] { return GEngine ? GEngine->driver.GetCurrentTimeMS() : 0u; };

// ---------------------------------------------------------------- phantom
namespace
{
// The collision group is held in the low five bits of the filter.
int GroupOf(const kit::Body* b) { return int(kit::GetFilter(b) & 0x1F); }
} // namespace

// Sorts a newly overlapping body by group: 1 and 22 are solid for casts, 3 only while keyframed,
// and 23 are pawns. Bodies of other groups are ignored. Pawns never become cast partners, so Cast
// passes through them.
void PawnPhantom::BodyAdded(kit::Body* b)
{
    if (!b)
        return;
    const int g = GroupOf(b);
    if (g == 1 || g == 22)
        castPartners.push_back(b);
    else if (g == 3)
    {
        // The motion is tested only on entry. A group 3 body that becomes keyframed while already
        // overlapping is not picked up until it is added again.
        if (kit::GetMotion(b) != kit::Motion::Keyframed)
            return;
        castPartners.push_back(b);
        movingPartners.push_back(b);
        ++movingContactCount;
    }
    else if (g == 23)
    {
        // Without an own body it can't be told which pawn is the owner's, so none is recorded.
        if (!ownBody || b == ownBody)
            return;
        if (std::find(otherPawns.rbegin(), otherPawns.rend(), b) == otherPawns.rend())
            otherPawns.push_back(b);
    }
}

// Undoes BodyAdded by list membership, not by group or motion, so a body whose filter or motion
// changed during the overlap is still taken out and the moving count stays in step with
// movingPartners.
void PawnPhantom::BodyRemoved(kit::Body* b)
{
    // Removes one entry by moving the last one into its place: taking A from A, B, C leaves C, B.
    // The order of castPartners therefore changes, and indices into it go stale.
    auto drop = [b](std::vector<kit::Body*>& list) {
        auto it = std::find(list.rbegin(), list.rend(), b);
        if (it == list.rend())
            return false;
        *it = list.back();
        list.pop_back();
        return true;
    };
    drop(castPartners);
    if (drop(movingPartners))
        --movingContactCount;
    drop(otherPawns);
}

// The new own body may have been listed as another pawn before and is taken out, so that the pawn
// isn't treated as its own neighbour. Clearing the own body empties the list, matching BodyAdded,
// which records no pawns in that state.
void PawnPhantom::SetOwnBody(kit::Body* b)
{
    ownBody = b;
    if (!b)
        otherPawns.clear();
    else
    {
        auto it = std::find(otherPawns.begin(), otherPawns.end(), b);
        if (it != otherPawns.end())
            otherPawns.erase(it);
    }
}

// ---------------------------------------------------------------- construction
PawnController::PawnController(PhysicsEngine* e, const Float4& position, const Float4& half, kit::World* world,
                               kit::Body* b)
    : kitWorld(world), body(b), engine(e)
{
    move.position = Placed(position);
    displayPosition = move.position;
    lastGoodPosition = move.position;
    halfExtents = half;
    if (engine)
    {
        // Degrees to radians, then the cosine, so slopes can be compared with a unit normal's y:
        // 45 degrees gives 0.707, and a flatter floor has a larger y. Without an engine the member
        // defaults stay.
        maxSlopeCos = std::cos(Tweak(engine->MultiPlayerMove.SlopeAngleToSlide) * 0.017453292f);
        playerSpeed = engine->MultiPlayerMove.PlayerSpeed;
        jumpStrength = engine->MultiPlayerMove.JumpStrength;
    }
    castMin = Sub(move.position, half);
    castMax = Add(move.position, half);
    // The phantom reports to the member object by address, so the controller must stay where it
    // is; copying is deleted. The own body is set before the box is placed, because BodyAdded
    // discards pawns until it is known.
    phantom.phantom = kit::CreatePhantom(world, 8, false, &phantom);
    phantom.SetOwnBody(body);
    kit::SetPhantomAabb(phantom.phantom, K3(castMin), K3(castMax));
}

PawnController::~PawnController()
{
    // Destroyed here, while the listener member still exists, since members are destroyed only
    // after this body has run.
    kit::DestroyPhantom(phantom.phantom);
    phantom.phantom = nullptr;
}

void PawnController::SetBody(kit::Body* b)
{
    body = b;
    phantom.SetOwnBody(b);
}

Entity* PawnController::GetEntity() const
{
    return body ? static_cast<Entity*>(kit::GetProperty(body, 1)) : nullptr;
}

// The owning pawn's last accepted position, given the box centre: the
// object's position belongs to it (the feet, for the factory's pawns).
void PawnController::SetOwnerPosition(const Float4& centre)
{
    Entity* e = GetEntity();
    PhysicsObject* po = e ? e->GetPO() : nullptr;
    // Only the pawn state that names this controller is written, so a controller no longer in
    // charge of the object leaves it alone.
    if (!po || !po->pawnState || po->pawnState->controller != this)
        return;
    const kit::Vec3 at = kit::GetPosition(body);
    // Offset from the body's centre to the object's own origin, taken from where both stand now.
    // With the body at y 5 and the object at y 4 it is -1, so a centre at y 7 is stored as 6. Body
    // and object must still be in step when this is read.
    const Vector pivot = po->GetPosition() - Vector(at.x, at.y, at.z);
    po->pawnState->lastPosition = Vector(centre.x, centre.y, centre.z) + pivot;
}

// ---------------------------------------------------------------- casts
void PawnController::SetCastBounds(const Float4& mn, const Float4& mx)
{
    castMin = mn;
    castMax = mx;
}

// Returns the nearest hit, or index -1 and fraction 1 when nothing is hit. The index refers to
// castPartners as it stands now; the next move of the phantom's box can reorder that list, so use
// it before casting again.
PawnController::Result PawnController::Cast(const Float4& a, const Float4& b)
{
    Result r;
    // The bounds last set are joined with the swept box, so several casts inside one set of bounds
    // can keep the phantom's box unchanged. The members themselves are not grown.
    Float4 mn = castMin, mx = castMax;
    const Float4 pmn = Sub(Min(a, b), halfExtents), pmx = Add(Max(a, b), halfExtents);
    mn = Min(mn, pmn);
    mx = Max(mx, pmx);
    // Must come before the loop: moving the box is what brings bodies into and out of
    // castPartners.
    kit::SetPhantomAabb(phantom.phantom, K3(mn), K3(mx));
    const kit::Vec3 h = K3(halfExtents), from = K3(a), to = K3(b);
    float best = FLT_MAX;
    // From the last partner to the first: on a tie the first found keeps it.
    for (size_t i = phantom.castPartners.size(); i-- > 0;)
    {
        float f;
        kit::Vec3 n;
        if (!kit::CastBoxAgainst(phantom.castPartners[i], h, from, to, f, n))
            continue;
        // Strictly less, so with fractions 0.5, 0.2, 0.2 the partner at index 2 is kept.
        if (f < best)
        {
            best = f;
            r.index = int(i);
            r.fraction = f;
            r.normal = Float4{n.x, n.y, n.z, 0.0f};
        }
    }
    return r;
}

// A cast of no length: any hit means the box touches or overlaps something at p. The cast bounds
// are narrowed to this box first and stay so afterwards.
bool PawnController::BoxFree(const Float4& p)
{
    SetCastBounds(Sub(p, halfExtents), Add(p, halfExtents));
    return Cast(p, p).index < 0;
}

// Frees a stuck pawn by going back to the last good position, then by trying random spots around
// it. False is returned only when the last good position was restored and found free; after the
// random search the result is true whether or not a spot was found.
bool PawnController::CorrectPosition()
{
    if (BoxFree(move.position))
    {
        // A free position at or below -397 is accepted but not remembered, so a later correction
        // can't bring the pawn back there.
        if (move.position.y > -397.0f)
            lastGoodPosition = move.position;
        return true;
    }
    ++changeCount;
    // If the pawn already stands at the last good position, within 0.001 on each axis, that spot
    // has just been found blocked and is not tested again.
    if (std::fabs(move.position.x - lastGoodPosition.x) > 0.001f ||
        std::fabs(move.position.y - lastGoodPosition.y) > 0.001f ||
        std::fabs(move.position.z - lastGoodPosition.z) > 0.001f)
    {
        move.position = lastGoodPosition;
        if (BoxFree(move.position))
            return false;
    }
    const float d = engine ? Tweak(engine->MultiPlayerMove.MaxCorrectPosSearchDist) : 0.1f;
    for (int i = 0; i < 3; ++i)
    {
        Float4 p = lastGoodPosition;
        // Maps a draw of 0 to -d and one of 32767 to +d, so with d at 0.1 each axis shifts by up
        // to 0.1. Every try starts again from the last good position, so the offsets don't add up.
        p.x += float(GRand()) / 32767.0f * 2.0f * d - d;
        p.y += float(GRand()) / 32767.0f * 2.0f * d - d;
        p.z += float(GRand()) / 32767.0f * 2.0f * d - d;
        move.position = p;
        if (BoxFree(p))
        {
            lastGoodPosition = p;
            return true;
        }
    }
    move.position = lastGoodPosition;
    return true;
}

// Casts the box down by 3/11 of its half height, 0.3 for a half height of 1.1. groundNormal is
// written only when something is hit.
bool PawnController::FloorCheck(MoveState& s, Float4& groundNormal)
{
    const float probe = 0.27272728f * halfExtents.y;
    const Float4 down{s.position.x, s.position.y - probe, s.position.z, s.position.w};
    SetCastBounds(Sub(down, halfExtents), Add(s.position, halfExtents));
    const Result r = Cast(s.position, down);
    if (r.index < 0)
        return false;
    // Cast's normal points from the box into the floor, so it is turned round: a level floor's (0,
    // -1, 0) becomes (0, 1, 0).
    groundNormal = Normalised3(Scale(r.normal, -1.0f));
    // Only a floor flat enough to stand on ends the step rise; on a steeper slope it is kept,
    // though the check still reports a hit.
    if (groundNormal.y > maxSlopeCos)
        s.stepRise = 0;
    return true;
}

bool PawnController::FloorCheckMP(float distance)
{
    if (!std::isfinite(distance))
        return false;
    // The distance is scaled by the box: 1 with a half height of 1.1 probes 0.2 down. A negative
    // distance probes upward, which is why the bounds below use Min and Max.
    const float probe = 0.18181819f * distance * halfExtents.y;
    const Float4 down{move.position.x, move.position.y - probe, move.position.z, move.position.w};
    SetCastBounds(Sub(Min(down, move.position), halfExtents), Add(Max(down, move.position), halfExtents));
    return Cast(move.position, down).index >= 0;
}

bool PawnController::GroundNormalRay(const Float4& p, Float4& normal)
{
    if (!kitWorld)
        return false;
    // The body carries property 2 only for the length of the ray. If it was already set by someone
    // else it is left in place, so their mark survives this call.
    const bool hadExclusion = body && kit::HasProperty(body, 2);
    if (body && !hadExclusion)
        kit::SetProperty(body, 2, reinterpret_cast<void*>(1));
    FloorRayCollector c(false);
    // For a half height of 1.1 the ray runs from 0.9 above the centre to 1.5 below it, ending 0.4
    // under the box's bottom.
    kit::CastRay(kitWorld, kit::Vec3{p.x, p.y + 0.8181818f * halfExtents.y, p.z},
                 kit::Vec3{p.x, p.y - 1.3636364f * halfExtents.y, p.z}, c);
    if (body && !hadExclusion)
        kit::RemoveProperty(body, 2);
    if (!c.hitBody)
        return false;
    // The kit's ray normals are in world space already.
    normal = Normalised3(Float4{c.normal.x, c.normal.y, c.normal.z, 0.0f});
    return true;
}

bool PawnController::NearLadder(const Float4& p) const
{
    if (!ladderQuery)
        return false;
    const Vector feet(p.x, p.y - halfExtents.y, p.z);
    // Two points are asked: the feet, and a point just below the box's centre, 1.0 above the feet
    // for a half height of 1.1. Either one counts, so a ladder that starts above the feet is still
    // found.
    return ladderQuery(feet) || ladderQuery(Vector(feet.x, feet.y + 0.90909094f * halfExtents.y, feet.z));
}

// ---------------------------------------------------------------- state
void PawnController::PackVelocity(const Float4& v)
{
    packedVelocity[0] = MPEncoding::PackSpeed(v.x);
    packedVelocity[1] = MPEncoding::PackSpeed(v.y);
    packedVelocity[2] = MPEncoding::PackSpeed(v.z);
}

Float4 PawnController::UnpackVelocity() const
{
    return Float4{MPEncoding::UnpackSpeed(packedVelocity[0]), MPEncoding::UnpackSpeed(packedVelocity[1]),
                  MPEncoding::UnpackSpeed(packedVelocity[2]), 0.0f};
}

Float4 PawnController::GetVelocity() const { return UnpackVelocity(); }

bool PawnController::SetPosition(const Float4& p)
{
    if (!InReach(p))
        return false;
    move.position = Placed(p);
    // The owner gets the requested position, before CorrectPosition may move the box elsewhere.
    SetOwnerPosition(move.position);
    move.stepRise = 0;
    // False here means that the pawn was put back to its last good position, not that p was
    // refused. A blocked placement raises changeCount twice, once in the correction and once
    // below.
    const bool r = CorrectPosition();
    ++changeCount;
    move.cameraOffset = 0.0f;
    return r;
}

void PawnController::AddVelocity(const Float4& v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return;
    // The sum passes through the packed form, so it is truncated and saturated as every stored
    // velocity is, and a very small push can vanish altogether.
    Float4 n = Add(UnpackVelocity(), v);
    n.w = v.w;
    PackVelocity(n);
    ++changeCount;
}

bool PawnController::SetMoveState(const Float4& p, const int16_t v[3], uint8_t rise)
{
    // The fourth component must be finite although it is stored as 0. No overlap test is made and
    // lastGoodPosition is left alone: the caller's position is taken as given.
    if (!InReach(p) || !std::isfinite(p.w))
        return false;
    move.position = Placed(p);
    packedVelocity[0] = v[0];
    packedVelocity[1] = v[1];
    packedVelocity[2] = v[2];
    move.stepRise = rise;
    return true;
}

PawnNetState PawnController::GetNetState() const
{
    PawnNetState s;
    s.position = move.position;
    std::copy(packedVelocity, packedVelocity + 3, s.velocity);
    s.stepRise = move.stepRise;
    s.speedMm = speedMm;
    s.groundMs = groundMs;
    s.jumpMs = jumpMs;
    s.shockMs = shockMs;
    s.onGround = onGround;
    s.airMomentum = airMomentum;
    s.hopPending = hopPending;
    s.inAir = inAir;
    s.jumpHeld = jumpHeld;
    s.airButtons = airButtons;
    s.lastMoveButtons = lastMoveButtons;
    s.changeCount = changeCount;
    s.mpByte = mpByte;
    return s;
}

bool PawnController::SetNetState(const PawnNetState& s)
{
    // Goes first because it is the only part that can refuse; nothing has been written when it
    // does.
    if (!SetMoveState(s.position, s.velocity, s.stepRise))
        return false;
    speedMm = s.speedMm;
    groundMs = s.groundMs;
    jumpMs = s.jumpMs;
    shockMs = s.shockMs;
    onGround = s.onGround;
    airMomentum = s.airMomentum;
    hopPending = s.hopPending;
    inAir = s.inAir;
    jumpHeld = s.jumpHeld;
    airButtons = s.airButtons & MPEncoding::kButtonMask;
    lastMoveButtons = s.lastMoveButtons & MPEncoding::kButtonMask;
    changeCount = s.changeCount;
    mpByte = s.mpByte;
    return true;
}

void PawnController::AccumulateTime(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    timeCarry += seconds;
    // Rounds up and carries the excess as a negative remainder, so the time doesn't drift. Two
    // frames of 16.4 ms give 17 and then 16 ms, with the carry at -0.6 ms and then -0.2 ms.
    const float t = std::ceil(timeCarry * 1000.0f);
    // A clock that went back gives no time (and no negative count).
    const uint32_t ms = t > 0.0f ? (t < 4.0e9f ? uint32_t(t) : 4000000000u) : 0u;
    timeCarry -= float(ms) * 0.001f;
    const uint32_t sum = uint32_t(command.msec) + ms;
    // The count must fit a byte. A sum beyond 255 is replaced by a short 30 ms command instead of
    // being clamped: 250 plus 17 gives 30, and the rest of that time is dropped.
    command.msec = uint8_t(sum <= 255 ? sum : 30);
}

// Compares the milliseconds granted so far with the real time since the first call. A command may
// be granted only in part, or get 0 once the allowance is used up.
uint8_t PawnController::AllowCommandTime(uint8_t msec, uint32_t now)
{
    if (!budgetRunning)
    {
        budgetRunning = true;
        budgetClock = now;
        budgetReal = 0;
        budgetUsed = 0;
    }
    // The clock counts milliseconds in 32 bits and wraps after 49.7 days;
    // the real time since the budget began is summed from its steps in 64
    // bits, so a server running that long keeps moving its pawns. A step
    // of more than half the clock's range is the clock going back: no time.
    const uint32_t step = now - budgetClock;
    budgetClock = now;
    if (step < 0x80000000u)
        budgetReal += step;
    const uint64_t real = budgetReal;
    const uint64_t allowed = real + kCommandTimeAllowance;
    // Time not used within the allowance is not saved up for later bursts.
    if (budgetUsed + kCommandTimeAllowance < real)
        budgetUsed = real - kCommandTimeAllowance;
    const uint64_t left = allowed > budgetUsed ? allowed - budgetUsed : 0;
    // With 1000 ms real and 1200 used, 50 ms are left, and a 60 ms command is granted 50.
    const uint8_t granted = uint8_t(std::min<uint64_t>(msec, left));
    budgetUsed += granted;
    return granted;
}

// Runs one command from either source. Received input is copied into command, while a local
// command is copied into input together with the active view's camera, so both records agree
// before the step. Without a body in a world nothing happens and the command is kept.
void PawnController::RunCommand(bool fromInput)
{
    if (!body || !kit::GetWorld(body))
        return;
    // Touching a moving platform counts as a change on every command, even when the pawn itself
    // stands still.
    if (phantom.movingContactCount > 0)
        ++changeCount;
    if (fromInput)
    {
        command.msec = input.msec;
        command.buttons = input.buttons;
        command.yaw = input.yaw;
        command.pitch = input.pitch;
    }
    else
    {
        input.msec = command.msec;
        input.buttons = command.buttons;
        input.yaw = command.yaw;
        input.pitch = command.pitch;
        const View* view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
        if (view)
        {
            const Vector f = view->camera.GetForwardVector(), p = view->camera.GetPosition();
            for (int i = 0; i < 3; ++i)
            {
                input.cameraForward[i] = (&f.x)[i];
                input.cameraRight[i] = (&f.x)[i];
                input.cameraPosition[i] = (&p.x)[i];
            }
        }
    }
    // Stores the position from before this command. It has to precede the body's move below,
    // because the offset to the object is read from the body's present place.
    SetOwnerPosition(move.position);
    // The command is written before the step and the state after it, so a recording alternates
    // between the two and a replay can force each result after running its command.
    if (recorder.IsRecording())
        recorder.WriteCommand(MovementCommand{command.msec, command.buttons, command.yaw, command.pitch});
    jumpedInLastCommand = false;
    CommandStep();
    cameraFix = move.cameraOffset;
    if (!kit::IsActive(body))
        kit::Activate(body);
    // The body follows the controller, never the other way round: it is placed at the result and
    // held keyframed, so the simulation's forces don't move it.
    kit::SetPosition(body, K3(move.position));
    if (kit::GetMotion(body) != kit::Motion::Keyframed)
        kit::SetMotion(body, kit::Motion::Keyframed);
    // Buttons last for one command only; the local path has to set them again before the next.
    command.buttons = 0;
    if (recorder.IsRecording())
        recorder.WriteState(GetMovementState());
}

bool PawnController::StartMovementRecording(const char* name) { return recorder.Start(name); }

int PawnController::PlayMovementRecording(const char* name) { return recorder.Play(name, *this); }

// Takes the local path, so RunCommand mirrors these values into input.
void PawnController::RunRecordedCommand(const MovementCommand& c)
{
    command.msec = c.msec;
    command.buttons = c.buttons;
    command.yaw = c.yaw;
    command.pitch = c.pitch;
    RunCommand(false);
}

// Holds the same state as GetNetState except mpByte, with the flags as the record stores them.
MovementState PawnController::GetMovementState() const
{
    MovementState s;
    for (int i = 0; i < 3; ++i)
        s.packedVelocity[i] = packedVelocity[i];
    s.stepRise = move.stepRise;
    s.position[0] = move.position.x;
    s.position[1] = move.position.y;
    s.position[2] = move.position.z;
    s.position[3] = move.position.w;
    s.speedMm = speedMm;
    s.groundMs = groundMs;
    s.jumpMs = jumpMs;
    s.shockMs = shockMs;
    s.onGround = onGround;
    s.airMomentum = airMomentum;
    s.hopPending = hopPending;
    s.inAir = inAir;
    s.jumpHeld = jumpHeld;
    s.airButtons = airButtons;
    s.lastMoveButtons = lastMoveButtons;
    s.changeCount = changeCount;
    return s;
}

void PawnController::SetMovementState(const MovementState& s)
{
    // Checked as a network state is: a position out of reach or not a
    // number refuses the whole state (the replay refuses such records
    // before); flags are read as set or not, button words keep only the
    // movement bits.
    if (!SetMoveState(Float4{s.position[0], s.position[1], s.position[2], s.position[3]}, s.packedVelocity,
                      s.stepRise))
        return;
    speedMm = s.speedMm;
    groundMs = s.groundMs;
    jumpMs = s.jumpMs;
    shockMs = s.shockMs;
    onGround = s.onGround != 0;
    airMomentum = s.airMomentum != 0;
    hopPending = s.hopPending != 0;
    inAir = s.inAir != 0;
    jumpHeld = s.jumpHeld != 0;
    airButtons = s.airButtons & MPEncoding::kButtonMask;
    lastMoveButtons = s.lastMoveButtons & MPEncoding::kButtonMask;
    changeCount = s.changeCount;
}

void PawnController::PredictMove(MoveState& s, uint32_t ms)
{
    // Long times are split until each piece is at most 25 ms: 60 becomes four steps of 15, and 51
    // becomes 25, 13 and 13. Subtracting the half keeps the odd millisecond, and each piece fits
    // the byte in msec.
    if (ms > 25)
    {
        PredictMove(s, ms / 2);
        PredictMove(s, ms - ms / 2);
        return;
    }
    s.msec = uint8_t(ms);
    // A held jump button skips the ladder move, so a pawn can jump off a ladder it is still near.
    if (!(command.buttons & MPEncoding::kJump) && NearLadder(s.position))
        LadderMove(s);
    else
        StepSlideMove(s);
}

// Moves only the displayed pose between commands. The body is placed at the smoothed position
// while move keeps the authoritative one, and the next RunCommand puts the body back. A
// predictionTime of 0 turns this off.
void PawnController::UpdateDisplay(bool interpolate)
{
    if (predictionTime == 0 || !body || !kit::GetWorld(body))
        return;
    const uint32_t now = clock ? clock() : 0;
    // The signed difference still orders the two times correctly when the clock wraps between
    // them.
    if (int32_t(now - predictionTime) <= 0)
        return;
    uint32_t elapsed = now - predictionTime;
    // A gap of more than half a second is not predicted through; a single millisecond is run
    // instead, which also bounds the number of steps.
    if (elapsed > 500)
        elapsed = 1;
    // The prediction works on a copy; what it would count as a change is
    // not a change of the authoritative state.
    MoveState copy = move;
    const uint32_t changes = changeCount;
    const float height = stepHeight;
    predicting = true;
    PredictMove(copy, elapsed);
    predicting = false;
    changeCount = changes;
    stepHeight = height;
    // Only the camera offset is taken from the predicted copy; the shown position starts from the
    // authoritative one.
    cameraFix = copy.cameraOffset;

    Float4 p = move.position;
    if (interpolate)
    {
        float k = engine ? engine->Cfg.NetcodeEnemyPredictionInterpolationFactor : 0.66f;
        // The factor is the share of the old displayed position that is kept, so a value that is
        // no number becomes 0 and shows the true position at once.
        k = std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : 0.0f;
        const float d = Length3(Sub(displayPosition, p));
        // At 0.66, a display at 1.0 and a pawn at 2.0 give 1.34. Differences of 0.003 or less are
        // closed at once, and those of 3 or more are jumps such as a teleport, which would look
        // wrong as a glide.
        if (d > 0.003f && d < 3.0f)
            p = Add(Scale(displayPosition, k), Scale(p, 1.0f - k));
    }
    displayPosition = p;
    if (displayYaw != targetYaw)
    {
        auto wrap = [](int v) { return v > 32767 ? v - 65535 : (v < -32768 ? v + 65535 : v); };
        // The wrap makes the turn go the short way: from 32000 to -32000 the raw difference of
        // -64000 becomes 1535, and about a third of it is added on each call.
        const int d = wrap(int(targetYaw) - int(displayYaw));
        const int n = wrap(int(0.33f * float(d) + float(displayYaw)));
        displayYaw = int16_t(n);
    }
    const float a = float(displayYaw) * (3.14159265f / 32768.0f);
    // Engine (w, x, y, z) = (cos a/2, 0, sin a/2, 0); the kit negates w.
    kit::SetRotation(body, kit::Quat{0.0f, std::sin(a * 0.5f), 0.0f, -std::cos(a * 0.5f)});
    kit::SetPosition(body, K3(p));
}

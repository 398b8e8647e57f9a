// The multiplayer pawn calls of physics objects: commands into the pawn's
// controller, prediction stamps, script values, and the places where the
// controller stands in for the body (position, hits, the display).

#include <cmath>

#include "Physics/Multiplayer/Float4Math.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Entities/Entity.h"
#include "Physics/Collision/RayCollectors.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

// The pawn state owns its controller, so the controller lives no longer than the state; deleting a
// null one does nothing.
PawnState::~PawnState() { delete controller; }

// Null means no pawn state or no controller made yet. Most calls below take it as their cue to do
// nothing or return a neutral value.
PawnController* PhysicsObject::GetPawnController() const { return pawnState ? pawnState->controller : nullptr; }

void PhysicsObject::CreatePawnController()
{
    kit::Body* b = havokObject->body;
    // An existing controller is kept, so a second call changes nothing.
    if (!pawnState || pawnState->controller || !b || !havokObject->world)
        return;
    // The box follows the object's size: size 10 gives u = 2 and the numbers 4, 11, 4.
    const float u = 0.2f * size;
    const kit::Vec3 c = kit::GetPosition(b);
    pawnState->controller = new PawnController(havokObject->world->engine, Float4{c.x, c.y, c.z, 0},
                                               Float4{2 * u, 5.5f * u, 2 * u, 0}, havokObject->world->kitWorld, b);
}

// Drives the controller from local keys and angles. The command is filled and the time added
// before RunCommand, and the bits are cleared on both ways out so that one press is not used
// twice.
void PhysicsObject::MultiPlayerActionNonPhysic(float yaw, float pitch, float seconds)
{
    PawnController* c = GetPawnController();
    if (!c)
    {
        actionBits = 0;
        return;
    }
    c->command.buttons = actionBits;
    c->AccumulateTime(seconds);
    c->command.yaw = MPEncoding::EncodeYaw(yaw);
    c->command.pitch = MPEncoding::EncodePitch(pitch);
    c->SetBody(havokObject->body);
    c->RunCommand(false);
    actionBits = 0;
}

// Drives the controller from a complete input record instead of the local bits. With stampTime the
// call also limits the command's duration and records the clock's time for prediction.
void PhysicsObject::MultiPlayerActionNonPhysic(PlayerInput* input, bool takeYaw, bool stampTime)
{
    PawnController* c = GetPawnController();
    if (!c || !input)
    {
        actionBits = 0;
        return;
    }
    // The input is copied, so the corrections below leave the caller's record as it was.
    c->input = *input;
    // Camera values are only carried; a command whose camera is not made
    // of numbers keeps zeros there.
    if (!c->input.Finite())
        for (int i = 0; i < 3; ++i)
            c->input.cameraForward[i] = c->input.cameraRight[i] = c->input.cameraPosition[i] = 0.0f;
    // A received command moves the pawn no longer than the real time that
    // passed allows (with a small allowance), whatever its duration says.
    if (stampTime && PawnController::clock)
        c->input.msec = c->AllowCommandTime(c->input.msec, PawnController::clock());
    c->SetBody(havokObject->body);
    c->RunCommand(true);
    if (takeYaw)
        c->targetYaw = c->command.yaw;
    // Without a clock the stamp is 0.
    if (stampTime)
        c->predictionTime = PawnController::clock ? PawnController::clock() : 0;
    actionBits = 0;
}

void PhysicsObject::MultiPlayerActionSetupPredictionTime(unsigned long ms)
{
    // The stamp is kept in 32 bits; higher bits of a wider value are dropped.
    if (PawnController* c = GetPawnController())
        c->predictionTime = uint32_t(ms);
}

void PhysicsObject::MultiPlayerGetOrientFromController()
{
    PawnController* c = GetPawnController();
    if (!c)
        return;
    c->SetBody(havokObject->body);
    // The facing comes from the last input, not from the locally built command.
    c->targetYaw = c->input.yaw;
    c->AddVelocity(Float4{});
}

int PhysicsObject::GetPlayerPitch() const
{
    const PawnController* c = GetPawnController();
    // A result of 0 may mean level or no controller; the two cannot be told apart here.
    return c ? c->input.pitch : 0;
}

void PhysicsObject::SetMPByte(unsigned char v)
{
    PawnController* c = GetPawnController();
    if (!c)
        return;
    // Only a real change raises the count, so writing the same value again does not look like news
    // to whoever compares counts.
    if (c->mpByte != v)
        ++c->changeCount;
    c->mpByte = v;
}

unsigned char PhysicsObject::GetMPByte() const
{
    const PawnController* c = GetPawnController();
    return c ? c->mpByte : 0;
}

// Raises the change count without altering another value, for changes made outside the controller.
void PhysicsObject::AddMPExternalInfluence()
{
    if (PawnController* c = GetPawnController())
        ++c->changeCount;
}

bool PhysicsObject::FloorCheckMP(float distance)
{
    PawnController* c = GetPawnController();
    return c && c->FloorCheckMP(distance);
}

void PhysicsObject::SetResetItem(bool value)
{
    if (PawnController* c = GetPawnController())
        c->resetItem = value;
}

bool PhysicsObject::GetResetItem() const
{
    const PawnController* c = GetPawnController();
    return c && c->resetItem;
}

float PhysicsObject::GetCameraFix() const
{
    const PawnController* c = GetPawnController();
    // Zero stands for no correction when there is no controller.
    return c ? c->cameraFix : 0.0f;
}

namespace
{
// The camera of the active view; null without one (the dedicated server).
const Camera* ActiveCamera()
{
    const View* v = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
    return v ? &v->camera : nullptr;
}
Vector Of(const float (&v)[3]) { return Vector(v[0], v[1], v[2]); }
} // namespace

// With a controller the answer comes from its last input, which works even where no view exists.
// The view's camera is the second choice and the zero vector the last.
Vector PhysicsObject::GetCamForwardVector() const
{
    if (const PawnController* c = GetPawnController())
        return Of(c->input.cameraForward);
    const Camera* cam = ActiveCamera();
    return cam ? cam->GetForwardVector() : Vector(0, 0, 0);
}

// Without a controller the view's camera gives only its forward vector,
// for the right vector as well.
Vector PhysicsObject::GetCamRightVector() const
{
    if (const PawnController* c = GetPawnController())
        return Of(c->input.cameraRight);
    const Camera* cam = ActiveCamera();
    return cam ? cam->GetForwardVector() : Vector(0, 0, 0);
}

Vector PhysicsObject::GetCamPosition() const
{
    if (const PawnController* c = GetPawnController())
        return Of(c->input.cameraPosition);
    const Camera* cam = ActiveCamera();
    // The zero vector also stands for no camera, and looks the same as a camera at the origin.
    return cam ? cam->GetPosition() : Vector(0, 0, 0);
}

bool PhysicsObject::SetControllerPosition(const Vector& feet)
{
    PawnController* c = GetPawnController();
    kit::Body* b = havokObject->body;
    // The controller works on the box centre, the object on the feet.
    const Vector centre = feet - pivotOffset;
    // The change count serves as the sign that the position was taken; the call's own result is
    // only passed on to the caller.
    const uint32_t changes = c->changeCount;
    const bool r = c->SetPosition(Float4{centre.x, centre.y, centre.z, 0});
    // The pawn's last place follows a place the controller took (one out of
    // reach is refused and changes nothing, this included).
    if (c->changeCount != changes)
        pawnState->lastPosition = feet;
    // Body and display take the controller's resulting position, not the requested one, so all
    // three agree even after a refusal.
    kit::SetPosition(b, mpmath::K3(c->move.position));
    c->displayPosition = c->move.position;
    return r;
}

// Turns a hit into a change of velocity. True tells the caller that a controller took the hit;
// false leaves it to be dealt with otherwise.
bool PhysicsObject::HitController(const Vector& force)
{
    PawnController* c = GetPawnController();
    if (!c)
        return false;
    // Without an engine to ask, the factor is 0.005: a force of 2000 adds a speed of 10.
    const float k = havokObject->world && havokObject->world->engine
                        ? havokObject->world->engine->MultiPlayerMove.KnockbackMultiplier
                        : 0.005f;
    c->AddVelocity(Float4{force.x * k, force.y * k, force.z * k, 0});
    return true;
}

void PhysicsObject::UpdateControllerDisplay()
{
    PawnController* c = GetPawnController();
    if (!c)
        return;
    const PhysicsEngine* e = havokObject->world ? havokObject->world->engine : nullptr;
    // Interpolation is off when no engine can be reached.
    c->UpdateDisplay(e && e->Cfg.NetcodeEnemyPredictionInterpolation);
}

// ---------------------------------------------------------------- missiles
void PhysicsObject::SetMPMissileController(int type)
{
    // The old controller goes first, even if the checks below then refuse a new one. A pawn gets
    // none, as it moves by its pawn controller.
    DropMissileController();
    kit::Body* b = havokObject->body;
    if (pawnState || !b || !havokObject->world)
        return;
    int group = GetCollisionGroup();
    const PhysicsEngine* e = havokObject->world->engine;
    // A client's own missiles in group 7 look for what group 8 meets.
    if (group == 7 && e && e->HasNetworkDevice() && !e->IsNetworkServer())
        group = 8;
    missileController = new MPMissileController(havokObject->world->kitWorld, b, this, size, type, group);
}

void PhysicsObject::DropMissileController()
{
    delete missileController;
    // Set to null so that a repeated drop, or a later test for a controller, does not meet a
    // deleted object.
    missileController = nullptr;
}

// On false the output is left as it was, so the caller can fall back to its own value.
bool PhysicsObject::MissileVelocity(Vector& v) const
{
    if (!missileController)
        return false;
    const Float4 f = missileController->GetFlightVelocity();
    v = Vector(f.x, f.y, f.z);
    return true;
}

bool PhysicsObject::SetMissileVelocity(const Vector& v)
{
    if (!missileController)
        return false;
    // A value that is not finite is ignored, yet the result is still true: it says that a
    // controller is in charge, not that the value was taken.
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        missileController->SetFlightVelocity(Float4{v.x, v.y, v.z, 0});
    return true;
}

void PhysicsObject::SetMissilePosition(const Vector& p)
{
    if (missileController)
    {
        // The pivot offset is taken off to go from the object's position to the body's centre, the
        // same shift as for pawns.
        const Vector c = p - pivotOffset;
        missileController->SetPosition(Float4{c.x, c.y, c.z, 0});
    }
}

void PhysicsObject::SetMissileDamping(float perSecond)
{
    if (missileController)
        missileController->damping = perSecond;
}

// Same contract as the missile version: false means no controller and an untouched output.
bool PhysicsObject::ControllerVelocity(Vector& v) const
{
    const PawnController* c = GetPawnController();
    if (!c)
        return false;
    v = Vector(c->move.velocity.x, c->move.velocity.y, c->move.velocity.z);
    return true;
}

bool PhysicsObject::SetControllerVelocity(const Vector& v)
{
    PawnController* c = GetPawnController();
    if (!c)
        return false;
    // A velocity that is no number would spread through the pawn's state
    // on every peer: it is refused as the controller's other setters are.
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
    {
        c->move.velocity = Float4{v.x, v.y, v.z, 0};
        c->PackVelocity(c->move.velocity);
        // Raised only for an accepted velocity, so a refused one causes no sign of change.
        ++c->changeCount;
    }
    return true;
}

// A missile controller takes precedence; only grenades without one get the path correction, and
// other objects need nothing here.
void PhysicsObject::UpdateMissileDisplay()
{
    if (missileController)
        missileController->UpdateDisplay();
    else if (flags & FlagGrenade)
        FixGrenadeFlight(GetEntity());
}

// Retraces the path from the entity's last position to the body's present one. Each surface met on
// the way mirrors the velocity and the rest of the path, and the final end point and velocity are
// then written to the body. This catches walls that a fast grenade passed between two updates.
void PhysicsObject::FixGrenadeFlight(Entity* entity)
{
    kit::Body* b = havokObject->body;
    kit::World* w = b ? kit::GetWorld(b) : nullptr;
    if (!entity || !w)
        return;
    Vector p0 = entity->GetPosition(), p1 = GetPosition();
    // Without movement there is no path to trace, and the body is left alone.
    if (p0.x == p1.x && p0.y == p1.y && p0.z == p1.z)
        return;
    kit::Vec3 kv = kit::GetLinearVelocity(b);
    Vector v(kv.x, kv.y, kv.z);
    // Property 2 marks the grenade's own body while the rays run. Both ways out of the loop go
    // through done, which removes the mark again.
    const bool exclude = CanLineTraceCollision();
    if (exclude)
        kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
    // Captures p1 by reference, so the body is put at the end point as reflected so far.
    auto done = [&] {
        if (exclude)
            kit::RemoveProperty(b, 2);
        SetPosition(p1);
    };
    // On a network client the grenade also flies through group 6.
    const PhysicsEngine* engine = GEngine ? GEngine->physics : nullptr;
    const bool onClient = engine && engine->HasNetworkDevice() && !engine->IsNetworkServer();
    int reflections = 0;
    for (;; ++reflections)
    {
        // Ten bounces in one update mean the grenade is caught, as in a narrow corner. It is
        // stopped there instead of looping on.
        if (reflections == 10)
        {
            done();
            v = Vector(0, 0, 0);
            break;
        }
        GrenadeRayCollector c(onClient);
        kit::CastRay(w, kit::Vec3{p0.x, p0.y, p0.z}, kit::Vec3{p1.x, p1.y, p1.z}, c);
        if (!c.hitBody)
        {
            done();
            // The loss is applied once per update, however many bounces there were: friction 0.9
            // leaves 0.7 of the speed. An undisturbed flight loses nothing.
            if (reflections > 0)
                v = v * (1.6f - GetFriction());
            break;
        }
        Vector n(c.normal.x, c.normal.y, c.normal.z);
        // A zero normal stays zero, and the mirroring below then changes nothing.
        if (n.Length() > 0.0f)
            n.Normalize();
        const float f = c.fraction;
        // The hit point lies at the hit's fraction of the leg: 0.25 of the way from 0 to 8 is 2.
        const Vector h = p0 * (1.0f - f) + p1 * f;
        if (GetCollisionCallbacks())
            PhysicsEvents::Queue("COLLISION_WITH_OTHER_ENTITY", "%e,%f,%f,%f,%f,%f,%f,%e,%p,%p", entity, double(h.x),
                                 double(h.y), double(h.z), double(n.x), double(n.y), double(n.z),
                                 static_cast<Entity*>(kit::GetProperty(c.hitBody, 1)), b, c.hitBody);
        // Mirrors the velocity at the surface: (3, -4, 0) on a floor with normal (0, 1, 0) gives a
        // product of -4 and becomes (3, 4, 0).
        v = v - n * (2.0f * (v.x * n.x + v.y * n.y + v.z * n.z));
        const Vector d = p1 - h;
        // The part of the path beyond the surface is folded back the same way: an end 2 below the
        // floor becomes an end 2 above it, so the length travelled is kept.
        p1 = p1 - n * (2.0f * (d.x * n.x + d.y * n.y + d.z * n.z));
        Vector step = p1 - h;
        // The next ray starts up to 0.002 along the new leg, so that it does not begin on the
        // surface just hit and find it again. A shorter leg is used whole and ends at p1.
        if (step.Length() > 0.002f)
        {
            step.Normalize();
            step = step * 0.002f;
        }
        p0 = h + step;
    }
    // A sleeping body is woken first so that the new velocity takes effect. If nothing was hit,
    // the velocity written is the one read at the start.
    if (!kit::IsActive(b))
        kit::Activate(b);
    kit::SetLinearVelocity(b, kit::Vec3{v.x, v.y, v.z});
}

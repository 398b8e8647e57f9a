// The save record of one physics object: its body's state, the pawn block
// and the action-state block (listener values and actions).
#include <cfloat>
#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"

namespace
{
// ObjectMagic stands behind the kind and size that SavePO writes first, and ActionMagic opens the
// action block. Each loader checks its own mark before it changes anything, so a stream at the
// wrong place is refused early.
constexpr uint16_t ObjectMagic = 0x5E46;
constexpr uint16_t ActionMagic = 0x5E51;

// False for NaN as well as for both infinities; the vector forms need all three components finite.
bool Finite(float f) { return std::isfinite(f); }
bool Finite(const Vector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
bool Finite(const kit::Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// Little-endian floats one after another (the fourth component of a vector
// is never stored).
void WriteVec(GFile* f, const Vector& v)
{
    Record::Write(f, v.x);
    Record::Write(f, v.y);
    Record::Write(f, v.z);
}
void WriteVec(GFile* f, const kit::Vec3& v)
{
    Record::Write(f, v.x);
    Record::Write(f, v.y);
    Record::Write(f, v.z);
}
// Stops at the first failed read, so the later components keep what they held. Callers must check
// the result before using the vector.
bool ReadVec(GFile* f, Vector& v) { return Record::Read(f, v.x) && Record::Read(f, v.y) && Record::Read(f, v.z); }
bool ReadVec(GFile* f, kit::Vec3& v) { return Record::Read(f, v.x) && Record::Read(f, v.y) && Record::Read(f, v.z); }

// Gives flags a fixed one-byte form of 0 or 1, whatever size the platform gives bool.
uint8_t Byte(bool b) { return b ? 1 : 0; }

// One bad component drops the whole vector: (3, inf, 0) becomes (0, 0, 0), not (3, 0, 0).
Vector Settled(const Vector& v) { return Finite(v) ? v : Vector(0, 0, 0); }
} // namespace

// ---------------------------------------------------------------- pawn block

bool PawnState::Save(GFile* f, int32_t frame) const
{
    // Eight facts share one byte: five flag bits below, three booleans above. Flags 0x03 with a
    // counter-gravity action give 0x83. The action itself is not stored, only that there was one;
    // Load builds a new one.
    uint8_t bits = uint8_t(flags & 0x1F);
    if (jumpHeldTooLong)
        bits |= 0x20;
    if (reserved5)
        bits |= 0x40;
    if (counterGravity)
        bits |= 0x80;
    // The order of these writes is the format. Load reads the same fields in the same order and
    // widths, so a change here needs the same change there.
    Record::Write(f, actionTime);
    Record::Write(f, bits);
    Record::Write(f, Byte(wasFlying));
    Record::Write(f, jumpKeyTime);
    Record::Write(f, timeSinceJump);
    Record::Write(f, timeSinceLanding);
    WriteVec(f, airDirection);
    Record::Write(f, airKeys);
    Record::Write(f, lastMoveBits);
    Record::Write(f, flyTime);
    Record::Write(f, timeSinceShock);
    Record::Write(f, timeSinceBunnyHop);
    WriteVec(f, lastVelocity);
    Record::Write(f, speed);
    Record::Write(f, slopeCounter);
    Record::Write(f, lastTimeMultiplier);
    Record::Write(f, reserved3);
    Record::Write(f, reserved4);
    Record::Write(f, reserved6);
    Record::Write(f, reserved7);
    // Twelve zero bytes hold a place in the layout; Load reads past them and uses nothing of them.
    WriteVec(f, Vector(0, 0, 0));
    Record::Write(f, impactVelocity);
    WriteVec(f, lastPosition);
    // Stored as an age because frame numbers differ between sessions. Saved at frame 5000 with
    // lastWorldFrame 4990 the age is 10; loaded at frame 200 it becomes 190. The unsigned
    // subtraction lets a wrapped counter come out right without signed overflow.
    const int32_t age = int32_t(uint32_t(frame) - uint32_t(lastWorldFrame));
    Record::Write(f, age);
    uint8_t tail = 0;
    if (positionReset)
        tail |= 0x01;
    // The underbody is a pointer and cannot go into a record, so being attached and waiting to be
    // attached are both saved as a request.
    if (Has(AttachRequested) || Has(Attached))
        tail |= 0x02;
    return Record::Write(f, tail);
}

bool PawnState::Load(GFile* f, PhysicsObject* owner, int32_t frame)
{
    // Read whole before anything is applied (the state owns its controller
    // and cannot be copied).
    struct Fields
    {
        float actionTime, jumpKeyTime, timeSinceJump, timeSinceLanding, flyTime, timeSinceShock, timeSinceBunnyHop,
            speed, lastTimeMultiplier, reserved3, reserved6, reserved7, impactVelocity;
        Vector airDirection, lastVelocity;
        uint32_t airKeys, lastMoveBits, reserved4;
        uint8_t slopeCounter;
    } s{};
    uint8_t bits = 0, flying = 0, tail = 0;
    Vector zero, savedPosition;
    int32_t age = 0;
    // The chain ends at the first short read, and since only locals have been filled by then, a
    // false return leaves the pawn state as it was.
    const bool ok = Record::Read(f, s.actionTime) && Record::Read(f, bits) && Record::Read(f, flying) &&
                    Record::Read(f, s.jumpKeyTime) && Record::Read(f, s.timeSinceJump) &&
                    Record::Read(f, s.timeSinceLanding) && ReadVec(f, s.airDirection) && Record::Read(f, s.airKeys) &&
                    Record::Read(f, s.lastMoveBits) && Record::Read(f, s.flyTime) &&
                    Record::Read(f, s.timeSinceShock) && Record::Read(f, s.timeSinceBunnyHop) &&
                    ReadVec(f, s.lastVelocity) && Record::Read(f, s.speed) && Record::Read(f, s.slopeCounter) &&
                    Record::Read(f, s.lastTimeMultiplier) && Record::Read(f, s.reserved3) &&
                    Record::Read(f, s.reserved4) && Record::Read(f, s.reserved6) && Record::Read(f, s.reserved7) &&
                    ReadVec(f, zero) && Record::Read(f, s.impactVelocity) && ReadVec(f, savedPosition) &&
                    Record::Read(f, age) && Record::Read(f, tail);
    if (!ok)
        return false;
    // Only floats need this test: any bit pattern is a valid integer or byte, but a NaN taken in
    // here would spread through later arithmetic.
    const float values[] = {s.actionTime,  s.jumpKeyTime,     s.timeSinceJump,      s.timeSinceLanding,
                            s.flyTime,     s.timeSinceShock,  s.timeSinceBunnyHop,  s.speed,
                            s.reserved3,   s.reserved6,       s.reserved7,          s.impactVelocity,
                            s.lastTimeMultiplier};
    for (float v : values)
        if (!Finite(v))
            return false;
    if (!Finite(s.airDirection) || !Finite(s.lastVelocity) || !Finite(savedPosition))
        return false;

    // Nothing below can fail, so the state is either replaced as a whole or not touched.
    actionTime = s.actionTime;
    jumpKeyTime = s.jumpKeyTime;
    timeSinceJump = s.timeSinceJump;
    timeSinceLanding = s.timeSinceLanding;
    airDirection = s.airDirection;
    airKeys = s.airKeys;
    lastMoveBits = s.lastMoveBits;
    flyTime = s.flyTime;
    timeSinceShock = s.timeSinceShock;
    timeSinceBunnyHop = s.timeSinceBunnyHop;
    lastVelocity = s.lastVelocity;
    speed = s.speed;
    slopeCounter = s.slopeCounter;
    lastTimeMultiplier = s.lastTimeMultiplier;
    reserved3 = s.reserved3;
    reserved4 = s.reserved4;
    reserved6 = s.reserved6;
    reserved7 = s.reserved7;
    impactVelocity = s.impactVelocity;
    // Flags 0x01..0x10 from the bits; a rider asks to be attached again.
    flags = uint8_t(bits & 0x1F);
    if (tail & 0x02)
        flags |= AttachRequested;
    jumpHeldTooLong = (bits & 0x20) != 0;
    reserved5 = (bits & 0x40) != 0;
    wasFlying = flying != 0;
    positionReset = (tail & 0x01) != 0;
    // Turns the age back into a frame of the running world. The result may be negative, as when an
    // age of 10 is loaded at frame 3, which gives -7.
    lastWorldFrame = int32_t(uint32_t(frame) - uint32_t(age));
    // A pointer from before the load must not survive it; a rider has the attach request set above
    // instead.
    underbody = nullptr;
    underbodyOffset = Vector(0, 0, 0);

    // The position in the record is checked but not used. The object's present position is taken,
    // so the first comparison after a load starts from where it really stands.
    if (owner)
        lastPosition = owner->GetPosition();
    kit::Body* b = owner ? owner->havokObject->body : nullptr;
    // An action that already exists is kept, so a second load does not stack another one on the
    // body.
    if ((bits & 0x80) && !counterGravity && b)
    {
        // The world's full gravity; the next action corrects it.
        kit::World* kw = kit::GetWorld(b);
        // With the whole of gravity as the difference, the action cancels it: mass 80 under -9.8
        // gets an upward force of 784. A body outside any world gets the usual value, and its
        // action is not added to a world here.
        const kit::Vec3 g = kw ? kit::GetGravity(kw) : kit::Vec3{0, -9.8f, 0};
        counterGravity = new GravityAction(b, g);
        if (kw)
            kit::AddAction(kw, counterGravity);
    }
    return true;
}

// ---------------------------------------------------------------- action block

bool HavokObject::SaveActionState(GFile* f) const
{
    if (!Record::Write(f, ActionMagic))
        return false;
    // The presence byte tells the reader whether three floats follow or the count comes next.
    Record::Write(f, Byte(contactListener != nullptr));
    if (contactListener)
    {
        float interval = 0, minSpeed = 0, breakMass = 0;
        contactListener->GetParameters(interval, minSpeed, breakMass);
        Record::Write(f, interval);
        Record::Write(f, minSpeed);
        Record::Write(f, breakMass);
    }
    // The reader loops exactly this many times, so the count must equal the number of entries the
    // loop below writes.
    const int32_t count = CountActions();
    Record::Write(f, count);
    // Entries go out in this fixed order, at most one per type, whatever the order in which the
    // actions were added. A new action type has to be added here, to the switch below and to the
    // one in LoadActionState.
    static const int order[] = {PhysicsAction::Gravity,  PhysicsAction::SpeedDamping,    PhysicsAction::LinearMovement,
                                PhysicsAction::Position, PhysicsAction::Velocity,        PhysicsAction::AngularVelocity,
                                PhysicsAction::Transporter};
    for (int type : order)
    {
        PhysicsAction* a = FindAction(type);
        if (!a)
            continue;
        Record::Write(f, uint8_t(type));
        // The casts rely on GetActionType naming the real class. Each case writes a payload of its
        // own length, with no length field, so the type byte alone tells the reader how much to
        // take.
        switch (type)
        {
        case PhysicsAction::Gravity:
            WriteVec(f, static_cast<GravityAction*>(a)->difference);
            break;
        case PhysicsAction::SpeedDamping: {
            auto* d = static_cast<SpeedDampingAction*>(a);
            Record::Write(f, d->maxSpeed);
            Record::Write(f, d->minSpeed);
            Record::Write(f, d->damping);
            break;
        }
        case PhysicsAction::LinearMovement: {
            auto* m = static_cast<LinearMovementAction*>(a);
            WriteVec(f, m->direction);
            WriteVec(f, m->origin);
            Record::Write(f, Byte(m->useImpulses));
            break;
        }
        // The four remaining types in the list are all TargetAction and share one layout: target,
        // then strength.
        default: {
            auto* t = static_cast<TargetAction*>(a);
            WriteVec(f, t->target);
            Record::Write(f, t->strength);
            break;
        }
        }
    }
    return true;
}

// Replaces the listener and all actions with those of the record. After the magic has matched, a
// false return can leave the object with only part of its actions, so the caller must not take
// false to mean unchanged.
bool HavokObject::LoadActionState(GFile* f)
{
    uint16_t magic = 0;
    if (!Record::Read(f, magic) || magic != ActionMagic)
        return false;
    // Released only once the magic is right, so a stream that holds no action block costs the
    // object nothing.
    ReleaseActions();
    uint8_t hasListener = 0;
    if (!Record::Read(f, hasListener))
        return false;
    // Removed even when the record has no listener, so the object ends up with the record's
    // listener or none.
    if (contactListener)
    {
        delete contactListener; // takes itself off the body
        contactListener = nullptr;
    }
    if (hasListener)
    {
        float v[3];
        if (!Record::Read(f, v[0]) || !Record::Read(f, v[1]) || !Record::Read(f, v[2]))
            return false;
        if (!Finite(v[0]) || !Finite(v[1]) || !Finite(v[2]))
            return false;
        // The values are read above even without a body, which keeps the stream in step for the
        // count that follows.
        if (body)
            contactListener = new CollisionEventListener(body, v[0], v[1], v[2]);
    }
    int32_t count = 0;
    // A negative count is refused here; one that is too large ends at the first read that fails.
    if (!Record::Read(f, count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t type = 0;
        if (!Record::Read(f, type))
            return false;
        PhysicsAction* made = nullptr;
        switch (type)
        {
        case PhysicsAction::Gravity: {
            kit::Vec3 d;
            if (!ReadVec(f, d) || !Finite(d))
                return false;
            made = new GravityAction(body, d);
            break;
        }
        case PhysicsAction::SpeedDamping: {
            float mx = 0, mn = 0, d = 0;
            if (!Record::Read(f, mx) || !Record::Read(f, mn) || !Record::Read(f, d) || !Finite(mx) || !Finite(mn) ||
                !Finite(d))
                return false;
            made = new SpeedDampingAction(body, mx, mn, d);
            break;
        }
        case PhysicsAction::LinearMovement: {
            kit::Vec3 dir, origin;
            uint8_t impulses = 0;
            if (!ReadVec(f, dir) || !ReadVec(f, origin) || !Record::Read(f, impulses) || !Finite(dir) ||
                !Finite(origin))
                return false;
            // Stored as they were: no second normalisation, the origin kept.
            made = new LinearMovementAction(body, dir, origin, impulses != 0);
            break;
        }
        // The type byte goes into the action, where TargetAction::Apply uses it to choose what to
        // drive.
        case PhysicsAction::Position:
        case PhysicsAction::Velocity:
        case PhysicsAction::AngularVelocity:
        case PhysicsAction::Transporter: {
            kit::Vec3 target;
            float strength = 0;
            if (!ReadVec(f, target) || !Record::Read(f, strength) || !Finite(target) || !Finite(strength))
                return false;
            made = new TargetAction(body, type, target, strength);
            break;
        }
        // An unknown type has an unknown payload length, so it cannot be skipped and the rest of
        // the block is unreadable. The unused id 6 ends here too.
        default:
            return false;
        }
        // The action had to be built or at least read to move past its bytes; without a body there
        // is nothing to attach it to, so it is deleted at once.
        if (body)
            AddAction(made);
        else
            delete made;
    }
    return true;
}

// ---------------------------------------------------------------- object record

bool PhysicsObject::SavePO(GFile* f)
{
    const int32_t kind = int32_t(type);
    // A size taken from the bounds is written as the marker -1 instead of its present value.
    const float savedSize = (flags & FlagSizeFromBounds) ? -1.0f : size;
    Record::Write(f, kind);
    Record::Write(f, savedSize);
    if (!Record::Write(f, ObjectMagic))
        return false;
    kit::Body* b = havokObject->body;
    Record::Write(f, flags);
    Record::Write(f, freedomOfRotation);
    // A speed a script's action drove past the float range is no speed a
    // body can take again: it is written as rest, which the reader takes.
    WriteVec(f, Settled(GetVel()));
    WriteVec(f, b ? Settled(GetAngularVel()) : Vector(0, 0, 0));
    Record::Write(f, uint8_t(GetCollisionGroup() & 0xFF));
    Record::Write(f, Byte(IsActive()));
    Record::Write(f, Byte(IsEnabled()));
    Record::Write(f, Byte(CanLineTraceCollision()));
    Record::Write(f, GetMass());
    Record::Write(f, GetFriction());
    Record::Write(f, GetRestitution());
    Record::Write(f, GetLinearDamping());
    Record::Write(f, GetAngularDamping());
    Record::Write(f, Byte(IsPinned()));
    Record::Write(f, inertiaScale);
    // The kit keeps a diagonal tensor: the other six entries are zero.
    const kit::Vec3 i = b ? kit::GetInertia(b) : kit::Vec3{0, 0, 0};
    // A row-major 3 by 3 matrix with the diagonal at entries 0, 4 and 8, the ones LoadPO picks out
    // again.
    const float tensor[9] = {i.x, 0, 0, 0, i.y, 0, 0, 0, i.z};
    // A mass or inertia scale set past the float range leaves an entry
    // infinite (or, scaled by a negative factor, below zero): both lock
    // the axis as the largest float does, which is what the reader takes.
    for (float t : tensor)
        Record::Write(f, std::isfinite(t) && t >= 0.0f ? t : FLT_MAX);
    // This part is present only for monsters. Its eleven floats, 4 vision values, 3 + 3 vector
    // components and 1 blend, fill LoadPO's monster array in the same order.
    if (flags & FlagMonster)
    {
        Record::Write(f, visionRange);
        Record::Write(f, visionNearRange);
        Record::Write(f, visionConeAngle);
        Record::Write(f, visionPitchAngle);
        WriteVec(f, moveVector);
        WriteVec(f, floorNormal);
        Record::Write(f, moveBlend);
        Record::Write(f, Byte(skipFloorCheck));
        Record::Write(f, Byte(onFloor));
    }
    Record::Write(f, Byte(pawnState != nullptr));
    if (pawnState)
    {
        // The frame only has to be the same clock that lastWorldFrame was taken from; without a
        // world 0 stands in, here and in LoadPO.
        const int32_t frame = havokObject->world ? int32_t(havokObject->world->physicsFrame) : 0;
        pawnState->Save(f, frame);
    }
    return havokObject->SaveActionState(f);
}

// Starts at the magic, so the caller must already have read the kind and size. The object's fields
// are read and checked as a whole before they are applied; the pawn and action blocks come later
// in the stream, so a failure there returns false with the body already changed.
bool PhysicsObject::LoadPO(GFile* f)
{
    uint16_t magic = 0;
    if (!Record::Read(f, magic) || magic != ObjectMagic)
        return false;
    struct Saved
    {
        uint32_t flags = 0;
        int8_t mode = 0;
        Vector vel, angVel;
        uint8_t group = 0, active = 0, inWorld = 0, traceable = 0;
        float mass = 0, friction = 0, restitution = 0, linDamp = 0, angDamp = 0;
        uint8_t keyframed = 0;
        float inertiaScale = 1;
        float tensor[9] = {};
        float monster[11] = {};
        uint8_t skipFloor = 0, onFloor = 0, hasPawn = 0;
    } s;
    bool ok = Record::Read(f, s.flags) && Record::Read(f, s.mode) && ReadVec(f, s.vel) && ReadVec(f, s.angVel) &&
              Record::Read(f, s.group) && Record::Read(f, s.active) && Record::Read(f, s.inWorld) &&
              Record::Read(f, s.traceable) && Record::Read(f, s.mass) && Record::Read(f, s.friction) &&
              Record::Read(f, s.restitution) && Record::Read(f, s.linDamp) && Record::Read(f, s.angDamp) &&
              Record::Read(f, s.keyframed) && Record::Read(f, s.inertiaScale);
    for (float& t : s.tensor)
        ok = ok && Record::Read(f, t);
    // The saved flags decide, not the object's own, because they describe what was written.
    if (ok && (s.flags & FlagMonster))
    {
        for (float& m : s.monster)
            ok = ok && Record::Read(f, m);
        ok = ok && Record::Read(f, s.skipFloor) && Record::Read(f, s.onFloor);
    }
    ok = ok && Record::Read(f, s.hasPawn);
    if (!ok)
        return false;
    // A number no live object holds means a damaged record: nothing of it
    // reaches the body.
    bool finite = Finite(s.vel) && Finite(s.angVel) && Finite(s.mass) && Finite(s.friction) &&
                  Finite(s.restitution) && Finite(s.linDamp) && Finite(s.angDamp) && Finite(s.inertiaScale);
    // The writer turns infinite, NaN and negative entries into FLT_MAX, so a sound record passes
    // this test.
    for (float t : s.tensor)
        finite = finite && Finite(t) && t >= 0.0f;
    // For an object that is no monster these are still the zeros they started as, and pass.
    for (float m : s.monster)
        finite = finite && Finite(m);
    if (!finite)
    {
        ReportRefusal("ERROR: Save game: a physics object record holds a number no body can take\n");
        return false;
    }
    // A pawn block only for an object that keeps a pawn state.
    if (s.hasPawn && !pawnState)
        return false;

    kit::Body* b = havokObject->body;
    // Must come before the flags are overwritten: afterwards the two sides would be equal and the
    // deactivator would not be set up.
    if ((s.flags & FlagHardDeactivator) && !(flags & FlagHardDeactivator))
        SetHardDeactivator();
    flags = s.flags;
    // Here and below, a setter runs only where the value differs, so a matching value causes none
    // of the setter's side effects.
    if (s.mass != GetMass())
        SetMass(s.mass);
    // Objects of type 16 keep the friction and restitution they have; the saved ones are read but
    // dropped.
    if (b && type != 16)
    {
        if (s.friction != kit::GetFriction(b))
            kit::SetFriction(b, s.friction);
        if (s.restitution != kit::GetRestitution(b))
            kit::SetRestitution(b, s.restitution);
    }
    if (s.linDamp != GetLinearDamping())
        SetLinearDamping(s.linDamp);
    if (s.angDamp != GetAngularDamping())
        SetAngularDamping(s.angDamp);
    EnableLineTraceCollision(s.traceable != 0);
    if (int(s.group) != GetCollisionGroup())
        SetCollisionGroup(s.group);
    if (s.inWorld && !IsEnabled())
        Enable(true);
    if (s.mode != freedomOfRotation)
        SetFreedomOfRotation(s.mode, 1.0f);
    if (s.keyframed)
        SetPinned(true);
    // Fetched only now, so the comparison is with the velocity the body has after the steps above.
    const Vector vel = GetVel();
    if (s.vel.x != vel.x || s.vel.y != vel.y || s.vel.z != vel.z)
        SetVel(s.vel);
    const Vector w = GetAngularVel();
    if (s.angVel.x != w.x || s.angVel.y != w.y || s.angVel.z != w.z)
        SetAngularVel(s.angVel);
    // Set after mass and rotation mode, so the saved tensor is what remains whatever those calls
    // did to it. Its entries already include the scale, which is therefore stored but not applied
    // again.
    inertiaScale = s.inertiaScale;
    if (b)
        kit::SetInertia(b, kit::Vec3{s.tensor[0], s.tensor[4], s.tensor[8]});
    if (flags & FlagMonster)
    {
        visionRange = s.monster[0];
        visionNearRange = s.monster[1];
        visionConeAngle = s.monster[2];
        visionPitchAngle = s.monster[3];
        moveVector = Vector(s.monster[4], s.monster[5], s.monster[6]);
        floorNormal = Vector(s.monster[7], s.monster[8], s.monster[9]);
        moveBlend = s.monster[10];
        skipFloorCheck = s.skipFloor != 0;
        onFloor = s.onFloor != 0;
    }
    const int32_t frame = havokObject->world ? int32_t(havokObject->world->physicsFrame) : 0;
    if (s.hasPawn && !pawnState->Load(f, this, frame))
        return false;
    // After the setters, so the saved active state has the last word over any waking they caused.
    Activate(s.active != 0);
    return havokObject->LoadActionState(f);
}

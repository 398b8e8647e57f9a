/*
 * Keeps a group of particle emitters placed, updated and stored as one entity. Placement flows one
 * way: the effect's position, rotation and scale combine with each slot's offset, angles and scale
 * in SetupTransform, which writes the result into the emitter. Tick follows the parent, re-places
 * the emitters after a move, advances them and gathers their bounds into WorldBox. Emitters stay
 * the property of the particle system, so the effect attaches and detaches them but does not free
 * them. Record readers parse into temporary entries first, and ApplyEntries then swaps these in
 * for the current emitters.
 */
#include "Entities/ParticleEffect.h"

#include <cmath>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/System/Refusals.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Degrees to radians: 90 * 0.017453292 gives about 1.5708.
constexpr float kDegrees = 0.017453292f;

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

bool WriteQuaternion(GFile* f, const Quaternion& q)
{
    return Record::Write(f, q.x) && Record::Write(f, q.y) && Record::Write(f, q.z) && Record::Write(f, q.w);
}
bool ReadQuaternion(GFile* f, Quaternion& q)
{
    return Record::Read(f, q.x) && Record::Read(f, q.y) && Record::Read(f, q.z) && Record::Read(f, q.w);
}

// An emitter definition name from a record: a relative name that stays in
// the emitters' folder.
bool IsPlainEmitterName(const String& name)
{
    // Refuses an empty name, a leading slash of either kind, a colon anywhere and two dots in a
    // row anywhere. "smoke/puff" passes, while "../puff" and even "a..b" do not.
    const char* s = name.AsChar();
    if (!s || !*s || s[0] == '/' || s[0] == '\\' || std::strchr(s, ':'))
        return false;
    return std::strstr(s, "..") == nullptr;
}

// Smallest emitter entry: an empty name (its u32) and the fixed fields.
constexpr int64_t kMinEntryBytes = 4 + 16 + 12 + 12 + 5 + 12 + 12 + 4;

void Grow(BoundingBox& box, const BoundingBox& other)
{
    // A box with min.x above max.x is empty. Its corners are not real points, so adding them would
    // stretch the union wrongly.
    if (other.min.x > other.max.x)
        return;
    box += other.min;
    box += other.max;
}

BoundingBox Translated(const BoundingBox& b, const Vector& t)
{
    // An empty box is returned as it is, so it stays recognisably empty for later tests.
    if (b.min.x > b.max.x)
        return b;
    return BoundingBox(b.min + t, b.max + t);
}
} // namespace

// Staging form of one stored emitter. A whole list of these is read and checked before the effect
// changes, which is what lets a bad record be refused without losing the current emitters.
struct ParticleEffect::EntryRecord
{
    String name;
    Quaternion rotation{1, 0, 0, 0};
    Vector position{0, 0, 0}, previous{0, 0, 0};
    // Stored in this order, one byte each; WriteEntry's flags array must keep the same order. Any
    // nonzero value counts as set.
    uint8_t active = 0, kept = 0, evolve = 0, immortal = 0, dying = 0;
    Vector offset{0, 0, 0}, angles{0, 0, 0};
    float scale = 1.0f;
};

ParticleEffect::ParticleEffect() : Entity(EntityKindParticleEffect)
{
    // NoJoint makes ComputeNewPosition follow the parent's own matrix instead of a joint's.
    parentJoint = NoJoint;
    RenderGroup = 4;
    WorldMatrix = GIdentityMatrix;
}

ParticleEffect::~ParticleEffect()
{
    // Null arguments are fine here because RenderCleanup uses neither of its parameters.
    ParticleEffect::RenderCleanup(nullptr, nullptr);
    Restart();
    for (int i = 0; i < emitterCount; ++i)
        if (ParticleEmitter* e = emitters[i].emitter)
        {
            // The emitter can outlive the effect, so it is switched off and its back pointer
            // cleared; otherwise Owner would point at a destroyed object.
            e->Flags &= ~EmitterFlagActive;
            e->Owner = nullptr;
            e->IndexInOwner = -1;
        }
}

// A system set on the effect wins over the engine's. The result can be null when there is no
// engine or graphics device, so callers must check it.
ParticleSystem* ParticleEffect::GetParticleSystem() const
{
    if (m_system)
        return m_system;
    return GEngine && GEngine->graphics ? GEngine->graphics->particles : nullptr;
}

PhysicsObject* ParticleEffect::GetParentBody() const { return parent ? parent->GetPO() : nullptr; }

// ---------------------------------------------------------------- emitters

int ParticleEffect::AddEmitter(ParticleEmitter* emitter)
{
    // The count stops at 15, so the last index given out is 14. On -1 the emitter has not been
    // touched and its Owner is unchanged, which ApplyEntries relies on to recognise an emitter
    // without a place.
    if (!emitter || emitterCount >= MaxEmitters - 1)
        return -1;
    const int index = emitterCount++;
    emitter->IndexInOwner = index;
    emitter->Owner = this;
    EmitterDef& d = emitters[index];
    // Clears whatever placement an earlier emitter may have left in this slot.
    d = EmitterDef();
    d.emitter = emitter;
    d.emitterScale = Scale;
    if (emitter->Mat && (emitter->Mat->Flags & MaterialFlagWarp))
    {
        hasWarp = 1;
        RenderDevice* device = GEngine ? GEngine->GetRenderDevice() : nullptr;
        // The call is made on the effect, so one warp emitter on a device class below 5 affects
        // the whole group.
        if (device && device->HWClass < 5)
            EnableDraw(false);
    }
    if (emitter->KillDistSq > 0.0f)
        lodDistanceSq = emitter->KillDistSq;
    return index;
}

// Closes the gap so that the used slots stay dense and in order. Removing index 1 of 4 moves slot
// 2 to 1 and slot 3 to 2, then resets slot 3. Indices held by callers for later slots are stale
// afterwards.
void ParticleEffect::RemoveEmitter(int index)
{
    if (index < 0 || index >= emitterCount)
        return;
    if (ParticleEmitter* e = emitters[index].emitter)
    {
        e->Flags &= ~EmitterFlagActive;
        e->Owner = nullptr;
        e->IndexInOwner = -1;
    }
    for (int i = index; i + 1 < emitterCount; ++i)
    {
        emitters[i] = emitters[i + 1];
        // The moved emitter takes its new place, so that lookups by its
        // index (the warp draw) find its own placement.
        if (emitters[i].emitter)
            emitters[i].emitter->IndexInOwner = i;
    }
    --emitterCount;
    // After the shift this slot still holds a copy of the last emitter's pointer; the reset drops
    // the duplicate.
    emitters[emitterCount] = EmitterDef();
}

void ParticleEffect::SetInheritVelocityFromParent(bool on, float percentage)
{
    inheritVelocity = on ? 1 : 0;
    inheritVelocityValue = percentage;
}

void ParticleEffect::SetLifeTimeMultiplier(int index, float multiplier)
{
    // A multiplier of zero is ignored and the emitter keeps its former value.
    if (index < 0 || index >= emitterCount || !emitters[index].emitter || multiplier == 0.0f)
        return;
    emitters[index].emitter->LifeTimeMultiplier = multiplier;
}

int ParticleEffect::IsActive() const
{
    // An effect without emitters counts as active, so Tick does not delete one that has not been
    // filled yet.
    if (emitterCount == 0)
        return 1;
    for (int i = 0; i < emitterCount; ++i)
        if (emitters[i].emitter && emitters[i].emitter->IsActive())
            return 1;
    return 0;
}

void ParticleEffect::Deactivate(int hard)
{
    for (int i = 0; i < emitterCount; ++i)
        if (emitters[i].emitter)
            emitters[i].emitter->Deactivate(hard);
    // This only records the state. Tick decides on removal through IsActive, so particles still
    // living after a soft stop keep the effect in the world.
    alive = 0;
}

bool ParticleEffect::OnUnregister()
{
    // An effect made of exactly one immortal emitter is left running. In the other cases the
    // emitters are asked to stop softly and the result is false.
    if (emitterCount == 1 && emitters[0].emitter && emitters[0].emitter->Immortal != 0)
        return true;
    Deactivate(0);
    return false;
}

void ParticleEffect::SetParentOffset(const Vector& offset, int joint, const Vector& pull)
{
    parentOffset = offset;
    // ComputeNewPosition uses just the length of this vector; its direction has no effect.
    cameraPull = pull;
    // The joint is stored only if the parent is already set and is a model, so attach the parent
    // first. It is cut to eight bits: 256 would become joint 0.
    if (parent && parent->Kind == EntityKindModel)
        parentJoint = uint8_t(joint & 0xFF);
}

// Writes the slot's placement into its emitter. Normally the origin is in world space: with
// Position (10,0,0), Scale 2 and offset (1,0,0) it becomes (12,0,0). With fixedTransform it stays
// at the offset (1,0,0), and Position is added later, in the draw matrix and in Tick's boxes.
void ParticleEffect::EmitterDef::SetupTransform(ParticleEffect const* owner)
{
    const Quaternion q =
        Quaternion::FromMatrix(Matrix::FromEulerAngles(angles.x * kDegrees, angles.y * kDegrees, angles.z * kDegrees));
    if (!emitter)
        return;
    if (owner)
    {
        emitter->Orientation = QuaternionProduct(owner->Rotation, q);
        emitter->Origin = owner->fixedTransform ? offset : owner->Position + offset * owner->Scale;
    }
    else
    {
        emitter->Orientation = q;
        emitter->Origin = offset;
    }
    // The placement already sits in the emitter's origin and orientation, so the matrix that
    // drawing multiplies in must be identity or it would be applied twice.
    localTransform = GIdentityMatrix;
    emitter->SetScale(owner ? owner->Scale * emitterScale : emitterScale);
}

// Re-places every emitter after the effect has moved, turned or changed scale. With reset, the
// move counts as a jump and leaves no distance between the previous and the new origin.
void ParticleEffect::SetupEmitters(bool reset)
{
    for (int i = 0; i < emitterCount; ++i)
    {
        ParticleEmitter* e = emitters[i].emitter;
        if (!e)
            continue;
        // Must come before SetupTransform, which overwrites Origin; the pair then spans the
        // movement since the last call.
        e->PrevOrigin = e->Origin;
        emitters[i].SetupTransform(this);
        // A previous origin of exactly zero is taken as never placed. Without this, a new emitter
        // would appear to have travelled from the world's origin to its first position.
        if (e->PrevOrigin.LengthSquared() == 0.0f || reset)
            e->PrevOrigin = e->Origin;
    }
}

void ParticleEffect::Restart()
{
    SetupEmitters(false);
    for (int i = 0; i < emitterCount; ++i)
        if (ParticleEmitter* e = emitters[i].emitter)
        {
            e->Restart();
            // Set after the emitter's own Restart, so the slot's start time is the value that
            // remains.
            e->StartTime = emitters[i].startTime;
        }
    alive = 1;
    LocalBox = BoundingBox(Vector(-1, -1, -1), Vector(1, 1, 1));
    // Gives the effect five seconds of full updates even if it is never drawn; see the timer in
    // Tick.
    updateTimer = 5.0f;
}

void ParticleEffect::RebuildShaders()
{
    for (int i = 0; i < emitterCount; ++i)
        if (emitters[i].emitter)
            emitters[i].emitter->RebuildShaders();
}

// Works out where the effect should be this frame: first from the parent or its joint, then the
// pull towards the camera, and last the physics object, which overrides the position found before
// it. Emitters are not moved here; the caller must run SetupEmitters.
void ParticleEffect::ComputeNewPosition()
{
    if (parent && followParent)
    {
        const Matrix& pw = parent->WorldMatrix;
        Matrix rot = pw;
        // With the translation removed, the matrix only turns the offset; the parent's position is
        // added separately below.
        rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0;
        if (parentJoint == NoJoint)
        {
            // Without a joint and without a rotation offset the effect keeps its own rotation. On
            // a joint it takes the parent's rotation instead.
            if (hasRotationOffset)
                Rotation = QuaternionProduct(rotationOffset, Quaternion::FromMatrix(rot));
            Position = Vector(pw.m[3][0], pw.m[3][1], pw.m[3][2]) + TransformCoord(parentOffset, rot);
        }
        else
        {
            Matrix m = GIdentityMatrix;
            if (parent->Kind == EntityKindModel)
            {
                Model* model = static_cast<Model*>(parent);
                if (parentJoint < model->JointCount())
                    m = model->GetJointTransform(parentJoint);
            }
            Position = TransformCoord(parentOffset, m);
            Matrix mr = m;
            mr.m[3][0] = mr.m[3][1] = mr.m[3][2] = 0;
            Rotation = hasRotationOffset ? QuaternionProduct(rotationOffset, Quaternion::FromMatrix(mr)) : parent->Rotation;
        }
        // Moves the effect along the line to the camera. With the camera 10 units away and a pull
        // of length 2 it ends 8 units away.
        if (cameraPull.LengthSquared() != 0.0f)
        {
            GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
            View* view = g ? g->GetActiveView() : nullptr;
            if (view)
            {
                Vector d = Position - view->camera.GetPosition();
                // An effect at the camera has no direction to normalise; dividing by its length
                // would give numbers that are not finite.
                if (d.Length() > 1e-7f)
                    d.Normalize();
                Position = Position - d * cameraPull.Length();
            }
        }
    }
    if (PhysicsObject* po = GetPO())
        Position = po->GetPosition();
}

// ---------------------------------------------------------------- frame

void ParticleEffect::Tick(float dt)
{
    // Leaves before the check for dead emitters, so a paused or undrawn effect is not deleted
    // however long it waits.
    if ((Flags & EntityFlagNoDraw) || paused)
        return;
    bool update = true;
    // The timer holds the seconds of full updates left. Restart sets 5 and each accepted Render
    // sets 2, so an effect that keeps being drawn does not run out.
    if (updateTimer > 0.0f)
        updateTimer -= dt;
    else if ((!parent || !followParent) && emitterCount > 0 && emitters[0].emitter &&
             (emitters[0].emitter->Flags & EmitterFlagEvolve))
    {
        // Not drawn for a while and not following a parent: the emitters are left frozen and
        // WorldBox is rebuilt from their last bounds. The check for dead emitters is not reached
        // on this path either.
        WorldBox.Reset();
        for (int i = 0; i < emitterCount; ++i)
            if (emitters[i].emitter && emitters[i].emitter->IsActive())
                Grow(WorldBox, emitters[i].emitter->Bounds);
        if (fixedTransform)
            WorldBox = Translated(WorldBox, Position);
        update = false;
    }
    if (!update)
        return;
    if (!IsActive())
    {
        // Deletion is handed to the world as a delayed one because this object is still inside its
        // own Tick. An immortal effect stays but does nothing further while its emitters are dead.
        if (world && !immortal)
            world->DeleteEntityDelayed(this);
        return;
    }
    const Vector before = Position;
    ComputeNewPosition();
    // An exact comparison, so an effect at rest skips the placement work. A pending jump is used
    // up by the first move after it, and later moves span their distance again.
    if (!(before.x == Position.x && before.y == Position.y && before.z == Position.z))
    {
        SetupEmitters(jumpPending != 0);
        jumpPending = 0;
        UpdateTransform(false);
    }
    if (canSkipUpdate)
    {
        // One empty slot or one emitter without the evolve flag is enough to rule out skipping for
        // the whole effect.
        bool allEvolve = true;
        for (int i = 0; i < emitterCount; ++i)
            if (!emitters[i].emitter || !(emitters[i].emitter->Flags & EmitterFlagEvolve))
                allEvolve = false;
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        View* view = g ? g->GetActiveView() : nullptr;
        if (allEvolve && view && view->scene)
        {
            const uint32_t frame = view->scene->frameStamp;
            // Every hundredth frame is never skipped, so a far or hidden effect still advances now
            // and then.
            if (frame % 100 != 0)
            {
                const Vector v = Position - view->MainViewport.EyePosition;
                const ScreenRect& r = GetScreenRect(view->MainViewport.WorldToScreen, int(frame));
                // The rectangle spans 2 units a side on the screen: the
                // product is four times its area in pixels, and 14400 stands
                // for 60 x 60 pixels.
                const float area4 = float(view->MainViewport.Width) * float(view->MainViewport.Height) *
                                    (r.maxX - r.minX) * (r.maxY - r.minY);
                // Skips effects more than 40 units away (1600 is 40 squared) that are small or
                // were not visible this frame. At 1920 x 1080, a rectangle of 0.05 by 0.05 gives
                // 5184 and is skipped, while 0.1 by 0.1 gives 20736 and is updated if visible. The
                // skipped dt is not made up later.
                if (v.LengthSquared() > 1600.0f && (area4 < 14400.0f || visibleFrame != frame))
                    return;
            }
        }
    }
    LocalBox.Reset();
    WorldBox.Reset();
    for (int i = 0; i < emitterCount; ++i)
    {
        ParticleEmitter* e = emitters[i].emitter;
        if (!e || !e->IsActive())
            continue;
        // The emitter advances before its bounds are read, so the box covers the particles where
        // they are now.
        e->Tick(dt);
        Grow(WorldBox, e->Bounds);
    }
    // With fixedTransform the emitters' bounds are relative to the effect, so the union has to be
    // moved to its position.
    if (fixedTransform)
        WorldBox = Translated(WorldBox, Position);
    if (world)
        world->UpdateEntity(this);
}

// Emitters hold finished placements, not references to the effect's, so each of the three setters
// must place them again. Passing false keeps the old origin as the previous one, and the change
// counts as movement.
void ParticleEffect::SetPosition(const Vector& p)
{
    Entity::SetPosition(p);
    SetupEmitters(false);
}

void ParticleEffect::SetRotation(const Quaternion& q)
{
    Entity::SetRotation(q);
    SetupEmitters(false);
}

void ParticleEffect::SetScale(float s)
{
    Entity::SetScale(s);
    // Scale enters twice in the placement: in the distance of each offset and in the emitter's own
    // scale.
    SetupEmitters(false);
}

// ---------------------------------------------------------------- records

bool ParticleEffect::WriteEntry(GFile* file, const EmitterDef& d)
{
    // The slot must hold an emitter, as there is no null check. AddEmitter refuses null, which
    // keeps this true for the slots below emitterCount.
    const ParticleEmitter* e = d.emitter;
    // Each flag is stored as a byte of 0 or 1, so the record does not depend on the bit positions
    // used in Flags.
    const uint8_t flags[5] = {uint8_t(e->Flags & EmitterFlagActive ? 1 : 0),
                              uint8_t(e->Flags & EmitterFlagOwnerKept ? 1 : 0),
                              uint8_t(e->Flags & EmitterFlagEvolve ? 1 : 0), uint8_t(e->Immortal != 0 ? 1 : 0),
                              uint8_t(e->Flags & EmitterFlagStopping ? 1 : 0)};
    // The field order is the one ReadEntryBodies expects. The chain stops at the first write that
    // fails.
    return Record::WriteString(file, e->Name) && WriteQuaternion(file, e->Orientation) &&
           Record::Write(file, e->Origin) && Record::Write(file, e->PrevOrigin) && Record::WriteBytes(file, flags, 5) &&
           Record::Write(file, d.offset) && Record::Write(file, d.angles) && Record::Write(file, d.emitterScale);
}

bool ParticleEffect::WriteEntries(GFile* file) const
{
    bool ok = Record::Write(file, uint32_t(emitterCount));
    for (int i = 0; i < emitterCount && ok; ++i)
        ok = WriteEntry(file, emitters[i]);
    return ok;
}

bool ParticleEffect::ReadEntries(GFile* file, DynamicArray<EntryRecord>& entries)
{
    uint32_t n = 0;
    // An entry takes at least 77 bytes, so 770 bytes left allow at most 10 entries. The limit has
    // to hold before ReadEntryBodies sizes its array by the count.
    if (!Record::ReadCount(file, n, kMinEntryBytes))
    {
        ReportRefusal("ERROR: Particle effect record: emitter count refused\n");
        return false;
    }
    return ReadEntryBodies(file, n, entries);
}

// Reads n entries whose count has already been checked. On failure the array is left partly
// filled, and both loaders return without applying it.
bool ParticleEffect::ReadEntryBodies(GFile* file, uint32_t n, DynamicArray<EntryRecord>& entries)
{
    entries.Resize(int(n));
    for (uint32_t i = 0; i < n; ++i)
    {
        EntryRecord& r = entries[int(i)];
        if (!(Record::ReadString(file, r.name) && ReadQuaternion(file, r.rotation) && Record::Read(file, r.position) &&
              Record::Read(file, r.previous) && Record::Read(file, r.active) && Record::Read(file, r.kept) &&
              Record::Read(file, r.evolve) && Record::Read(file, r.immortal) && Record::Read(file, r.dying) &&
              Record::Read(file, r.offset) && Record::Read(file, r.angles) && Record::Read(file, r.scale)))
            return false;
        // One NaN or infinity here would spread through the placement into the origins and
        // bounding boxes.
        if (!Finite(r.rotation) || !Finite(r.position) || !Finite(r.previous) || !Finite(r.offset) ||
            !Finite(r.angles) || !std::isfinite(r.scale))
        {
            ReportRefusal("ERROR: Particle effect record: a number is not finite\n");
            return false;
        }
        if (!IsPlainEmitterName(r.name))
        {
            ReportRefusal("ERROR: Particle effect record: emitter name refused\n");
            return false;
        }
    }
    return true;
}

void ParticleEffect::ApplyEntries(DynamicArray<EntryRecord>& entries)
{
    // Removing from the end means no slot has to be shifted.
    while (emitterCount > 0)
        RemoveEmitter(emitterCount - 1);
    ParticleSystem* system = GetParticleSystem();
    for (int i = 0; i < entries.Size(); ++i)
    {
        EntryRecord& r = entries[i];
        // An emitter that cannot be made (or one past the table) is skipped:
        // its entry has been read whole, so the records after it stay in step.
        ParticleEmitter* e = system ? system->CreateEmitter(r.name.AsChar(), false) : nullptr;
        // AddEmitter also answers -1 for null, so one test covers both a failed creation and a
        // full table.
        const int index = AddEmitter(e);
        if (index < 0)
        {
            // The emitter was created but found no slot. It has no owner to stop it later, so it
            // is switched off here.
            if (e && !e->Owner)
                e->Flags &= ~EmitterFlagActive;
            continue;
        }
        e->Orientation = r.rotation;
        e->Origin = r.position;
        e->PrevOrigin = r.previous;
        // Sets or clears each bit, so the stored state replaces whatever CreateEmitter chose,
        // while the other bits are kept.
        auto set = [&](uint8_t on, uint32_t bit) { e->Flags = on ? (e->Flags | bit) : (e->Flags & ~bit); };
        set(r.active, EmitterFlagActive);
        set(r.kept, EmitterFlagOwnerKept);
        set(r.evolve, EmitterFlagEvolve);
        set(r.dying, EmitterFlagStopping);
        e->Immortal = r.immortal ? 1 : 0;
        emitters[index].offset = r.offset;
        emitters[index].angles = r.angles;
        emitters[index].emitterScale = r.scale;
    }
    // Computes the placement from the restored offsets and angles. The origin set from the record
    // thereby becomes the previous origin, unless it is exactly zero.
    SetupEmitters(false);
}

// The order of writes is the file format, and LoadEntity must read the same fields in the same
// order and widths.
bool ParticleEffect::SaveEntity(GFile* file)
{
    // LoadEntity starts at the magic number, so this header has to be consumed before it is
    // called.
    WriteCreationHeader(file, *this, Scale, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    Record::Write(file, Flags);
    Record::Write(file, Position);
    WriteQuaternion(file, Rotation);
    Record::Write(file, parentOffset);
    Record::Write(file, hasRotationOffset);
    WriteQuaternion(file, rotationOffset);
    Record::Write(file, cameraPull);
    Record::Write(file, alive);
    Record::Write(file, immortal);
    Record::Write(file, fixedTransform);
    Record::Write(file, paused);
    const uint32_t count = uint32_t(emitterCount);
    Record::Write(file, count);
    Record::Write(file, inheritVelocity);
    Record::Write(file, inheritVelocityValue);
    // The entries without their count (it came before the inherit fields).
    for (int i = 0; i < emitterCount; ++i)
        WriteEntry(file, emitters[i]);
    return true;
}

// Reads everything after the entity's common part into locals and assigns the members only once
// the last entry has been accepted.
bool ParticleEffect::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    uint32_t flags = 0, count = 0;
    Vector position, offset, pull;
    Quaternion rotation, rotOffset;
    uint8_t hasRot = 0, alv = 0, imm = 0, fixed = 0, pause = 0, inherit = 0;
    float inheritValue = 0;
    if (!(Record::Read(file, flags) && Record::Read(file, position) && ReadQuaternion(file, rotation) &&
          Record::Read(file, offset) && Record::Read(file, hasRot) && ReadQuaternion(file, rotOffset) &&
          Record::Read(file, pull) && Record::Read(file, alv) && Record::Read(file, imm) &&
          Record::Read(file, fixed) && Record::Read(file, pause)))
        return false;
    if (!Record::ReadCount(file, count, kMinEntryBytes))
    {
        ReportRefusal("ERROR: Particle effect record: emitter count refused\n");
        return false;
    }
    if (!(Record::Read(file, inherit) && Record::Read(file, inheritValue)))
        return false;
    if (!Finite(position) || !Finite(rotation) || !Finite(offset) || !Finite(rotOffset) || !Finite(pull) ||
        !std::isfinite(inheritValue))
    {
        ReportRefusal("ERROR: Particle effect record: a number is not finite\n");
        return false;
    }
    DynamicArray<EntryRecord> entries;
    if (!ReadEntryBodies(file, count, entries))
        return false;
    Flags = flags;
    Position = position;
    Rotation = rotation;
    parentOffset = offset;
    // The stored bytes are reduced to 0 or 1, whatever nonzero value the file held.
    hasRotationOffset = hasRot ? 1 : 0;
    rotationOffset = rotOffset;
    cameraPull = pull;
    alive = alv ? 1 : 0;
    immortal = imm ? 1 : 0;
    fixedTransform = fixed ? 1 : 0;
    paused = pause ? 1 : 0;
    inheritVelocity = inherit ? 1 : 0;
    inheritVelocityValue = inheritValue;
    // Must follow the assignments above, because placing the emitters uses Position, Rotation and
    // fixedTransform.
    ApplyEntries(entries);
    UpdateTransform(false);
    return true;
}

bool ParticleEffect::DemoWriteFull(GFile* file)
{
    Entity::DemoWriteFull(file);
    return DemoWriteFields(file);
}

// Carries less than the save record: fixedTransform, paused and the inherit fields are left out.
// The entries directly follow their count here, so WriteEntries can be used.
bool ParticleEffect::DemoWriteFields(GFile* file)
{
    Record::Write(file, parentOffset);
    Record::Write(file, hasRotationOffset);
    WriteQuaternion(file, rotationOffset);
    Record::Write(file, cameraPull);
    Record::Write(file, alive);
    Record::Write(file, immortal);
    WriteEntries(file);
    return true;
}

// Starts at parentOffset, so the file must already stand past the entity's part. As in LoadEntity,
// members change only after the entries have been accepted.
bool ParticleEffect::DemoReadFull(GFile* file)
{
    Vector offset, pull;
    Quaternion rotOffset;
    uint8_t hasRot = 0, alv = 0, imm = 0;
    if (!(Record::Read(file, offset) && Record::Read(file, hasRot) && ReadQuaternion(file, rotOffset) &&
          Record::Read(file, pull) && Record::Read(file, alv) && Record::Read(file, imm)))
        return false;
    if (!Finite(offset) || !Finite(rotOffset) || !Finite(pull))
    {
        ReportRefusal("ERROR: Particle effect record: a number is not finite\n");
        return false;
    }
    DynamicArray<EntryRecord> entries;
    if (!ReadEntries(file, entries))
        return false;
    parentOffset = offset;
    hasRotationOffset = hasRot ? 1 : 0;
    rotationOffset = rotOffset;
    cameraPull = pull;
    alive = alv ? 1 : 0;
    immortal = imm ? 1 : 0;
    ApplyEntries(entries);
    return true;
}

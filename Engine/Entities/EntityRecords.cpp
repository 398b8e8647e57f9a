// The records every entity shares: the object record of packages, the common
// record of save games with its creation header, and the demo records.
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Entity.h"
#include "Entities/RecordIO.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
constexpr uint16_t kCommonMagic = 0x5E53;

bool IsSameRotation(const Quaternion& a, const Quaternion& b)
{
    return (a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z) ||
           (a.w == -b.w && a.x == -b.x && a.y == -b.y && a.z == -b.z);
}

bool WriteDemoName(GFile* file, const String& text)
{
    int n = text.Len();
    if (n > 127)
        n = 127; // the reader takes the count as signed
    const uint8_t count = static_cast<uint8_t>(n);
    return Record::Write(file, count) && Record::WriteBytes(file, text.AsChar(), n);
}
} // namespace

// ---------------------------------------------------------------- object record

bool Entity::Save(GFile* file)
{
    return Object::Save(file) && Record::Write(file, Flags) && Record::Write(file, WorldBox.min) &&
           Record::Write(file, WorldBox.max) && Record::Write(file, WorldMatrix);
}

bool Entity::Load(GFile* file)
{
    return Object::Load(file) && Record::Read(file, Flags) && Record::Read(file, WorldBox.min) &&
           Record::Read(file, WorldBox.max) && Record::Read(file, WorldMatrix);
}

// ---------------------------------------------------------------- save record

bool WriteCreationHeader(GFile* file, const Entity& entity, float scale, uint8_t centred)
{
    const int32_t kind = entity.Kind;
    Record::Write(file, kind);
    Record::WriteString(file, entity.ResourceName);
    Record::WriteString(file, entity.GetName());
    Record::Write(file, scale);
    return Record::Write(file, centred);
}

bool EntityCreationHeader::Read(GFile* file)
{
    if (!(Record::Read(file, kind) && Record::ReadString(file, resourceName) && Record::ReadString(file, name) &&
          Record::Read(file, scale) && Record::Read(file, centred)))
        return false;
    // The resource name names a file the world will open.
    if (resourceName.Len() > 0 && !IsDataTreeName(resourceName.AsChar()))
    {
        ReportRefusal("ERROR: Entity record: resource name %s lies outside the data tree\n", resourceName.AsChar());
        return false;
    }
    return true;
}

bool Entity::SaveEntity(GFile* file)
{
    if (!Record::Write(file, kCommonMagic))
        return false;
    Record::Write(file, Id);
    Record::Write(file, timeToDie);
    Record::Write(file, fadeOutTime);
    Record::Write(file, static_cast<uint8_t>(deathZoneTest));
    Record::Write(file, RenderGroup);
    Record::Write(file, static_cast<uint8_t>(demonic));
    Record::Write(file, Flags);
    Record::Write(file, hasWarp);
    Record::Write(file, noMeshDraw);
    Record::Write(file, reflect);
    Record::Write(file, static_cast<uint8_t>(castShadow));
    const uint8_t hasParent = parent ? 1 : 0;
    Record::Write(file, hasParent);
    if (parent)
    {
        Record::Write(file, parent->Id);
        Record::Write(file, parentJoint);
        Record::Write(file, static_cast<uint8_t>(followParent));
        Record::Write(file, static_cast<uint8_t>(killByParent));
    }
    return true;
}

bool Entity::LoadEntity(GFile* file)
{
    if (!file->TestToken(kCommonMagic))
        return false;
    int32_t id = 0;
    if (!Record::Read(file, id))
        return false;
    // The id comes from a file: it may only name a slot that is free (or
    // already this entity's) and lies within reach, so that a damaged save
    // can neither grow the table without bound nor replace a live entity.
    World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    if (id < 0 || id > MaxLoadedId)
    {
        ReportRefusal("ERROR: Entity record: id %d refused\n", id);
        return false;
    }
    // Id 0 is an entity without an id: it leaves the slot it held, so that
    // joining the world gives it one slot, not a second.
    if (id == 0 && w && Id > 0 && Id < w->entities.count && w->entities.data[Id] == this)
        w->entities.data[Id] = nullptr;
    if (id != 0 && w)
    {
        Entity* holder = w->GetEntityByIndex(id);
        if (holder && holder != this)
        {
            ReportRefusal("ERROR: Entity record: id %d is already used\n", id);
            return false;
        }
        while (w->entities.count <= id)
            w->entities.Add(nullptr);
        if (Id > 0 && Id < w->entities.count && w->entities.data[Id] == this && Id != id)
            w->entities.data[Id] = nullptr;
        w->entities.data[id] = this;
    }
    Id = id;
    uint8_t dz = 0, dem = 0, shadow = 0, hasParent = 0;
    if (!(Record::Read(file, timeToDie) && Record::Read(file, fadeOutTime) && Record::Read(file, dz) &&
          Record::Read(file, RenderGroup) && Record::Read(file, dem) && Record::Read(file, Flags) &&
          Record::Read(file, hasWarp) && Record::Read(file, noMeshDraw) && Record::Read(file, reflect) &&
          Record::Read(file, shadow) && Record::Read(file, hasParent)))
        return false;
    deathZoneTest = dz != 0;
    demonic = dem != 0;
    castShadow = shadow != 0;
    if (hasParent)
    {
        int32_t parentId = 0;
        uint8_t follow = 0, kill = 0;
        if (!(Record::Read(file, parentId) && Record::Read(file, parentJoint) && Record::Read(file, follow) &&
              Record::Read(file, kill)))
            return false;
        lightCount = parentId;
        followParent = follow != 0;
        killByParent = kill != 0;
    }
    return true;
}

// ---------------------------------------------------------------- demo records

bool Entity::DemoCalcSize(int& size, uint32_t& mask)
{
    mask = 0;
    size = 4;
    if (Flags != demoLastFlags)
        mask |= 0x1, size += 4;
    if (Position.x != demoLastPosition.x || Position.y != demoLastPosition.y || Position.z != demoLastPosition.z)
        mask |= 0x2, size += 12;
    if (!IsSameRotation(Rotation, demoLastRotation))
        mask |= 0x4, size += 16;
    if (Scale != demoLastScale)
        mask |= 0x8, size += 4;
    if (static_cast<uint8_t>(demonic) != demoLastDemonic)
        mask |= 0x10, size += 1;
    if (timeToDie != demoLastTimeToDie)
        mask |= 0x20, size += 4;
    if (fadeOutTime != demoLastFadeOutTime)
        mask |= 0x40, size += 4;
    if (RenderGroup != demoLastRenderGroup)
        mask |= 0x80, size += 4;
    const uint8_t hasParent = parent ? 1 : 0;
    if (hasParent != demoLastHasParent)
        mask |= 0x100, size += 1;
    if (parent)
    {
        if (parent->Id != demoLastParentId)
            mask |= 0x200, size += 4;
        if (parentJoint != demoLastParentJoint)
            mask |= 0x400, size += 1;
        if (static_cast<uint8_t>(followParent) != demoLastFollowParent)
            mask |= 0x800, size += 1;
    }
    return mask != 0;
}

int Entity::DemoPackEntity(uint8_t (&out)[kDemoBaseRecordBytes])
{
    int size = 0;
    uint32_t mask = 0;
    if (!DemoCalcSize(size, mask))
        return 0;
    // Size and mask, then at most 56 bytes of fields: every write below fits.
    int at = 0;
    auto put = [&](const auto& v) {
        std::memcpy(out + at, &v, sizeof v);
        at += int(sizeof v);
    };
    put(static_cast<uint32_t>(size));
    put(mask);
    if (mask & 0x1)
        put(Flags), demoLastFlags = Flags;
    if (mask & 0x2)
        put(Position), demoLastPosition = Position;
    if (mask & 0x4)
    {
        const float q[4] = {Rotation.x, Rotation.y, Rotation.z, Rotation.w};
        put(q);
        demoLastRotation = Rotation;
    }
    if (mask & 0x8)
        put(Scale), demoLastScale = Scale;
    if (mask & 0x10)
    {
        demoLastDemonic = demonic ? 1 : 0;
        put(demoLastDemonic);
    }
    if (mask & 0x20)
        put(timeToDie), demoLastTimeToDie = timeToDie;
    if (mask & 0x40)
        put(fadeOutTime), demoLastFadeOutTime = fadeOutTime;
    if (mask & 0x80)
        put(RenderGroup), demoLastRenderGroup = RenderGroup;
    if (mask & 0x100)
    {
        demoLastHasParent = parent ? 1 : 0;
        put(demoLastHasParent);
    }
    if (parent)
    {
        if (mask & 0x200)
            put(parent->Id), demoLastParentId = parent->Id;
        if (mask & 0x400)
        {
            demoLastParentJoint = parentJoint;
            put(demoLastParentJoint);
        }
        if (mask & 0x800)
        {
            demoLastFollowParent = followParent ? 1 : 0;
            put(demoLastFollowParent);
        }
    }
    return at;
}

bool Entity::DemoWriteEntity(GFile* file)
{
    // One write of the whole record.
    uint8_t record[kDemoBaseRecordBytes];
    Record::WriteBytes(file, record, DemoPackEntity(record));
    return true;
}

bool Entity::DemoWriteFull(GFile* file)
{
    WriteDemoName(file, ResourceName);
    WriteDemoName(file, GetName());
    Record::Write(file, Scale);
    Record::Write(file, Flags);
    Record::Write(file, timeToDie);
    Record::Write(file, fadeOutTime);
    Record::Write(file, RenderGroup);
    demoLastPosition = Vector(65535.0f, 65535.0f, 65535.0f);
    demoLastRotation = Quaternion(65535.0f, 65535.0f, 65535.0f, 65535.0f);
    demoLastScale = demoLastTimeToDie = demoLastFadeOutTime = 65535.0f;
    demoLastFlags = 0xFFFFFFFFu;
    demoLastDemonic = demonic ? 0 : 1;
    demoLastFollowParent = followParent ? 0 : 1;
    // Any value but the group's own makes the next record carry it; the
    // subtraction wraps, as a group read from a record may be the least int.
    demoLastRenderGroup = int32_t(uint32_t(RenderGroup) - 1u);
    demoLastHasParent = parent ? 0 : 1;
    demoLastParentId = 0xFFFF;
    demoLastParentJoint = 0x81;
    return true;
}

bool Entity::DemoReadEntity(GFile* file)
{
    // The fields are taken from the file's block where it has one.
    Record::Reader in(file);
    uint32_t mask = 0;
    in.Get(mask);
    if (mask & 0x1)
        in.Get(Flags);
    Vector p = Position;
    Quaternion q = Rotation;
    if (mask & 0x2)
        in.Get(p);
    if (mask & 0x4)
    {
        // x, y, z, w in one read (the quaternion lies as w, x, y, z); a
        // record cut short keeps the components it holds.
        float xyzw[4] = {q.x, q.y, q.z, q.w};
        in.Bytes(xyzw, int(sizeof xyzw));
        q.x = xyzw[0];
        q.y = xyzw[1];
        q.z = xyzw[2];
        q.w = xyzw[3];
    }
    // Taken as SetPositionAndRotation takes them (a rotation that is the
    // same turn keeps its sign); the transform follows once, at the end,
    // from the record's final state.
    if (!(p.x == Position.x && p.y == Position.y && p.z == Position.z && IsSameRotation(q, Rotation)))
    {
        Position = p;
        Rotation = q;
    }
    if (mask & 0x8)
    {
        float s = Scale;
        in.Get(s);
        SetScale(s);
    }
    if (mask & 0x10)
    {
        uint8_t b = 0;
        in.Get(b);
        demonic = b != 0;
    }
    if (mask & 0x20)
        in.Get(timeToDie);
    if (mask & 0x40)
        in.Get(fadeOutTime);
    if (mask & 0x80)
        in.Get(RenderGroup);
    uint8_t hasParent = parent ? 1 : 0;
    if (mask & 0x100)
        in.Get(hasParent);
    if (hasParent)
    {
        int32_t parentId = parent ? parent->Id : 0;
        uint8_t joint = parentJoint;
        uint8_t follow = followParent ? 1 : 0;
        if (mask & 0x200)
            in.Get(parentId);
        if (mask & 0x400)
            in.Get(joint);
        if (mask & 0x800)
            in.Get(follow);
        World* w = world ? world : (GEngine ? GEngine->world : nullptr);
        Entity* newParent = w ? w->GetEntityByIndex(parentId) : nullptr;
        if (newParent && !parent)
        {
            newParent->RegisterChild(this, follow != 0, joint);
            UpdateTransform(true);
            return true;
        }
    }
    else
    {
        uint8_t skip[4];
        if (mask & 0x200)
            in.GetBytes(skip, 4);
        if (mask & 0x400)
            in.GetBytes(skip, 1);
        if (mask & 0x800)
            in.GetBytes(skip, 1);
    }
    UpdateTransform(true);
    return true;
}

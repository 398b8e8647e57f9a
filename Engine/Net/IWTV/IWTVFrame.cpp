#include "Net/IWTV/IWTVFrame.h"

#include <algorithm>
#include <cstring>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Net/Message/UdpMessage.h"
#include "Physics/PhysicsObject.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int kFrameMessageCapacity = 65536;

bool FloatDiffers(float a, float b) { return !(a == b); }
bool SameRotation(const Quaternion& a, const Quaternion& b)
{
    return (a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z) ||
           (a.w == -b.w && a.x == -b.x && a.y == -b.y && a.z == -b.z);
}
void WriteRotation(UdpMessage* m, const Quaternion& q)
{
    m->WriteFloat(q.w);
    m->WriteFloat(q.x);
    m->WriteFloat(q.y);
    m->WriteFloat(q.z);
}
Quaternion ReadRotation(UdpMessage* m)
{
    Quaternion q{1, 0, 0, 0};
    q.w = m->ReadFloat();
    q.x = m->ReadFloat();
    q.y = m->ReadFloat();
    q.z = m->ReadFloat();
    return q;
}
void WriteVec(UdpMessage* m, const Vector& v)
{
    m->WriteFloat(v.x);
    m->WriteFloat(v.y);
    m->WriteFloat(v.z);
}
Vector ReadVec(UdpMessage* m)
{
    const float x = m->ReadFloat(), y = m->ReadFloat(), z = m->ReadFloat();
    return Vector(x, y, z);
}
void WriteText(UdpMessage* m, const String& s) { m->WriteString(s.AsChar() ? s.AsChar() : ""); }
} // namespace

// ---------------------------------------------------------------- records

std::unique_ptr<IWTVRecord> IWTVRecord::ForKind(uint32_t kind)
{
    switch (kind)
    {
    case EntityKindPlain:
    case EntityKindWorldMesh:
    case EntityKindDecal: return std::make_unique<IWTVBaseRecord>();
    case EntityKindTrail: return std::make_unique<IWTVTrailRecord>();
    case EntityKindModel: return std::make_unique<IWTVModelRecord>();
    default: return nullptr;
    }
}

void IWTVRecord::FromEntity(Entity* e)
{
    kind = uint32_t(e->Kind);
    identity = std::make_shared<IWTVEntityName>();
    identity->id = uint32_t(e->Id);
    identity->resourceName = e->ResourceName;
    identity->name = e->GetName();
    flags = e->Flags;
    position = e->Position;
    rotation = e->Rotation;
    scale = e->Scale;
    demonic = e->demonic;
    timeToDie = e->timeToDie;
    aux = e->fadeOutTime;
    renderPass = uint32_t(e->RenderGroup);
    parentId = e->parent ? uint32_t(e->parent->Id) : 0;
    parentJoint = e->parentJoint;
    followsParent = e->followParent;
}

void IWTVRecord::WriteFull(UdpMessage* m) const
{
    m->WriteULong(kind);
    m->WriteULong(identity->id);
    WriteText(m, identity->resourceName);
    WriteText(m, identity->name);
    WriteFields(m, 0xFFFFFFFFu);
}

bool IWTVRecord::ReadFull(UdpMessage* m)
{
    kind = m->ReadULong();
    if (!Accepts(kind))
        return false;
    identity = std::make_shared<IWTVEntityName>();
    identity->id = m->ReadULong();
    identity->resourceName = m->ReadString();
    identity->name = m->ReadString();
    ReadFields(m, 0xFFFFFFFFu);
    return !m->Failed();
}

void IWTVRecord::WriteFields(UdpMessage* m, uint32_t bits) const
{
    if (bits & RecordFlags) m->WriteULong(flags);
    if (bits & RecordPosition) WriteVec(m, position);
    if (bits & RecordRotation) WriteRotation(m, rotation);
    if (bits & RecordScale) m->WriteFloat(scale);
    if (bits & RecordDemonic) m->WriteBool(demonic);
    if (bits & RecordTimeToDie) m->WriteFloat(timeToDie);
    if (bits & RecordAux) m->WriteFloat(aux);
    if (bits & RecordRenderPass) m->WriteULong(renderPass);
    if (bits & RecordParentId) m->WriteULong(parentId);
    if (bits & RecordParentJoint) m->WriteChar(parentJoint);
    if (bits & RecordFollowsParent) m->WriteBool(followsParent);
}

void IWTVRecord::ReadFields(UdpMessage* m, uint32_t bits)
{
    if (bits & RecordFlags) flags = m->ReadULong();
    if (bits & RecordPosition) position = ReadVec(m);
    if (bits & RecordRotation) rotation = ReadRotation(m);
    if (bits & RecordScale) scale = m->ReadFloat();
    if (bits & RecordDemonic) demonic = m->ReadBool();
    if (bits & RecordTimeToDie) timeToDie = m->ReadFloat();
    if (bits & RecordAux) aux = m->ReadFloat();
    if (bits & RecordRenderPass) renderPass = m->ReadULong();
    if (bits & RecordParentId) parentId = m->ReadULong();
    if (bits & RecordParentJoint) parentJoint = m->ReadChar();
    if (bits & RecordFollowsParent) followsParent = m->ReadBool();
}

uint32_t IWTVRecord::Compare(const IWTVRecord& o) const
{
    uint32_t bits = 0;
    if (flags != o.flags) bits |= RecordFlags;
    if (FloatDiffers(position.x, o.position.x) || FloatDiffers(position.y, o.position.y) ||
        FloatDiffers(position.z, o.position.z))
        bits |= RecordPosition;
    if (!SameRotation(rotation, o.rotation)) bits |= RecordRotation;
    if (FloatDiffers(scale, o.scale)) bits |= RecordScale;
    if (demonic != o.demonic) bits |= RecordDemonic;
    if (FloatDiffers(timeToDie, o.timeToDie)) bits |= RecordTimeToDie;
    if (FloatDiffers(aux, o.aux)) bits |= RecordAux;
    if (renderPass != o.renderPass) bits |= RecordRenderPass;
    if (parentId != o.parentId) bits |= RecordParentId;
    if (parentJoint != o.parentJoint) bits |= RecordParentJoint;
    if (followsParent != o.followsParent) bits |= RecordFollowsParent;
    return bits;
}

uint32_t IWTVRecord::WriteDelta(UdpMessage* m, const IWTVRecord& older) const
{
    const uint32_t bits = Compare(older);
    if (bits == 0)
        return 0;
    m->WriteULong(bits);
    WriteFields(m, bits);
    return bits;
}

std::unique_ptr<IWTVRecord> IWTVRecord::ApplyDelta(UdpMessage* m) const
{
    std::unique_ptr<IWTVRecord> r = Clone();
    const uint32_t bits = m->ReadULong();
    r->ReadFields(m, bits);
    if (m->Failed())
        return nullptr;
    return r;
}

void IWTVModelRecord::FromEntity(Entity* e)
{
    IWTVRecord::FromEntity(e);
    if (Model* model = e->AsModel())
        materialName = model->GetMaterialName();
    castsShadow = e->castShadow;
}

uint32_t IWTVModelRecord::Compare(const IWTVRecord& other) const
{
    uint32_t bits = IWTVRecord::Compare(other);
    if (other.GetKind() != EntityKindModel)
        return bits | 0x2000 | 0x4000 | 0x8000;
    // Only the model class takes kind 4.
    const auto* o = static_cast<const IWTVModelRecord*>(&other);
    if (FloatDiffers(firstWord, o->firstWord)) bits |= 0x2000;
    if (!(materialName == o->materialName)) bits |= 0x4000;
    if (castsShadow != o->castsShadow) bits |= 0x8000;
    return bits;
}

void IWTVModelRecord::WriteFields(UdpMessage* m, uint32_t bits) const
{
    IWTVRecord::WriteFields(m, bits);
    if (bits & 0x2000) m->WriteFloat(firstWord);
    if (bits & 0x4000) WriteText(m, materialName);
    if (bits & 0x8000) m->WriteBool(castsShadow);
}

void IWTVModelRecord::ReadFields(UdpMessage* m, uint32_t bits)
{
    IWTVRecord::ReadFields(m, bits);
    if (bits & 0x2000) firstWord = m->ReadFloat();
    if (bits & 0x4000) materialName = m->ReadString();
    if (bits & 0x8000) castsShadow = m->ReadBool();
}

// ---------------------------------------------------------------- frames

IWTVFrame::IWTVFrame() = default;
IWTVFrame::~IWTVFrame() = default;

void IWTVFrame::Sort()
{
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->Id() > b->Id(); });
}

void IWTVFrame::Capture(World* world, bool hostedGame)
{
    records.clear();
    if (!world)
        return;
    for (int i = 1; i < world->entities.count; ++i)
    {
        Entity* e = world->entities.data[i];
        // A hosted game draws nothing: its players' pawns carry the draw-off
        // flag of a first-person player, and are what spectators watch.
        if (!e || ((e->Flags & EntityFlagNoDraw) && !(hostedGame && e->Kind == EntityKindModel)))
            continue;
        bool take = false;
        switch (e->Kind)
        {
        case EntityKindWorldMesh:
        {
            WorldMesh* mesh = e->AsMesh();
            PhysicsObject* po = e->GetPO();
            take = mesh && mesh->packageIndex == -1 && !(po && po->GetGlass());
            break;
        }
        case EntityKindTrail: take = true; break;
        case EntityKindModel: take = !(e->ResourceName == String("player_box")); break;
        case EntityKindDecal: take = !(e->ResourceName == String("shadow")); break;
        default: break; // lights, effects and billboards have no record here yet
        }
        if (!take)
            continue;
        std::unique_ptr<IWTVRecord> r = IWTVRecord::ForKind(uint32_t(e->Kind));
        r->FromEntity(e);
        records.push_back(std::move(r));
    }
    Sort();
}

static void WriteHeader(UdpMessage* m, const IWTVFrame& f, bool withMap)
{
    m->WriteByte(withMap ? 1 : 0);
    if (withMap)
        WriteText(m, f.mapName);
    // The relay of a hosted game has no view: a zero camera.
    WriteVec(m, Vector(0, 0, 0));
    WriteVec(m, Vector(0, 0, 0));
    m->WriteFloat(0.0f);
    m->WriteBool(false);
    m->WriteBool(false);
    m->WriteBool(false);
    m->WriteFloat(0.0f);
}

std::unique_ptr<UdpMessage> IWTVFrame::BuildMessage(const IWTVFrame* base) const
{
    auto m = std::make_unique<UdpMessage>(kFrameMessageCapacity);
    m->WriteUShort(base ? uint16_t(time - base->time) : 0);
    m->WriteULongOptimized(number);
    // A full snapshot names its map: a spectator who starts from it must
    // know what to load.
    WriteHeader(m.get(), *this, !base || mapChanged);
    if (records.size() > 0xFFFF)
        return nullptr;
    if (!base)
    {
        m->WriteUShort(uint16_t(records.size()));
        for (const auto& r : records)
        {
            m->WriteByte(uint8_t(r->GetKind()));
            r->WriteFull(m.get());
        }
    }
    else
    {
        // Both lists are sorted by id, highest first: walk them together in
        // that direction.
        std::vector<uint8_t> ops;
        auto data = std::make_unique<UdpMessage>(kFrameMessageCapacity);
        size_t i = 0, j = 0;
        const auto& mine = records;
        const auto& theirs = base->records;
        while (i < mine.size() || j < theirs.size())
        {
            if (i >= mine.size())
            {
                ops.push_back(0);
                ++j;
            }
            else if (j >= theirs.size() || mine[i]->Id() > theirs[j]->Id())
            {
                ops.push_back(2);
                data->WriteByte(uint8_t(mine[i]->GetKind()));
                mine[i]->WriteFull(data.get());
                ++i;
            }
            else if (mine[i]->Id() < theirs[j]->Id())
            {
                ops.push_back(0);
                ++j;
            }
            else if (mine[i]->GetKind() != theirs[j]->GetKind())
            {
                // Same id, another entity: removed and new.
                ops.push_back(0);
                ++j;
            }
            else
            {
                ops.push_back(mine[i]->WriteDelta(data.get(), *theirs[j]) ? 3 : 1);
                ++i;
                ++j;
            }
        }
        if (ops.size() > 0xFFFF)
            return nullptr;
        m->WriteUShort(uint16_t(ops.size()));
        m->ResetBitPos();
        for (uint8_t op : ops)
            m->WriteBits(op, 2);
        m->ResetBitPos();
        data->EndWriting(true);
        m->WriteData(data->GetBuffer(), data->GetSize());
    }
    if (m->Failed())
        return nullptr;
    m->EndWriting(true);
    m->Trim();
    m->SeekToBegin();
    return m;
}

bool IWTVFrame::ReadMessage(std::unique_ptr<UdpMessage> in, const IWTVFrame* base)
{
    records.clear();
    message = std::move(in);
    UdpMessage* m = message.get();
    m->SeekToBegin();
    const uint16_t diff = m->ReadUShort();
    number = m->ReadULongOptimized();
    header = IWTVHeader();
    const uint8_t mapFlag = m->ReadByte();
    mapChanged = mapFlag != 0;
    if (mapChanged)
        header.mapName = m->ReadString();
    header.cameraRotation = ReadVec(m);
    header.cameraPosition = ReadVec(m);
    header.fov = m->ReadFloat();
    header.ghosts = m->ReadBool();
    header.demon = m->ReadBool();
    header.superDemon = m->ReadBool();
    header.warp = m->ReadFloat();
    const uint16_t count = m->ReadUShort();
    time = base ? base->time + diff : 0;
    mapName = mapChanged ? header.mapName : (base ? base->mapName : String(""));
    bool valid = !m->Failed();
    if (valid && diff == 0)
    {
        for (uint32_t k = 0; k < count && valid; ++k)
        {
            const uint8_t kind = m->ReadByte();
            std::unique_ptr<IWTVRecord> r = IWTVRecord::ForKind(kind);
            valid = r && r->ReadFull(m) && (r->GetKind() & 0xFF) == kind;
            if (valid)
                records.push_back(std::move(r));
        }
    }
    else if (valid)
    {
        if (!base)
            valid = false;
        const int opBytes = (int(count) + 3) / 4;
        const int opStart = m->GetPos();
        if (m->Remaining() < opBytes)
            valid = false;
        size_t cursor = 0;
        int dataAt = opStart + opBytes;
        for (uint32_t k = 0; k < count && valid; ++k)
        {
            // Two bits an operation, high bit first, from each byte's lowest bit.
            const uint8_t byte = uint8_t(m->GetBuffer()[opStart + int(k / 4)]);
            const int shift = int(k % 4) * 2;
            const uint8_t op = uint8_t(((byte >> shift) & 1) << 1 | ((byte >> (shift + 1)) & 1));
            m->Seek(dataAt);
            if (op == 2)
            {
                const uint8_t kind = m->ReadByte();
                std::unique_ptr<IWTVRecord> r = IWTVRecord::ForKind(kind);
                valid = r && r->ReadFull(m) && (r->GetKind() & 0xFF) == kind;
                if (valid)
                    records.push_back(std::move(r));
            }
            else if (cursor >= base->records.size())
                valid = false;
            else if (op == 0)
                ++cursor;
            else if (op == 1)
                records.push_back(base->records[cursor++]->Clone());
            else
            {
                std::unique_ptr<IWTVRecord> r = base->records[cursor++]->ApplyDelta(m);
                valid = r != nullptr;
                if (valid)
                    records.push_back(std::move(r));
            }
            dataAt = m->GetPos();
        }
    }
    m->SeekToBegin();
    Sort();
    return valid;
}

/*
 * Turns the entities of a world into records a spectator can be sent, and turns the messages back
 * into records. Capture fills a frame and sorts it by id; BuildMessage writes it whole, or as the
 * difference to an older base frame; ReadMessage rebuilds the frame on the other side and needs
 * the same base the writer used. Within a record, Compare yields a bit mask that picks the fields
 * WriteFields sends and ReadFields takes back. The stream has no field tags, so each writer and
 * its reader must test the same bits in the same order.
 */
#include "Net/IWTV/IWTVFrame.h"

#include <algorithm>
#include <cstring>

#include "Entities/Billboard.h"
#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Entities/Models/Model.h"
#include "Entities/ParticleEffect.h"
#include "Net/Message/UdpMessage.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int kFrameMessageCapacity = 65536;

// Written as a negated equality, so a NaN counts as changed even against itself and is sent again
// in each delta, while 0.0 and -0.0 count as equal.
bool FloatDiffers(float a, float b) { return !(a == b); }
// A quaternion and its negation describe the same rotation, so (1,0,0,0) against (-1,0,0,0) is no
// change and costs no bytes.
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
    // Separate initialisers run from left to right. Three reads placed directly in the
    // constructor's argument list would have no fixed order, and the components could be swapped.
    const float x = m->ReadFloat(), y = m->ReadFloat(), z = m->ReadFloat();
    return Vector(x, y, z);
}
// A String without a character pointer goes out as an empty text, so the reader cannot tell the
// two apart.
void WriteText(UdpMessage* m, const String& s) { m->WriteString(s.AsChar() ? s.AsChar() : ""); }
} // namespace

// ---------------------------------------------------------------- records

std::unique_ptr<IWTVRecord> IWTVRecord::ForKind(uint32_t kind)
{
    // Plain entities, world meshes and decals share one class, so the class alone does not tell
    // the kind. An unknown kind gives null, which ReadMessage takes as a malformed message.
    switch (kind)
    {
    case EntityKindPlain:
    case EntityKindWorldMesh:
    case EntityKindDecal: return std::make_unique<IWTVBaseRecord>();
    case EntityKindTrail: return std::make_unique<IWTVTrailRecord>();
    case EntityKindModel: return std::make_unique<IWTVModelRecord>();
    case EntityKindLight: return std::make_unique<IWTVLightRecord>();
    case EntityKindParticleEffect: return std::make_unique<IWTVParticleRecord>();
    case EntityKindBillboard: return std::make_unique<IWTVBillboardRecord>();
    default: return nullptr;
    }
}

// Copies the fields common to all kinds; the derived versions call it first and then add their
// own. The id and the two names go into a new identity object, so one still held by another record
// is not written to.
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
    // 0 stands for no parent. The parent is kept as an id, not a pointer, so the record does not
    // depend on the entity's lifetime.
    parentId = e->parent ? uint32_t(e->parent->Id) : 0;
    parentJoint = e->parentJoint;
    followsParent = e->followParent;
}

// Writes a record that can be read without an older one. The mask of all ones makes WriteFields
// send every field. Kind, id and names travel only here: Compare does not look at them and no
// delta carries them.
void IWTVRecord::WriteFull(UdpMessage* m) const
{
    m->WriteULong(kind);
    m->WriteULong(identity->id);
    WriteText(m, identity->resourceName);
    WriteText(m, identity->name);
    WriteFields(m, 0xFFFFFFFFu);
}

// Counterpart of WriteFull. A kind the class does not accept ends the read before anything else is
// taken from the message, and the check at the end covers the reads before it.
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

// Bits that belong to a derived class are ignored here, so one mask can be handed down the whole
// chain. Derived classes start their own bits at 0x1000 or 0x2000; a new common field must stay
// clear of those.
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

// A field whose bit is clear keeps its value. ApplyDelta depends on that: it reads over a copy of
// the older record.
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

// Returns the mask of fields that differ from the other record, 0 when none do. A vector or a
// rotation has one bit, so a change in position.x alone resends all three floats.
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

// Writes the mask and then the fields it names. Equal records write nothing at all, not even a
// zero mask, so the caller has to tell the reader by other means; BuildMessage does it with
// operation 1.
uint32_t IWTVRecord::WriteDelta(UdpMessage* m, const IWTVRecord& older) const
{
    const uint32_t bits = Compare(older);
    if (bits == 0)
        return 0;
    m->WriteULong(bits);
    WriteFields(m, bits);
    return bits;
}

// Called on the older record: clones it, then reads the changed fields over the clone. The older
// record stays as it was and can serve as base again. Null means the message ran out or failed.
std::unique_ptr<IWTVRecord> IWTVRecord::ApplyDelta(UdpMessage* m) const
{
    std::unique_ptr<IWTVRecord> r = Clone();
    const uint32_t bits = m->ReadULong();
    r->ReadFields(m, bits);
    if (m->Failed())
        return nullptr;
    return r;
}

// The material name is taken only when the entity really gives a Model; otherwise the field keeps
// what it held.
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
    // A record of another kind cannot be cast, so the three fields of this class are reported as
    // changed. BuildMessage compares kinds before it asks for a delta and does not come this way.
    if (other.GetKind() != EntityKindModel)
        return bits | 0x2000 | 0x4000 | 0x8000;
    // Only the model class takes kind 4.
    const auto* o = static_cast<const IWTVModelRecord*>(&other);
    if (FloatDiffers(firstWord, o->firstWord)) bits |= 0x2000;
    if (!(materialName == o->materialName)) bits |= 0x4000;
    if (castsShadow != o->castsShadow) bits |= 0x8000;
    return bits;
}

// Common fields go first and the model's own after them; ReadFields below follows the same order.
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

// ---------------------------------------------------------------- lights

void IWTVLightRecord::FromEntity(Entity* e)
{
    IWTVRecord::FromEntity(e);
    // The kind is checked before the cast. An entity of another kind leaves only the common fields
    // filled.
    if (e->Kind != EntityKindLight)
        return;
    const auto* l = static_cast<const Light*>(e);
    lightType = uint32_t(l->type);
    color = l->color.argb;
    intensity = l->intensity;
    direction = l->direction;
    // Both cone fields are filled from the light's cosine members, not from angles.
    coneAngle = l->coneAngleCos;
    innerConeAngle = l->innerConeCos;
    radius = l->radius;
    falloffStart = l->startFalloff;
    projectorTexture = l->projectorTextureName;
}

// Lights use the nine bits 0x1000 to 0x100000, which together make the 0x1FF000 returned for a
// record of another kind. A tenth field needs that constant widened as well.
uint32_t IWTVLightRecord::Compare(const IWTVRecord& other) const
{
    uint32_t bits = IWTVRecord::Compare(other);
    if (other.GetKind() != EntityKindLight)
        return bits | 0x1FF000u;
    const auto* o = static_cast<const IWTVLightRecord*>(&other);
    if (lightType != o->lightType) bits |= 0x1000;
    if (color != o->color) bits |= 0x2000;
    if (FloatDiffers(intensity, o->intensity)) bits |= 0x4000;
    if (FloatDiffers(direction.x, o->direction.x) || FloatDiffers(direction.y, o->direction.y) ||
        FloatDiffers(direction.z, o->direction.z))
        bits |= 0x8000;
    if (FloatDiffers(coneAngle, o->coneAngle)) bits |= 0x10000;
    if (FloatDiffers(innerConeAngle, o->innerConeAngle)) bits |= 0x20000;
    if (FloatDiffers(radius, o->radius)) bits |= 0x40000;
    if (FloatDiffers(falloffStart, o->falloffStart)) bits |= 0x80000;
    if (!(projectorTexture == o->projectorTexture)) bits |= 0x100000;
    return bits;
}

// The direction goes as three floats under the single bit 0x8000, just as Compare groups it.
void IWTVLightRecord::WriteFields(UdpMessage* m, uint32_t bits) const
{
    IWTVRecord::WriteFields(m, bits);
    if (bits & 0x1000) m->WriteULong(lightType);
    if (bits & 0x2000) m->WriteULong(color);
    if (bits & 0x4000) m->WriteFloat(intensity);
    if (bits & 0x8000) WriteVec(m, direction);
    if (bits & 0x10000) m->WriteFloat(coneAngle);
    if (bits & 0x20000) m->WriteFloat(innerConeAngle);
    if (bits & 0x40000) m->WriteFloat(radius);
    if (bits & 0x80000) m->WriteFloat(falloffStart);
    if (bits & 0x100000) WriteText(m, projectorTexture);
}

void IWTVLightRecord::ReadFields(UdpMessage* m, uint32_t bits)
{
    IWTVRecord::ReadFields(m, bits);
    if (bits & 0x1000) lightType = m->ReadULong();
    if (bits & 0x2000) color = m->ReadULong();
    if (bits & 0x4000) intensity = m->ReadFloat();
    if (bits & 0x8000) direction = ReadVec(m);
    if (bits & 0x10000) coneAngle = m->ReadFloat();
    if (bits & 0x20000) innerConeAngle = m->ReadFloat();
    if (bits & 0x40000) radius = m->ReadFloat();
    if (bits & 0x80000) falloffStart = m->ReadFloat();
    if (bits & 0x100000) projectorTexture = m->ReadString();
}

// ---------------------------------------------------------------- billboards

void IWTVBillboardRecord::FromEntity(Entity* e)
{
    IWTVRecord::FromEntity(e);
    // Guards the cast below; for another kind the billboard fields keep their earlier values.
    if (e->Kind != EntityKindBillboard)
        return;
    const auto* b = static_cast<const Billboard*>(e);
    billboardFlags = b->billboardFlags;
    coronaMode = uint32_t(b->mode);
    textureName = b->textureName;
    spriteColor = b->color;
    // The position in this array decides the bit of each value: entry k is sent under 0x10000 <<
    // k, so alpha, entry 3, has bit 0x80000. Reordering the list changes the meaning of the stream
    // for a reader that keeps the old order.
    const float v[12] = {b->fadeTime,       b->fadeInTime,  b->fadeOutTime, b->alpha,
                         b->maxAlpha,       b->cameraDistance, b->farDistance, b->nearDistance,
                         b->farSize,        b->nearSize,    b->maxDistance, b->traceEndOffset};
    std::memcpy(values, v, sizeof(values));
    // Only the exact value 1 becomes true, here and for the next field; other non-zero values are
    // sent as false.
    fadeState = b->lastVisible == 1;
    stateOne = b->occluded == 1;
    trailing[0] = b->lastStep;
    trailing[1] = b->traceTimer;
}

// Four fields from 0x1000, twelve floats from 0x10000 to 0x8000000 and four more from 0x10000000
// use up all twenty bits above the common ones. The 32-bit mask has no room for another billboard
// field.
uint32_t IWTVBillboardRecord::Compare(const IWTVRecord& other) const
{
    uint32_t bits = IWTVRecord::Compare(other);
    if (other.GetKind() != EntityKindBillboard)
        return bits | 0xFFFFF000u;
    const auto* o = static_cast<const IWTVBillboardRecord*>(&other);
    if (billboardFlags != o->billboardFlags) bits |= 0x1000;
    if (coronaMode != o->coronaMode) bits |= 0x2000;
    if (!(textureName == o->textureName)) bits |= 0x4000;
    if (spriteColor != o->spriteColor) bits |= 0x8000;
    for (int k = 0; k < 12; ++k)
        if (FloatDiffers(values[k], o->values[k]))
            bits |= 0x10000u << k;
    if (fadeState != o->fadeState) bits |= 0x10000000u;
    if (stateOne != o->stateOne) bits |= 0x20000000u;
    if (FloatDiffers(trailing[0], o->trailing[0])) bits |= 0x40000000u;
    if (FloatDiffers(trailing[1], o->trailing[1])) bits |= 0x80000000u;
    return bits;
}

void IWTVBillboardRecord::WriteFields(UdpMessage* m, uint32_t bits) const
{
    IWTVRecord::WriteFields(m, bits);
    if (bits & 0x1000) m->WriteULong(billboardFlags);
    if (bits & 0x2000) m->WriteULong(coronaMode);
    if (bits & 0x4000) WriteText(m, textureName);
    if (bits & 0x8000) m->WriteULong(spriteColor);
    // Each changed float is sent alone, in rising k, and the loop in ReadFields must run the same
    // way.
    for (int k = 0; k < 12; ++k)
        if (bits & (0x10000u << k))
            m->WriteFloat(values[k]);
    if (bits & 0x10000000u) m->WriteBool(fadeState);
    if (bits & 0x20000000u) m->WriteBool(stateOne);
    if (bits & 0x40000000u) m->WriteFloat(trailing[0]);
    if (bits & 0x80000000u) m->WriteFloat(trailing[1]);
}

void IWTVBillboardRecord::ReadFields(UdpMessage* m, uint32_t bits)
{
    IWTVRecord::ReadFields(m, bits);
    if (bits & 0x1000) billboardFlags = m->ReadULong();
    if (bits & 0x2000) coronaMode = m->ReadULong();
    if (bits & 0x4000) textureName = m->ReadString();
    if (bits & 0x8000) spriteColor = m->ReadULong();
    for (int k = 0; k < 12; ++k)
        if (bits & (0x10000u << k))
            values[k] = m->ReadFloat();
    if (bits & 0x10000000u) fadeState = m->ReadBool();
    if (bits & 0x20000000u) stateOne = m->ReadBool();
    if (bits & 0x40000000u) trailing[0] = m->ReadFloat();
    if (bits & 0x80000000u) trailing[1] = m->ReadFloat();
}

// ---------------------------------------------------------------- particle effects

namespace
{
bool SameVec(const Vector& a, const Vector& b) { return !FloatDiffers(a.x, b.x) && !FloatDiffers(a.y, b.y) && !FloatDiffers(a.z, b.z); }
// The older side for an emitter that the older record does not have. It must equal the fresh state
// that resize creates in ReadEffect, because fields that match it are left out of the stream.
const IWTVEmitterState kNoEmitter;
} // namespace

// Returns which of the eight parts differ; the byte is full, so a ninth part would need a wider
// mask. The last part is compared as raw bits, unlike the floats: 0.0 and -0.0 differ there, and a
// NaN equals its own pattern.
uint8_t IWTVEmitterState::Compare(const IWTVEmitterState& o) const
{
    uint8_t parts = 0;
    if (!(name == o.name)) parts |= 0x1;
    if (!SameRotation(rotation, o.rotation)) parts |= 0x2;
    if (!SameVec(editorPosition, o.editorPosition)) parts |= 0x4;
    if (!SameVec(position, o.position)) parts |= 0x8;
    if (state != o.state) parts |= 0x10;
    if (!SameVec(definitionPosition, o.definitionPosition)) parts |= 0x20;
    if (!SameVec(definitionAngles, o.definitionAngles)) parts |= 0x40;
    if (trailing != o.trailing) parts |= 0x80;
    return parts;
}

void IWTVEmitterState::Write(UdpMessage* m, uint8_t parts) const
{
    if (parts & 0x1) WriteText(m, name);
    if (parts & 0x2) WriteRotation(m, rotation);
    if (parts & 0x4) WriteVec(m, editorPosition);
    if (parts & 0x8) WriteVec(m, position);
    if (parts & 0x10) m->WriteByte(state);
    if (parts & 0x20) WriteVec(m, definitionPosition);
    if (parts & 0x40) WriteVec(m, definitionAngles);
    if (parts & 0x80) m->WriteULong(trailing);
}

// Parts without a bit keep their value, so the same code reads a whole emitter with 0xFF or
// updates one in place.
void IWTVEmitterState::Read(UdpMessage* m, uint8_t parts)
{
    if (parts & 0x1) name = m->ReadString();
    if (parts & 0x2) rotation = ReadRotation(m);
    if (parts & 0x4) editorPosition = ReadVec(m);
    if (parts & 0x8) position = ReadVec(m);
    if (parts & 0x10) state = m->ReadByte();
    if (parts & 0x20) definitionPosition = ReadVec(m);
    if (parts & 0x40) definitionAngles = ReadVec(m);
    if (parts & 0x80) trailing = m->ReadULong();
}

void IWTVParticleRecord::FromEntity(Entity* e)
{
    IWTVRecord::FromEntity(e);
    if (e->Kind != EntityKindParticleEffect)
        return;
    const auto* p = static_cast<const ParticleEffect*>(e);
    parentOffset = p->parentOffset;
    hasRotationOffset = p->hasRotationOffset != 0;
    rotationOffset = p->rotationOffset;
    secondOffset = p->cameraPull;
    active = p->alive != 0;
    immortal = p->immortal != 0;
    emitters.clear();
    // The count is limited to the size of the emitter array before it is used as an index bound.
    const int n = std::clamp(p->emitterCount, 0, ParticleEffect::MaxEmitters);
    for (int i = 0; i < n; ++i)
    {
        const ParticleEffect::EmitterDef& d = p->emitters[i];
        IWTVEmitterState s;
        // A slot without an emitter keeps the default name, rotation, positions and state but is
        // still added below, so the index in the record stays the index of the slot.
        if (const ParticleEmitter* em = d.emitter)
        {
            s.name = em->Name;
            s.rotation = em->Orientation;
            // The prototype's origin is used when there is one, otherwise the emitter's own, in
            // which case both positions are equal.
            s.editorPosition = em->Prototype ? em->Prototype->Origin : em->Origin;
            s.position = em->Origin;
            // Packs five conditions into the low bits of one byte: an emitter that is active and
            // immortal, with the other flags clear, gives 0x1 | 0x8 = 0x9.
            s.state = uint8_t((em->Flags & EmitterFlagActive ? 0x1 : 0) | (em->Flags & EmitterFlagOwnerKept ? 0x2 : 0) |
                              (em->Flags & EmitterFlagEvolve ? 0x4 : 0) | (em->Immortal == 1 ? 0x8 : 0) |
                              (em->Flags & EmitterFlagStopping ? 0x10 : 0));
        }
        s.definitionPosition = d.offset;
        s.definitionAngles = d.angles;
        // Copies the four bytes of the scale unchanged, so the exact pattern travels as an integer
        // and no float conversion touches it.
        std::memcpy(&s.trailing, &d.emitterScale, 4);
        emitters.push_back(std::move(s));
    }
}

// The number of emitters and their contents have separate bits. Going from three emitters to two
// with the first two unchanged sets only 0x40000; an added emitter sets 0x80000 too, unless it
// equals the empty state.
uint32_t IWTVParticleRecord::Compare(const IWTVRecord& other) const
{
    uint32_t bits = IWTVRecord::Compare(other);
    if (other.GetKind() != EntityKindParticleEffect)
        return bits | 0xFF000u;
    const auto* o = static_cast<const IWTVParticleRecord*>(&other);
    if (!SameVec(parentOffset, o->parentOffset)) bits |= 0x1000;
    if (hasRotationOffset != o->hasRotationOffset) bits |= 0x2000;
    if (!SameRotation(rotationOffset, o->rotationOffset)) bits |= 0x4000;
    if (!SameVec(secondOffset, o->secondOffset)) bits |= 0x8000;
    if (active != o->active) bits |= 0x10000;
    if (immortal != o->immortal) bits |= 0x20000;
    if (emitters.size() != o->emitters.size()) bits |= 0x40000;
    for (size_t i = 0; i < emitters.size(); ++i)
        if (emitters[i].Compare(i < o->emitters.size() ? o->emitters[i] : kNoEmitter) != 0)
        {
            bits |= 0x80000;
            break;
        }
    return bits;
}

// Has two forms. With older null each emitter is written whole and without a part mask; with a
// list each one is preceded by a byte of changed parts. An emitter that only moved costs the byte
// 0x8 and three floats, an unchanged one a single 0 byte.
void IWTVParticleRecord::WriteEffect(UdpMessage* m, uint32_t bits, const std::vector<IWTVEmitterState>* older) const
{
    if (bits & 0x1000) WriteVec(m, parentOffset);
    if (bits & 0x2000) m->WriteBool(hasRotationOffset);
    if (bits & 0x4000) WriteRotation(m, rotationOffset);
    if (bits & 0x8000) WriteVec(m, secondOffset);
    if (bits & 0x10000) m->WriteBool(active);
    if (bits & 0x20000) m->WriteBool(immortal);
    if (bits & 0x40000) m->WriteULong(uint32_t(emitters.size()));
    if (!(bits & 0x80000))
        return;
    for (size_t i = 0; i < emitters.size(); ++i)
    {
        if (!older)
        {
            emitters[i].Write(m, 0xFF);
            continue;
        }
        // Emitters are matched by index, and one beyond the end of the older list is compared with
        // the empty state.
        const uint8_t parts = emitters[i].Compare(i < older->size() ? (*older)[i] : kNoEmitter);
        m->WriteByte(parts);
        emitters[i].Write(m, parts);
    }
}

// The delta argument must match the form the writer chose, since nothing in the stream tells them
// apart. Returns false for too many emitters or, when emitters follow, a failed message.
bool IWTVParticleRecord::ReadEffect(UdpMessage* m, uint32_t bits, bool delta)
{
    if (bits & 0x1000) parentOffset = ReadVec(m);
    if (bits & 0x2000) hasRotationOffset = m->ReadBool();
    if (bits & 0x4000) rotationOffset = ReadRotation(m);
    if (bits & 0x8000) secondOffset = ReadVec(m);
    if (bits & 0x10000) active = m->ReadBool();
    if (bits & 0x20000) immortal = m->ReadBool();
    if (bits & 0x40000)
    {
        const uint32_t n = m->ReadULong();
        // The count is checked before the resize, so a damaged message cannot demand a huge
        // allocation.
        if (m->Failed() || n > kMaxEmitters)
            return false;
        // New emitters of a delta are read against an empty state.
        emitters.resize(n);
    }
    if (!(bits & 0x80000))
        return true;
    // Runs over the emitters already present when no new count came, so a delta fits only a record
    // with as many emitters as the writer's older one.
    for (auto& e : emitters)
    {
        if (!delta)
        {
            e.Read(m, 0xFF);
            continue;
        }
        e.Read(m, m->ReadByte());
        if (m->Failed())
            return false;
    }
    return !m->Failed();
}

// Always the full form, because this signature has no place for the older emitters. That is why
// the class has its own WriteDelta and ApplyDelta.
void IWTVParticleRecord::WriteFields(UdpMessage* m, uint32_t bits) const
{
    IWTVRecord::WriteFields(m, bits);
    WriteEffect(m, bits, nullptr);
}

void IWTVParticleRecord::ReadFields(UdpMessage* m, uint32_t bits)
{
    IWTVRecord::ReadFields(m, bits);
    // ReadFields returns nothing, so a refusal is remembered here for ReadFull. Too high a count
    // does not make the message itself fail and would otherwise go unnoticed.
    refused = !ReadEffect(m, bits, false);
}

bool IWTVParticleRecord::ReadFull(UdpMessage* m)
{
    refused = false;
    return IWTVRecord::ReadFull(m) && !refused;
}

uint32_t IWTVParticleRecord::WriteDelta(UdpMessage* m, const IWTVRecord& older) const
{
    const uint32_t bits = Compare(older);
    if (bits == 0)
        return 0;
    m->WriteULong(bits);
    // The qualified call writes the common fields only. The class's own WriteFields would add the
    // emitters in full form, and WriteEffect below would write them a second time.
    IWTVRecord::WriteFields(m, bits);
    const auto* o = older.GetKind() == EntityKindParticleEffect ? static_cast<const IWTVParticleRecord*>(&older) : nullptr;
    // Stands in when the older record is of another kind. A null pointer would select the full
    // form, without the part bytes that ApplyDelta expects.
    static const std::vector<IWTVEmitterState> none;
    WriteEffect(m, bits, o ? &o->emitters : &none);
    return bits;
}

std::unique_ptr<IWTVRecord> IWTVParticleRecord::ApplyDelta(UdpMessage* m) const
{
    auto r = std::make_unique<IWTVParticleRecord>(*this);
    const uint32_t bits = m->ReadULong();
    // Again the base version by name: the effect part has to be read once, in delta form, by the
    // next call.
    r->IWTVRecord::ReadFields(m, bits);
    if (!r->ReadEffect(m, bits, true) || m->Failed())
        return nullptr;
    return r;
}

// ---------------------------------------------------------------- frames

size_t IWTVParticleRecord::Footprint() const
{
    // An estimate in bytes. Emitters count by capacity, since that is what the vector has
    // allocated, and their names by length.
    size_t n = sizeof(IWTVParticleRecord) + sizeof(void*) + emitters.capacity() * sizeof(IWTVEmitterState);
    for (const auto& e : emitters)
        n += size_t(e.name.Len());
    return n;
}

// Adds up the frame, its record pointers, its two optional buffers and its records. A missing
// buffer adds nothing.
size_t IWTVFrame::Footprint() const
{
    size_t n = sizeof(IWTVFrame) + records.capacity() * sizeof(void*);
    if (message)
        n += sizeof(UdpMessage) + size_t(std::max(message->GetCapacity(), message->GetSize()));
    if (framed)
        n += framed->capacity();
    for (const auto& r : records)
        n += r->Footprint();
    return n;
}

IWTVFrame::IWTVFrame() = default;
IWTVFrame::~IWTVFrame() = default;

// Highest id first. BuildMessage walks two lists in this order, and the operations of a delta
// refer to the base records by it. Equal ids keep their relative order.
void IWTVFrame::Sort()
{
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->Id() > b->Id(); });
}

// Replaces the frame's header and records with the state of the world now. A null world leaves an
// empty frame with a default header. Number, time and map name are not touched here.
void IWTVFrame::Capture(World* world, bool hostedGame)
{
    records.clear();
    header = IWTVHeader();
    if (!world)
        return;
    header.ghosts = world->ghostsFX;
    header.demon = world->demonFX;
    header.superDemon = world->superDemonFX;
    header.warp = world->settings.demonWarp;
    // A game feeding a relay shows its spectators what its active view
    // shows: that view's camera, and only what the view drew in its current
    // frame (none without a view). A hosted game serves the whole match to
    // spectators who look around for themselves: its camera stays zero (the
    // watchers keep their own) and nothing is left out for a view.
    const View* view = nullptr;
    const SceneRender* scene = nullptr;
    if (!hostedGame)
    {
        // Any missing link, from the engine to the view, gives null; the camera then stays at its
        // defaults and the test in the loop below leaves out every entity.
        view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
        scene = view ? view->scene : nullptr;
        if (view)
        {
            header.cameraRotation = view->camera.GetRawRotation();
            header.cameraPosition = view->camera.GetPosition();
            header.fov = view->camera.GetFOV();
        }
    }
    for (int i = 1; i < world->entities.count; ++i)
    {
        Entity* e = world->entities.data[i];
        // A hosted game draws nothing: its players' pawns carry the draw-off
        // flag of a first-person player, and are what spectators watch.
        if (!e || ((e->Flags & EntityFlagNoDraw) && !(hostedGame && e->Kind == EntityKindModel)))
            continue;
        // Leaves out what was last visible before the current frame: visible in 9 with the stamp
        // at 10 gives -1. Reading the difference as signed keeps the order right when the counter
        // wraps.
        if (!hostedGame && (!scene || int32_t(e->visibleFrame - scene->frameStamp) < 0))
            continue;
        bool take = false;
        switch (e->Kind)
        {
        case EntityKindWorldMesh:
        {
            WorldMesh* mesh = e->AsMesh();
            PhysicsObject* po = e->GetPO();
            // Of the world meshes only those with package index -1 and without glass are taken.
            take = mesh && mesh->packageIndex == -1 && !(po && po->GetGlass());
            break;
        }
        case EntityKindTrail:
        case EntityKindLight:
        case EntityKindParticleEffect:
        case EntityKindBillboard: take = true; break;
        // Models and decals are taken except for one resource name each. Plain entities fall to
        // the default and are not captured, though ForKind could read them.
        case EntityKindModel: take = !(e->ResourceName == String("player_box")); break;
        case EntityKindDecal: take = !(e->ResourceName == String("shadow")); break;
        default: break;
        }
        if (!take)
            continue;
        // Cannot be null: each kind that sets take above has a class in ForKind.
        std::unique_ptr<IWTVRecord> r = IWTVRecord::ForKind(uint32_t(e->Kind));
        r->FromEntity(e);
        records.push_back(std::move(r));
    }
    Sort();
}

// ReadMessage reads these fields in the same order. The leading byte tells whether a map name
// follows.
static void WriteHeader(UdpMessage* m, const IWTVFrame& f, bool withMap)
{
    m->WriteByte(withMap ? 1 : 0);
    if (withMap)
        WriteText(m, f.mapName);
    WriteVec(m, f.header.cameraRotation);
    WriteVec(m, f.header.cameraPosition);
    m->WriteFloat(f.header.fov);
    m->WriteBool(f.header.ghosts);
    m->WriteBool(f.header.demon);
    m->WriteBool(f.header.superDemon);
    m->WriteFloat(f.header.warp);
}

// Writes a full snapshot without a base and a delta with one. Returns null when records or
// operations exceed the 16-bit count or the message fails; otherwise the message is rewound to its
// start. Both frames must be sorted.
std::unique_ptr<UdpMessage> IWTVFrame::BuildMessage(const IWTVFrame* base) const
{
    auto m = std::make_unique<UdpMessage>(kFrameMessageCapacity);
    // The reader takes 0 here as the mark of a full snapshot and any other value as the time since
    // the base, which has 16 bits.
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
            // The kind goes ahead of the record so the reader can choose the class; WriteFull then
            // repeats it and the reader compares the two.
            m->WriteByte(uint8_t(r->GetKind()));
            r->WriteFull(m.get());
        }
    }
    else
    {
        // Both lists are sorted by id, highest first: walk them together in
        // that direction.
        std::vector<uint8_t> ops;
        // Record data is gathered apart because the count and the operations come first in the
        // message and are known only after the walk.
        auto data = std::make_unique<UdpMessage>(kFrameMessageCapacity);
        size_t i = 0, j = 0;
        const auto& mine = records;
        const auto& theirs = base->records;
        // Each step yields an operation: 0 drops the older record, 1 keeps it, 2 adds a whole
        // record, 3 changes the older one. With ids 9, 7, 4 against a base of 9, 5, 4, and 9 and 4
        // unchanged, the result is 1, 2, 0, 1.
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
                // Only the older list advances. The next round finds this record's id above what
                // is left there, or nothing left, and writes it whole.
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
        // The operations start on a byte boundary and the data after them does too, because the
        // reader finds the data by counting whole bytes.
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

// Takes ownership of the message, which must not be null, and keeps it in the frame. The base must
// be the frame the writer compared against. On false the records read before the error remain, so
// the contents count only after true.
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
    // Without a base the clock starts at 0. A delta carries its distance from the base; a full
    // snapshot does not, so its time is worked out from the frame numbers below.
    if (!base)
        time = 0;
    else if (diff != 0)
        time = base->time + diff;
    else
    {
        // A full snapshot after a base: as far past it as its number is,
        // at the base's step.
        const uint32_t frames = number > base->number ? number - base->number : 0;
        // Base number 100, time 5000 and step 50 with a snapshot numbered 104 give a span of 200
        // and time 5200. A step of 0 counts as 1, and a number not above the base's adds nothing.
        // The 64-bit product cannot overflow before the limit is applied.
        const uint64_t span = uint64_t(frames) * std::max<uint32_t>(base->step, 1);
        time = base->time + uint32_t(std::min<uint64_t>(span, 0xFFFFu));
    }
    step = base ? time - base->time : 0;
    // A delta on the same map does not repeat the name, so it is inherited from the base.
    mapName = mapChanged ? header.mapName : (base ? base->mapName : String(""));
    bool valid = !m->Failed();
    if (valid && diff == 0)
    {
        for (uint32_t k = 0; k < count && valid; ++k)
        {
            const uint8_t kind = m->ReadByte();
            std::unique_ptr<IWTVRecord> r = IWTVRecord::ForKind(kind);
            // Several kinds share a class, so a record could parse and still disagree with the
            // byte that announced it; the comparison refuses that.
            valid = r && r->ReadFull(m) && (r->GetKind() & 0xFF) == kind;
            if (valid)
                records.push_back(std::move(r));
        }
    }
    else if (valid)
    {
        // A delta without a base cannot be applied. Clearing valid also keeps the loop below from
        // using the null base.
        if (!base)
            valid = false;
        // Four operations fit a byte, rounded up: five take two bytes. The size is checked before
        // the loop, which reads the buffer directly.
        const int opBytes = (int(count) + 3) / 4;
        const int opStart = m->GetPos();
        if (m->Remaining() < opBytes)
            valid = false;
        // The next base record to use. Operations 0, 1 and 3 each consume one and fail when none
        // is left; operation 2 consumes none. Base records the operations do not reach are not
        // carried over.
        size_t cursor = 0;
        int dataAt = opStart + opBytes;
        for (uint32_t k = 0; k < count && valid; ++k)
        {
            // Two bits an operation, high bit first, from each byte's lowest bit.
            const uint8_t byte = uint8_t(m->GetBuffer()[opStart + int(k / 4)]);
            const int shift = int(k % 4) * 2;
            // The lower of the two bits is the high one. The byte 0x86 yields 1, 2, 0, 1 for
            // shifts 0, 2, 4 and 6.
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
                // The cursor moves on even if the delta fails, but the loop then ends.
                std::unique_ptr<IWTVRecord> r = base->records[cursor++]->ApplyDelta(m);
                valid = r != nullptr;
                if (valid)
                    records.push_back(std::move(r));
            }
            // Remembers where the next record's data begins, since operations 0 and 1 have none
            // and the following round seeks here.
            dataAt = m->GetPos();
        }
    }
    m->SeekToBegin();
    // Restores the id order whatever order the message had, so this frame can be the base of the
    // next delta.
    Sort();
    return valid;
}

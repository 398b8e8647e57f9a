/*
 * Turns entities into network records and back: a create record holds a whole entity, an update
 * record the difference from a base state. Writing takes place, rotation and body from the entity,
 * puts them in the message and keeps the same values in the frame's snapshot, where they are the
 * base of later deltas. Reading runs the same steps in the same order, checks the values, stores
 * the state and applies it to the entity. The mesh and model classes write their own create
 * headers and share the base class's body and update code. Bodiless entities can share one state
 * between snapshots. Reader and writer must change together, since the fields carry no tags.
 */
#include "Net/Protocol/EntitySynchro.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "Core/System/Refusals.h"

namespace
{
// A quaternion and its negation turn a body the same way, so a mere change of sign counts as no
// change. The comparison is exact: the smallest real difference makes a new record.
bool SameRotation(const Quaternion& a, const Quaternion& b)
{
    return (a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z) ||
           (a.w == -b.w && a.x == -b.x && a.y == -b.y && a.z == -b.z);
}

// Carries the float's bit pattern through an integer field, so the value arrives bit for bit;
// BitsFloat undoes it. The copy by memcpy avoids reading a float through an integer pointer, which
// C++ leaves undefined.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Null until the engine and its world exist, so the callers test the result before they use it.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

// The body kinds of the wire.
constexpr uint8_t kMaxBodyKind = 3;
constexpr uint8_t kMissileBody = 3;

// Farther than any level reaches: a missile position there is refused.
constexpr float kReach = 1.0e5f;

// NaN and infinity are out of reach too. The limit holds per axis: (100000, 0, 0) passes, (100001,
// 0, 0) does not.
bool InReach(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kReach &&
           std::fabs(v.y) <= kReach && std::fabs(v.z) <= kReach;
}

// Missile positions travel as three plain floats.
void WritePlainPosition(UdpMessage* m, const Vector& v)
{
    m->WriteFloat(v.x);
    m->WriteFloat(v.y);
    m->WriteFloat(v.z);
}

Vector ReadPlainPosition(UdpMessage* m)
{
    // Three statements fix the order of the reads. As arguments of one constructor call they could
    // be evaluated in another order and swap the axes.
    const float x = m->ReadFloat();
    const float y = m->ReadFloat();
    const float z = m->ReadFloat();
    return Vector(x, y, z);
}

// The header position of a create record: plain for a missile body, the
// position codec otherwise; a missile's must lie within the world's reach.
void WriteHeaderPosition(UdpMessage* m, uint8_t bodyKind, const Vector& v)
{
    if (bodyKind == kMissileBody)
        WritePlainPosition(m, v);
    else
        m->WritePositionOptimized(v);
}

// A missile's create header carries its controller's place, from which a
// short missile state flies on (the entity shows the display prediction,
// or last frame's place).
Vector MissilePlace(const Entity* e)
{
    // To be called only for an entity whose body kind is the missile one: neither the body nor its
    // controller is tested for null here.
    const MPMissileController* c = e->GetPO()->GetMPMissileController();
    return Vector(c->state.position.x, c->state.position.y, c->state.position.z);
}

bool ReadHeaderPosition(UdpMessage* m, uint8_t bodyKind, Vector& v)
{
    if (bodyKind != kMissileBody)
    {
        // No reach test on this path; only a read past the end refuses the position. The missile
        // path below tests both.
        v = m->ReadPositionOptimized();
        return !m->Failed();
    }
    v = ReadPlainPosition(m);
    return !m->Failed() && InReach(v);
}

// The map mesh whose physics body has that active mesh index.
Entity* MeshByActiveIndex(int16_t index)
{
    World* w = TheWorld();
    // A negative index stands for a mesh without one (WriteCreate sends -1 for a mesh without a
    // body), so it must not match a body that also reports -1.
    if (!w || index < 0)
        return nullptr;
    // A linear search in which the first match wins. It runs only when a create record names an
    // index and no entity is bound to the number yet.
    for (int i = 0; i < w->meshes.count; ++i)
    {
        WorldMesh* mesh = w->meshes.data[i];
        if (mesh && mesh->GetPO() && mesh->GetPO()->GetActiveMeshIndex() == index)
            return mesh;
    }
    return nullptr;
}

void Dump(UdpMessage* m, const char* what, const String& resource)
{
    // The message itself goes to the log file first; the cleaned resource name is used only for
    // the warning line below.
    m->DumpToLogfile(String(what));
    // Resource names on the wire are checked before use, but may hold any
    // byte: only printable ones are shown.
    char shown[64];
    // At most 63 characters are copied, which leaves the last of the 64 bytes for the terminator.
    // A longer name is cut off.
    int n = 0;
    for (const char* p = resource.AsChar() ? resource.AsChar() : ""; *p && n < int(sizeof shown) - 1; ++p)
        shown[n++] = (static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7F) ? *p : '?';
    shown[n] = 0;
    ReportNetworkRefusal("WARNING: %s \"%s\" sent by the server; it is left out", what, shown);
}
} // namespace

// Decides whether a name from the wire may be used to create an entity or load an animation. It
// refuses more than 255 bytes, a leading slash or backslash, control bytes, a colon and two dots
// in a row: "props/box" passes, "/props/box", "c:box" and "props/../box" do not. Bytes from 0x80
// up pass.
bool WireNameAcceptable(const String& name)
{
    const int n = name.Len();
    if (n > 255)
        return false;
    // The empty name is accepted here, before the first character is looked at.
    if (n == 0)
        return true;
    const char* s = name.AsChar();
    if (s[0] == '/' || s[0] == '\\')
        return false;
    for (int i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || c == ':')
            return false;
    }
    return std::string(s).find("..") == std::string::npos;
}

// ---------------------------------------------------------------- base

EntitySynchro::EntitySynchro(uint32_t n, NetworkDevice2* d, Entity* e) : number(n), device(d), entity(e)
{
    // Enters itself both in the device's list and in its index by number; the destructor must undo
    // the two together. Without a device the synchroniser belongs to no list.
    if (device)
    {
        device->synchronisers.push_back(this);
        device->IndexSynchro(number, this);
    }
}

EntitySynchro::~EntitySynchro()
{
    // The shared state is given up with the holds counted for it, not deleted: snapshots that
    // adopted it keep a pointer into it and may outlive this synchroniser.
    if (shared)
        shared->Disown(sharedHolds);
    if (!device)
        return;
    device->UnindexSynchro(number, this);
    auto& list = device->synchronisers;
    // The last entry moves into the freed place, so nothing else shifts, but the order of the list
    // is not kept. Code that walks the list must not rely on order, nor delete synchronisers while
    // it steps through by index.
    auto pos = std::find(list.begin(), list.end(), this);
    if (pos != list.end())
    {
        *pos = list.back();
        list.pop_back();
    }
}

void EntitySynchro::HandleDelete()
{
    // A second call finds no entity and does nothing.
    if (!entity)
        return;
    // The script message is queued while the entity still has its text and its number; only then
    // is the number dropped and the deletion asked for. Entities without a text go without a
    // message.
    const char* text = entity->GetSynchroString();
    if (text && text[0] && GScript.Initialized())
        GScript.QueueMessage("ENTITY_DELETE", "%e,%s", entity, text);
    if (device)
        device->RemoveEntityNumber(entity);
    // The world is asked for a delayed deletion, since the message queued above still names the
    // entity.
    if (World* w = TheWorld())
        w->DeleteEntityDelayed(entity);
    entity = nullptr;
}

// Gives the place where a record's state is to be noted. With a snapshot the state belongs to the
// snapshot and can be a base later. Without one it is a scratch state of this synchroniser, so
// that the record code needs no second path.
EntityNetState* EntitySynchro::NewState(ActionFrame* frame)
{
    if (frame && frame->snapshot)
        return frame->snapshot->NewState(number);
    // The scratch state is made once and reset by each such call, so a pointer from an earlier
    // call shows the new contents. It must not be kept beyond the record.
    if (!unkept)
        unkept = std::make_unique<EntityNetState>();
    *unkept = EntityNetState();
    unkept->entityNumber = number;
    return unkept.get();
}

// ---------------------------------------------------------------- bodies

uint8_t EntitySynchro::BodyKindOf(const Entity* e)
{
    // Gives 0 for no body, 1 for a rigid body, 2 for a pawn and 3 for a missile. The missile
    // controller is asked for first, so a body that has one counts as a missile whatever else it
    // is.
    PhysicsObject* po = e ? e->GetPO() : nullptr;
    if (!po)
        return 0;
    if (po->GetMPMissileController())
        return kMissileBody;
    // A pawn without a controller (single-player) goes without its body.
    if (po->IsPlayer())
        return po->GetPawnController() ? 2 : 0;
    return 1;
}

namespace
{
BodyProperties PropertiesOf(const PhysicsObject* po)
{
    BodyProperties p;
    // The record has 16 bits for the flags; higher ones do not travel.
    p.bodyFlags = uint16_t(po->flags);
    p.shapeType = uint8_t(po->GetType());
    p.mass = po->GetMass();
    // The value the body was made with (the physics layer makes bodies by
    // size).
    p.creationMass = po->size;
    p.freedomOfRotation = int8_t(po->GetFreedomOfRotation());
    p.friction = po->GetFriction();
    p.restitution = po->GetRestitution();
    p.linearDamping = po->GetLinearDamping();
    // Cut to the six bits the record has for it. Done here, the dictionary compares the same value
    // that the other side will read.
    p.collisionGroup = uint8_t(po->GetCollisionGroup() & 0x3F);
    // Only whether there is gravity travels, not its direction or strength: a vector of (0, -9.81,
    // 0) gives 1, a zero vector 0.
    const Vector g = po->GetGravity();
    p.gravity = (g.x * g.x + g.y * g.y + g.z * g.z) > 0.0f ? 1 : 0;
    p.pinned = po->IsPinned() ? 1 : 0;
    return p;
}

// A fixed record of 25 bytes: a 16-bit word, five floats and three bytes. ReadPropertiesRecord
// must keep the same order.
void WritePropertiesRecord(UdpMessage* m, const BodyProperties& p)
{
    m->WriteUShort(p.bodyFlags);
    m->WriteFloat(p.mass);
    m->WriteFloat(p.friction);
    m->WriteFloat(p.restitution);
    m->WriteFloat(p.linearDamping);
    m->WriteFloat(p.creationMass);
    m->WriteByte(p.shapeType);
    m->WriteByte(uint8_t(p.freedomOfRotation));
    // Three values share the last byte. Group 5 on a pinned body with gravity gives 0x05 | 0x40 |
    // 0x80 = 0xC5; the reader takes it apart with the same masks.
    m->WriteByte(uint8_t((p.collisionGroup & 0x3F) | (p.pinned ? 0x40 : 0) | (p.gravity ? 0x80 : 0)));
}

BodyProperties ReadPropertiesRecord(UdpMessage* m)
{
    BodyProperties p;
    p.bodyFlags = m->ReadUShort();
    p.mass = m->ReadFloat();
    p.friction = m->ReadFloat();
    p.restitution = m->ReadFloat();
    p.linearDamping = m->ReadFloat();
    p.creationMass = m->ReadFloat();
    p.shapeType = m->ReadByte();
    p.freedomOfRotation = int8_t(m->ReadByte());
    const uint8_t packed = m->ReadByte();
    p.collisionGroup = packed & 0x3F;
    p.pinned = (packed & 0x40) ? 1 : 0;
    p.gravity = (packed & 0x80) ? 1 : 0;
    return p;
}

// Indices are 16 bits wide, and the index equal to the count announces a new record. With at most
// 65535 entries, at 0 to 65534, the value 65535 stays free for that in a full dictionary.
constexpr size_t kMaxDictionary = 65535;

// Sends an index in place of properties the peer already has. With 3 entries and a threshold of 2,
// a match at 1 sends just the index, a match at 2 sends the index and the record again, and
// unknown properties send index 3 with the record and become the fourth entry. The search is
// linear and compares whole property sets.
void WriteThroughDictionary(UdpMessage* m, NetworkPeer2* peer, const BodyProperties& p)
{
    auto& d = peer->bodyDictionary;
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i].properties == p)
        {
            m->WriteUShort(uint16_t(i));
            // From the threshold up the record goes along again with its index. The reader makes
            // the same decision from its own threshold, so the two have to agree or the rest of
            // the message is read out of step.
            if (i >= peer->dictionarySentThreshold)
                WritePropertiesRecord(m, p);
            ++d[i].useCount;
            return;
        }
    // A full dictionary sends the record under the count without keeping it.
    m->WriteUShort(uint16_t(d.size()));
    WritePropertiesRecord(m, p);
    if (d.size() < kMaxDictionary)
        d.push_back({p, 1});
}

// Mirrors WriteThroughDictionary. An index below the count names an entry, one equal to the count
// brings a new record, and a higher one refuses the frame. Both sides must add entries in the same
// order, because an entry's place is its only name.
bool ReadThroughDictionary(UdpMessage* m, NetworkPeer2* peer, BodyProperties& out)
{
    auto& d = peer->bodyDictionary;
    const uint16_t i = m->ReadUShort();
    if (m->Failed() || i > d.size())
        return false; // an index beyond the entries held
    if (i == d.size())
    {
        out = ReadPropertiesRecord(m);
        if (m->Failed())
            return false;
        // The same limit as on the writing side: with a full dictionary the record is used once
        // and not kept, so the counts stay equal.
        if (d.size() < kMaxDictionary)
            d.push_back({out, 1});
        return true;
    }
    // The repeated record is read only to move past it; the entry already held is what counts.
    if (i >= peer->dictionaryReceivedThreshold)
        ReadPropertiesRecord(m);
    out = d[i].properties;
    return !m->Failed();
}

bool Differs(const Vector& a, const Vector& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
} // namespace

// Writes properties and velocities, and notes them with the body's place in the state. With full,
// place and rotation go along too, as an update record needs them; a create record has already
// sent them in its header.
void EntitySynchro::WriteRigidBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool full)
{
    PhysicsObject* po = entity->GetPO();
    const BodyProperties p = PropertiesOf(po);
    WriteThroughDictionary(m, peer, p);
    s->bodyKind = 1;
    s->collisionGroup = p.collisionGroup;
    s->gravity = p.gravity;
    s->position = po->GetPosition();
    s->rotation = po->GetRotQuaternion();
    if (full)
    {
        m->WritePositionOptimized(entity->GetPosition());
        Quaternion q = entity->GetRotation();
        m->WriteQuaternionOptimized(q);
    }
    s->linearVelocity = po->GetVel();
    s->angularVelocity = po->GetAngularVel();
    m->WriteLinearVelocityOptimized(s->linearVelocity);
    m->WriteAngularVelocityOptimized(s->angularVelocity);
}

// Reads the whole record before it touches the entity. With skip it only consumes the bytes and
// fills the state, as for an entity the client already had. False means that the frame is to be
// refused.
bool EntitySynchro::ReadRigidBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool skip, bool full)
{
    BodyProperties p;
    if (!ReadThroughDictionary(m, peer, p))
        return false;
    // Without full nothing more about the place is on the wire. ReadCreate has set the entity to
    // the header's place by now, or has put that place in the state when there is no entity.
    Vector position = entity ? entity->GetPosition() : s->position;
    Quaternion rotation = entity ? entity->GetRotation() : s->rotation;
    if (full)
    {
        position = m->ReadPositionOptimized();
        rotation = m->ReadQuaternionOptimized();
    }
    s->bodyKind = 1;
    s->linearVelocity = m->ReadLinearVelocityOptimized();
    s->angularVelocity = m->ReadAngularVelocityOptimized();
    s->collisionGroup = p.collisionGroup;
    s->gravity = p.gravity;
    s->position = position;
    s->rotation = rotation;
    // Tested before the world is changed, so a record cut short does not move or create a body.
    if (m->Failed())
        return false;
    if (skip || !entity)
        return true;
    entity->SetPositionAndRotation(position, rotation);
    PhysicsObject* po = entity->GetPO();
    if (!po)
    {
        World* w = TheWorld();
        if (!w || !w->physicsWorld)
            return true; // no physics here: the entity goes without its body
        // The creation value must lie above 0 and below a million, otherwise 1 is used: 50 stays
        // 50, while 0, -3 and NaN become 1. NaN fails both comparisons.
        const float made = p.creationMass > 0.0f && p.creationMass < 1.0e6f ? p.creationMass : 1.0f;
        po = w->physicsWorld->CreatePhysicsObject(position, rotation, p.shapeType, entity, made, p.collisionGroup,
                                                  false);
        if (!po)
            return true;
        entity->SetPO(po);
    }
    // The pawn flag is masked out of what the wire gives, so this record cannot set it on a rigid
    // body.
    po->flags = p.bodyFlags & ~uint32_t(PhysicsObject::FlagPawn);
    po->SetFreedomOfRotation(p.freedomOfRotation, 1.0f);
    po->SetVel(s->linearVelocity);
    po->SetAngularVel(s->angularVelocity);
    // Mass, friction and restitution are set only where they differ, which leaves a body that
    // already has these values alone.
    if (po->GetMass() != p.mass)
        po->SetMass(p.mass);
    if (po->GetFriction() != p.friction)
        po->SetFriction(p.friction);
    if (po->GetRestitution() != p.restitution)
        po->SetRestitution(p.restitution);
    po->EnableGravity(p.gravity != 0);
    po->SetPinned(p.pinned != 0);
    // Reached whenever the record is applied to a body, also when the entity had that body before,
    // so the script can get this message for a body that was not just made.
    if (entity->GetSynchroString() && GScript.Initialized())
        GScript.QueueMessage("PO_CREATE", "%e,%p,%s", entity, static_cast<void*>(po), entity->GetSynchroString());
    return true;
}

// Reads the body part that ends a create record. Rigid and missile parts are only consumed for an
// entity that already existed, whereas a pawn part is applied to it as well; a pawn part is
// skipped only when there is no entity.
bool EntitySynchro::ReadBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, uint8_t kind, bool existing,
                             ActionFrame* frame)
{
    if (kind == 1)
        return ReadRigidBody(m, peer, s, existing, false);
    if (kind == 2)
        return ReadPawnBody(m, s, frame, !entity);
    if (kind == kMissileBody)
        return ReadMissileBody(m, peer, s, existing, false);
    // Kind 0 for an entity the client already had means that the server's has no body, so the
    // local one goes. The entity is tested as well because a model that could not be created comes
    // here as existing, with a null entity.
    if (existing && entity && entity->GetPO())
        entity->RemovePhysicsObject();
    return !m->Failed();
}

// ---------------------------------------------------------------- missiles

// Missile body: properties through the dictionary (the friction slot
// carries the controller's bounce loss, the linear damping slot its damping,
// the gravity flag its Gravity bit), with full the entity's local rotation,
// then the missile state: with full f32 x3 position; i16 x3 packed flight
// velocity; byte flags (the controller's bits 0-4, 0x20 / 0x40 for a
// bounce factor of 1.5 / 0, 0x80 on the wire only: a spin follows); the
// spin (angular velocity codec) when 0x80; u16 flight time when
// AlignToFlight (0x04). Missiles are not updated after their creation:
// each peer flies its own from there.
void EntitySynchro::WriteMissileBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool full)
{
    PhysicsObject* po = entity->GetPO();
    const MPMissileController* c = po->GetMPMissileController();
    const MissileState& st = c->state;
    // Three property slots are filled from the controller before the dictionary sees them. The
    // dictionary therefore compares the missile's own values, and ReadMissileBody must take the
    // slots back in the same meaning.
    BodyProperties p = PropertiesOf(po);
    p.friction = c->bounceLoss;
    p.linearDamping = c->damping;
    p.gravity = (st.flags & MPMissileController::Gravity) ? 1 : 0;
    WriteThroughDictionary(m, peer, p);
    s->bodyKind = kMissileBody;
    s->collisionGroup = p.collisionGroup;
    s->gravity = p.gravity;
    s->rotation = entity->GetRotation();
    // The state's velocities stay zero, as in ReadMissileBody. A missile gets no deltas, so
    // nothing is compared with them later.
    s->linearVelocity = Vector(0, 0, 0);
    s->angularVelocity = Vector(0, 0, 0);
    if (full)
    {
        Quaternion q = s->rotation;
        m->WriteQuaternionOptimized(q);
        s->position = Vector(st.position.x, st.position.y, st.position.z);
        WritePlainPosition(m, s->position);
    }
    for (int16_t v : st.packedVelocity)
        m->WriteShort(v);
    const Float4 w = c->GetAngularVelocity();
    // Spin is sent only if one axis is not zero; bit 0x80 tells the reader whether it follows.
    const bool spin = w.x != 0.0f || w.y != 0.0f || w.z != 0.0f;
    // Bits 5 and 6 tell the reader the bounce factor (a type-6 missile
    // bounces by 0 without the NoBounce flag).
    uint8_t flags = uint8_t(st.flags & 0x1F);
    if (c->bounce == 1.5f)
        flags |= MPMissileController::HighBounce;
    else if (c->bounce == 0.0f)
        flags |= MPMissileController::NoBounce;
    // For example, a missile aligned to its flight (0x04) with bounce 0 and a spin sends 0x04 |
    // 0x40 | 0x80 = 0xC4. A bounce other than 1.5 or 0 sets neither bounce bit here.
    m->WriteByte(uint8_t(flags | (spin ? 0x80 : 0)));
    if (spin)
        m->WriteAngularVelocityOptimized(Vector(w.x, w.y, w.z));
    // This tests the controller's flags and the reader the byte sent. They agree because 0x04 is
    // among the five low bits copied into that byte.
    if (st.flags & MPMissileController::AlignToFlight)
        m->WriteUShort(st.flightMs);
}

// Reads and checks the whole record, then gives the entity a missile controller and flies it
// forward to the present. With skip, or without an entity, only the state is filled.
bool EntitySynchro::ReadMissileBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool skip, bool full)
{
    BodyProperties p;
    if (!ReadThroughDictionary(m, peer, p))
        return false;
    Quaternion rotation = entity ? entity->GetRotation() : s->rotation;
    // A short state flies from the place the create header gave.
    Vector position = s->position;
    if (full)
    {
        rotation = m->ReadQuaternionOptimized();
        position = ReadPlainPosition(m);
    }
    int16_t packed[3];
    for (int16_t& v : packed)
        v = m->ReadShort();
    const uint8_t flags = m->ReadByte();
    Vector spin(0, 0, 0);
    if (flags & 0x80)
        spin = m->ReadAngularVelocityOptimized();
    uint16_t flightMs = 0;
    if (flags & MPMissileController::AlignToFlight)
        flightMs = m->ReadUShort();
    // Accepts 0 up to the controller's limit. NaN, infinity and negative values are refused.
    auto tuning = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= MPMissileController::kMaxTuning; };
    // Every value that steers the flight is tested before the state or the entity changes. A bad
    // one refuses the frame, unlike a bad creation mass, which is replaced by 1 further down.
    if (m->Failed() || !InReach(position) || !std::isfinite(spin.x) || !std::isfinite(spin.y) ||
        !std::isfinite(spin.z) || !tuning(p.friction) || !tuning(p.linearDamping))
        return false;
    s->bodyKind = kMissileBody;
    s->position = position;
    s->rotation = rotation;
    s->linearVelocity = Vector(0, 0, 0);
    s->angularVelocity = Vector(0, 0, 0);
    s->collisionGroup = p.collisionGroup;
    s->gravity = p.gravity;
    if (skip || !entity)
        return true;
    PhysicsObject* po = entity->GetPO();
    if (po && (po->IsPlayer() || po->GetPawnController()))
        return true; // a pawn takes no missile controller: the record is consumed
    // Placed before the body is made or changed, so an entity that ends up without a body still
    // stands in the right place.
    entity->SetPositionAndRotation(position, rotation);
    World* w = TheWorld();
    if (!po)
    {
        if (!w || !w->physicsWorld)
            return true; // no physics here: the entity goes without its body
        const float made = p.creationMass > 0.0f && p.creationMass < 1.0e6f ? p.creationMass : 1.0f;
        po = w->physicsWorld->CreatePhysicsObject(position, rotation, p.shapeType, entity, made, p.collisionGroup,
                                                  false);
        if (!po)
            return true;
        entity->SetPO(po);
    }
    po->flags = p.bodyFlags & ~uint32_t(PhysicsObject::FlagPawn);
    po->SetFreedomOfRotation(p.freedomOfRotation, 1.0f);
    // The body itself does not turn; the spin goes to the controller below.
    po->SetAngularVel(Vector(0, 0, 0));
    if (po->GetMass() != p.mass)
        po->SetMass(p.mass);
    if (entity->GetSynchroString() && GScript.Initialized())
        GScript.QueueMessage("PO_CREATE", "%e,%p,%s", entity, static_cast<void*>(po), entity->GetSynchroString());
    po->SetMPMissileController(0);
    MPMissileController* c = po->GetMPMissileController();
    if (!c)
        return true;
    c->SetTuning(p.friction, p.linearDamping);
    // Bit 0x80 only says that a spin was on the wire, so it is cleared before the flags reach the
    // controller.
    c->SetNetState(Float4{position.x, position.y, position.z, 0}, packed, uint8_t(flags & 0x7F), flightMs);
    if (flags & 0x80)
        c->SetAngularVelocity(Float4{spin.x, spin.y, spin.z, 0});
    // Catch-up: the physics steps this client ran since the action the
    // frame answers, so that the missile flies where the server's is now
    // as this client sees it. At most a few seconds' worth.
    const PhysicsEngine* e = w && w->physicsWorld ? w->physicsWorld->engine : nullptr;
    // Without a physics engine to ask, 45 steps a second are assumed.
    const int rate = e ? e->stepsPerSecond : 45;
    // A rate of at most 1000 keeps the whole-number step length at 1 ms or more, so the division
    // by it below cannot be by zero.
    if (rate > 0 && rate <= 1000 && peer)
    {
        const int ms = 1000 / rate;
        // At 45 steps a second a step is 1000 / 45 = 22 ms. An offset of 10 steps flies the
        // missile 220 ms ahead, and a large offset ends at kMaxCatchUpMs / 22 steps, which bounds
        // the loop.
        const uint32_t steps = std::min<uint32_t>(peer->physicsFrameOffset, uint32_t(kMaxCatchUpMs / ms));
        for (uint32_t i = 0; i < steps; ++i)
            c->ApplyState(ms);
    }
    return true;
}

// ---------------------------------------------------------------- pawns

void EntitySynchro::WritePawnBody(UdpMessage* m, EntityNetState* s)
{
    // Called only when BodyKindOf gave 2, which it does only for a pawn with a controller; the
    // controller is therefore used without a test.
    PhysicsObject* po = entity->GetPO();
    s->bodyKind = 2;
    s->pawn = TakePawnRecord(po);
    WriteFullPawnRecord(m, s->pawn);
    WritePawnInputBlock(m, po->GetPawnController()->input);
}

bool EntitySynchro::ReadPawnBody(UdpMessage* m, EntityNetState* s, ActionFrame* frame, bool skip)
{
    PawnNetRecord r;
    PlayerInput in;
    // Record and input block are both read before anything is applied, also when the result is
    // skipped, so that the message stands at the next record.
    if (!ReadFullPawnRecord(m, r) || !ReadPawnInputBlock(m, in))
        return false;
    s->bodyKind = 2;
    s->pawn = r;
    if (skip || !entity)
        return true;
    PhysicsObject* po = entity->GetPO();
    // A missing body, or one without a pawn controller, is replaced by a new pawn body. The result
    // is tested again below, because the new body may come without a controller.
    if (!po || !po->GetPawnController())
    {
        // A pawn body (with its controller on a networked peer).
        po = entity->CreatePhysicsObject(100, 1.0f, -1, false);
        if (po && entity->GetSynchroString() && GScript.Initialized())
            GScript.QueueMessage("PO_CREATE", "%e,%p,%s", entity, static_cast<void*>(po),
                                 entity->GetSynchroString());
    }
    PawnController* c = po ? po->GetPawnController() : nullptr;
    if (!c)
        return true; // no controller here: the state is kept, not applied
    if (!ApplyPawnRecord(r, po))
        return false;
    c->input = in;
    // The buttons are kept in two places, the controller's input and the body's action bits; both
    // are set so that they do not disagree.
    po->actionBits = in.buttons;
    // Overwriting the local player's own pawn undoes what the client ran ahead, so the frame is
    // marked for the later actions to run again.
    if (frame && frame->snapshot && entity == frame->snapshot->player)
        frame->snapshot->playerStateApplied = true;
    return true;
}

// Writes one of two deltas: the full one for the pawn of the client the frame goes to, and a short
// one with the view angles for another player's pawn. The flag set here tells the reader which one
// follows. It is never 0, so the caller never drops a pawn record as unchanged.
bool EntitySynchro::WritePawnUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame,
                                    const EntityNetState* base, EntityNetState* s, uint8_t& flags)
{
    PhysicsObject* po = entity->GetPO();
    PawnController* c = po->GetPawnController();
    const int n = peer->localPlayerSynchroEveryNFrames;
    // With n = 5, actions 5, 10 and 15 mark the body as influenced from outside. It is done before
    // the record is taken, so that this very record can show it. With n = 0 the mark is not set
    // here.
    if (n > 0 && frame->number % uint32_t(n) == 0)
        po->AddMPExternalInfluence();
    s->bodyKind = 2;
    s->pawn = TakePawnRecord(po);
    if (frame->snapshot && entity == frame->snapshot->player)
    {
        // The last argument has to match the skip that ReadPawnUpdate works out from its own
        // setting, since both sides must expect the same layout.
        WriteFullPawnDelta(m, s->pawn, base->pawn, n != 0);
        flags = 0x08;
    }
    else
    {
        WriteShortPawnDelta(m, s->pawn, base->pawn);
        m->WriteShort(c->input.yaw);
        m->WriteShort(c->input.pitch);
        // Buttons are sent only for the model kind; the reader asks the same question, so both
        // ends need a synchroniser of the same kind for the number.
        if (IsModelKind())
            m->WriteULong(c->input.buttons);
        flags = 0x04;
    }
    return true;
}

// Undoes WritePawnUpdate. For another player's pawn the delta is laid over the local record. For
// the client's own pawn the server's record is compared with what the client predicted for that
// action, and only a difference is applied.
bool EntitySynchro::ReadPawnUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame,
                                   const EntityNetState* old, EntityNetState* s, uint8_t flags)
{
    *s = *old;
    s->entityNumber = number;
    PhysicsObject* po = entity ? entity->GetPO() : nullptr;
    PawnController* c = po ? po->GetPawnController() : nullptr;
    FrameSnapshot* snap = frame ? frame->snapshot.get() : nullptr;
    if (flags & 0x04)
    {
        PawnNetRecord r;
        if (!ReadShortPawnDelta(m, old->pawn, r))
            return false;
        const int16_t yaw = m->ReadShort();
        const int16_t pitch = m->ReadShort();
        const uint32_t buttons = IsModelKind() ? m->ReadULong() : 0;
        if (m->Failed())
            return false;
        // Stored before the controller is looked for: a client without one still has the base for
        // the next delta.
        s->pawn = r;
        if (!c)
            return true;
        // The short delta carries only part of a record. The rest is taken from the pawn as it is
        // now, so that applying it does not reset those fields.
        PawnNetRecord now = TakePawnRecord(po);
        now.word1 = r.word1;
        now.word2 = r.word2;
        now.word3 = r.word3;
        std::copy(r.vector, r.vector + 3, now.vector);
        now.code3 = r.code3;
        // Only bits 8 and 9 come from the wire. With 0x1234 here and 0x0300 received, the result
        // is 0x1034 | 0x0300 = 0x1334.
        now.packedWord = uint16_t((now.packedWord & ~0x0300) | (r.packedWord & 0x0300));
        if (!ApplyPawnRecord(now, po))
            return false;
        PlayerInput in;
        in.yaw = yaw;
        in.pitch = pitch;
        in.buttons = buttons;
        c->input = in;
        po->actionBits = buttons;
        if (IsModelKind() && frame)
            po->MultiPlayerActionSetupPredictionTime(frame->time);
        return true;
    }
    // The client's own pawn.
    const bool skip = peer->localPlayerSynchroEveryNFrames != 0;
    PawnNetRecord r;
    // The delta is read before the decision whether to use it, so its bytes are consumed either
    // way.
    if (!ReadFullPawnDelta(m, old->pawn, skip, r))
        return false;
    // The server's record counts if the setting is 0, or if it reports an outside influence.
    // Otherwise the client's own prediction stands.
    if (!skip || r.influence == 1)
    {
        // The prediction was right: no replay is needed, and only code3, which this comparison
        // leaves out, is taken from the server.
        if (frame && frame->hasPrediction && PawnRecordsEqualIgnoringCode3(r, frame->predicted))
        {
            if (snap)
                snap->needsReplay = 0;
            if (c)
                c->mpByte = r.code3;
        }
        else if (c)
        {
            // The prediction was wrong or there was none. The server's record replaces the pawn's
            // state, and for the local player the frame is marked so that the later actions run
            // again on top of it.
            if (!ApplyPawnRecord(r, po))
                return false;
            if (snap && entity == snap->player)
                snap->playerStateApplied = true;
        }
    }
    else
    {
        // The client's own result for this action becomes the state that is kept, and the pawn is
        // not touched.
        if (frame && frame->hasPrediction)
            r = frame->predicted;
        if (snap)
            snap->needsReplay = 0;
    }
    s->pawn = r;
    return true;
}

// ---------------------------------------------------------------- updates

bool EntitySynchro::WriteUpdateRecord(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame,
                                      const EntityNetState* base, const Vector& position, const Quaternion& rotation,
                                      int keyStart)
{
    // The state enters the snapshot even if the record is dropped below, so an unchanged entity
    // can still be found there as a base.
    EntityNetState* s = NewState(frame);
    s->position = position;
    s->rotation = rotation;
    // The flags are known only at the end, so a zero byte holds their place and is overwritten
    // then.
    const int flagsAt = m->GetPos();
    m->WriteByte(0);
    uint8_t flags = 0;
    // Without a base the entity counts as having had no body, which sends a present one whole.
    const bool hadBody = base && base->bodyKind != 0;
    const uint8_t kind = BodyKindOf(entity);
    // A new body, or one of another kind than the base had, is sent whole with its kind. In the
    // branches after this one a body means a base of the same kind, which is why they use the base
    // without a test.
    if (kind != 0 && (!hadBody || base->bodyKind != kind))
    {
        m->WriteByte(kind);
        if (kind == 1)
            WriteRigidBody(m, peer, s, true);
        else if (kind == kMissileBody)
            WriteMissileBody(m, peer, s, true);
        else
            WritePawnBody(m, s);
        flags = 0x01;
    }
    else if (kind == kMissileBody)
    {
        // Missiles are not updated after their creation.
        s->bodyKind = kMissileBody;
        s->position = base->position;
        s->rotation = base->rotation;
        s->collisionGroup = base->collisionGroup;
        s->gravity = base->gravity;
    }
    else if (kind == 2)
        WritePawnUpdate(m, peer, frame, base, s, flags);
    else if (kind == 1)
    {
        // The rigid delta against the base state.
        PhysicsObject* po = entity->GetPO();
        const BodyProperties p = PropertiesOf(po);
        s->bodyKind = 1;
        s->position = po->GetPosition();
        s->rotation = po->GetRotQuaternion();
        s->linearVelocity = po->GetVel();
        s->angularVelocity = po->GetAngularVel();
        s->collisionGroup = p.collisionGroup;
        s->gravity = p.gravity;
        // The rigid delta has its own byte of bits, filled in like the flags. If only position and
        // linear velocity changed, it is 0x01 | 0x04 = 0x05 and the outer flags are 0x08.
        const int deltaAt = m->GetPos();
        m->WriteByte(0);
        uint8_t d = 0;
        if (Differs(s->position, base->position))
        {
            m->WritePositionOptimized(s->position);
            d |= 0x01;
        }
        if (!SameRotation(s->rotation, base->rotation))
        {
            Quaternion q = s->rotation;
            // This codec differs from the one for whole rotations. The reader uses its counterpart
            // for bit 0x02 of the rigid delta only.
            m->WriteQuaternionOptimized2(q);
            d |= 0x02;
        }
        if (Differs(s->linearVelocity, base->linearVelocity))
        {
            m->WriteLinearVelocityOptimized(s->linearVelocity);
            d |= 0x04;
        }
        if (Differs(s->angularVelocity, base->angularVelocity))
        {
            m->WriteAngularVelocityOptimized(s->angularVelocity);
            d |= 0x08;
        }
        if (s->collisionGroup != base->collisionGroup)
        {
            m->WriteByte(s->collisionGroup);
            d |= 0x10;
        }
        // Gravity has no byte of its own: the bit means that it is the opposite of the base's.
        // From base 1 to 0 now, the bit is set and the reader turns its 1 into 0.
        if (s->gravity != base->gravity)
            d |= 0x20;
        if (d)
        {
            const int end = m->GetPos();
            // Back to the held place, write the bits, then forward again, so that the next write
            // goes after the delta and not into it.
            m->Seek(deltaAt);
            m->WriteByte(d);
            m->Seek(end);
            flags = 0x08;
        }
        else
            m->Truncate(deltaAt);
    }
    else
    {
        // The body is gone. Position and rotation are then sent without a comparison, since the
        // base described the body, so the flags become 0x02 | 0x10 | 0x20 = 0x32.
        if (hadBody)
            flags |= 0x02;
        if (!base || hadBody || Differs(position, base->position))
        {
            m->WritePositionOptimized(position);
            flags |= 0x10;
        }
        if (!base || hadBody || !SameRotation(rotation, base->rotation))
        {
            Quaternion q = rotation;
            m->WriteQuaternionOptimized(q);
            flags |= 0x20;
        }
    }
    // Nothing changed: the message is cut back to before the key, and false tells the caller that
    // there is no record.
    if (flags == 0)
    {
        m->Truncate(keyStart);
        return false;
    }
    const int end = m->GetPos();
    m->Seek(flagsAt);
    m->WriteByte(flags);
    m->Seek(end);
    return true;
}

// Sharing works only where the state is place and rotation alone: no body now and none in the
// base. A snapshot is required because the shared state has to be adopted by one.
inline bool EntitySynchro::CanShare(const ActionFrame* frame, const EntityNetState* base) const
{
    return entity && base && base->bodyKind == 0 && frame && frame->snapshot && !entity->GetPO();
}

// Makes a new state instead of changing the old one, because earlier snapshots still point to the
// old one as their base. The holds start again at 0, and the record kept for the old state is
// dropped.
void EntitySynchro::RenewShared(const Vector& position, const Quaternion& rotation)
{
    if (shared)
        shared->Disown(sharedHolds);
    sharedHolds = 0;
    shared = new SharedNetState;
    shared->state.entityNumber = number;
    shared->state.position = position;
    shared->state.rotation = rotation;
    sharedOf = entity;
    sharedUpdateStill = 0;
}

inline bool EntitySynchro::WriteSharedUpdate(UdpMessage* m, ActionFrame* frame, const EntityNetState* base)
{
    // The hold is taken before the snapshot adopts the state, since the snapshot releases it
    // later. Both happen even if no record is written, so the entity stays in the snapshot.
    HoldShared();
    frame->snapshot->Adopt(shared, number);
    const EntityNetState& s = shared->state;
    // The same object means the same values, because a shared state is replaced and not altered.
    // No comparison of fields is needed.
    if (&s == base)
        return false;
    // Both callers have just made sharedStill the still world the frame is
    // built in (0 outside one). Within it the shared state and the bases the
    // clients acknowledged stay as they are, so a base met again gets the
    // record already written for it.
    if (sharedStill != 0 && sharedUpdateStill == sharedStill && sharedUpdateBase == base)
    {
        // Length 0 is a remembered result too: this base was compared before and nothing had
        // changed.
        if (sharedUpdateLength == 0)
            return false;
        m->WriteData(reinterpret_cast<const char*>(sharedUpdateBytes), sharedUpdateLength);
        return true;
    }
    const int start = m->GetPos();
    const bool moved = Differs(s.position, base->position);
    const bool turned = !SameRotation(s.rotation, base->rotation);
    if (moved || turned)
    {
        m->WriteULongOptimized(Key());
        // The same key and flag bits as WriteUpdateRecord writes for an entity without a body, so
        // ReadUpdateRecord needs no case for shared records.
        m->WriteByte(uint8_t((moved ? 0x10 : 0) | (turned ? 0x20 : 0)));
        if (moved)
            m->WritePositionOptimized(s.position);
        if (turned)
        {
            Quaternion q = s.rotation;
            m->WriteQuaternionOptimized(q);
        }
    }
    const int length = m->GetPos() - start;
    // Kept only within a still world, and only if the message took the whole record and it fits
    // the buffer. Otherwise the next client's record is simply worked out again.
    if (sharedStill != 0 && !m->Failed() && length >= 0 && length <= int(sizeof sharedUpdateBytes))
    {
        std::memcpy(sharedUpdateBytes, m->GetBuffer() + start, size_t(length));
        sharedUpdateLength = uint8_t(length);
        sharedUpdateBase = base;
        sharedUpdateStill = sharedStill;
    }
    return moved || turned;
}

// Applies an update to the base state the frame names and stores the result in the new frame. The
// branches follow the writer's: a whole body, a pawn delta, a rigid delta, or plain place and
// rotation.
bool EntitySynchro::ReadUpdateRecord(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base)
{
    const EntityNetState* old = base && base->snapshot ? base->snapshot->Find(number) : nullptr;
    if (!old)
        return false; // an update needs the base state it is a delta of
    const uint8_t flags = m->ReadByte();
    // The writer uses the six low bits; a record with 0x40 or 0x80 set is refused.
    if (m->Failed() || (flags & ~uint8_t(0x3F)))
        return false;
    EntityNetState* s = NewState(frame);
    s->position = old->position;
    s->rotation = old->rotation;
    // A whole body carries its own place, so nothing else of the record follows and the body
    // reader's result is the final one.
    if (flags & 0x01)
    {
        const uint8_t kind = m->ReadByte();
        if (kind == 2)
            return ReadPawnBody(m, s, frame, false);
        if (kind == kMissileBody)
            return ReadMissileBody(m, peer, s, false, true);
        if (kind != 1)
            return false;
        return ReadRigidBody(m, peer, s, false, true);
    }
    // The body goes first; the same bit then keeps the record out of both delta branches, so it is
    // read as plain place and rotation.
    if ((flags & 0x02) && entity && entity->GetPO())
        entity->RemovePhysicsObject();
    if (old->bodyKind == 2 && !(flags & 0x02) && (flags & 0x0C))
        return ReadPawnUpdate(m, peer, frame, old, s, flags);
    if (old->bodyKind == 1 && !(flags & 0x02))
    {
        *s = *old;
        s->entityNumber = number;
        uint8_t d = 0;
        // Without the bit d stays 0, and the state remains a copy of the base.
        if (flags & 0x08)
            d = m->ReadByte();
        if (d & 0x01)
            s->position = m->ReadPositionOptimized();
        if (d & 0x02)
            s->rotation = m->ReadQuaternionOptimized2();
        if (d & 0x04)
            s->linearVelocity = m->ReadLinearVelocityOptimized();
        if (d & 0x08)
            s->angularVelocity = m->ReadAngularVelocityOptimized();
        if (d & 0x10)
            s->collisionGroup = m->ReadByte() & 0x3F;
        if (d & 0x20)
            s->gravity = old->gravity ? 0 : 1;
        // The two high bits have no meaning in a rigid delta. The test comes before the entity is
        // touched, so a refused delta leaves it as it was.
        if (m->Failed() || (d & 0xC0))
            return false;
        if (entity)
        {
            if (PhysicsObject* po = entity->GetPO())
            {
                po->SetRotQuaternion(s->rotation);
                po->SetPosition(s->position, false);
                po->SetVel(s->linearVelocity);
                po->SetAngularVel(s->angularVelocity);
                po->SetCollisionGroup(s->collisionGroup);
                po->EnableGravity(s->gravity != 0);
            }
            else
                entity->SetPositionAndRotation(s->position, s->rotation);
        }
        return true;
    }
    if (flags & 0x0C)
        return false; // a rigid or pawn delta without its base
    if (flags & 0x10)
        s->position = m->ReadPositionOptimized();
    if (flags & 0x20)
        s->rotation = m->ReadQuaternionOptimized();
    if (m->Failed())
        return false;
    if (entity)
    {
        // With both parts present they are set in one call; otherwise only the part that was sent,
        // so the other keeps the entity's present value.
        if ((flags & 0x30) == 0x30)
            entity->SetPositionAndRotation(s->position, s->rotation);
        else if (flags & 0x10)
            entity->SetPosition(s->position);
        else if (flags & 0x20)
            entity->SetRotation(s->rotation);
    }
    return true;
}

// Reads a byte of 0 or 1, then the text if it is 1; another value refuses the record. Without a
// text the caller's string stays as it was, which is empty in both ReadCreate methods.
bool EntitySynchro::ReadSynchroText(UdpMessage* m, NetworkPeer2* peer, String& text)
{
    const uint8_t has = m->ReadByte();
    if (has > 1)
        return false;
    if (has)
        text = peer->strings.ReadString(m);
    return !m->Failed();
}

// ---------------------------------------------------------------- meshes

MeshSynchro::MeshSynchro(uint32_t n, NetworkDevice2* d, Entity* e) : EntitySynchro(n, d, e) {}

// Writes the header in the order in which ReadCreate takes it, then the body. The state is filled
// with the values sent, since later updates are deltas of it. A missing entity gives a record of
// defaults: empty names, scale 1, no body and the unit rotation.
void MeshSynchro::WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    EntityNetState* s = NewState(frame);
    m->WriteULongOptimized(Key());
    PhysicsObject* po = entity ? entity->GetPO() : nullptr;
    // The index lets the client find the mesh that its map already holds; -1 tells it to create
    // one instead.
    activeMeshIndex = po ? po->GetActiveMeshIndex() : int16_t(-1);
    m->WriteShort(activeMeshIndex);
    peer->strings.WriteString(m, entity && entity->ResourceName.AsChar() ? entity->ResourceName.AsChar() : "");
    peer->strings.WriteString(m, entity && entity->GetName().AsChar() ? entity->GetName().AsChar() : "");
    m->WriteFloat(entity ? entity->GetScale() : 1.0f);
    m->WriteULong(entity ? entity->Flags : 0);
    const uint8_t bodyKind = BodyKindOf(entity);
    m->WriteByte(bodyKind);
    s->position = entity ? entity->GetWorldPosition() : Vector(0, 0, 0);
    s->rotation = entity ? entity->GetWorldRotation() : Quaternion(1, 0, 0, 0);
    // The controller's place overrides the entity's, both in the state and in the header, because
    // the short missile record below sends no position.
    if (bodyKind == kMissileBody)
        s->position = MissilePlace(entity);
    WriteHeaderPosition(m, bodyKind, s->position);
    Quaternion q = s->rotation;
    m->WriteQuaternionOptimized(q);
    const char* text = entity ? entity->GetSynchroString() : nullptr;
    if (text)
    {
        m->WriteByte(1);
        peer->strings.WriteString(m, text);
    }
    else
        m->WriteByte(0);
    // The body parts go without their place (false), as the header has just given it.
    if (bodyKind == 1)
        WriteRigidBody(m, peer, s, false);
    else if (bodyKind == 2)
        WritePawnBody(m, s);
    else if (bodyKind == kMissileBody)
        WriteMissileBody(m, peer, s, false);
}

bool MeshSynchro::WriteUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base)
{
    const uint32_t still = device ? device->stillWorld : 0;
    // The quickest path: once the shared state has been checked for this still world, further
    // clients use it without looking at the matrix again.
    if (base && base->bodyKind == 0 && frame && frame->snapshot && SharedFor(still))
        return WriteSharedUpdate(m, frame, base);
    if (CanShare(frame, base))
    {
        // The state is made from the world matrix alone: the same matrix
        // makes the same state.
        static_assert(sizeof(Matrix) == sizeof sharedMatrix);
        const Matrix& w = entity->WorldMatrix;
        // A byte comparison may call equal values different, such as 0 and -0. That costs a new
        // state but never keeps a stale one.
        if (!shared || sharedOf != entity || std::memcmp(sharedMatrix, &w.m[0][0], sizeof sharedMatrix) != 0)
        {
            RenewShared(entity->GetWorldPosition(), WorldRotation());
            std::memcpy(sharedMatrix, &w.m[0][0], sizeof sharedMatrix);
        }
        sharedStill = still;
        return WriteSharedUpdate(m, frame, base);
    }
    // Marked before the key is written, so that WriteUpdateRecord can take the key back when
    // nothing changed.
    const int keyStart = m->GetPos();
    m->WriteULongOptimized(Key());
    const Vector p = entity ? entity->GetWorldPosition() : Vector(0, 0, 0);
    const Quaternion q = entity ? WorldRotation() : Quaternion(1, 0, 0, 0);
    return WriteUpdateRecord(m, peer, frame, base, p, q, keyStart);
}

// Keeps the last rotation and works it out again only if the entity or the 13 floats it depends on
// have changed. A mesh that merely moves changes only the translation row and so reuses the
// result.
Quaternion MeshSynchro::WorldRotation()
{
    // What the rotation is made from: the first three rows and the last
    // element (the translation row is cleared before it is worked out).
    const Matrix& w = entity->WorldMatrix;
    float basis[13];
    std::memcpy(basis, &w.m[0][0], sizeof(float) * 12);
    basis[12] = w.m[3][3];
    if (rotationOf != entity || std::memcmp(basis, rotationBasis, sizeof basis) != 0)
    {
        rotation = entity->GetWorldRotation();
        std::memcpy(rotationBasis, basis, sizeof basis);
        rotationOf = entity;
    }
    return rotation;
}

// Starts after the key, which the caller must have read to choose this synchroniser. The header is
// read in full before the world is touched; then the mesh is found or created, placed, and given
// its body.
bool MeshSynchro::ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    const int16_t active = m->ReadShort();
    const String resource = peer->strings.ReadString(m);
    const String name = peer->strings.ReadString(m);
    const float scale = m->ReadFloat();
    const uint32_t flags = m->ReadULong();
    const uint8_t bodyKind = m->ReadByte();
    Vector position;
    // The kind is checked before the position is read, because it decides which position codec the
    // header used.
    if (m->Failed() || bodyKind > kMaxBodyKind || !ReadHeaderPosition(m, bodyKind, position))
        return false;
    const Quaternion rotation = m->ReadQuaternionOptimized();
    String text;
    if (!ReadSynchroText(m, peer, text) || m->Failed())
        return false;
    // Noted before the search below. A map mesh that is bound only now therefore counts as new and
    // gets its text, its script message and its body values.
    const bool existing = entity != nullptr;
    World* w = TheWorld();
    if (!entity && active != -1)
    {
        entity = MeshByActiveIndex(active);
        if (entity && device)
            device->EnterEntityNumber(entity, number);
    }
    if (!entity)
    {
        // Written as a negated range test so that a NaN scale, which fails both comparisons, is
        // refused as well.
        if (!w || !WireNameAcceptable(resource) || !WireNameAcceptable(name) || !(scale > 0.0f && scale < 1.0e6f))
        {
            Dump(m, "Unable to create mesh", resource);
            return false;
        }
        entity = w->CreateEntity(EntityKindWorldMesh, resource.AsChar(), name.AsChar(), scale, (flags & 0x80) != 0,
                                 -1);
        if (!entity)
        {
            Dump(m, "Unable to create mesh", resource);
            return false;
        }
        w->AddEntity(entity);
        entity->Flags = flags;
        if (device)
            device->EnterEntityNumber(entity, number);
    }
    // Must come before ReadBody: its short records carry no place, and a new body takes the
    // entity's.
    entity->SetPositionAndRotation(position, rotation);
    if (!existing && text.Len() > 0)
    {
        entity->SetSynchroString(text.AsChar());
        if (GScript.Initialized())
            GScript.QueueMessage("ENTITY_CREATE", "%e,%s", entity, text.AsChar());
    }
    EntityNetState* s = NewState(frame);
    s->position = position;
    s->rotation = rotation;
    return ReadBody(m, peer, s, bodyKind, existing, frame);
}

bool MeshSynchro::ReadUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base)
{
    return ReadUpdateRecord(m, peer, frame, base);
}

// ---------------------------------------------------------------- models

ModelSynchro::ModelSynchro(uint32_t n, NetworkDevice2* d, Entity* e) : EntitySynchro(n, d, e)
{
    // The same bit that WriteCreate tests to decide whether an animation block is sent.
    if (entity)
        animationFlag = (entity->synchroState & 0x08) ? 1 : 0;
}

// Follows the mesh version without the map index and with an animation flag and block. Place and
// rotation are the entity's local ones, as in this class's WriteUpdate, so that deltas compare
// like with like.
void ModelSynchro::WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    EntityNetState* s = NewState(frame);
    Model* model = entity && entity->Kind == EntityKindModel ? static_cast<Model*>(entity) : nullptr;
    m->WriteULongOptimized(Key());
    peer->strings.WriteString(m, entity && entity->ResourceName.AsChar() ? entity->ResourceName.AsChar() : "");
    peer->strings.WriteString(m, entity && entity->GetName().AsChar() ? entity->GetName().AsChar() : "");
    m->WriteFloat(model && model->mesh ? model->mesh->scale : (entity ? entity->GetScale() : 1.0f));
    m->WriteULong(entity ? entity->Flags : 0);
    const uint8_t bodyKind = BodyKindOf(entity);
    m->WriteByte(bodyKind);
    s->position = entity ? entity->GetPosition() : Vector(0, 0, 0);
    s->rotation = entity ? entity->GetRotation() : Quaternion(1, 0, 0, 0);
    if (bodyKind == kMissileBody)
        s->position = MissilePlace(entity);
    WriteHeaderPosition(m, bodyKind, s->position);
    Quaternion q = s->rotation;
    m->WriteQuaternionOptimized(q);
    const uint8_t anim = entity && (entity->synchroState & 0x08) ? 1 : 0;
    m->WriteByte(anim);
    const char* text = entity ? entity->GetSynchroString() : nullptr;
    if (text)
    {
        m->WriteByte(1);
        peer->strings.WriteString(m, text);
    }
    else
        m->WriteByte(0);
    // The block stands between the text and the body, and ReadCreate takes it there.
    if (anim)
        WriteAnimationBlock(m, peer);
    if (bodyKind == 1)
        WriteRigidBody(m, peer, s, false);
    else if (bodyKind == 2)
        WritePawnBody(m, s);
    else if (bodyKind == kMissileBody)
        WriteMissileBody(m, peer, s, false);
}

void ModelSynchro::WriteAnimationBlock(UdpMessage* m, NetworkPeer2* peer)
{
    Model* model = static_cast<Model*>(entity);
    AnimatedMesh* mesh = model ? model->mesh : nullptr;
    // The count must fit a byte. With at most 255 slots the highest index is 254, so 255 is free
    // to say that an active animation has no slot.
    const int slots = mesh ? std::min(mesh->animations.count, 255) : 0;
    m->WriteByte(uint8_t(slots));
    // Slot 0 is counted but not described: with 3 slots the byte is 3, and two names follow.
    for (int i = 1; i < slots; ++i)
    {
        const Animation* a = mesh->animations.data[i];
        // An unused slot sends an empty name and no flags, which keeps the numbers of the slots
        // after it right.
        peer->strings.WriteString(m, a && a->name.AsChar() ? a->name.AsChar() : "");
        if (a && a->name.Len() > 0)
        {
            m->WriteByte(a->loop ? 1 : 0);
            m->WriteByte(a->curveFlags ? 1 : 0);
        }
    }
    const int active = model ? std::min(model->activeAnimations.count, 255) : 0;
    m->WriteByte(uint8_t(active));
    for (int i = 0; i < active; ++i)
    {
        const ActiveAnimation& r = model->activeAnimations.data[i];
        int slot = 255;
        for (int k = 0; k < slots; ++k)
            if (r.animation && mesh->animations.data[k] == r.animation)
            {
                slot = k;
                break;
            }
        // Each active animation takes 1 + 4 + 4 + 1 + 4 + 4 = 18 bytes, the number the reader
        // multiplies by; a new field must change it there too.
        m->WriteByte(uint8_t(slot));
        m->WriteULong(FloatBits(r.weight));
        m->WriteULong(FloatBits(r.timeScale));
        m->WriteByte(r.loop ? 1 : 0);
        m->WriteULong(FloatBits(r.blendTime));
        m->WriteULong(FloatBits(r.loopBlendTime));
    }
}

// Without apply, or for an entity that is not a model, the block is read and checked but nothing
// is changed.
bool ModelSynchro::ReadAnimationBlock(UdpMessage* m, NetworkPeer2* peer, bool apply)
{
    Model* model = apply && entity && entity->Kind == EntityKindModel ? static_cast<Model*>(entity) : nullptr;
    const int slots = m->ReadByte();
    for (int i = 1; i < slots && !m->Failed(); ++i)
    {
        const String name = peer->strings.ReadString(m);
        if (name.Len() == 0)
            continue;
        const uint8_t load = m->ReadByte();
        const uint8_t curve = m->ReadByte();
        if (load > 1 || curve > 1 || !WireNameAcceptable(name))
            return false;
        if (model && !m->Failed())
        {
            // The slot number is passed along so that animations sit in the same slots as on the
            // server; the active list below refers to them by it.
            const int id = model->LoadAnimation(name.AsChar(), load != 0, i);
            if (curve && id >= 0)
                model->SetAnimationMovementCurve(id, String("ROOOT"), 4);
        }
    }
    const int active = m->ReadByte();
    // The whole list must be there before the model's own is cleared: 3 active animations need at
    // least 54 bytes left.
    if (m->Failed() || m->Remaining() < active * 18)
        return false;
    if (model)
        model->activeAnimations.Clear();
    for (int i = 0; i < active; ++i)
    {
        const uint8_t slot = m->ReadByte();
        ActiveAnimation r;
        r.weight = BitsFloat(m->ReadULong());
        r.timeScale = BitsFloat(m->ReadULong());
        const uint8_t loop = m->ReadByte();
        r.blendTime = BitsFloat(m->ReadULong());
        r.loopBlendTime = BitsFloat(m->ReadULong());
        // A slot must be one the block announced, or 255 for none. With 3 slots, 0 to 2 and 255
        // pass.
        if ((slot != 255 && slot >= slots) || loop > 1)
            return false;
        r.loop = loop;
        if (model)
        {
            AnimatedMesh* mesh = model->mesh;
            // A slot that is valid on the wire may still be missing here, for instance if the
            // local mesh holds fewer animations. The entry is then kept without an animation.
            r.animation = slot != 255 && mesh && slot < mesh->animations.count ? mesh->animations.data[slot] : nullptr;
            model->activeAnimations.Add(r);
        }
    }
    return !m->Failed();
}

// The same three paths as for meshes. A model's state comes from its local position and rotation,
// so these are compared with the shared state, not the world matrix.
bool ModelSynchro::WriteUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base)
{
    const uint32_t still = device ? device->stillWorld : 0;
    if (base && base->bodyKind == 0 && frame && frame->snapshot && SharedFor(still))
        return WriteSharedUpdate(m, frame, base);
    if (CanShare(frame, base))
    {
        const Vector p = entity->GetPosition();
        const Quaternion q = entity->GetRotation();
        if (!shared || sharedOf != entity || std::memcmp(&p, &shared->state.position, sizeof p) != 0 ||
            std::memcmp(&q, &shared->state.rotation, sizeof q) != 0)
            RenewShared(p, q);
        sharedStill = still;
        return WriteSharedUpdate(m, frame, base);
    }
    const int keyStart = m->GetPos();
    m->WriteULongOptimized(Key());
    const Vector p = entity ? entity->GetPosition() : Vector(0, 0, 0);
    const Quaternion q = entity ? entity->GetRotation() : Quaternion(1, 0, 0, 0);
    return WriteUpdateRecord(m, peer, frame, base, p, q, keyStart);
}

// Reads the key-less header like the mesh version. A model that cannot be created does not refuse
// the frame: the rest of its record is consumed so that the next one is found.
bool ModelSynchro::ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    const String resource = peer->strings.ReadString(m);
    const String name = peer->strings.ReadString(m);
    const float scale = m->ReadFloat();
    const uint32_t flags = m->ReadULong();
    const uint8_t bodyKind = m->ReadByte();
    Vector position;
    if (m->Failed() || bodyKind > kMaxBodyKind || !ReadHeaderPosition(m, bodyKind, position))
        return false;
    const Quaternion rotation = m->ReadQuaternionOptimized();
    const uint8_t anim = m->ReadByte();
    String text;
    if (anim > 1 || !ReadSynchroText(m, peer, text) || m->Failed())
        return false;
    const bool existing = entity != nullptr;
    if (!entity)
    {
        World* w = TheWorld();
        if (w && WireNameAcceptable(resource) && WireNameAcceptable(name) && scale > 0.0f && scale < 1.0e6f)
            entity = w->CreateEntity(EntityKindModel, resource.AsChar(), name.AsChar(), scale, false, -1);
        if (!entity)
        {
            // The frame goes on without this model: its record is consumed.
            Dump(m, "Unable to create model", resource);
            if (anim && !ReadAnimationBlock(m, peer, false))
                return false;
            // The state is kept without an entity, so that later updates of this number find their
            // base and can be read past.
            EntityNetState* s = NewState(frame);
            s->position = position;
            s->rotation = rotation;
            // Passed as existing, and with a null entity, so that each body kind is read and noted
            // but not applied.
            return ReadBody(m, peer, s, bodyKind, true, frame) && !m->Failed();
        }
        w->AddEntity(entity);
        entity->Flags = flags;
        if (device)
            device->EnterEntityNumber(entity, number);
    }
    entity->SetPositionAndRotation(position, rotation);
    // For a model that was already there the block is only consumed, and its running animations
    // stay as they are.
    if (anim && !ReadAnimationBlock(m, peer, !existing))
        return false;
    if (!existing && text.Len() > 0)
    {
        entity->SetSynchroString(text.AsChar());
        if (GScript.Initialized())
            GScript.QueueMessage("ENTITY_CREATE", "%e,%s", entity, text.AsChar());
    }
    // Made after the entity is placed and before the body, whose reader fills in the rest of this
    // state.
    EntityNetState* s = NewState(frame);
    s->position = position;
    s->rotation = rotation;
    return ReadBody(m, peer, s, bodyKind, existing, frame);
}

bool ModelSynchro::ReadUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base)
{
    return ReadUpdateRecord(m, peer, frame, base);
}

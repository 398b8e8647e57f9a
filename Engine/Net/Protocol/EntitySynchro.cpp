#include "Net/Protocol/EntitySynchro.h"

#include <algorithm>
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
#include "Physics/PhysicsObject.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
bool SameRotation(const Quaternion& a, const Quaternion& b)
{
    return (a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z) ||
           (a.w == -b.w && a.x == -b.x && a.y == -b.y && a.z == -b.z);
}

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

World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

// The body kinds of the wire; this build writes 0 only.
constexpr uint8_t kMaxBodyKind = 3;

// The map mesh whose physics body has that active mesh index.
Entity* MeshByActiveIndex(int16_t index)
{
    World* w = TheWorld();
    if (!w || index < 0)
        return nullptr;
    for (int i = 0; i < w->meshes.count; ++i)
    {
        WorldMesh* mesh = w->meshes.data[i];
        if (mesh && mesh->GetPO() && mesh->GetPO()->GetActiveMeshIndex() == index)
            return mesh;
    }
    return nullptr;
}

void Dump(UdpMessage* m, const char* what)
{
    m->DumpToLogfile(String(what));
    GLog.Print("%s\n", what);
}
} // namespace

bool WireNameAcceptable(const String& name)
{
    const int n = name.Len();
    if (n > 255)
        return false;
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
    if (device)
    {
        device->synchronisers.push_back(this);
        device->numberToSynchro[number] = this;
    }
}

EntitySynchro::~EntitySynchro()
{
    if (!device)
        return;
    auto it = device->numberToSynchro.find(number);
    if (it != device->numberToSynchro.end() && it->second == this)
        device->numberToSynchro.erase(it);
    auto& list = device->synchronisers;
    auto pos = std::find(list.begin(), list.end(), this);
    if (pos != list.end())
    {
        *pos = list.back();
        list.pop_back();
    }
}

void EntitySynchro::HandleDelete()
{
    if (!entity)
        return;
    const char* text = entity->GetSynchroString();
    if (text && text[0] && GScript.Initialized())
        GScript.QueueMessage("ENTITY_DELETE", "%e,%s", entity, text);
    if (device)
        device->RemoveEntityNumber(entity);
    if (World* w = TheWorld())
        w->DeleteEntityDelayed(entity);
    entity = nullptr;
}

EntityNetState* EntitySynchro::NewState(ActionFrame* frame)
{
    auto* s = new EntityNetState;
    s->entityNumber = number;
    if (frame && frame->snapshot)
        frame->snapshot->Link(s);
    return s;
}

bool EntitySynchro::WriteTransformUpdate(UdpMessage* m, ActionFrame* frame, const EntityNetState* base,
                                         const Vector& position, const Quaternion& rotation, int keyStart)
{
    EntityNetState* s = NewState(frame);
    s->position = position;
    s->rotation = rotation;
    const int flagsAt = m->GetPos();
    m->WriteByte(0);
    uint8_t flags = 0;
    const bool hadBody = base && base->bodyKind != 0;
    if (hadBody)
        flags |= 0x02;
    if (!base || hadBody || position != base->position)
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

bool EntitySynchro::ReadTransformUpdate(UdpMessage* m, ActionFrame* frame, ActionFrame* base, bool world)
{
    const EntityNetState* old = base && base->snapshot ? base->snapshot->Find(number) : nullptr;
    if (!old)
        return false; // an update needs the base state it is a delta of
    const uint8_t flags = m->ReadByte();
    if (flags & ~uint8_t(0x32))
        return false; // body records are not carried by this build
    EntityNetState* s = NewState(frame);
    s->position = old->position;
    s->rotation = old->rotation;
    if (flags & 0x10)
        s->position = m->ReadPositionOptimized();
    if (flags & 0x20)
        s->rotation = m->ReadQuaternionOptimized();
    if (m->Failed())
        return false;
    if (entity)
    {
        if ((flags & 0x02) && entity->GetPO())
            entity->RemovePhysicsObject();
        (void)world;
        if ((flags & 0x30) == 0x30)
            entity->SetPositionAndRotation(s->position, s->rotation);
        else if (flags & 0x10)
            entity->SetPosition(s->position);
        else if (flags & 0x20)
            entity->SetRotation(s->rotation);
    }
    return true;
}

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

void MeshSynchro::WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    EntityNetState* s = NewState(frame);
    m->WriteULongOptimized(Key());
    PhysicsObject* po = entity ? entity->GetPO() : nullptr;
    activeMeshIndex = po ? po->GetActiveMeshIndex() : int16_t(-1);
    m->WriteShort(activeMeshIndex);
    peer->strings.WriteString(m, entity && entity->ResourceName.AsChar() ? entity->ResourceName.AsChar() : "");
    peer->strings.WriteString(m, entity && entity->GetName().AsChar() ? entity->GetName().AsChar() : "");
    m->WriteFloat(entity ? entity->GetScale() : 1.0f);
    m->WriteULong(entity ? entity->Flags : 0);
    m->WriteByte(0); // bodies are not carried
    s->position = entity ? entity->GetWorldPosition() : Vector(0, 0, 0);
    s->rotation = entity ? entity->GetWorldRotation() : Quaternion(1, 0, 0, 0);
    m->WritePositionOptimized(s->position);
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
}

bool MeshSynchro::WriteUpdate(UdpMessage* m, NetworkPeer2*, ActionFrame* frame, const EntityNetState* base)
{
    const int keyStart = m->GetPos();
    m->WriteULongOptimized(Key());
    const Vector p = entity ? entity->GetWorldPosition() : Vector(0, 0, 0);
    const Quaternion q = entity ? entity->GetWorldRotation() : Quaternion(1, 0, 0, 0);
    return WriteTransformUpdate(m, frame, base, p, q, keyStart);
}

bool MeshSynchro::ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    const int16_t active = m->ReadShort();
    const String resource = peer->strings.ReadString(m);
    const String name = peer->strings.ReadString(m);
    const float scale = m->ReadFloat();
    const uint32_t flags = m->ReadULong();
    const uint8_t bodyKind = m->ReadByte();
    if (m->Failed() || bodyKind > kMaxBodyKind || bodyKind != 0)
        return false;
    const Vector position = m->ReadPositionOptimized();
    const Quaternion rotation = m->ReadQuaternionOptimized();
    String text;
    if (!ReadSynchroText(m, peer, text) || m->Failed())
        return false;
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
        if (!w || !WireNameAcceptable(resource) || !WireNameAcceptable(name) || !(scale > 0.0f && scale < 1.0e6f))
        {
            Dump(m, "Unable to create mesh");
            return false;
        }
        entity = w->CreateEntity(EntityKindWorldMesh, resource.AsChar(), name.AsChar(), scale, (flags & 0x80) != 0,
                                 -1);
        if (!entity)
        {
            Dump(m, "Unable to create mesh");
            return false;
        }
        w->AddEntity(entity);
        entity->Flags = flags;
        if (device)
            device->EnterEntityNumber(entity, number);
    }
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
    return true;
}

bool MeshSynchro::ReadUpdate(UdpMessage* m, NetworkPeer2*, ActionFrame* frame, ActionFrame* base)
{
    return ReadTransformUpdate(m, frame, base, true);
}

// ---------------------------------------------------------------- models

ModelSynchro::ModelSynchro(uint32_t n, NetworkDevice2* d, Entity* e) : EntitySynchro(n, d, e)
{
    if (entity)
        animationFlag = (entity->synchroState & 0x08) ? 1 : 0;
}

void ModelSynchro::WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    EntityNetState* s = NewState(frame);
    Model* model = entity && entity->Kind == EntityKindModel ? static_cast<Model*>(entity) : nullptr;
    m->WriteULongOptimized(Key());
    peer->strings.WriteString(m, entity && entity->ResourceName.AsChar() ? entity->ResourceName.AsChar() : "");
    peer->strings.WriteString(m, entity && entity->GetName().AsChar() ? entity->GetName().AsChar() : "");
    m->WriteFloat(model && model->mesh ? model->mesh->scale : (entity ? entity->GetScale() : 1.0f));
    m->WriteULong(entity ? entity->Flags : 0);
    m->WriteByte(0); // bodies are not carried
    s->position = entity ? entity->GetPosition() : Vector(0, 0, 0);
    s->rotation = entity ? entity->GetRotation() : Quaternion(1, 0, 0, 0);
    m->WritePositionOptimized(s->position);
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
    if (anim)
        WriteAnimationBlock(m, peer);
}

void ModelSynchro::WriteAnimationBlock(UdpMessage* m, NetworkPeer2* peer)
{
    Model* model = static_cast<Model*>(entity);
    AnimatedMesh* mesh = model ? model->mesh : nullptr;
    const int slots = mesh ? std::min(mesh->animations.count, 255) : 0;
    m->WriteByte(uint8_t(slots));
    for (int i = 1; i < slots; ++i)
    {
        const Animation* a = mesh->animations.data[i];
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
        m->WriteByte(uint8_t(slot));
        m->WriteULong(FloatBits(r.weight));
        m->WriteULong(FloatBits(r.timeScale));
        m->WriteByte(r.loop ? 1 : 0);
        m->WriteULong(FloatBits(r.blendTime));
        m->WriteULong(FloatBits(r.loopBlendTime));
    }
}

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
            const int id = model->LoadAnimation(name.AsChar(), load != 0, i);
            if (curve && id >= 0)
                model->SetAnimationMovementCurve(id, String("ROOOT"), 4);
        }
    }
    const int active = m->ReadByte();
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
        if ((slot != 255 && slot >= slots) || loop > 1)
            return false;
        r.loop = loop;
        if (model)
        {
            AnimatedMesh* mesh = model->mesh;
            r.animation = slot != 255 && mesh && slot < mesh->animations.count ? mesh->animations.data[slot] : nullptr;
            model->activeAnimations.Add(r);
        }
    }
    return !m->Failed();
}

bool ModelSynchro::WriteUpdate(UdpMessage* m, NetworkPeer2*, ActionFrame* frame, const EntityNetState* base)
{
    const int keyStart = m->GetPos();
    m->WriteULongOptimized(Key());
    const Vector p = entity ? entity->GetPosition() : Vector(0, 0, 0);
    const Quaternion q = entity ? entity->GetRotation() : Quaternion(1, 0, 0, 0);
    return WriteTransformUpdate(m, frame, base, p, q, keyStart);
}

bool ModelSynchro::ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame)
{
    const String resource = peer->strings.ReadString(m);
    const String name = peer->strings.ReadString(m);
    const float scale = m->ReadFloat();
    const uint32_t flags = m->ReadULong();
    const uint8_t bodyKind = m->ReadByte();
    if (m->Failed() || bodyKind > kMaxBodyKind || bodyKind != 0)
        return false;
    const Vector position = m->ReadPositionOptimized();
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
            Dump(m, "Unable to create model");
            if (anim && !ReadAnimationBlock(m, peer, false))
                return false;
            EntityNetState* s = NewState(frame);
            s->position = position;
            s->rotation = rotation;
            return !m->Failed();
        }
        w->AddEntity(entity);
        entity->Flags = flags;
        if (device)
            device->EnterEntityNumber(entity, number);
    }
    entity->SetPositionAndRotation(position, rotation);
    if (anim && !ReadAnimationBlock(m, peer, !existing))
        return false;
    if (!existing && text.Len() > 0)
    {
        entity->SetSynchroString(text.AsChar());
        if (GScript.Initialized())
            GScript.QueueMessage("ENTITY_CREATE", "%e,%s", entity, text.AsChar());
    }
    EntityNetState* s = NewState(frame);
    s->position = position;
    s->rotation = rotation;
    return true;
}

bool ModelSynchro::ReadUpdate(UdpMessage* m, NetworkPeer2*, ActionFrame* frame, ActionFrame* base)
{
    return ReadTransformUpdate(m, frame, base, false);
}

// The physics section of a save game: the engine's block with one block a
// level world. A world block holds what a level rebuilt from its files
// cannot know; the bodies of ordinary entities travel with their entities.
#include <cmath>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Entity.h"
#include "Entities/RecordIO.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/CollisionGroups.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// LoadPhysics tests this mark first, and LoadWorld tests the other one at the start of its block,
// so a reader that lost its place stops there.
constexpr uint16_t EngineMagic = 0x5E47;
constexpr uint16_t WorldMagic = 0x5E50;
// Bytes of one settings record: group, callbacks byte, seven floats.
constexpr int64_t SettingsBytes = 4 + 1 + 7 * 4;
// Bytes of one static record: group, flags, two bytes, lifetime.
constexpr int64_t StaticBytes = 1 + 4 + 1 + 1 + 4;

bool Refuse(char const* why)
{
    ReportRefusal("ERROR: Save game: the physics world block %s\n", why);
    return false;
}

bool Finite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Searches by id because an id stops matching its position as soon as a removal moves the last
// record into a gap. The pointer is good only until the list changes.
ActiveMesh* FindActiveMesh(HavokWorld& w, int32_t id)
{
    for (ActiveMesh& m : w.activeMeshes)
        if (m.index == id)
            return &m;
    return nullptr;
}

void WriteQuat(GFile* f, const Quaternion& q)
{
    Record::Write(f, q.x);
    Record::Write(f, q.y);
    Record::Write(f, q.z);
    Record::Write(f, q.w);
}

bool ReadQuat(GFile* f, Quaternion& q)
{
    return Record::Read(f, q.x) && Record::Read(f, q.y) && Record::Read(f, q.z) && Record::Read(f, q.w);
}
} // namespace

// ---------------------------------------------------------------- world block

bool HavokWorld::SaveWorld(GFile* f)
{
    // Four sections follow in a fixed order: group settings, static bodies, level objects, active
    // meshes. The fields carry no names, so LoadWorld must read the same ones in the same order.
    if (!Record::Write(f, WorldMagic))
        return false;
    const int32_t settings = int32_t(activationSettings.size());
    Record::Write(f, settings);
    for (const auto& [group, a] : activationSettings) // ascending group ids
    {
        Record::Write(f, int32_t(group));
        Record::Write(f, uint8_t(a.callbacks ? 1 : 0));
        // This is the order of the file, not of the struct: maxMass comes first and removeTime
        // last, as LoadWorld reads them.
        for (float v : {a.maxMass, a.interval, a.minMass, a.minSpeed, a.chancePercent, a.removeTimeRandom,
                        a.removeTime})
            Record::Write(f, v);
    }

    Record::Write(f, int32_t(staticMeshes.size()));
    // Written in list order with no id: the n-th record belongs to the n-th body of the rebuilt
    // level, which is why the load insists on equal counts.
    for (kit::Body* b : staticMeshes)
    {
        // Property 1 of a body holds its entity. For a body without one, the flags, both marks and
        // the lifetime are written as zeros to keep the record at its fixed 11 bytes.
        Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
        Record::Write(f, uint8_t(FilterGroup(kit::GetFilter(b))));
        Record::Write(f, e ? e->Flags : 0u);
        Record::Write(f, uint8_t(e && kit::GetWorld(b) ? 1 : 0));
        Record::Write(f, uint8_t(e && e->world ? 1 : 0));
        Record::Write(f, e ? e->timeToDie : 0.0f);
    }

    Record::Write(f, int32_t(activeMeshObjects.size()));
    for (PhysicsObject* po : activeMeshObjects)
    {
        Entity* e = po ? po->GetEntity() : nullptr;
        // A lost object or entity leaves just this 0 byte. Its place in the list still counts, so
        // the objects after it keep their positions.
        Record::Write(f, uint8_t(e ? 1 : 0));
        if (!e)
            continue;
        const kit::Vec3 p = po->havokObject->body ? kit::GetPosition(po->havokObject->body) : kit::Vec3{};
        Record::Write(f, p.x);
        Record::Write(f, p.y);
        Record::Write(f, p.z);
        WriteQuat(f, po->GetRotQuaternion());
        Record::Write(f, e->GetPosition());
        WriteQuat(f, e->GetRotation());
        if (!po->SavePO(f))
            return false;
        Record::Write(f, e->Flags);
        Record::Write(f, e->timeToDie);
    }

    // Which of the ids the level was built with still stand.
    std::vector<int> position(size_t(std::max(initialActiveMeshCount, 0)), -1);
    // Turns the list around to give a position for each id. With three ids at the start and a list
    // now holding 2 and 0, position becomes 1, -1, 0 and the marks written below are 1, 0, 1.
    for (size_t i = 0; i < activeMeshes.size(); ++i)
        if (activeMeshes[i].index >= 0 && activeMeshes[i].index < initialActiveMeshCount)
            position[size_t(activeMeshes[i].index)] = int(i);
    Record::Write(f, initialActiveMeshCount);
    for (int32_t id = 0; id < initialActiveMeshCount; ++id)
    {
        const int at = position[size_t(id)];
        Record::Write(f, uint8_t(at >= 0 ? 1 : 0));
        if (at < 0)
            continue;
        const ActiveMesh& m = activeMeshes[size_t(at)];
        Record::Write(f, id);
        Record::Write(f, uint8_t((m.flags & ActiveMesh::Disabled) ? 1 : 0));
        Record::Write(f, uint8_t((m.flags & ActiveMesh::NoRecurrentActivation) ? 1 : 0));
        Record::Write(f, m.timeToRemove);
    }
    return true;
}

// Applies the sections as it reads them and matches records to the rebuilt level by order, so the
// level must be built first. Entities that are in no world join current, and pieces the save no
// longer had are deleted through it; when it is null those steps are left out.
bool HavokWorld::LoadWorld(GFile* f, World* current)
{
    uint16_t magic = 0;
    if (!Record::Read(f, magic) || magic != WorldMagic)
        return Refuse("has a wrong magic");

    // Group settings: at most one a group id.
    int32_t settings = 0;
    // The key is one byte, so there can be at most 256 groups. A record takes 33 bytes: a count of
    // 10 needs 330 bytes left, and a damaged count is caught before the loop.
    if (!Record::Read(f, settings) || settings < 0 || settings > 256 ||
        settings * SettingsBytes > Record::Remaining(f))
        return Refuse("has group settings that do not fit");
    // Gathered aside and moved in after the last record, so a refused settings section leaves the
    // present settings as they were.
    std::map<uint8_t, ActivationSettings> read;
    for (int32_t i = 0; i < settings; ++i)
    {
        int32_t group = 0;
        uint8_t callbacks = 0;
        ActivationSettings a;
        if (!(Record::Read(f, group) && Record::Read(f, callbacks) && Record::Read(f, a.maxMass) &&
              Record::Read(f, a.interval) && Record::Read(f, a.minMass) && Record::Read(f, a.minSpeed) &&
              Record::Read(f, a.chancePercent) && Record::Read(f, a.removeTimeRandom) &&
              Record::Read(f, a.removeTime)))
            return Refuse("is cut short");
        if (!Finite({a.maxMass, a.interval, a.minMass, a.minSpeed, a.chancePercent, a.removeTimeRandom,
                     a.removeTime}))
            return Refuse("holds a group setting that is not a number");
        a.callbacks = callbacks != 0;
        // Only the low byte names the group, so 259 becomes 3. Of two records for one group the
        // later wins.
        read[uint8_t(group & 0xFF)] = a;
    }
    activationSettings = std::move(read);

    // The rebuilt level must hold the bodies the save was made with.
    int32_t statics = 0;
    if (!Record::Read(f, statics) || statics != int32_t(staticMeshes.size()))
        return Refuse("lists other static bodies than the level holds");
    if (int64_t(statics) * StaticBytes > Record::Remaining(f))
        return Refuse("is cut short");
    for (kit::Body* b : staticMeshes)
    {
        uint8_t group = 0, inWorld = 0, registered = 0;
        uint32_t flags = 0;
        float lifetime = 0;
        if (!(Record::Read(f, group) && Record::Read(f, flags) && Record::Read(f, inWorld) &&
              Record::Read(f, registered) && Record::Read(f, lifetime)))
            return Refuse("is cut short");
        if (!Finite({lifetime}))
            return Refuse("holds a lifetime that is not a number");
        Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
        // A body of no entity (a scene body) keeps its state: its record
        // carries none.
        if (!e)
            continue;
        e->Flags = flags;
        if (!inWorld && kit::GetWorld(b))
            kit::RemoveBody(kit::GetWorld(b), b);
        // The low five bits of the filter are the group and the rest is kept: a filter of 0xE3
        // with saved group 7 becomes 0xE7.
        if (FilterGroup(kit::GetFilter(b)) != (group & 31u))
            kit::SetFilter(b, (kit::GetFilter(b) & ~31u) | (group & 31u));
        if (!registered && e->world)
            e->world->RemoveEntity(e);
        e->timeToDie = lifetime;
        // Set after the saved flags were copied in, so this bit is on whatever the save held.
        e->Flags |= 0x10;
    }

    int32_t objects = 0;
    if (!Record::Read(f, objects) || objects != int32_t(activeMeshObjects.size()))
        return Refuse("lists other level objects than the level holds");
    for (size_t i = 0; i < activeMeshObjects.size(); ++i)
    {
        PhysicsObject* po = activeMeshObjects[i];
        Entity* e = po ? po->GetEntity() : nullptr;
        uint8_t present = 0;
        if (!Record::Read(f, present))
            return Refuse("is cut short");
        // The save had lost this object, so the rebuilt one must go too. Its record ends here, and
        // reading on would eat into the next.
        if (!present)
        {
            if (e)
            {
                e->timeToDie = 0.0f; // goes at the world's next tick
                // A piece the level keeps out of its list (one of a mesh
                // that never broke) is not reached by that tick: the level
                // deletes it with the others it was asked to.
                if (!e->world && current && current->GetEntityByIndex(e->Id) == e)
                    current->DeleteEntityDelayed(e);
            }
            continue;
        }
        // The length of the record depends on what LoadPO reads, so without an object's entity it
        // cannot simply be skipped.
        if (!e)
            return Refuse("names a level object the level lost");
        Vector bodyPos, entityPos;
        Quaternion bodyRot, entityRot;
        int32_t kind = 0;
        float size = 0;
        if (!(Record::Read(f, bodyPos) && ReadQuat(f, bodyRot) && Record::Read(f, entityPos) &&
              ReadQuat(f, entityRot) && Record::Read(f, kind) && Record::Read(f, size)))
            return Refuse("is cut short");
        if (!Finite({bodyPos.x, bodyPos.y, bodyPos.z, bodyRot.x, bodyRot.y, bodyRot.z, bodyRot.w, entityPos.x,
                     entityPos.y, entityPos.z, entityRot.x, entityRot.y, entityRot.z, entityRot.w}))
            return Refuse("holds a placement that is not a number");
        // This is the squared length, so the limit of 1e-6 stands for a length of 0.001. A unit
        // rotation gives 1; four zeros give 0 and are refused.
        const float bodyLen = bodyRot.x * bodyRot.x + bodyRot.y * bodyRot.y + bodyRot.z * bodyRot.z + bodyRot.w * bodyRot.w;
        if (!(bodyLen > 1e-6f))
            return Refuse("holds a rotation of no length");
        kit::Body* b = po->havokObject->body;
        if (b)
        {
            kit::World* in = kit::GetWorld(b);
            if (in && !kit::IsActive(b))
                kit::Activate(b);
            // A fixed body inside the world stays where the level put it; one that can move, or is
            // outside the world, takes the saved position.
            if (!(kit::GetMotion(b) == kit::Motion::Fixed && in))
                kit::SetPosition(b, kit::Vec3{bodyPos.x, bodyPos.y, bodyPos.z});
        }
        po->SetRotQuaternion(bodyRot);
        e->SetPosition(entityPos);
        e->SetRotation(entityRot);
        if (!po->LoadPO(f))
            return Refuse("holds a level object record that cannot be read");
        uint32_t flags = 0;
        float lifetime = 0;
        if (!Record::Read(f, flags) || !Record::Read(f, lifetime))
            return Refuse("is cut short");
        if (!Finite({lifetime}))
            return Refuse("holds a lifetime that is not a number");
        e->Flags = flags;
        e->timeToDie = lifetime;
        // An entity the rebuilt level keeps outside its list joins here, so that the world's tick
        // reaches it and its lifetime counts.
        if (!e->world && current)
            current->AddEntity(e);
    }

    int32_t ids = 0;
    if (!Record::Read(f, ids) || ids != initialActiveMeshCount)
        return Refuse("lists other active meshes than the level holds");
    // Only ids are noted here. The list keeps its length until the last record has been read, so a
    // refused record leaves no mesh removed.
    std::vector<int32_t> gone;
    for (int32_t id = 0; id < ids; ++id)
    {
        uint8_t present = 0;
        if (!Record::Read(f, present))
            return Refuse("is cut short");
        if (!present)
        {
            gone.push_back(id);
            continue;
        }
        int32_t saved = 0;
        uint8_t disabled = 0, noRecurrent = 0;
        float timeToRemove = 0;
        if (!(Record::Read(f, saved) && Record::Read(f, disabled) && Record::Read(f, noRecurrent) &&
              Record::Read(f, timeToRemove)))
            return Refuse("is cut short");
        if (saved != id || !Finite({timeToRemove}))
            return Refuse("holds a damaged active mesh record");
        // The record of that id (on a freshly rebuilt level it stands at
        // that position).
        ActiveMesh* m = FindActiveMesh(*this, id);
        // The record has been read in full by now, so passing over it keeps the file in step.
        if (!m)
            continue;
        // Both bits are cleared, then set from the file, and other bits stay. Flags 0x05 with
        // disabled 0 and noRecurrent 1 become 0x04, then 0x06.
        m->flags = uint8_t((m->flags & ~(ActiveMesh::Disabled | ActiveMesh::NoRecurrentActivation)) |
                           (disabled ? ActiveMesh::Disabled : 0) | (noRecurrent ? ActiveMesh::NoRecurrentActivation : 0));
        m->timeToRemove = timeToRemove;
    }
    // Meshes gone before the save leave the list, from the last id down:
    // the last record moves into the place of each.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        if (ActiveMesh* m = FindActiveMesh(*this, *it))
        {
            *m = std::move(activeMeshes.back());
            // With ids 0 to 3 in the list and 1 and 3 gone, 3 drops off the end, then 2 moves into
            // the place of 1, leaving 0, 2.
            activeMeshes.pop_back();
        }

    // Contacts and islands settle before the first frame.
    for (int i = 0; i < 49; ++i)
        StepKit(0.00001f);
    return true;
}

// ---------------------------------------------------------------- facades

bool PhysicsWorld::SavePhysicsWorld(GFile* file) { return havokWorld->SaveWorld(file); }

// The engine's running level takes precedence over this object's own world pointer; LoadWorld adds
// entities to it and deletes them through it.
bool PhysicsWorld::LoadPhysicsWorld(GFile* file)
{
    World* current = GEngine && GEngine->world ? GEngine->world : world;
    return havokWorld->LoadWorld(file, current);
}

bool PhysicsEngine::SavePhysics(GFile* file)
{
    if (!Record::Write(file, EngineMagic))
        return false;
    Record::Write(file, int32_t(worlds.count));
    for (int i = 0; i < worlds.count; ++i)
        if (!worlds.data[i]->SavePhysicsWorld(file))
            return false;
    Record::Write(file, PlayerMove.PlayerSpeed);
    Record::Write(file, PlayerMove.JumpStrength);
    return true;
}

// Restores worlds by position, the first block into the first world, and stops at the first
// failure. The movement values change only when the blocks and both numbers could be read.
bool PhysicsEngine::LoadPhysics(GFile* file)
{
    uint16_t magic = 0;
    if (!Record::Read(file, magic) || magic != EngineMagic)
    {
        ReportRefusal("ERROR: Save game: the physics block has a wrong magic\n");
        return false;
    }
    int32_t count = 0;
    // Fewer worlds than the game holds are accepted: with 2 saved and 3 present, the third is left
    // untouched. More are refused, since the loop would index past the list.
    if (!Record::Read(file, count) || count < 0 || count > worlds.count)
    {
        ReportRefusal("ERROR: Save game: the physics block lists %d worlds, the game holds %d\n", count, worlds.count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!worlds.data[i]->LoadPhysicsWorld(file))
            return false;
    float speed = 0, jump = 0;
    // Both values are read into locals first, so a bad second one does not leave the first
    // applied.
    if (!Record::Read(file, speed) || !Record::Read(file, jump) || !Finite({speed, jump}))
    {
        ReportRefusal("ERROR: Save game: the physics block's movement values are cut short or not numbers\n");
        return false;
    }
    PlayerMove.PlayerSpeed = speed;
    PlayerMove.JumpStrength = jump;
    return true;
}

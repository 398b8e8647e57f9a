// The world's blocks of a save game: glass panes, run-time entities, portal
// and anti-portal states, death-zone states.
#include <typeinfo>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Entity.h"
#include "Entities/RecordIO.h"
#include "Physics/PhysicsObject.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// Counts of the state blocks never exceed what a loaded level can hold.
bool ReadStates(GFile* file, uint32_t& count, DynamicArray<uint8_t>& states)
{
    if (!Record::ReadCount(file, count, 1))
        return false;
    states.Resize(static_cast<int>(count));
    return Record::ReadBytes(file, states.data, count);
}
} // namespace

// ---------------------------------------------------------------- glass

bool World::SaveGlasses(GFile* file)
{
    if (!Record::Write(file, uint32_t(glasses.count)))
        return false;
    for (int i = 0; i < glasses.count; ++i)
        if (!glasses.data[i]->Save(file))
            return false;
    return true;
}

// A save lists at most the panes of the level, and each record needs at
// least its fixed part. A pane that fails is whole again, and so is every
// pane this block loaded before it.
bool World::LoadGlasses(GFile* file)
{
    constexpr int64_t kMinPaneBytes = 2 + 4 + 1 + 1 + 4 + 1 + 12 + 4 + 12 + 4 + 1;
    uint32_t count = 0;
    if (!Record::Read(file, count))
        return false;
    if (count > uint32_t(glasses.count))
    {
        ReportRefusal("ERROR: Save game: %u glass panes, the level has %d\n", count, glasses.count);
        return false;
    }
    if (int64_t(count) * kMinPaneBytes > Record::Remaining(file))
    {
        ReportRefusal("ERROR: Save game: %u glass panes do not fit the block\n", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!glasses.data[i]->Load(file))
        {
            ReportRefusal("ERROR: Save game: glass pane %u cannot be restored\n", i);
            for (uint32_t k = 0; k < i; ++k)
                glasses.data[k]->MakeWhole();
            return false;
        }
    return true;
}

bool World::IsGlassPiece(const Entity* e) const
{
    if (e->Kind != EntityKindWorldMesh)
        return false;
    for (int i = 0; i < glasses.count; ++i)
        if (glasses.data[i]->HoldsPiece(static_cast<const WorldMesh*>(e)))
            return true;
    return false;
}

// ---------------------------------------------------------------- entities

bool World::IsSavedEntity(const Entity* e) const
{
    switch (e->Kind)
    {
    case EntityKindLight:
    case EntityKindParticleEffect:
    case EntityKindModel:
    case EntityKindBillboard:
    case EntityKindTrail:
    case EntityKindSound:
        return true;
    case EntityKindDecal:
        return !(e->ResourceName == String("shadow"));
    case EntityKindWorldMesh:
    {
        // A mesh that came with the level (from its ".miw" or from its
        // object package: both number their meshes) comes back with it.
        // Object-package meshes hold no package index here, so the number
        // tells them from meshes made while the game runs.
        // The pieces of a pane come with its record in the glass block.
        const WorldMesh* m = static_cast<const WorldMesh*>(e);
        return m->packageIndex == -1 && m->meshNumber == 0xFFFF && (!e->GetPO() || !e->GetPO()->GetGlass()) &&
               !IsGlassPiece(e);
    }
    default:
        return false;
    }
}

bool World::SaveEntities(GFile* file)
{
    if (!Record::Write(file, EntityBlockMagic))
        return false;
    const uint8_t flags[3] = {demonFX, superDemonFX, ghostsFX};
    if (!Record::WriteBytes(file, flags, 3))
        return false;
    uint32_t count = 0;
    for (int i = 1; i < entities.count; ++i)
        if (Entity* e = entities.data[i])
            if (IsSavedEntity(e))
            {
                // A kind whose class is still the plain stand-in has no
                // record of its own: saving it would lose it.
                if (typeid(*e) == typeid(Entity))
                {
                    GLog.Print("Save game: entity %d of kind %d cannot be saved yet\n", e->Id, e->Kind);
                    return false;
                }
                ++count;
            }
    if (!Record::Write(file, count))
        return false;
    for (int i = 1; i < entities.count; ++i)
    {
        Entity* e = entities.data[i];
        if (!e || !IsSavedEntity(e))
            continue;
        if (!e->SaveEntity(file))
            return false;
        const uint8_t inWorld = e->world ? 1 : 0;
        if (!Record::Write(file, inWorld))
            return false;
    }
    return true;
}

bool World::LoadEntities(GFile* file)
{
    uint16_t magic = 0;
    if (!Record::Read(file, magic) || magic != EntityBlockMagic)
        return false;
    uint8_t flags[3] = {0, 0, 0};
    uint32_t count = 0;
    if (!Record::ReadBytes(file, flags, 3) || !Record::Read(file, count))
        return false;
    // Each entry needs at least its header and the common record.
    if (count > static_cast<uint64_t>(Record::Remaining(file)) / 16)
    {
        ReportRefusal("ERROR: Save game: %u entities do not fit the block\n", count);
        return false;
    }

    DynamicArray<Entity*> made;
    bool ok = true;
    // A model record may pin the camera; a failed block gives the pin back.
    Entity* const oldPinned = pinnedModel;
    const int32_t oldJoint = pinnedJoint;
    const float oldOffset[3] = {pinOffset[0], pinOffset[1], pinOffset[2]};
    loadingEntities = true;
    for (uint32_t i = 0; i < count && ok; ++i)
    {
        EntityCreationHeader header;
        if (!header.Read(file))
        {
            ok = false;
            break;
        }
        Entity* e = CreateEntity(header.kind, header.resourceName.Len() ? header.resourceName.AsChar() : nullptr,
                                 header.name.Len() ? header.name.AsChar() : nullptr, header.scale,
                                 header.centred != 0, -1);
        if (!e)
        {
            ReportRefusal("ERROR: Save game: an entity of kind %d (%s) cannot be made\n", header.kind,
                       header.name.Len() ? header.name.AsChar() : "");
            ok = false;
            break;
        }
        made.Add(e);
        uint8_t inWorld = 0;
        if (!e->LoadEntity(file) || !Record::Read(file, inWorld))
        {
            ok = false;
            break;
        }
        // Saved entities come from the entity table: each has an id.
        if (e->Id <= 0)
        {
            ReportRefusal("ERROR: Save game: an entity record without an id\n");
            ok = false;
            break;
        }
        if (inWorld)
            AddEntity(e);
    }
    loadingEntities = false;

    if (!ok)
    {
        // Nothing half-restored stays: the entities this load made go.
        for (int i = made.count - 1; i >= 0; --i)
        {
            Entity* e = made.data[i];
            e->lightCount = 0;
            if (e->Id > 0 && e->Id < entities.count && entities.data[e->Id] != e)
                e->Id = 0; // a refused id must not free another's slot
            DeleteEntity(e);
        }
        if (!oldPinned || GetEntityByIndex(oldPinned->Id) == oldPinned)
            PinCamera2Model(oldPinned, oldJoint, oldOffset[0], oldOffset[1], oldOffset[2]);
        return false;
    }

    demonFX = flags[0] != 0;
    superDemonFX = flags[1] != 0;
    ghostsFX = flags[2] != 0;
    for (int i = 0; i < made.count; ++i)
    {
        Entity* child = made.data[i];
        const int parentId = child->lightCount;
        child->lightCount = 0;
        if (parentId != 0)
            if (Entity* parent = GetEntityByIndex(parentId))
                parent->RegisterChild(child, child->followParent, child->parentJoint);
        child->UpdateTransform(true);
    }
    return true;
}

// ---------------------------------------------------------------- portals and zones

bool World::SavePortalState(GFile* file)
{
    uint32_t n = static_cast<uint32_t>(portals.count);
    bool ok = Record::Write(file, n);
    for (int i = 0; i < portals.count && ok; ++i)
    {
        const uint8_t off = portals.data[i]->IsEnabled() ? 0 : 1;
        ok = Record::Write(file, off);
    }
    n = static_cast<uint32_t>(antiPortals.count);
    ok = ok && Record::Write(file, n);
    for (int i = 0; i < antiPortals.count && ok; ++i)
    {
        const uint8_t off = antiPortals.data[i]->Disabled ? 1 : 0;
        ok = Record::Write(file, off);
    }
    return ok;
}

bool World::LoadPortalState(GFile* file)
{
    uint32_t nPortals = 0, nAnti = 0;
    DynamicArray<uint8_t> portalStates, antiStates;
    if (!ReadStates(file, nPortals, portalStates))
        return false;
    if (nPortals > static_cast<uint32_t>(portals.count))
    {
        ReportRefusal("ERROR: Save game: %u portal states, the level has %d portals\n", nPortals, portals.count);
        return false;
    }
    if (!ReadStates(file, nAnti, antiStates))
        return false;
    if (nAnti != static_cast<uint32_t>(antiPortals.count))
    {
        ReportRefusal("ERROR: Save game: %u anti-portal states, the level has %d anti-portals\n", nAnti, antiPortals.count);
        return false;
    }
    // Applied only once the whole block fits.
    for (uint32_t i = 0; i < nPortals; ++i)
    {
        if (portalStates.data[i])
            portals.data[i]->Flags |= Portal::FlagDisabled;
        else
            portals.data[i]->Flags &= static_cast<uint8_t>(~Portal::FlagDisabled);
    }
    for (uint32_t i = 0; i < nAnti; ++i)
        antiPortals.data[i]->Disabled = antiStates.data[i] != 0;
    return true;
}

bool World::SaveZoneState(GFile* file)
{
    const uint32_t n = static_cast<uint32_t>(deathZones.count);
    bool ok = Record::Write(file, n);
    for (int i = 0; i < deathZones.count && ok; ++i)
    {
        const uint8_t on = deathZones.data[i]->IsEnabled() ? 1 : 0;
        ok = Record::Write(file, on);
    }
    return ok;
}

bool World::LoadZoneState(GFile* file)
{
    uint32_t n = 0;
    DynamicArray<uint8_t> states;
    if (!ReadStates(file, n, states))
        return false;
    if (n > static_cast<uint32_t>(deathZones.count))
    {
        ReportRefusal("ERROR: Save game: %u death-zone states, the level has %d death zones\n", n, deathZones.count);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        deathZones.data[i]->SetEnabled(states.data[i] != 0);
    return true;
}

// Entity references of messages: the network number, or for a map mesh
// without one its load number with bit 31 set, or FFFFFFFF for none.

#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

void UdpMessage::WriteEntityPtr(Entity* entity)
{
    NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
    uint32_t word = net && entity ? net->GetEntityNumber(entity) : 0xFFFFFFFFu;
    if (word == 0xFFFFFFFFu && entity && entity->Kind == EntityKindWorldMesh)
        word = 0x80000000u | static_cast<WorldMesh*>(entity)->meshNumber;
    WriteULong(word);
}

Entity* UdpMessage::ReadEntityPtr()
{
    const uint32_t word = ReadULong();
    if (Failed())
        return nullptr;
    if (!(word & 0x80000000u))
    {
        NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
        return net ? net->GetEntityFromNumber(word) : nullptr;
    }
    const uint16_t load = uint16_t(word & 0xFFFF);
    World* w = GEngine ? GEngine->world : nullptr;
    if (load == 0xFFFF || !w)
        return nullptr;
    // A broken pane has left the mesh table but still answers to its load
    // number: the panes are searched first, then the mesh table.
    for (int i = 0; i < w->glasses.count; ++i)
        if (Glass* g = w->glasses.data[i]; g && g->pane && g->pane->meshNumber == load)
            return g->pane;
    for (int i = 0; i < w->meshes.count; ++i)
        if (WorldMesh* m = w->meshes.data[i])
            if (m->meshNumber == load)
                return m;
    return nullptr;
}

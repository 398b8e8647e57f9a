#include "World/World.h"

#include "Entities/Entity.h"

World::World()
{
    entities.Add(nullptr); // ids start at 1
}

World::~World()
{
    for (int i = 0; i < entities.count; ++i)
        delete entities.data[i];
}

void World::Tick(float) {}

void World::DeleteDelayedEntities()
{
    for (int i = 0; i < delayedDeletes.count; ++i)
        DeleteEntity(delayedDeletes.data[i]);
    delayedDeletes.Clear();
}

void World::Release(char const*)
{
    DeleteDelayedEntities();
    for (int i = 1; i < entities.count; ++i)
        if (entities.data[i])
            DeleteEntity(entities.data[i]);
}

Entity* World::CreateEntity(int kind, char const*, char const*, float, bool, int)
{
    if (kind < EntityKindPlain || kind > EntityKindSound)
        return nullptr;
    Entity* entity = new Entity(kind);
    entity->Id = entities.Add(entity);
    return entity;
}

void World::AddEntity(Entity* entity)
{
    if (!entity)
        return;
    for (Entity* e = firstEntity; e; e = e->Next)
        if (e == entity)
            return;
    if (entity->Id <= 0)
        entity->Id = entities.Add(entity);
    entity->Next = firstEntity;
    firstEntity = entity;
}

void World::DeleteEntityDelayed(Entity* entity)
{
    if (entity)
        delayedDeletes.AddUnique(entity);
}

Entity* World::GetEntityByIndex(int index, int) const
{
    return index > 0 && index < entities.count ? entities.data[index] : nullptr;
}

void World::DeleteEntity(Entity* entity)
{
    if (!entity)
        return;
    for (Entity** link = &firstEntity; *link; link = &(*link)->Next)
        if (*link == entity)
        {
            *link = entity->Next;
            break;
        }
    if (entity->Id > 0 && entity->Id < entities.count && entities.data[entity->Id] == entity)
        entities.data[entity->Id] = nullptr;
    if (pinnedModel == entity)
        PinCamera2Model(nullptr, -1, 0, 0, 0);
    delete entity;
}

// The sections are empty until the world keeps state of its own.
bool World::SaveGlasses(GFile*) { return true; }
bool World::LoadGlasses(GFile*) { return true; }
bool World::SaveEntities(GFile*) { return true; }
bool World::LoadEntities(GFile*) { return true; }
bool World::SavePortalState(GFile*) { return true; }
bool World::LoadPortalState(GFile*) { return true; }
bool World::SaveZoneState(GFile*) { return true; }
bool World::LoadZoneState(GFile*) { return true; }

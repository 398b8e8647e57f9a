#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"
#include "Navigation/Pathfinder2.h"

class Entity;
class GFile;
class PhysicsWorld;
class Viewport;

// The world of the loaded level: the entity registry, the map's meshes,
// zones and portals, and its physics world (null before a level loads).
//
// The entity table is indexed by entity id, which is also the entity's
// script handle: slot 0 is never used, new entities are appended, and a
// deleted entity leaves its slot empty. The world owns its entities.
class World
{
public:
    World();
    virtual ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Per-frame world update.
    virtual void Tick(float dt);
    // Deletes the entities queued with DeleteEntityDelayed.
    virtual void DeleteDelayedEntities();
    // Releases the loaded level; nextMap names the map that comes next.
    virtual void Release(char const* nextMap);

    // A new entity of the kind, entered in the entity table; null when the
    // kind is not one the world makes.
    virtual Entity* CreateEntity(int kind, char const* resourceName, char const* name, float scale, bool centre,
                                 int renderPass);
    // Links the entity into the live list (once) and gives it an id when it
    // has none.
    virtual void AddEntity(Entity* entity);
    // Queues the entity for deletion at the end of the frame.
    void DeleteEntityDelayed(Entity* entity);
    // The entity in that slot, null for 0, an empty slot or beyond the table.
    Entity* GetEntityByIndex(int index, int = 0) const;

    // The world's sections of a save game.
    virtual bool SaveGlasses(GFile* file);
    virtual bool LoadGlasses(GFile* file);
    virtual bool SaveEntities(GFile* file);
    virtual bool LoadEntities(GFile* file);
    virtual bool SavePortalState(GFile* file);
    virtual bool LoadPortalState(GFile* file);
    virtual bool SaveZoneState(GFile* file);
    virtual bool LoadZoneState(GFile* file);

    // The camera pin: a model entity, a joint (-1 none) and an offset in
    // the joint's frame. While a model is pinned with a joint, the world's
    // tick is to place the active camera there; that needs the models'
    // skeletons, so for now the pin is kept and reported and moves no
    // camera. A deleted entity unpins itself.
    void PinCamera2Model(Entity* model, int joint, float x, float y, float z)
    {
        pinnedModel = model;
        pinnedJoint = joint;
        pinOffset[0] = x;
        pinOffset[1] = y;
        pinOffset[2] = z;
    }
    bool IsCameraPinned() const { return pinnedModel && pinnedJoint != -1; }
    Entity* pinnedModel = nullptr;
    int32_t pinnedJoint = -1;
    float pinOffset[3] = {0, 0, 0};

    DynamicArray<Entity*> entities; // by id; slot 0 unused
    Entity* firstEntity = nullptr;  // live entities
    DynamicArray<Entity*> delayedDeletes;
    PhysicsWorld* physicsWorld = nullptr;
    Viewport* viewport = nullptr; // the active view's main viewport
    Pathfinder2 pathfinder2;
    String MapFileName;
    String MapName;
    String LevelName;
    float WorldScale = 1.0f;
    bool InLoadingScreen = false;
    int32_t FrameCounter = 0;

private:
    void DeleteEntity(Entity* entity);
};

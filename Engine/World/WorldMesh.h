#pragma once

#include "Entities/Entity.h"

// A static or active mesh of the level's geometry.
class WorldMesh : public Entity
{
public:
    WorldMesh() : Entity(EntityKindWorldMesh) {}
    char const* GetClassNameA() const override { return "WorldMesh"; }
};

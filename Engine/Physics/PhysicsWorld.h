#pragma once

class World;

// The physics world of one level.
class PhysicsWorld
{
public:
    explicit PhysicsWorld(World* owner) : world(owner) {}
    virtual ~PhysicsWorld() = default;

    // Copies the results of the last step to the entities.
    virtual void UpdateEntities(unsigned long flags);
    // Steps the world by dt seconds.
    virtual void Step(float dt);
    // Gives the world's meshes their static collision (World::Init): each
    // mesh of World::meshes not flagged "noclip" (water excepted) collides
    // with the triangles of its vertices and list indices.
    virtual void ReloadWorld();
    // Takes every static-mesh body out of the simulation (level release).
    virtual void ReleaseStaticMeshes();

    World* world;
    float MassScale = 1.0f;
    float Friction = 0.5f;
    float Restitution = 0.5f;
    bool Started = false;
};

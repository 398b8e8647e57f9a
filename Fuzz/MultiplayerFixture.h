// The world of the multiplayer fuzz targets: a network-state physics world
// with a floor, a step, a wall and an idle pawn and a group-6 body (so casts
// have partners of every kind), and a clock the input moves.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <vector>

#include "Entities/Entity.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

namespace fuzz
{
// Builds a physics world of boxes with one idle pawn, then gives its clock, ladder test and frame
// counter to the pawn and missile controllers as static callbacks. Fuzz targets reach it through
// World() and move time themselves. NewPawn and Drop keep the entity list in step with the pawns.
// Bodies, entities and both counters carry over from one input to the next.
struct MultiplayerWorld
{
    PhysicsEngine engine;
    PhysicsWorld* world = nullptr;
    std::vector<Entity*> entities;
    uint32_t now = 1000, frame = 1;

    MultiplayerWorld()
    {
        engine.stateWithoutEngine = 4;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        world->Start(true);
        // Centre and half extents: the floor's top is at -1 + 1 = 0, the step's at 0.25 + 0.25 =
        // 0.5.
        Box(kit::Vec3{0, -1, 0}, kit::Vec3{50, 1, 50}, 1);
        Box(kit::Vec3{0, 0.25f, 5}, kit::Vec3{2, 0.25f, 1}, 1);
        Box(kit::Vec3{4, 1, 0}, kit::Vec3{0.5f, 1, 4}, 1);
        Box(kit::Vec3{-3, 0.5f, 2}, kit::Vec3{0.5f, 0.5f, 0.5f}, 6);
        Box(kit::Vec3{-3, 0.5f, -2}, kit::Vec3{1, 0.2f, 1}, 3, kit::Motion::Keyframed);
        PhysicsObject* idle = NewPawn(Vector(2, 0, 2));
        PlayerInput in;
        in.msec = 10;
        idle->MultiPlayerActionNonPhysic(&in, true, false);
        // The callbacks capture this and read the members at each call, so the fixture must stay
        // at its address while they are set.
        PawnController::clock = [this] { return now; };
        // Bounds are strict and z is ignored: x = -9, y = 2 is on the ladder, x = -8 is not.
        PawnController::ladderQuery = [](const Vector& p) { return p.x < -8 && p.x > -10 && p.y < 6; };
        MPMissileController::worldFrame = [this] { return frame; };
    }
    void Box(kit::Vec3 c, kit::Vec3 h, int group, kit::Motion motion = kit::Motion::Fixed)
    {
        kit::BodyDesc d;
        d.shape = kit::CreateBox(h);
        d.motion = motion;
        d.filter = uint32_t(group);
        kit::Body* b = kit::CreateBody(d);
        kit::Release(d.shape);
        kit::SetPosition(b, c);
        kit::AddBody(world->havokWorld->kitWorld, b);
    }
    PhysicsObject* NewPawn(Vector feet)
    {
        Entity* e = new Entity;
        e->Position = feet;
        e->PO[0] = world->CreatePhysicsObject(feet, Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
        entities.push_back(e);
        return e->PO[0];
    }
    // Finds the pawn's entity by its first slot; an object not listed is left alone.
    void Drop(PhysicsObject* po)
    {
        for (size_t i = 0; i < entities.size(); ++i)
            if (entities[i]->PO[0] == po)
            {
                delete po;
                // Cleared before the entity is deleted, so that it holds no dangling pointer.
                entities[i]->PO[0] = nullptr;
                delete entities[i];
                entities.erase(entities.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    static bool Finite(const Float4& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
};

inline MultiplayerWorld& World()
{
    static MultiplayerWorld* w = new MultiplayerWorld; // lives for the process
    return *w;
}
} // namespace fuzz

#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class HavokWorld;

// Raises "COLLISION_WITH_OTHER_ENTITY" for its body's contacts, breaks glass
// panes, and keeps the state of the contact-point cap.
class CollisionEventListener : public kit::ContactListener
{
public:
    // Registers itself on the body, and takes itself off when deleted (the
    // body must outlive it).
    CollisionEventListener(kit::Body* body, float interval, float minSpeed, float breakMass);
    ~CollisionEventListener() override;

    void ContactProcess(const kit::ContactReport& report) override;
    // False rejects a new contact point of the pair.
    virtual bool ContactPointAdded(kit::Body* a, kit::Body* b);
    void GetParameters(float& interval, float& minSpeed, float& breakMass) const;

    // The clock of the interval test; the engine's clock by default.
    static double (*Now)();

    kit::Body* body;
    double lastEventTime;
    double interval, minSpeed, breakMass;
    bool isGlass;
    bool rejectNewContacts = false;
    // The world a glass pane's fixed body leaves after the step that broke
    // it; null when nobody asked.
    HavokWorld* world = nullptr;
};

// Two parts of one vehicle never collide.
class VehicleCollisionEventListener : public CollisionEventListener
{
public:
    using CollisionEventListener::CollisionEventListener;
    bool ContactPointAdded(kit::Body* a, kit::Body* b) override;
};

// Gives debris a removal time when it first moves.
class AutoDeleteListener : public kit::ActivationListener
{
public:
    void BodyActivated(kit::Body* body) override;
};

// Raises "IN_DEATH_ZONE" for bodies that leave the world's bounds and hands
// them to the world for after the step.
class WorldBorder : public kit::BorderListener
{
public:
    explicit WorldBorder(HavokWorld* w) : world(w) {}
    void BodyLeftWorld(kit::Body* body) override;
    HavokWorld* world;
};

// Raises "BREAKABLE_BROKEN" (model, the joints of the two limbs the
// constraint joined) when a breakable ragdoll constraint gives way.
class BreakageListener : public kit::BreakageListener
{
public:
    explicit BreakageListener(HavokWorld* w) : world(w) {}
    void ConstraintBroken(kit::Constraint* constraint) override;
    HavokWorld* world;
};

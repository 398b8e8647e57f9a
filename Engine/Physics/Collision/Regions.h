#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class Entity;

// What a region entity is told by its trigger volume: a body's entity (null
// for a body of none) entered or left it.
class RegionEvents
{
public:
    virtual ~RegionEvents() = default;
    virtual void EventTrigger(bool entered, Entity* entity) = 0;
};

// The trigger inside a region's volume: turns the kit's enter and leave
// reports into region events, leaving fixed bodies out.
class RegionTriggerShape : public kit::TriggerListener
{
public:
    explicit RegionTriggerShape(RegionEvents* r) : region(r) {}
    void BodyEntered(kit::Body* trigger, kit::Body* other) override;
    void BodyLeft(kit::Body* trigger, kit::Body* other) override;
    RegionEvents* region;

private:
    void Tell(kit::Body* other, bool entered);
};

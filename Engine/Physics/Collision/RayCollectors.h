#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

// The filters of the world's line traces, body by body.
class ClosestRayCollector : public kit::RayCollector
{
public:
    bool Accept(const kit::Body* body) override;
};

// Stops at the first hit found; passes glass panes.
class FirstHitRayCollector : public kit::RayCollector
{
public:
    bool Accept(const kit::Body* body) override;
    bool StopAtFirstHit() const override { return true; }
};

// Also hits the excluded bodies of pawns.
class PlayerRayCollector : public kit::RayCollector
{
public:
    bool Accept(const kit::Body* body) override;
};

// Fixed bodies only, whatever their properties.
class FixedGeometryRayCollector : public kit::RayCollector
{
public:
    bool Accept(const kit::Body* body) override;
};

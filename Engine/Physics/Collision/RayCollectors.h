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

// The pawn's floor probes: the closest body that is not glass, not water,
// ladder or trigger-like and not excluded from traces (a pawn's excluded
// body counts in group 22); fixedOnly limits it to fixed bodies.
class FloorRayCollector : public kit::RayCollector
{
public:
    explicit FloorRayCollector(bool fixed = false, int excludedGroup = 22) : fixedOnly(fixed), group(excludedGroup) {}
    bool Accept(const kit::Body* body) override;
    bool fixedOnly;
    int group;
};

// The anti-tunnelling ray of pawns: fixed bodies outside groups 7 and 27.
class PlayerMoveRayCollector : public kit::RayCollector
{
public:
    bool Accept(const kit::Body* body) override;
};

// A grenade's flight: what it bounces off. Not excluded bodies, not water
// (a "noclip" water mesh, group 7), not pawns, triggers, barriers and the
// like (groups 2, 4, 5, 7, 8, 9, 22, 23, 25, 27, 30); on a network client
// (skipGroup6) not group 6 either.
class GrenadeRayCollector : public kit::RayCollector
{
public:
    explicit GrenadeRayCollector(bool client) : skipGroup6(client) {}
    bool Accept(const kit::Body* body) override;
    bool skipGroup6;
};

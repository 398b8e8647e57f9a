#pragma once

#include <vector>

#include "Platform/PhysicsKit/Vehicle.h"

class VehicleAction;

// The steering of a tank: the kit's speed-faded steering, with the wheels
// that do not steer turned the opposite way, so that the tank turns on a
// tight circle.
class TankSteering : public kit::VehicleSteering
{
public:
    TankSteering(float maxAngle, float maxSpeedFull, std::vector<bool> steers)
        : maxSteeringAngle(maxAngle), maxSpeedFullSteeringAngle(maxSpeedFull), doesSteer(std::move(steers))
    {
    }
    float CalcSteering(float input, float forwardSpeed, float* wheelAngles, int wheelCount) override;
    float maxSteeringAngle, maxSpeedFullSteeringAngle;
    std::vector<bool> doesSteer;
};

// The wheels of a tank rest on fixed bodies (level geometry) only.
class WheelPhantomFilter : public kit::WheelFilter
{
public:
    bool Accept(const kit::Body* body) override;
};

// What a tank's vehicle carries besides the kit's own parts: its steering,
// its wheel filter, the period of its action and the actions made for it
// (owned here, the kit world lists them while they step).
struct TankParts
{
    TankParts(float maxAngle, float maxSpeedFull, std::vector<bool> steers)
        : steering(maxAngle, maxSpeedFull, std::move(steers))
    {
    }
    ~TankParts();
    TankSteering steering;
    WheelPhantomFilter filter;
    int period = 0;
    std::vector<VehicleAction*> actions;
};

// The tank's vehicle behind a chassis body (body property 9), or null.
kit::Vehicle* TankVehicleOf(const kit::Body* chassis);
// Takes a tank's actions out of their world and frees its vehicle; the
// body's vehicle properties go. Nothing for a body that is no chassis.
void ReleaseTank(kit::Body* chassis);

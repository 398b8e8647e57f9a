#pragma once

// The kit's ray-cast vehicle: a dynamic chassis whose wheels are rays cast
// along their suspension from hard points, with the components that drive
// it: driver input, steering, engine, transmission, brakes, suspension,
// aerodynamics and an angular velocity damper. The vehicle is stepped by its
// owner (an action run before each world step), never by the world itself.
// Chassis space: x right, y up, z forward.

#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace kit
{
struct VehicleWheel
{
    int axle = 0;
    float radius = 0.5f, width = 0.2f, mass = 10.0f;
    float friction = 1.0f, viscosityFriction = 0.0f;
    bool doesSteer = false;
    float torqueRatio = 0.0f;
    float maxBrakingTorque = 0.0f, minPedalInputToBlock = 1.0f;
    bool handbrake = false;
    float length = 0.3f, strength = 20.0f, dampingCompression = 2.0f, dampingRelaxation = 2.0f;
    Vec3 hardPoint;
    Vec3 direction{0, -1, 0};
};

struct VehicleDesc
{
    std::vector<VehicleWheel> wheels;
    float chassisMass = 1000.0f;
    // steering
    float maxSteeringAngle = 0.5f, maxSpeedFullSteeringAngle = 10.0f;
    // driver input: the steering curve (dead zone, then initialSlope up to
    // slopeChangePointX, then straight to full) and the pedal's reverse
    float slopeChangePointX = 0.5f, initialSlope = 0.7f, deadZone = 0.0f;
    bool autoReverse = true;
    // engine: full torque at optRPM, the factors at the ends of the range
    float torque = 500.0f, minRPM = 1000.0f, optRPM = 4000.0f, maxRPM = 6000.0f;
    float torqueFactorAtMinRPM = 0.8f, torqueFactorAtMaxRPM = 0.8f;
    float resistanceFactorAtMinRPM = 0.05f, resistanceFactorAtOptRPM = 0.1f, resistanceFactorAtMaxRPM = 0.3f;
    // transmission
    float downshiftRPM = 2000.0f, upshiftRPM = 5000.0f, primaryTransmissionRatio = 4.0f;
    float clutchDelayTime = 0.0f, reverseGearRatio = 1.0f;
    std::vector<float> gearRatios{2.0f};
    // brakes
    float minTimeToBlock = 1.0f;
    // aerodynamics
    float airDensity = 1.3f, frontalArea = 1.0f, dragCoefficient = 0.7f, liftCoefficient = 0.0f;
    float extraGravityY = 0.0f;
    // angular velocity damper
    float normalSpinDamping = 0.0f, collisionSpinDamping = 0.0f, collisionThreshold = 1.0f;
    // vehicle settings
    float frictionEqualizer = 0.5f, torqueRollFactor = 0.5f, torquePitchFactor = 0.5f, torqueYawFactor = 0.5f;
    float extraTorqueFactor = 0.0f;
    float chassisUnitInertiaYaw = 1.0f, chassisUnitInertiaRoll = 1.0f, chassisUnitInertiaPitch = 1.0f;
};

class Vehicle;

// The steering component's step: from the steering input (-1 .. 1, after
// the driver input's curve) and the chassis' speed along its forward axis,
// the main steering angle and each wheel's angle (radians).
class VehicleSteering
{
public:
    virtual ~VehicleSteering() = default;
    virtual float CalcSteering(float input, float forwardSpeed, float* wheelAngles, int wheelCount) = 0;
};

// Which bodies the wheels' rays may rest on.
class WheelFilter
{
public:
    virtual ~WheelFilter() = default;
    virtual bool Accept(const Body* body) = 0;
};

// The driver's input positions: steering x and pedal y (-1 .. 1) and the
// handbrake.
struct VehicleInput
{
    float x = 0.0f, y = 0.0f;
    bool handbrake = false;
};

struct WheelState
{
    bool contact = false;
    float friction = 0.0f;      // of the body the wheel rests on
    float spinVelocity = 0.0f;  // radians a second
    float spinAngle = 0.0f;     // accumulated
    float slipVelocity = 0.0f;  // forward slip of the axle
    float steeringAngle = 0.0f;
    Body* ground = nullptr;
};

// The chassis takes the chassis mass and the unit inertias times it. The
// steering and the filter are the caller's and must outlive the vehicle.
// Null without a dynamic chassis or without wheels.
Vehicle* CreateVehicle(Body* chassis, const VehicleDesc& desc, VehicleSteering* steering, WheelFilter* filter);
// Also frees the owner's data (SetVehicleUser).
void DestroyVehicle(Vehicle* vehicle);
// The owner's data, freed with the vehicle by the function given.
void SetVehicleUser(Vehicle* vehicle, void* user, void (*release)(void*));
void* GetVehicleUser(const Vehicle* vehicle);
// One step of every component, then of the wheels and suspension, in the
// chassis' current world (nothing without one).
void StepVehicle(Vehicle* vehicle, float dt);
VehicleInput* GetVehicleInput(Vehicle* vehicle);
Body* GetVehicleChassis(const Vehicle* vehicle);
const VehicleDesc& GetVehicleDesc(const Vehicle* vehicle);
int GetWheelCount(const Vehicle* vehicle);
// False for an index outside the wheels.
bool GetWheelState(const Vehicle* vehicle, int wheel, WheelState& out);
void ScaleWheelSpin(Vehicle* vehicle, float k);
float GetEngineRPM(const Vehicle* vehicle);
float GetEngineTorque(const Vehicle* vehicle);
// 0 .. gears - 1, or -1 in reverse.
int GetCurrentGear(const Vehicle* vehicle);
// The chassis' forward axis in world space.
Vec3 GetVehicleForward(const Vehicle* vehicle);
} // namespace kit

#pragma once

#include <string>

#include "Platform/PhysicsKit/Vehicle.h"

class ScriptObject;

// The values of the script table TankDefinitions every tank is built from,
// read whole at each creation.
struct TankDefinition
{
    static constexpr int MaxWheels = 16;
    static constexpr int MaxGears = 16;

    bool renderWheels = false;
    bool simpleShape = true;
    kit::Vec3 simpleSize;   // half extents of the chassis box
    kit::Vec3 simpleBumper; // half extents of the four upper points
    std::string chassisConvexShape;
    kit::VehicleDesc vehicle;
};

// Reads the table. False, with badKey naming the first refused key in its
// dotted path ("TankDefinitions.Engine.Torque"), when a key is missing or
// of the wrong type, a number is not finite, WheelsCount or GearsCount is
// outside 1 .. its bound, or a wheel radius, a mass or a suspension length
// is not above 0.
bool ReadTankDefinition(const ScriptObject& table, TankDefinition& out, std::string& badKey);

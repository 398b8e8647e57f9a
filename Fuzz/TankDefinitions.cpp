// Reads a TankDefinitions table made from the bytes and builds a tank from
// it. A complete table is built first; then each 4-byte record of the input
// changes one of its keys (key, change, two value bytes): a number, a
// value no reader should take (not a number, infinities, 0, a huge one), nil,
// a boolean, a text or an empty table. The table is built through the Lua
// interface: the bytes never become Lua source. A table the reader takes
// has every value in its range; the tank built from it is driven a few
// steps and deleted.
#include "Entities/Models/Model.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Vehicles/TankDefinitions.h"
#include "Physics/World/HavokWorld.h"
#include "Core/System/Refusals.h"
#include "Physics/Events/PhysicsEvents.h"
#include "PhysicsFixtures.h"
#include "Script/Script.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

namespace
{
// One value of the complete table. `flag` decides which Lua type is pushed; `number` is read only
// when `flag` is -1 and is left at 0 for the rest.
struct Key
{
    std::string path; // dotted, below TankDefinitions
    double number;
    int flag; // -1 a number, 0 / 1 a boolean, 2 a text
};

// Lists the keys of a tank with four wheels and three gears. The order matters: the first byte of
// an input record is an index into this list, so a key added in the middle makes stored inputs
// change other keys. There are 52 general keys and 21 for each wheel, 136 in all, so bytes 136 to
// 255 fall past the end.
std::vector<Key> BaseKeys()
{
    std::vector<Key> k = {
        {"WheelsCount", 4, -1}, {"GearsCount", 3, -1}, {"RenderWheels", 0, 1}, {"SimpleShape", 0, 1},
        {"SimpleShapeXSize", 1.2, -1}, {"SimpleShapeYSize", 0.5, -1}, {"SimpleShapeZSize", 2, -1},
        {"SimpleShapeXBumper", 0.8, -1}, {"SimpleShapeYBumper", 0.9, -1}, {"SimpleShapeZBumper", 1.2, -1},
        {"ChassisConvexShape", 0, 2}, {"Chassis.Mass", 1500, -1}, {"Wheels.MinTimeToBlock", 1, -1},
        {"Steering.MaxSteeringAngle", 0.6, -1}, {"Steering.MaxSpeedFullSteeringAngle", 5, -1},
        {"Steering.SlopeChangePointX", 0.5, -1}, {"Steering.InitialSlope", 0.7, -1}, {"Steering.DeadZone", 0.05, -1},
        {"Steering.AutoReverse", 0, 1}, {"Engine.Torque", 600, -1}, {"Engine.MinRPM", 1000, -1},
        {"Engine.OptRPM", 4000, -1}, {"Engine.MaxRPM", 6000, -1}, {"Engine.TorqueFactorAtMinRPM", 0.8, -1},
        {"Engine.TorqueFactorAtMaxRPM", 0.8, -1}, {"Engine.ResistanceFactorAtMinRPM", 0.05, -1},
        {"Engine.ResistanceFactorAtOptRPM", 0.1, -1}, {"Engine.ResistanceFactorAtMaxRPM", 0.3, -1},
        {"Transmission.DownshiftRPM", 2000, -1}, {"Transmission.UpshiftRPM", 5000, -1},
        {"Transmission.PrimaryTransmissionRatio", 3, -1}, {"Transmission.ClutchDelayTime", 0.2, -1},
        {"Transmission.ReverseGearRatio", 2, -1}, {"Gears.GearRatio0", 2.5, -1}, {"Gears.GearRatio1", 1.5, -1},
        {"Gears.GearRatio2", 1, -1}, {"AeroDynamics.AirDensity", 1.3, -1}, {"AeroDynamics.FrontalArea", 3, -1},
        {"AeroDynamics.DragCoefficient", 0.7, -1}, {"AeroDynamics.LiftCoefficient", 0, -1},
        {"AeroDynamics.ExtraGravityY", -5, -1}, {"AngularVelocityDamper.NormalSpinDamping", 0.1, -1},
        {"AngularVelocityDamper.CollisionSpinDamping", 3, -1}, {"AngularVelocityDamper.CollisionThreshold", 1.5, -1},
        {"RaycastVehicle.FrictionEqualizer", 0.5, -1}, {"RaycastVehicle.TorqueRollFactor", 0.3, -1},
        {"RaycastVehicle.TorquePitchFactor", 0.3, -1}, {"RaycastVehicle.TorqueYawFactor", 0.3, -1},
        {"RaycastVehicle.ExtraTorqueFactor", 0, -1}, {"RaycastVehicle.ChassisUnitInertiaYaw", 1, -1},
        {"RaycastVehicle.ChassisUnitInertiaRoll", 0.6, -1}, {"RaycastVehicle.ChassisUnitInertiaPitch", 0.8, -1},
    };
    // Wheels 0 and 1 share axle 0 and steer; wheels 2 and 3 share axle 1 and take the handbrake.
    // Odd wheels sit at x 1.1, even ones at -1.1, so wheel 2 gets the hard point (-1.1, -0.3,
    // -1.5).
    for (int i = 0; i < 4; ++i)
    {
        const std::string w = "Wheels.Wheel" + std::to_string(i) + ".";
        const double x = (i & 1) ? 1.1 : -1.1, z = i < 2 ? 1.5 : -1.5;
        const std::vector<Key> wheel = {
            {w + "Axle", double(i / 2), -1}, {w + "Radius", 0.5, -1}, {w + "Width", 0.4, -1}, {w + "Mass", 40, -1},
            {w + "Friction", 1.6, -1}, {w + "ViscosityFriction", 0.25, -1}, {w + "DoesSteer", 0, i < 2},
            {w + "TorqueRatio", 0.25, -1}, {w + "MaxBrakingTorque", 1500, -1}, {w + "MinPedalInputToBlock", 0.9, -1},
            {w + "IsConnectedToHandbrake", 0, i >= 2}, {w + "Length", 0.4, -1}, {w + "Strength", 30, -1},
            {w + "DampingCompression", 4.4, -1}, {w + "DampingRelaxation", 2.3, -1}, {w + "HardPointX", x, -1},
            {w + "HardPointY", -0.3, -1}, {w + "HardPointZ", z, -1}, {w + "DirectionX", 0, -1},
            {w + "DirectionY", -1, -1}, {w + "DirectionZ", 0, -1},
        };
        k.insert(k.end(), wheel.begin(), wheel.end());
    }
    return k;
}

// Pushes the table at the dotted path below the table on the top, made
// when missing (false when a value that is no table is in the way); the
// last name is left in `last`.
bool Walk(lua_State* L, const std::string& path, std::string& last)
{
    size_t start = 0;
    // Walks on a copy of the root, so success leaves exactly one extra table on the stack, even
    // for a path without a dot, and the caller can pop one value in each case.
    lua_pushvalue(L, -1);
    for (;;)
    {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos)
        {
            last = path.substr(start);
            return true;
        }
        const std::string name = path.substr(start, dot - start);
        lua_getfield(L, -1, name.c_str());
        if (lua_isnil(L, -1))
        {
            // The new table is pushed twice because lua_setfield takes one off: that one goes into
            // the parent, which is at -3 by then, and the other stays on top as the next level.
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, name.c_str());
        }
        if (!lua_istable(L, -1))
        {
            // Removes the value and its parent, so after false the stack is as it was on entry and
            // the caller has nothing to pop.
            lua_pop(L, 2);
            return false;
        }
        // Drops the parent from under its child. For "Wheels.Wheel0.Radius" the table on the top
        // goes from the root to Wheels to Wheel0, and `last` becomes "Radius".
        lua_remove(L, -2);
        start = dot + 1;
    }
}

// The engine, world and script state that stay from one input to the next. The mesh record points
// at `floor` and into `grid`, and each tank is given `model`, so these are members that live as
// long as the world does.
struct Level
{
    PhysicsEngine engine;
    PhysicsWorld* world = nullptr;
    fuzz::GridMesh grid{6, 20.0f};
    Entity floor{EntityKindWorldMesh};
    Model model;
    Level()
    {
        engine.stateWithoutEngine = 4;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        LevelMesh l;
        l.owner = &floor;
        l.name = "floor";
        l.vertices = grid.vertices.data();
        // The grid holds eight values for each vertex, so the vertex count is an eighth of the
        // array's length.
        l.vertexCount = int(grid.vertices.size() / 8);
        l.indices = grid.indices.data();
        l.indexCount = int(grid.indices.size());
        world->ReloadWorld({l});
        world->Start(true);
        GScript.Init();
        SetRefusalsQuiet(true);
        // The events of the steps (a tank thrown out of the world) go
        // nowhere: no game scripts are loaded.
        PhysicsEvents::SetSink([](const std::string&, const std::vector<PhysicsEvents::Arg>&) {});
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Has to come before GetState: the constructor is what calls GScript.Init. Later inputs find
    // the level already made.
    static Level level;
    static const std::vector<Key> keys = BaseKeys();
    lua_State* L = GScript.GetState();
    if (!L)
        return 0;
    // Built anew for each input, so no change made by an earlier input carries over. It stays on
    // the stack under all the work below until lua_setglobal takes it off.
    lua_newtable(L);
    for (const Key& k : keys)
    {
        std::string last;
        if (!Walk(L, k.path, last))
            continue;
        if (k.flag == -1)
            lua_pushnumber(L, k.number);
        else if (k.flag == 2)
            lua_pushstring(L, "chassis");
        else
            lua_pushboolean(L, k.flag);
        lua_setfield(L, -2, last.c_str());
        lua_pop(L, 1);
    }
    // Records apply in order, so a later one overwrites an earlier one on the same key. At most
    // 256 are used, and one to three bytes left at the end are ignored.
    for (size_t at = 0; at + 4 <= size && at < 4 * 256; at += 4)
    {
        // Keys past the list name wheels and gears the table lacks.
        const unsigned pick = data[at];
        // Byte 53 picks Wheels.Wheel0.Radius from the list. Past it, odd bytes name a wheel and
        // even ones a gear: 137 gives Wheel17 and 136 gives GearRatio16.
        std::string path = pick < keys.size() ? keys[pick].path
                                              : (pick & 1 ? "Wheels.Wheel" + std::to_string(pick % 20) + ".Radius"
                                                          : "Gears.GearRatio" + std::to_string(pick % 20));
        std::string last;
        if (!Walk(L, path, last))
            continue;
        // Low byte first, with sign. Divided by 16 this covers -2048 to 2047.9375 in steps of
        // 0.0625: the bytes 0x18 0x00 are 24 and give 1.5.
        const int16_t raw = int16_t(data[at + 2] | data[at + 3] << 8);
        switch (data[at + 1] % 6)
        {
        case 0:
            lua_pushnumber(L, double(raw) / 16.0);
            break;
        case 1:
        {
            // 3e9 and -3e9 do not fit a 32-bit integer, and 1e300 is finite as a double but too
            // large for a float, so conversions are tried as well as range checks.
            const double odd[] = {NAN, INFINITY, -INFINITY, 0.0, -1.0, 1e30, 1e-30, 3e9, -3e9, 1e300};
            lua_pushnumber(L, odd[data[at + 2] % 10]);
            break;
        }
        case 2:
            // Storing nil removes the key, which is how a missing value is tried.
            lua_pushnil(L);
            break;
        case 3:
            lua_pushboolean(L, data[at + 2] & 1);
            break;
        case 4:
            // The length is passed, so a zero byte may be part of the text. Two digits such as
            // "12" make a text that Lua itself can convert to a number.
            lua_pushlstring(L, reinterpret_cast<const char*>(data + at + 2), 2);
            break;
        default:
            lua_newtable(L);
            break;
        }
        lua_setfield(L, -2, last.c_str());
        lua_pop(L, 1);
    }
    lua_setglobal(L, "TankDefinitions");

    TankDefinition def;
    std::string bad;
    const bool ok = ReadTankDefinition(GScript.Globals()["TankDefinitions"], def, bad);
    // The reader's two answers must agree: an empty `bad` when it takes the table, a filled one
    // when it refuses.
    if (ok != bad.empty())
        std::abort();
    if (ok)
    {
        const kit::VehicleDesc& v = def.vehicle;
        // The comparisons are written as !(x > 0) because any comparison with NaN is false: x <= 0
        // would let a NaN through.
        if (v.wheels.empty() || v.wheels.size() > size_t(TankDefinition::MaxWheels) || v.gearRatios.empty() ||
            v.gearRatios.size() > size_t(TankDefinition::MaxGears) || !(v.chassisMass > 0.0f) ||
            !std::isfinite(v.torque))
            std::abort();
        for (const kit::VehicleWheel& w : v.wheels)
            if (!(w.radius > 0.0f) || !(w.mass > 0.0f) || !(w.length > 0.0f) || !std::isfinite(w.hardPoint.x))
                std::abort();
    }
    fuzz::RestartSteps(level.world);
    // `def` is not passed on, so creation depends on the global set above. It is tried after a
    // refused table too, and must then give null; null after an accepted table is allowed.
    PhysicsObject* po =
        level.world->CreatePhysicsObject(Vector(0, 2, 0), Quaternion(1, 0, 0, 0), 16, &level.model, 1, -1, false);
    if (po && !ok)
        std::abort();
    if (po)
    {
        const float inputs[][2] = {{0, 1}, {1, 1}, {-1, -1}};
        for (int i = 0; i < 6; ++i)
        {
            // Steps 3 to 5 repeat the three input pairs, with the last argument halved in step 4
            // and the third one true in step 5.
            po->SetVehicleSteringRates(inputs[i % 3][0], inputs[i % 3][1], i == 5, i == 4 ? 0.5f : 1.0f);
            level.world->Tick(1.0f / 45.0f);
            bool contact = false;
            float a = 0, b = 0, c = 0, d = 0;
            // `i` goes up to 5 while the base table has four wheels, so wheel numbers past the
            // last one are asked for too. The answers are not used.
            po->GetWheelInfo(i, contact, a, b, c, d);
            float rpm = 0, torque = 0, speed = 0;
            po->GetVehicleInfo(rpm, torque, speed);
        }
        // `model` is kept for the next input, so its slot is cleared after the delete; otherwise
        // it would hold a pointer to a deleted object.
        delete level.model.PO[level.model.CurrentPO];
        level.model.PO[level.model.CurrentPO] = nullptr;
    }
    return 0;
}

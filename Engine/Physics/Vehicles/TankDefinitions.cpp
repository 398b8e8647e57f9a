/*
 * Turns a script table into a TankDefinition and the vehicle description inside it, accepting
 * nothing after the first bad key. A Reader wraps one table with its dotted path, and the readers
 * of sub-tables share the caller's error string, so one failure turns the later reads into no-ops.
 * ReadTankDefinition takes the counts first, then opens one Reader per wheel and goes over the
 * wheels several times, once for each group of settings. On failure the caller gets false and the
 * path of the key that was missing, of the wrong type or out of range.
 */
#include "Physics/Vehicles/TankDefinitions.h"

#include "Script/Script.h"

#include <cmath>
#include <cstdio>

namespace
{
// Reads keys of one table under a dotted path; the first failure is kept.
class Reader
{
public:
    Reader(const ScriptObject& table, std::string path, std::string& bad) : t(table), path(std::move(path)), bad(bad) {}

    bool Ok() const { return bad.empty(); }
    void Fail(const char* key)
    {
        // A bad Radius on the first wheel gives TankDefinitions.Wheels.Wheel0.Radius. Later
        // failures do not replace it.
        if (bad.empty())
            bad = path + "." + key;
    }
    void Number(const char* key, float& out)
    {
        if (!Ok())
            return;
        ScriptObject v = t[key];
        // NaN and infinity are refused here, which covers Positive and Integer too, as both read
        // through Number. A failed read leaves out as it was.
        if (!v.IsNumber() || !std::isfinite(v.GetFloat()))
            return Fail(key);
        out = v.GetFloat();
    }
    // A number that must be above 0.
    void Positive(const char* key, float& out)
    {
        Number(key, out);
        // Number has already stored the value, so a refused 0 or negative stays in out.
        if (Ok() && !(out > 0.0f))
            Fail(key);
    }
    void Integer(const char* key, int& out, int low, int high)
    {
        float f = 0.0f;
        Number(key, f);
        if (!Ok())
            return;
        // The fraction is cut before the range check, so with a low of 1, 1.9 passes as 1 and 0.9
        // fails as 0. Comparing as a double keeps a number such as 1e20 from reaching the int
        // cast.
        const double whole = std::trunc(double(f));
        if (whole < low || whole > high)
            return Fail(key);
        out = int(whole);
    }
    void Flag(const char* key, bool& out)
    {
        if (!Ok())
            return;
        ScriptObject v = t[key];
        if (!v.IsBool())
            return Fail(key);
        out = v.GetBool();
    }
    void Text(const char* key, std::string& out)
    {
        if (!Ok())
            return;
        ScriptObject v = t[key];
        if (!v.IsString())
            return Fail(key);
        out = v.GetString();
    }
    // A sub-table; an invalid reader (failed) when it is missing.
    Reader Table(const char* key)
    {
        // After a failure the table is not indexed at all. The reader returned then holds an empty
        // object, and its methods return at once because Ok is false.
        ScriptObject v = Ok() ? t[key] : ScriptObject();
        if (Ok() && !v.IsTable())
            Fail(key);
        return Reader(v, path + "." + key, bad);
    }

private:
    ScriptObject t;
    std::string path;
    // Refers to the caller's string, which has to outlive the readers. A reference member rules
    // out assignment, but readers can still be copied or moved into a vector.
    std::string& bad;
};
} // namespace

bool ReadTankDefinition(const ScriptObject& table, TankDefinition& out, std::string& badKey)
{
    badKey.clear();
    // Clears what an earlier read left. After a false result out may be filled in part, so callers
    // must go by the return value.
    out = TankDefinition();
    if (!table.IsTable())
    {
        badKey = "TankDefinitions";
        return false;
    }
    Reader r(table, "TankDefinitions", badKey);
    kit::VehicleDesc& v = out.vehicle;
    int wheels = 0, gears = 0;
    // The counts size the vectors and bound the loops below, so they are read and checked first.
    r.Integer("WheelsCount", wheels, 1, TankDefinition::MaxWheels);
    r.Integer("GearsCount", gears, 1, TankDefinition::MaxGears);
    r.Flag("RenderWheels", out.renderWheels);
    r.Flag("SimpleShape", out.simpleShape);
    r.Number("SimpleShapeXSize", out.simpleSize.x);
    r.Number("SimpleShapeYSize", out.simpleSize.y);
    r.Number("SimpleShapeZSize", out.simpleSize.z);
    r.Number("SimpleShapeXBumper", out.simpleBumper.x);
    r.Number("SimpleShapeYBumper", out.simpleBumper.y);
    r.Number("SimpleShapeZBumper", out.simpleBumper.z);
    // The simple sizes are required in both cases, the convex shape only when SimpleShape is off.
    if (r.Ok() && !out.simpleShape)
        r.Text("ChassisConvexShape", out.chassisConvexShape);
    if (!r.Ok())
        return false;

    // Wheel data, then the chassis.
    Reader wt = r.Table("Wheels");
    std::vector<Reader> each;
    v.wheels.assign(size_t(wheels), kit::VehicleWheel{});
    // Numbering starts at 0, so a count of 4 needs Wheel0 to Wheel3. A missing one ends the loop
    // with each shorter than wheels, and the return below keeps the later passes from indexing
    // past its end.
    for (int i = 0; i < wheels && r.Ok(); ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "Wheel%d", i);
        each.push_back(wt.Table(name));
    }
    if (!r.Ok())
        return false;
    for (int i = 0; i < wheels; ++i)
    {
        kit::VehicleWheel& w = v.wheels[size_t(i)];
        float axle = 0.0f;
        each[size_t(i)].Number("Axle", axle);
        // Bounded first, because converting a float outside the range of int is undefined. 1.7
        // becomes axle 1.
        w.axle = int(std::trunc(std::fmax(-1e9f, std::fmin(1e9f, axle))));
        each[size_t(i)].Positive("Radius", w.radius);
        each[size_t(i)].Number("Width", w.width);
        each[size_t(i)].Positive("Mass", w.mass);
        each[size_t(i)].Number("Friction", w.friction);
        each[size_t(i)].Number("ViscosityFriction", w.viscosityFriction);
    }
    r.Table("Chassis").Positive("Mass", v.chassisMass);

    // Steering (and the driver input's curve).
    Reader st = r.Table("Steering");
    st.Number("MaxSteeringAngle", v.maxSteeringAngle);
    st.Number("MaxSpeedFullSteeringAngle", v.maxSpeedFullSteeringAngle);
    for (int i = 0; i < wheels; ++i)
        each[size_t(i)].Flag("DoesSteer", v.wheels[size_t(i)].doesSteer);
    st.Number("SlopeChangePointX", v.slopeChangePointX);
    st.Number("InitialSlope", v.initialSlope);
    st.Number("DeadZone", v.deadZone);
    st.Flag("AutoReverse", v.autoReverse);

    // Engine.
    Reader en = r.Table("Engine");
    en.Number("Torque", v.torque);
    en.Number("MinRPM", v.minRPM);
    en.Number("OptRPM", v.optRPM);
    en.Number("MaxRPM", v.maxRPM);
    en.Number("TorqueFactorAtMinRPM", v.torqueFactorAtMinRPM);
    en.Number("TorqueFactorAtMaxRPM", v.torqueFactorAtMaxRPM);
    en.Number("ResistanceFactorAtMinRPM", v.resistanceFactorAtMinRPM);
    en.Number("ResistanceFactorAtOptRPM", v.resistanceFactorAtOptRPM);
    en.Number("ResistanceFactorAtMaxRPM", v.resistanceFactorAtMaxRPM);

    // Transmission and gears.
    Reader tr = r.Table("Transmission");
    tr.Number("DownshiftRPM", v.downshiftRPM);
    tr.Number("UpshiftRPM", v.upshiftRPM);
    tr.Number("PrimaryTransmissionRatio", v.primaryTransmissionRatio);
    tr.Number("ClutchDelayTime", v.clutchDelayTime);
    tr.Number("ReverseGearRatio", v.reverseGearRatio);
    Reader gt = r.Table("Gears");
    // Gears count from 0 like the wheels: 3 gears need GearRatio0 to GearRatio2.
    v.gearRatios.assign(size_t(gears), 1.0f);
    for (int g = 0; g < gears; ++g)
    {
        char name[20];
        std::snprintf(name, sizeof name, "GearRatio%d", g);
        gt.Number(name, v.gearRatios[size_t(g)]);
    }
    for (int i = 0; i < wheels; ++i)
        each[size_t(i)].Number("TorqueRatio", v.wheels[size_t(i)].torqueRatio);

    // Brakes.
    for (int i = 0; i < wheels; ++i)
    {
        kit::VehicleWheel& w = v.wheels[size_t(i)];
        each[size_t(i)].Number("MaxBrakingTorque", w.maxBrakingTorque);
        each[size_t(i)].Flag("IsConnectedToHandbrake", w.handbrake);
        each[size_t(i)].Number("MinPedalInputToBlock", w.minPedalInputToBlock);
    }
    // Read from the Wheels table itself, so one value serves the whole vehicle.
    wt.Number("MinTimeToBlock", v.minTimeToBlock);

    // Suspension.
    for (int i = 0; i < wheels; ++i)
    {
        kit::VehicleWheel& w = v.wheels[size_t(i)];
        Reader& e = each[size_t(i)];
        e.Positive("Length", w.length);
        e.Number("Strength", w.strength);
        e.Number("DampingCompression", w.dampingCompression);
        e.Number("DampingRelaxation", w.dampingRelaxation);
        e.Number("HardPointX", w.hardPoint.x);
        e.Number("HardPointY", w.hardPoint.y);
        e.Number("HardPointZ", w.hardPoint.z);
        e.Number("DirectionX", w.direction.x);
        e.Number("DirectionY", w.direction.y);
        e.Number("DirectionZ", w.direction.z);
    }

    // Aerodynamics, the damper and the vehicle settings.
    Reader ae = r.Table("AeroDynamics");
    ae.Number("AirDensity", v.airDensity);
    ae.Number("FrontalArea", v.frontalArea);
    ae.Number("DragCoefficient", v.dragCoefficient);
    ae.Number("LiftCoefficient", v.liftCoefficient);
    ae.Number("ExtraGravityY", v.extraGravityY);
    Reader da = r.Table("AngularVelocityDamper");
    da.Number("NormalSpinDamping", v.normalSpinDamping);
    da.Number("CollisionSpinDamping", v.collisionSpinDamping);
    da.Number("CollisionThreshold", v.collisionThreshold);
    Reader rv = r.Table("RaycastVehicle");
    rv.Number("FrictionEqualizer", v.frictionEqualizer);
    rv.Number("TorqueRollFactor", v.torqueRollFactor);
    rv.Number("TorquePitchFactor", v.torquePitchFactor);
    rv.Number("TorqueYawFactor", v.torqueYawFactor);
    rv.Number("ExtraTorqueFactor", v.extraTorqueFactor);
    rv.Number("ChassisUnitInertiaYaw", v.chassisUnitInertiaYaw);
    rv.Number("ChassisUnitInertiaRoll", v.chassisUnitInertiaRoll);
    rv.Number("ChassisUnitInertiaPitch", v.chassisUnitInertiaPitch);
    // One test at the end is enough, since the first failure stays in badKey through the reads
    // after it.
    return r.Ok();
}

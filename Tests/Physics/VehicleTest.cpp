// Tanks: the table they are built from, driving on level ground, the
// wheels' rays, the steering, the driver input's slowdown and the vehicle
// action.
#include "PhysicsFixture.h"

#include "Core/System/Refusals.h"
#include "Entities/Models/Model.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Vehicles/TankDefinitions.h"
#include "Physics/Vehicles/Tanks.h"
#include "Script/Script.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
// The list lives outside the fixture because the sink installed in SetUp captures nothing and so
// cannot reach a fixture object. It outlasts each test, so SetUp empties it before the next one.
std::vector<std::string>& Refusals()
{
    static std::vector<std::string> lines;
    return lines;
}

// The sample game's table, on a level floor at y = 0.
class Tanks : public PhysicsTest
{
protected:
    // Script has to be running before the table and DeepCopy are loaded, and the table has to be
    // there before the first Tank call. The refusal sink goes in last, so lines written while the
    // table loads are not collected.
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(GScript.Init());
        std::ifstream in(std::string(GH_TEST_SOURCE_DIR) + "/../Data/LScripts/Sample/TankDefinitions.lua");
        std::stringstream text;
        text << in.rdbuf();
        // A file that could not be opened leaves the stream empty, so a wrong data path stops the
        // test here instead of showing up later as a refused table.
        ASSERT_FALSE(text.str().empty());
        GScript.DoBuffer(text.str().c_str(), "TankDefinitions");
        // Copies nested tables all the way down, so a change to the copy's Engine or Wheels never
        // reaches the source. A shallow copy would still share those inner tables. Keys are not
        // copied, and a table that contains itself would recurse without end.
        GScript.DoBuffer("function DeepCopy(t) if type(t) ~= 'table' then return t end "
                         "local c = {} for k, v in pairs(t) do c[k] = DeepCopy(v) end return c end",
                         "DeepCopy");
        floor = Keep(FixtureMesh::Floor(200.0f, 0.0f));
        Refusals().clear();
        previousSink = SetRefusalSink([](const char* line) { Refusals().push_back(line); });
    }
    // The models are destroyed before the base fixture is taken down, since their tanks were made
    // in its world. The earlier sink goes back first, so nothing said during the teardown lands in
    // the list.
    void TearDown() override
    {
        SetRefusalSink(previousSink);
        models.clear();
        GScript.Release();
        PhysicsTest::TearDown();
    }
    // Has to come before the first Tank call, as it reloads and starts the world. Without the
    // floor the level is empty and the tests supply their own ground.
    void Level(bool withFloor = true)
    {
        std::vector<LevelMesh> level;
        if (withFloor)
            level.push_back(floor->Level("floor"));
        world->ReloadWorld(level);
        world->Start(true);
    }
    // Makes a tank through the same general call that makes other bodies; type 16 selects it. The
    // model stays owned by the fixture, and models[i] belongs to the i-th call, even when that
    // call returned null. The tests check the result before using it.
    PhysicsObject* Tank(Vector at, bool inactive = false)
    {
        models.push_back(std::make_unique<Model>());
        Model* m = models.back().get();
        m->Position = at;
        return world->CreatePhysicsObject(at, Quaternion(1, 0, 0, 0), 16, m, 1.0f, -1, inactive);
    }
    void Seconds(float t)
    {
        // Adding 0.5 rounds to the nearest whole step, so a product just under a whole number does
        // not lose one. One second gives 45 steps, and half a second gives int(22.5 + 0.5) = 23.
        for (int i = 0; i < int(t * 45.0f + 0.5f); ++i)
            world->Tick(1.0f / 45.0f);
    }
    // Follows the object's body without any check, so it needs a tank that was really created.
    static kit::Vehicle* VehicleOf(PhysicsObject* po) { return TankVehicleOf(po->havokObject->body); }
    static float Speed(PhysicsObject* po)
    {
        const kit::Vec3 v = kit::GetLinearVelocity(po->havokObject->body);
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    // Projects the velocity on the chassis' own forward axis: sideways sliding counts for nothing
    // and rolling backwards gives a negative value, which Speed cannot tell apart from driving
    // forwards.
    static float ForwardSpeed(PhysicsObject* po)
    {
        const kit::Vec3 v = kit::GetLinearVelocity(po->havokObject->body);
        const kit::Vec3 f = kit::GetVehicleForward(VehicleOf(po));
        return v.x * f.x + v.y * f.y + v.z * f.z;
    }
    FixtureMesh* floor = nullptr;
    // Held by pointer so that a Model keeps its address when the vector grows; the bodies refer to
    // it by that address.
    std::vector<std::unique_ptr<Model>> models;
    RefusalSink previousSink = nullptr;
};

TEST_F(Tanks, ATankIsAChassisWithTheTablesMassAndVehicle)
{
    Level();
    PhysicsObject* po = Tank(Vector(0, 1, 0));
    ASSERT_NE(nullptr, po);
    EXPECT_EQ(16, po->GetType());
    // This is the 1.0f handed to the creating call. It does not scale the chassis, whose mass of
    // 1500 comes from the table.
    EXPECT_EQ(1.0f, po->volumeMass);
    EXPECT_EQ(models[0]->GetPO(), po) << "the model's slot holds the tank";
    kit::Body* b = po->havokObject->body;
    EXPECT_EQ(1500.0f, kit::GetMass(b));
    const kit::Vec3 inertia = kit::GetInertia(b);
    // The expected inertia is a factor per axis times the mass: 1200 about x, 1500 about y and 900
    // about z.
    EXPECT_FLOAT_EQ(0.8f * 1500.0f, inertia.x) << "pitch";
    EXPECT_FLOAT_EQ(1.0f * 1500.0f, inertia.y) << "yaw";
    EXPECT_FLOAT_EQ(0.6f * 1500.0f, inertia.z) << "roll";
    EXPECT_EQ(23u, kit::GetFilter(b));
    EXPECT_FLOAT_EQ(0.1f, kit::GetFriction(b));
    // Property 1 leads from the body back to its model, and property 8 below to the vehicle's
    // input. Code that holds only a body depends on these two numbers.
    EXPECT_EQ(models[0].get(), kit::GetProperty(b, 1));
    ASSERT_NE(nullptr, VehicleOf(po));
    EXPECT_EQ(kit::GetVehicleInput(VehicleOf(po)), kit::GetProperty(b, 8));
    EXPECT_EQ(4, kit::GetWheelCount(VehicleOf(po)));
}

TEST_F(Tanks, AcceleratesUnderThrottleBrakesToAStopAndTurns)
{
    Level();
    PhysicsObject* po = Tank(Vector(0, 1, 0));
    ASSERT_NE(nullptr, po);
    // The tank is created above the floor, so it gets a second to drop and settle before the
    // wheels are read.
    Seconds(1.0f);
    bool contact = false;
    float friction = 0, spin = 0, angle = 0, slip = 0;
    po->GetWheelInfo(0, contact, friction, spin, angle, slip);
    EXPECT_TRUE(contact) << "it rests on its wheels";
    // The wheel reports the friction of the ground it touches, not one of its own. The floor is
    // the only mesh in this level, hence index 0.
    EXPECT_FLOAT_EQ(kit::GetFriction(Havok().staticMeshes[0]), friction);
    const Vector start = po->GetPosition();

    po->SetVehicleSteringRates(0, 1, false, 1);
    Seconds(3.0f);
    const Vector moved = po->GetPosition() - start;
    EXPECT_GT(moved.z, 5.0f) << "forward is +z";
    EXPECT_LT(std::fabs(moved.x), 0.5f);
    EXPECT_GT(ForwardSpeed(po), 2.0f);
    float rpm = 0, torque = 0, kmh = 0;
    po->GetVehicleInfo(rpm, torque, kmh);
    // Metres a second times 3.6 gives kilometres an hour. The reading is the full speed, not just
    // its forward part.
    EXPECT_NEAR(Speed(po) * 3.6f, kmh, 1e-3f);
    EXPECT_GT(rpm, 1000.0f);
    EXPECT_GT(torque, 0.0f);
    po->GetWheelInfo(2, contact, friction, spin, angle, slip);
    EXPECT_GT(spin, 1.0f) << "the wheels roll";
    EXPECT_GT(angle, 1.0f);

    // The pedal back brakes a moving tank; it comes to a stand.
    po->SetVehicleSteringRates(0, -1, false, 1);
    int steps = 0;
    // The speed is looked at after each step, so the pedal is held back only until the tank has
    // slowed to 0.3. The cap of 180 steps, four seconds, ends the loop if the brakes do nothing.
    while (ForwardSpeed(po) > 0.3f && steps < 4 * 45)
    {
        world->Tick(1.0f / 45.0f);
        ++steps;
    }
    EXPECT_LT(steps, 4 * 45) << "braking took too long";
    EXPECT_LT(steps, 2 * 45) << "brakes stop it faster than rolling out";
    po->SetVehicleSteringRates(0, 0, true, 1);
    Seconds(1.0f);
    EXPECT_LT(Speed(po), 0.3f) << "the handbrake holds it";

    // Full steering with the pedal down turns it round.
    const kit::Vec3 before = kit::GetVehicleForward(VehicleOf(po));
    po->SetVehicleSteringRates(1, 1, false, 1);
    Seconds(2.0f);
    const kit::Vec3 after = kit::GetVehicleForward(VehicleOf(po));
    // Both vectors have length one, so their dot product is the cosine of the angle between them.
    // Falling below cos(0.35), about 0.94, means a turn of more than 0.35 radians, roughly 20
    // degrees, to either side.
    EXPECT_LT(before.x * after.x + before.y * after.y + before.z * after.z, std::cos(0.35f));
}

TEST_F(Tanks, WheelsRestOnFixedBodiesOnly)
{
    // No level floor under the tank: a dynamic box within the wheels' reach.
    Level(false);
    PhysicsObject* box = world->CreateBoxPhysicsObject(NewEntity(Vector(0, -0.5f, 0)), Vector(8, 1, 8), -1);
    ASSERT_NE(nullptr, box);
    // Without gravity the box stays under the tank instead of falling out of the wheels' reach.
    box->EnableGravity(false);
    PhysicsObject* po = Tank(Vector(0, 1, 0));
    ASSERT_NE(nullptr, po);
    world->Tick(1.0f / 45.0f);
    for (int i = 0; i < 4; ++i)
    {
        // The starting values are the opposite of what is expected, so a call that wrote nothing
        // would fail both checks.
        bool contact = true;
        float f = -1, s = 0, a = 0, sl = 0;
        po->GetWheelInfo(i, contact, f, s, a, sl);
        EXPECT_FALSE(contact) << "wheel " << i;
        EXPECT_EQ(0.0f, f);
    }
    WheelPhantomFilter filter;
    EXPECT_FALSE(filter.Accept(box->havokObject->body));
    // The filter is asked directly here, with no step in between. Pinning stops the box from
    // moving freely, yet that does not make it ground for a wheel.
    box->SetPinned(true);
    EXPECT_FALSE(filter.Accept(box->havokObject->body)) << "nor keyframed ones";
}

// Up to the limit speed of 5 the angle is input times 0.6. Above it the angle is multiplied by
// (limit / speed) squared: at 10 that is 0.6 * 0.25 = 0.15, and half input to the other side gives
// -0.075. The speed is compared with its sign, so reversing at -20 keeps the full 0.6.
TEST_F(Tanks, SteeringFadesWithTheSquareOfSpeedAndTheOtherWheelsCounterSteer)
{
    // The largest angle in radians, the speed above which it fades, and one flag per wheel telling
    // whether it steers.
    TankSteering steering(0.6f, 5.0f, {true, true, false, false});
    struct Case
    {
        float input, speed, expected;
    } cases[] = {
        {1.0f, 0.0f, 0.6f},   {1.0f, 4.9f, 0.6f},   {1.0f, 5.0f, 0.6f},
        {1.0f, 10.0f, 0.15f}, {-0.5f, 10.0f, -0.075f}, {1.0f, -20.0f, 0.6f}, // reversing
    };
    for (const Case& c : cases)
    {
        float wheels[4];
        // The angle comes back as the result and is also written to every wheel, with its sign
        // turned for those whose flag is false.
        EXPECT_NEAR(c.expected, steering.CalcSteering(c.input, c.speed, wheels, 4), 1e-6f) << c.speed;
        EXPECT_NEAR(c.expected, wheels[0], 1e-6f);
        EXPECT_NEAR(c.expected, wheels[1], 1e-6f);
        EXPECT_NEAR(-c.expected, wheels[2], 1e-6f) << "a wheel that does not steer turns the other way";
        EXPECT_NEAR(-c.expected, wheels[3], 1e-6f);
    }
}

TEST_F(Tanks, ASlowdownScalesTheChassisAndTheWheelsOnce)
{
    Level();
    PhysicsObject* po = Tank(Vector(0, 1, 0));
    ASSERT_NE(nullptr, po);
    Seconds(0.5f);
    po->SetVehicleSteringRates(0, 1, false, 1);
    Seconds(2.0f);
    kit::Body* b = po->havokObject->body;
    auto spinOf = [po](int i) {
        bool c = false;
        float f = 0, s = 0, a = 0, sl = 0;
        po->GetWheelInfo(i, c, f, s, a, sl);
        return s;
    };
    // A factor of 1 comes first and must change nothing; 0.5 then works on what that pass left. No
    // step runs between reading and comparing, so the difference comes from the call alone. A
    // slowdown applied twice would give a quarter instead of a half.
    for (float slowdown : {1.0f, 0.5f})
    {
        const kit::Vec3 v = kit::GetLinearVelocity(b);
        float spins[4];
        for (int i = 0; i < 4; ++i)
            spins[i] = spinOf(i);
        // A wheel standing still would pass the comparison below with any factor, as zero stays
        // zero.
        ASSERT_GT(spins[0], 1.0f);
        po->SetVehicleSteringRates(0, 1, false, slowdown);
        const kit::Vec3 w = kit::GetLinearVelocity(b);
        EXPECT_FLOAT_EQ(v.z * slowdown, w.z) << slowdown;
        EXPECT_FLOAT_EQ(v.x * slowdown, w.x) << slowdown;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(spins[i] * slowdown, spinOf(i)) << slowdown << " wheel " << i;
    }
}

TEST_F(Tanks, AnInactiveTankIsNotSteppedUntilItsActionIsAdded)
{
    Level();
    // The last argument creates the tank outside the world, which shows as a world index of -1.
    // Enabling it puts the chassis in the world but does not add the action that steps the
    // vehicle.
    PhysicsObject* po = Tank(Vector(0, 1, 0), true);
    ASSERT_NE(nullptr, po);
    EXPECT_FALSE(po->IsEnabled());
    EXPECT_EQ(-1, po->worldIndex);
    po->Enable(true);
    ASSERT_TRUE(po->IsEnabled());
    po->SetVehicleSteringRates(0, 1, false, 1);
    const Vector start = po->GetPosition();
    Seconds(1.0f);
    bool contact = true;
    float f = 0, s = 0, a = 0, sl = 0;
    po->GetWheelInfo(0, contact, f, s, a, sl);
    EXPECT_FALSE(contact) << "no wheel was cast";
    EXPECT_LT(std::fabs(po->GetPosition().z - start.z), 0.05f);

    // Called twice on purpose: the second call has to find the action already there and add
    // nothing.
    po->AddVehicleAction();
    po->AddVehicleAction();
    std::vector<kit::Action*> actions;
    kit::GetWorldActions(Havok().kitWorld, actions);
    int vehicleActions = 0;
    // The world can hold other kinds of action too, so only those that really are a VehicleAction
    // are counted.
    for (kit::Action* x : actions)
        vehicleActions += dynamic_cast<VehicleAction*>(x) != nullptr;
    EXPECT_EQ(1, vehicleActions) << "a second action would step the vehicle twice";
    Seconds(3.0f);
    EXPECT_GT(po->GetPosition().z - start.z, 2.0f);
}

// The mass is read from the table when a tank is created, and the finished body keeps its own
// value. The second tank stands 10 to the side so the two do not overlap.
TEST_F(Tanks, TableChangesReachOnlyLaterTanks)
{
    Level();
    PhysicsObject* first = Tank(Vector(0, 1, 0));
    GScript.DoString("TankDefinitions.Chassis.Mass = 900");
    PhysicsObject* second = Tank(Vector(10, 1, 0));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1500.0f, kit::GetMass(first->havokObject->body));
    EXPECT_EQ(900.0f, kit::GetMass(second->havokObject->body));
}

TEST_F(Tanks, SpeedIsReadInKilometresAnHourAndWheelsOutsideTheRangeAnswerNothing)
{
    Level();
    PhysicsObject* po = Tank(Vector(0, 5, 0));
    ASSERT_NE(nullptr, po);
    po->EnableGravity(false);
    // A velocity of (6, 0, 8) has length 10, and 10 * 3.6 = 36. No step runs before the reading,
    // so nothing else has changed the speed.
    kit::SetLinearVelocity(po->havokObject->body, kit::Vec3{6, 0, 8});
    float rpm = -1, torque = -1, kmh = -1;
    po->GetVehicleInfo(rpm, torque, kmh);
    EXPECT_FLOAT_EQ(36.0f, kmh);
    // The valid wheels are 0 to 3, so 4 is the first one past the end.
    for (int wheel : {-1, 4, 1000})
    {
        bool contact = true;
        float f = 7, s = 7, a = 7, sl = 7;
        po->GetWheelInfo(wheel, contact, f, s, a, sl);
        EXPECT_TRUE(contact) << wheel;
        // The four values must all keep their 7: 28 - 21 = 7. The flag likewise stays true, as an
        // unknown wheel writes to none of the outputs.
        EXPECT_EQ(7.0f, f + s + a + sl - 21.0f) << wheel;
    }
    // A chassis out of the world is left alone.
    po->Enable(false);
    kmh = -1;
    po->GetVehicleInfo(rpm, torque, kmh);
    EXPECT_EQ(-1.0f, kmh);
}

TEST_F(Tanks, ARefusedTableGivesNoTankAndNamesTheKey)
{
    Level();
    // Each change is Lua run on a fresh copy of the table, and key is the full path the refusal
    // has to name. In Lua 1/0 is infinity and 0/0 is not a number; both pass as numbers but are
    // refused. With GearsCount at 4 the first ratio missing is GearRatio3. DoesSteer = 1 shows
    // that a number does not stand in for true.
    struct Case
    {
        const char* change;
        const char* key;
    } cases[] = {
        {"TankDefinitions.Engine.Torque = nil", "TankDefinitions.Engine.Torque"},
        {"TankDefinitions.Engine.Torque = 'strong'", "TankDefinitions.Engine.Torque"},
        {"TankDefinitions.Engine.Torque = 1/0", "TankDefinitions.Engine.Torque"},
        {"TankDefinitions.Engine.OptRPM = 0/0", "TankDefinitions.Engine.OptRPM"},
        {"TankDefinitions.WheelsCount = 0", "TankDefinitions.WheelsCount"},
        {"TankDefinitions.WheelsCount = 17", "TankDefinitions.WheelsCount"},
        {"TankDefinitions.GearsCount = 4", "TankDefinitions.Gears.GearRatio3"},
        {"TankDefinitions.Wheels.Wheel3 = nil", "TankDefinitions.Wheels.Wheel3"},
        {"TankDefinitions.Wheels.Wheel1.Radius = 0", "TankDefinitions.Wheels.Wheel1.Radius"},
        {"TankDefinitions.Wheels.Wheel2.Mass = -1", "TankDefinitions.Wheels.Wheel2.Mass"},
        {"TankDefinitions.Wheels.Wheel0.Length = 0", "TankDefinitions.Wheels.Wheel0.Length"},
        {"TankDefinitions.Chassis.Mass = 0", "TankDefinitions.Chassis.Mass"},
        {"TankDefinitions.Wheels.Wheel0.DoesSteer = 1", "TankDefinitions.Wheels.Wheel0.DoesSteer"},
        {"TankDefinitions.AeroDynamics = nil", "TankDefinitions.AeroDynamics"},
        {"TankDefinitions.SimpleShape = false; TankDefinitions.ChassisConvexShape = nil",
         "TankDefinitions.ChassisConvexShape"},
        {"TankDefinitions = 5", "TankDefinitions"},
    };
    models.push_back(std::make_unique<Model>());
    Model* m = models.back().get();
    // The model already has a body, so a failed creation that cleared or replaced the model's slot
    // would be noticed.
    PhysicsObject* own = world->CreateBoxPhysicsObject(m, Vector(1, 1, 1), -1);
    ASSERT_EQ(own, m->GetPO());
    // Saved is a second name for the same table, not a copy. It stays whole because the cases only
    // change or replace what DeepCopy returned.
    GScript.DoString("Saved = TankDefinitions");
    for (const Case& c : cases)
    {
        GScript.DoString("TankDefinitions = DeepCopy(Saved)");
        GScript.DoBuffer(c.change, "change");
        Refusals().clear();
        EXPECT_EQ(nullptr, world->CreatePhysicsObject(Vector(0, 1, 0), Quaternion(1, 0, 0, 0), 16, m, 1, -1, false))
            << c.change;
        EXPECT_EQ(own, m->GetPO()) << "the model's body stays: " << c.change;
        ASSERT_EQ(1u, Refusals().size()) << c.change;
        // The space after the key makes it match as a whole: "TankDefinitions " is not found in a
        // line that names TankDefinitions.Engine.Torque.
        EXPECT_NE(std::string::npos, Refusals()[0].find(std::string(c.key) + " ")) << Refusals()[0];
    }
    // A chassis box without volume has no hull: no tank, and nothing refused
    // in the table.
    GScript.DoString("TankDefinitions = DeepCopy(Saved); TankDefinitions.SimpleShapeYSize = 0; "
                     "TankDefinitions.SimpleShapeYBumper = 0");
    Refusals().clear();
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(Vector(0, 1, 0), Quaternion(1, 0, 0, 0), 16, m, 1, -1, false));
    EXPECT_TRUE(Refusals().empty());
    EXPECT_EQ(own, m->GetPO());
    // Only a model can be a tank.
    GScript.DoString("TankDefinitions = DeepCopy(Saved)");
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(Vector(0, 1, 0), Quaternion(1, 0, 0, 0), 16, NewEntity(Vector()),
                                                  1, -1, false));
}
} // namespace

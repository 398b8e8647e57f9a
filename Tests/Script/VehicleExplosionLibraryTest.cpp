// The tank functions of ENTITY and the explosion functions of WORLD through
// the script host, on a level with a floor at y = 0.
#include "PhysicsLevelFixture.h"

#include "Entities/Models/Model.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Vehicles/Tanks.h"

#include <fstream>
#include <sstream>

namespace
{
// Adds to the physics level what both tests need: the tank definitions loaded into the script
// host, and a script-side recorder of game messages. The recorder keeps the message name at index
// 1, so the first argument after it is at index 2.
class VehiclesAndExplosions : public PhysicsLevel
{
protected:
    void SetUp() override
    {
        PhysicsLevel::SetUp();
        std::ifstream in(std::string(GH_TEST_SOURCE_DIR) + "/../Data/LScripts/Sample/TankDefinitions.lua");
        std::stringstream text;
        text << in.rdbuf();
        // A file that cannot be opened reads as empty text, so this stops the test here rather
        // than at a later script call.
        ASSERT_FALSE(text.str().empty());
        Run(text.str().c_str());
        Run("Messages = {} function Game_GetMsg(name, ...) table.insert(Messages, {name, ...}) end");
    }
    Model* AddTank()
    {
        auto* m = new Model;
        GEngine->world->AddEntity(m);
        m->SetPosition(Vector(0, 1, 0));
        // Scripts name entities by id, so the id goes into the global Tank before the script call
        // that gives the model its body.
        GScript.DoString("Tank = %d", m->Id);
        Run("ENTITY.PO_Create(Tank, 16, 1)");
        return m;
    }
    // Goes from the model's physics object to its body and on to the vehicle's input, so tests can
    // read what a script call stored. Null when the model has no physics object.
    kit::VehicleInput* Input(Model* m)
    {
        PhysicsObject* po = m->GetPO();
        return po ? kit::GetVehicleInput(TankVehicleOf(po->havokObject->body)) : nullptr;
    }
};

TEST_F(VehiclesAndExplosions, TheTankFunctionsDriveAndReadATank)
{
    Model* tank = AddTank();
    ASSERT_NE(nullptr, tank->GetPO());
    ASSERT_EQ(16, tank->GetPO()->GetType());
    Seconds(0.5f);
    Run("ENTITY.VEHICLE_SetInputPosition(Tank, 0.5, 1, true)");
    kit::VehicleInput* in = Input(tank);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(0.5f, in->x);
    EXPECT_EQ(1.0f, in->y);
    EXPECT_TRUE(in->handbrake);
    // Both axes lie outside the range and on opposite sides, so 5 ends at 1 and -7 at -1. Leaving
    // out the third argument also releases the handbrake set above.
    Run("ENTITY.VEHICLE_SetInputPosition(Tank, 5, -7)");
    EXPECT_EQ(1.0f, in->x) << "held to -1 .. 1";
    EXPECT_EQ(-1.0f, in->y);
    EXPECT_FALSE(in->handbrake);
    // Each call has one bad value among good ones. x would become 0 if the good values were still
    // taken, so x staying 1 shows that the whole call is dropped.
    Run("ENTITY.VEHICLE_SetInputPosition(Tank, 0/0, 0.5); ENTITY.VEHICLE_SetInputPosition(Tank, 0, 1/0); "
        "ENTITY.VEHICLE_SetInputPosition(Tank, 0, 0.5, false, 0/0)");
    EXPECT_EQ(1.0f, in->x) << "non-finite input is refused";
    EXPECT_EQ(-1.0f, in->y);

    // Full forward input held for two seconds, so that the wheel, engine and speed readings below
    // have clearly left zero.
    Run("ENTITY.VEHICLE_SetInputPosition(Tank, 0, 1)");
    Seconds(2.0f);
    Run("C, F, Spin, Angle, Slip = ENTITY.VEHICLE_GetWheelInfo(Tank, 2); "
        "Rpm, Torque, Kmh = ENTITY.VEHICLE_GetVehicleInfo(Tank); "
        "NC, NF, NS, NA, NSl = ENTITY.VEHICLE_GetWheelInfo(Tank, 4); N = select('#', ENTITY.VEHICLE_GetWheelInfo(Tank, -1))");
    EXPECT_TRUE(GlobalBool("C"));
    EXPECT_GT(GlobalNumber("Spin"), 1.0);
    EXPECT_GT(GlobalNumber("Rpm"), 1000.0);
    EXPECT_GT(GlobalNumber("Kmh"), 10.0);
    EXPECT_FALSE(GlobalBool("NC")) << "a wheel past the last answers nothing";
    EXPECT_EQ(0.0, GlobalNumber("NS"));
    // Counted with select because a refused wheel index must still return five values, not an
    // empty list.
    EXPECT_EQ(5, GlobalNumber("N"));

    // A negative slowdown is held at 0: the tank stops where it is instead
    // of turning round.
    Run("ENTITY.VEHICLE_SetInputPosition(Tank, 0, 0, false, -3); _, _, Stopped = ENTITY.VEHICLE_GetVehicleInfo(Tank)");
    EXPECT_EQ(0.0, GlobalNumber("Stopped"));
    Run("ENTITY.VEHICLE_AddVehicleAction(Tank); ENTITY.VEHICLE_AddVehicleAction(0)");
}

TEST_F(VehiclesAndExplosions, TheExplosionFunctionsPassTheirValuesOn)
{
    // Gravity is off so that the crate's velocity comes from the explosions alone.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); ENTITY.PO_EnableGravity(Crate, false)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(nullptr, po);
    Run("WORLD.Explosion2(0, 3, 0, 100, 4, nil, nil, 10)");
    // Half of the strength arrives, 100 * 0.5 = 50. The damage below uses the same 0.5, but
    // through a sine: sin(0.785) * 10 is about 7.07.
    EXPECT_NEAR(50.0f, po->GetVel().y, 1e-3f);
    Run("M = Messages[1]; Name, Who, Tag, A, B, Hurt = M[1], M[2], M[6], M[7], M[8], M[9]");
    EXPECT_EQ("EXPLOSION", GlobalString("Name"));
    EXPECT_EQ(crate->Id, GlobalNumber("Who"));
    EXPECT_EQ(-1, GlobalNumber("A")) << "the defaults";
    EXPECT_EQ(0, GlobalNumber("B"));
    EXPECT_NEAR(std::sin(0.5 * 1.5707964) * 10, GlobalNumber("Hurt"), 1e-4);

    // Clears the 50 left by the first explosion; otherwise the zero check below could not tell a
    // refused call from an old push.
    po->SetVel(Vector(0, 0, 0));
    Run("WORLD.Explosion2(0, 3, 0, 100, 'far'); WORLD.Explosion2(0, 3, 0, 100, 0/0); "
        "WORLD.MultiplayerExplosion(0, 3, 0, 100, 4, 1, 2, 1, 1/0); WORLD.ExplosionUp(0, 3, 0, 'up'); "
        "WORLD.ExplosionParabolic(0, 5, 0, 0, 4, 10, 5, 0)");
    EXPECT_EQ(0.0f, po->GetVel().Length()) << "bad values set nothing off";
    // Still the one message from the first explosion, so refused calls send no messages either.
    Run("Count = #Messages");
    EXPECT_EQ(1, GlobalNumber("Count"));

    // The refused calls recorded nothing, which is why this message is number 2. The 7 and 8 take
    // the places where the defaults -1 and 0 stood before.
    Run("WORLD.MultiplayerExplosion(0, 3, 0, 100, 4, 7, 8, 2, 3); M = Messages[2]; Tag2 = M[6]; A2, B2 = M[7], M[8]");
    // Compared as velocity times mass, unlike the first explosion: (1 - 0.05) * 100 * 3 = 285.
    EXPECT_NEAR((1.0f - 0.1f * 0.5f) * 100 * 3, po->GetVel().y * po->GetMass(), 0.01f) << "upward push x 3";
    EXPECT_EQ(7, GlobalNumber("A2"));
    EXPECT_EQ(8, GlobalNumber("B2"));

    // The velocity is zeroed before each remaining explosion so that its result is not added to
    // the one before.
    po->SetVel(Vector(0, 0, 0));
    Run("WORLD.ExplosionUp(0, 5, 0, 10, 4, 3, 0)");
    EXPECT_FLOAT_EQ(3.0f, po->GetVel().y);
    po->SetVel(Vector(0, 0, 0));
    Run("WORLD.ExplosionParabolic(0, 5, 0, 1, 4, 10, 5, 0)");
    EXPECT_NEAR(10.0f * 1.25f, po->GetVel().x, 1e-3f);
}
} // namespace

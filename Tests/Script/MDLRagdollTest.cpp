// MDL ragdoll control and the ENTITY ragdoll functions, as a script uses
// them: the sample model made, dropped as a ragdoll onto a floor and
// steered joint by joint.
#include "ScriptFixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Math/MathRoutines.h"
#include "Physics/PhysicsObject.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "System/VyxSystem.h"
#include "Tests/Physics/PhysicsFixture.h"
#include "World/World.h"

namespace
{
// What every call of a table returned: the count, then each value.
constexpr char kPack[] = "function Pack(...)\n"
                         "  local n = select('#', ...)\n"
                         "  local t = {...}\n"
                         "  local s = tostring(n) .. ':'\n"
                         "  for i = 1, n do s = s .. ' ' .. tostring(t[i]) end\n"
                         "  return s\n"
                         "end\n";

// Builds a small engine by hand in the global GEngine: a world, a physics world with a floor when
// asked for, and one model. The script's global M and the C++ pointer model name the same entity,
// so a test can act through Lua and check the object itself. Physics moves on only when a test
// calls Step.
class MDLRagdoll : public ScriptTest
{
protected:
    void SetUp() override { Start(true); }
    // The parameter lets the derived fixture leave physics out while sharing the rest. The physics
    // world has to hold the floor and be started before the model is made, so that the model finds
    // physics in place when a ragdoll is wanted.
    void Start(bool physics)
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
        if (physics)
        {
            GEngine->physics = new PhysicsEngine;
            floor = FixtureMesh::Floor(20, 0);
            PhysicsWorld* pw = GEngine->physics->MakePhysicsWorld(GEngine->world, 5.0f, 0.3f);
            // The world carries the pointer too, because Step reaches the simulation through
            // world->physicsWorld.
            GEngine->world->physicsWorld = pw;
            pw->ReloadWorld({floor->Level("floor")});
            pw->Start(true);
        }
        Run(kPack);
        // Kind 4 is the model kind, which Model_ checks below. The start height of 3 leaves room
        // to fall.
        Run("M = ENTITY.Create(4, 'sample_chain', 'doll') WORLD.AddEntity(M) ENTITY.SetPosition(M, 0, 3, 0)");
        model = Model_(GlobalNumber("M"));
        ASSERT_NE(nullptr, model);
    }
    // The world goes first, while the engine and physics still exist, then physics, then the
    // engine. The floor mesh was handed to the physics world in ReloadWorld, so it is deleted
    // after it. Without physics floor is null and its delete does nothing.
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        delete floor;
        ScriptTest::TearDown();
    }
    // Turns a script handle, which Lua keeps as a double, into the model. A handle of no entity or
    // of another kind gives null, and the kind check is what makes the static_cast valid.
    static Model* Model_(double handle)
    {
        Entity* e = GEngine->world->GetEntityByIndex(int(handle));
        return e && e->Kind == EntityKindModel ? static_cast<Model*>(e) : nullptr;
    }
    // Runs the physics at 45 ticks a second, with the tick count rounded to the nearest: 0.3 s is
    // 13.5 + 0.5, so 14 ticks, and 4 s is 180. The frame counter is raised by hand because the
    // world itself is not ticked. Needs a fixture started with physics.
    void Step(float seconds)
    {
        for (int i = 0; i < int(seconds * 45 + 0.5f); ++i)
        {
            GEngine->world->physicsWorld->Tick(1.0f / 45.0f);
            ++GEngine->world->FrameCounter;
        }
    }

    // Found through the handle M and not deleted by the fixture itself.
    Model* model = nullptr;
    // Owned by the fixture and null when it was started without physics.
    FixtureMesh* floor = nullptr;
};

// The same world and model with no physics engine, which leaves the model without a ragdoll.
class MDLRagdollWithoutPhysics : public MDLRagdoll
{
protected:
    void SetUp() override { Start(false); }
};

// Every function on a handle that names no model and on a model without a
// ragdoll: the defaults, and setters that return nothing.
TEST_F(MDLRagdollWithoutPhysics, EveryFunctionGivesItsDefaultWithoutARagdoll)
{
    // The rows run with handle M mean something only while this holds.
    ASSERT_EQ(nullptr, model->GetRagdoll());
    // In each pair H stands for the handle and the second text is what Pack must build. Pack
    // counts with select('#'), so "0:" (nothing returned) differs from a returned nil, which would
    // read "1: nil". The rotation's default is the identity with w first, 1 0 0 0.
    const std::pair<char const*, char const*> calls[] = {
        {"EnableRagdoll(H, true)", "0:"},
        {"IsRagdoll(H)", "1: false"},
        {"IsRagdollActive(H)", "1: false"},
        {"GetRagdollCollisionGroup(H)", "1: 0"},
        {"SetRagdollCollisionGroup(H, 3)", "0:"},
        {"EternallyFreeze(H)", "0:"},
        {"SetRagdollMovedByExplosions(H, true)", "0:"},
        {"SetRagdollHardDeactivator(H)", "0:"},
        {"SetRagdollDeactivationHardness(H, 1)", "0:"},
        {"SetRagdollBreakablesThreshold(H, 5)", "0:"},
        {"SetRagdollFriction(H, 2)", "0:"},
        {"SetRagdollRestitution(H, 0.5)", "0:"},
        {"SetRagdollLinearDamping(H, 0.1)", "0:"},
        {"SetRagdollAngularDamping(H, 0.1)", "0:"},
        {"SetRagdollGravity(H, 0, -1, 0)", "0:"},
        {"ApplyPointImpulseToRagdoll(H, 0, 0, 0, 0, 10, 0)", "0:"},
        {"ApplyVelocitiesToAllJoints(H, 1, 0, 0, 0, 0, 0)", "0:"},
        {"MoveAllJoints(H, 0, 1, 0)", "0:"},
        {"RagdollSelfExplosion(H, 0, 0, 0, 100, 5)", "0:"},
        {"LineTrace(H, 0, 10, 0, 0, -10, 0)", "1: false"},
        {"GetRagdollJointPos(H, 0)", "3: 0 0 0"},
        {"GetRagdollJointRotation(H, 0)", "4: 1 0 0 0"},
        {"GetVelocitiesFromJoint(H, 0)", "8: 0 0 0 0 0 0 0 0"},
        {"ApplyVelocitiesToJoint(H, 0, 1, 0, 0, 0, 0, 0)", "0:"},
        {"ApplyVelocitiesToJointLinked(H, 0, 1, 0, 0, 0, 0, 0)", "0:"},
        {"ApplyPositionToJoint(H, 0, 1, 2, 3)", "0:"},
        {"SetJointPositionLowLevel(H, 0, 1, 2, 3)", "0:"},
        {"ApplyRotationToJoint(H, 0, 1, 2, 3)", "0:"},
        {"ApplyRotationQuaternionToJoint(H, 0, 1, 0, 0, 0)", "0:"},
        {"SetPinned(H, true)", "0:"},
        {"IsPinned(H)", "1: false"},
        {"SetPinnedJoint(H, 0, true)", "0:"},
        {"IsPinnedJoint(H, 0)", "1: false"},
        {"EnableJoint(H, 0, true)", "0:"},
        {"JointsLinked(H, 0, 1)", "1: false"},
        {"BreakConstraintsForJoint(H, 0)", "0:"},
        {"GetJointFromHavokBody(H, nil)", "1: -1"},
    };
    // 0 and 99 name no model, M names one without a ragdoll. A finished script reads, for
    // instance, "H = 99 R = Pack(MDL.IsRagdoll(H))".
    for (char const* handle : {"0", "99", "M"})
        for (const auto& [call, expected] : calls)
        {
            const std::string text = std::string("H = ") + handle + " R = Pack(MDL." + call + ")";
            Run(text.c_str());
            EXPECT_EQ(expected, GlobalString("R")) << "MDL." << call << " with H = " << handle;
        }
    // The table's EnableRagdoll(H, true) must not leave the model marked as enabled when there was
    // nothing to enable.
    EXPECT_FALSE(model->ragdollEnabled);
}

TEST_F(MDLRagdoll, AScriptDropsTheModelAsARagdollOntoTheFloor)
{
    // P and V are read before the ragdoll is enabled. Enabling twice with the same arguments must
    // end in the same state as once. The string pieces are joined without a space, which Lua
    // accepts here because the first two end in a closing bracket.
    Run("P = Pack(MDL.GetRagdollJointPos(M, 0)) V = Pack(MDL.GetVelocitiesFromJoint(M))"
        "MDL.EnableRagdoll(M, true, 10) MDL.EnableRagdoll(M, true, 10)"
        "A = MDL.IsRagdoll(M) B = MDL.IsRagdollActive(M) G = MDL.GetRagdollCollisionGroup(M)");
    EXPECT_EQ("3: 0 0 0", GlobalString("P")) << "no joint position before the ragdoll drives";
    EXPECT_EQ("8: 0 0 0 0 0 0 0 0", GlobalString("V")) << "no joint argument: eight zeros";
    EXPECT_TRUE(GlobalBool("A"));
    EXPECT_TRUE(GlobalBool("B"));
    // Takes the group modulo 65536, leaving the low 16 bits. A value of 5 * 65536 + 10 = 327690,
    // for example, gives 327690 - 327680 = 10.
    EXPECT_EQ(10, GlobalNumber("G") - 65536 * std::floor(GlobalNumber("G") / 65536))
        << "the group asked for (the ragdoll's own number above it)";
    Step(0.3f);
    Run("VX, VY, VZ, S = MDL.GetVelocitiesFromJoint(M, 0)");
    EXPECT_LT(GlobalNumber("VY"), -1.0) << "falling";
    const double vx = GlobalNumber("VX"), vy = GlobalNumber("VY"), vz = GlobalNumber("VZ");
    // The fourth returned value has to be the length of the velocity in the first three.
    EXPECT_NEAR(std::sqrt(vx * vx + vy * vy + vz * vz), GlobalNumber("S"), 1e-4);
    Step(4.0f);
    // J2 comes from the model's own joint query, Y0 and Y2 from the ragdoll. Checking both shows
    // that the model's skeleton follows the bodies down. Joint 99 must answer zeros and not raise
    // an error.
    Run("_, Y0 = MDL.GetRagdollJointPos(M, 0) _, Y2 = MDL.GetRagdollJointPos(M, 2) _, J2 = MDL.GetJointPos(M, 2)"
        "Q = Pack(MDL.GetRagdollJointPos(M, 99))");
    for (char const* y : {"Y0", "Y2", "J2"})
    {
        EXPECT_GT(GlobalNumber(y), 0.0) << y << " above the floor";
        EXPECT_LT(GlobalNumber(y), 1.0) << y << " down on the floor";
    }
    EXPECT_EQ("3: 0 0 0", GlobalString("Q")) << "a joint outside the skeleton";
    Run("MDL.EnableRagdoll(M, false) A = MDL.IsRagdoll(M) B = MDL.IsRagdollActive(M)");
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_FALSE(GlobalBool("B"));
}

// No tick runs in this test, so the chain keeps the upright pose that the trace further down
// depends on.
TEST_F(MDLRagdoll, JointsArePinnedLinkedTurnedAndFound)
{
    // Pins joint 1 alone: joint 0 must stay free, yet IsPinned answers true for the whole ragdoll
    // as soon as one joint is pinned. SetPinned(false) must then release the pin that was set by
    // joint. Joint 99 is outside the skeleton and gives false.
    Run("MDL.EnableRagdoll(M, true, 3) G = MDL.GetRagdollCollisionGroup(M)"
        "MDL.SetPinnedJoint(M, 1, true) P1 = MDL.IsPinnedJoint(M, 1) P0 = MDL.IsPinnedJoint(M, 0)"
        "PA = MDL.IsPinned(M) PX = MDL.IsPinnedJoint(M, 99) MDL.SetPinned(M, false) PB = MDL.IsPinned(M)"
        "L02 = MDL.JointsLinked(M, 0, 2) L09 = MDL.JointsLinked(M, 0, 99)");
    EXPECT_EQ(3, GlobalNumber("G"));
    EXPECT_TRUE(GlobalBool("P1"));
    EXPECT_FALSE(GlobalBool("P0"));
    EXPECT_TRUE(GlobalBool("PA"));
    EXPECT_FALSE(GlobalBool("PX"));
    EXPECT_FALSE(GlobalBool("PB"));
    EXPECT_TRUE(GlobalBool("L02")) << "through the spine";
    EXPECT_FALSE(GlobalBool("L09"));

    // Three angles, and the same rotation as four numbers, set the same.
    const Quaternion q = EulerToQuaternion(0.3f, 0.2f, 0.1f);
    // After the first reading the joint is turned back to the identity. Without that the second
    // reading could match merely because nothing had changed.
    Run("MDL.ApplyRotationToJoint(M, 1, 0.3, 0.2, 0.1) W1, X1, Y1, Z1 = MDL.GetRagdollJointRotation(M, 1)"
        "MDL.ApplyRotationQuaternionToJoint(M, 1, 1, 0, 0, 0)");
    // The same function is called with four numbers where it had three angles, and takes them as
    // w, x, y, z. std::to_string keeps six decimals, an error of at most 5e-7 per number and well
    // inside the 1e-5 allowed below.
    const std::string text = "MDL.ApplyRotationToJoint(M, 1, " + std::to_string(q.w) + ", " + std::to_string(q.x) +
                             ", " + std::to_string(q.y) + ", " + std::to_string(q.z) +
                             ") W2, X2, Y2, Z2 = MDL.GetRagdollJointRotation(M, 1)";
    Run(text.c_str());
    for (char const* c : {"W", "X", "Y", "Z"})
        EXPECT_NEAR(GlobalNumber((std::string(c) + "1").c_str()), GlobalNumber((std::string(c) + "2").c_str()), 1e-5)
            << c;

    // A trace down through the upright chain meets the head's body first
    // and names the model.
    Run("X, Y, Z = MDL.GetRagdollJointPos(M, 0) T = Pack(MDL.LineTrace(M, X, Y + 5, Z, X, Y - 5, Z))"
        "HIT, D, PX, PY, PZ, NX, NY, NZ, BODY, OWNER = MDL.LineTrace(M, X, Y + 5, Z, X, Y - 5, Z)"
        "J = MDL.GetJointFromHavokBody(M, BODY) MISS = Pack(MDL.LineTrace(M, 50, 5, 50, 50, -5, 50))");
    // A hit returns ten values: the flag, the distance, three for the point, three for the normal,
    // the body and the owner. Only the leading count is compared, since the rest depends on
    // handles and positions.
    EXPECT_EQ("10", GlobalString("T").substr(0, 2));
    EXPECT_TRUE(GlobalBool("HIT"));
    EXPECT_EQ(GlobalNumber("M"), GlobalNumber("OWNER"));
    // The body handle from the trace goes back into MDL and must lead to joint 2, at the top of
    // the chain.
    EXPECT_EQ(2, GlobalNumber("J"));
    // Y is the height of joint 0, so the trace starting at Y + 5 is stopped 3 above that joint.
    EXPECT_NEAR(GlobalNumber("Y") + 3.0, GlobalNumber("PY"), 1e-3) << "the head box's top";
    EXPECT_EQ("1: false", GlobalString("MISS"));
}

// ENTITY.PO_SetMass and PO_ScaleInertiaTensor serve a model's ragdoll too,
// also when the model has no physics object of its own.
TEST_F(MDLRagdoll, MassAndInertiaReachTheRagdollWithoutAPhysicsObject)
{
    Run("MDL.EnableRagdoll(M, true) E = ENTITY.PO_Exist(M)");
    // With no physics object present, the two ENTITY calls can have an effect on the ragdoll
    // alone.
    ASSERT_FALSE(GlobalBool("E")) << "the fixture's model has no physics object";
    ASSERT_NE(nullptr, model->GetRagdoll());
    HavokRagdoll* r = model->GetRagdoll()->GetHavokRagdoll();
    ASSERT_NE(nullptr, r);
    // PO_SetMass is given the mass of the whole ragdoll, so the check adds up the limbs.
    auto total = [r] {
        float m = 0.0f;
        for (const RagdollLimb& l : r->limbs)
            m += kit::GetMass(l.body);
        return m;
    };
    // Read before the mass is changed. The expected value below is this times 2, so setting the
    // mass must leave the inertia as it was.
    const kit::Vec3 inertia0 = kit::GetInertia(r->limbs[0].body);
    Run("ENTITY.PO_SetMass(M, 50) ENTITY.PO_ScaleInertiaTensor(M, 2)");
    EXPECT_NEAR(50.0f, total(), 1e-3f);
    // The tolerance grows with the value, because a fixed one would be too strict for a large
    // inertia.
    EXPECT_NEAR(inertia0.x * 2, kit::GetInertia(r->limbs[0].body).x, 1e-4f * (1 + inertia0.x));
    EXPECT_FLOAT_EQ(2.0f, r->inertiaScale);
    // Refused values leave both alone; other entities are not touched.
    Run("ENTITY.PO_SetMass(M, 0/0) ENTITY.PO_ScaleInertiaTensor(M, 1/0)"
        "E2 = ENTITY.Create(0) WORLD.AddEntity(E2) ENTITY.PO_SetMass(E2, 5) ENTITY.PO_ScaleInertiaTensor(E2, 3)");
    // In Lua 0/0 is NaN and 1/0 is infinity. The values 5 and 3 went to a plain entity, so they
    // must not show up here either.
    EXPECT_NEAR(50.0f, total(), 1e-3f);
    EXPECT_FLOAT_EQ(2.0f, r->inertiaScale);
}

TEST_F(MDLRagdoll, AJointTakesTheMatrixOfAnotherModelsJoint)
{
    // The source stands at (4, 1, 2) and the doll at (0, 3, 0), far enough apart that a copy which
    // did nothing would show. Both positions are read straight after it, before any tick can move
    // the body.
    Run("S = ENTITY.Create(4, 'sample_chain', 'source') WORLD.AddEntity(S) ENTITY.SetPosition(S, 4, 1, 2)"
        "MDL.EnableRagdoll(M, true) MDL.CopyMatrixFromJointToJoint(S, 2, M, 0)"
        "X, Y, Z = MDL.GetRagdollJointPos(M, 0) HX, HY, HZ = MDL.GetJointPos(S, 2)");
    // The root's body has its origin on its joint.
    EXPECT_NEAR(GlobalNumber("HX"), GlobalNumber("X"), 1e-4);
    EXPECT_NEAR(GlobalNumber("HY"), GlobalNumber("Y"), 1e-4);
    EXPECT_NEAR(GlobalNumber("HZ"), GlobalNumber("Z"), 1e-4);
    // Onto a model without a ragdoll it does nothing.
    Run("ENTITY.RemoveRagdoll(S) MDL.CopyMatrixFromJointToJoint(M, 0, S, 2)");
}

TEST_F(MDLRagdoll, EntityFunctionsRemoveAndRebuildTheRagdoll)
{
    // The group is read before the removal to learn the default, and again after it, when the
    // answer has to fall back to 0.
    Run("MDL.EnableRagdoll(M, true) G6 = MDL.GetRagdollCollisionGroup(M)"
        "ENTITY.RemoveRagdoll(M) A = MDL.IsRagdoll(M) B = MDL.IsRagdollActive(M)"
        "G = MDL.GetRagdollCollisionGroup(M)");
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_EQ(6, GlobalNumber("G6")) << "the default group";
    EXPECT_FALSE(GlobalBool("B")) << "removing switches it off first";
    EXPECT_EQ(0, GlobalNumber("G"));
    EXPECT_EQ(nullptr, model->GetRagdoll());
    // The second RecreateRagdollIfNone meets an existing ragdoll. EnableRagdoll has to follow
    // because removing had switched the ragdoll off.
    Run("ENTITY.RecreateRagdollIfNone(M) ENTITY.RecreateRagdollIfNone(M) MDL.EnableRagdoll(M, true)"
        "A = MDL.IsRagdoll(M)");
    EXPECT_TRUE(GlobalBool("A"));
    // Fetched after the rebuild, since the earlier ragdoll is gone. The calls below switch its
    // tracing on and off but keep the object.
    Ragdoll* r = model->GetRagdoll();
    ASSERT_NE(nullptr, r);
    Run("ENTITY.RemoveRagdollFromIntersectionSolver(M)");
    EXPECT_FALSE(r->CanLineTraceCollision());
    Run("ENTITY.AddRagdollToIntersectionSolver(M)");
    EXPECT_TRUE(r->CanLineTraceCollision());
    // The entity's general removal must reach the ragdoll as well. It comes after the Add call, so
    // the flag has something to lose.
    Run("ENTITY.RemoveFromIntersectionSolver(M)");
    EXPECT_FALSE(r->CanLineTraceCollision());
    // Entities that are no models are left alone.
    Run("E = ENTITY.Create(0) WORLD.AddEntity(E) ENTITY.RemoveRagdoll(E) ENTITY.RecreateRagdollIfNone(E)"
        "ENTITY.EnableCollisionsToRagdoll(E) ENTITY.DisableCollisionsToRagdoll(E)");
}
} // namespace

namespace
{
// Whatever a script can set on a ragdoll or a body, the save game's records
// carry and read back: a value past what a reader takes is written at its
// border, never as a record the load refuses.
TEST_F(MDLRagdoll, WhatAScriptSetsSavesARecordThatLoads)
{
    // Messages from the engine to the scripts go to this global function, and here it swallows
    // them.
    Run("function Game_GetMsg(...) end");
    // H is a new ragdoll model, B a new crate in each case.
    const char* const cases[] = {
        "MDL.SetRagdollGravity(H, 0, -3e7, 0)",
        "MDL.SetRagdollGravity(H, 2e38, 0, -2e38)",
        "PHYSICS.SetGravity(5e8)",
        "MDL.SetRagdollFriction(H, 1e35)",
        "MDL.SetRagdollRestitution(H, -1e36)",
        "MDL.SetRagdollLinearDamping(H, 1e35) MDL.SetRagdollAngularDamping(H, -1e35)",
        "MDL.SetRagdollBreakablesThreshold(H, 3e37)",
        "MDL.ApplyVelocitiesToAllJoints(H, 3e38, 0, 0, 0, -3e38, 0)",
        "MDL.MoveAllJoints(H, 3e38, 0, 0)",
        "MDL.ApplyPositionToJoint(H, 0, 0, 1e30, 0)",
        "ENTITY.PO_SetMass(B, 3e38)",
        "ENTITY.PO_SetMass(B, 1e-40)",
        "ENTITY.PO_ScaleInertiaTensor(B, 3e38)",
        "ENTITY.PO_ScaleInertiaTensor(B, -5)",
        "ENTITY.PO_SetFriction(B, 3e38) ENTITY.PO_SetRestitution(B, -3e38)",
        "ENTITY.PO_SetLinearDamping(B, 3e38) ENTITY.PO_SetAngularDamping(B, -3e38)",
        "ENTITY.SetAngularVelocity(B, 3e38, 0, 0)",
        "ENTITY.PO_SetGravity(B, 0, -3e38, 0)",
        "ENTITY.PO_EnableSpeedDamping(B, true, 3e38, -3e38, 3e38)",
        "ENTITY.PO_MaintainPosition(B, true, 3e38, 0, 0, 3e38)",
    };
    // One of the cases changes the gravity of the whole engine, so the value is kept and put back
    // after each case.
    const float gravity = GEngine->physics->GlobalData.Gravity;
    int n = 0;
    for (const char* set : cases)
    {
        SCOPED_TRACE(set);
        const std::string name = "doll" + std::to_string(++n);
        // DoString formats its text like printf. The number n gives each doll its own name and a
        // place at x = 3n, so doll1 stands at 3 and doll20 at 60.
        GScript.DoString("H = ENTITY.Create(4, 'sample_chain', '%s') WORLD.AddEntity(H) "
                         "ENTITY.SetPosition(H, %d, 3, 0) MDL.EnableRagdoll(H, true)",
                         name.c_str(), 3 * n);
        Model* doll = Model_(GlobalNumber("H"));
        ASSERT_NE(nullptr, doll);
        Entity* crate = GEngine->world->CreateEntity(EntityKindPlain, "crate", "crate", 1.0f, false, -1);
        ASSERT_NE(nullptr, crate);
        GEngine->world->AddEntity(crate);
        // The crates stand in a row of their own at z = 4, apart from the dolls.
        crate->SetPosition(Vector(3.0f * float(n), 2, 4));
        GScript.DoString("B = %d", crate->Id);
        Run("ENTITY.PO_SimpleShapeCreate(B, 20, 3, 1, 1, 1)");
        ASSERT_NE(nullptr, crate->GetPO());

        Run(set);
        // Two ticks let the extreme value work its way into velocities and positions, which go
        // into the record too.
        Step(2.0f / 45.0f);
        Ragdoll* r = doll->GetRagdoll();
        ASSERT_NE(nullptr, r);
        GMemFile out;
        out.OpenBlock(std::malloc(256), 0, 256, true);
        ASSERT_TRUE(r->SaveRagdoll(&out));
        GMemFile in;
        in.Open(out.GetPtr(), out.GetSize(), false);
        // The record is read back into the ragdoll that wrote it. What is checked is that the
        // reader accepts it, not that the values come back unchanged.
        EXPECT_TRUE(r->LoadRagdoll(&in)) << "the ragdoll's record";

        GMemFile po;
        po.OpenBlock(std::malloc(256), 0, 256, true);
        ASSERT_TRUE(crate->GetPO()->SavePO(&po));
        GMemFile back;
        // The owner reads the kind and size in front of the record.
        back.Open(static_cast<char*>(po.GetPtr()) + 8, po.GetSize() - 8, false);
        EXPECT_TRUE(crate->GetPO()->LoadPO(&back)) << "the body's record";
        GEngine->physics->GlobalData.Gravity = gravity;
        // Takes both out of the simulation, so that a body with extreme values does not disturb
        // the cases after it.
        Run("MDL.EnableRagdoll(H, false) ENTITY.PO_Remove(B)");
    }
}
} // namespace

/*
 * Calls the PHYSICS, ENTITY, WORLD, REGION and PLAYER functions from Lua and checks their results
 * in script globals and in the engine's own objects. Each test starts on a fresh level from
 * PhysicsLevel, where the script's Crate and the C++ pointer crate are the same entity. A Run
 * string makes the calls and leaves its answers in globals, which the expectations then read;
 * Seconds moves the physics on in between. Where it matters whether a pawn has a multiplayer
 * controller, GEngine->state is set before PO_Create, because the pawn gets its controller when it
 * is made.
 */
#include "PhysicsLevelFixture.h"

#include "Entities/Entity.h"
#include "Entities/WorldRegion.h"
#include "Net/NetworkDevice2.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"
#include "World/Meshes/WorldMesh.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

// PHYSICS, and the physics parts of ENTITY and WORLD, on a level with a
// floor (the top of a box at y = 0).
class PhysicsLibraries : public PhysicsLevel
{
};

TEST_F(PhysicsLibraries, ABoxFallsRestsAndIsTraced)
{
    // Makes a box of type 20 in collision group 3 with edges 1 long, so lying on the floor its
    // centre is at 0.5 and its top at 1.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); Exists = ENTITY.PO_Exist(Crate); "
        "Type = ENTITY.PO_GetType(Crate); Awake = ENTITY.PO_IsActive(Crate)");
    EXPECT_TRUE(GlobalBool("Exists"));
    EXPECT_EQ(20, GlobalNumber("Type"));
    EXPECT_TRUE(GlobalBool("Awake"));
    // 135 ticks, enough to fall from a height of 5 and come to rest.
    Seconds(3.0f);
    EXPECT_NEAR(0.5f, crate->GetPosition().y, 0.1f) << "the entity follows its body";
    // The results are the hit flag, distance, point, normal, body and entity. The ray goes
    // straight down over the crate and must stop at its top, y = 1, with the normal pointing up.
    Run("Hit, Dist, X, Y, Z, NX, NY, NZ, Body, Id = WORLD.LineTrace(0, 10, 0, 0, -10, 0)");
    EXPECT_TRUE(GlobalBool("Hit"));
    EXPECT_EQ(crate->Id, GlobalNumber("Id"));
    EXPECT_NEAR(1.0, GlobalNumber("Y"), 0.1);
    EXPECT_NEAR(1.0, GlobalNumber("NY"), 1e-3);
    // The trace's body has to compare equal in Lua to the one the entity gives. LineTraceFixedGeom
    // passes through the crate and finds the floor. The last trace runs at x = 100, outside the
    // floor's 20, and a miss returns a single value and not a row of nils.
    Run("Same = (Body == ENTITY.PO_GetPhysicsBody(Crate)); Kind, Owner = PHYSICS.GetHavokBodyInfo(Body); "
        "FixedHit, D2, X2, FloorY = WORLD.LineTraceFixedGeom(0, 10, 0, 0, -10, 0); "
        "Blocked = WORLD.LineTraceFirstHit(0, 10, 0, 0, -10, 0); "
        "Miss = WORLD.LineTrace(100, 10, 100, 100, 9, 100); MissCount = select('#', WORLD.LineTrace(100, 10, 100, 100, 9, 100))");
    EXPECT_TRUE(GlobalBool("Same"));
    EXPECT_EQ(1, GlobalNumber("Kind"));
    EXPECT_EQ(crate->Id, GlobalNumber("Owner"));
    EXPECT_NEAR(0.0, GlobalNumber("FloorY"), 1e-4);
    EXPECT_TRUE(GlobalBool("Blocked"));
    EXPECT_FALSE(GlobalBool("Miss"));
    EXPECT_EQ(1, GlobalNumber("MissCount"));
}

TEST_F(PhysicsLibraries, BodiesAsHandles)
{
    // Setters are read back at once, with no tick between and gravity off, so the values are
    // exact. The velocity (3, 4, 0) has length 5. The rotation axis (0, 2, 0) is not of unit
    // length, but half a turn about it still gives w = cos 90 = 0 and y = sin 90 = 1. B is kept
    // after PO_Remove to try a handle whose body is gone.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); B = ENTITY.PO_GetPhysicsBody(Crate); "
        "ENTITY.PO_EnableGravity(Crate, false); PHYSICS.SetHavokBodyVelocity(B, 3, 4, 0); "
        "VX, VY, VZ, Speed = PHYSICS.GetHavokBodyVelocity(B); "
        "PHYSICS.SetHavokBodyRotation(B, math.pi, 0, 2, 0); QW, QX, QY, QZ = PHYSICS.GetHavokBodyRotation(B); "
        "PHYSICS.SetHavokBodyPosition(B, 1, 2, 3); PX, PY, PZ = PHYSICS.GetHavokBodyPosition(B); "
        "InWorld = PHYSICS.IsHavokBodyInWorld(B); ENTITY.PO_Remove(Crate); "
        "Gone = PHYSICS.IsHavokBodyInWorld(B); GoneX, GoneY = PHYSICS.GetHavokBodyPosition(B); "
        "GonePinned = PHYSICS.IsHavokBodyPinned(B); InfoCount = select('#', PHYSICS.GetHavokBodyInfo(B)); "
        "NilInfo = PHYSICS.GetHavokBodyInfo(nil); NilPinned = PHYSICS.IsHavokBodyPinned(nil)");
    EXPECT_EQ(5, GlobalNumber("Speed"));
    EXPECT_NEAR(1.0, GlobalNumber("QY"), 1e-5) << "the kit keeps rotations as unit quaternions";
    EXPECT_NEAR(0.0, GlobalNumber("QW"), 1e-5);
    EXPECT_EQ(2, GlobalNumber("PY"));
    EXPECT_TRUE(GlobalBool("InWorld"));
    EXPECT_FALSE(GlobalBool("Gone")) << "a gone body's handle acts as nil";
    EXPECT_EQ(0, GlobalNumber("GoneY"));
    // A missing body counts as pinned, both for a gone handle and for nil. A true answer therefore
    // does not show that the body exists.
    EXPECT_TRUE(GlobalBool("GonePinned"));
    // For a live body GetHavokBodyInfo returns a kind and an owner, for a gone one a lone value.
    EXPECT_EQ(1, GlobalNumber("InfoCount"));
    EXPECT_EQ(0, GlobalNumber("NilInfo"));
    EXPECT_TRUE(GlobalBool("NilPinned"));
}

TEST_F(PhysicsLibraries, EntityFunctionsRefuseBadArguments)
{
    // Before the crate has a physics object the getters answer with zero speed, type -1 and nil
    // for the body.
    Run("VX, VY, VZ, S = ENTITY.GetVelocity(Crate); NoType = ENTITY.PO_GetType(Crate); NoBody = ENTITY.PO_GetPhysicsBody(Crate); "
        "Bad = ENTITY.PO_Exist(0)");
    EXPECT_EQ(0, GlobalNumber("S"));
    EXPECT_EQ(-1, GlobalNumber("NoType"));
    // GlobalString writes a nil global as "<nil>".
    EXPECT_EQ("<nil>", GlobalString("NoBody"));
    EXPECT_FALSE(GlobalBool("Bad"));
    // Each call is followed by a reading, so a refusal shows as the value before it. 10000 is
    // refused and leaves 0, 9999 is taken, NaN leaves 9999, and an infinite mass leaves 1. An
    // impulse of 0.005 does not move the crate while 0.02 does. The last creation asks for type 7
    // in group 5 although an object already exists.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); ENTITY.PO_EnableGravity(Crate, false); "
        "ENTITY.SetVelocity(Crate, 10000, 0, 0); A = ENTITY.GetVelocity(Crate); "
        "ENTITY.SetVelocity(Crate, 9999, 0, 0); B = ENTITY.GetVelocity(Crate); "
        "ENTITY.SetVelocity(Crate, 0/0, 0, 0); C = ENTITY.GetVelocity(Crate); "
        "ENTITY.PO_SetMass(Crate, 1/0); M = ENTITY.PO_GetMass(Crate); ENTITY.SetVelocity(Crate, 0, 0, 0); "
        "ENTITY.PO_Hit(Crate, 0, 0, 0, 0.005, 0, 0); H1 = ENTITY.GetVelocity(Crate); "
        "ENTITY.PO_Hit(Crate, 0, 5, 0, 0.02, 0, 0); H2 = ENTITY.GetVelocity(Crate); "
        "ENTITY.PO_SimpleShapeCreate(Crate, 7, 5, 0, 0, 0); T = ENTITY.PO_GetType(Crate); "
        "G = ENTITY.PO_GetLinearDamping(Crate)");
    EXPECT_EQ(0, GlobalNumber("A"));
    EXPECT_EQ(9999, GlobalNumber("B"));
    EXPECT_EQ(9999, GlobalNumber("C")) << "a NaN velocity is refused";
    EXPECT_EQ(1, GlobalNumber("M"));
    EXPECT_EQ(0, GlobalNumber("H1"));
    EXPECT_GT(GlobalNumber("H2"), 0);
    EXPECT_EQ(20, GlobalNumber("T")) << "another shape makes nothing, the object stays";
    // The group does change, from 3 to the 5 of the second call, even though the shape was not
    // replaced.
    EXPECT_EQ(5, crate->GetPO()->GetCollisionGroup());
}

TEST_F(PhysicsLibraries, EngineSettings)
{
    // A rate of 500 is set first so that the call without an argument has something to reset to
    // 45. A NaN gravity must leave the 19.62 in place.
    Run("WORLD.SetPhysicsFPS(500); A = 0; WORLD.SetPhysicsFPS(); PHYSICS.SetRealisticGamePlayMode(true); "
        "R = PHYSICS.GetRealisticGamePlayMode(); PHYSICS.SetGravity(0/0); PHYSICS.SetBunnyHopAcceleration(3)");
    EXPECT_EQ(45, GEngine->physics->stepsPerSecond);
    EXPECT_TRUE(GlobalBool("R"));
    EXPECT_EQ(19.62f, GEngine->physics->GlobalData.Gravity);
    EXPECT_EQ(3.0f, GEngine->physics->PlayerMove.BunnyHopAcceleration);
    Run("WORLD.SetPhysicsFPS(500)");
    // The rate is held at 120 at most.
    EXPECT_EQ(120, GEngine->physics->stepsPerSecond);
}

TEST_F(PhysicsLibraries, CheckStartGlassIsFalseForBodiesOfNoPane)
{
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); "
        "A = WORLD.CheckStartGlass(ENTITY.PO_GetPhysicsBody(Crate), 0, 0, 0); B = WORLD.CheckStartGlass(nil, 0, 0, 0)");
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_FALSE(GlobalBool("B"));
}

TEST_F(PhysicsLibraries, WorldSwitchesReachTheLevelsPhysics)
{
    // The impulse 4 on a mass of 2 gives a velocity of 2, read before any tick. The same call with
    // a nil body must be ignored. 'nothing' is the name of no mesh, so that call answers false.
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1); B = ENTITY.PO_GetPhysicsBody(Crate); "
        "ENTITY.PO_SetMass(Crate, 2); WORLD.HitPhysicObject(B, 0, 0, 0, 4, 0, 0); WORLD.HitPhysicObject(nil, 0, 0, 0, 1, 0, 0); "
        "VX = ENTITY.GetVelocity(Crate); A = WORLD.IsUnderwater(); WORLD.MakeUnderwater(true); U = WORLD.IsUnderwater(); "
        "WORLD.MakeUnderwater(); D = WORLD.IsUnderwater(); "
        "N = ENTITY.EnableCollisionsToAll(true, 0.5, 1, 0.1, 10, 100); M = ENTITY.EnableCollisionsToMesh(true, 'nothing')");
    EXPECT_NEAR(2.0, GlobalNumber("VX"), 1e-4) << "impulse over mass";
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_TRUE(GlobalBool("U"));
    EXPECT_FALSE(GlobalBool("D")) << "no argument is false";
    EXPECT_EQ(1.0, GlobalNumber("N"));
    EXPECT_FALSE(GlobalBool("M"));
}

// A world region shaped from a script table tells the scripts of the bodies
// that enter and leave it; a new shape replaces the old one, and the
// region's body goes with the entity.
TEST_F(PhysicsLibraries, ARegionBuiltFromPointsReportsWhoEntersAndLeaves)
{
    // The message function writes each event as "name first second" into a table, and has to exist
    // before anything enters the region. A string in place of the table and a list of three points
    // are both bad shapes.
    Run("Events = {} function Game_GetMsg(m, a, b) table.insert(Events, m .. ' ' .. tostring(a) .. ' ' .. tostring(b)) end "
        "R = ENTITY.Create(5) WORLD.AddEntity(R) "
        "REGION.BuildFromPoint(R, 'no table') REGION.BuildFromPoint(R, {{X=1}, {Y=1}, {Z=1}})");
    HavokWorld& h = *GEngine->world->physicsWorld->havokWorld;
    EXPECT_EQ(0u, h.regions.size()) << "three points span no volume";
    // The loops give the eight corners of a box from 2 to 3 in height, right under the crate at 5.
    Run("P = {} for _, x in ipairs({-1, 1}) do for _, y in ipairs({2, 3}) do for _, z in ipairs({-1, 1}) do "
        "table.insert(P, {X = x, Y = y, Z = z}) end end end "
        "REGION.BuildFromPoint(R, P) REGION.BuildFromPoint(R, P)");
    EXPECT_EQ(1u, h.regions.size()) << "the second shape replaced the first";
    Run("ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1)");
    // In 90 ticks the crate falls through the region and comes to rest with its top at 1, below
    // the region's lower face. So it both enters and leaves.
    Seconds(2.0f);
    Run("N = table.getn(Events) E1 = Events[1] E2 = Events[2]");
    ASSERT_GE(GlobalNumber("N"), 2.0);
    // The region's id comes first in the message, then the id of the entity that crossed its
    // border.
    const std::string ids = std::to_string(int(GlobalNumber("R"))) + " " + std::to_string(crate->Id);
    EXPECT_EQ("REGION_ENTERED " + ids, GlobalString("E1"));
    EXPECT_EQ("REGION_LEFT " + ids, GlobalString("E2"));
    // Moved, the region's body moves and is where the region says it is;
    // an event of no entity names 0.
    auto* region = dynamic_cast<WorldRegion*>(GEngine->world->GetEntityByIndex(int(GlobalNumber("R"))));
    ASSERT_NE(nullptr, region);
    region->SetPosition(Vector(5, 0, 0));
    EXPECT_EQ(Vector(5, 0, 0), GEngine->world->physicsWorld->GetRegionPos(region->physicsRegion));
    EXPECT_EQ(Vector(5, 0, 0), region->GetPosition());
    // The first argument false reports a leaving, and the null entity becomes the id 0.
    region->EventTrigger(false, nullptr);
    Run("E3 = Events[table.getn(Events)]");
    EXPECT_EQ("REGION_LEFT " + std::to_string(region->Id) + " 0", GlobalString("E3"));
    // Release alone is not the end of the entity. DeleteDelayedEntities carries the deletion out,
    // so the count is taken after it.
    Run("ENTITY.Release(R) WORLD.DeleteDelayedEntities()");
    EXPECT_EQ(0u, h.regions.size()) << "the region's body went with it";
}

// The group functions take the low byte of the group and pass their
// defaults on.
TEST_F(PhysicsLibraries, GroupFunctionsReachTheLevelsGroups)
{
    PhysicsWorld* w = GEngine->physics->worlds.data[0];
    ASSERT_EQ(1, w->GetStaticMeshCount());
    // The body of a static mesh keeps its owner as an Entity pointer in property 1, so the cast
    // goes to Entity first and is then checked down to WorldMesh.
    kit::Body* floor = w->havokWorld->staticMeshes[0];
    auto* mesh = dynamic_cast<WorldMesh*>(static_cast<Entity*>(kit::GetProperty(floor, 1)));
    ASSERT_NE(nullptr, mesh);
    mesh->activeGroup = 44;
    // 300 is 256 + 44, so its low byte names the group the mesh was just put in. Disabling takes
    // the body out of its world and marks the mesh with flag 0x40.
    Run("PHYSICS.StaticMeshGroupEnable(300, false)");
    EXPECT_EQ(nullptr, kit::GetWorld(floor));
    EXPECT_TRUE(mesh->Flags & 0x40);
    // Without a second argument the group is switched on, and the body goes back into the world.
    Run("PHYSICS.StaticMeshGroupEnable(44)");
    EXPECT_NE(nullptr, kit::GetWorld(floor));
    // The first call stores the defaults, again under 44. The negative distance is raised to 0, as
    // checked below. The NaN makes the whole third call fail, so group 45 gets no entry.
    Run("PHYSICS.ActiveMeshGroupSetActivationParams(300); PHYSICS.SetMaxRecursiveActivationDistance(-5); "
        "PHYSICS.ActiveMeshGroupSetActivationParams(45, true, 0/0)");
    // Checked with count first, because operator[] on the map would add an empty entry for a
    // missing group and hide the failure.
    ASSERT_EQ(1u, w->havokWorld->activationSettings.count(44));
    const ActivationSettings& a = w->havokWorld->activationSettings[44];
    EXPECT_FALSE(a.callbacks);
    EXPECT_EQ(0.6f, a.interval);
    EXPECT_EQ(8.0f, a.minSpeed);
    EXPECT_EQ(150.0f, a.minMass);
    EXPECT_EQ(5000.0f, a.maxMass);
    EXPECT_EQ(10.0f, a.removeTimeRandom);
    EXPECT_EQ(0.0f, w->havokWorld->maxRecursiveActivationDistance);
    EXPECT_EQ(0u, w->havokWorld->activationSettings.count(45)) << "a number that is none is refused";
    Run("PHYSICS.SetMaxRecursiveActivationDistance()");
    EXPECT_EQ(1000000.0f, w->havokWorld->maxRecursiveActivationDistance);
    // The level's one mesh is in group 44, so these run on a group without meshes, with nothing
    // but the group given.
    Run("PHYSICS.ActiveMeshGroupEnable(1); PHYSICS.ActiveMeshGroupActivate(1); "
        "PHYSICS.ActiveMeshGroupStaticMeshEnable(1); PHYSICS.ActiveMeshGroupRecurrentActivationEnable(1)");
}

TEST_F(PhysicsLibraries, PawnCallsReadAndSteerThePawn)
{
    GEngine->state = EngineStateLocalGame; // the pawn walks by its own action, without a controller
    // Without a body: the entity's position under the feet, zeros above.
    Run("FX, FY, FZ = ENTITY.PO_GetPawnFloorPos(Crate); HX, HY, HZ = ENTITY.PO_GetPawnHeadPos(Crate); "
        "OnFloor, NX, NY, NZ = ENTITY.PO_IsOnFloor(Crate); Bad = ENTITY.PO_IsFlying(123456)");
    // Without a body the floor position is the entity's own, 5 high. The normal points up even
    // though the answer to being on the floor is false.
    EXPECT_EQ(5.0, GlobalNumber("FY"));
    EXPECT_EQ(0.0, GlobalNumber("HY"));
    EXPECT_FALSE(GlobalBool("OnFloor"));
    EXPECT_EQ(1.0, GlobalNumber("NY"));
    EXPECT_FALSE(GlobalBool("Bad"));

    // Brings the crate down near the floor before the pawn is made from it.
    crate->SetPosition(Vector(0, 0.2f, 0));
    // Type 100 is the pawn and 5 its size. The head is 2 * 5 = 10 above the feet, so a head at
    // 10.5 puts the feet at 0.5.
    Run("ENTITY.PO_Create(Crate, 100, 5); ENTITY.PO_SetPawnHeadPos(Crate, 1, 10.5, 2); "
        "FX, FY, FZ = ENTITY.PO_GetPawnFloorPos(Crate); HX, HY, HZ = ENTITY.PO_GetPawnHeadPos(Crate); "
        "Flying = ENTITY.PO_IsFlying(Crate)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(nullptr, po);
    ASSERT_EQ(100, po->GetType());
    EXPECT_NEAR(0.5, GlobalNumber("FY"), 1e-4) << "head 10 above the feet for size 5";
    EXPECT_NEAR(10.5, GlobalNumber("HY"), 1e-4);
    EXPECT_NEAR(1.0, GlobalNumber("FX"), 1e-4);
    EXPECT_FALSE(GlobalBool("Flying")) << "the floor is 0.5 below the feet";
    // A head at 30 puts the feet at 20, far from the floor.
    Run("ENTITY.PO_SetPawnHeadPos(Crate, 1, 30, 2); Flying = ENTITY.PO_IsFlying(Crate)");
    EXPECT_TRUE(GlobalBool("Flying"));

    // Action words.
    Run("ENTITY.PO_SetAction(Crate, 2, 8); ENTITY.PO_AddAction(Crate, 0x10000, 0); "
        "Any = ENTITY.PO_IsActionState(Crate, 0x10000); None = ENTITY.PO_IsActionState(Crate, 0, 0); "
        "FirstOnly = ENTITY.PO_IsActionState(Crate, 4, 8); Second = ENTITY.PO_IsActionState(Crate, 0, 8); "
        "ENTITY.PO_RemoveAction(Crate, 0x10000, 0); A, B = ENTITY.PO_GetAction(Crate); "
        "ENTITY.PO_SetAction(Crate, 0/0, 1)");
    // The words start as (2, 8) and become (0x10002, 8) with the added bit. Asking for (0, 0)
    // matches nothing. (4, 8) is false although the second word holds 8, while (0, 8) is true, so
    // a first word that is not zero and does not match decides the answer. Removing the bit leaves
    // (2, 8).
    EXPECT_TRUE(GlobalBool("Any"));
    EXPECT_FALSE(GlobalBool("None"));
    EXPECT_FALSE(GlobalBool("FirstOnly"));
    EXPECT_TRUE(GlobalBool("Second"));
    EXPECT_EQ(2.0, GlobalNumber("A"));
    EXPECT_EQ(8.0, GlobalNumber("B"));
    EXPECT_EQ(2u, po->actionBits) << "a word that is not a number is refused";

    // A walking action over the floor: on the floor, with the floor's normal.
    Run("ENTITY.PO_SetPawnHeadPos(Crate, 3, 10.05, 2)");
    // The head at 10.05 put the feet at 0.05, close enough to stand. One tick runs before the
    // action.
    Seconds(1.0f / 45.0f);
    // Clears the 2 left from the script calls, so that the action carries no bits.
    po->actionBits = 0;
    po->PlayerAction(Vector(0, 0, -1), Vector(1, 0, 0));
    Run("OnFloor, NX, NY, NZ = ENTITY.PO_IsOnFloor(Crate); Ladder = ENTITY.PO_IsOnLadder(Crate); "
        "Jumped = ENTITY.PO_JumpedInLastAction(Crate); ENTITY.PO_SetPlayerFlying(Crate, 0.5); "
        "ENTITY.PO_SetPlayerFlying(Crate, 1/0)");
    EXPECT_TRUE(GlobalBool("OnFloor"));
    EXPECT_NEAR(1.0, GlobalNumber("NY"), 1e-4);
    EXPECT_FALSE(GlobalBool("Ladder"));
    EXPECT_FALSE(GlobalBool("Jumped"));
    // 0x20 is the jump bit. PO_SetPlayerFlying was called above, so the action must not turn it
    // into a jump.
    po->actionBits = 0x20;
    po->PlayerAction(Vector(0, 0, -1), Vector(1, 0, 0));
    Run("Jumped = ENTITY.PO_JumpedInLastAction(Crate)");
    EXPECT_FALSE(GlobalBool("Jumped")) << "a flying pawn has no control";
}

// The monster's settings and the body's state switches, with their
// defaults; the vehicle calls answer as for a body that is no vehicle.
TEST_F(PhysicsLibraries, MonsterSettingsStateSwitchesAndNoVehicle)
{
    // Most calls leave their values out, to test the defaults. PO_SetFlying is given true because
    // its own default is false, as the second round shows.
    Run("ENTITY.PO_Create(Crate, 100, 1); ENTITY.PO_SetSightParams(Crate); ENTITY.PO_SetMonsterType(Crate); "
        "ENTITY.PO_SetMonsterMovementConst(Crate); ENTITY.PO_SetFlying(Crate, true); "
        "ENTITY.PO_SetEntitySteered(Crate); ENTITY.PO_SetGrenade(Crate); ENTITY.PO_SetMovedByExplosions(Crate); "
        "ENTITY.PO_HideFromPrediction(Crate)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(nullptr, po);
    EXPECT_EQ(20.0f, po->visionRange);
    EXPECT_EQ(2.0f, po->visionNearRange);
    EXPECT_NEAR(1.5707964f, po->visionConeAngle, 1e-6f) << "the first angle is stored halved";
    EXPECT_NEAR(3.1415927f, po->visionPitchAngle, 1e-6f);
    EXPECT_EQ(0.5f, po->moveBlend);
    EXPECT_FALSE(po->skipFloorCheck);
    // A mask of the bits under test. Comparing under it leaves other flags of the object out of
    // the check.
    const uint32_t all = PhysicsObject::FlagMonster | PhysicsObject::FlagFlying | PhysicsObject::FlagEntitySteered |
                         PhysicsObject::FlagGrenade | PhysicsObject::FlagNotMovedByExplosions;
    EXPECT_EQ(all, po->flags & all);
    EXPECT_FALSE(po->IsMovedByExplosions()) << "the default call makes explosions leave it alone";

    // The last angle is NaN and the whole call is refused, so the valid range of 30 is not taken
    // either. PO_SetFlying without a value clears its flag, whereas steered and grenade need an
    // explicit false. The handle 123456 names no entity.
    Run("ENTITY.PO_SetSightParams(Crate, 30, 1, 90, 0/0); ENTITY.PO_SetMonsterMovementConst(Crate, 0.8, true); "
        "ENTITY.PO_SetFlying(Crate); ENTITY.PO_SetEntitySteered(Crate, false); ENTITY.PO_SetGrenade(Crate, false); "
        "ENTITY.PO_SetMovedByExplosions(Crate, true); ENTITY.PO_SetMonsterType(123456)");
    EXPECT_EQ(20.0f, po->visionRange) << "an angle that is no number is refused";
    EXPECT_NEAR(0.8f, po->moveBlend, 1e-6f);
    EXPECT_TRUE(po->skipFloorCheck);
    EXPECT_EQ(uint32_t(PhysicsObject::FlagMonster), po->flags & all) << "nothing clears the monster bit";

    // Called on a pawn, the getters return false and zeros, and the two setters have to pass
    // without effect.
    Run("C, A, B, D, E = ENTITY.VEHICLE_GetWheelInfo(Crate, 0); X, Y, Speed = ENTITY.VEHICLE_GetVehicleInfo(Crate); "
        "ENTITY.VEHICLE_SetInputPosition(Crate, 1, 1, true, 2); ENTITY.VEHICLE_AddVehicleAction(Crate)");
    EXPECT_FALSE(GlobalBool("C"));
    EXPECT_EQ(0.0, GlobalNumber("E"));
    EXPECT_EQ(0.0, GlobalNumber("Speed"));
}

// A missile controller only in a network game; a type that is no number
// changes nothing; a second call replaces the controller by one of the new
// type.
TEST_F(PhysicsLibraries, MissilesOnlyInANetworkGame)
{
    // The first call is made before a network device exists and must not create a controller.
    Run("ENTITY.PO_Create(Crate, 1, 1); ENTITY.PO_SetMissile(Crate, 2)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(nullptr, po);
    EXPECT_EQ(nullptr, po->GetMPMissileController()) << "no network device: nothing";

    // The device lives on the stack and is lent to the engine. The pointer is cleared at the end
    // of the test, because TearDown runs after the device has gone.
    NetworkDevice2 device;
    GEngine->network = &device;
    // Type 2 gives a controller with gravity. NaN and a string follow, and the flags must still be
    // those of type 2.
    Run("ENTITY.PO_SetMissile(Crate, 2); ENTITY.PO_SetMissile(Crate, 0/0); ENTITY.PO_SetMissile(Crate, 'x')");
    const MPMissileController* c = po->GetMPMissileController();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(MPMissileController::Gravity, c->state.flags);
    Run("ENTITY.PO_SetMissile(Crate, 5)");
    // Fetched again because the second type replaced the controller, and the old pointer no longer
    // serves.
    c = po->GetMPMissileController();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(MPMissileController::Gravity | MPMissileController::NoBounce, c->state.flags);
    EXPECT_EQ(0.0f, c->bounce);
    GEngine->network = nullptr;
}

// PLAYER: one walking action per call that faces the entity along the
// direction and keeps the scripts' action bits; floor checks, the
// underbody request, distances and the height scale.
TEST_F(PhysicsLibraries, PlayerActionsFaceMoveAndKeepTheBits)
{
    GEngine->state = EngineStateLocalGame;
    // Asked before the crate has a physics object, to see the fallbacks.
    Run("D = PLAYER.GetDistanceFromPoint(Crate, 1, 2, 3); F = PLAYER.FloorCheck(Crate); "
        "CX, CY, CZ = PLAYER.GetCamPosition(Crate)");
    EXPECT_EQ(10000000.0, GlobalNumber("D")) << "no physics object yet";
    EXPECT_FALSE(GlobalBool("F"));

    crate->SetPosition(Vector(0, 0.05f, 0));
    Run("ENTITY.PO_Create(Crate, 100, 1)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(nullptr, po);
    // The yaw is the angle from +z towards +x: (1, 0, 0) is a quarter turn, (0, 0, 1) is 0 and (0,
    // 0, -1) is half a turn.
    struct Case
    {
        const char* dir;
        float yaw;
    } faces[] = {{"1, 0, 0", 1.5707964f}, {"0, 0, 1", 0.0f}, {"0, 0, -1", 3.1415927f}};
    for (const Case& c : faces)
    {
        GScript.DoString("PLAYER.ExecAction(Crate, 0, %s, 1, 0, 0)", c.dir);
        // Compared without the sign, because half a turn may be stored as pi or as -pi.
        EXPECT_NEAR(c.yaw, std::fabs(po->GetOrientation()), 1e-4f) << c.dir;
    }
    // The last case left the pawn facing -z, so a call that did not turn it would show.
    Run("PLAYER.ExecMultiPlayerAction(Crate, 0, 1, 0, 0)");
    EXPECT_NEAR(1.5707964f, po->GetOrientation(), 1e-4f);

    // Walking along +x for a second with the forward bit the scripts set.
    Run("ENTITY.PO_SetAction(Crate, 2, 0)");
    // One action follows each tick, 45 of them for one second. The pawn has to cover more than 4
    // in that time and keep its feet by the floor.
    for (int i = 0; i < 45; ++i)
    {
        GEngine->physics->Tick(1.0f / 45.0f, false);
        Run("PLAYER.ExecAction(Crate, 0, 1, 0, 0, 0, 0, 1)");
    }
    EXPECT_EQ(2u, po->actionBits) << "kept for the next action";
    EXPECT_GT(po->GetPosition().x, 4.0f);
    EXPECT_NEAR(0.0f, po->GetPawnFloorPos().y, 0.15f);
    Run("F = PLAYER.FloorCheck(Crate); D = PLAYER.GetDistanceFromPoint(Crate, 0, 0, 0); "
        "PLAYER.ExecAction(Crate, 0, 0/0, 0, 1, 0, 0, 1)");
    EXPECT_TRUE(GlobalBool("F"));
    EXPECT_GT(GlobalNumber("D"), 4.0);
    // The upper bound tells a measured distance from the fallback of 10000000.
    EXPECT_LT(GlobalNumber("D"), 1e6);

    Run("PLAYER.AttachToUnderBody(Crate)");
    // The script call leaves a request in the pawn's state, and that is what is checked here.
    EXPECT_TRUE(po->pawnState->Has(PawnState::AttachRequested));

    // The height scale comes from the second argument only.
    Run("PLAYER.SetHeightScale(0.5); A = PLAYER.GetHeightScale(); PLAYER.SetHeightScale(nil, 0.5); "
        "B = PLAYER.GetHeightScale(); PLAYER.SetHeightScale(nil, 1/0); C = PLAYER.GetHeightScale(); "
        "PLAYER.SetHeightScale()");
    // The first call passed 0.5 as its first argument and nothing as its second, which means the
    // default, 0.2.
    EXPECT_NEAR(0.2, GlobalNumber("A"), 1e-6);
    EXPECT_NEAR(0.5, GlobalNumber("B"), 1e-6);
    EXPECT_NEAR(0.5, GlobalNumber("C"), 1e-6) << "infinity is refused";
    // The height scale is a global that outlives this test. The last call, without arguments,
    // brings it back to 0.2 for the pawns made after it.
    EXPECT_NEAR(0.2f, pawnHeightScale, 1e-6f);
}

// PLAYER's multiplayer calls: a bot's command turns its angle by half a
// turn and moves the pawn's controller; numbers that are not finite refuse
// the call.
TEST_F(PhysicsLibraries, BotActionsMoveTheMultiplayerPawn)
{
    GEngine->state = 4; // a network game: pawns get controllers
    // The byte keeps the low 8 bits of its value: 300 - 256 = 44.
    Run("ENTITY.PO_Create(Crate, 100, 1); PLAYER.SetMPByte(Crate, 300); B = PLAYER.GetMPByte(Crate); "
        "P0 = PLAYER.GetPitch(Crate); Fix = PLAYER.GetCameraFix(Crate)");
    EXPECT_EQ(44, GlobalNumber("B")) << "a byte";
    EXPECT_EQ(0, GlobalNumber("P0"));
    EXPECT_EQ(0, GlobalNumber("Fix"));
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(po, nullptr);
    ASSERT_NE(po->GetPawnController(), nullptr);
    const Vector start = po->GetPosition();
    // Angle pi faces yaw 0 (+z); 0.1 s a command.
    for (int i = 0; i < 10; ++i)
        Run("PLAYER.BotAction(Crate, 2, math.pi, 0.5, 0.1)");
    // Ten commands of 0.1 s make one second of walking. The physics is not ticked in this test, so
    // the whole way comes from the commands, which move the controller by the seconds they are
    // given.
    EXPECT_GT(po->GetPosition().z, start.z + 1.0f);
    EXPECT_NEAR(po->GetPosition().x, start.x, 0.01f);
    // The pawn calls answer from the controller: it stands on the floor and
    // has not jumped; a jump command jumps, once.
    Run("Floor = PLAYER.FloorCheck(Crate); J0 = ENTITY.PO_JumpedInLastAction(Crate); "
        "PLAYER.BotAction(Crate, 0x20, math.pi, 0.5, 0.02); J1 = ENTITY.PO_JumpedInLastAction(Crate); "
        "for i = 1, 5 do PLAYER.BotAction(Crate, 0x20, math.pi, 0.5, 0.02) end; "
        "J2 = ENTITY.PO_JumpedInLastAction(Crate); Air = PLAYER.FloorCheck(Crate)");
    EXPECT_TRUE(GlobalBool("Floor"));
    EXPECT_FALSE(GlobalBool("J0"));
    EXPECT_TRUE(GlobalBool("J1"));
    // The first jump command and the five after it cover 0.12 s, with the pawn still in the air.
    // The answer is about the last command, which found it there and did not jump.
    EXPECT_FALSE(GlobalBool("J2")) << "the jump held in the air";
    EXPECT_FALSE(GlobalBool("Air"));
    Run("P = PLAYER.GetPitch(Crate)");
    // The pitch is kept as an integer with 65535 units to pi: 0.5 * 20860.4 = 10430.2, cut to
    // 10430.
    EXPECT_EQ(int(0.5f * (65535.0f / 3.14159265f)), GlobalNumber("P"));
    const Vector here = po->GetPosition();
    // One value is bad in each command: the angle, then the pitch, then the seconds. The bits ask
    // for walking, so an accepted command would have moved the pawn.
    Run("PLAYER.BotAction(Crate, 2, 0/0, 0, 0.1); PLAYER.BotAction(Crate, 2, 0, 1/0, 0.1); "
        "PLAYER.BotAction(Crate, 2, 0, 0, 0/0)");
    EXPECT_EQ(po->GetPosition().z, here.z) << "refused";
    Run("PLAYER.BotAction(Crate, 2, 0, 100, 0.01); P = PLAYER.GetPitch(Crate)");
    // A pitch of 100 is cut to pi / 2, which is 32767.5 units and stored as 32767.
    EXPECT_EQ(32767, GlobalNumber("P")) << "the pitch is held within a quarter turn";
    // Without the pitch and the seconds both are 0: the command still acts.
    Run("PLAYER.BotAction(Crate, 2, math.pi) P = PLAYER.GetPitch(Crate)");
    // The pitch was 32767 before, so the 0 shows that the command ran.
    EXPECT_EQ(0, GlobalNumber("P"));
    Run("PLAYER.BotAction(Crate, 2, math.pi, 0.5, 'x') P = PLAYER.GetPitch(Crate)");
    // An accepted command would have set the pitch to 10430.
    EXPECT_EQ(0, GlobalNumber("P")) << "a value that is no number refuses the call";
    // The teardown then runs in the closed state and not as a network game.
    GEngine->state = EngineStateClosed;
}

// The controller's other script calls: the floor probe, the reset flag,
// its speed values, placing it by the head, and recording its commands into
// "movement.bin" and playing them back. Objects without a controller give
// the fallbacks.
TEST_F(PhysicsLibraries, ControllerCallsOfTheMultiplayerPawn)
{
    GEngine->state = EngineStateLocalGame;
    // Made in a local game, so the pawn has no controller. The speed calls read the engine's
    // values and set nothing, and RecordMovement must not create its file.
    Run("ENTITY.PO_Create(Crate, 100, 1); F0 = PLAYER.FloorCheckMP(Crate); R0 = PLAYER.GetResetItem(Crate); "
        "S0, J0 = GetMPPlayerSpeed(Crate); SetMPPlayerSpeed(Crate, 3); S1 = GetMPPlayerSpeed(Crate); "
        "PLAYER.RecordMovement(Crate)");
    EXPECT_FALSE(GlobalBool("F0")) << "a single-player pawn has no controller";
    EXPECT_FALSE(GlobalBool("R0"));
    EXPECT_NEAR(9.0, GlobalNumber("S0"), 1e-6) << "the engine's multiplayer values";
    EXPECT_NEAR(9.0, GlobalNumber("S1"), 1e-6) << "no controller to set";
    EXPECT_FALSE(fs::exists("movement.bin"));
    // The controller comes with the making of the pawn, so the old body is removed and a new one
    // made after the state has changed.
    Run("ENTITY.PO_Remove(Crate)");

    GEngine->state = 4;
    // The head at 2.1 puts the feet of a pawn of size 1 at 0.1. The probe's argument counts in
    // height units of 0.2, so 0.1 means a length of 0.02.
    Run("ENTITY.PO_Create(Crate, 100, 1); ENTITY.PO_SetPawnHeadPos(Crate, 1, 2.1, 2); "
        "F1 = PLAYER.FloorCheckMP(Crate); F2 = PLAYER.FloorCheckMP(Crate, 0.1)");
    PhysicsObject* po = crate->GetPO();
    ASSERT_NE(po, nullptr);
    PawnController* c = po->GetPawnController();
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(1.0f, c->move.position.x) << "the controller is placed with the body";
    // 4.5 * 0.2 = 0.9 under the head, and 2.1 - 0.9 = 1.2.
    EXPECT_NEAR(1.2f, c->move.position.y, 1e-5f) << "4.5 height units under the head";
    EXPECT_FLOAT_EQ(2.0f, c->move.position.z);
    // The feet 0.05 above the floor's surface (its faces and their radius
    // 0.05): the default probe (0.13 long) reaches it, one of 0.02 not.
    EXPECT_TRUE(GlobalBool("F1"));
    EXPECT_FALSE(GlobalBool("F2"));

    Run("PLAYER.SetResetItem(Crate, true); R1 = PLAYER.GetResetItem(Crate); PLAYER.SetResetItem(Crate); "
        "R2 = PLAYER.GetResetItem(Crate)");
    EXPECT_TRUE(GlobalBool("R1"));
    EXPECT_FALSE(GlobalBool("R2")) << "the flag's default is false";

    // Set by hand, so that SetMPPlayerSpeed has something to clear.
    GEngine->physics->playerActionRan = true;
    // The values go from (4, 1.1) to (5, 2). After that one bad number in either place refuses the
    // whole call, so the valid 6 is not taken alone. Handle 0 names no pawn and reads the engine's
    // 9.
    Run("SetMPPlayerSpeed(Crate, 4); S2, J2 = GetMPPlayerSpeed(Crate); SetMPPlayerSpeed(Crate, 5, 2); "
        "S3, J3 = GetMPPlayerSpeed(Crate); SetMPPlayerSpeed(Crate, 0/0, 1); SetMPPlayerSpeed(Crate, 6, 1/0); "
        "S4, J4 = GetMPPlayerSpeed(Crate); SE, JE = GetMPPlayerSpeed(0)");
    EXPECT_NEAR(4.0, GlobalNumber("S2"), 1e-6);
    EXPECT_NEAR(1.1, GlobalNumber("J2"), 1e-6) << "the jump strength stays without an argument";
    EXPECT_NEAR(5.0, GlobalNumber("S3"), 1e-6);
    EXPECT_NEAR(2.0, GlobalNumber("J3"), 1e-6);
    EXPECT_NEAR(5.0, GlobalNumber("S4"), 1e-6) << "numbers that are not finite are refused";
    EXPECT_NEAR(2.0, GlobalNumber("J4"), 1e-6);
    EXPECT_NEAR(9.0, GlobalNumber("SE"), 1e-6);
    EXPECT_FALSE(GEngine->physics->playerActionRan) << "the pending restore is cancelled";
    EXPECT_FLOAT_EQ(5.0f, c->playerSpeed);

    // Three bot commands recorded, then played back from where they began.
    Run("SetMPPlayerSpeed(Crate, 9, 1.1)");
    // Five commands without the walking bit let the pawn settle from its small height first, so
    // the fall does not become part of the recording.
    for (int i = 0; i < 5; ++i)
        Run("PLAYER.BotAction(Crate, 0, math.pi, 0, 0.02)");
    // Taken right before the recording starts, since the replay must begin from exactly this state
    // to end in the same place.
    const MovementState start = c->GetMovementState();
    Run("PLAYER.RecordMovement(Crate)");
    for (int i = 0; i < 3; ++i)
        Run("PLAYER.BotAction(Crate, 2, math.pi, 0, 0.02)");
    const MovementState end = c->GetMovementState();
    EXPECT_GT(end.position[2], start.position[2] + 0.1f);
    // Puts the pawn back to where the recorded commands began.
    c->SetMovementState(start);
    Run("PLAYER.TestMovement(Crate)");
    // The recording is still open when TestMovement is called. A complete file at this point shows
    // that the call closed it before reading.
    EXPECT_EQ(172u, fs::file_size("movement.bin")) << "the recording was ended before the replay";
    const MovementState replayed = c->GetMovementState();
    EXPECT_NEAR(end.position[2], replayed.position[2], 0.001f);
    // Beside the place, the count of changes must agree, so the replay made as many of them as the
    // commands did.
    EXPECT_EQ(end.changeCount, replayed.changeCount);
    // A handle that names no entity must be accepted quietly by both calls.
    Run("PLAYER.RecordMovement(12345); PLAYER.TestMovement(12345)");
    GEngine->state = EngineStateClosed;
}

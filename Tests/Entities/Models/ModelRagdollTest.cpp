// A model and its ragdoll: building it from the sample model's physics
// scene, handing the pose over and back, falling onto a floor, the joints'
// boxes, save and demo records, and gibs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Entities/Models/ModelSupport.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "Platform/PhysicsKit/SceneFile.h"
#include "System/VyxSystem.h"
#include "Tests/Physics/PhysicsFixture.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// Takes a ragdoll through its life on a model: built at load, switched on and off, dropped on a
// floor, saved, recorded in a demo and passed on to a gib. The fixture provides the global engine
// and a physics world with a level floor at y 0; tests make models in it, advance time with Step
// and compare joint positions. These come either from the drawn pose (JointAt, Pose) or straight
// from the bodies (Joint_GetPosition), and the two may differ by part of a physics step.
constexpr float kStep = 1.0f / 45.0f;

// The test framework makes a new fixture for each test, so a test may delete the physics world or
// leave bodies falling without disturbing the next one.
class ModelRagdoll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        world = GEngine->world;
        floor = FixtureMesh::Floor(20, 0);
        world->physicsWorld = GEngine->physics->MakePhysicsWorld(world, 5.0f, 0.3f);
        // The floor is handed over before the physics world starts. The fixture still owns the
        // mesh and deletes it last, after the world and the physics engine.
        world->physicsWorld->ReloadWorld({floor->Level("floor")});
        world->physicsWorld->Start(true);
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        delete floor;
    }
    Model* Make(const Vector& at, char const* name = SampleModel::Name)
    {
        Entity* e = world->CreateEntity(EntityKindModel, name, "m", 1.0f, false, -1);
        if (!e)
            return nullptr;
        world->AddEntity(e);
        e->SetPosition(at);
        return static_cast<Model*>(e);
    }
    void Step(float seconds)
    {
        // Adding 0.5 rounds to the nearest step: 0.2 seconds are 9 steps, even if the division
        // gives slightly less than 9.
        for (int i = 0; i < int(seconds / kStep + 0.5f); ++i)
        {
            world->physicsWorld->Tick(kStep);
            // Only the physics is ticked here, so the frame number has to be moved on by hand.
            ++world->FrameCounter;
        }
    }
    static Vector JointAt(Model* m, int joint)
    {
        // No frame has the number -1, so the matrices are computed anew even if the frame counter
        // has not moved since the last call.
        m->matricesFrame = -1;
        // Row 3 of the matrix holds the translation, which is the joint's place in the world.
        return m->GetJointTransform(joint).GetRow(3);
    }
    static std::vector<Vector> Pose(Model* m)
    {
        std::vector<Vector> out;
        for (int j = 0; j < m->JointCount(); ++j)
            out.push_back(JointAt(m, j));
        return out;
    }
    static void ExpectNear(const Vector& a, const Vector& b, float tolerance, const std::string& what)
    {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
        EXPECT_NEAR(a.z, b.z, tolerance) << what;
    }
    static std::string Saved(Model* m)
    {
        worldtest::MemWriter w;
        EXPECT_TRUE(m->SaveEntity(&w.file));
        return w.Bytes();
    }
    static bool Load(Model* m, std::string bytes)
    {
        worldtest::MemReader r(bytes);
        EntityCreationHeader header;
        // The creation header stands at the front of the record and must be read before LoadEntity
        // can go on from there. If the header fails, LoadEntity is not called at all.
        return header.Read(&r.file) && m->LoadEntity(&r.file);
    }
    // Plays "walk" a little way in so the pose is not the bind pose.
    static void Walk(Model* m, float t)
    {
        const int walk = m->LoadAnimation("walk", true, -1);
        // Index 0 is the ragdoll's pseudo-animation, so a real one must be above it. A failed
        // ASSERT leaves only this helper; the calling test runs on.
        ASSERT_GT(walk, 0);
        m->ActivateAnimation(walk, true, 1.0f, 0.0f, 0.0f, false);
        m->SetAnimationFrameTime(walk, t);
        m->matricesFrame = -1;
    }

    World* world = nullptr;
    FixtureMesh* floor = nullptr;
};

TEST_F(ModelRagdoll, IsBuiltAtLoadWithEveryInfluenceBoxedInItsJointsSpace)
{
    Model* m = Make(Vector(0, 0, 0));
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->GetRagdoll()) << "the sample model has a physics scene";
    EXPECT_FALSE(m->IsRagdoll()) << "built, not yet driving";
    // Box j spans y j+0.05 .. j+0.95; its bottom is also weighted to joint
    // j-1, which therefore reaches one unit further up in its own space.
    const float top[SampleModel::Joints] = {1.05f, 1.05f, 0.95f};
    for (int j = 0; j < SampleModel::Joints; ++j)
    {
        const RagdollJointInfo& info = m->ragdollSkeleton[j];
        EXPECT_TRUE(info.inRagdoll) << j;
        // The boxes are 0.4 wide and centred on the joint, which gives -0.2 to 0.2.
        EXPECT_NEAR(-0.2f, info.bounds.min.x, 1e-5) << j;
        EXPECT_NEAR(0.2f, info.bounds.max.z, 1e-5) << j;
        EXPECT_NEAR(0.05f, info.bounds.min.y, 1e-5) << j;
        // For joint 1 the bottom of box 2 lies at y 2.05, which is 1.05 in its own space. The last
        // joint has no box above it and ends at its own 0.95.
        EXPECT_NEAR(top[j], info.bounds.max.y, 1e-5) << j;
    }
}

// A scene with bodies for root, head and an extra "tail" joint that no
// vertex weights, none for the spine: the spine's skin goes to the root,
// the tail gets a box of zero size.
TEST_F(ModelRagdoll, JointsWithoutBodiesGiveTheirSkinToTheNearestAncestorWithOne)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    SkeletonJoint tailJoint;
    tailJoint.name = String("tail");
    tailJoint.local = SampleModel::JointLocal(1, 0, Vector(0, 0, 0));
    mesh.skeleton.joints.Add(tailJoint);
    // The tail was appended at index 3, right behind the head at index 2, and the head has to
    // count it as its child.
    mesh.skeleton.joints[2].childCount = 1;
    kit::Scene scene = SampleRagdoll::Scene();
    // The constraints go as well, since one that ties the spine would lose its body on the next
    // line.
    scene.constraints.clear();
    scene.bodies.erase(scene.bodies.begin() + 1);
    // A copy of the last body, the head's, which is then renamed and moved up. Taking a copy also
    // keeps it valid when push_back makes the vector grow.
    kit::SceneBody tail = scene.bodies.back();
    tail.name = "tail";
    tail.position = kit::Vec3{0, 3.5f, 0};
    scene.bodies.push_back(tail);
    modeltest::ModelFiles files;
    files.WriteModel("ragdoll_partial", mesh);
    const std::vector<uint8_t> hke = kit::WriteScene(scene);
    // The scene gets the model's name with its own extension, which is how the load of the model
    // finds it.
    files.Write("ragdoll_partial.hke", std::string(hke.begin(), hke.end()));

    Model* m = Make(Vector(0, 0, 0), "ragdoll_partial");
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->GetRagdoll());
    const RagdollJointInfo* j = &m->ragdollSkeleton[0];
    EXPECT_TRUE(j[0].inRagdoll && !j[1].inRagdoll && j[2].inRagdoll && j[3].inRagdoll);
    EXPECT_NEAR(0.05f, j[0].bounds.min.y, 1e-5);
    // The head's bottom at y 2.05 is weighted to the spine too; as the spine has no body, that
    // skin passes on to the root, whose box then ends at 2.05 and not at 1.05.
    EXPECT_NEAR(2.05f, j[0].bounds.max.y, 1e-5) << "the spine box and the head's bottom, through the spine";
    EXPECT_NEAR(0.05f, j[2].bounds.min.y, 1e-5);
    EXPECT_NEAR(0.95f, j[2].bounds.max.y, 1e-5);
    for (float f : {j[3].bounds.min.x, j[3].bounds.min.y, j[3].bounds.min.z, j[3].bounds.max.x, j[3].bounds.max.y,
                    j[3].bounds.max.z})
        EXPECT_EQ(0.0f, f) << "a body no vertex weights";
}

TEST_F(ModelRagdoll, ModelsWithoutADescriptionOrAPhysicsWorldHaveNone)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    modeltest::ModelFiles files;
    files.WriteModel("ragdoll_none", mesh);
    Model* prop = Make(Vector(0, 0, 0), "ragdoll_none");
    ASSERT_NE(nullptr, prop);
    EXPECT_EQ(nullptr, prop->GetRagdoll());
    prop->SetRagdoll(true, 6);
    EXPECT_FALSE(prop->ragdollEnabled) << "switching on needs a ragdoll";
    EXPECT_FALSE(prop->IsRagdoll());

    delete world->physicsWorld;
    // Cleared so that nothing uses the deleted physics world. The next model has a physics scene
    // again, but no world to put its bodies in.
    world->physicsWorld = nullptr;
    Model* m = Make(Vector(0, 0, 0));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(nullptr, m->GetRagdoll());
}

TEST_F(ModelRagdoll, SwitchingOnTakesThePoseAsItStandsAndHappensOnce)
{
    Model* m = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, m);
    // A walking pose, because a ragdoll that started from the bind pose would otherwise go
    // unnoticed in the comparison below.
    Walk(m, 0.25f);
    const std::vector<Vector> animated = Pose(m);
    m->SetRagdoll(true, 6);
    ASSERT_TRUE(m->IsRagdoll());
    // The walk has left the list: the pseudo-animation is the only entry and has full weight.
    ASSERT_EQ(1, m->activeAnimations.count);
    EXPECT_EQ(m->AnimationAt(0), m->activeAnimations[0].animation) << "the ragdoll pseudo-animation";
    EXPECT_EQ(1.0f, m->activeAnimations[0].weight);
    const std::vector<Vector> taken = Pose(m);
    for (int j = 0; j < m->JointCount(); ++j)
        ExpectNear(animated[j], taken[j], 1e-3f, "no jump at the hand-over, joint " + std::to_string(j));

    Step(0.3f);
    const std::vector<Vector> falling = Pose(m);
    EXPECT_LT(falling[0].y, animated[0].y - 0.1f) << "the bodies fall";
    // No tick lies between the two poses, so a difference could only come from this call taking
    // the pose again.
    m->SetRagdoll(true, 6);
    const std::vector<Vector> again = Pose(m);
    for (int j = 0; j < m->JointCount(); ++j)
        ExpectNear(falling[j], again[j], 1e-6f, "a second switch-on leaves the bodies, joint " + std::to_string(j));
}

TEST_F(ModelRagdoll, SwitchingOffGivesThePoseAndTheBoxBack)
{
    // Only the pseudo-animation: switching off empties the list.
    Model* plain = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, plain);
    plain->SetRagdoll(true, 6);
    Step(0.3f);
    plain->SetRagdoll(false, 0);
    EXPECT_FALSE(plain->IsRagdoll());
    EXPECT_EQ(0, plain->activeAnimations.count);
    // The box followed the bodies while they drove the model; now it is the mesh's own box again.
    EXPECT_EQ(plain->mesh->box.min.y, plain->LocalBox.min.y);
    EXPECT_EQ(plain->mesh->box.max.y, plain->LocalBox.max.y);
    // With animations of its own the model's scripts choose what plays
    // next; the pseudo-animation stays until then.
    Model* walker = Make(Vector(3, 3, 0));
    Walk(walker, 0);
    walker->SetRagdoll(true, 6);
    walker->SetRagdoll(false, 0);
    // The walk was loaded, so the list is not emptied as it was for the plain model.
    EXPECT_EQ(1, walker->activeAnimations.count);
    // A switched-off ragdoll follows the animation again.
    Walk(walker, 0.5f);
    // Animate runs under a new frame number, and the tick after it gives the bodies time to reach
    // the animated pose.
    ++world->FrameCounter;
    walker->Animate();
    Step(kStep);
    const Vector joint = JointAt(walker, 2);
    Vector body(0, 0, 0);
    walker->GetRagdoll()->Joint_GetPosition(2, body);
    EXPECT_NEAR(joint.y, body.y, 0.05f) << "the head body sits on the animated head joint";
}

TEST_F(ModelRagdoll, ARagdollFallsToTheFloorAndItsBoxFollows)
{
    Model* m = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, m);
    // Group 10 meets the level (group 1); group 6, the scripts' default,
    // does not: it falls through.
    m->SetRagdoll(true, 10);
    // 180 steps, time enough to fall the 3 units and come to rest.
    Step(4.0f);
    for (int j = 0; j < m->JointCount(); ++j)
    {
        const Vector p = JointAt(m, j);
        EXPECT_GT(p.y, -0.05f) << "joint " << j << " stays above the floor";
        EXPECT_LT(p.y, 1.0f) << "joint " << j << " lies on the floor";
    }
    EXPECT_GT(m->WorldBox.min.y, -0.1f);
    EXPECT_LT(m->WorldBox.max.y, 1.5f) << "the box follows the bodies down";
    Model* through = Make(Vector(5, 3, 0));
    through->SetRagdoll(true, 6);
    Step(1.0f);
    // It started at y 3 and the floor is at 0, so below -1 it has clearly passed through.
    EXPECT_LT(JointAt(through, 0).y, -1.0f);
}

TEST_F(ModelRagdoll, AnActiveRagdollComesBackFromASaveWhereItWas)
{
    Model* m = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, m);
    m->SetRagdoll(true, 6);
    // A sideways push and a spin, so that the saved velocities matter: at 2 units a second the
    // bodies drift about 0.6 in the 0.3 seconds after the save, far more than the 0.05 allowed at
    // the end.
    m->GetRagdoll()->SetVelocities(Vector(2, 0, 0), Vector(0, 0, 1));
    Step(0.3f);
    // The bodies as they are (the pose drawn may lag them by part of a
    // fixed step).
    auto bodies = [](Model* model) {
        std::vector<Vector> out(size_t(model->JointCount()));
        for (int j = 0; j < model->JointCount(); ++j)
            model->GetRagdoll()->Joint_GetPosition(j, out[size_t(j)]);
        return out;
    };
    const std::vector<Vector> atSave = bodies(m);
    const std::string record = Saved(m);
    // The original flies on after the save and so provides the path that the loaded model is
    // measured against.
    Step(0.3f);
    const std::vector<Vector> later = Pose(m);
    // The record brings the entity id back, so its first holder has to be gone before the load.
    world->DeleteEntity(m);

    Model* back = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, back);
    ASSERT_TRUE(Load(back, record));
    EXPECT_TRUE(back->IsRagdoll());
    EXPECT_EQ(back->AnimationAt(0), back->activeAnimations[0].animation);
    const std::vector<Vector> loaded = bodies(back);
    for (int j = 0; j < back->JointCount(); ++j)
        ExpectNear(atSave[j], loaded[j], 1e-4f, "body " + std::to_string(j) + " where it was saved");
    // As long as the original flew after its save, so both poses belong to the same moment.
    Step(0.3f);
    const std::vector<Vector> after = Pose(back);
    for (int j = 0; j < back->JointCount(); ++j)
        ExpectNear(later[j], after[j], 0.05f, "joint " + std::to_string(j) + " flies on as it flew");
}

// (A record brings its entity id back: the saved model goes before its
// record is read.)
TEST_F(ModelRagdoll, ASaveSaysWhetherTheModelKeepsItsRagdoll)
{
    Model* m = Make(Vector(0, 0, 0));
    ASSERT_NE(nullptr, m);
    const std::string idle = Saved(m);
    world->DeleteEntity(m);
    // Built but not driving: the model keeps it and stays animated.
    Model* a = Make(Vector(0, 0, 0));
    ASSERT_TRUE(Load(a, idle));
    EXPECT_NE(nullptr, a->GetRagdoll());
    EXPECT_FALSE(a->ragdollEnabled);
    // Saved without one: the loaded model loses its own.
    a->RemoveRagdoll();
    // Removing the ragdoll also clears the marks of the joints that had bodies.
    EXPECT_FALSE(a->ragdollSkeleton[0].inRagdoll);
    const std::string none = Saved(a);
    world->DeleteEntity(a);
    Model* b = Make(Vector(0, 0, 0));
    // This model is built with a ragdoll, so its absence after the load is the record's doing.
    ASSERT_NE(nullptr, b->GetRagdoll());
    ASSERT_TRUE(Load(b, none));
    EXPECT_EQ(nullptr, b->GetRagdoll());
    EXPECT_FALSE(b->ragdollSkeleton[0].inRagdoll);
    // A record with a ragdoll that the model does not have is refused,
    // whether it was driving or not.
    Model* d = Make(Vector(0, 3, 0));
    d->SetRagdoll(true, 6);
    const std::string driving = Saved(d);
    world->DeleteEntity(d);
    Model* c = Make(Vector(0, 3, 0));
    // Shows that the record itself loads into a model with a ragdoll. When b refuses it below, the
    // reason is the ragdoll that b lost.
    ASSERT_TRUE(Load(c, driving));
    EXPECT_TRUE(c->IsRagdoll());
    world->DeleteEntity(c);
    EXPECT_FALSE(Load(b, driving));
    EXPECT_FALSE(Load(b, idle));
}

TEST_F(ModelRagdoll, EveryCutOfARagdollRecordIsRefused)
{
    Model* m = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, m);
    m->SetRagdoll(true, 6);
    Step(0.2f);
    const std::string driving = Saved(m);
    // Switched off but not removed, so the second record still carries a ragdoll, only one that
    // does not drive.
    m->SetRagdoll(false, 0);
    const std::string idle = Saved(m);
    world->DeleteEntity(m);
    Model* into = Make(Vector(0, 0, 0));
    for (const std::string* record : {&driving, &idle})
    {
        // Runs from the empty record to one byte short of the whole.
        for (size_t n = 0; n < record->size(); ++n)
            EXPECT_FALSE(Load(into, record->substr(0, n))) << n << " of " << record->size();
        // The same model has been through all the failed loads, so a refused record must not keep
        // it from loading a good one.
        EXPECT_TRUE(Load(into, *record)) << "whole, it loads";
    }
}

TEST_F(ModelRagdoll, DemoRecordsCarryThePoseWhileTheRagdollDrives)
{
    Model* m = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, m);
    auto record = [](Model* model) {
        worldtest::MemWriter w;
        EXPECT_TRUE(model->DemoWriteEntity(&w.file));
        return w.Bytes();
    };
    EXPECT_EQ(0, record(m)[record(m).size() - 27]) << "no pose while the animations drive";
    m->SetRagdoll(true, 6);
    Step(0.4f);
    const std::string driving = record(m);
    uint32_t size = 0;
    // The record opens with a four-byte size that does not count itself.
    std::memcpy(&size, driving.data(), 4);
    EXPECT_EQ(driving.size() - 4, size) << "the size counts the pose";

    Model* player = Make(Vector(0, 3, 0));
    // Reading starts behind the size, so those four bytes are cut off first.
    std::string body = driving.substr(4);
    worldtest::MemReader r(body);
    ASSERT_TRUE(player->DemoReadEntity(&r.file));
    // The player was never switched to a ragdoll or ticked here, so its joints can match only
    // through the record.
    for (int j = 0; j < m->JointCount(); ++j)
        ExpectNear(JointAt(m, j), JointAt(player, j), 1e-5f, "joint " + std::to_string(j));
}

TEST_F(ModelRagdoll, AGibTakesThePoseAndFliesOnAsTheBodyFlew)
{
    Model* source = Make(Vector(0, 3, 0));
    ASSERT_NE(nullptr, source);
    Walk(source, 0.25f);
    ASSERT_NE(nullptr, source->CreatePhysicsObject(0, 1.0f, -1, false));
    // The speed sits on the model's physics body, not on its ragdoll, and is looked for on each
    // joint of the gib below.
    source->GetPO()->SetVel(Vector(3, 0, 0));
    const std::vector<Vector> pose = Pose(source);
    Model* gib = world->GibModel(source, SampleModel::Name, 10, 6, nullptr, 0, 6, "");
    ASSERT_NE(nullptr, gib);
    EXPECT_TRUE(gib->IsRagdoll());
    EXPECT_FALSE(source->GetPO()->IsEnabled()) << "the torn body leaves the simulation";
    for (int j = 0; j < gib->JointCount(); ++j)
    {
        ExpectNear(pose[j], JointAt(gib, j), 1e-3f, "gib joint " + std::to_string(j));
        const Vector v = gib->GetRagdoll()->Joint_GetLinearVelocity(j);
        EXPECT_NEAR(3.0f, v.x, 1e-3f) << "gib joint " << j;
    }
    // Without a physics body the named joint of the active ragdoll gives
    // the flight.
    Model* falling = Make(Vector(5, 3, 0));
    falling->SetRagdoll(true, 6);
    // Only the head, joint 2, gets this speed. Finding it on joint 0 of the second gib shows that
    // the named joint's flight is passed on to other joints.
    falling->GetRagdoll()->Joint_SetVelocities(2, Vector(0, 0, 4), Vector(0, 0, 0));
    Model* second = world->GibModel(falling, SampleModel::Name, 10, 6, nullptr, 0, 6, "head");
    ASSERT_NE(nullptr, second);
    EXPECT_NEAR(4.0f, second->GetRagdoll()->Joint_GetLinearVelocity(0).z, 1e-3f);
}

TEST_F(ModelRagdoll, AGibWithoutARagdollIsThrownAway)
{
    AnimatedMesh mesh;
    SampleModel::BuildMesh(mesh);
    modeltest::ModelFiles files;
    // Only the mesh is written and no physics scene, so a gib made from it gets no ragdoll.
    files.WriteModel("ragdoll_nogib", mesh);
    Model* source = Make(Vector(0, 0, 0));
    int before = 0;
    for (Entity* e = world->firstEntity; e; e = e->Next)
        ++before;
    EXPECT_EQ(nullptr, world->GibModel(source, "ragdoll_nogib", 10, 6, nullptr, 0, 6, ""));
    // The rejected gib is only queued for deletion; without this call it would still be in the
    // entity list and be counted.
    world->DeleteDelayedEntities();
    int after = 0;
    for (Entity* e = world->firstEntity; e; e = e->Next)
        ++after;
    EXPECT_EQ(before, after);
}
} // namespace


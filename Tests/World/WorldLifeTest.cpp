/*
 * Checks three parts of a World's life: the name order of its environments, the camera pinned to a
 * joint of a model, and the saving and loading of walk maps. The environment tests reach the world
 * through a global engine with a device, while the camera tests hold a world of their own and add
 * an engine or physics where a case needs it. PinCamera2Model only records the pin; the camera
 * moves when MovePinnedCamera runs, called by the test or through Tick.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Entities/Environment.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsFixture.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/View.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// An engine with a bare device, so that the world makes environments.
class WithDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
    }
    void TearDown() override
    {
        // The world goes first, while the engine and the device it was made with still exist.
        delete GEngine->world;
        delete GEngine->graphics;
        // Cleared so that the engine does not hold a freed device while it is being deleted.
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    World& world() { return *GEngine->world; }
    std::vector<std::string> EnvironmentNames()
    {
        std::vector<std::string> out;
        for (int i = 0; i < world().environments.count; ++i)
        {
            Environment* e = world().environments.data[i];
            // A deleted environment leaves a null in its slot. The marker keeps that apart from an
            // environment whose name is empty.
            out.push_back(e ? std::string(e->GetName().AsChar()) : std::string("<empty>"));
        }
        return out;
    }
};

using EnvironmentOrder = WithDevice;

TEST_F(EnvironmentOrder, NewEnvironmentsAreSortedByNameCaseIgnoredUnnamedFirst)
{
    // The names arrive out of order, so later creations have to move environments that already
    // have a slot.
    for (char const* n : {"cave", "", "Attic", "bridge"})
        ASSERT_TRUE(world().CreateEntity(EntityKindEnvironment, nullptr, n, 1.0f, false, -1));
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"", "Attic", "bridge", "cave"}));
    // The kind slots follow the moves, so deleting clears the right slot.
    for (int i = 0; i < world().environments.count; ++i)
        EXPECT_EQ(world().GetKindSlot(world().environments.data[i]), i);
}

TEST_F(EnvironmentOrder, EmptySlotsStayWhereTheyAre)
{
    std::vector<Entity*> made;
    for (char const* n : {"omega", "gamma", "beta", "alpha"})
        made.push_back(world().CreateEntity(EntityKindEnvironment, nullptr, n, 1.0f, false, -1));
    ASSERT_EQ(EnvironmentNames(), (std::vector<std::string>{"alpha", "beta", "gamma", "omega"}));
    world().DeleteEntity(made[3]); // alpha, slot 0
    world().DeleteEntity(made[1]); // gamma, slot 2
    // The new one takes the first free slot; the sort passes the other by.
    Entity* zeta = world().CreateEntity(EntityKindEnvironment, nullptr, "zeta", 1.0f, false, -1);
    // After the deletes the slots are empty, beta, empty, omega. Zeta fills slot 0, then the names
    // in slots 0, 1 and 3 are sorted among themselves, and slot 2 stays empty.
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"beta", "omega", "<empty>", "zeta"}));
    EXPECT_EQ(world().GetKindSlot(zeta), 3);
    world().DeleteEntity(zeta);
    // The delete has to clear slot 3, where the sort moved zeta, and not slot 0, where it was
    // first put.
    EXPECT_EQ(EnvironmentNames(), (std::vector<std::string>{"beta", "omega", "<empty>", "<empty>"}));
}

void ExpectNear(const Vector& want, const Vector& got, float tolerance = 1e-4f)
{
    EXPECT_NEAR(want.x, got.x, tolerance);
    EXPECT_NEAR(want.y, got.y, tolerance);
    EXPECT_NEAR(want.z, got.z, tolerance);
}

// A model of the sample skeleton pinned by the camera, with a camera turned
// away from the world axes, so that the offset's axes are told apart.
class CameraPin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "", 1.0f, false, -1));
        ASSERT_NE(nullptr, model);
        model->SetPosition(Vector(5, 0, 3));
        world.AddEntity(model);
        world.FrameCounter = 1;
        camera.SetRotation(Vector(30, 10, 0));
        camera.SetDispPosition(Vector(0, 0.25f, 0));
        camera.InverseTransform();
        // Row 3 holds the translation, as vectors are multiplied from the left here. It is read
        // after the model is placed, so it is the joint's position in the world.
        anchor = model->GetJointTransform(2).GetRow(3);
    }
    // Where the pin puts the camera without anything in the way.
    Vector Wanted(const Vector& offset, const Vector& viewOffset) const
    {
        // The pin offset follows the camera's own axes, but the view offset is added along the
        // world axes without being turned.
        return anchor + camera.GetRightVector() * offset.x + camera.GetUpVector() * offset.y +
               camera.GetForwardVector() * offset.z + camera.GetPositionDisp() + viewOffset;
    }
    World world;
    Model* model = nullptr;
    Camera camera;
    Vector anchor;
};

TEST_F(CameraPin, TheCameraStandsAtTheJointPlusTheOffsetAlongItsOwnAxes)
{
    const Vector offset(0.5f, 1.0f, -4.0f), viewOffset(0, 0, 0.5f);
    world.PinCamera2Model(model, 2, offset.x, offset.y, offset.z);
    ASSERT_TRUE(world.MovePinnedCamera(camera, viewOffset));
    const Vector want = Wanted(offset, viewOffset);
    // The displacement counts once: the effective position is the point.
    ExpectNear(want, camera.GetPosition());
    // Storing the wanted point itself as the raw position would add the displacement a second
    // time.
    ExpectNear(want - camera.GetPositionDisp(), camera.GetRawPosition());
    // The view matrix was rebuilt for the new position.
    ExpectNear(Vector(0, 0, 0), want * camera.GetViewMatrix(), 1e-3f);
}

TEST_F(CameraPin, NoJointOrNoModelLeavesTheCameraAlone)
{
    const Vector before = camera.GetRawPosition();
    // A negative joint sets no pin at all, whereas the plain entity below is accepted as a pin but
    // moves nothing.
    world.PinCamera2Model(model, -1, 0, 0, -4);
    EXPECT_FALSE(world.IsCameraPinned());
    EXPECT_FALSE(world.MovePinnedCamera(camera, Vector(0, 0, 0)));
    Entity plain;
    world.PinCamera2Model(&plain, 0, 0, 0, -4);
    EXPECT_TRUE(world.IsCameraPinned());
    EXPECT_FALSE(world.MovePinnedCamera(camera, Vector(0, 0, 0))) << "only a model carries the camera";
    EXPECT_EQ(before, camera.GetRawPosition());
    // The pin still refers to the local entity, so it is cleared before that entity goes out of
    // scope.
    world.PinCamera2Model(nullptr, -1, 0, 0, 0);
}

TEST_F(CameraPin, AWallBetweenTheCameraAndTheModelStopsTheCameraAtTheWall)
{
    PhysicsEngine engine;
    world.physicsWorld = engine.MakePhysicsWorld(&world, 5.0f, 0.3f);
    const Vector offset(0, 0, -6);
    const Vector want = Wanted(offset, Vector(0, 0, 0));
    // The wall is set across the line from the model's centre, not from the joint, to the wanted
    // camera position.
    const Vector centre = model->GetCenter();
    // A wall across the line, halfway, facing both ways.
    const Vector mid = (want + centre) * 0.5f;
    Vector n = want - centre;
    n.Normalize();
    // The two cross products give the axes of the wall's plane. This works as long as the line is
    // not vertical, where the first product would be zero.
    Vector u = Cross(n, Vector(0, 1, 0));
    u.Normalize();
    const Vector v = Cross(u, n);
    FixtureMesh wall;
    for (const Vector& c : {mid - u * 5 - v * 5, mid + u * 5 - v * 5, mid + u * 5 + v * 5, mid - u * 5 + v * 5})
        wall.Vertex(c.x, c.y, c.z);
    // The first two triangles make up the square, and the last two repeat it with the winding
    // reversed.
    wall.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    world.physicsWorld->ReloadWorld({wall.Level("wall")});
    world.PinCamera2Model(model, 2, offset.x, offset.y, offset.z);
    ASSERT_TRUE(world.MovePinnedCamera(camera, Vector(0, 0, 0)));
    // The tolerance is wider than elsewhere because the point comes from a collision with the wall
    // and not from a plain sum.
    ExpectNear(mid, camera.GetPosition(), 0.05f);
    // The physics engine is a local and is destroyed before the fixture's world, so the world must
    // let go of the physics world first.
    world.physicsWorld->ReleaseStaticMeshes();
    world.physicsWorld = nullptr; // the engine deletes it
}

TEST_F(CameraPin, TheWorldTickMovesTheActiveViewsCamera)
{
    // Tick is given no camera, so the test supplies one through the active view of the global
    // engine's device.
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    View* view = new View;
    GEngine->graphics->activeView = view;
    // The view gets a copy, so the result is read from the view, while the fixture's camera keeps
    // its axes for Wanted.
    view->camera = camera;
    view->SetCameraOffset(Vector(1, 0, 0));
    world.PinCamera2Model(model, 2, 0, 2, -3);
    world.Tick(0.01f);
    ExpectNear(Wanted(Vector(0, 2, -3), Vector(1, 0, 0)), view->camera.GetPosition());
    // Cleared before the view is deleted, so the device does not point at a freed view.
    GEngine->graphics->activeView = nullptr;
    delete view;
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

TEST_F(CameraPin, ADeletedModelUnpinsTheCamera)
{
    world.PinCamera2Model(model, 2, 0, 0, -4);
    // The delete has to drop the pin as well, or the next move would read a joint of a freed
    // model.
    world.DeleteEntity(model);
    EXPECT_FALSE(world.IsCameraPinned());
    EXPECT_FALSE(world.MovePinnedCamera(camera, Vector(0, 0, 0)));
}
} // namespace

TEST(WalkMaps, WaypointsAndFloorsGoThroughTheNavigation)
{
    World world;
    // Files left by an earlier run would make the first loads succeed, so both are removed before
    // anything is checked.
    std::remove("level_walkmap_test.wpm");
    std::remove("level_walkmap_test.flm");
    EXPECT_EQ(0, world.LoadWaypoints("level_walkmap_test.wpm", 1.0f, false)) << "no such file";
    // A world without waypoints still writes a file that can be loaded, unlike the floors below.
    EXPECT_EQ(1, world.SaveWaypoints("level_walkmap_test.wpm", 1.0f));
    EXPECT_EQ(1, world.LoadWaypoints("level_walkmap_test.wpm", 1.0f, false));
    std::remove("level_walkmap_test.wpm");
    EXPECT_EQ(0, world.LoadFloors("level_walkmap_test.flm", 1.0f)) << "no such file";
    // A world without zones has no floor file to write, and that succeeds.
    EXPECT_EQ(1, world.SaveFloors("level_walkmap_test.flm", 1.0f));
    // The successful save wrote nothing, so loading fails just as it did before it.
    EXPECT_EQ(0, world.LoadFloors("level_walkmap_test.flm", 1.0f));
}

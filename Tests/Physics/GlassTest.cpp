// Glass panes: heavy, fast hits take the pane's body out after the step;
// a script break breaks a pane once.
#include "PhysicsFixture.h"

#include "Physics/Objects/BodyHandles.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// One pane lies flat with its top face at y 0, and boxes are sent down on it from just above. The
// glass record is added before ReloadWorld builds the body that glass->staticMesh then refers to.
class Panes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PhysicsEvents::SetSink([this](const std::string& e, const std::vector<PhysicsEvents::Arg>&) {
            events.push_back(e);
        });
        engine = new PhysicsEngine;
        engine->stateWithoutEngine = 4;
        world = engine->MakePhysicsWorld(&level, 5.0f, 0.3f);
        level.physicsWorld = world; // borrowed: the engine deletes it
        pane = worldtest::MakeBox("pane", Vector(-2, -1, -2), Vector(2, 0, 2));
        level.AddEntity(pane);
        glass = new Glass(pane);
        level.glasses.Add(glass);
        world->ReloadWorld({world->LevelMeshOf(pane)});
        world->Start(true);
    }
    // The boxes go while the engine that made their bodies still lives, and the level's borrowed
    // pointer is cleared because the level outlives the engine.
    void TearDown() override
    {
        PhysicsEvents::SetSink(nullptr);
        for (Entity* e : boxes)
            delete e;
        level.physicsWorld = nullptr;
        delete engine; // the level deletes the pane and its glass record
    }
    kit::Body* PaneBody() { return static_cast<kit::Body*>(glass->staticMesh); }
    // A positive speed points down. The entity goes into boxes at once, so TearDown deletes it
    // even when a check fails early.
    PhysicsObject* Drop(float mass, float speed)
    {
        Entity* e = new Entity;
        e->Position = Vector(0, 0.6f, 0);
        boxes.push_back(e);
        PhysicsObject* po = world->CreateBoxPhysicsObject(e, Vector(0.5f, 0.5f, 0.5f), 3);
        po->SetMass(mass);
        po->SetVel(Vector(0, -speed, 0));
        return po;
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            world->Tick(1.0f / 45.0f);
    }
    World level;
    PhysicsEngine* engine = nullptr;
    PhysicsWorld* world = nullptr;
    WorldMesh* pane = nullptr;
    Glass* glass = nullptr;
    std::vector<Entity*> boxes;
    std::vector<std::string> events;
};

TEST_F(Panes, APaneBodyKnowsItsPane)
{
    ASSERT_NE(nullptr, PaneBody());
    // Property 3 of the body leads back from a contact or a handle to the Glass record.
    EXPECT_EQ(glass, kit::GetProperty(PaneBody(), 3));
    EXPECT_NE(nullptr, kit::GetWorld(PaneBody()));
}

TEST_F(Panes, AHeavyFastHitTakesThePaneOutAfterTheStep)
{
    PhysicsObject* box = Drop(100.0f, 15.0f);
    Steps(60);
    EXPECT_TRUE(glass->hit);
    EXPECT_EQ(3.0f, glass->hitValue);
    // The body has left the world but can still be asked about it, so staticMesh stays usable
    // after the hit.
    EXPECT_EQ(nullptr, kit::GetWorld(PaneBody())) << "the pane's body left the world";
    EXPECT_LT(box->GetPosition().y, -1.5f) << "the box fell through";
    EXPECT_FALSE(glass->broken) << "a hit only records; breaking is the pane's";
    for (const std::string& e : events)
        EXPECT_NE("COLLISION_WITH_OTHER_ENTITY", e);
}

TEST_F(Panes, LightOrSlowHitsLeaveThePane)
{
    struct Case
    {
        // Each case fails one condition only: the first is fast but light, the second heavy but
        // slow.
        float mass, speed;
    } const cases[] = {{1.0f, 15.0f}, {100.0f, 2.0f}};
    for (const Case& c : cases)
    {
        PhysicsObject* box = Drop(c.mass, c.speed);
        Steps(30);
        EXPECT_FALSE(glass->hit) << c.mass << " " << c.speed;
        EXPECT_NE(nullptr, kit::GetWorld(PaneBody()));
        EXPECT_GT(box->GetPosition().y, 0.0f);
        // The next box starts at the same place, so this one is taken away first.
        box->Enable(false);
    }
}

TEST_F(Panes, AScriptBreakBreaksOnce)
{
    PhysicsObject* box = Drop(1.0f, 0.0f);
    // A body that is no pane and a null handle are both refused with false. A pane that is already
    // broken still answers true further down, but sends no second event.
    EXPECT_FALSE(world->CheckStartGlass(BodyHandle(static_cast<kit::Body*>(box->GetHavokBody())), Vector(0, 0, 0), 0.5f,
                                        Vector(0, 0, 0)));
    EXPECT_FALSE(world->CheckStartGlass(nullptr, Vector(0, 0, 0), 0.5f, Vector(0, 0, 0)));
    void* handle = BodyHandle(PaneBody());
    ASSERT_TRUE(world->CheckStartGlass(handle, Vector(1, 0, 1), 0.5f, Vector(0, 0, 0)));
    EXPECT_TRUE(glass->broken);
    EXPECT_EQ(nullptr, kit::GetWorld(PaneBody()));
    EXPECT_EQ(nullptr, pane->world) << "the pane left the world";
    EXPECT_TRUE(world->CheckStartGlass(handle, Vector(1, 0, 1), 0.5f, Vector(0, 0, 0)));
    EXPECT_EQ(1, std::count(events.begin(), events.end(), std::string("BROKEN_GLASS")));
}

// ForgetPiece returns the slot it emptied and does not shrink the array, so the other pieces keep
// their indices. For an unknown piece it returns the count, 2 here, which is no valid index.
TEST(GlassPieces, ForgettingAPieceLeavesItsSlotEmpty)
{
    Glass g(nullptr);
    WorldMesh* a = new WorldMesh;
    WorldMesh* b = new WorldMesh;
    g.pieces.Add(a);
    g.pieces.Add(b);
    EXPECT_EQ(1, g.ForgetPiece(b));
    EXPECT_EQ(nullptr, g.pieces[1]);
    EXPECT_EQ(2, g.ForgetPiece(b)) << "not there: the piece count";
    // The record no longer knows b, so the test has to delete it.
    delete b;
    // A whole pane owns its pieces: clearing deletes them (a, here).
}
} // namespace

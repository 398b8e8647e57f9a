/*
 * Tests how contacts and bodies leaving the world become game events. The Contacts tests
 * hand-build contact reports, feed them to a CollisionEventListener and move a fake clock, so
 * thresholds and intervals can be checked exactly without stepping the world. The Events tests
 * mostly tick a real world and look at what arrives. Both read the events list that the fixture
 * fills; a report takes its speeds from the bodies, so velocities must be set before it is sent.
 */
#include "PhysicsFixture.h"

#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/HavokObject.h"

namespace
{
using Events = PhysicsTest;

// Time stands still until a test advances it, and SetUp puts it back to 100 for each test.
double gNow = 100.0;
double FakeNow() { return gNow; }

class Contacts : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // The clock is a static hook shared by every listener, so the old one is kept here and
        // TearDown must put it back, or later tests would run on frozen time.
        saved = CollisionEventListener::Now;
        CollisionEventListener::Now = FakeNow;
        gNow = 100.0;
    }
    void TearDown() override
    {
        CollisionEventListener::Now = saved;
        PhysicsTest::TearDown();
    }
    // A report of n points between the two bodies.
    void Report(CollisionEventListener& l, kit::Body* a, kit::Body* b, int n)
    {
        // The n points are identical, so only their number matters. The report merely points into
        // this local vector, and a listener may not keep it after the call.
        std::vector<kit::ContactPoint> points(size_t(n), kit::ContactPoint{kit::Vec3{1, 2, 3}, kit::Vec3{0, 1, 0}});
        l.ContactProcess(kit::ContactReport{a, b, points.data(), n, kit::GetLinearVelocity(a), kit::GetLinearVelocity(b)});
    }
    double (*saved)() = nullptr;
};

TEST_F(Contacts, IntervalSpeedAndTheEventRecord)
{
    PhysicsObject* a = Box(Vector(0, 0, 0));
    PhysicsObject* b = Box(Vector(5, 0, 0));
    a->GetEntity()->PO[0] = a;
    a->SetCollisionCallbacks(true, 0.4f, 0.6f, 0.0f);
    a->SetCollisionCallbacks(true, 9.0f, 9.0f, 9.0f);
    auto* l = a->havokObject->contactListener;
    ASSERT_NE(nullptr, l);
    float interval, speed, mass;
    l->GetParameters(interval, speed, mass);
    EXPECT_EQ(0.4f, interval) << "a second enabling keeps the first numbers";
    kit::Body* ka = static_cast<kit::Body*>(a->GetHavokBody());
    kit::Body* kb = static_cast<kit::Body*>(b->GetHavokBody());

    // 0.5 is below the minimum speed of 0.6; the 3 used next is above it.
    a->SetVel(Vector(0.5f, 0, 0));
    Report(*l, ka, kb, 1);
    EXPECT_TRUE(events.empty()) << "slower than the minimum";
    a->SetVel(Vector(3, 0, 0));
    Report(*l, ka, kb, 1);
    ASSERT_EQ(1u, events.size());
    // Used only up to the next report, since a growing list may move its records.
    const auto& e = events[0];
    EXPECT_EQ("COLLISION_WITH_OTHER_ENTITY", e.name);
    ASSERT_EQ(10u, e.args.size());
    EXPECT_EQ(a->GetEntity()->Id, int(e.args[0].number));
    // The y of the contact point (1, 2, 3).
    EXPECT_EQ(2.0, e.args[2].number);
    EXPECT_EQ(-1.0, e.args[5].number) << "the negated kit normal";
    EXPECT_EQ(b->GetEntity()->Id, int(e.args[7].number));
    gNow += 0.1;
    Report(*l, ka, kb, 1);
    EXPECT_EQ(1u, events.size()) << "0.1 s apart with interval 0.4";
    // The clock now reads 100.5, which is 0.5 s after the delivered event and so past the 0.4
    // interval.
    gNow += 0.4;
    Report(*l, ka, kb, 1);
    EXPECT_EQ(2u, events.size());
}

TEST_F(Contacts, ContactCapAndEmptyReports)
{
    PhysicsObject* a = Box(Vector(0, 0, 0));
    PhysicsObject* b = Box(Vector(5, 0, 0));
    a->GetEntity()->PO[0] = a;
    a->SetCollisionCallbacks(true, 0.0f, 0.0f, 0.0f);
    auto* l = a->havokObject->contactListener;
    kit::Body* ka = static_cast<kit::Body*>(a->GetHavokBody());
    kit::Body* kb = static_cast<kit::Body*>(b->GetHavokBody());
    a->SetVel(Vector(3, 0, 0));
    // One point over the cap of 210: no event is sent, and the listener turns away new contacts
    // until a later report with points stays within the cap.
    Report(*l, ka, kb, 211);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(l->rejectNewContacts);
    EXPECT_FALSE(l->ContactPointAdded(ka, kb));
    Report(*l, ka, kb, 0);
    EXPECT_TRUE(l->rejectNewContacts) << "an empty report changes nothing";
    gNow += 1;
    Report(*l, ka, kb, 210);
    EXPECT_FALSE(l->rejectNewContacts);
    // However many points a report has, it makes one event.
    EXPECT_EQ(1u, events.size());
}

TEST_F(Contacts, DisablingKeepsAPawnsListenerQuiet)
{
    Entity* e = NewEntity(Vector(0, 0, 0));
    PhysicsObject* pawn = world->CreatePhysicsObject(e->Position, e->Rotation, 100, e, 1.0f, -1, false);
    e->PO[0] = pawn;
    PhysicsObject* other = Box(Vector(5, 0, 0));
    pawn->SetCollisionCallbacks(true, 0.0f, 0.0f, 0.0f);
    pawn->SetCollisionCallbacks(false, 0, 0, 0);
    auto* l = pawn->havokObject->contactListener;
    // Disabling silences a pawn's listener but must not delete it, whereas an ordinary object
    // loses it, both in its own record and on the kit body.
    ASSERT_NE(nullptr, l) << "kept for the contact cap";
    pawn->SetVel(Vector(3, 0, 0));
    Report(*l, static_cast<kit::Body*>(pawn->GetHavokBody()), static_cast<kit::Body*>(other->GetHavokBody()), 1);
    EXPECT_TRUE(events.empty());

    other->GetEntity()->PO[0] = other;
    other->SetCollisionCallbacks(true, 0, 0, 0);
    other->SetCollisionCallbacks(false, 0, 0, 0);
    EXPECT_EQ(nullptr, other->havokObject->contactListener) << "an ordinary object drops it";
    EXPECT_EQ(nullptr, kit::GetContactListener(static_cast<kit::Body*>(other->GetHavokBody())));
}

TEST_F(Contacts, GlassBreaksOnceWithoutAnEvent)
{
    PhysicsObject* pane = Box(Vector(0, 0, 0));
    pane->GetEntity()->PO[0] = pane;
    pane->SetAsGlass(reinterpret_cast<Glass*>(pane));
    PhysicsObject* rock = Box(Vector(3, 0, 0));
    rock->SetMass(50.0f);
    // Made after SetAsGlass, because the listener learns on construction whether its body is
    // glass. The rock's mass 50 and speed 20 exceed the limits of 20 and 1.
    CollisionEventListener l(static_cast<kit::Body*>(pane->GetHavokBody()), 0.0f, 1.0f, 20.0f);
    ASSERT_TRUE(l.isGlass);
    rock->SetVel(Vector(-20, 0, 0));
    Report(l, static_cast<kit::Body*>(pane->GetHavokBody()), static_cast<kit::Body*>(rock->GetHavokBody()), 1);
    // Breaking raises the limit from 20 to 10000, out of the rock's reach, so a further hit cannot
    // break the pane again.
    EXPECT_EQ(10000.0, l.breakMass);
    EXPECT_TRUE(events.empty());
}

TEST_F(Contacts, DeletingAListenerTakesItOffItsBody)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    kit::Body* b = static_cast<kit::Body*>(box->GetHavokBody());
    auto* l = new CollisionEventListener(b, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(l, kit::GetContactListener(b));
    // The destructor has to clear the kit's pointer, or the next contact would call a deleted
    // listener.
    delete l;
    EXPECT_EQ(nullptr, kit::GetContactListener(b));
}

TEST_F(Events, RealContactsAreDeliveredAfterTheStep)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(10, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 1.0f, 0), 1.0f, 3);
    box->GetEntity()->PO[0] = box;
    box->SetCollisionCallbacks(true, 0.4f, 0.6f, 0.0f);
    std::vector<bool> inStep;
    // This replaces the fixture's sink, so it has to fill the events list itself besides noting
    // whether a step was running.
    PhysicsEvents::SetSink([&](const std::string& e, const std::vector<PhysicsEvents::Arg>& a) {
        inStep.push_back(PhysicsEvents::InStep());
        events.push_back({e, a});
    });
    // Stops at the first event and gives up after 30 ticks, two thirds of a second.
    for (int i = 0; i < 30 && events.empty(); ++i)
        world->Tick(1.0f / 45.0f);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(inStep[0]) << "delivered after the step";
    EXPECT_EQ(floor->owner.Id, int(events[0].args[7].number));
    EXPECT_NEAR(-1.0, events[0].args[5].number, 1e-3) << "the floor pushes up; the event's normal points down";
    EXPECT_EQ('p', events[0].args[8].code);
    EXPECT_NE(nullptr, events[0].args[8].pointer);
}

TEST_F(Events, BodiesLeavingTheWorldRaiseDeathZone)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 1499.5f, 0));
    Entity* e = box->GetEntity();
    e->PO[0] = box;
    e->deathZoneTest = true;
    // One tick at speed 100 covers about 2.2, taking the box from 1499.5 to roughly 1501.7, past
    // the edge of the world.
    box->SetVel(Vector(0, 100, 0));
    box->EnableGravity(false);
    world->Tick(1.0f / 45.0f);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("IN_DEATH_ZONE", events[0].name);
    EXPECT_EQ("havok2", events[0].args[4].text);
    // The test flag is cleared, so the entity is not reported a second time.
    EXPECT_FALSE(e->deathZoneTest);
    EXPECT_TRUE(e->Flags & 0x40);
    // Only the low five bits hold the group; the mask drops the rest.
    EXPECT_EQ(7, box->GetCollisionGroup() & 31);
    EXPECT_FALSE(box->IsEnabled());
}

TEST_F(Events, ClientsKeepBodiesThatLeaveTheWorld)
{
    // State 5 makes this side a client: it still raises the event, but neither disables the body
    // nor queues it for removal.
    engine->stateWithoutEngine = 5;
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 1499.5f, 0));
    box->GetEntity()->PO[0] = box;
    box->SetVel(Vector(0, 100, 0));
    box->EnableGravity(false);
    world->Tick(1.0f / 45.0f);
    EXPECT_EQ(1u, events.size());
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_TRUE(Havok().bodiesToRemove.empty());
}

TEST_F(Events, AutoDeleteGivesMovingDebrisARemovalTime)
{
    PhysicsObject* box = Box(Vector(0, 0, 0));
    Entity* e = box->GetEntity();
    AutoDeleteListener l;
    l.BodyActivated(static_cast<kit::Body*>(box->GetHavokBody()));
    EXPECT_GE(e->timeToDie, 10.0f);
    EXPECT_LE(e->timeToDie, 19.0f);
    // The time is a whole number from 10 to 19.
    EXPECT_EQ(e->timeToDie, std::floor(e->timeToDie));
    // 3 lies outside that range, so a second draw would show; a time already set must be kept.
    e->timeToDie = 3.0f;
    l.BodyActivated(static_cast<kit::Body*>(box->GetHavokBody()));
    EXPECT_EQ(3.0f, e->timeToDie);
}
} // namespace

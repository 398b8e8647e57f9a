// Explosions: the falloff of the pushes and of the intensity told to the
// scripts, the events and their tags, pawns, level-mesh objects, glass, the
// multiplayer visibility test and the throws.
#include "PhysicsFixture.h"

#include "Entities/Models/Model.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnState.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

#include <cmath>
#include <memory>

namespace
{
// The intensity told to the scripts follows a quarter sine of the linear falloff, sin(f * pi/2) *
// scale. At half the radius f is 0.5, which gives 0.707 of the scale.
constexpr float kHalfPi = 1.5707964f;

// A level (the physics world's own World) with loose boxes that float: no
// gravity, so that a push reads back as the velocity it gave.
class Blasts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = new PhysicsEngine;
        // With state 4 a new pawn gets a PawnController; tests that want a pawn without one set 2
        // before they create it.
        engine->stateWithoutEngine = 4;
        world = engine->MakePhysicsWorld(&level, 5.0f, 0.3f);
        level.physicsWorld = world; // borrowed: the engine deletes it
        PhysicsEvents::SetSink([this](const std::string& e, const std::vector<PhysicsEvents::Arg>& a) {
            events.push_back({e, a});
        });
    }
    // The order matters. The sink captures this fixture, so it goes first; entities and models go
    // while the engine that made their physics objects still lives. The level is a member and
    // outlives this call, so its borrowed pointer is cleared before the engine deletes the world.
    void TearDown() override
    {
        PhysicsEvents::SetSink(nullptr);
        for (Entity* e : entities)
            delete e;
        models.clear();
        level.physicsWorld = nullptr;
        delete engine; // the level deletes its meshes and panes
    }
    // With no meshes the world has no static geometry. Panes must be in level.glasses and meshes
    // in the level before this runs, as the tests below do.
    void Build(std::vector<LevelMesh> meshes = {})
    {
        world->ReloadWorld(meshes);
        world->Start(true);
    }
    Entity* NewEntity(Vector p)
    {
        Entity* e = new Entity(EntityKindPlain);
        e->Position = p;
        // Ids start at 1 and follow the order of creation, so an event's first argument can be
        // matched to its entity.
        e->Id = int32_t(entities.size() + 1);
        entities.push_back(e);
        return e;
    }
    // A pawn the entity holds, as a script's entity holds its object.
    PhysicsObject* Pawn(Vector p)
    {
        Entity* e = NewEntity(p);
        e->PO[0] = world->CreatePhysicsObject(p, Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
        return e->PO[0];
    }
    PhysicsObject* Floating(Vector p)
    {
        PhysicsObject* po = world->CreateBoxPhysicsObject(NewEntity(p), Vector(1, 1, 1), 1);
        po->SetCollisionGroup(1);
        po->EnableGravity(false);
        return po;
    }
    struct Event
    {
        std::string name;
        std::vector<PhysicsEvents::Arg> args;
    };
    // The pointers refer to elements of events, and a later push_back may move those. Call this
    // again after a further explosion rather than keeping an old result.
    std::vector<const Event*> Named(const char* name) const
    {
        std::vector<const Event*> out;
        for (const Event& e : events)
            if (e.name == name)
                out.push_back(&e);
        return out;
    }
    World level;
    PhysicsEngine* engine = nullptr;
    PhysicsWorld* world = nullptr;
    std::vector<Entity*> entities;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<Event> events;
};

// The push is an impulse of (1 - distance / radius) * strength, so the speed gained is that
// divided by the mass. For the box at 5 of 10, f is 0.5: the impulse is 50 and the intensity is
// sin(pi/4) * 50, about 35.4. At 9.9 f is 0.01 and the box still gets an event; at exactly 10 it
// gets neither push nor event.
TEST_F(Blasts, PushesFallOffToNothingAtTheRadiusAndEventsFollowAllPushes)
{
    Build();
    const float R = 10.0f, strength = 100.0f, scale = 50.0f;
    struct Case
    {
        float distance;
        bool hit;
    } cases[] = {{10.0f, false}, {9.9f, true}, {5.0f, true}, {0.5f, true}, {12.0f, false}};
    std::vector<PhysicsObject*> boxes;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // Around the centre, each on its own line out of it.
        const float a = float(i) * 1.2566f;
        boxes.push_back(Floating(Vector(std::cos(a) * cases[i].distance, 20, std::sin(a) * cases[i].distance)));
    }
    bool pushedFirst = true;
    // This sink replaces the fixture's and still records the events. On each event it looks at all
    // boxes that should be hit; one still at rest means that events were mixed in between the
    // pushes. It captures locals by reference, which is fine because TearDown clears the sink
    // before anything else.
    PhysicsEvents::SetSink([&](const std::string& e, const std::vector<PhysicsEvents::Arg>& a) {
        events.push_back({e, a});
        for (size_t i = 0; i < boxes.size(); ++i)
            if (cases[i].hit && boxes[i]->GetVel().Length() == 0.0f)
                pushedFirst = false;
    });
    const Vector C(0, 20, 0);
    world->Explosion(C, strength, R, 4, 5, scale);
    EXPECT_TRUE(pushedFirst) << "an event came before every push was made";
    auto hits = Named("EXPLOSION");
    // Walks the events in step with the boxes, which relies on events coming in the order the
    // boxes were created. Boxes that should be missed do not advance it, so at the end it must
    // equal the number of events.
    size_t next = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const float f = 1.0f - cases[i].distance / R;
        const Vector v = boxes[i]->GetVel();
        if (!cases[i].hit)
        {
            EXPECT_EQ(0.0f, v.Length()) << cases[i].distance;
            continue;
        }
        EXPECT_NEAR(f * strength / boxes[i]->GetMass(), v.Length(), 1e-3f) << cases[i].distance;
        const Vector out = boxes[i]->GetCenterOfMass() - C;
        EXPECT_GT(v.x * out.x + v.z * out.z, 0.0f) << "away from the centre";
        ASSERT_LT(next, hits.size());
        const auto& args = hits[next++]->args;
        ASSERT_EQ(8u, args.size());
        EXPECT_EQ(boxes[i]->GetEntity()->Id, int(args[0].number));
        EXPECT_EQ(20.0, args[2].number);
        EXPECT_EQ(4, int(args[5].number));
        EXPECT_EQ(5, int(args[6].number));
        EXPECT_NEAR(std::sin(f * kHalfPi) * scale, args[7].number, 1e-4) << cases[i].distance;
    }
    EXPECT_EQ(next, hits.size()) << "one event a hit object, none beyond the radius";
}

TEST_F(Blasts, TwoExplosionsCarryConsecutiveTagsEachKindItsOwn)
{
    Build();
    // Nothing ticks in this test, so the box stays 1 from the centre and each of the four blasts
    // reports it once. Tags are only compared with one another, because the counters may already
    // have advanced in earlier tests.
    Floating(Vector(1, 0, 0));
    world->Explosion(Vector(0, 0, 0), 1, 5, -1, 0, 1);
    world->Explosion(Vector(0, 0, 0), 1, 5, -1, 0, 1);
    world->MultiplayerExplosion(Vector(0, 0, 0), 1, 5, -1, 0, 1, 1);
    world->MultiplayerExplosion(Vector(0, 0, 0), 1, 5, -1, 0, 1, 1);
    auto hits = Named("EXPLOSION");
    ASSERT_EQ(4u, hits.size());
    const int single = int(hits[0]->args[4].number), multi = int(hits[2]->args[4].number);
    EXPECT_EQ(single + 1, int(hits[1]->args[4].number));
    EXPECT_EQ(multi + 1, int(hits[3]->args[4].number));
}

TEST_F(Blasts, BadArgumentsSetNothingOff)
{
    Build();
    PhysicsObject* box = Floating(Vector(1, 0, 0));
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case
    {
        Vector c;
        float strength, radius, scale;
    } cases[] = {{{nan, 0, 0}, 10, 5, 1}, {{0, 0, 0}, inf, 5, 1}, {{0, 0, 0}, 10, nan, 1},
                 {{0, 0, 0}, 10, 0, 1},   {{0, 0, 0}, 10, -5, 1}, {{0, 0, 0}, 10, 5, nan}};
    for (const Case& c : cases)
    {
        world->Explosion(c.c, c.strength, c.radius, -1, 0, c.scale);
        world->MultiplayerExplosion(c.c, c.strength, c.radius, -1, 0, c.scale, 1);
        world->ExplosionUp(c.c, c.strength, c.radius, 10, c.scale);
        // This throw has no strength or scale, so the case's scale serves as the flight time and
        // its strength as the target's z. The infinite strength thus becomes an infinite target,
        // and the NaN scale a NaN time.
        world->ExplosionParabolic(c.c, c.scale, c.radius, Vector(0, 0, c.strength));
    }
    // A NaN velocity would fail here too, as NaN is not equal to 0.
    EXPECT_EQ(0.0f, box->GetVel().Length());
    EXPECT_TRUE(events.empty());
    for (float T : {0.0f, -1.0f, nan})
        world->ExplosionParabolic(Vector(0, 0, 0), T, 5, Vector(10, 0, 0));
    EXPECT_EQ(0.0f, box->GetVel().Length()) << "a flight time of 0 or less throws nothing";
}

TEST_F(Blasts, LevelMeshObjectsArePushedFromTheirNearestPointUnlessValueBIs67)
{
    WorldMesh* rock = worldtest::MakeBox("rock", Vector(2, -0.5f, -0.5f), Vector(4, 0.5f, 0.5f));
    level.AddEntity(rock);
    Build();
    PhysicsObject* po = world->CreatePhysicsObjectFromWorldMesh(rock->Position, rock->Rotation, 4, rock, -1, false);
    ASSERT_NE(nullptr, po);
    po->EnableGravity(false);
    // The same blast with 0 in place of 67 moves the rock further down, so the zero speed here is
    // due to that value and not to the distance.
    world->Explosion(Vector(0, 0, 0), 100, 5, -1, 67, 1);
    EXPECT_EQ(0.0f, po->GetVel().Length());
    EXPECT_TRUE(events.empty());

    float s = 0;
    Vector q;
    rock->GetClosestPoint(Vector(0, 0, 0), s, q);
    const kit::Vec3 com = kit::GetCentreOfMassWorld(po->havokObject->body);
    // Makes sure that the two possible distances differ: the box runs from x 2 to 4, so its middle
    // is 3 away, while its nearest point is closer. Without this gap the intensity check below
    // could not tell which one was used.
    ASSERT_LT(s, Vector(com.x, com.y, com.z).Length());
    world->Explosion(Vector(0, 0, 0), 100, 5, -1, 0, 1);
    auto hits = Named("EXPLOSION");
    ASSERT_EQ(1u, hits.size());
    EXPECT_EQ(rock->Id, int(hits[0]->args[0].number));
    EXPECT_NEAR(std::sin((1.0f - s / 5.0f) * kHalfPi), hits[0]->args[7].number, 1e-4);
    EXPECT_GT(po->GetVel().x, 0.0f);
}

TEST_F(Blasts, PawnsRisingInTheAirTakeMoreAndControllersTakeVelocityAndShock)
{
    Build();
    engine->stateWithoutEngine = 2; // the local game: pawns without controllers
    // The last two factors are 0.28 times the rising speed: 2 gives 0.56 and 5 gives 1.4. At 0.5
    // the push is unscaled, so a pawn rising at 2 takes less than one that barely rises.
    struct Case
    {
        float rise, factor;
    } cases[] = {{0.5f, 1.0f}, {2.0f, 0.56f}, {5.0f, 1.4f}};
    for (const Case& c : cases)
    {
        PhysicsObject* pawn = Pawn(Vector(3, 50, 0));
        ASSERT_NE(nullptr, pawn);
        ASSERT_NE(nullptr, pawn->pawnState);
        ASSERT_EQ(nullptr, pawn->pawnState->controller);
        pawn->EnableGravity(false);
        pawn->SetVel(Vector(0, c.rise, 0));
        const kit::Vec3 com = kit::GetCentreOfMassWorld(pawn->havokObject->body);
        // The blast is placed 2 from the body's centre of mass, not from the pawn's position, so
        // that f is exactly 0.5 with a radius of 4. The push then points along x and leaves the
        // rising speed in y out of the check.
        const Vector C = Vector(com.x, com.y, com.z) - Vector(2, 0, 0);
        world->Explosion(C, 100, 4, -1, 0, 1);
        EXPECT_NEAR(0.5f * 100 * c.factor / pawn->GetMass(), pawn->GetVel().x, 1e-3f) << c.rise;
        EXPECT_FLOAT_EQ(0.5f - 0.1f, pawn->pawnState->timeSinceShock);
        // The next case creates its pawn at the same spot, so this one is taken out of the way
        // first.
        pawn->Enable(false);
    }

    engine->stateWithoutEngine = 4;
    PhysicsObject* pawn = Pawn(Vector(-30, 50, 0));
    ASSERT_NE(nullptr, pawn->pawnState);
    PawnController* pc = pawn->pawnState->controller;
    ASSERT_NE(nullptr, pc);
    // A controller that has run a command flies its body keyframed.
    kit::SetMotion(pawn->havokObject->body, kit::Motion::Keyframed);
    const Float4 before = pc->GetVelocity();
    const uint32_t changes = pc->changeCount;
    const kit::Vec3 at = kit::GetCentreOfMassWorld(pawn->havokObject->body);
    // Here the blast gives velocity, not an impulse over mass: 0.5 * 100 * 0.00625 is 0.3125. The
    // tolerance of 0.006 is just over one packing step of about 0.0058. The shock of 400 ms
    // matches the 0.4 that the pawns without controllers read above.
    world->Explosion(Vector(at.x, at.y, at.z - 2), 100, 4, -1, 0, 1);
    // The controller keeps its velocity packed (steps of 190/32768).
    EXPECT_NEAR(0.5f * 100 * 0.00625f, pc->GetVelocity().z - before.z, 0.006f);
    EXPECT_EQ(changes + 2, pc->changeCount) << "the shock and the added velocity";
    EXPECT_EQ(400, pc->shockMs);
}

// The multiplayer push falls only from 1 at the centre to 0.9 at the radius, then stops at once.
// At 9.99 of 10 the factor is 1 - 0.1 * 0.999, about 0.9, so the impulse is 90 and the intensity
// with scale 2 is 1.8. The box at exactly 10 gets nothing.
TEST_F(Blasts, MultiplayerPushesFallToTheMinimalImpulseAndStopAtTheRadius)
{
    Build();
    PhysicsObject* inside = Floating(Vector(9.99f, 0, 0));
    PhysicsObject* at = Floating(Vector(0, 0, 10));
    world->MultiplayerExplosion(Vector(0, 0, 0), 100, 10, -1, 0, 2, 1);
    EXPECT_NEAR(0.9f * 100, inside->GetVel().x * inside->GetMass(), 0.05f);
    EXPECT_EQ(0.0f, at->GetVel().Length());
    auto hits = Named("EXPLOSION");
    ASSERT_EQ(1u, hits.size());
    EXPECT_NEAR((1.0f - 0.1f * 0.999f) * 2, hits[0]->args[7].number, 1e-3);

    // Upward pushes take the factor.
    PhysicsObject* above = Floating(Vector(50, 3, 0));
    world->MultiplayerExplosion(Vector(50, 0, 0), 100, 10, -1, 0, 1, 2.5f);
    const float f = 1.0f - 0.1f * 0.3f;
    EXPECT_NEAR(f * 100 * 2.5f, above->GetVel().y * above->GetMass(), 0.05f);
}

TEST_F(Blasts, AMultiplayerPawnWithoutTheSixBonesIsTestedAtItsCentre)
{
    // A wall between the blast and the second pawn.
    WorldMesh* wall = worldtest::MakeBox("wall", Vector(-1, -5, 3), Vector(1, 5, 4));
    level.AddEntity(wall);
    Build({world->LevelMeshOf(wall)});
    engine->stateWithoutEngine = 2;
    // The model is stored before its id is made, so ids start at 101. The models vector owns it
    // and TearDown clears it while the engine is alive.
    auto pawnAt = [&](Vector p) {
        models.push_back(std::make_unique<Model>());
        models.back()->Position = p;
        models.back()->Id = int32_t(100 + models.size());
        PhysicsObject* po =
            world->CreatePhysicsObject(p, Quaternion(1, 0, 0, 0), 100, models.back().get(), 1.0f, -1, false);
        models.back()->PO[0] = po;
        po->EnableGravity(false);
        return po;
    };
    PhysicsObject* open = pawnAt(Vector(0, 0, -3));
    // Distance 6 lies well within the radius of 10, so only the wall at z 3 to 4 can keep the
    // blast off this pawn.
    PhysicsObject* hidden = pawnAt(Vector(0, 0, 6));
    world->MultiplayerExplosion(Vector(0, 0, 0), 100, 10, -1, 0, 1, 1);
    EXPECT_GT(open->GetVel().Length(), 0.0f) << "a pawn in the open is hit";
    EXPECT_EQ(0.0f, hidden->GetVel().Length()) << "a pawn behind the wall is not";
    EXPECT_FLOAT_EQ(10.0f, hidden->pawnState->timeSinceShock) << "nor shocked";
    auto hits = Named("EXPLOSION");
    ASSERT_EQ(1u, hits.size());
    EXPECT_TRUE(open->CanLineTraceCollision() == hidden->CanLineTraceCollision())
        << "the pawns' trace switches are put back";
}

TEST_F(Blasts, GlassBreaksWithinItsShareOfTheRadius)
{
    // The far pane is inside the full radius of 7 but beyond the 4.2 that counts for glass, so it
    // would break if the whole radius were used. The order of adding gives the near pane index 0
    // and the far one index 1.
    WorldMesh* near = worldtest::MakeBox("near", Vector(2.9f, -1, -1), Vector(3.1f, 1, 1));
    WorldMesh* far = worldtest::MakeBox("far", Vector(-6.1f, -1, -1), Vector(-5.9f, 1, 1));
    for (WorldMesh* m : {near, far})
    {
        level.AddEntity(m);
        level.glasses.Add(new Glass(m));
    }
    Build({world->LevelMeshOf(near), world->LevelMeshOf(far)});
    // The panes' nearest vertices lie 3.23 and 6.07 from the centre; 0.6 of
    // the radius is 4.2.
    world->Explosion(Vector(0, 0, 0), 10, 7, -1, 0, 1);
    EXPECT_TRUE(level.glasses[0]->broken);
    EXPECT_FALSE(level.glasses[1]->broken);
}

// The upward speed is (1 - distance / radius) * strength, varied by the last argument. At distance
// 1 of 5 with strength 20 it is 16, so 0.2 allows 12.8 to 19.2, and the sideways part stays within
// 0.05 of that upper limit. A falling box, a pawn and a box beyond the radius keep the velocity
// they had.
TEST_F(Blasts, ThrowsUpOnlyLooseBodiesAtRest)
{
    Build();
    engine->stateWithoutEngine = 2;
    PhysicsObject* resting = Floating(Vector(1, 0, 0));
    PhysicsObject* falling = Floating(Vector(-1, 0, 0));
    falling->SetVel(Vector(0, -0.5f, 0));
    PhysicsObject* pawn = Pawn(Vector(0, 0, 1));
    pawn->EnableGravity(false);
    PhysicsObject* far = Floating(Vector(0, 0, 9));
    world->ExplosionUp(Vector(0, 0, 0), 20, 5, 100, 0.2f);
    const float h = (1.0f - resting->GetCenterOfMass().Length() / 5.0f) * 20;
    EXPECT_GE(resting->GetVel().y, 0.8f * h - 1e-3f);
    EXPECT_LE(resting->GetVel().y, 1.2f * h + 1e-3f);
    EXPECT_LE(std::fabs(resting->GetVel().x), 0.05f * 1.2f * h + 1e-3f);
    EXPECT_EQ(-0.5f, falling->GetVel().y);
    EXPECT_EQ(0.0f, pawn->GetVel().Length());
    EXPECT_EQ(0.0f, far->GetVel().Length());

    PhysicsObject* capped = Floating(Vector(30, 0, 0));
    // At distance 0.5 the speed would be 18, and the limit of 3 cuts it. The variation is 0, so
    // the result can be compared exactly.
    world->ExplosionUp(Vector(30, 0, 0.5f), 20, 5, 3, 0);
    EXPECT_FLOAT_EQ(3.0f, capped->GetVel().y) << "at most the maximum speed";
}

TEST_F(Blasts, ParabolicThrowsAimAtTheTarget)
{
    Build();
    PhysicsObject* box = Floating(Vector(1, 0, 0));
    const Vector p = box->GetCenterOfMass();
    const Vector target(11, 0, 4);
    // The throw lasts 2 seconds, and the horizontal speed is the distance over that time, raised
    // by a quarter: from x 1 to 11 that is 5 * 1.25 = 6.25.
    world->ExplosionParabolic(Vector(0, 0, 0), 2, 5, target);
    const float g = world->GetGravity().y;
    const Vector v = box->GetVel();
    EXPECT_NEAR((target.x - p.x) / 2 * 1.25f, v.x, 1e-4f);
    EXPECT_NEAR((target.z - p.z) / 2 * 1.25f, v.z, 1e-4f);
    // Subtracting half of g times the time makes up for the fall during the flight; g is negative,
    // so this adds speed. It is the world's gravity, though the box itself floats. The result may
    // be up to 15 percent higher.
    const float up = (target.y - p.y) / 2 - 0.5f * g * 2;
    EXPECT_GE(v.y, up - 1e-4f);
    EXPECT_LE(v.y, up * 1.15f + 1e-4f);
}

TEST_F(Blasts, SelfExplosionPushesTheListedObjectsOnly)
{
    Build();
    PhysicsObject* listed = Floating(Vector(2, 0, 0));
    PhysicsObject* other = Floating(Vector(0, 2, 0));
    // An object exactly at the centre has no direction to be pushed in, so it must stay at rest
    // and not end up with a NaN velocity.
    PhysicsObject* atCentre = Floating(Vector(0, 0, 0));
    DynamicArray<PhysicsObject*> list;
    list.Add(listed);
    list.Add(atCentre);
    PhysicsWorld::SelfExplosion(Vector(0, 0, 0), 10, 4, list);
    // At 2 of 4 half of the strength of 10 is left, so the impulse is 5. The unlisted box is just
    // as near and stays still.
    EXPECT_NEAR(5.0f / listed->GetMass(), listed->GetVel().x, 1e-4f);
    EXPECT_EQ(0.0f, other->GetVel().Length());
    EXPECT_EQ(0.0f, atCentre->GetVel().Length());
    EXPECT_TRUE(events.empty());
}
} // namespace

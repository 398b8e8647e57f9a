// Physics in save games: one object's record, the pawn block, a level
// world's block and the engine's section.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Core/Files/GFile.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Pawns/PawnState.h"
#include "PhysicsFixture.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// A growing in-memory stream the records are written to and read back from.
struct Stream
{
    std::vector<unsigned char> bytes;
    std::unique_ptr<GMemFile> file;

    GFile* Writer()
    {
        // The block is 64 KiB and opens with a length of 0, so GetSize later gives just what was
        // written. The stream keeps ownership of the returned file, and the next Writer or Reader
        // call destroys it.
        bytes.assign(1 << 16, 0);
        file = std::make_unique<GMemFile>();
        file->OpenBlock(bytes.data(), 0, int(bytes.size()), false);
        return file.get();
    }
    // What was written, as a string of bytes.
    std::string Written() const { return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(file->GetSize())); }
    // A reader over the bytes given.
    GFile* Reader(const std::string& data)
    {
        bytes.assign(data.begin(), data.end());
        // The extra byte is not counted in the length passed to OpenBlock, so a record cut short
        // still ends where its data ends.
        bytes.push_back(0); // never an empty block
        file = std::make_unique<GMemFile>();
        file->OpenBlock(bytes.data(), int(data.size()), int(data.size()), false);
        return file.get();
    }
};

// Returns the whole record, including the 8 leading bytes of kind and size that Load strips.
// Offsets into a saved string therefore start with 8.
std::string Saved(PhysicsObject* po)
{
    Stream s;
    EXPECT_TRUE(po->SavePO(s.Writer()));
    return s.Written();
}

// Loads the record (without its leading kind and size, as the owners do).
bool Load(PhysicsObject* po, const std::string& record)
{
    Stream s;
    // The record must hold at least 8 bytes, because substr throws when its start lies past the
    // end of the string.
    return po->LoadPO(s.Reader(record.substr(8)));
}

using Objects = PhysicsTest;

// Object a is given a value that can be told apart for each property, and b starts in a contrary
// state. Comparing single getters shows which field failed, while comparing whole records also
// covers the fields that have no getter here.
TEST_F(Objects, ARecordRestoresTheBodyItsActionsAndItsListener)
{
    world->Start(true);
    PhysicsObject* a = Box(Vector(1, 2, 3), 1.0f, 3);
    a->SetVel(Vector(1, -2, 0.5f));
    a->SetAngularVel(Vector(0, 0.25f, 0));
    a->SetMass(7.0f);
    a->SetFriction(0.3f);
    a->SetRestitution(0.2f);
    a->SetLinearDamping(0.1f);
    a->EnableLineTraceCollision(false);
    a->SetGravity(Vector(0, -3, 0));
    a->SetAsTransporter(true, Vector(2, 0, 0), 4.0f);
    a->SetCollisionCallbacks(true, 0.5f, 2.0f, 9.0f);
    const std::string record = Saved(a);
    // The byte comparisons further down rely on this: if saving were not repeatable, a difference
    // after a load would prove nothing.
    EXPECT_EQ(record, Saved(a)) << "saving twice without changes gives the same bytes";

    // An object of the same kind made outside the world, with an action and
    // no listener of its own.
    Entity* e = NewEntity(Vector(0, 0, 0));
    PhysicsObject* b = world->CreateBoxPhysicsObject(e, Vector(1, 1, 1), 3);
    b->Enable(false);
    // This gives b a Position action that the record lacks. The load has to remove it, not merely
    // add the saved actions beside it.
    b->MaintainPosition(true, Vector(5, 5, 5), 1.0f);
    ASSERT_TRUE(Load(b, record));
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_EQ(3, b->GetCollisionGroup());
    EXPECT_FLOAT_EQ(7.0f, b->GetMass());
    EXPECT_FLOAT_EQ(0.3f, b->GetFriction());
    EXPECT_FLOAT_EQ(0.2f, b->GetRestitution());
    EXPECT_NEAR(0.1f, b->GetLinearDamping(), 1e-6);
    EXPECT_FALSE(b->CanLineTraceCollision());
    EXPECT_EQ(a->GetVel(), b->GetVel());
    EXPECT_EQ(a->GetAngularVel(), b->GetAngularVel());
    EXPECT_EQ(a->flags, b->flags);
    // The two are the gravity and the transporter set on a. Keeping b's old Position action would
    // make three.
    EXPECT_EQ(2, b->havokObject->CountActions()) << "exactly the saved actions";
    EXPECT_EQ(nullptr, b->havokObject->FindAction(PhysicsAction::Position));
    ASSERT_NE(nullptr, b->havokObject->FindAction(PhysicsAction::Transporter));
    EXPECT_FLOAT_EQ(4.0f, static_cast<TargetAction*>(b->havokObject->FindAction(PhysicsAction::Transporter))->strength);
    ASSERT_NE(nullptr, b->havokObject->contactListener);
    float interval = 0, minSpeed = 0, breakMass = 0;
    b->havokObject->contactListener->GetParameters(interval, minSpeed, breakMass);
    EXPECT_EQ(0.5f, interval);
    EXPECT_EQ(2.0f, minSpeed);
    EXPECT_EQ(9.0f, breakMass);
    // The record read back writes the record it came from, but for the
    // kit's own inertia bookkeeping, which the record sets as it was.
    EXPECT_EQ(record, Saved(b));

    // Loading into an object already in that state changes nothing.
    ASSERT_TRUE(Load(b, record));
    EXPECT_EQ(record, Saved(b));

    // A record without a listener takes the listener away.
    a->SetCollisionCallbacks(false, 0, 0, 0);
    ASSERT_TRUE(Load(b, Saved(a)));
    EXPECT_EQ(nullptr, b->havokObject->contactListener);
}

TEST_F(Objects, PinnedStaysPinnedAndSizeFromBoundsIsSavedAsMinusOne)
{
    world->Start(true);
    PhysicsObject* a = Box(Vector(0, 1, 0));
    a->SetPinned(true);
    a->flags |= PhysicsObject::FlagSizeFromBounds;
    const std::string record = Saved(a);
    float size = 0;
    // The record opens with a 4-byte kind, and the size follows as a float at offset 4.
    std::memcpy(&size, record.data() + 4, 4);
    EXPECT_EQ(-1.0f, size);
    PhysicsObject* b = Box(Vector(0, 3, 0));
    ASSERT_TRUE(Load(b, record));
    EXPECT_TRUE(b->IsPinned());
    // An unpinned record does not unpin.
    PhysicsObject* c = Box(Vector(0, 5, 0));
    const std::string free = Saved(c);
    // Loading a pinned state works one way: a pinned record pins the body, but a record from the
    // unpinned c leaves b as it was.
    ASSERT_TRUE(Load(b, free));
    EXPECT_TRUE(b->IsPinned());
}

TEST_F(Objects, AMonsterRecordCarriesItsBlockOnlyWhileItIsAMonster)
{
    PhysicsObject* a = Box(Vector(0, 1, 0));
    // The size is taken before the monster flag is set, so the difference measured below is the
    // monster block alone, 46 bytes.
    const size_t plain = Saved(a).size();
    a->flags |= PhysicsObject::FlagMonster;
    a->SetMonsterVisionProperties(12, 2, 0.5f, 0.25f);
    a->moveBlend = 0.75f;
    const std::string record = Saved(a);
    EXPECT_EQ(plain + 46, record.size());
    PhysicsObject* b = Box(Vector(0, 3, 0));
    // Box b has not been made a monster, so the flag that announces the block must come from the
    // record itself.
    ASSERT_TRUE(Load(b, record));
    EXPECT_EQ(12.0f, b->visionRange);
    EXPECT_EQ(0.25f, b->visionPitchAngle);
    EXPECT_EQ(0.75f, b->moveBlend);
}

// Damaged records: refused, and the object keeps its state when the
// damage lies before the action block.
TEST_F(Objects, DamagedRecordsAreRefused)
{
    world->Start(true);
    PhysicsObject* a = Box(Vector(0, 1, 0));
    a->SetVel(Vector(0, 3, 0));
    a->SetGravity(Vector(0, -1, 0));
    const std::string good = Saved(a);
    // Counted back from the end, the action block is 20 bytes: a 2-byte magic, 1 byte, a 4-byte
    // count, then one action of a type byte and a 12-byte vector. That holds because SetGravity
    // gave the box just one action. The count therefore sits at actionBlock + 3 and the type at
    // actionBlock + 7; the byte before the block tells whether a pawn block is present.
    const size_t actionBlock = good.size() - (2 + 1 + 4 + 1 + 12);
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::function<std::string(std::string)> damage;
        // False for damage inside the action block, which is reached after the body's state has
        // been read. The load must still fail there, but the velocity is not checked.
        bool objectKept;
    } const cases[] = {
        {"wrong magic", [](std::string r) { r[8] = 0; return r; }, true},
        {"non-finite velocity",
         [&](std::string r) { std::memcpy(&r[8 + 2 + 4 + 1], &nan, 4); return r; }, true},
        {"non-finite mass", [&](std::string r) { std::memcpy(&r[8 + 2 + 4 + 1 + 24 + 4], &nan, 4); return r; },
         true},
        {"pawn block on a box", [&](std::string r) { r[actionBlock - 1] = 1; return r; }, true},
        {"wrong action magic", [&](std::string r) { r[actionBlock] = 0; return r; }, false},
        {"action type 6", [&](std::string r) { r[actionBlock + 2 + 1 + 4] = 6; return r; }, false},
        {"action type 9", [&](std::string r) { r[actionBlock + 2 + 1 + 4] = 9; return r; }, false},
        {"negative action count",
         [&](std::string r) { const int32_t n = -1; std::memcpy(&r[actionBlock + 3], &n, 4); return r; }, false},
    };
    for (const Case& c : cases)
    {
        PhysicsObject* b = Box(Vector(0, 5, 0));
        // This differs from the (0, 3, 0) in the record, so a refused load that had already
        // applied the saved velocity would show.
        b->SetVel(Vector(1, 0, 0));
        EXPECT_FALSE(Load(b, c.damage(good))) << c.what;
        if (c.objectKept)
        {
            EXPECT_EQ(Vector(1, 0, 0), b->GetVel()) << c.what;
        }
    }
    // Every record cut short is refused.
    for (size_t n = 8; n < good.size(); ++n)
    {
        PhysicsObject* b = Box(Vector(0, 5, 0));
        EXPECT_FALSE(Load(b, good.substr(0, n))) << n << " bytes";
    }
}

using PawnRecords = PhysicsTest;

TEST_F(PawnRecords, ThePawnBlockComesBackAndARiderAsksToBeAttachedAgain)
{
    world->Start(true);
    Entity* e = NewEntity(Vector(0, 10, 0));
    e->PO[0] = world->CreatePhysicsObject(Vector(0, 10, 0), Quaternion(1, 0, 0, 0), 100, e, 5.0f, -1, false);
    PhysicsObject* a = e->PO[0];
    ASSERT_NE(nullptr, a->pawnState);
    PawnState& s = *a->pawnState;
    // Attached does not come back as such: the loaded pawn has AttachRequested in its place, while
    // the other two flags return unchanged.
    s.flags = PawnState::OnStairs | PawnState::Landed | PawnState::Attached;
    s.jumpHeldTooLong = true;
    s.timeSinceJump = 0.25f;
    s.airDirection = Vector(1, 0, 0);
    s.lastMoveBits = 0x12;
    s.slopeCounter = 4;
    s.reserved4 = 77;
    // The frame is restored by its age, not its number. Saved 3 frames old at frame N, it must
    // read N + 7 once the counter has moved on to N + 10.
    s.lastWorldFrame = int32_t(Havok().physicsFrame) - 3;
    // The action is made with a zero difference, yet the loaded one must match the world's
    // gravity. What the test expects back is the presence of the action, with its value set from
    // the world.
    s.counterGravity = new GravityAction(static_cast<kit::Body*>(a->GetHavokBody()), kit::Vec3{});
    kit::AddAction(Havok().kitWorld, s.counterGravity);
    const std::string record = Saved(a);

    Entity* f = NewEntity(Vector(0, 20, 0));
    f->PO[0] = world->CreatePhysicsObject(Vector(0, 20, 0), Quaternion(1, 0, 0, 0), 100, f, 5.0f, -1, false);
    PhysicsObject* b = f->PO[0];
    Havok().physicsFrame += 10;
    ASSERT_TRUE(Load(b, record));
    const PawnState& t = *b->pawnState;
    EXPECT_EQ(PawnState::OnStairs | PawnState::Landed | PawnState::AttachRequested, t.flags);
    EXPECT_TRUE(t.jumpHeldTooLong);
    EXPECT_EQ(0.25f, t.timeSinceJump);
    EXPECT_EQ(Vector(1, 0, 0), t.airDirection);
    EXPECT_EQ(0x12u, t.lastMoveBits);
    EXPECT_EQ(4, t.slopeCounter);
    EXPECT_EQ(77u, t.reserved4);
    EXPECT_EQ(int32_t(Havok().physicsFrame) - 3, t.lastWorldFrame);
    ASSERT_NE(nullptr, t.counterGravity) << "a saved counter-gravity comes back";
    EXPECT_EQ(kit::GetGravity(Havok().kitWorld).y, t.counterGravity->difference.y);
    EXPECT_EQ(b->GetPosition(), b->pawnState->lastPosition);

    // A pawn record cut inside its pawn block leaves the pawn state alone.
    const size_t pawnStart = record.find(std::string("\x01", 1), 8 + 2 + 4 + 1 + 24 + 4 + 4 * 5 + 1 + 4 + 36);
    ASSERT_NE(std::string::npos, pawnStart);
    // The record holds 77 here, so a 5 that survives shows the block was not copied in piece by
    // piece before the end was found missing.
    b->pawnState->reserved4 = 5;
    EXPECT_FALSE(Load(b, record.substr(0, pawnStart + 20)));
    EXPECT_EQ(5u, b->pawnState->reserved4);
}

// ---------------------------------------------------------------- world block

// A level of a floor, a breakable wall with two pieces and a second wall
// with none, made afresh for each world.
struct LevelFiles
{
    // Owns the geometry and, inside each mesh, the owner entity. Indexes follow the order of the
    // add calls: 0 is the floor, 1 and 2 are the walls, 3 and 4 the pieces of the first wall.
    std::vector<std::unique_ptr<FixtureMesh>> meshes;
    std::vector<LevelMesh> level;

    LevelFiles()
    {
        // Takes ownership of the raw mesh pointer before anything else is done with it.
        auto add = [&](FixtureMesh* m, const char* name, bool phys) {
            meshes.emplace_back(m);
            LevelMesh l = m->Level(name);
            l.phys = phys;
            level.push_back(l);
        };
        add(FixtureMesh::Floor(20, 0), "floor", false);
        add(FixtureMesh::Floor(2, 3), "wall_statdestShape2", false);
        add(FixtureMesh::Floor(2, 6), "wall_statdestShape3", false);
        for (const char* name : {"physdest2_a", "physdest2_b"})
        {
            FixtureMesh* m = FixtureMesh::Grid(1, 0.2f);
            // Turns the flat grid into a solid: corner 0 is raised, a fifth vertex is placed below
            // the middle, and four triangles join the grid's edges to that vertex, index 4.
            m->vertices[1] = 0.3f;
            m->Vertex(0, -0.3f, 0);
            m->indices.insert(m->indices.end(), {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4});
            // A vertex takes 8 floats with y as the second, so this lifts the whole piece by 8 and
            // keeps its shape.
            for (size_t v = 0; v < m->vertices.size(); v += 8)
                m->vertices[v + 1] += 8.0f;
            add(m, name, true);
        }
    }
    Entity& Owner(size_t i) { return meshes[i]->owner; }
};

std::string SavedWorld(PhysicsWorld* w)
{
    Stream s;
    EXPECT_TRUE(w->SavePhysicsWorld(s.Writer()));
    return s.Written();
}

bool LoadWorld(PhysicsWorld* w, const std::string& block)
{
    Stream s;
    return w->LoadPhysicsWorld(s.Reader(block));
}

using WorldBlocks = PhysicsTest;

TEST_F(WorldBlocks, ALevelWithoutActiveMeshesReadsBackUnchanged)
{
    LevelFiles files;
    world->ReloadWorld({files.level[0]});
    const std::string block = SavedWorld(world);
    // The sum is 29 bytes: the magic takes 2, each of the four counts 4, and the single static
    // body 11.
    EXPECT_EQ(2u + 4 + 4 + 11 + 4 + 4, block.size()) << "magic, no settings, one static body, no objects, no ids";
    ASSERT_TRUE(LoadWorld(world, block));
    EXPECT_EQ(block, SavedWorld(world));
}

TEST_F(WorldBlocks, TheRebuiltLevelTakesTheSavedState)
{
    LevelFiles first;
    world->ReloadWorld(first.level);
    world->Start(true);
    HavokWorld& a = Havok();
    ASSERT_EQ(2u, a.activeMeshes.size());
    ASSERT_EQ(2u, a.activeMeshObjects.size());
    // Group settings, a removed mesh, flags and countdowns of the other.
    a.activationSettings[7] = ActivationSettings{true, 0.5f, 1, 2, 3, 40, 5, 6};
    a.activationSettings[2] = ActivationSettings{false, 1, 1, 1, 1, 1, 1, 1};
    a.activeMeshes[1].flags = ActiveMesh::Disabled | ActiveMesh::NoRecurrentActivation;
    a.activeMeshes[1].timeToRemove = 12.5f;
    // Read before the removal below, which shifts this mesh from place 1 to place 0. The id is
    // what identifies it after the load.
    const int32_t keptId = a.activeMeshes[1].index;
    a.RemoveActiveMesh(0, world->world);
    // The floor's mesh is hidden and out of the world, in another group.
    kit::Body* floorBody = static_cast<kit::Body*>(world->GetStaticMesh(&first.Owner(0)));
    ASSERT_NE(nullptr, floorBody);
    kit::SetFilter(floorBody, 9);
    first.Owner(0).timeToDie = 30.0f;
    // A piece moved and spun; the other's entity is gone.
    PhysicsObject* piece = a.activeMeshObjects[0];
    ASSERT_NE(nullptr, piece);
    piece->Enable(true);
    piece->SetPosition(Vector(3, 9, 1));
    piece->SetVel(Vector(0, 2, 0));
    // The body and its entity are moved separately, and the test checks both places after the
    // load, the entity's at Owner(3).
    first.Owner(3).SetPosition(Vector(3, 9, 1));
    a.activeMeshObjects[1] = nullptr;
    const std::string block = SavedWorld(world);

    // The same level rebuilt in a fresh engine.
    PhysicsEngine other;
    other.stateWithoutEngine = 4;
    PhysicsWorld* w = other.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    // A second set of meshes gives every owner a new address, so the load can't depend on pointers
    // from the first level. The checks find the floor's body by its new owner, kept as property 1.
    LevelFiles second;
    w->ReloadWorld(second.level);
    w->Start(true);
    ASSERT_TRUE(LoadWorld(w, block));
    HavokWorld& b = *w->havokWorld;
    ASSERT_EQ(2u, b.activationSettings.size());
    EXPECT_EQ(40.0f, b.activationSettings[7].chancePercent);
    EXPECT_TRUE(b.activationSettings[7].callbacks);
    EXPECT_EQ(6.0f, b.activationSettings[7].removeTimeRandom);
    ASSERT_EQ(1u, b.activeMeshes.size()) << "the removed mesh leaves the list";
    EXPECT_EQ(keptId, b.activeMeshes[0].index);
    EXPECT_EQ(ActiveMesh::Disabled | ActiveMesh::NoRecurrentActivation, b.activeMeshes[0].flags);
    EXPECT_EQ(12.5f, b.activeMeshes[0].timeToRemove);
    kit::Body* floor2 = nullptr;
    for (kit::Body* s : b.staticMeshes)
        if (kit::GetProperty(s, 1) == &second.Owner(0))
            floor2 = s;
    ASSERT_NE(nullptr, floor2);
    // The group is the low five bits of the filter, so the mask leaves out whatever else the
    // filter holds.
    EXPECT_EQ(9u, kit::GetFilter(floor2) & 31u);
    EXPECT_EQ(30.0f, second.Owner(0).timeToDie);
    // The removed wall's body left the kit world before the save.
    EXPECT_EQ(nullptr, w->GetStaticMesh(&second.Owner(1)));
    PhysicsObject* piece2 = b.activeMeshObjects[0];
    ASSERT_NE(nullptr, piece2);
    EXPECT_TRUE(piece2->IsEnabled());
    EXPECT_NEAR(3.0f, piece2->GetPosition().x, 1e-3);
    EXPECT_NEAR(9.0f, piece2->GetPosition().y, 0.01);
    EXPECT_EQ(Vector(3, 9, 1), second.Owner(3).GetPosition());
    EXPECT_EQ(0.0f, second.Owner(4).timeToDie) << "an object saved without its entity goes at the next tick";
}

// The unbroken pieces of a mesh removed before the save are gone from the
// level: a level rebuilt for the load deletes its own copies of them, and
// no later save lists them.
TEST_F(WorldBlocks, PiecesOfARemovedMeshStayGoneAfterALoad)
{
    // Unlike LevelFiles, the pieces here are entities in a real World, so they can be deleted and
    // then looked up by id. The wall stays a plain member outside that World.
    struct Level
    {
        std::vector<std::unique_ptr<FixtureMesh>> geometry;
        std::unique_ptr<World> entities = std::make_unique<World>();
        std::vector<int32_t> pieces;
        std::vector<LevelMesh> meshes;
        Entity wall{EntityKindPlain};
        Level()
        {
            geometry.emplace_back(FixtureMesh::Floor(2, 3));
            meshes.push_back(geometry.back()->Level("wall_statdestShape2"));
            meshes.back().owner = &wall;
            for (const char* name : {"physdest2_a", "physdest2_b"})
            {
                geometry.emplace_back(FixtureMesh::Grid(1, 0.2f));
                auto* piece = new WorldMesh;
                piece->SetName(name);
                // The World takes over the piece allocated above, so the struct keeps only its id
                // and the mesh's owner pointer.
                entities->AddEntity(piece);
                pieces.push_back(piece->Id);
                LevelMesh l = geometry.back()->Level(name);
                l.owner = piece;
                l.phys = true;
                meshes.push_back(l);
            }
        }
    };
    Level first;
    // The physics world must point at the level's entities before the removal, which is passed
    // this same World.
    world->world = first.entities.get();
    world->ReloadWorld(first.meshes);
    world->Start(true);
    ASSERT_EQ(1u, Havok().activeMeshes.size());
    Havok().RemoveActiveMesh(0, world->world);
    const std::string block = SavedWorld(world);

    PhysicsEngine other;
    other.stateWithoutEngine = 4;
    PhysicsWorld* w = other.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    Level second;
    w->world = second.entities.get();
    w->ReloadWorld(second.meshes);
    w->Start(true);
    ASSERT_TRUE(LoadWorld(w, block));
    EXPECT_TRUE(w->havokWorld->activeMeshes.empty());
    // Entities due for deletion leave the World here. The checks that follow use ids, since
    // pointers to the pieces would no longer be valid.
    second.entities->DeleteDelayedEntities();
    for (int32_t id : second.pieces)
        EXPECT_EQ(nullptr, second.entities->GetEntityByIndex(id)) << "the rebuilt piece is deleted";
    EXPECT_EQ(block, SavedWorld(w)) << "and saved as gone";

    // Both physics worlds outlive the levels declared in this test, so their pointers are cleared
    // once the entities are gone and none is left dangling.
    second.entities.reset();
    w->world = nullptr;
    first.entities.reset();
    world->world = nullptr;
}

TEST_F(WorldBlocks, BlocksThatDoNotFitTheLevelAreRefused)
{
    LevelFiles first;
    world->ReloadWorld(first.level);
    const std::string good = SavedWorld(world);
    PhysicsEngine other;
    PhysicsWorld* w = other.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    LevelFiles second;
    // This world has the floor alone, so its static bodies can't match those listed in a block
    // saved with the walls too.
    w->ReloadWorld({second.level[0]});
    EXPECT_FALSE(LoadWorld(w, good)) << "other static bodies";

    // Bytes 2 to 5 are the settings count, lowest byte first: FF 00 00 00 claims 255 entries, more
    // than the block holds, and four FF bytes read as -1.
    struct Case
    {
        const char* what;
        std::string block;
    } const cases[] = {
        {"wrong magic", std::string("\x51\x5E", 2) + good.substr(2)},
        {"settings beyond the block", good.substr(0, 2) + std::string("\xFF\x00\x00\x00", 4) + good.substr(6)},
        {"negative settings", good.substr(0, 2) + std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(6)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(LoadWorld(world, c.block)) << c.what;
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(LoadWorld(world, good.substr(0, n))) << n << " bytes";
    // The same world has now refused every damaged and shortened block, so this load also shows
    // that those attempts left it able to take a good one.
    EXPECT_TRUE(LoadWorld(world, good));
}

// ---------------------------------------------------------------- engine section

TEST_F(WorldBlocks, TheEngineSectionCarriesItsWorldsAndTwoMovementValues)
{
    world->ReloadWorld({});
    engine->PlayerMove.PlayerSpeed = 13.0f;
    engine->PlayerMove.JumpStrength = 4.5f;
    const float other = engine->PlayerMove.StairsUpSpeed;
    Stream s;
    ASSERT_TRUE(engine->SavePhysics(s.Writer()));
    const std::string section = s.Written();
    // The section opens with its own magic, a 4-byte world count of 1 and then the magic of the
    // first world block. The length is passed explicitly because the literal contains zero bytes.
    EXPECT_EQ(std::string("\x47\x5E\x01\0\0\0\x50\x5E", 8), section.substr(0, 8));
    engine->PlayerMove.PlayerSpeed = 1.0f;
    engine->PlayerMove.JumpStrength = 1.0f;
    // Changed after the save and expected to stay changed: a load that restored this value would
    // bring back the old one.
    engine->PlayerMove.StairsUpSpeed = other + 1;
    ASSERT_TRUE(engine->LoadPhysics(s.Reader(section)));
    EXPECT_EQ(13.0f, engine->PlayerMove.PlayerSpeed);
    EXPECT_EQ(4.5f, engine->PlayerMove.JumpStrength);
    EXPECT_EQ(other + 1, engine->PlayerMove.StairsUpSpeed) << "no other movement value";

    EXPECT_FALSE(engine->LoadPhysics(s.Reader(std::string("\x46\x5E", 2) + section.substr(2))));
    std::string twoWorlds = section;
    // Byte 2 is the low byte of the world count, so the section now claims two worlds.
    twoWorlds[2] = 2;
    EXPECT_FALSE(engine->LoadPhysics(s.Reader(twoWorlds))) << "more worlds than the game holds";
    std::string notANumber = section;
    const float nan = std::nanf("");
    // The section ends with a movement value, so overwriting the last 4 bytes makes that float not
    // a number.
    std::memcpy(&notANumber[notANumber.size() - 4], &nan, 4);
    EXPECT_FALSE(engine->LoadPhysics(s.Reader(notANumber)));
}
} // namespace

// Breakable panes: pieces cut from a cut list, falling pieces, and the pane
// record in the world's glass block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Entities/RecordIO.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// One record of a cut list. The piece is an index into the pieces made so far: piece 0 is the
// whole pane, and each cut adds one more, so the third cut of kThreeCuts may already name piece 1.
struct Cut
{
    Vector normal;
    int32_t piece;
};

// Packs the cuts as BuildPieces reads them: a four-byte count, then 16 bytes per cut, so three
// cuts make 4 + 3 * 16 = 52 bytes. With the default of -1 the real number of cuts is written; a
// count of zero or more is written as given, which lets a test claim more cuts than follow.
std::string CutList(const std::vector<Cut>& cuts, int32_t count = -1)
{
    std::string s;
    auto put = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    const int32_t n = count >= 0 ? count : int32_t(cuts.size());
    put(&n, 4);
    for (const Cut& c : cuts)
    {
        // The members go in one by one, so padding inside Cut could never reach the bytes.
        put(&c.normal, 12);
        put(&c.piece, 4);
    }
    return s;
}

// Three cuts across a 2 x 2 pane standing in the plane z = 0.
const std::vector<Cut> kThreeCuts = {{Vector(1, 0, 0), 0}, {Vector(0, 1, 0), 0}, {Vector(0.6f, 0.8f, 0), 1}};

// An engine with a world, its physics and one pane, 4 cm thick, standing
// on the floor.
class Panes : public ::testing::Test
{
protected:
    // The order matters: the world must exist before the physics world that is made for it, and
    // both meshes are in the world's table before ReloadWorld and Start run.
    void SetUp() override
    {
        // The sink keeps a pointer to this fixture, so it must be taken away again before the
        // fixture goes. Only the event names are kept, not their arguments.
        PhysicsEvents::SetSink([this](const std::string& e, const std::vector<PhysicsEvents::Arg>&) {
            events.push_back(e);
        });
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        World& w = *GEngine->world;
        w.physicsWorld = GEngine->physics->MakePhysicsWorld(&w, 5.0f, 0.3f);
        // The tests' numbers come from this box: x from -1 to 1 and y from 0 to 2 give a front
        // face of area 4, and z from -0.02 to 0.02 gives a thickness of 0.04.
        pane = worldtest::MakeBox("breakglass_window", Vector(-1, 0, -0.02f), Vector(1, 2, 0.02f));
        pane->meshNumber = 3; // a level mesh
        w.AddEntity(pane);
        w.MeshesTableToSlotAdd(pane);
        // The floor's top lies at y = 0, level with the lower edge of the pane.
        floor = worldtest::MakeBox("floor", Vector(-10, -1, -10), Vector(10, 0, 10));
        floor->meshNumber = 4;
        w.AddEntity(floor);
        w.MeshesTableToSlotAdd(floor);
        glass = new Glass(pane);
        // The world owns the record from here on. It is the only one, so it sits at index 0, which
        // Rebuild relies on.
        w.glasses.Add(glass);
        w.physicsWorld->ReloadWorld();
        w.physicsWorld->Start(true);
    }
    // The sink goes first, so nothing deleted below can report into the fixture. The world goes
    // before the physics, as its pieces may still have bodies, and each pointer in the engine is
    // cleared as soon as its object is gone.
    void TearDown() override
    {
        PhysicsEvents::SetSink(nullptr);
        delete GEngine->world; // with the pane, its record and the pieces
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    World& world() { return *GEngine->world; }
    // Cuts the current record's pane and passes on the result, so that a test can expect success
    // or refusal. It may be called again on the same record: the new pieces take the place of the
    // old ones.
    bool Build(const std::string& cuts)
    {
        std::string bytes = cuts;
        MemReader r(bytes);
        return glass->BuildPieces(&r.file);
    }
    // Runs n frames of 1/45 s, the physics before the world in each, so Steps(45) is one second.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            world().physicsWorld->Tick(1.0f / 45.0f);
            world().Tick(1.0f / 45.0f);
        }
    }
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. After
    // a failed save the bytes written so far are still returned.
    std::string SaveBlock()
    {
        MemWriter out;
        EXPECT_TRUE(world().SaveGlasses(&out.file));
        return out.Bytes();
    }
    // What a release for a save and the rebuild leave: the pieces gone and
    // a new, whole record for the pane.
    void Rebuild()
    {
        // Deleting a piece sets its slot to null and leaves the count alone, so this loop can run
        // over the list while the world changes it. The old record must still be alive here,
        // because the deletions reach into its lists.
        for (int i = 0; i < glass->pieces.count; ++i)
            if (WorldMesh* p = glass->pieces.data[i])
                world().DeleteEntity(p);
        delete glass;
        glass = new Glass(pane);
        // The world's list still holds the deleted record until this line replaces it.
        world().glasses.data[0] = glass;
        // Breaking took the pane out of the world, so it has to be put back to count as whole.
        world().AddEntity(pane);
    }
    // Walks the world's entities rather than the record's list, so pieces that a whole pane keeps
    // to itself are not counted.
    int PiecesInWorld()
    {
        int n = 0;
        for (Entity* e = world().firstEntity; e; e = e->Next)
            n += glass->HoldsPiece(static_cast<WorldMesh*>(e));
        return n;
    }

    WorldMesh* pane = nullptr;
    WorldMesh* floor = nullptr;
    Glass* glass = nullptr;
    // Names of the physics events in the order they were sent, filled by the sink from SetUp.
    std::vector<std::string> events;
};

// Sums the triangles of a mesh that lie in the plane at height z, each as half the length of the
// cross product of two edges. Triangles on the cut sides join the front and back faces, so they
// have a corner off the plane and are left out.
float FaceArea(const WorldMesh& m, float z)
{
    float area = 0;
    for (int t = 0; t + 2 < m.indices.count; t += 3)
    {
        const Vector a = m.vertices[m.indices[t]].pos, b = m.vertices[m.indices[t + 1]].pos,
                     c = m.vertices[m.indices[t + 2]].pos;
        // The tolerance is far below the pane's thickness of 0.04, so the front and back faces
        // cannot be mixed up.
        if (std::fabs(a.z - z) < 1e-4f && std::fabs(b.z - z) < 1e-4f && std::fabs(c.z - z) < 1e-4f)
            area += Cross(b - a, c - a).Length() * 0.5f;
    }
    return area;
}

TEST_F(Panes, ACutListCutsThePaneIntoCentredNamedPieces)
{
    // The first case has no cuts at all: the list is then just a count of zero and the pane stays
    // one piece.
    struct Case
    {
        std::vector<Cut> cuts;
    } const cases[] = {{{}}, {kThreeCuts}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Build(CutList(c.cuts)));
        // A cut splits one piece in two, so n cuts leave n + 1 pieces: one for the empty list,
        // four for kThreeCuts.
        ASSERT_EQ(int(c.cuts.size()) + 1, glass->pieces.count);
        EXPECT_EQ(int(c.cuts.size()), glass->cutNormals.count);
        float front = 0;
        for (int i = 0; i < glass->pieces.count; ++i)
        {
            WorldMesh* p = glass->pieces.data[i];
            char name[64];
            // The index is padded to two digits, so piece 3 is "breakglass_windowphys03".
            std::snprintf(name, sizeof name, "breakglass_windowphys%.2d", i);
            EXPECT_EQ(std::string(name), p->GetName().AsChar());
            EXPECT_EQ(nullptr, p->world) << "whole panes keep their pieces to themselves";
            // The geometry sits around the origin and the piece where it was.
            EXPECT_NEAR(0.0f, p->LocalBox.min.x + p->LocalBox.max.x, 1e-5f);
            EXPECT_NEAR(0.0f, p->LocalBox.min.y + p->LocalBox.max.y, 1e-5f);
            const Vector at = p->GetPosition();
            EXPECT_TRUE(at.x > -1 && at.x < 1 && at.y > 0 && at.y < 2) << i;
            EXPECT_EQ(0u, p->Flags & EntityFlagKeepOnDeath);
            front += FaceArea(*p, 0.02f);
        }
        // The front face is 2 x 2. A gap between pieces would make the sum smaller than 4 and an
        // overlap would make it larger.
        EXPECT_NEAR(4.0f, front, 1e-4f) << "the pieces cover the pane";
    }
    // The cut of piece 1 splits it further: four pieces of similar place.
    EXPECT_EQ(1, glass->cutPieces.data[2]);
}

TEST_F(Panes, APlaneThatMissesIsReplacedTheSameWayEachTime)
{
    // A zero normal cuts nothing: planes across the pane stand in for it.
    const std::string cuts = CutList({{Vector(0, 0, 0), 0}, {Vector(0, 0, 0), 1}});
    // Both cuts miss, yet each still has to add a piece, which gives three.
    ASSERT_TRUE(Build(cuts));
    ASSERT_EQ(3, glass->pieces.count);
    EXPECT_EQ(Vector(0, 0, 0), glass->cutNormals.data[0]) << "the stored normal stays";
    std::vector<Vector> first;
    for (int i = 0; i < 3; ++i)
    {
        first.push_back(glass->pieces.data[i]->GetPosition());
        EXPECT_GT(glass->pieces.data[i]->vertices.count, 0);
        // Cut across the pane: every piece keeps the full thickness.
        EXPECT_NEAR(0.04f, glass->pieces.data[i]->WorldBox.max.z - glass->pieces.data[i]->WorldBox.min.z, 1e-5f);
    }
    ASSERT_TRUE(Build(cuts));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[size_t(i)], glass->pieces.data[i]->GetPosition()) << i;
}

TEST_F(Panes, DamagedCutListsAreRefused)
{
    const float nan = std::nanf("");
    // One row for each way a list can be refused. "More cuts than bytes" claims two cuts and
    // brings the 16 bytes of one. "A piece not made yet" names piece 1 in the first cut, when
    // there is only piece 0. Byte strings are given with their length, since a string literal
    // would otherwise end at its first zero.
    struct Case
    {
        char const* what;
        std::string bytes;
    } const cases[] = {
        {"negative count", std::string("\xFF\xFF\xFF\xFF", 4)},
        {"more cuts than a pane takes", CutList(std::vector<Cut>(Glass::MaxCuts + 1, Cut{Vector(1, 0, 0), 0}))},
        {"more cuts than bytes", CutList({{Vector(1, 0, 0), 0}}, 2)},
        {"a piece not made yet", CutList({{Vector(1, 0, 0), 1}})},
        {"a negative piece", CutList({{Vector(1, 0, 0), -1}})},
        {"a normal that is no number", CutList({{Vector(nan, 0, 0), 0}})},
        {"cut short", std::string("\1\0", 2)},
    };
    for (const Case& c : cases)
    {
        // A good build comes first in each round, so the checks below prove that a refusal also
        // clears the pieces and cuts that were there before.
        ASSERT_TRUE(Build(CutList(kThreeCuts)));
        EXPECT_FALSE(Build(c.bytes)) << c.what;
        EXPECT_EQ(0, glass->pieces.count) << c.what;
        EXPECT_EQ(0, glass->cutNormals.count) << c.what;
    }
}

TEST_F(Panes, ABrokenPaneLetsItsPiecesFallAsItsBodies)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    EXPECT_TRUE(glass->broken);
    // The pane and its pieces change places: the pane leaves the world as the four pieces enter
    // it.
    EXPECT_EQ(nullptr, pane->world);
    EXPECT_EQ(4, PiecesInWorld());
    for (int i = 0; i < 4; ++i)
    {
        WorldMesh* p = glass->pieces.data[i];
        ASSERT_NE(nullptr, p->GetPO()) << i;
        EXPECT_EQ(glass, p->GetPO()->GetGlass());
        // A lifetime is the fixed time plus a share of at most TimeToDeleteRnd, so only its range
        // can be checked.
        EXPECT_GE(p->timeToDie, Glass::TimeToDelete);
        EXPECT_LE(p->timeToDie, Glass::TimeToDelete + Glass::TimeToDeleteRnd);
        EXPECT_FALSE(world().IsSavedEntity(p)) << "pieces are saved with their pane";
    }
    EXPECT_EQ(4, glass->timedPieces.count);
    const float startY = glass->pieces.data[3]->GetPO()->GetPosition().y;
    Steps(45);
    EXPECT_LT(glass->pieces.data[3]->GetPO()->GetPosition().y, startY - 0.1f) << "the pieces fall";
    // Breaking a broken pane does nothing more: the event has still been sent just once.
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    EXPECT_EQ(1, std::count(events.begin(), events.end(), std::string("BROKEN_GLASS")));

    // A piece the world deletes leaves the pane's lists.
    WorldMesh* gone = glass->pieces.data[1];
    world().DeleteEntity(gone);
    // The slot is emptied and not removed, so the other pieces keep their indices, and the two
    // lists still match index by index.
    EXPECT_EQ(nullptr, glass->pieces.data[1]);
    EXPECT_EQ(nullptr, glass->timedPieces.data[1]->piece);
}

TEST_F(Panes, AHitRecordedDuringAStepBreaksThePaneOnTheWorldsTick)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    glass->SetHit(Vector(0, 1, 0), 3.0f, Vector(0, 0, -5));
    // Only the world ticks and the physics does not step, so the break cannot depend on a physics
    // step after the hit.
    world().Tick(0.01f);
    EXPECT_TRUE(glass->broken);
    EXPECT_EQ(4, PiecesInWorld());
}

TEST_F(Panes, APaneComesBackFromItsRecordAsItWasSaved)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    // The pieces move and their lifetimes run for 20 frames, so the block must carry a state that
    // a fresh break would not have.
    Steps(20);
    // Leaves a hole at index 2, which has to survive the save and the load.
    world().DeleteEntity(glass->pieces.data[2]);
    glass->value = 0.25f;
    const std::string saved = SaveBlock();
    std::vector<Vector> at;
    for (int i = 0; i < 4; ++i)
        at.push_back(glass->pieces.data[i] ? glass->pieces.data[i]->GetPosition() : Vector(0, 0, 0));
    const float life = glass->timedPieces.data[3]->time;

    // The new record has no cuts and no pieces, and Build is not called again, so everything
    // checked below comes out of the block.
    Rebuild();
    std::string bytes = saved;
    MemReader r(bytes);
    ASSERT_TRUE(world().LoadGlasses(&r.file));
    // The load must use up exactly what the save wrote, or whatever is read next from the same
    // file would start at the wrong place.
    EXPECT_EQ(0, Record::Remaining(&r.file));
    EXPECT_TRUE(glass->broken);
    EXPECT_EQ(0.25f, glass->value);
    EXPECT_EQ(nullptr, pane->world) << "a broken pane stays out of the world";
    ASSERT_EQ(4, glass->pieces.count);
    EXPECT_EQ(nullptr, glass->pieces.data[2]) << "a piece that was gone stays gone";
    EXPECT_EQ(3, PiecesInWorld());
    for (int i : {0, 1, 3})
    {
        WorldMesh* p = glass->pieces.data[i];
        EXPECT_EQ(at[size_t(i)], p->GetPosition()) << i;
        ASSERT_NE(nullptr, p->GetPO());
        EXPECT_EQ(glass, p->GetPO()->GetGlass());
        // The pieces must also be known to the world under their ids, not just be linked into its
        // list.
        EXPECT_EQ(p, world().GetEntityByIndex(p->Id));
    }
    EXPECT_EQ(life, glass->timedPieces.data[3]->time);
    // Comparing the bytes also covers saved state that the checks above do not name.
    EXPECT_EQ(saved, SaveBlock()) << "a second save is the first byte for byte";
}

TEST_F(Panes, AWholePaneWithoutPiecesSavesAndLoads)
{
    // Build was never called, so the record is saved without cuts.
    const std::string saved = SaveBlock();
    Rebuild();
    std::string bytes = saved;
    MemReader r(bytes);
    ASSERT_TRUE(world().LoadGlasses(&r.file));
    EXPECT_FALSE(glass->broken);
    EXPECT_EQ(pane->world, &world());
    // No cuts still mean one slot, by the same n + 1 rule, but no piece was made to fill it.
    ASSERT_EQ(1, glass->pieces.count);
    EXPECT_EQ(nullptr, glass->pieces.data[0]);
}

TEST_F(Panes, ABlockThatDoesNotFitLeavesThePaneWholeAndNoPieceBehind)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    const std::string saved = SaveBlock();
    Rebuild();
    // Counted after Rebuild, when the pieces are gone and the pane is back, so one stray piece
    // from a failed load would show up as a difference.
    int entitiesBefore = 0;
    for (Entity* e = world().firstEntity; e; e = e->Next)
        ++entitiesBefore;

    // Overwrites as many bytes as it is given, so the block keeps its length and just the chosen
    // field is wrong.
    auto patched = [&saved](size_t at, const std::string& with) {
        std::string s = saved;
        s.replace(at, with.size(), with);
        return s;
    };
    // Four bytes for the number of panes, two for the magic, four more, then the 17 characters of
    // the name and one byte after them: 28.
    const size_t afterName = 4 + 2 + 4 + std::string("breakglass_window").size() + 1;
    // From 28, another 39 bytes of fixed fields and three cuts of 16 bytes lead to 115, where the
    // first piece starts. Its kind follows one byte later, at 116. A change to the block's layout
    // must be followed here.
    const size_t firstPiece = afterName + 1 + 1 + 4 + 1 + 12 + 4 + 12 + 4 + 3 * 16;
    std::vector<std::pair<std::string, std::string>> cases = {
        {"two panes in a level of one", patched(0, std::string("\2\0\0\0", 4))},
        {"a wrong magic", patched(4, std::string("\0\0", 2))},
        {"a piece of another kind", patched(firstPiece + 1, std::string("\4\0\0\0", 4))},
    };
    // Every cut through the block.
    for (size_t n = 0; n < saved.size(); n += std::max<size_t>(1, saved.size() / 97))
        cases.push_back({"cut at " + std::to_string(n), saved.substr(0, n)});
    // The cuts step through the block by a 97th of its size: 400 bytes would be cut at 0, 4, 8 and
    // so on up to 396. The full length is never among them, so every case has to fail.
    for (auto& [what, bytes] : cases)
    {
        MemReader r(bytes);
        EXPECT_FALSE(world().LoadGlasses(&r.file)) << what;
        EXPECT_FALSE(glass->broken) << what;
        EXPECT_EQ(&world(), pane->world) << what;
        // A load that fails halfway must take back the pieces it has already made.
        EXPECT_EQ(0, glass->pieces.count) << what;
        int entities = 0;
        for (Entity* e = world().firstEntity; e; e = e->Next)
            ++entities;
        EXPECT_EQ(entitiesBefore, entities) << what;
    }
    // The engine goes on: the real block still loads.
    std::string bytes = saved;
    // The same record has been through all the failed loads by now, and none of them may have left
    // it unable to take a good block.
    MemReader r(bytes);
    EXPECT_TRUE(world().LoadGlasses(&r.file));
}

// Pieces that got no body (no physics to make one) stand in the world until
// its next frame deletes them. The pane's lists must forget them however they
// go, in the game and after a load of a block that holds such pieces.
TEST_F(Panes, PiecesWithoutABodyLeaveThePaneWhenTheWorldDeletesThem)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    // Kept so that it can be put back after the break; the later loads run with the physics in
    // place.
    PhysicsWorld* physics = world().physicsWorld;
    world().physicsWorld = nullptr;
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    world().physicsWorld = physics;
    ASSERT_EQ(4, PiecesInWorld());
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(nullptr, glass->pieces.data[i]->GetPO()) << i;
        // Zero means due at once, where a piece with a body would get at least TimeToDelete.
        EXPECT_EQ(0.0f, glass->pieces.data[i]->timeToDie) << i;
    }
    // The block as the engine writes it now: four pieces in the world,
    // without bodies.
    const std::string saved = SaveBlock();

    // Runs just the deleting part of a frame. An ASSERT that fails in here leaves the lambda and
    // not the test, so the lines after the call still run.
    auto deletedByTheNextFrame = [&](const char* when) {
        world().DeleteDyingEntities();
        world().DeleteDelayedEntities();
        EXPECT_EQ(0, PiecesInWorld()) << when;
        ASSERT_EQ(4, glass->pieces.count) << when;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(nullptr, glass->pieces.data[i]) << when << ", piece " << i;
    };
    deletedByTheNextFrame("broken in the game");
    // The state to compare with at the end: four slots, all of them empty.
    const std::string afterwards = SaveBlock(); // no piece is followed

    // Loaded twice (a second load clears the first one's pieces), with the
    // pieces deleted by a frame in between.
    for (int load = 0; load < 2; ++load)
    {
        std::string bytes = saved;
        MemReader r(bytes);
        ASSERT_TRUE(world().LoadGlasses(&r.file)) << load;
        EXPECT_EQ(4, PiecesInWorld()) << load;
        deletedByTheNextFrame(load == 0 ? "first load" : "second load");
    }
    EXPECT_EQ(afterwards, SaveBlock()) << "the pieces are saved as gone";
    std::string bytes = saved;
    // No frame follows this load, so its pieces are still in the world when TearDown deletes it.
    MemReader r(bytes);
    EXPECT_TRUE(world().LoadGlasses(&r.file)) << "a load over forgotten pieces";
}

// The pane mesh can go before its record (a script releases it): the record
// forgets it, breaks and saves without it, and refuses a block it cannot
// cut.
TEST_F(Panes, ARecordWhosePaneIsDeletedForgetsIt)
{
    ASSERT_TRUE(Build(CutList(kThreeCuts)));
    // Saved while the pane was whole and still had its mesh, so the block itself is sound.
    const std::string saved = SaveBlock();
    world().DeleteEntity(pane);
    // The mesh is gone, so the fixture's pointer must not be used again; Rebuild would need it.
    pane = nullptr;
    EXPECT_EQ(nullptr, glass->pane);
    // The pieces were cut beforehand, so the break does not need the mesh.
    glass->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
    EXPECT_TRUE(glass->broken);
    EXPECT_EQ(4, PiecesInWorld());
    // The check is inside SaveBlock, which expects the save to succeed; the bytes are not needed.
    SaveBlock();
    std::string bytes = saved;
    MemReader r(bytes);
    // A load cuts the pane anew, which it cannot do without a mesh. The refusal still resets the
    // record: it is whole again and the fallen pieces are deleted.
    EXPECT_FALSE(world().LoadGlasses(&r.file));
    EXPECT_FALSE(glass->broken);
    EXPECT_EQ(0, PiecesInWorld());
}

TEST_F(Panes, TheWorldCutsTheLevelsPanes)
{
    // No cut list is given here; the world chooses the cuts itself, so the test asks for more than
    // four pieces and not for an exact number.
    world().BuildGlasses();
    ASSERT_GT(glass->pieces.count, 4);
    EXPECT_EQ(glass->cutNormals.count + 1, glass->pieces.count);
    float front = 0;
    for (int i = 0; i < glass->pieces.count; ++i)
        front += FaceArea(*glass->pieces.data[i], 0.02f);
    EXPECT_NEAR(4.0f, front, 1e-4f);
    // The pane's body is the one the physics made for it.
    EXPECT_EQ(world().physicsWorld->GetStaticMesh(pane), glass->staticMesh);
}
} // namespace

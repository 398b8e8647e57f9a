/*
 * Exercises the sphere tree from single nodes up to a randomised comparison with a brute-force
 * search. Spheres are added through SphereTree handles or straight through SphereFactory, wait
 * under the leaf root until Process gives them a supersphere, and are then reached by Query
 * through a link node in a second, coarser tree. Since a new link itself waits for a later pass,
 * tests that need a settled tree call Process twice. Most tests finish by destroying their
 * handles, and several then check that only the two roots are left in the pool. The helpers at the
 * top walk both trees and state the invariants that the random test checks after its changes.
 */
#include <gtest/gtest.h>

#include "Entities/Entity.h"
#include "Render/Scene/SphereTree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Leaf-tree nodes reachable from the root tree, i.e. what a query can find.
int CountReachableUsers(SphereNode const* n)
{
    // A supersphere of either tree counts for nothing itself; its total is the sum over its
    // children, so an empty one gives 0.
    if (n->IsSuper()) {
        int total = 0;
        for (SphereNode const* c = n->firstChild; c; c = c->nextSibling)
            total += CountReachableUsers(c);
        return total;
    }
    // A root-tree node that is no supersphere is a link. The walk crosses into the leaf tree
    // through its userData, and a link without a partner adds 0.
    if (n->flags & SphereFlagRootTree)
        return n->userData ? CountReachableUsers(static_cast<SphereNode const*>(n->userData)) : 0;
    // What remains is a leaf-tree node that is no supersphere: one user's sphere.
    return 1;
}

// Every child lies inside its supersphere, and every supersphere below a
// link lies inside the link (what makes the query exact).
void ExpectContainment(SphereNode const* n)
{
    // Children form a singly linked sibling chain from firstChild; the parent pointer is checked
    // for each of them, also directly below a root.
    for (SphereNode const* c = n->firstChild; c; c = c->nextSibling) {
        EXPECT_EQ(c->parent, n);
        // Roots are exempt from the distance check, but the walk still goes on below them.
        // Elsewhere the far side of the child, distance plus radius, may pass the parent's surface
        // by 0.001 at most, which absorbs float rounding.
        if (!n->IsRoot()) {
            float const d = (c->centre - n->centre).Length();
            EXPECT_LE(d + c->radius, n->radius + 1e-3f);
        }
        ExpectContainment(c);
    }
    // Link and leaf supersphere point at each other through userData and carry their own centre
    // and radius. The children are therefore measured against the link's sphere as well, because a
    // link left behind by its partner would hide spheres from queries.
    if ((n->flags & SphereFlagRootTree) && !n->IsSuper() && n->userData) {
        auto const* leaf = static_cast<SphereNode const*>(n->userData);
        EXPECT_EQ(leaf->userData, n);
        for (SphereNode const* c = leaf->firstChild; c; c = c->nextSibling)
            EXPECT_LE((c->centre - n->centre).Length() + c->radius, n->radius + 1e-3f);
        ExpectContainment(leaf);
    }
}

// The test's own record of where a sphere should be, kept apart from the tree so that the expected
// hits do not depend on the code under test.
struct Sphere
{
    Vector centre;
    float radius;
};

// Hits that lie on the exact boundary may go either way in float; the
// comparison leaves out spheres that touch the query within a small margin.
void ExpectQueryMatches(SphereTree& tree, std::vector<SphereHandle*> const& handles,
                        std::vector<Sphere> const& spheres, Vector const& p, float r)
{
    auto const& results = tree.Query(p, r);
    // A set drops duplicates, so a handle reported twice makes it smaller than the result list.
    std::set<SphereHandle*> got(results.Elements(), results.Elements() + results.Size());
    EXPECT_EQ(static_cast<size_t>(results.Size()), got.size()) << "a handle reported twice";
    EXPECT_EQ(tree.GetResultCount(), results.Size());
    for (size_t i = 0; i < handles.size(); ++i) {
        // Negative when the spheres overlap. With centres 10 apart, a sphere of radius 2 and a
        // query of 8.5 give -0.5, a hit; a query of 7.5 gives +0.5, a miss.
        float const gap = (spheres[i].centre - p).Length() - (spheres[i].radius + r);
        if (std::fabs(gap) < 1e-2f)
            continue;
        // Compares both ways: an overlapping sphere that is missing fails, and so does a distant
        // one that was reported.
        EXPECT_EQ(got.count(handles[i]) == 1, gap < 0) << "sphere " << i << " gap " << gap;
    }
}

TEST(SphereTreeTest, FactoryStartsWithTwoRootsAndAFullPool)
{
    // Room for 10 spheres means 40 nodes, four for each, since superspheres and links come from
    // the same pool. The two roots take 2 and leave 38.
    SphereFactory f(10, 256, 64, 5);
    EXPECT_EQ(f.Capacity(), 40);
    EXPECT_EQ(f.UsedCount(), 2);
    EXPECT_EQ(f.FreeCount(), 38);
    // Both roots start alike and empty. The squared radius is stored beside the radius: 32768 *
    // 32768 = 1073741824, a power of two that a float holds exactly.
    for (SphereNode* root : {f.RootTree(), f.LeafTree()}) {
        EXPECT_FLOAT_EQ(root->radius, 32768.0f);
        EXPECT_FLOAT_EQ(root->radiusSq, 1073741824.0f);
        EXPECT_EQ(root->centre, Vector(0, 0, 0));
        EXPECT_EQ(root->parent, nullptr);
        EXPECT_EQ(root->childCount, 0);
    }
    // The roots share bits 0x1 and 0x8 and differ only in 0x2 against 0x4, the bit that tells
    // their trees apart.
    EXPECT_EQ(f.RootTree()->flags, 0x1u | 0x2u | 0x8u);
    EXPECT_EQ(f.LeafTree()->flags, 0x1u | 0x4u | 0x8u);
}

TEST(SphereTreeTest, FirstSphereGetsASuperSphereWithGravyAndALink)
{
    SphereTree tree(16, 256, 64, 5);
    SphereHandle* h = tree.CreateHandle(nullptr, Vector(10, 0, 0), 2);
    SphereNode* node = h->GetNode();
    ASSERT_NE(node, nullptr);
    // Before Process the sphere waits under the leaf root, out of reach.
    EXPECT_EQ(node->parent, tree.GetFactory()->LeafTree());
    EXPECT_TRUE(node->flags & SphereFlagIntegrate);
    EXPECT_EQ(tree.Query(Vector(10, 0, 0), 1).Size(), 0);

    tree.Process();
    SphereNode* super = node->parent;
    ASSERT_NE(super, tree.GetFactory()->LeafTree());
    // Equality, not a bit test: a leftover integrate or recompute mark on the new supersphere
    // would fail here.
    EXPECT_EQ(super->flags, SphereFlagSuper | SphereFlagLeafTree);
    EXPECT_EQ(super->centre, Vector(10, 0, 0));
    EXPECT_FLOAT_EQ(super->radius, 7.0f); // 2 + gravy 5
    // The square of the slack between parent and child: (7 - 2)^2 = 25. The child may move that
    // far from the parent's centre and still lie inside it.
    EXPECT_FLOAT_EQ(node->bindingDistSq, 25.0f);
    EXPECT_FALSE(node->flags & SphereFlagIntegrate);
    auto* link = static_cast<SphereNode*>(super->userData);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->userData, super);
    EXPECT_FLOAT_EQ(link->radius, 7.0f);

    // The sphere reaches from x = 8 to 12. A query of 8.5 touches it; one of 7.5 overlaps the
    // supersphere, which starts at x = 3, but not the sphere, so the child needs its own test. One
    // Process is enough to be found, even while the link waits for its supersphere.
    auto const& hits = tree.Query(Vector(0, 0, 0), 8.5f);
    ASSERT_EQ(hits.Size(), 1);
    EXPECT_EQ(hits[0], h);
    EXPECT_EQ(tree.Query(Vector(0, 0, 0), 7.5f).Size(), 0);
    tree.DestroyHandle(h);
}

TEST(SphereTreeTest, NearbySphereJoinsTheEnclosingSuperSphere)
{
    SphereTree tree(16, 256, 64, 5);
    SphereHandle* a = tree.CreateHandle(nullptr, Vector(0, 0, 0), 2);
    tree.Process();
    SphereHandle* b = tree.CreateHandle(nullptr, Vector(1, 0, 0), 1);
    tree.Process();
    // The far side of b is 1 + 1 = 2 from the supersphere's centre, well inside its radius of 7,
    // so b joins without any growth.
    EXPECT_EQ(a->GetNode()->parent, b->GetNode()->parent);
    EXPECT_EQ(a->GetNode()->parent->childCount, 2);
    tree.DestroyHandle(a);
    tree.DestroyHandle(b);
}

TEST(SphereTreeTest, MoveWithinTheBindingDistanceStaysAndBeyondItIsReintegrated)
{
    SphereTree tree(16, 256, 64, 5);
    SphereHandle* a = tree.CreateHandle(nullptr, Vector(0, 0, 0), 2);
    SphereHandle* b = tree.CreateHandle(nullptr, Vector(0.5f, 0, 0), 2);
    tree.Process();
    SphereNode* super = a->GetNode()->parent;
    ASSERT_EQ(b->GetNode()->parent, super);

    // Binding distance (7 - 2)^2 = 25 or a little more after the recompute.
    a->GetNode()->NewPos(Vector(1, 0, 0));
    // The new centre is 1 away and 1 is below 25, so the node keeps its parent and is not queued
    // again.
    EXPECT_EQ(a->GetNode()->parent, super);
    EXPECT_FALSE(a->GetNode()->flags & SphereFlagIntegrate);

    // At 100 the squared distance is 10000. The node goes back under the leaf root at once, and
    // the old parent is only marked; its new size is worked out in the next Process.
    a->GetNode()->NewPos(Vector(100, 0, 0));
    EXPECT_EQ(a->GetNode()->parent, tree.GetFactory()->LeafTree());
    EXPECT_TRUE(a->GetNode()->flags & SphereFlagIntegrate);
    EXPECT_TRUE(super->flags & SphereFlagRecompute);
    tree.Process();
    EXPECT_NE(a->GetNode()->parent, super);
    EXPECT_NE(a->GetNode()->parent, tree.GetFactory()->LeafTree());
    EXPECT_FALSE(super->flags & SphereFlagRecompute);
    // Around b alone the parent would need 2 + 5 = 7 again: it stays.
    EXPECT_EQ(super->centre, Vector(0, 0, 0));
    EXPECT_FLOAT_EQ(super->radius, 7.0f);
    EXPECT_EQ(super->childCount, 1);
    tree.DestroyHandle(a);
    tree.DestroyHandle(b);
}

TEST(SphereTreeTest, LeavingTheLastChildRemovesTheSuperSphereAndItsLink)
{
    SphereTree tree(16, 256, 64, 5);
    SphereFactory* f = tree.GetFactory();
    SphereHandle* a = tree.CreateHandle(nullptr, Vector(0, 0, 0), 2);
    tree.Process();
    tree.Process(); // integrates the link into a root-tree supersphere
    int const used = f->UsedCount(); // roots, user, leaf super, link, root super
    EXPECT_EQ(used, 6);
    a->GetNode()->NewPos(Vector(1000, 0, 0));
    // The old leaf supersphere, its link and the link's supersphere are gone.
    EXPECT_EQ(f->UsedCount(), used - 3);
    // The first pass makes the leaf supersphere and its link, the second puts the link under a
    // root-tree supersphere, which brings the count back to 6.
    tree.Process();
    tree.Process();
    EXPECT_EQ(f->UsedCount(), used);
    tree.DestroyHandle(a);
    // Destroying the handle frees the whole chain above the sphere immediately, with no Process in
    // between.
    EXPECT_EQ(f->UsedCount(), 2);
    EXPECT_EQ(f->RootTree()->childCount, 0);
    EXPECT_EQ(f->LeafTree()->childCount, 0);
}

TEST(SphereTreeTest, RecomputeThatWouldNotShrinkLeavesTheSuperSphereAlone)
{
    // Works on the factory directly, with no handle as user data; the flag passed in chooses the
    // leaf tree.
    SphereFactory f(8, 256, 64, 5);
    SphereNode* a = f.AddSphere(Vector(0, 0, 0), 2, nullptr, SphereFlagLeafTree);
    f.Process();
    SphereNode* super = a->parent;
    // A child grown to fill its parent: recomputing would need at least the
    // same radius, so centre and radius stay.
    a->NewPosRadius(Vector(0.5f, 0, 0), 1.9f);
    // A move of 0.5 keeps the child with its parent, yet the changed radius is enough to mark the
    // parent for a recompute.
    EXPECT_TRUE(super->flags & SphereFlagRecompute);
    f.Process();
    EXPECT_EQ(super->centre, Vector(0.5f, 0, 0)); // shrinks to the moved child: 1.9 + 5 < 7
    EXPECT_FLOAT_EQ(super->radius, 6.9f);

    a->NewPosRadius(Vector(0.5f, 0, 0), 1.95f);
    f.Process();
    EXPECT_FLOAT_EQ(super->radius, 6.9f); // 1.95 + 5 >= 6.9: unchanged
    EXPECT_FALSE(super->flags & SphereFlagRecompute);
}

TEST(SphereTreeTest, GrowthBeyondTheLeafSizeMakesANewSuperSphere)
{
    SphereFactory f(8, 256, 64, 5);
    SphereNode* a = f.AddSphere(Vector(0, 0, 0), 20, nullptr, SphereFlagLeafTree);
    f.Process();
    SphereNode* super = a->parent;
    ASSERT_FLOAT_EQ(super->radius, 25.0f);
    // Growing to take b in: 25 + (30 + 10 - 25) + 5 = 45 <= 64, allowed.
    SphereNode* b = f.AddSphere(Vector(30, 0, 0), 10, nullptr, SphereFlagLeafTree);
    f.Process();
    EXPECT_EQ(b->parent, super);
    // c would need 64 + more: refused, c gets its own supersphere.
    SphereNode* c = f.AddSphere(Vector(-60, 0, 0), 10, nullptr, SphereFlagLeafTree);
    // The far side of c is 60 + 10 = 70 from the origin, beyond 64 even before the gravy is added.
    // Its own supersphere gets 10 + 5 = 15.
    f.Process();
    EXPECT_NE(c->parent, super);
    EXPECT_FLOAT_EQ(c->parent->radius, 15.0f);
    // Starts at the leaf root, so only leaf-tree containment is checked; links are followed from
    // root-tree nodes alone.
    ExpectContainment(f.LeafTree());
}

TEST(SphereTreeTest, QueryContainingASuperSphereReportsAllOfIt)
{
    SphereTree tree(64, 256, 64, 5);
    std::vector<SphereHandle*> handles;
    for (int i = 0; i < 5; ++i)
        handles.push_back(tree.CreateHandle(nullptr, Vector(static_cast<float>(i), 0, 0), 0.5f));
    tree.Process();
    tree.Process();
    // The query reaches far beyond the five spheres at x = 0 to 4 and whatever encloses them, so
    // whole superspheres lie inside it.
    auto const& hits = tree.Query(Vector(2, 0, 0), 100);
    EXPECT_EQ(hits.Size(), 5);
    for (SphereHandle* h : handles)
        tree.DestroyHandle(h);
}

TEST(SphereTreeTest, CasterPointSources)
{
    BoundingBox const box(Vector(-1, -2, -3), Vector(1, 2, 3));
    BoxCasterPoints corners(box);
    ASSERT_EQ(corners.GetNumPoints(), 8);
    // The corner index is read as bits: bit 0 picks the larger x, bit 1 the larger y, bit 2 the
    // larger z. Index 6 is binary 110, so x is the minimum and y and z are the maxima.
    EXPECT_EQ(corners.GetPoint(0), Vector(-1, -2, -3));
    EXPECT_EQ(corners.GetPoint(1), Vector(1, -2, -3));
    EXPECT_EQ(corners.GetPoint(6), Vector(-1, 2, 3));
    EXPECT_EQ(corners.GetPoint(7), Vector(1, 2, 3));

    // The extra floats keep the positions apart in memory, so the second point is right only if
    // the stride is used. The world matrix then moves (0, 2, 0) to (10, 22, 30).
    struct Vertex { Vector position; float extra[5]; } const vertices[2] = {{{1, 0, 0}, {}}, {{0, 2, 0}, {}}};
    Matrix world;
    world.SetTranslation(Vector(10, 20, 30));
    MeshCasterPoints mesh(&vertices[0].position, sizeof(Vertex), 2, world);
    ASSERT_EQ(mesh.GetNumPoints(), 2);
    EXPECT_EQ(mesh.GetPoint(1), Vector(10, 22, 30));

    Matrix scaleW = GIdentityMatrix;
    scaleW.m[3][3] = 2; // w = 2 halves the point
    BoundingBox const parts[1] = {BoundingBox(Vector(2, 2, 2), Vector(6, 6, 6))};
    PartCasterPoints model(parts, &scaleW, 1);
    EXPECT_EQ(model.GetPoint(0), Vector(2, 2, 2));
}

TEST(SphereTreeTest, HandleFollowsItsOwnerAndDoesNothingWithoutANode)
{
    SphereTree tree(2, 256, 64, 5); // a pool of 8 nodes
    Entity owner;
    owner.Position = Vector(5, 5, 5);
    SphereHandle* h = tree.CreateHandle(&owner);
    ASSERT_NE(h->GetNode(), nullptr);
    EXPECT_EQ(h->GetNode()->centre, Vector(5, 5, 5));
    tree.Process();
    owner.Position = Vector(500, 0, 0);
    // The owner has moved far outside the old supersphere, so the sphere is integrated anew; two
    // passes settle it and its link before the query.
    h->UpdateSphere();
    tree.Process();
    tree.Process();
    EXPECT_EQ(h->GetNode()->centre, Vector(500, 0, 0));
    EXPECT_EQ(tree.Query(Vector(500, 0, 0), 1).Size(), 1);
    owner.Position = Vector(501, 0, 0);
    // A step of 1 shows in the node at once, without a Process.
    h->UpdatePosition();
    EXPECT_EQ(h->GetNode()->centre, Vector(501, 0, 0));

    // Roots, h, its supersphere, link and root supersphere: 6; two more fit.
    ASSERT_EQ(tree.GetFactory()->UsedCount(), 6);
    SphereHandle* a = tree.CreateHandle(&owner);
    SphereHandle* b = tree.CreateHandle(&owner);
    SphereHandle* none = tree.CreateHandle(&owner);
    EXPECT_NE(b->GetNode(), nullptr);
    // A full pool still yields a handle, only without a node, and the update calls below must
    // accept that.
    EXPECT_EQ(none->GetNode(), nullptr);
    none->UpdatePosition();
    none->UpdateSphere();
    tree.Process(); // no room for new superspheres: a and b wait
    tree.DestroyHandle(none);
    tree.DestroyHandle(b);
    tree.DestroyHandle(a);
    tree.DestroyHandle(h);
    EXPECT_EQ(tree.GetFactory()->UsedCount(), 2);
}

TEST(SphereTreeTest, RandomSpheresMovesAndRemovalsMatchABruteForceQuery)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> pos(-400, 400);
    std::uniform_real_distribution<float> rad(0.5f, 12);
    std::uniform_real_distribution<float> step(-15, 15);
    std::uniform_real_distribution<float> queryRad(1, 150);

    SphereTree tree(600, 256, 64, 5);
    std::vector<SphereHandle*> handles;
    std::vector<Sphere> spheres;
    for (int i = 0; i < 500; ++i) {
        // Heights are a quarter of the range, which packs the spheres into a flat slab and makes
        // shared superspheres likelier.
        Sphere s{Vector(pos(rng), pos(rng), pos(rng) * 0.25f), rad(rng)};
        handles.push_back(tree.CreateHandle(nullptr, s.centre, s.radius));
        spheres.push_back(s);
    }

    for (int frame = 0; frame < 40; ++frame) {
        for (size_t i = 0; i < handles.size(); ++i) {
            // Per frame about three in ten spheres take a small step, one in ten jumps and changes
            // its radius, and the rest stay where they are.
            int const what = static_cast<int>(rng() % 10);
            if (what < 3) {
                spheres[i].centre += Vector(step(rng), step(rng), step(rng));
                handles[i]->GetNode()->NewPos(spheres[i].centre);
            } else if (what == 3) {
                spheres[i].centre += Vector(step(rng) * 10, step(rng) * 10, step(rng));
                spheres[i].radius = rad(rng);
                handles[i]->GetNode()->NewPosRadius(spheres[i].centre, spheres[i].radius);
            }
        }
        // A few leave the tree and new ones come.
        for (int k = 0; k < 5; ++k) {
            // The same index may come up twice; the slot is refilled right away, so it holds a
            // live handle each time.
            size_t const i = rng() % handles.size();
            tree.DestroyHandle(handles[i]);
            Sphere s{Vector(pos(rng), pos(rng), pos(rng) * 0.25f), rad(rng)};
            handles[i] = tree.CreateHandle(nullptr, s.centre, s.radius);
            spheres[i] = s;
        }
        tree.Process();
        tree.Process(); // the links made during the first pass settle too

        ExpectContainment(tree.GetFactory()->RootTree());
        // A sphere lost from the trees would escape the containment walk, which sees only what is
        // linked in; the count catches it.
        EXPECT_EQ(CountReachableUsers(tree.GetFactory()->RootTree()), static_cast<int>(handles.size()));
        for (int q = 0; q < 8; ++q)
            ExpectQueryMatches(tree, handles, spheres, Vector(pos(rng), pos(rng), pos(rng) * 0.25f), queryRad(rng));
        // Stops at the first bad frame, since later frames would only repeat the same failure.
        if (HasFailure())
            break;
    }
    for (SphereHandle* h : handles)
        tree.DestroyHandle(h);
    EXPECT_EQ(tree.GetFactory()->UsedCount(), 2);
}

TEST(SphereTreeTest, QueueStaysCorrectWhenChurnFillsItWithRemovedEntries)
{
    // Adding and removing far more spheres than the queue holds within one
    // frame leaves removed entries behind; the ring must stay sound.
    SphereTree tree(4, 256, 64, 5);
    SphereHandle* keep = tree.CreateHandle(nullptr, Vector(1, 2, 3), 1);
    // The pool has just 16 nodes, so each node must return to it before the next sphere is made,
    // while 200 queue entries come and go without a Process. The entry for keep is the oldest and
    // has to survive them.
    for (int i = 0; i < 200; ++i)
        tree.DestroyHandle(tree.CreateHandle(nullptr, Vector(static_cast<float>(i), 0, 0), 1));
    tree.Process();
    tree.Process();
    ASSERT_EQ(tree.Query(Vector(1, 2, 3), 0.5f).Size(), 1);
    EXPECT_EQ(tree.Query(Vector(1, 2, 3), 0.5f)[0], keep);
    tree.DestroyHandle(keep);
    EXPECT_EQ(tree.GetFactory()->UsedCount(), 2);
}

} // namespace

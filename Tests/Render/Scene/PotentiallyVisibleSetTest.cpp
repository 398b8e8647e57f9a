// Each zone's potentially visible set, made when a level is built: box
// zones in a row along x, 10 wide, joined by square portals in their shared
// faces; a zone sees another when some line passes through every portal of
// the chain between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/GFileTestSupport.h"
#include "Render/Scene/SceneRender.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

namespace
{
class PotentiallyVisibleSet : public TempFolderTest
{
protected:
    void TearDown() override
    {
        world.Release(nullptr);
        TempFolderTest::TearDown();
    }

    // Zones 0..n-1 at x = 10 k; the portal between zone k and k + 1 is the
    // square of side 2 at height y[k] (z from 4 to 6).
    void Build(std::vector<float> const& heights)
    {
        std::vector<WorldMesh*> list;
        const int n = int(heights.size()) + 1;
        for (int k = 0; k < n; ++k)
            list.push_back(MakeBox(("zone_" + std::to_string(k)).c_str(), Vector(10.0f * k, 0, 0),
                                   Vector(10.0f * (k + 1), 10, 10)));
        for (int k = 0; k + 1 < n; ++k)
        {
            const float x = 10.0f * (k + 1), y = heights[size_t(k)];
            list.push_back(MakeQuad(("portal_" + std::to_string(k)).c_str(), Vector(x, y, 4), Vector(x, y + 2, 4),
                                    Vector(x, y + 2, 6), Vector(x, y, 6)));
        }
        ASSERT_TRUE(WritePackage("pvs.miw", list));
        ASSERT_EQ(1, world.LoadMeshPak("pvs.miw"));
        world.Init(1.0f);
        ASSERT_EQ(n, world.zones.count);
        ASSERT_EQ(n - 1, world.portals.count);
    }

    Zone* Named(int k)
    {
        const std::string name = "zone_" + std::to_string(k);
        for (int i = 0; i < world.zones.count; ++i)
            if (world.zones[i]->GetName() == String(name.c_str()))
                return world.zones[i];
        return nullptr;
    }

    bool Sees(int a, int b)
    {
        Zone* za = Named(a);
        Zone* zb = Named(b);
        EXPECT_NE(nullptr, za);
        EXPECT_NE(nullptr, zb);
        int found = 0;
        for (int i = 0; za && i < za->VisibleZones.count; ++i)
            found += za->VisibleZones[i] == zb;
        EXPECT_LE(found, 1) << "a zone is listed once";
        return found == 1;
    }

    World world;
};

TEST_F(PotentiallyVisibleSet, EndZonesSeeEachOtherOnlyThroughPortalsInLine)
{
    struct Case
    {
        char const* name;
        std::vector<float> heights;
        bool endsSee;
    };
    const Case cases[] = {
        // Lines through the first two portals rise by 6 over 10: they pass
        // the third portal only when it is in line with the others.
        {"in line", {4, 4, 4}, true},
        {"the middle portal high", {0, 8, 0}, false},
        {"climbing steadily", {0, 4, 8}, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Build(c.heights);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Sees(k, k)) << "a zone sees itself";
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(Sees(k, k + 1));
            EXPECT_TRUE(Sees(k + 1, k));
        }
        // Through two portals a zone sees the one beyond, whatever their
        // heights.
        EXPECT_TRUE(Sees(0, 2));
        EXPECT_TRUE(Sees(3, 1));
        EXPECT_EQ(c.endsSee, Sees(0, 3));
        EXPECT_EQ(c.endsSee, Sees(3, 0));
        world.Release(nullptr);
    }
}

TEST_F(PotentiallyVisibleSet, AClosedPortalHidesWhatLiesBeyondItsChain)
{
    Build({4, 4, 4});
    // A disabled portal is not looked through past the first two zones of
    // a chain.
    world.EnablePortal("portal_2", false);
    SceneRender::RecalculateWorldPVS(&world);
    EXPECT_FALSE(Sees(0, 3));
    EXPECT_TRUE(Sees(0, 2));
    world.EnablePortal("portal_2", true);
    SceneRender::RecalculateWorldPVS(&world);
    EXPECT_TRUE(Sees(0, 3));
}
// A tunnel of slabs 2 deep joined by portals over their whole faces, every
// other slab held by two zones of the same box: each portal links three
// zones, so the chains double at every paired slab and those from the ends
// of the tunnel number far more than the walk takes for one zone. The walk
// stops there with what it found, and the rest of the world is unaffected.
TEST_F(PotentiallyVisibleSet, AWalkWithTooManyChainsStopsWithTheZonesFoundSoFar)
{
    constexpr int kSlabs = 35;
    std::vector<WorldMesh*> list;
    for (int k = 0; k < kSlabs; ++k)
    {
        const Vector lo(2.0f * k, 0, 0), hi(2.0f * (k + 1), 4, 4);
        for (char const* side : (k % 2 == 0) ? std::vector<char const*>{"a", "b"} : std::vector<char const*>{"c"})
            list.push_back(MakeBox(("zone_" + std::string(side) + std::to_string(k)).c_str(), lo, hi));
    }
    for (int k = 0; k + 1 < kSlabs; ++k)
    {
        const float x = 2.0f * (k + 1);
        list.push_back(MakeQuad(("portal_" + std::to_string(k)).c_str(), Vector(x, 0, 0), Vector(x, 4, 0),
                                Vector(x, 4, 4), Vector(x, 0, 4)));
    }
    ASSERT_TRUE(WritePackage("tunnel.miw", list));
    ASSERT_EQ(1, world.LoadMeshPak("tunnel.miw"));
    // The level is built with its portals closed, so that the sets made then
    // stay small; the two zones below are walked with them open.
    auto open = [&](bool on) {
        for (int k = 0; k + 1 < kSlabs; ++k)
            world.EnablePortal(("portal_" + std::to_string(k)).c_str(), on);
    };
    open(false);
    world.Init(1.0f);
    open(true);
    ASSERT_EQ(kSlabs + (kSlabs + 1) / 2, world.zones.count);
    for (int i = 0; i < world.portals.count; ++i)
        ASSERT_EQ(3, world.portals[i]->Zones.count) << i;

    auto index = [&](char const* name) {
        for (int i = 0; i < world.zones.count; ++i)
            if (world.zones[i]->GetName() == String(name))
                return i;
        return -1;
    };
    auto sane = [&](Zone* z) {
        std::vector<Zone*> seen;
        for (int i = 0; i < z->VisibleZones.count; ++i)
        {
            Zone* v = z->VisibleZones[i];
            EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), v)) << "listed once";
            EXPECT_TRUE(world.zones.Find(v) >= 0) << "a zone of the world";
            seen.push_back(v);
        }
        return seen;
    };
    const int end = index("zone_a0"), middle = index("zone_c17");
    ASSERT_GE(end, 0);
    ASSERT_GE(middle, 0);
    // The end of the tunnel: cut short, with itself, its slab's twin and
    // the zones beyond its portal among what it found, each once.
    Zone* z = world.zones[end];
    z->VisibleZones.Clear();
    EXPECT_FALSE(SceneRender::RecalculateZonePVS(world, end));
    const std::vector<Zone*> found = sane(z);
    for (char const* name : {"zone_a0", "zone_b0", "zone_c1", "zone_a2", "zone_b2"})
        EXPECT_NE(found.end(), std::find(found.begin(), found.end(), world.zones[index(name)])) << name;
    EXPECT_LE(found.size(), size_t(world.zones.count));
    // Next to the other end, the zone whose first portal leads into the
    // tunnel still lists the end zones beyond its second portal.
    const int nearEnd = index("zone_c33");
    ASSERT_GE(nearEnd, 0);
    z = world.zones[nearEnd];
    z->VisibleZones.Clear();
    EXPECT_FALSE(SceneRender::RecalculateZonePVS(world, nearEnd));
    const std::vector<Zone*> near = sane(z);
    for (char const* name : {"zone_c33", "zone_a34", "zone_b34", "zone_a32", "zone_b32", "zone_c31"})
        EXPECT_NE(near.end(), std::find(near.begin(), near.end(), world.zones[index(name)])) << name;
    // The middle of the tunnel sees all of it, both ways.
    z = world.zones[middle];
    z->VisibleZones.Clear();
    EXPECT_TRUE(SceneRender::RecalculateZonePVS(world, middle));
    EXPECT_EQ(size_t(world.zones.count), sane(z).size());
}

} // namespace

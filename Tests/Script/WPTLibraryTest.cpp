// WPT and PATH through the Lua host: loading a level's walk map (the
// fallback to the first generation and the refused paths), the queries,
// and path followers by their handles.

#include "ScriptFixture.h"

#include <filesystem>
#include <string>

#include "Navigation/NavigationFixture.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace fs = std::filesystem;

// Tests waypoint loading, queries and path followers by running Lua against a real walk map on
// disk. SetUp makes a temporary tree, enters its Tests folder so that "../Data" leads to the
// tree's own Data folder, saves a row of two zones there and then builds the engine's world. A
// test loads that map with WPT.Load, lets a script collect its answers in globals and checks
// those. Which generation of walk map was loaded decides what kind of handle PATH gives out, so
// loading comes before creating followers. TearDown restores the working directory, which the
// whole process shares.
class WPTLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/ghwptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = pattern;
        fs::create_directories(temp + "/Tests");
        fs::create_directories(temp + "/Data/Maps");
        previous = fs::current_path();
        fs::current_path(temp + "/Tests");

        // A row of two zones, saved as the level's walk map.
        World source;
        navtest::BuildRow(source, 2);
        ASSERT_EQ(1, source.SaveWaypoints("../Data/Maps/row.wpm", 1.0f));
        // The pathfinder is emptied by hand before its world goes out of scope, as TearDown does
        // for the engine's world.
        source.pathfinder.ClearContents();

        GEngine = new VyxSystem;
        GEngine->world = new World;
        // The same number of zones as in the saved row, so that the loaded map yields two zone
        // sets.
        navtest::AddZones(*GEngine->world, 2);
    }

    void TearDown() override
    {
        GEngine->world->pathfinder.ClearContents();
        delete GEngine->world;
        delete GEngine;
        GEngine = nullptr;
        // With an error code these calls report failure without throwing, so the rest of the
        // teardown still runs. The folder is left before it is removed.
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(temp, ec);
        ScriptTest::TearDown();
    }

    std::string temp;
    fs::path previous;
};

TEST_F(WPTLibrary, LoadFallsBackToTheFirstGenerationWithAWarning)
{
    // Standard error is captured around the load alone, so the text searched below comes from that
    // call.
    testing::internal::CaptureStderr();
    Run("WPT.Load('../Data/Maps/row.wpm')");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Old waypoint format don't work with savegame!!")) << err;
    EXPECT_FALSE(GEngine->world->secondGenerationWaypoints);
    EXPECT_EQ(2, GEngine->world->pathfinder.ZoneSetCount());

    // select('#', ...) counts the values a call returns, which tells "returned nothing" from
    // "returned nil". The two counts are joined into one string, so "00" means that both the
    // unknown waypoint 999 and the unknown zone 7 gave no values.
    Run("Kind = type(PATH.Create())\n"
        "Zone, Index = WPT.GetClosest(9, 0, 9)\n"
        "X, Y, Z = WPT.GetPosition(Zone, Index)\n"
        "Paths = WPT.GetPathsNumber(Zone, Index)\n"
        "A0, L0 = WPT.GetWaypointByPathNumber(Zone, Index, 0)\n"
        "A1, L1 = WPT.GetWaypointByPathNumber(Zone, Index, 1)\n"
        "Length = WPT.GetLength(1, 0, 1, 19, 0, 9)\n"
        "Outside = select('#', WPT.GetPosition(0, 999)) .. select('#', WPT.GetPosition(7, 0))\n"
        "NoPaths = WPT.GetPathsNumber(0, -1)");
    EXPECT_EQ("userdata", GlobalString("Kind"));
    EXPECT_EQ(0, GlobalNumber("Zone"));
    EXPECT_EQ(9.0, GlobalNumber("X"));
    EXPECT_EQ(9.0, GlobalNumber("Z"));
    EXPECT_GT(GlobalNumber("Paths"), 0);
    // First-generation path numbers count from 1; 0 reads as 1.
    EXPECT_EQ(GlobalNumber("A1"), GlobalNumber("A0"));
    EXPECT_EQ(GlobalNumber("L1"), GlobalNumber("L0"));
    // The straight line from (1, 1) to (19, 9) is about 19.7 long, the root of 18 * 18 + 8 * 8, so
    // no valid path can be as short as 18.
    EXPECT_GT(GlobalNumber("Length"), 18.0);
    EXPECT_EQ("00", GlobalString("Outside"));
    // A bad index gives a count of 0 here, while GetPosition returns no value at all.
    EXPECT_EQ(0, GlobalNumber("NoPaths"));
}

TEST_F(WPTLibrary, LoadRefusesPathsOutsideTheDataTreeOrTooLong)
{
    // A map is loaded first so that a refused path can be seen to leave it alone.
    Run("WPT.Load('../Data/Maps/row.wpm')");
    ASSERT_EQ(2, GEngine->world->pathfinder.ZoneSetCount());
    // The whole path is 13 + 250 + 4 = 267 characters long, and its start and extension are
    // otherwise good.
    const std::string tooLong = "../Data/Maps/" + std::string(250, 'a') + ".wpm";
    // The first path ends up inside the data tree but is refused for its second step upwards. The
    // others are absolute, lack the "../Data" start, climb out with backslashes or are too long.
    for (const std::string& path : {std::string("../Data/../Data/Maps/row.wpm"), std::string("/tmp/row.wpm"),
                                    std::string("Maps/row.wpm"), std::string("..\\Data\\Maps\\..\\..\\row.wpm"),
                                    tooLong})
    {
        // Passed as a global, the path needs no escaping of its backslashes inside Lua source.
        GScript.SetGlobalString("P", path.c_str());
        Run("WPT.Load(P)");
        // A refused path changes nothing: the walk map loaded before stays.
        EXPECT_EQ(2, GEngine->world->pathfinder.ZoneSetCount()) << path;
    }
    // Other spellings of the data tree are the data tree.
    Run("WPT.Load('..\\\\data\\\\Maps\\\\row.wpm')");
    EXPECT_EQ(2, GEngine->world->pathfinder.ZoneSetCount());
    // Neither extension: nothing loads and the second generation is chosen.
    Run("WPT.Load('../Data/Maps/row.txt')");
    // Unlike a refused path, an unknown extension does empty the walk map: the count falls from 2
    // to 0.
    EXPECT_EQ(0, GEngine->world->pathfinder.ZoneSetCount());
    EXPECT_TRUE(GEngine->world->secondGenerationWaypoints);
    // With no waypoints, GetRandomPoint returns no values, but GetClosest still returns its pair
    // with -1 as the index.
    Run("N = select('#', WPT.GetRandomPoint()); Z, I = WPT.GetClosest(1, 0, 1)");
    EXPECT_EQ(0, GlobalNumber("N"));
    EXPECT_EQ(-1, GlobalNumber("I"));
}

TEST_F(WPTLibrary, PathFollowersWalkToTheGoalAndForgetWhatWasReloaded)
{
    // The limit of 100 steps turns a follower that never finishes into a failed check instead of a
    // hang. The script then plans again with the used follower, reloads the map under it, and goes
    // on calling it after its release, including a second release and one of nil.
    Run("WPT.Load('../Data/Maps/row.wpm')\n"
        "P = PATH.Create()\n"
        "Fresh = PATH.IsFinished(P)\n"
        "Length = PATH.GetShortest(P, 1, 0, 1, 19, 0, 9)\n"
        "Steps, X, Z = 0, 0, 0\n"
        "while PATH.IsFinished(P) == 0 and Steps < 100 do\n"
        "  X, _, Z = PATH.GetNextPoint(P)\n"
        "  Steps = Steps + 1\n"
        "end\n"
        "R1, R2 = WPT.GetRandomPoint(), WPT.GetRandomPoint()\n"
        "Again = PATH.GetShortest(P, 1, 0, 1, 19, 0, 9)\n"
        "WPT.Load('../Data/Maps/row.wpm')\n"
        "Reloaded = PATH.IsFinished(P)\n"
        "PATH.Release(P)\n"
        "Released = PATH.GetShortest(P, 1, 0, 1, 19, 0, 9) .. ' ' .. PATH.IsFinished(P)\n"
        "local a, b, c, d, e, f = PATH.GetNextPoint(P)\n"
        "Zeros = a + b + c + d + e + f\n"
        "PATH.Release(P)\n"
        "PATH.Release(nil)");
    // A follower without a path counts as finished, so a script's walking loop ends at once.
    EXPECT_EQ(1, GlobalNumber("Fresh"));
    EXPECT_GT(GlobalNumber("Length"), 18.0);
    EXPECT_GT(GlobalNumber("Steps"), 2);
    EXPECT_LT(GlobalNumber("Steps"), 100);
    // The last point handed out is the goal that was asked for.
    EXPECT_EQ(19.0, GlobalNumber("X"));
    EXPECT_EQ(9.0, GlobalNumber("Z"));
    EXPECT_EQ(GlobalNumber("Length"), GlobalNumber("Again"));
    // The walk map loaded again empties the follower: it plans anew.
    EXPECT_EQ(1, GlobalNumber("Reloaded"));
    // A released follower answers 0 for the length and 1 for finished, and its next point is six
    // zeros, with no script error.
    EXPECT_EQ("0 1", GlobalString("Released"));
    EXPECT_EQ(0, GlobalNumber("Zeros"));
}

TEST_F(WPTLibrary, EditingAddsAndMovesWaypointsOfTheCurrentSet)
{
    // A world without zones: the zone-less set is the current one.
    delete GEngine->world;
    GEngine->world = new World;
    // Index 50 does not exist, so setting it adds nothing and reading it returns no values.
    // UnselectAll runs before DeleteSelected, so nothing is selected when the deletion comes.
    Run("I = WPT.Add()\n"
        "WPT.SetPos(I, 2, 0, 3)\n"
        "X, Y, Z = WPT.GetPos(I)\n"
        "WPT.SetPos(50, 9, 9, 9)\n"
        "None = select('#', WPT.GetPos(50))\n"
        "WPT.Select(0, 0, 0, 0, 1, 1)\n"
        "WPT.UnselectAll()\n"
        "WPT.DeleteSelected()\n"
        "Count = select('#', WPT.GetPos(0))");
    EXPECT_EQ(0, GlobalNumber("I"));
    EXPECT_EQ(2.0, GlobalNumber("X"));
    EXPECT_EQ(3.0, GlobalNumber("Z"));
    EXPECT_EQ(0, GlobalNumber("None"));
    // Waypoint 0 is still there and returns its three coordinates.
    EXPECT_EQ(3, GlobalNumber("Count"));
}

TEST_F(WPTLibrary, SecondGenerationHandlesAreIndicesReusedAfterRelease)
{
    // A walk map of neither generation's name leaves the second generation
    // chosen: its paths are table indices, empty until it holds waypoints.
    Run("WPT.Load('../Data/Maps/none')\n"
        "A, B = PATH.Create(), PATH.Create()\n"
        "PATH.Release(A)\n"
        "PATH.Release(A)\n"
        "C = PATH.Create()\n"
        "D = PATH.Create()\n"
        "Kind = type(C)\n"
        "Finished = PATH.IsFinished(C)\n"
        "Length = PATH.GetShortest(C, 1, 0, 1, 19, 0, 9)\n"
        "PATH.Release(A) PATH.Release(B) PATH.Release(D) PATH.Release(99)");
    // Second-generation handles are plain numbers, where the first generation gives userdata.
    EXPECT_EQ("number", GlobalString("Kind"));
    EXPECT_EQ(GlobalNumber("A"), GlobalNumber("C"));
    // Releasing an index twice put it on the free list once.
    EXPECT_NE(GlobalNumber("C"), GlobalNumber("D"));
    // B was still in use when D was made, so its index must not be handed out again.
    EXPECT_NE(GlobalNumber("B"), GlobalNumber("D"));
    EXPECT_EQ(1, GlobalNumber("Finished"));
    // There are no waypoints to plan over, so the length is 0 and not an error.
    EXPECT_EQ(0, GlobalNumber("Length"));
}

// A second-generation walk map beside the first-generation one: loading
// takes it without the warning, PATH hands out slots of its follower table,
// and the queries answer from it.
TEST_F(WPTLibrary, TheSecondGenerationWalkMapIsPreferredAndAnswersTheQueries)
{
    {
        World source;
        navtest::BuildRow(source, 2);
        // The second-generation map is converted from the first-generation row, so both files
        // describe the same places and the same coordinates can be asked for.
        source.pathfinder2.ImportFromOldPathfinder(source.pathfinder);
        ASSERT_TRUE(source.pathfinder2.SaveContents("../Data/Maps/row.wps", 1.0f, true));
        source.pathfinder.ClearContents();
    }
    testing::internal::CaptureStderr();
    // The script still names the .wpm file; the .wps file with the same base name is the one
    // taken.
    Run("WPT.Load('../Data/Maps/row.wpm')");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, err.find("Old waypoint format")) << err;
    ASSERT_TRUE(GEngine->world->secondGenerationWaypoints);
    const Pathfinder2& pf = GEngine->world->pathfinder2;
    ASSERT_GT(pf.WaypointCount(), 0);

    // Slots 0 to 4 are filled and 3 is released twice. The next handle is 3 again, and the one
    // after it is the new slot 5, because 3 was free just once.
    Run("P = {}\n"
        "for i = 0, 4 do P[i] = PATH.Create() end\n"
        "PATH.Release(3)\n"
        "PATH.Release(3)\n"
        "Again = PATH.Create()\n"
        "Next = PATH.Create()\n"
        "Fresh = PATH.IsFinished(Again)\n"
        "Length = PATH.GetShortest(Again, 1, 0, 1, 19, 0, 9)\n"
        "Steps, X, Z = 0, 0, 0\n"
        "while PATH.IsFinished(Again) ~= 1 and Steps < 100 do\n"
        "  X, _, Z = PATH.GetNextPoint(Again)\n"
        "  Steps = Steps + 1\n"
        "end\n"
        "Tight = PATH.GetShortest(Next, 1, 0, 1, 19, 0, 9, 0, 1)\n"
        "Unknown = PATH.IsFinished(99) .. PATH.IsFinished(-1)\n"
        "PATH.Release(99) PATH.Release(-5)\n"
        "Set, Index = WPT.GetClosest(9, 0, 9)\n"
        "WX, WY, WZ = WPT.GetPosition(7, Index)\n"
        "RX, RY, RZ = WPT.GetRandomPoint()\n"
        "WPT.EnableWP(Index, false)\n"
        "Disabled = WPT.IsEnabled(Index)\n"
        "WPT.EnableWP(Index)\n"
        "Enabled = WPT.IsEnabled(Index)\n"
        "Outside = tostring(WPT.IsEnabled(100000)) .. select('#', WPT.GetPosition(0, -1))\n"
        "Paths = WPT.GetPathsNumber(0, Index)\n"
        "To, Far = WPT.GetWaypointByPathNumber(0, Index, 0)\n"
        "Total = WPT.GetLength(1, 0, 1, 19, 0, 9)");
    EXPECT_EQ(3, GlobalNumber("Again")) << "the released slot is reused";
    EXPECT_EQ(5, GlobalNumber("Next")) << "a slot released twice is free once";
    EXPECT_EQ(1, GlobalNumber("Fresh"));
    EXPECT_GT(GlobalNumber("Length"), 0.0);
    EXPECT_GT(GlobalNumber("Steps"), 1);
    EXPECT_EQ(19.0, GlobalNumber("X"));
    EXPECT_EQ(9.0, GlobalNumber("Z"));
    EXPECT_EQ(0, GlobalNumber("Tight")) << "every connection is longer than the limit 1";
    // Handles outside the table, 99 and -1, both read as finished.
    EXPECT_EQ("11", GlobalString("Unknown"));
    EXPECT_EQ(0, GlobalNumber("Set"));
    // The position was asked for with set 7, yet it is the right one: here the index alone finds
    // the waypoint.
    EXPECT_EQ(9.0, GlobalNumber("WX"));
    EXPECT_EQ(9.0, GlobalNumber("WZ"));
    // A waypoint moved by +1 in x and -1 in z.
    const Vector r(float(GlobalNumber("RX")) - 1, float(GlobalNumber("RY")), float(GlobalNumber("RZ")) + 1);
    // The point is random, so the test undoes the shift and asks whether a waypoint lies there,
    // instead of expecting a fixed place.
    EXPECT_GE(pf.GetWaypointByPosition(r), 0);
    EXPECT_FALSE(GlobalBool("Disabled"));
    EXPECT_TRUE(GlobalBool("Enabled"));
    EXPECT_EQ("false0", GlobalString("Outside"));
    EXPECT_GT(GlobalNumber("Paths"), 0);
    EXPECT_GT(GlobalNumber("Far"), 0.0);
    // WPT.GetLength needs no follower but must agree with PATH.GetShortest between the same two
    // points.
    EXPECT_EQ(GlobalNumber("Length"), GlobalNumber("Total"));
}

TEST_F(WPTLibrary, PathfinderColoursComeFromTheTweakTableClamped)
{
    // The table has to be filled before the Pathfinder2 below is built, because nothing else hands
    // the colours to it.
    Run("Tweak = Tweak or {}\n"
        "Tweak.PathfinderColors = { SelectedR = 300, SelectedG = -1, SelectedB = 16,\n"
        "                           SetColor2R = 1, SetColor2G = 2, SetColor2B = 3 }");
    Pathfinder2 pf;
    EXPECT_EQ(0xFFFF10u, pf.selectedColor) << "300 and -1 read as 255";
    // Script keys count the sets from 1, so SetColor2 fills setColors[1], with red in the highest
    // byte: 1, 2, 3 become 0x010203.
    EXPECT_EQ(0x010203u, pf.setColors[1]);
    EXPECT_EQ(0xFF0000u, pf.chosenSetColor) << "keys not given keep their colour";
}

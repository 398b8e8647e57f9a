/*
 * Checks Bezier curves over a list of points, first by calling BezierPoint directly and then
 * through the VARRAY functions that scripts use. The direct cases compare points with values that
 * can be worked out by hand. The script cases leave their results in Lua globals for the C++ side
 * to read, and follow a handle from Create through AddPoint and GetBezierPoint to Delete, after
 * which its use must be refused.
 */
#include "ScriptFixture.h"

#include "Script/Libraries/VARRAY.h"

#include <filesystem>
#include <string>

TEST(BezierPoint, CurveThroughPoints)
{
    DynamicArray<Vector> line;
    // With no points there is no curve to evaluate, and the answer is the zero vector.
    EXPECT_EQ(BezierPoint(line, 0.5f), Vector(0, 0, 0));
    line.Add(Vector(0, 0, 0));
    line.Add(Vector(1, 0, 0));
    line.Add(Vector(2, 0, 0));
    // Three evenly spaced points on a line give x = 2t: at 0.25 that is 2 * 0.75 * 0.25 * 1 +
    // 0.0625 * 2 = 0.5. The range is held at one end only: 7 gives the last point, while -1 runs
    // on to -2.
    struct Case
    {
        float t;
        Vector expected;
    } const cases[] = {
        {0.0f, Vector(0, 0, 0)}, {0.5f, Vector(1, 0, 0)}, {0.25f, Vector(0.5f, 0, 0)},
        {1.0f, Vector(2, 0, 0)}, {7.0f, Vector(2, 0, 0)}, {-1.0f, Vector(-2, 0, 0)}, // extrapolated
    };
    for (auto const& c : cases)
    {
        Vector p = BezierPoint(line, c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.t;
        EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.t;
    }

    DynamicArray<Vector> one;
    one.Add(Vector(3, 4, 5));
    for (float t : {-2.0f, 0.0f, 0.7f})
        EXPECT_EQ(BezierPoint(one, t), Vector(3, 4, 5)) << t;

    // A quadratic curve with a bent control point: B(0.5) = 0.25 P0 + 0.5 P1 + 0.25 P2.
    DynamicArray<Vector> bent;
    bent.Add(Vector(0, 0, 0));
    bent.Add(Vector(0, 4, 0));
    bent.Add(Vector(4, 0, 8));
    Vector p = BezierPoint(bent, 0.5f);
    // x comes from the last point alone, 0.25 * 4 = 1; y from the middle one, 0.5 * 4 = 2; z from
    // the last, 0.25 * 8 = 2.
    EXPECT_NEAR(p.x, 1.0f, 1e-6);
    EXPECT_NEAR(p.y, 2.0f, 1e-6);
    EXPECT_NEAR(p.z, 2.0f, 1e-6);
}

using VARRAYLibrary = ScriptTest;

TEST_F(VARRAYLibrary, ScriptsBuildAndEvaluateArrays)
{
    Run(R"(
        local a = VARRAY.Create()
        VARRAY.AddPoint(a, 0, 0, 0)
        VARRAY.AddPoint(a, 2, 2, 2)
        X, Y, Z = VARRAY.GetBezierPoint(a, 0.5)
        LX = VARRAY.GetBezierPoint(a)
        VARRAY.Delete(a)
        NX, NY, NZ = VARRAY.GetBezierPoint(nil, 0.5)
        VARRAY.AddPoint(nil, 1, 2, 3)
        VARRAY.Delete(nil)
    )");
    EXPECT_EQ(GlobalNumber("X"), 1);
    EXPECT_EQ(GlobalNumber("Z"), 1);
    // Leaving out t gives the start of the curve, as t = 0 would.
    EXPECT_EQ(GlobalNumber("LX"), 0);
    EXPECT_EQ(GlobalNumber("NX"), 0);
    EXPECT_EQ(GlobalNumber("NZ"), 0);
}

// A handle that is no live array of VARRAY.Create (deleted already, made by
// another library, not a handle at all) is a script error naming the call;
// nothing is freed twice or read after it was freed.
TEST_F(VARRAYLibrary, HandlesThatAreNoLiveArraysAreScriptErrors)
{
    struct Case
    {
        char const* text;
        char const* function;
    };
    // The file handle case catches the error with pcall so that the file still gets closed, then
    // raises it again; level 0 adds no position to the message.
    const Case cases[] = {
        {"local a = VARRAY.Create() VARRAY.Delete(a) VARRAY.Delete(a)", "VARRAY.Delete"},
        {"local a = VARRAY.Create() VARRAY.AddPoint(a, 1, 2, 3) VARRAY.Delete(a) VARRAY.AddPoint(a, 1, 2, 3)",
         "VARRAY.AddPoint"},
        {"local a = VARRAY.Create() VARRAY.AddPoint(a, 1, 2, 3) VARRAY.Delete(a) VARRAY.GetBezierPoint(a, 0.5)",
         "VARRAY.GetBezierPoint"},
        {"local f = FS.File_Open(Dir .. 'other.txt') local ok, e = pcall(VARRAY.Delete, f) FS.File_Close(f) "
         "error(e, 0)",
         "VARRAY.Delete"},
        {"VARRAY.GetBezierPoint(7)", "VARRAY.GetBezierPoint"},
    };
    char pattern[] = "/tmp/ghvarrayXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    GScript.SetGlobalString("Dir", (std::string(pattern) + "/").c_str());
    for (const Case& c : cases)
    {
        const size_t before = Alerts().size();
        GScript.DoBuffer(c.text, "test");
        // Asserted before back() is read, so an alert left by an earlier case cannot be taken for
        // this one's.
        ASSERT_EQ(before + 1, Alerts().size()) << c.text;
        EXPECT_NE(std::string::npos, Alerts().back().find(c.function)) << Alerts().back();
    }
    std::filesystem::remove_all(pattern);
    // A live array still works beside the refused ones.
    Run("local a = VARRAY.Create() VARRAY.AddPoint(a, 4, 5, 6) X = VARRAY.GetBezierPoint(a, 0) VARRAY.Delete(a)");
    EXPECT_EQ(4, GlobalNumber("X"));
}

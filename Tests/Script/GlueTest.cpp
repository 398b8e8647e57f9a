// The argument readers every library uses, and the global functions.

#include "ScriptFixture.h"

#include <cmath>

namespace
{
// Each reader function below passes its first argument through one Script getter and returns the
// result, so the tests can see the conversion from Lua. The defaults are values the other cases do
// not produce, such as -99 here, so a default is easy to recognise.
int ReadInt(lua_State* L)
{
    Script s(L, 0);
    s.PushInt(s.GetInt(1, -99));
    return 1;
}
int ReadFloat(lua_State* L)
{
    Script s(L, 0);
    s.PushFloat(s.GetFloat(1, -0.5f));
    return 1;
}
int ReadString(lua_State* L)
{
    Script s(L, 0);
    s.PushString(s.GetString(1, "default"));
    return 1;
}
// With true as the default, only an explicit false can make this return false in the cases below.
int ReadBool(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(s.GetBool(1, true));
    return 1;
}
// Its address serves as a default that no script value in these tests can equal.
int gMarker;
// Pointers differ from run to run, so the result is reduced to three words: the default was used,
// some other pointer came in, or null did.
int ReadLightUD(lua_State* L)
{
    Script s(L, 0);
    void* p = s.GetLightUD(1, &gMarker);
    s.PushString(p == &gMarker ? "default" : p ? "pointer" : "null");
    return 1;
}
} // namespace

// Registers the reader functions as Lua globals on a fresh script host, next to the global
// functions under test.
class Glue : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GScript.RegisterFunction("ReadInt", ReadInt);
        GScript.RegisterFunction("ReadFloat", ReadFloat);
        GScript.RegisterFunction("ReadString", ReadString);
        GScript.RegisterFunction("ReadBool", ReadBool);
        GScript.RegisterFunction("ReadLightUD", ReadLightUD);
    }

    // Evaluates one expression and gives its value as text.
    std::string Eval(std::string const& expression)
    {
        // Alerts left by an earlier expression would otherwise be reported as this one's error.
        Alerts().clear();
        // The expression goes in as an argument of the format, so a percent sign inside it is not
        // taken as a conversion.
        GScript.DoString("Result = tostring(%s)", expression.c_str());
        if (!Alerts().empty())
            return "error: " + Alerts()[0];
        return GlobalString("Result");
    }
};

TEST_F(Glue, Readers)
{
    // Integers are cut toward zero, so -2.9 gives -2, and 1e300 gives the lowest int. Booleans
    // follow Lua, where 0 and '' are true. For light user data a missing or nil argument gives the
    // default, but a table gives null; the full user data io.stdout gives a pointer.
    struct Case
    {
        char const* expression;
        char const* expected;
    } const cases[] = {
        {"ReadInt(2.9)", "2"},
        {"ReadInt(-2.9)", "-2"},
        {"ReadInt('7')", "7"},
        {"ReadInt(' 0x10 ')", "16"},
        {"ReadInt()", "-99"},
        {"ReadInt(nil)", "-99"},
        {"ReadInt(1e300)", "-2147483648"},
        {"ReadFloat(0.25)", "0.25"},
        {"ReadFloat()", "-0.5"},
        {"ReadFloat(1e300)", "inf"},
        {"ReadString(12)", "12"},
        {"ReadString()", "default"},
        {"ReadBool(0)", "true"},
        {"ReadBool('')", "true"},
        {"ReadBool(false)", "false"},
        {"ReadBool()", "true"},
        {"ReadLightUD(getregistry())", "null"},
        {"ReadLightUD(ToLightUD(16))", "pointer"},
        {"ReadLightUD(ToLightUD(0))", "null"},
        {"ReadLightUD(io.stdout)", "pointer"},
        {"ReadLightUD(nil)", "default"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(Glue, WrongTypesRaiseTheArgumentError)
{
    struct Case
    {
        char const* expression;
        char const* message;
    } const cases[] = {
        {"ReadInt({})", "bad argument #1 to `ReadInt' (number expected, got table)"},
        {"ReadInt('seven')", "bad argument #1 to `ReadInt' (number expected, got string)"},
        {"ReadFloat(true)", "bad argument #1 to `ReadFloat' (number expected, got boolean)"},
        {"ReadString({})", "bad argument #1 to `ReadString' (string expected, got table)"},
    };
    for (auto const& c : cases)
    {
        std::string r = Eval(c.expression);
        // The message is searched for within the result, because Eval puts "error: " in front and
        // the alert may hold more text.
        EXPECT_NE(r.find(c.message), std::string::npos) << c.expression << " gave " << r;
    }
}

TEST_F(Glue, BitAndByteOperations)
{
    // ReplaceBitFlag clears the mask and then sets the new bits: 0xFF without 0x0F is 0xF0, with
    // 0x03 it is 0xF3, or 243. Bit and byte numbers start at 1 from the low end: bit 33 wraps
    // round to bit 1, bit 32 is the sign bit, and byte 2 of 0x12345678 is 0x56, or 86. SetByte
    // does not cut its value to eight bits, so 0x1FF stays 511; with 0xAB in byte 3 the result is
    // 0x12AB5678.
    struct Case
    {
        char const* expression;
        char const* expected;
    } const cases[] = {
        {"AddBitFlag(5, 2)", "7"},
        {"RemoveBitFlag(7, 2)", "5"},
        {"ReplaceBitFlag(0xFF, 0x0F, 0x03)", "243"},
        {"IsBitFlag(6, 2)", "true"},
        {"IsBitFlag(6, 1)", "false"},
        {"TurnOnBitFlag(0, 1)", "1"},
        {"TurnOnBitFlag(0, 33)", "1"},
        {"TurnOnBitFlag(0, 32)", "-2147483648"},
        {"ExtractByte(0x12345678, 2)", "86"},
        {"ExtractByte(-1, 4)", "255"},
        {"SetByte(0, 0x1FF, 1)", "511"},
        {"SetByte(0x12345678, 0xAB, 3)", "313218680"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(Glue, ConversionsFlagsAndVersion)
{
    // The select('#', ...) cases count results: 0 means the function returns nothing at all, not
    // even a nil.
    struct Case
    {
        char const* expression;
        char const* expected;
    } const cases[] = {
        {"ToNumber(ToLightUD(123456))", "123456"},
        {"ToNumber(ToLightUD(-5))", "-5"},
        {"ToNumber()", "0"},
        {"IsFinalBuild()", "false"},
        {"IsConstPhysicsTick()", "true"},
        {"IsMPDemo()", "false"},
        {"IsNewNetcode()", "true"},
        {"GetEngineVersionString()", "1.4"},
        {"select('#', Log('anything', 1, {}))", "0"},
        {"select('#', luaProfiler_LUA5())", "0"},
        {"type(getregistry())", "table"},
        {"_PROMPT('Quit?', 'Caption')", "true"}, // nobody can answer: the default button
    };
    for (auto const& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(Glue, MathFunctions)
{
    // Quaternions are ordered w, x, y, z. A call in last place passes on all its results, so
    // EulerToQuat can feed four arguments. A zero vector gives a right angle, and a zero
    // quaternion leaves the vector as it is. The quaternion of length 2 still turns (0, 2, 0) into
    // (-2, 0, 0) without stretching it, so the length is divided out. Turning (0, 0, 0, 1) by
    // another half turn gives w = -1, so the sign is kept and not flipped to the equal rotation
    // +1.
    struct Case
    {
        char const* call;
        std::vector<double> expected;
    } const cases[] = {
        {"EulerToQuat(0, 0, 0)", {1, 0, 0, 0}},
        {"QuatToEuler(1, 0, 0, 0)", {0, 0, 0}},
        {"EulerToQuat(0, 0, math.pi / 2)", {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}},
        {"QuatToEuler(EulerToQuat(0.3, -0.2, 0.1))", {0.3, -0.2, 0.1}},
        {"VectorAngle(1, 0, 0, 0, 2, 0)", {M_PI / 2}},
        {"VectorAngle(1, 0, 0, 3, 0, 0)", {0}},
        {"VectorAngle(0.1, 0.1, 0.1, 2, 2, 2) < 0.001", {}}, // parallel: no NaN from rounding
        {"VectorAngle(0, 0, 0, 1, 0, 0)", {M_PI / 2}},
        {"VectorInverseRotateByQuat(1, 2, 3, 0, 0, 0, 0)", {1, 2, 3}},
        {"VectorRotateByQuat(1, 0, 0, EulerToQuat(0, 0, math.pi / 2))", {0, -1, 0}},
        {"VectorRotate(1, 0, 0, 0, 0, math.pi / 2)", {0, -1, 0}}, // the same turn as a matrix
        {"VectorInverseRotateByQuat(0, 2, 0, 2 * math.cos(math.pi / 4), 0, 0, 2 * math.sin(math.pi / 4))", {-2, 0, 0}},
        {"RotateQuatByAxisAngle(1, 0, 0, 0, math.pi, 0, 0, 1)", {0, 0, 0, 1}},
        {"RotateQuatByAxisAngle(0, 0, 0, 1, math.pi, 0, 0, 1)", {-1, 0, 0, 0}},
        {"VectorRotate(1, 0, 0, 0, 0, 0)", {1, 0, 0}},
        {"NormalZToQuat(0, 0, 1)", {}}, // checked below for unit length
        {"NormalXToQuat(0, 0.6, 0.8)", {}},
    };
    for (auto const& c : cases)
    {
        Alerts().clear();
        // The table constructor gathers every return value, so the count can be checked as well as
        // the numbers.
        GScript.DoString("Results = { %s }", c.call);
        // Alerts()[0] is evaluated only when the assertion fails, that is, when there is at least
        // one alert.
        ASSERT_TRUE(Alerts().empty()) << c.call << ": " << Alerts()[0];
        ScriptObject results = GScript.Globals()["Results"];
        // An empty expected list has two meanings: a boolean result must be true, and anything
        // else is taken as a quaternion that must have unit length.
        if (c.expected.empty() && results[1].IsBool())
        {
            EXPECT_TRUE(results[1].GetBool()) << c.call;
            continue;
        }
        if (c.expected.empty())
        {
            double sum = 0;
            for (int i = 1; i <= 4; ++i)
                sum += results[i].GetFloat() * results[i].GetFloat();
            EXPECT_NEAR(sum, 1.0, 1e-5) << c.call;
            continue;
        }
        // The sizes must match before the loop, which walks the expected values and reads the Lua
        // table from index 1.
        ASSERT_EQ(results.GetCount(), static_cast<int>(c.expected.size())) << c.call;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(results[static_cast<int>(i) + 1].GetFloat(), c.expected[i], 1e-5) << c.call << " #" << i;
    }
}

TEST_F(Glue, DoStringGlobalRunsThroughTheHost)
{
    // The inner chunks share the globals of the outer one. The syntax error is reported as one
    // alert and does not stop the outer chunk, so After is still set.
    GScript.DoString("DoString('Inner = 1 + 1'); DoString('syntax error here'); After = true");
    EXPECT_EQ(GlobalNumber("Inner"), 2);
    ASSERT_EQ(Alerts().size(), 1u);
    // The chunk is named after its own source text, which is how the alert shows which string
    // failed.
    EXPECT_NE(Alerts()[0].find("[string \"syntax error here\"]"), std::string::npos) << Alerts()[0];
    EXPECT_TRUE(GlobalBool("After"));
}

#include "System/VyxSystem.h"
#include "Physics/PhysicsEngine.h"

TEST_F(Glue, EngineCoreGlobals)
{
    // GEngine is not set yet, so these calls, Exit included, have to cope without an engine.
    Run("D = IsDedicatedServer(); P = CreatePlayer(); Exit()");
    EXPECT_FALSE(GlobalBool("D")) << "no engine core";
    EXPECT_EQ(GlobalNumber("P"), 0);
    {
        VyxSystem engine;
        // The engine lives on the stack of this block, so GEngine must be cleared again before the
        // block ends.
        GEngine = &engine;
        engine.state = EngineStateDedicatedServer;
        Run("D = IsDedicatedServer(); P = CreatePlayer('model', true)");
        EXPECT_TRUE(GlobalBool("D"));
        EXPECT_EQ(GlobalNumber("P"), 0) << "no game object, no player";
        EXPECT_FALSE(engine.CloseRequested());
        Run("Exit()");
        // Exit only records a request; the engine object stays usable for the checks that follow.
        EXPECT_TRUE(engine.CloseRequested());
        engine.state = EngineStateLocalGame;
        Run("D = IsDedicatedServer()");
        EXPECT_FALSE(GlobalBool("D"));

        // Single-player movement tweaks live in the physics engine.
        Run("S, J = GetSPPlayerSpeed(); SetSPPlayerSpeed(3)");
        EXPECT_EQ(GlobalNumber("S"), 0);
        PhysicsEngine physics;
        physics.PlayerMove.PlayerSpeed = 5;
        physics.PlayerMove.JumpStrength = 2;
        // Set to true beforehand so that the check below can see SetSPPlayerSpeed clear it.
        physics.playerActionRan = true;
        engine.physics = &physics;
        // The getter runs before the setter in the same chunk, so S and J hold the old 5 and 2
        // while the engine already has speed 7.
        Run("S, J = GetSPPlayerSpeed(); SetSPPlayerSpeed(7)");
        EXPECT_EQ(GlobalNumber("S"), 5);
        EXPECT_EQ(GlobalNumber("J"), 2);
        EXPECT_EQ(physics.PlayerMove.PlayerSpeed, 7);
        EXPECT_EQ(physics.PlayerMove.JumpStrength, 2) << "jump defaults to the current one";
        EXPECT_FALSE(physics.playerActionRan);
        // The two arguments differ when absent: a nil speed is written as 0, whereas a missing
        // jump strength kept the current value above.
        Run("SetSPPlayerSpeed(nil, 9)");
        EXPECT_EQ(physics.PlayerMove.PlayerSpeed, 0);
        EXPECT_EQ(physics.PlayerMove.JumpStrength, 9);
        // physics is declared after engine and is destroyed first, so the pointer is dropped
        // before it can dangle.
        engine.physics = nullptr;

        engine.state = EngineStateClosed;
        GEngine = nullptr;
    }
}

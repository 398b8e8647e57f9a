// R3D's debug-drawing functions called from a Lua table of cases: each
// call reaches the line renderer with its arguments (checked on what the
// recording device was asked to draw), defaults fill absent arguments and
// arguments of the wrong type are refused with the script's argument error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Render/Lines/LineRecording.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

namespace
{
LineRecordingDevice* GDevice = nullptr;
std::vector<std::string>* GFailures = nullptr;

void SetField(lua_State* L, char const* key, double v)
{
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

// drawn() -> the recorded draws since the last call, each a table of kind,
// n (primitives), flags, blend, cull, r, g, b, a (the colour register),
// x, y, z (the first vertex), wx, wy, wz (the world matrix's translation).
int Drawn(lua_State* L)
{
    lua_newtable(L);
    int i = 1;
    for (LineRecordingDevice::DrawCall const& d : GDevice->draws)
    {
        lua_newtable(L);
        SetField(L, "kind", d.kind);
        SetField(L, "n", d.primitives);
        SetField(L, "flags", d.state.Flags);
        SetField(L, "blend", d.state.Blend);
        SetField(L, "cull", d.state.Cull);
        SetField(L, "r", d.colour[0]);
        SetField(L, "g", d.colour[1]);
        SetField(L, "b", d.colour[2]);
        SetField(L, "a", d.colour[3]);
        if (!d.vertices.empty())
        {
            SetField(L, "x", d.vertices[0].x);
            SetField(L, "y", d.vertices[0].y);
            SetField(L, "z", d.vertices[0].z);
        }
        SetField(L, "wx", d.worldMatrix.m[3][0]);
        SetField(L, "wy", d.worldMatrix.m[3][1]);
        SetField(L, "wz", d.worldMatrix.m[3][2]);
        lua_rawseti(L, -2, i++);
    }
    GDevice->draws.clear();
    return 1;
}

int Fail(lua_State* L)
{
    char const* s = lua_tostring(L, 1);
    GFailures->push_back(s ? s : "?");
    return 0;
}

int Alert(lua_State* L)
{
    char const* s = lua_tostring(L, 1);
    GFailures->push_back(std::string("script error: ") + (s ? s : "?"));
    return 0;
}

class R3DLines : public LineFixture
{
protected:
    void SetUp() override
    {
        LineFixture::SetUp();
        GDevice = &device;
        GFailures = &failures;
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("drawn", Drawn);
        GScript.RegisterFunction("fail", Fail);
        GScript.RegisterFunction("_ALERT", Alert);
        GScript.DoBuffer("Cfg = {}", "test");
    }
    void TearDown() override
    {
        GScript.Release();
        GDevice = nullptr;
        GFailures = nullptr;
        LineFixture::TearDown();
    }
    void Run(char const* text)
    {
        GScript.DoBuffer(text, "test");
        for (std::string const& f : failures)
            ADD_FAILURE() << f;
        failures.clear();
    }
    std::vector<std::string> failures;
};

// The checker shared by the tests: a case names the function, its
// arguments and the draws it must give, each draw's expected fields; "count"
// says how many draws share the fields of the first.
char const* const kChecker = R"(
function near(a, b) return a ~= nil and math.abs(a - b) < 1e-4 end
function check(c)
  local label = c[1] .. " " .. (c.note or "")
  drawn()
  R3D[c[1]](unpack(c[2]))
  local got = drawn()
  local want = c.draws
  local count = c.count or table.getn(want)
  if table.getn(got) ~= count then
    fail(label .. ": " .. table.getn(got) .. " draws, want " .. count)
    return
  end
  for i = 1, count do
    local w = want[i] or want[1]
    for k, v in pairs(w) do
      if not near(got[i][k], v) then
        fail(label .. ": draw " .. i .. " " .. k .. " = " .. tostring(got[i][k]) .. ", want " .. v)
      end
    end
  end
end
)";

TEST_F(R3DLines, CallsReachTheLineRendererWithTheirArguments)
{
    Run(kChecker);
    Run(R"(
-- Colour words above 0x7FFFFFFF reach the library as negative numbers.
local third = 1 / 255
local cases = {
  { "RenderLine", {1, 2, 3, 4, 5, 6, 16711680, false},
    draws = {{kind = 4, n = 1, flags = 4, r = 1, g = 0, b = 0, a = 1, x = 1, y = 2, z = 3}} },
  { "RenderLine", {0, 0, 0, 1, 0, 0}, note = "depth by default",
    draws = {{kind = 4, n = 1, flags = 7, r = 0, a = 1}} },
  { "RenderBox", {-1, -2, -3, 1, 2, 3, -2147418368, false},
    draws = {{kind = 1, n = 12, flags = 4, blend = 0, cull = 1, g = 1, a = 128 / 255}} },
  { "RenderBox", {0, 0, 0, 1, 1, 1}, note = "depth test by default",
    draws = {{kind = 1, n = 12, flags = 5}} },
  { "RenderTranslucentBox", {0, 0, 0, 1, 1, 1, 255, 0, 16, 5, 6, 7, 1, 0, 0, 0},
    draws = {{kind = 1, n = 12, flags = 5, blend = 5, cull = 0, r = 1, g = 0, b = 16 * third, a = 50 * third,
              wx = 5, wy = 6, wz = 7}} },
  { "RenderTranslucentBox", {0, 0, 0, 1, 1, 1, 256 + 255}, note = "a red past 255 reaches the alpha byte",
    draws = {{r = 1, a = 51 * third, wx = 0}} },
  { "DrawSphere", {2, 255, 1, 2, 3, false},
    draws = {{kind = 4, n = 96, flags = 4, b = 1, x = 1, y = 4, z = 3}} },
  { "DrawSphere", {1}, note = "defaults",
    draws = {{kind = 4, n = 96, flags = 7, x = 0, y = 1, z = 0}} },
  { "DrawDirLight", {16776960, 0, 0, 0, 0, 0, 3},
    count = 12, draws = {{kind = 5, n = 4 + 1, flags = 7, cull = 1, r = 1, g = 1, b = 0}} },
  { "DrawSpotLight", {65280, 0, 0, 0, 0, 0, 2, 10, 2, 30},
    draws = {{kind = 4, n = 32, flags = 7, cull = 1, z = 10 * math.cos(math.rad(30))},
             {kind = 4, n = 32, z = 2 * math.cos(math.rad(30))},
             {kind = 4, n = 1, x = 0, y = 0, z = 0}, {kind = 4, n = 1}, {kind = 4, n = 1}, {kind = 4, n = 1},
             {kind = 4, n = 62, g = 1}} },
}
for _, c in ipairs(cases) do check(c) end
)");
}

TEST_F(R3DLines, TheSpotLightsConeStandsAtTheLightAlongItsDirection)
{
    // Light at (1, 2, 3) pointing along +x, range 10, half angle 30: the
    // cone's arcs end at the range around the axis, the four edge lines
    // reach the far ellipse.
    Run("R3D.DrawSpotLight(0, 1, 2, 3, 4, 0, 0, 10, 2, 30)");
    ASSERT_EQ(7u, device.draws.size());
    LineRecordingDevice::DrawCall const& cone = device.draws[6];
    ASSERT_EQ(124u, cone.vertices.size());
    const Vector light(1, 2, 3);
    for (Vector const& v : cone.vertices)
    {
        EXPECT_NEAR(10.0f, (v - light).Length(), 1e-3f);
        EXPECT_GE((v - light).x, 10.0f * std::cos(0.5236f) - 1e-3f) << "within the cone about +x";
    }
    for (int i = 2; i < 6; ++i)
    {
        ASSERT_EQ(2u, device.draws[size_t(i)].vertices.size());
        const Vector edge = device.draws[size_t(i)].vertices[1] - light;
        EXPECT_NEAR(10.0f * std::cos(0.5236f), edge.x, 1e-3f) << i;
        EXPECT_NEAR(10.0f * std::sin(0.5236f), std::hypot(edge.y, edge.z), 1e-3f) << i;
    }
}

TEST_F(R3DLines, ArgumentsOfTheWrongTypeAreRefusedAndDrawNothing)
{
    Run(R"(
local cases = {
  {"RenderLine", {"far", 0, 0, 1, 1, 1}, 1},
  {"RenderLine", {0, 0, 0, 1, 1, 1, "red"}, 7},
  {"RenderBox", {0, 0, 0, {}, 1, 1}, 4},
  {"RenderTranslucentBox", {0, 0, 0, 1, 1, 1, 255, 0, 0, 0, 0, 0, "w"}, 13},
  {"DrawSphere", {"big"}, 1},
  {"DrawDirLight", {0, 0, 0, 0, 0, "up"}, 6},
  {"DrawSpotLight", {0, 0, 0, 0, 0, 0, 1, 10, 2, "wide"}, 10},
}
for _, c in ipairs(cases) do
  drawn()
  local ok, err = pcall(R3D[c[1]], unpack(c[2]))
  if ok then fail(c[1] .. " accepted a bad argument " .. c[3])
  elseif not string.find(err, "bad argument #" .. c[3], 1, true) then fail(c[1] .. ": " .. tostring(err)) end
  if table.getn(drawn()) ~= 0 then fail(c[1] .. " drew after a refusal") end
end
-- A number in a string is a number.
R3D.RenderLine("1", 0, 0, 1, 1, 1)
if table.getn(drawn()) ~= 1 then fail("a numeric string was refused") end
)");
}

TEST_F(R3DLines, WithoutAGraphicsDeviceNothingIsDrawnAndNothingFails)
{
    GEngine->graphics = nullptr;
    Run(R"(
R3D.RenderLine(0, 0, 0, 1, 1, 1)
R3D.RenderBox(0, 0, 0, 1, 1, 1)
R3D.RenderTranslucentBox(0, 0, 0, 1, 1, 1, 255)
R3D.DrawSphere(1)
R3D.DrawDirLight(0, 0, 0, 0, 0, 1, 0)
R3D.DrawSpotLight(0, 0, 0, 0, 0, 0, 1, 10, 2, 30)
)");
    GEngine->graphics = graphics;
    EXPECT_TRUE(device.draws.empty());
}
} // namespace

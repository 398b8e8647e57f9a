// The level builder's lines for particle effects, trails, coronas and
// placed sounds: the level script it writes beside the mesh package makes
// each with its values (run here over recording stand-ins of the
// libraries), and lines whose names or numbers could make the script say
// anything else are refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "Tools/LevelBuilder/LevelBuilder.h"

namespace fs = std::filesystem;

namespace
{
constexpr char const* kLines = "box floor stone 0 -1 0 4 0 4\n"
                               "effect wisp wisp.ini 1 2 3\n"
                               "trail wisp_trail wisp wisp\n"
                               "corona glow Particles/glow 4 5 6 0xFFFFC080 3 0.8 0.25 0.4 0.6 2 2.5 20 60 0.5 0.3\n"
                               "sound drip drip 7 8 9 1.5 12 2 1\n";

// Stand-ins that record each call as a line of text.
constexpr char const* kRecorder = R"(
CALLS = {}
local function record(name) return function(...)
  local t = {name}
  for i = 1, select('#', ...) do t[table.getn(t) + 1] = tostring(select(i, ...)) end
  table.insert(CALLS, table.concat(t, ' '))
  if name == 'ENTITY.Create' then return table.getn(CALLS) end
  if name == 'WORLD.FindEntityByName' then return 1 end
end end
ENTITY = {Create = record('ENTITY.Create'), SetPosition = record('ENTITY.SetPosition'),
          AttachTrailToBones = record('ENTITY.AttachTrailToBones')}
WORLD = {AddEntity = record('WORLD.AddEntity'), FindEntityByName = record('WORLD.FindEntityByName')}
PARTICLE = {AddEmitter = record('PARTICLE.AddEmitter')}
BILLBOARD = {SetupCorona = record('BILLBOARD.SetupCorona')}
SND = {Setup3D = record('SND.Setup3D'), Play = record('SND.Play')}
)";

TEST(LevelScript, EachLineBecomesTheCallsThatMakeItsEntity)
{
    std::vector<LevelBuilder::Item> items;
    std::string error;
    ASSERT_TRUE(LevelBuilder::Parse(kLines, items, error)) << error;
    char pattern[] = "/tmp/ghlevelscriptXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    ASSERT_TRUE(LevelBuilder::Build(items, dir + "/L.miw", "", error)) << error;
    std::ifstream in(dir + "/L.lua", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty()) << "the script beside the mesh package";
    EXPECT_EQ(script, LevelBuilder::LevelScript(items));

    ASSERT_TRUE(GScript.Init());
    GScript.DoBuffer(kRecorder, "recorder");
    GScript.DoBuffer(script.c_str(), "level");
    GScript.DoBuffer("RESULT = table.concat(CALLS, '\\n')", "result");
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "RESULT");
    const std::string calls = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    GScript.Release();
    EXPECT_EQ("ENTITY.Create 3  wisp\n"
              "PARTICLE.AddEmitter 1 wisp.ini\n"
              "ENTITY.SetPosition 1 1 2 3\n"
              "WORLD.AddEntity 1\n"
              "ENTITY.Create 10 wisp wisp_trail\n"
              "WORLD.FindEntityByName wisp\n"
              "ENTITY.AttachTrailToBones 1 5\n"
              "WORLD.AddEntity 5\n"
              "ENTITY.Create 8  glow\n"
              "BILLBOARD.SetupCorona 9 0.8 0.25 0.4 0.6 2 2.5 20 60 0.5 Particles/glow 4294951040 3 false nil 0 0.3\n"
              "ENTITY.SetPosition 9 4 5 6\n"
              "WORLD.AddEntity 9\n"
              "ENTITY.Create 11 drip drip\n"
              "ENTITY.SetPosition 13 7 8 9\n"
              "SND.Setup3D 13 drip 1.5 12 2 1 true\n"
              "WORLD.AddEntity 13\n"
              "SND.Play 13",
              calls);

    // Without such lines no script is written, and an old one goes.
    items.erase(items.begin() + 1, items.end());
    ASSERT_TRUE(LevelBuilder::Build(items, dir + "/L.miw", "", error)) << error;
    EXPECT_FALSE(fs::exists(dir + "/L.lua"));
    fs::remove_all(dir);
}

TEST(LevelScript, LinesThatCouldSayMoreAreRefused)
{
    char const* const bad[] = {
        "effect wi\"sp wisp.ini 1 2 3",           // a quote in a name
        "effect wisp wisp\\\".ini 1 2 3",          // a backslash
        "effect wisp ../../x 1 2 3",               // leaving the folder
        "effect wisp wisp.ini 1 nan 3",            // not a number
        "effect wisp wisp.ini 1 2",                // too few
        "trail t wisp a]]..os.exit()--",           // code in the followed name
        "corona c tex 1 2 3 FFFFC080 3 1 1 1 1 1 1 1 1 1 1", // colour without 0x
        "corona c tex 1 2 3 0xFFFFC0 3 1 1 1 1 1 1 1 1 1 1", // short colour
        "corona c tex 1 2 3 0xFFFFC080 3 1 1 1 1 1 1 1 1 1", // a value missing
        "sound s drip 1 2 3 1 2 3 inf",
        "sound s drip 1 2 3 1 2 3 4 5",            // one too many
    };
    for (char const* line : bad)
    {
        std::vector<LevelBuilder::Item> items;
        std::string error;
        EXPECT_FALSE(LevelBuilder::Parse(line, items, error)) << line;
        EXPECT_NE(std::string::npos, error.find("line 1")) << line;
    }
}
} // namespace

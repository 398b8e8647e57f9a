// Settings the server refuses for a run: Cfg holds what is in use, every
// save writes what the user wrote (Server/RefusedSettings.cpp is compiled
// into this test).
#include <gtest/gtest.h>

#include <string>

#include "Server/RefusedSettings.cpp"

namespace
{
// Checks UseForThisRun against a live Lua state: it puts a substitute into Cfg, and a later
// Cfg:Save must still write the refused value unless the setting was changed meanwhile. SetUp
// builds a small Cfg whose Save copies its fields into the global Saved, where the tests read what
// was written. TearDown demands an empty Lua stack, so the helpers must leave nothing on it.
struct RefusedSettings : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        L = GScript.GetState();
        // A save records what it would write.
        Run("Cfg = { ServerPort = 70000, ServerMaps = { 'bad map', 'DM_Test' }, PlayerName = 'Bob' }\n"
            "function Cfg:Save() Saved = { port = self.ServerPort, maps = table.concat(self.ServerMaps, ','),\n"
            "  name = self.PlayerName } if FailSave then error('disk full') end return true end");
    }
    void TearDown() override
    {
        EXPECT_EQ(0, lua_gettop(L));
        GScript.Release();
    }
    void Run(char const* text)
    {
        ASSERT_EQ(0, luaL_dostring(L, text)) << lua_tostring(L, -1);
    }
    // Both ways out pop the one value the chunk left, result or error message, so TearDown's stack
    // check holds. A failing expression comes back as text starting with "error: " and shows up in
    // the caller's comparison.
    std::string Text(char const* expression)
    {
        const std::string chunk = std::string("return tostring(") + expression + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0)
        {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    void RefusePortAndMaps()
    {
        // UseForThisRun takes its value from the top of the Lua stack and must remove it, or
        // TearDown's count would not be 0.
        lua_pushnumber(L, 3455);
        UseForThisRun("ServerPort");
        Run("InUse = { 'DM_Test' }");
        lua_getglobal(L, "InUse");
        UseForThisRun("ServerMaps");
    }
    lua_State* L = nullptr;
};

TEST_F(RefusedSettings, CfgHoldsWhatIsUsedAndSavesWriteWhatTheUserWrote)
{
    RefusePortAndMaps();
    EXPECT_EQ("3455", Text("Cfg.ServerPort"));
    EXPECT_EQ("true", Text("Cfg.ServerMaps == InUse"));
    // The second round shows that the swap can be repeated: after one save the refused value must
    // still be remembered.
    for (int save = 0; save < 2; ++save)
    {
        Run("Cfg:Save()");
        EXPECT_EQ("70000", Text("Saved.port"));
        EXPECT_EQ("bad map,DM_Test", Text("Saved.maps"));
        EXPECT_EQ("Bob", Text("Saved.name"));
        EXPECT_EQ("3455", Text("Cfg.ServerPort")) << "back in use after the save";
        EXPECT_EQ("true", Text("Cfg.ServerMaps == InUse"));
    }
    EXPECT_EQ("nil", Text("rawget(Cfg, 'swapped')")) << "nothing of the bookkeeping lands in Cfg";
}

TEST_F(RefusedSettings, ASettingChangedSinceIsSavedAsItIs)
{
    RefusePortAndMaps();
    Run("Cfg.ServerPort = 4000");
    Run("Cfg:Save()");
    EXPECT_EQ("4000", Text("Saved.port"));
    EXPECT_EQ("bad map,DM_Test", Text("Saved.maps")) << "the other setting still holds its substitute";
    EXPECT_EQ("4000", Text("Cfg.ServerPort"));
    // Changing it back to the substitute's value does not bring the refused
    // value back: the number is the user's choice now.
    Run("Cfg.ServerPort = 3455 Cfg:Save()");
    EXPECT_EQ("3455", Text("Saved.port"));
}

TEST_F(RefusedSettings, AFailedSaveStillPutsTheValuesInUseBack)
{
    RefusePortAndMaps();
    // Save fills Saved before it raises the error, so the port it saw can still be checked once
    // pcall has caught the failure.
    Run("FailSave = true Ok, Message = pcall(Cfg.Save, Cfg)");
    EXPECT_EQ("false", Text("Ok"));
    EXPECT_NE(std::string::npos, Text("Message").find("disk full"));
    EXPECT_EQ("70000", Text("Saved.port"));
    EXPECT_EQ("3455", Text("Cfg.ServerPort"));
    EXPECT_EQ("true", Text("Cfg.ServerMaps == InUse"));
}

TEST_F(RefusedSettings, SaveResultsReachTheCaller)
{
    RefusePortAndMaps();
    EXPECT_EQ("true", Text("Cfg:Save()"));
}
} // namespace

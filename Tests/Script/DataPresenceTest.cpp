/*
 * Checks the functions that tell from files, packs and script settings which game content is
 * present. The fixture builds a throwaway data tree; each test adds files, registers a pack or
 * sets script globals, then asks again. Several answers change from false to true within one test,
 * so the functions have to look afresh at each call. Most are also called from Lua to check that
 * the script function agrees.
 */
#include "ScriptFixture.h"

#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Script/DataPresence.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// A data tree beside a program folder, entered as the working folder so
// that "../Data/..." means what it means to the engine.
class DataPresence : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/ghdataXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/Bin");
        fs::create_directories(m_root + "/Data/Maps");
        m_previous = fs::current_path();
        fs::current_path(m_root + "/Bin");
    }

    void TearDown() override
    {
        // Packs are unregistered while their files still exist, and the old working folder is
        // restored before the tree holding the current one is removed.
        for (GPack* p : m_packs)
            GFileMan.UnregisterPack(p);
        fs::current_path(m_previous);
        // With an error code, remove_all reports a failure without throwing.
        std::error_code ec;
        fs::remove_all(m_root, ec);
        ScriptTest::TearDown();
    }

    // Writes prefix0 to prefix(n-1). A second call with a larger n rewrites the earlier files and
    // adds the rest: 3 and then 4 adds number 3.
    void Maps(char const* prefix, int n)
    {
        for (int i = 0; i < n; ++i)
            std::ofstream(m_root + "/Data/Maps/" + prefix + std::to_string(i) + ".miw") << "m";
    }

    std::string m_root;
    fs::path m_previous;
    std::vector<GPack*> m_packs;
};

TEST_F(DataPresence, EarlierProductMaps)
{
    Run("Cfg = { Language = 'english' }");
    EXPECT_TRUE(IsIWInstalled()) << "other languages never look";
    Run("Cfg = {}");
    EXPECT_TRUE(IsIWInstalled()) << "no language is not polish";

    Run("Cfg = { Language = 'polish' }");
    // Eleven of the twelve maps exist at first; 3x03.miw is the one that turns the answer to true.
    Maps("1x0", 4);
    Maps("2x0", 4);
    Maps("3x0", 3);
    EXPECT_FALSE(IsIWInstalled());
    Maps("3x0", 4);
    EXPECT_TRUE(IsIWInstalled());
    Run("R = IsIWInstalled()");
    EXPECT_TRUE(GlobalBool("R"));
}

TEST_F(DataPresence, ExpansionMaps)
{
    // C6L0 to C6L2 are not enough; the second call adds C6L3.
    Maps("C6L", 3);
    EXPECT_FALSE(IsVauxInstalled());
    Maps("C6L", 4);
    EXPECT_TRUE(IsVauxInstalled());
    Run("R = IsVauxInstalled()");
    EXPECT_TRUE(GlobalBool("R"));
}

TEST_F(DataPresence, SpecialEditionTextureInsideAPack)
{
    EXPECT_FALSE(IsOnyxEdition());
    fs::create_directories(m_root + "/src/HUD");
    std::ofstream(m_root + "/src/HUD/Menu_onyx.dds") << "dds";
    ASSERT_GT(GPack::Make((m_root + "/textures.pak").c_str(), (m_root + "/src").c_str(), false, ""), 0);
    // The pack holds HUD/Menu_onyx.dds relative to src, so mounted here it answers for
    // ../Data/Textures/HUD/Menu_onyx.dds, which is not on the disk.
    GPack* p = GFileMan.RegisterPack(new GPack, (m_root + "/textures.pak").c_str(), "../Data/Textures/", false);
    ASSERT_NE(p, nullptr);
    // Stored before the checks, so that TearDown unregisters the pack even when one fails.
    m_packs.push_back(p);
    EXPECT_TRUE(IsOnyxEdition());
    Run("R = IsOnyxEdition(); D = IsDedicatedServer()");
    EXPECT_TRUE(GlobalBool("R"));
    EXPECT_FALSE(GlobalBool("D")) << "no engine core";
}

TEST_F(DataPresence, OptionalMapPackFromTheScriptsOrTheDefault)
{
    struct Case
    {
        char const* script;
        char const* folder;
        bool optional;
    } const cases[] = {
        // No list yet (the server page opens before the game scripts run):
        // the pack's own folders.
        {"OptionalMapPack = nil", "DM_Ashfall", true},
        {"OptionalMapPack = nil", "dm_thornkeep", true},
        {"OptionalMapPack = nil", "DM_Sacred", false},
        {"OptionalMapPack = 'DM_Sacred'", "DM_Ashfall", true}, // not a list
        // The scripts' list replaces the default.
        {"OptionalMapPack = { 'dm_extra' }", "DM_Extra", true},
        {"OptionalMapPack = { 'dm_extra' }", "DM_Ashfall", false},
        {"OptionalMapPack = {}", "DM_Ashfall", false},
    };
    // Each row sets the global anew, so rows do not depend on each other. 'dm_extra' matching
    // DM_Extra shows that letter case is ignored, and an empty table still counts as a list.
    for (Case const& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(c.optional, IsOptionalMapPackFolder(c.folder)) << c.script << " " << c.folder;
    }
    EXPECT_FALSE(IsOptionalMapPackFolder(nullptr));
}

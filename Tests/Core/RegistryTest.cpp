/*
 * Runs RegistryManager against a settings file in a test folder and checks both directions: what
 * its constructor takes from the file and what its destructor writes back. Tests therefore put the
 * manager in an inner scope and look at the file, or build a second manager, only after that scope
 * has closed. The file is examined either as raw text, to see whether a password shows in it, or
 * through ParseSettingsText, to see types and numbers.
 */
#include "Core/System/RegistryManager.h"

#include "Platform/Settings/PlatformSettings.h"

#include <gtest/gtest.h>

#include "ConfigHomeTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Works on the settings file below m_dir. WriteSettings has to run before a manager is
// constructed, as the tests expect values to be loaded by the constructor.
class RegistryTest : public ConfigHomeTest
{
protected:
    fs::path SettingsFile() const { return m_dir / "Tarnworks" / "Grimhold" / "settings"; }
    void WriteSettings(std::string const& text)
    {
        fs::create_directories(SettingsFile().parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the next reader sees the whole text.
        std::ofstream(SettingsFile(), std::ios::binary) << text;
    }
};

TEST_F(RegistryTest, EmptyKeyGivesDefaultsAndDestructionWritesAllValues)
{
    {
        RegistryManager r;
        EXPECT_STREQ(r.PlayerName.AsChar(), "DefaultPlayer");
        EXPECT_STREQ(r.ExePath.AsChar(), "");
        EXPECT_TRUE(r.IsPublic);
        EXPECT_FALSE(r.ServerMode);
        EXPECT_EQ(r.FragsLimit, 20u);
        EXPECT_EQ(r.LastPort, 0u);
        EXPECT_FALSE(r.SingleB || r.MultiB || r.MultiB2);
    }
    std::map<std::string, SettingsValue> values;
    ParseSettingsText(ReadWholeFile(SettingsFile()), values);
    // Eleven names are listed below and LastPassword is the twelfth, so an added or dropped value
    // fails here.
    EXPECT_EQ(values.size(), 12u);
    for (char const* name : {"EXEpath", "PlayerName", "LastHostName", "LastPort", "IsPublic", "ServerMode",
                             "FragsLimit", "LastMap", "SingleB", "MultiB", "MultiB2"})
        EXPECT_EQ(values.count(name), 1u) << name;
    ASSERT_EQ(values.count("LastPassword"), 1u);
    // Even the password of an untouched manager is stored as binary, not as a string.
    EXPECT_EQ(values["LastPassword"].type, SettingsType::Binary);
    EXPECT_EQ(values["IsPublic"].number, 1u);
    EXPECT_EQ(values["FragsLimit"].number, 20u);
    EXPECT_EQ(values["PlayerName"].text, "DefaultPlayer");
}

TEST_F(RegistryTest, ValuesPersistAcrossRunsAndPasswordIsNeverInTheClear)
{
    // The first run happens in a forked child, so nothing the manager keeps in memory can reach
    // the second run. Only the file carries the values over.
    char const* const secret = "s3cr3t-Pa55w0rd";
    // First run in a child process, second run here.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        {
            RegistryManager r;
            r.ExePath = "/games/Bin/Grimhold";
            r.PlayerName = "Rook";
            r.LastHostName = "192.0.2.7";
            r.LastPassword = secret;
            r.LastPort = 3456;
            r.IsPublic = false;
            r.ServerMode = true;
            r.FragsLimit = 55;
            r.LastMap = "dm_keep";
            r.SingleB = true;
            r.MultiB = false;
            r.MultiB2 = true;
        }
        // _exit runs no destructors and no exit handlers, so the test framework does not finish
        // twice. The inner scope above is needed for the manager to save before this point.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If the child crashed or failed, the file proves nothing, so the test ends here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string stored = ReadWholeFile(SettingsFile());
    EXPECT_EQ(stored.find(secret), std::string::npos);
    // The leading part is searched for as well, to catch a password that is stored split or cut
    // short.
    EXPECT_EQ(stored.find("s3cr3t"), std::string::npos);

    RegistryManager r;
    EXPECT_STREQ(r.ExePath.AsChar(), "/games/Bin/Grimhold");
    EXPECT_STREQ(r.PlayerName.AsChar(), "Rook");
    EXPECT_STREQ(r.LastHostName.AsChar(), "192.0.2.7");
    EXPECT_STREQ(r.LastPassword.AsChar(), secret);
    EXPECT_EQ(r.LastPort, 3456u);
    EXPECT_FALSE(r.IsPublic);
    EXPECT_TRUE(r.ServerMode);
    EXPECT_EQ(r.FragsLimit, 55u);
    EXPECT_STREQ(r.LastMap.AsChar(), "dm_keep");
    EXPECT_TRUE(r.SingleB);
    EXPECT_FALSE(r.MultiB);
    EXPECT_TRUE(r.MultiB2);
}

TEST_F(RegistryTest, ValuesOfAnotherTypeAreIgnoredAndReplaced)
{
    // A string where a number belongs, or the reverse, leaves the default: FragsLimit stays 20,
    // not 30, and LastPort stays 0, not 99. IsPublic has the right type, and its 7 is written back
    // as 1.
    WriteSettings("FragsLimit string 30\n"
                  "IsPublic number 7\n"
                  "ServerMode number 0\n"
                  "PlayerName number 5\n"
                  "LastPort string 99\n");
    {
        RegistryManager r;
        EXPECT_EQ(r.FragsLimit, 20u);
        EXPECT_TRUE(r.IsPublic);
        EXPECT_FALSE(r.ServerMode);
        EXPECT_STREQ(r.PlayerName.AsChar(), "DefaultPlayer");
        EXPECT_EQ(r.LastPort, 0u);
    }
    std::map<std::string, SettingsValue> values;
    ParseSettingsText(ReadWholeFile(SettingsFile()), values);
    EXPECT_EQ(values["FragsLimit"].type, SettingsType::Number);
    EXPECT_EQ(values["FragsLimit"].number, 20u);
    EXPECT_EQ(values["IsPublic"].number, 1u);
    EXPECT_EQ(values["PlayerName"].type, SettingsType::String);
}

TEST_F(RegistryTest, PlainPasswordFromEarlierVersionIsReadThenStoredProtected)
{
    // A password stored as a string is the one case here where a second type is accepted. Saving
    // turns it into the binary form, which the last manager must be able to open.
    WriteSettings("LastPassword string oldplain\n");
    {
        RegistryManager r;
        EXPECT_STREQ(r.LastPassword.AsChar(), "oldplain");
    }
    std::string stored = ReadWholeFile(SettingsFile());
    EXPECT_EQ(stored.find("oldplain"), std::string::npos);
    EXPECT_NE(stored.find("LastPassword binary "), std::string::npos);
    RegistryManager again;
    EXPECT_STREQ(again.LastPassword.AsChar(), "oldplain");
}

TEST_F(RegistryTest, UnreadableProtectedPasswordReadsEmpty)
{
    {
        RegistryManager r;
        r.LastPassword = "first";
    }
    // A lost key: the stored value can no longer be opened.
    fs::remove(SettingsFile().parent_path() / "protect.key");
    // Losing the key costs the password alone: it reads as empty and construction still succeeds.
    RegistryManager r;
    EXPECT_STREQ(r.LastPassword.AsChar(), "");
    EXPECT_STREQ(r.PlayerName.AsChar(), "DefaultPlayer");
}

TEST_F(RegistryTest, OverlongStringIsNotTaken)
{
    // The longest string taken has 1023 characters. One more and the value is dropped whole, not
    // cut to fit.
    WriteSettings("LastMap string " + std::string(1024, 'm') + "\nLastHostName string " + std::string(1023, 'h') +
                  "\n");
    RegistryManager r;
    EXPECT_STREQ(r.LastMap.AsChar(), "");
    EXPECT_EQ(r.LastHostName.Len(), 1023);
}

TEST_F(RegistryTest, UnusableSettingsRootLeavesDefaults)
{
    unsetenv("XDG_CONFIG_HOME");
    char const* home = std::getenv("HOME");
    // Copied before unsetenv, because the pointer from getenv may not stay valid once the
    // environment changes.
    std::string oldHome = home ? home : "";
    unsetenv("HOME");
    {
        RegistryManager r;
        EXPECT_STREQ(r.PlayerName.AsChar(), "DefaultPlayer");
        // Gives the destructor a changed value to save while neither variable names a place for
        // it, which must pass without a crash.
        r.PlayerName = "Nobody";
    }
    if (home)
        setenv("HOME", oldHome.c_str(), 1);
}
} // namespace

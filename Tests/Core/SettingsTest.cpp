/*
 * Checks a settings store that maps registry-style key paths to folders under a config root and
 * keeps the values of a key in one text file. The tests open a SettingsKey, write values, close
 * it, and then look at the result both as raw bytes on disk and through a second key. The line
 * parser is also run alone on good and bad lines. Protect and Unprotect are checked together with
 * the key file they depend on, including its permissions. The root itself comes from the
 * environment, which the last test changes and puts back.
 */
#include "Platform/Settings/PlatformSettings.h"

#include <gtest/gtest.h>

#include "ConfigHomeTest.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

class SettingsTest : public ConfigHomeTest
{
};

TEST_F(SettingsTest, KeyPathMapsToFolderUnderConfigRoot)
{
    SettingsKey key;
    ASSERT_TRUE(key.Open("Software\\Tarnworks\\Grimhold"));
    // The leading "Software" part is dropped and the other parts become nested folders.
    EXPECT_EQ(key.Folder(), (m_dir / "Tarnworks" / "Grimhold").string());
    // Open alone must create the folder, as no value has been written yet.
    EXPECT_TRUE(fs::is_directory(m_dir / "Tarnworks" / "Grimhold"));
}

TEST_F(SettingsTest, KeyPathsThatLeaveTheRootAreRefused)
{
    // A ".." part could climb out of the root, and "Software" or an empty path leaves no folder
    // name below it. A "." part is refused too, although it would not climb.
    for (char const* path : {"Software\\..\\x", "..", "Software", "", "a\\.\\b"})
    {
        SettingsKey key;
        EXPECT_FALSE(key.Open(path)) << path;
    }
}

TEST_F(SettingsTest, ValuesPersistAcrossKeysWithExactFileLayout)
{
    {
        // This key lives in its own scope, so the reads further down go through a new key and must
        // get their values from the file.
        SettingsKey key;
        ASSERT_TRUE(key.Open("Software\\Tarnworks\\Grimhold"));
        SettingsValue text;
        // Holds a percent sign, which starts an escape in the file, and a newline, which would
        // otherwise end the line early.
        text.text = "50% of\nme";
        SettingsValue number;
        number.type = SettingsType::Number;
        number.number = 4294967295u;
        SettingsValue binary;
        binary.type = SettingsType::Binary;
        binary.bytes = {0x00, 0xAB};
        EXPECT_TRUE(key.Write("PlayerName", text));
        EXPECT_TRUE(key.Write("LastPort", number));
        EXPECT_TRUE(key.Write("Blob", binary));
        // A space separates the fields of a line, so a name with one could not be read back.
        EXPECT_FALSE(key.Write("bad name", text));
        EXPECT_TRUE(key.Close());
    }
    fs::path file = m_dir / "Tarnworks" / "Grimhold" / "settings";
    // Lines are sorted by name, not by order of writing. In the text '%' becomes %25 and the
    // newline %0a, while spaces stay as they are because the data runs to the end of the line.
    EXPECT_EQ(ReadWholeFile(file), "# per-user settings; values: <name> <type> <data>\n"
                              "Blob binary 00ab\n"
                              "LastPort number 4294967295\n"
                              "PlayerName string 50%25 of%0ame\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file stays behind.
    int entries = 0;
    for ([[maybe_unused]] auto const& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);

    SettingsKey key;
    ASSERT_TRUE(key.Open("Software\\Tarnworks\\Grimhold"));
    // One value object serves all three reads, so each Read has to fill in the field for its own
    // type.
    SettingsValue v;
    ASSERT_TRUE(key.Read("PlayerName", v));
    EXPECT_EQ(v.type, SettingsType::String);
    EXPECT_EQ(v.text, "50% of\nme");
    ASSERT_TRUE(key.Read("LastPort", v));
    EXPECT_EQ(v.number, 4294967295u);
    ASSERT_TRUE(key.Read("Blob", v));
    EXPECT_EQ(v.bytes, (std::vector<std::uint8_t>{0x00, 0xAB}));
    EXPECT_FALSE(key.Read("Missing", v));
}

TEST(SettingsText, MalformedLinesAreIgnored)
{
    struct Case
    {
        char const* line;
        bool taken;
    };
    // The space after the type is required even when the data is empty: "A string " is taken, "A
    // string" is not. Empty data suits a string or a binary value but not a number. Binary data
    // needs pairs of hex digits, and control characters must come escaped.
    Case const cases[] = {
        {"A string plain", true},
        {"A string ", true},
        {"A number 4294967295", true},
        {"A number 4294967296", false},
        {"A number -1", false},
        {"A number ", false},
        {"A binary abc", false},
        {"A binary zz", false},
        {"A binary ", true},
        {"A string bad%2", false},
        {"A string bad%g0", false},
        {"A string tab\there", false},
        {"A string cr\r", false},
        {"A text x", false},
        {"A/b string x", false},
        {"A string", false},
        {"# A string x", false},
    };
    for (auto const& c : cases)
    {
        // A fresh map for each case keeps a value taken from an earlier line from being counted.
        std::map<std::string, SettingsValue> values;
        ParseSettingsText(c.line, values);
        EXPECT_EQ(values.count("A"), c.taken ? 1u : 0u) << c.line;
    }
}

TEST_F(SettingsTest, ProtectedValueRoundTripsAndIsBoundToKeyAndName)
{
    SettingsKey key;
    ASSERT_TRUE(key.Open("Software\\Tarnworks\\Grimhold"));
    std::vector<std::uint8_t> sealed;
    ASSERT_TRUE(key.Protect("LastPassword", "hunter2secret", sealed));
    std::string sealedText(sealed.begin(), sealed.end());
    EXPECT_EQ(sealedText.find("hunter2secret"), std::string::npos);

    struct stat st;
    ASSERT_EQ(stat(key.KeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    std::string plain;
    EXPECT_TRUE(key.Unprotect("LastPassword", sealed, plain));
    EXPECT_EQ(plain, "hunter2secret");
    EXPECT_FALSE(key.Unprotect("OtherName", sealed, plain));
    // A failed Unprotect empties the output, so the text from the successful call above does not
    // linger.
    EXPECT_EQ(plain, "");

    std::vector<std::uint8_t> damaged = sealed;
    // Flipping a single bit must be enough to make the whole value unreadable.
    damaged.back() ^= 1;
    EXPECT_FALSE(key.Unprotect("LastPassword", damaged, plain));
    std::vector<std::uint8_t> truncated(sealed.begin(), sealed.begin() + 20);
    EXPECT_FALSE(key.Unprotect("LastPassword", truncated, plain));

    // Another user's key (a fresh key file) cannot open it.
    fs::remove(key.KeyFilePath());
    std::vector<std::uint8_t> other;
    ASSERT_TRUE(key.Protect("LastPassword", "x", other));
    EXPECT_FALSE(key.Unprotect("LastPassword", sealed, plain));
}

TEST_F(SettingsTest, LooseKeyFileIsNarrowedToOwner)
{
    SettingsKey key;
    ASSERT_TRUE(key.Open("Software\\Tarnworks\\Grimhold"));
    std::vector<std::uint8_t> sealed;
    ASSERT_TRUE(key.Protect("LastPassword", "pw", sealed));
    // Protect has already made the file with narrow rights, so they are widened by hand here; the
    // following Unprotect must both succeed and set them back.
    ASSERT_EQ(chmod(key.KeyFilePath().c_str(), 0644), 0);
    std::string plain;
    EXPECT_TRUE(key.Unprotect("LastPassword", sealed, plain));
    struct stat st;
    ASSERT_EQ(stat(key.KeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, FallsBackToHomeConfig)
{
    unsetenv("XDG_CONFIG_HOME");
    char const* home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string oldHome = home ? home : "";
    setenv("HOME", m_dir.c_str(), 1);
    EXPECT_EQ(SettingsRoot(), (m_dir / ".config").string());
    // A relative path counts as if the variable were not set.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(SettingsRoot(), (m_dir / ".config").string());
    // A HOME that was not set must be removed again, not left as an empty string.
    if (home)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
}
} // namespace

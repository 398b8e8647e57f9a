/*
 * Writes small ini files into a temporary folder, loads them with ConfigFile and checks the
 * options found, the bytes saved and the failures reported. Load lower-cases sections, keys and
 * values, and the lookups lower-case their query, so text from a file is found in any case.
 * AddOption stores its text unchanged, which is why an option with a mixed-case section or key is
 * saved but can't be looked up until the file is loaded again. Load and Save return 1 on success
 * and 0 on failure.
 */
#include <gtest/gtest.h>

#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFileManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives a test its own new folder, so files of the same name from different tests don't meet, and
// removes it with its contents afterwards.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        std::string tmpl = (fs::temp_directory_path() / "config-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl
        // holds the real path afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        GFileManager::SetQuiet(false);
    }
    std::string Write(char const* name, std::string const& text)
    {
        std::string const p = (m_dir / name).string();
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string Read(std::string const& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path m_dir;
};

// Covers in four lines an indented header, blanks around a value, a comment holding a key, and an
// option without blanks at the equals sign.
char const* const Emitter = "  [Emitter]\n"
                            "Texture = Fire01.DDS  \n"
                            "// Size = 3\n"
                            "Size=4\n";

TEST_F(ConfigFileTest, ReadsSectionsKeysAndValuesLowerCased)
{
    ConfigFile cfg;
    ASSERT_EQ(cfg.Load(Write("fire.ini", Emitter).c_str()), 1);
    EXPECT_STREQ(cfg.GetString("emitter", "texture"), "fire01.dds");
    EXPECT_STREQ(cfg.GetString("Emitter", "TEXTURE"), "fire01.dds"); // the query is lower-cased too
    EXPECT_EQ(cfg.GetInt("emitter", "size"), 4);
    ASSERT_EQ(cfg.GetSectionCount(), 1); // the comment added nothing
    EXPECT_EQ(cfg.GetSection(0).options.pairs.count, 2);
}

TEST_F(ConfigFileTest, CrLfAndLfGiveTheSameOptions)
{
    std::string crlf;
    for (char const* c = Emitter; *c; ++c) {
        // Puts a carriage return before each line feed; one left in a value would make the "4"
        // below differ.
        if (*c == '\n')
            crlf += '\r';
        crlf += *c;
    }
    ConfigFile a, b;
    ASSERT_EQ(a.Load(Write("lf.ini", Emitter).c_str()), 1);
    ASSERT_EQ(b.Load(Write("crlf.ini", crlf).c_str()), 1);
    EXPECT_STREQ(b.GetString("emitter", "texture"), a.GetString("emitter", "texture"));
    EXPECT_STREQ(b.GetString("emitter", "size"), "4");
    EXPECT_EQ(b.GetSection(0).options.pairs.count, 2);
}

struct LineCase {
    char const* text;
    char const* section; // where the lookup goes
    char const* key;
    char const* expected; // null: nothing was added
};

class ConfigFileLines : public ConfigFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfigFileLines, GivesTheExpectedOption)
{
    LineCase const& c = GetParam();
    ConfigFile cfg;
    // Load succeeds even for lines that yield no option, so a bad line shows up in the lookup and
    // not in the result.
    ASSERT_EQ(cfg.Load(Write("line.ini", c.text).c_str()), 1);
    char const* got = cfg.GetString(c.section, c.key);
    if (c.expected)
        EXPECT_STREQ(got, c.expected) << c.text;
    else
        EXPECT_EQ(got, nullptr) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigFileLines, ::testing::Values(
    LineCase{"Top = 1\n[s]\nx = 2\n", nullptr, "top", "1"},      // before any header: section "<null>"
    LineCase{"Top = 1\n", "<null>", "top", "1"},
    LineCase{"Scale = 1 // big\n", nullptr, "scale", "1 // big"}, // comments only at line start
    LineCase{"\t// Scale = 1\n", nullptr, "scale", nullptr},
    LineCase{"Key =\n", nullptr, "key", nullptr},                  // no value
    LineCase{"Key =   \t\n", nullptr, "key", nullptr},
    LineCase{"= value\n", nullptr, "", nullptr},                  // no key
    LineCase{"no equals sign\n", nullptr, "no equals sign", nullptr},
    LineCase{"[s]\n[]\nk = v\n", "s", "k", "v"},                   // empty header keeps the section
    LineCase{"[Abc] x = 1\n", "abc", "x", nullptr},                // the rest of a header line is not read
    LineCase{"[Abc] x = 1\ny = 2\n", "abc", "y", "2"},
    LineCase{"[open\nk = v\n", "open", "k", "v"},                  // header without ']'
    LineCase{"a b = c d\n", nullptr, "a b", "c d"},                // inner blanks are kept
    LineCase{"k = last line without end", nullptr, "k", "last line without end"},
    LineCase{"k = v\n", "missing", "k", nullptr},
    LineCase{"k = v\n", nullptr, nullptr, nullptr}));

TEST_F(ConfigFileTest, RepeatedKeyFindsTheLaterAndSavesBoth)
{
    ConfigFile cfg;
    ASSERT_EQ(cfg.Load(Write("twice.ini", "[a]\nk = 1\nk = 2\n").c_str()), 1);
    // Both pairs stay stored in file order, and the lookup takes the later one.
    EXPECT_STREQ(cfg.GetString("a", "k"), "2");
    std::string const out = (m_dir / "out.ini").string();
    ASSERT_EQ(cfg.Save(out.c_str()), 1);
    EXPECT_EQ(Read(out), "[a]\nk = 1\nk = 2\n\n");
}

TEST_F(ConfigFileTest, GetIntFollowsAtoi)
{
    ConfigFile cfg;
    ASSERT_EQ(cfg.Load(Write("n.ini", "a = 12abc\nb = -7\nc = abc\nd = 99999999999999\n").c_str()), 1);
    EXPECT_EQ(cfg.GetInt(nullptr, "a"), 12);
    EXPECT_EQ(cfg.GetInt(nullptr, "b"), -7);
    EXPECT_EQ(cfg.GetInt(nullptr, "c"), 0);
    EXPECT_EQ(cfg.GetInt(nullptr, "missing"), 0);
    // Too large for an int: the result is held at the int maximum, 2^31 - 1.
    EXPECT_EQ(cfg.GetInt(nullptr, "d"), 2147483647);
}

TEST_F(ConfigFileTest, OverlongLineEndsReadingButKeepsWhatCameBefore)
{
    // The long line has 1107 characters. It is dropped together with what follows, yet Load still
    // returns 1.
    std::string text = "[s]\na = 1\nlong = " + std::string(1100, 'x') + "\nb = 2\n";
    ConfigFile cfg;
    ASSERT_EQ(cfg.Load(Write("long.ini", text).c_str()), 1);
    EXPECT_STREQ(cfg.GetString("s", "a"), "1");
    EXPECT_EQ(cfg.GetString("s", "long"), nullptr);
    EXPECT_EQ(cfg.GetString("s", "b"), nullptr);
}

TEST_F(ConfigFileTest, LoadAddsToWhatIsHeldAndMissingFileChangesNothing)
{
    ConfigFile cfg;
    EXPECT_EQ(cfg.Load((m_dir / "absent.ini").string().c_str()), 0);
    EXPECT_EQ(cfg.Load(static_cast<char const*>(nullptr)), 0);
    EXPECT_EQ(cfg.GetSectionCount(), 0);
    ASSERT_EQ(cfg.Load(Write("one.ini", "[a]\nx = 1\n").c_str()), 1);
    ASSERT_EQ(cfg.Load(Write("two.ini", "[b]\ny = 2\n[a]\nz = 3\n").c_str()), 1);
    // [a] of the second file joins the section already held, so three headers give two sections.
    EXPECT_EQ(cfg.GetSectionCount(), 2);
    EXPECT_STREQ(cfg.GetString("a", "x"), "1");
    EXPECT_STREQ(cfg.GetString("a", "z"), "3");
    EXPECT_STREQ(cfg.GetString("b", "y"), "2");
}

TEST_F(ConfigFileTest, AddOptionKeepsCaseAndSaveRoundTrips)
{
    ConfigFile cfg;
    cfg.AddOption("Ragdoll", String("Mass"), String("80"));
    cfg.AddOption("ragdoll", String("bones"), String("12"));
    cfg.AddOption("Ragdoll", String("Head"), String("Bip01 Head"));
    // Exact section names: two sections; lookups only find lower-case ones.
    EXPECT_EQ(cfg.GetSectionCount(), 2);
    // The query becomes "ragdoll", and that section holds only bones; Mass sits in "Ragdoll".
    EXPECT_EQ(cfg.GetString("ragdoll", "mass"), nullptr);
    EXPECT_STREQ(cfg.GetString("ragdoll", "bones"), "12");

    std::string const out = (m_dir / "Body.rde").string();
    ASSERT_EQ(cfg.Save(out.c_str()), 1);
    // Sections and options come out in the order they were added, with a blank line after each
    // section.
    EXPECT_EQ(Read(out), "[Ragdoll]\nMass = 80\nHead = Bip01 Head\n\n[ragdoll]\nbones = 12\n\n");

    ConfigFile back;
    ASSERT_EQ(back.Load(out.c_str()), 1);
    EXPECT_STREQ(back.GetString("ragdoll", "mass"), "80");
    EXPECT_STREQ(back.GetString("ragdoll", "head"), "bip01 head");
    EXPECT_STREQ(back.GetString("ragdoll", "bones"), "12");
    // Both headers lower-case to ragdoll on loading, so the two sections merge.
    EXPECT_EQ(back.GetSectionCount(), 1);
}

TEST_F(ConfigFileTest, ValuePointerSurvivesLaterOptions)
{
    ConfigFile cfg;
    ASSERT_EQ(cfg.Load(Write("p.ini", "[a]\nk = keep\n").c_str()), 1);
    char const* p = cfg.GetString("a", "k");
    // First adds 200 sections, then 200 options to the section that holds k, so both lists grow
    // far beyond one entry.
    for (int i = 0; i < 200; ++i)
        cfg.AddOption(("s" + std::to_string(i)).c_str(), String(("k" + std::to_string(i)).c_str()), String("v"));
    for (int i = 0; i < 200; ++i)
        cfg.AddOption("a", String(("o" + std::to_string(i)).c_str()), String("v"));
    // Compares the address first; the text is only worth reading if the value hasn't moved.
    EXPECT_EQ(cfg.GetString("a", "k"), p);
    EXPECT_STREQ(p, "keep");
}

TEST_F(ConfigFileTest, SaveIntoMissingFolderFailsAndLeavesNothing)
{
    ConfigFile cfg;
    cfg.AddOption("a", String("k"), String("v"));
    EXPECT_EQ(cfg.Save((m_dir / "no/such/x.ini").string().c_str()), 0);
    EXPECT_EQ(cfg.Save(static_cast<char const*>(nullptr)), 0);
    // Neither a file nor the missing folders may be created.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 0);
}

} // namespace

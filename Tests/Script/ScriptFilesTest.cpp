// Scripts run from the virtual file system: from a folder on disk and from
// a mounted pack; and the LANG library's line feed.

#include "ScriptFixture.h"

#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Adds a temporary folder of its own, the path of the script data in the source tree and a list of
// mounted packs to each test's fresh script state.
class ScriptFiles : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/ghscriptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_temp = pattern;
        // Ends in a slash, because the tests append bare file names.
        m_data = std::string(GH_TEST_SOURCE_DIR) + "/Data/Scripts/";
    }

    void TearDown() override
    {
        // Packs are unregistered before the folder is deleted, since their files lie in it.
        for (GPack* p : m_packs)
            GFileMan.UnregisterPack(p);
        // With an error code remove_all reports failure without throwing, so the base's TearDown
        // still runs.
        std::error_code ec;
        fs::remove_all(m_temp, ec);
        ScriptTest::TearDown();
    }

    void WriteFile(std::string const& path, std::string const& content)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a test reads the file. Binary mode keeps the byte count exact.
        std::ofstream(path, std::ios::binary) << content;
    }

    // Checks what main.lua and helper.lua leave behind.
    void ExpectMainResults()
    {
        // The object does not keep the table alive; the global Results does while the fields are
        // read.
        ScriptObject r = GScript.Globals()["Results"];
        ASSERT_TRUE(r.IsTable());
        EXPECT_EQ(r["sum"].GetInt(), 10);
        EXPECT_EQ(r["count"].GetInt(), 2);
        EXPECT_STREQ(r["words"].GetString(), "alpha+beta+gamma");
        EXPECT_EQ(r["mod"].GetInt(), 2);
        EXPECT_EQ(r["helper"].GetInt(), 42);
    }

    std::string m_temp;
    std::string m_data;
    std::vector<GPack*> m_packs;
};

TEST_F(ScriptFiles, RunsScriptsFromAFolder)
{
    // Has to be set before DoFile, because the chunk runs during that call.
    GScript.SetGlobalString("ScriptRoot", m_data.c_str());
    EXPECT_TRUE(GScript.DoFile((m_data + "main.lua").c_str()));
    // The text after << is evaluated only when the check fails, so Alerts()[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
    ExpectMainResults();
}

TEST_F(ScriptFiles, RunsScriptsFromAPack)
{
    std::string pack = m_temp + "/scripts.pak";
    // substr drops the slash at the end of m_data, so Make gets the folder as "/Data/Scripts".
    ASSERT_GT(GPack::Make(pack.c_str(), m_data.substr(0, m_data.size() - 1).c_str(), true, ""), 0);
    std::string mount = m_temp + "/packed/";
    GPack* p = GFileMan.RegisterPack(new GPack, pack.c_str(), mount.c_str(), false);
    ASSERT_NE(p, nullptr);
    // Noted only after the null check, so TearDown unregisters just what was really registered.
    m_packs.push_back(p);
    ASSERT_FALSE(fs::exists(mount)) << "the scripts must come from the pack";

    GScript.SetGlobalString("ScriptRoot", mount.c_str());
    EXPECT_TRUE(GScript.DoFile((mount + "main.lua").c_str()));
    EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
    ExpectMainResults();
}

TEST_F(ScriptFiles, ErrorsInAFileReachAlert)
{
    // The return value tells whether the text was read and passed on, not whether it compiled; the
    // syntax error shows up only as an alert.
    EXPECT_TRUE(GScript.DoFile((m_data + "broken.lua").c_str())) << "the text was handed to Lua";
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].find("broken.lua"), std::string::npos) << Alerts()[0];
    EXPECT_FALSE(GlobalBool("BrokenStarted")) << "nothing of a chunk that does not compile runs";
}

TEST_F(ScriptFiles, MissingFiles)
{
    std::string missing = m_temp + "/nothing.lua";
    // Each capture ends with GetCapturedStderr, so every DoFile call is judged by its own output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GScript.DoFile(missing.c_str(), false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no box without reporting";

    testing::internal::CaptureStderr();
    EXPECT_FALSE(GScript.DoFile(missing.c_str(), true));
    std::string box = testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("Script::DoFile"), std::string::npos) << box;
    EXPECT_NE(box.find("File not found: " + missing), std::string::npos) << box;

    // The script global reports by default.
    testing::internal::CaptureStderr();
    GScript.SetGlobalString("Missing", missing.c_str());
    Run("DoFile(Missing)");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File not found"), std::string::npos);
}

TEST_F(ScriptFiles, LargeFilesRunWholeOrNotAtAll)
{
    // 500000 bytes and more: run whole, the assignment at the very end too.
    std::string text = "local x = 0\n";
    // The first line has 12 bytes and each further one 10, so the loop stops at 499982 bytes after
    // 49997 additions. The last assignment brings it to 499995 and five spaces fill it to 500000.
    // LastLine is then 49997; a text cut short would leave it nil, which reads as 0.
    while (text.size() < 500000 - 20)
        text += "x = x + 1\n";
    text += "LastLine = x\n";
    text.resize(500000, ' ');
    ASSERT_EQ(text.size(), 500000u);
    WriteFile(m_temp + "/exact.lua", text);
    EXPECT_TRUE(GScript.DoFile((m_temp + "/exact.lua").c_str()));
    EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
    EXPECT_GT(GlobalNumber("LastLine"), 40000);

    // Too large to run: refused visibly, nothing of it runs.
    std::string huge = "TooLargeRan = true\n";
    // One byte more than 16 MiB. The padding is only spaces, which Lua accepts, so size is the
    // sole reason to refuse it.
    huge.resize((16u << 20) + 1, ' ');
    WriteFile(m_temp + "/huge.lua", huge);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GScript.DoFile((m_temp + "/huge.lua").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Buffer Overflow"), std::string::npos);
    EXPECT_FALSE(GlobalBool("TooLargeRan"));
}

TEST_F(ScriptFiles, ParseLangFileFeedsEveryLine)
{
    // The brackets show where each line starts and ends: an empty line appears as "<>", and a
    // carriage return left over from the second file would be visible.
    Run("Lines = {} function Languages_ParseLangLine(l) table.insert(Lines, '<' .. l .. '>') end");
    GScript.SetGlobalString("LangFile", (m_data + "lang.txt").c_str());
    GScript.SetGlobalString("LangCrLf", (m_data + "lang_crlf.txt").c_str());
    // The missing file at the end must neither raise an alert, which Run would report, nor feed a
    // line.
    Run("LANG.ParseLangFile(LangFile); LANG.ParseLangFile(LangCrLf); LANG.ParseLangFile('no/such/file')");
    Run("Joined = table.concat(Lines)");
    EXPECT_EQ(GlobalString("Joined"),
              "<first line><second = \"quoted ]] text\"><><last line without end><crlf one><crlf two>");
}

TEST_F(ScriptFiles, ParserErrorsEndTheParseAndCloseTheFile)
{
    Run("Count = 0 function Languages_ParseLangLine(l) Count = Count + 1; if Count == 2 then error('bad line') end end");
    GScript.SetGlobalString("LangFile", (m_data + "lang.txt").c_str());
    Run("Ok, Err = pcall(LANG.ParseLangFile, LangFile)");
    EXPECT_FALSE(GlobalBool("Ok"));
    EXPECT_NE(GlobalString("Err").find("bad line"), std::string::npos);
    // The parse stopped at the line that failed; the remaining two were not fed.
    EXPECT_EQ(GlobalNumber("Count"), 2);
    // Nothing is left open: the file can be read again at once.
    Run("Count = 10; LANG.ParseLangFile(LangFile)");
    // Starting at 10 keeps the count away from 2, where the parser fails, so all four lines pass:
    // 10 + 4 = 14.
    EXPECT_EQ(GlobalNumber("Count"), 14);
}

/*
 * Runs the FS script functions on real files in a temporary folder that each test gets for itself.
 * Scripts reach the folder through the global Dir, while the C++ side prepares and inspects the
 * same files with the standard library, so the two views check each other. Errors that scripts
 * raise are counted through the fixture's alerts.
 */
#include "ScriptFixture.h"

#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Script/Libraries/FS.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

class FSLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/ghfsXXXXXX";
        // mkdtemp writes the chosen name back into pattern, which is why it is a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The slash at the end lets both C++ and Lua append a bare file name to the folder.
        m_temp = std::string(pattern) + "/";
        GScript.SetGlobalString("Dir", m_temp.c_str());
    }

    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, so
        // ScriptTest::TearDown still runs.
        fs::remove_all(m_temp, ec);
        ScriptTest::TearDown();
    }

    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // script can read it at once. Binary mode keeps the bytes as given.
    void WriteFile(std::string const& name, std::string const& content)
    {
        std::ofstream(m_temp + name, std::ios::binary) << content;
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string ReadFile(std::string const& name)
    {
        std::ifstream in(m_temp + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string m_temp;
};

TEST_F(FSLibrary, FindFilesByKind)
{
    WriteFile("a.txt", "1");
    WriteFile("b.txt", "22");
    fs::create_directory(m_temp + "sub");
    struct Case
    {
        int files, folders;
        char const* expected;
    } const cases[] = {{1, 0, "a.txt,b.txt"}, {0, 1, "sub"}, {0, 0, ""}};
    for (auto const& c : cases)
    {
        // Directory order is not fixed, so the names are sorted before they are joined and
        // compared.
        GScript.DoString("local t = FS.FindFiles(Dir .. '*', %d, %d); table.sort(t); Found = table.concat(t, ',')",
                         c.files, c.folders);
        EXPECT_EQ(GlobalString("Found"), c.expected) << c.files << c.folders;
    }
    Run("Exists = FS.File_Exist(Dir .. 'b.txt'); Size = FS.File_GetSize(Dir .. 'b.txt'); "
        "NoSize = FS.File_GetSize(Dir .. 'none'); NoFile = FS.File_Exist(Dir .. 'none')");
    EXPECT_TRUE(GlobalBool("Exists"));
    EXPECT_EQ(GlobalNumber("Size"), 2);
    // A missing file has size 0, just like an empty one; only File_Exist tells them apart.
    EXPECT_EQ(GlobalNumber("NoSize"), 0);
    EXPECT_FALSE(GlobalBool("NoFile"));
}

TEST_F(FSLibrary, FileWriteEndsLinesWithCrLf)
{
    Run(R"(
        local f = FS.File_Open(Dir .. 'out.txt')
        FS.File_Write(f, 'abc\n')
        FS.File_Write(f, 'abc')
        FS.File_Write(f, 'x\r')
        FS.File_Write(f, '')
        FS.File_Write(f)
        FS.File_Write(nil, 'ignored')
        FS.File_Close(f)
        FS.File_Close(nil)
    )");
    // A text ending in \n or \r ends the line with one CR LF: 'abc\n' gives "abc\r\n". The plain
    // 'abc' leaves its line open, so 'x\r' continues it to "abcx\r\n". The empty text, the missing
    // text and the nil handle add nothing.
    EXPECT_EQ(ReadFile("out.txt"), "abc\r\nabcx\r\n");
}

// File_Write and File_Close take only files File_Open handed out and that
// are still open: a second Close, a Write after Close or another library's
// handle is a script error naming the call, and nothing is freed twice.
TEST_F(FSLibrary, FileHandlesThatAreNoOpenFilesAreScriptErrors)
{
    struct Case
    {
        char const* text;
        char const* function;
    };
    // The VARRAY case catches the error first so that it can delete the array, then raises it
    // again with level 0, which adds no position to the message.
    const Case cases[] = {
        {"local f = FS.File_Open(Dir .. 'a.txt') FS.File_Close(f) FS.File_Close(f)", "FS.File_Close"},
        {"local f = FS.File_Open(Dir .. 'b.txt') FS.File_Close(f) FS.File_Write(f, 'late')", "FS.File_Write"},
        {"local a = VARRAY.Create() local ok, e = pcall(FS.File_Close, a) VARRAY.Delete(a) error(e, 0)",
         "FS.File_Close"},
        {"FS.File_Close('out.txt')", "FS.File_Close"},
    };
    for (const Case& c : cases)
    {
        // Alerts pile up over the cases, so each one is measured against the count before it and
        // must add exactly one.
        const size_t before = Alerts().size();
        GScript.DoBuffer(c.text, "test");
        ASSERT_EQ(before + 1, Alerts().size()) << c.text;
        EXPECT_NE(std::string::npos, Alerts().back().find(c.function)) << Alerts().back();
    }
    EXPECT_EQ("", ReadFile("b.txt")) << "nothing written after the close";
}

TEST_F(FSLibrary, DeleteFilesKeepsFolders)
{
    WriteFile("one.dat", "1");
    WriteFile("two", "2");
    fs::create_directory(m_temp + "keep");
    std::ofstream(m_temp + "keep/inner.dat") << "x";
    // "two" has no extension and must go as well, while inner.dat shows that the deletion does not
    // descend into folders.
    Run("FS.DeleteFiles(Dir)");
    EXPECT_FALSE(fs::exists(m_temp + "one.dat"));
    EXPECT_FALSE(fs::exists(m_temp + "two"));
    EXPECT_TRUE(fs::exists(m_temp + "keep/inner.dat"));
}

TEST_F(FSLibrary, Folders)
{
    // The result is nonzero only when the call made the folder; one that already exists gives 0.
    Run("Made = FS.CreateDirectory(Dir .. 'new'); Again = FS.CreateDirectory(Dir .. 'new')");
    EXPECT_NE(GlobalNumber("Made"), 0);
    EXPECT_EQ(GlobalNumber("Again"), 0);
    EXPECT_TRUE(fs::is_directory(m_temp + "new"));
    Run("FS.RemoveDirectory(Dir .. 'new')");
    EXPECT_FALSE(fs::exists(m_temp + "new"));
}

TEST_F(FSLibrary, PacksRegisterAndCheck)
{
    fs::create_directory(m_temp + "src");
    std::ofstream(m_temp + "src/entry.txt") << "packed";
    // The entry is visible under mounted/ only between RegisterPack and UnregisterPack. A failed
    // RegisterPack gives a null light user data, which Lua counts as true, so a script has to
    // compare ToNumber of it with 0 to notice the failure.
    Run(R"(
        FS.CreatePack(Dir .. 'p.pak', Dir .. 'src', false)
        Good = FS.CheckPack(Dir .. 'p.pak', Dir .. 'mounted/')
        Bad = FS.CheckPack(Dir .. 'missing.pak', Dir .. 'mounted2/')
        local pack = FS.RegisterPack(Dir .. 'p.pak', Dir .. 'mounted/')
        Inside = FS.File_Exist(Dir .. 'mounted/entry.txt')
        FS.UnregisterPack(pack)
        After = FS.File_Exist(Dir .. 'mounted/entry.txt')
        Null = FS.RegisterPack(Dir .. 'missing.pak', Dir .. 'mounted3/')
        NullIsTrue = Null and true
        NullAddress = ToNumber(Null)
    )");
    EXPECT_TRUE(GlobalBool("Good"));
    EXPECT_FALSE(GlobalBool("Bad"));
    EXPECT_TRUE(GlobalBool("Inside"));
    EXPECT_FALSE(GlobalBool("After"));
    EXPECT_TRUE(GlobalBool("NullIsTrue")) << "a null light user data is still a value";
    EXPECT_EQ(GlobalNumber("NullAddress"), 0);
}

TEST_F(FSLibrary, BaseObjLinesAreDataNotCode)
{
    // The value holds ]] and a call to os.exit. If the line were run as code inside long brackets,
    // the string would end early and the exit would take the test process down.
    WriteFile("obj.txt", "-- header\nModel = 'x'\nBaseObj = \"Crate ]] os.exit(7) --[[\"\nLater = 1\n");
    Run("FS.GetBaseObjInfo(Dir .. 'obj.txt')");
    EXPECT_EQ(GlobalString("BaseObj"), "Crate ]] os.exit(7) --[[");
    EXPECT_EQ(GlobalString("Model"), "<nil>") << "only the BaseObj line is read";
    Run("FS.GetBaseObjInfo(Dir .. 'no such file')");

    // A single literal is accepted: a quoted or long string, a decimal number, true or nil. Calls,
    // concatenation, a second statement and the hexadecimal form 0x1p4 are refused.
    struct Case
    {
        char const* line;
        char const* expected; // BaseObj afterwards as text, null: refused
    } const cases[] = {
        {"BaseObj = 'Barrel'", "Barrel"},
        {"  BaseObj=\"tab\\tbed\" ; -- note", "tab\tbed"},
        {"BaseObj = [[long ' \" text]]", "long ' \" text"},
        {"BaseObj = 12.5", "12.5"},
        {"BaseObj = -3", "-3"},
        {"BaseObj = true", "true"},
        {"BaseObj = nil", "nil"},
        {"Obj.BaseObj = 'nested'", "nested"},
        {"BaseObj = os.exit(3)", nullptr},
        {"BaseObj = 'a' .. 'b'", nullptr},
        {"BaseObj = 'unterminated", nullptr},
        {"BaseObj = 'x'; os.exit(4)", nullptr},
        {"function BaseObj() end", nullptr},
        {"BaseObj = 0x1p4", nullptr},
        {"BaseObj = \"\\300\"", nullptr},
    };
    for (auto const& c : cases)
    {
        Alerts().clear();
        // Fresh values for every case: 'before' reveals a refused line that assigned anyway, and
        // the new Obj drops the field set by the nested case, which would otherwise win in the
        // "or" below.
        Run("BaseObj = 'before'; Obj = {}");
        bool ok = AssignBaseObjLine(GScript, c.line);
        EXPECT_EQ(ok, c.expected != nullptr) << c.line;
        // After the nil case both operands are nil and the text is "nil", which differs from the
        // "before" of a refused line.
        Run("Shown = tostring(Obj.BaseObj or BaseObj)");
        EXPECT_EQ(GlobalString("Shown"), c.expected ? c.expected : "before") << c.line;
        EXPECT_EQ(Alerts().size(), c.expected ? 0u : 1u) << c.line;
    }
}

/*
 * Checks a crash reporter that keeps a fixed-size stack of name pointers and, on ErrorMessageBox,
 * writes them to crash.log in the working folder and shows them in a message box. The stack, the
 * working folder and the message box mode are shared by the whole process, so the fixture sets
 * them before each test and resets them afterwards. A test pushes names, calls RunBox, and
 * compares the log file and the captured stderr text byte for byte.
 */
#include "Core/System/StackTracer.h"

#include "Platform/Window/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Runs each test in a fresh temporary working folder with an empty name stack.
class StackTracerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/stacktracer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
        // Setting the count to zero is enough to empty the stack; old pointers may stay in
        // NameStack.
        StackTracer::Count = 0;
        // RunBox relies on this mode, as it expects the text of the box on stderr.
        SetMessageBoxServerProcess(true);
    }
    void TearDown() override
    {
        StackTracer::Count = 0;
        SetMessageBoxServerProcess(false);
        // The working folder has to be left before it is deleted.
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }
    static std::string ReadFile(fs::path const& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs ErrorMessageBox and returns what the box showed on stderr.
    static std::string RunBox()
    {
        // The capture must begin before the box is shown, and GetCapturedStderr ends it again, so
        // the two calls belong together.
        testing::internal::CaptureStderr();
        StackTracer::ErrorMessageBox();
        return testing::internal::GetCapturedStderr();
    }

    fs::path m_dir;
    fs::path m_oldDir;
};

TEST_F(StackTracerTest, NamesAreWrittenNewestFirst)
{
    StackTracer::Push("A");
    StackTracer::Push("B");
    std::string box = RunBox();
    // Each name is followed by ": ", the last one too. The log puts a blank line after the header,
    // where the box has only ": ".
    EXPECT_EQ(ReadFile("crash.log"), "SHIT HIT THE FAN\n\nB: A: \n");
    EXPECT_EQ(box, "SHIT HIT THE FAN: B: A: \n");
}

TEST_F(StackTracerTest, EmptyStackWritesHeaderOnly)
{
    std::string box = RunBox();
    EXPECT_EQ(ReadFile("crash.log"), "SHIT HIT THE FAN\n\n\n");
    EXPECT_EQ(box, "SHIT HIT THE FAN: \n");
}

TEST_F(StackTracerTest, NamesAreNotFormatStrings)
{
    // If the name were used as a format, %s and %n would make printf use arguments that were not
    // passed.
    StackTracer::Push("%s%n%d");
    RunBox();
    EXPECT_EQ(ReadFile("crash.log"), "SHIT HIT THE FAN\n\n%s%n%d: \n");
}

TEST_F(StackTracerTest, PushBeyondCapacityIsIgnored)
{
    static char const* const first = "first";
    static char const* const extra = "extra";
    for (int i = 0; i < StackTracer::MaxNames; ++i)
        StackTracer::Push(first);
    StackTracer::Push(extra);
    EXPECT_EQ(StackTracer::Count, StackTracer::MaxNames);
    // Compares addresses, not text: the last slot still holds the earlier pointer, so the extra
    // name was dropped and did not replace it.
    EXPECT_EQ(StackTracer::NameStack[StackTracer::MaxNames - 1], first);
}

TEST_F(StackTracerTest, TextIsLimitedAndNamesThatDoNotFitAreLeftOut)
{
    // Three names of 2000 characters: two fit in 4095 characters (4004), the
    // third (oldest) does not; the short oldest-but-one still does.
    static std::string const big1(2000, 'x');
    static std::string const big2(2000, 'y');
    static std::string const big3(2000, 'z');
    // Pushed first, so it is looked at last. After 4004 characters 91 are left: too few for the
    // 2002 of big3, enough for the 3 of "s: ". A name that does not fit is therefore skipped
    // without ending the list.
    StackTracer::Push("s");
    StackTracer::Push(big3.c_str());
    StackTracer::Push(big2.c_str());
    StackTracer::Push(big1.c_str());
    RunBox();
    std::string log = ReadFile("crash.log");
    EXPECT_EQ(log, "SHIT HIT THE FAN\n\n" + big1 + ": " + big2 + ": s: \n");
}

TEST_F(StackTracerTest, BoxIsShownWhenLogCannotBeWritten)
{
    // A folder of the same name makes opening the log for writing fail.
    fs::create_directory("crash.log");
    StackTracer::Push("A");
    EXPECT_EQ(RunBox(), "SHIT HIT THE FAN: A: \n");
    EXPECT_TRUE(fs::is_directory("crash.log"));
}
} // namespace

// The server console's editing rules on an 80 x 24 screen, without curses:
// the screen functions are replaced by a fixed size here, the rules are the
// program's own (Server/Console.cpp is compiled into this test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Platform/Window/MessageBox.h"
#include "Server/Console.cpp"

namespace
{
// Feeds key codes and texts to the server console and checks the line, cursor, window and lists it
// keeps. Most checks go through Screen::Key, which passes a code to HandleKey and then calls
// FitVisible, as the shown text is brought up to date there. Hooks adds the script host, for keys
// that end in a call to a Lua function. TrackedBuffers works in a temporary folder, so that the
// memory log written on a damaged block can be read back. The tests look straight into the
// console's fields, whose numbers depend on this width of 79.
int gWidth = 79;
} // namespace

// Console.cpp is compiled into this same unit, so these bodies can stand only as long as it leaves
// the functions undefined.
void CursConsole::Init() {}
void CursConsole::Shutdown() {}
int CursConsole::Width() const { return gWidth; }
int CursConsole::Rows() const { return 24; }
bool CursConsole::Update() { return true; }
void CursConsole::Draw() {}

namespace
{
// The length is asked first, so an empty String becomes an empty std::string without its character
// pointer being used.
std::string S(String const& s) { return s.Len() ? std::string(s.AsChar()) : std::string(); }

// Starting at from continues the same running alphabet, so Letters(79, 21) is exactly what a
// window of 79 shows of Letters(100) from position 21. Letters(3, 25) is "ZAB".
std::string Letters(int n, int from = 0)
{
    std::string out;
    for (int i = from; i < from + n; ++i)
        out += char('A' + i % 26);
    return out;
}

struct Screen : ::testing::Test
{
    void SetUp() override
    {
        gWidth = 79;
        // Message lines go to standard output in this mode; keep the test
        // output readable.
        std::fflush(stdout);
        // A copy of the real standard output is kept so that TearDown can put it back. The flush
        // before it sends out older text while the real output is still connected.
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    void TearDown() override
    {
        // Flushed while output still goes to /dev/null; otherwise the console's buffered lines
        // would appear once the real output is back.
        std::fflush(stdout);
        if (saved >= 0)
        {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
    void Type(CursConsole& c, std::string const& text)
    {
        // Through unsigned char, a byte above 127 stays a positive key code where char is signed.
        for (char ch : text)
            Key(c, static_cast<unsigned char>(ch));
    }
    // FitVisible must follow each key before windowStart and visible are read.
    void Key(CursConsole& c, int code)
    {
        c.HandleKey(code);
        c.FitVisible();
    }
    // Stays -1 when no copy could be made, and TearDown then leaves standard output as it is.
    int saved = -1;
};

TEST_F(Screen, UpWithEmptyHistoryChangesNothing)
{
    CursConsole c;
    Type(c, "abc");
    Key(c, KEY_UP);
    EXPECT_EQ(S(c.line), "abc");
    EXPECT_EQ(c.history.Size(), 0);
    EXPECT_EQ(c.historyIndex, -1);
}

TEST_F(Screen, EnteringAnEmptyLineAddsNothing)
{
    CursConsole c;
    Type(c, "one");
    Key(c, 10);
    Key(c, KEY_UP);
    ASSERT_EQ(c.historyIndex, 0);
    Key(c, KEY_DOWN);
    // Up and Down have moved through the history by now, so the index is noted here to show that
    // Enter on an empty line does not reset it.
    const int index = c.historyIndex;
    const int lines = c.lines.Size();
    c.line = String("");
    c.cursor = 0;
    Key(c, 10);
    EXPECT_EQ(c.lines.Size(), lines);
    EXPECT_EQ(c.historyIndex, index);
    // The first Enter left "one" waiting and nothing has executed it; the empty line must not
    // overwrite it.
    EXPECT_EQ(S(c.pending), "one");
}

// A text is cut into pieces of 79 characters, each piece is split at its line breaks, and empty
// parts are dropped. Fifty letters, a break and fifty more are 101 characters: the first piece
// holds 50 letters, the break and 28 letters, and the second the last 22. That makes three lines.
TEST_F(Screen, MessageTextsAreSplitAtTheWidthAndAtLineBreaks)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> lines;
    } const cases[] = {
        {Letters(200), {Letters(79), Letters(79, 79), Letters(42, 158)}},
        {"first\nsecond\nthird", {"first", "second", "third"}},
        {"\n", {}},
        {"", {}},
        {Letters(79), {Letters(79)}},
        // The width is cut first, a line break counting as a character.
        {Letters(50) + "\n" + Letters(50, 50), {Letters(50), Letters(28, 50), Letters(22, 78)}},
        {Letters(79) + "\n" + Letters(5, 79), {Letters(79), Letters(5, 79)}},
        {"a\n\nb", {"a", "b"}},
    };
    for (auto const& k : cases)
    {
        CursConsole c;
        c.AddLine(String(k.text.c_str()));
        // Stops the test on a wrong count, so the loop below cannot index past the shorter list.
        ASSERT_EQ(c.lines.Size(), int(k.lines.size())) << k.text;
        for (int i = 0; i < c.lines.Size(); ++i)
            EXPECT_EQ(S(c.lines[i]), k.lines[i]) << k.text;
    }
}

TEST_F(Screen, ListsDropTheirOldestPastTheLimits)
{
    CursConsole c;
    for (int i = 0; i < 101; ++i)
        c.AddLine(String(std::to_string(i).c_str()));
    ASSERT_EQ(c.lines.Size(), 100);
    EXPECT_EQ(S(c.lines[0]), "1");
    for (int i = 0; i < 201; ++i)
        c.AddHistory(String(("h" + std::to_string(i)).c_str()));
    ASSERT_EQ(c.history.Size(), 200);
    EXPECT_EQ(S(c.history[0]), "h1");
    // The history holds 200 entries; h0 was dropped, which moves h200 to index 199.
    EXPECT_EQ(S(c.history[199]), "h200");
}

// An empty entry lasts only until the next one is added, so three additions leave two entries.
TEST_F(Screen, AnEmptyNewestHistoryEntryIsReplaced)
{
    CursConsole c;
    c.AddHistory(String("a"));
    c.AddHistory(String(""));
    c.AddHistory(String("b"));
    ASSERT_EQ(c.history.Size(), 2);
    EXPECT_EQ(S(c.history[1]), "b");
}

TEST_F(Screen, ReplacedLineShowsItsEndWithTheCursorThere)
{
    CursConsole c;
    Type(c, Letters(100));
    // The cursor stands after the last letter, at 100, and the window ends there: 100 - 79 = 21.
    ASSERT_EQ(c.windowStart, 21);
    // SetCurrText is called directly, without Key, so it has to refit the window itself.
    c.SetCurrText(String("short"));
    EXPECT_EQ(S(c.visible), "short");
    EXPECT_EQ(c.windowStart, 0);
    EXPECT_EQ(c.cursor, 5);
    c.SetCurrText(String(Letters(120).c_str()));
    EXPECT_EQ(c.cursor, 120);
    // Coming from a window at 0, the new start is 52 and not 120 - 79 = 41, so 68 letters show and
    // 11 columns stay free behind them.
    EXPECT_EQ(S(c.visible), Letters(68, 52));
    EXPECT_LE(c.cursor - c.windowStart, 79);
}

TEST_F(Screen, BackspaceAtTheWindowStartPullsTheWindowBack)
{
    CursConsole c;
    Type(c, Letters(100));
    ASSERT_EQ(c.windowStart, 21);
    // 79 steps left bring the cursor from 100 to 21, the first shown column, without moving the
    // window.
    for (int i = 0; i < 79; ++i)
        Key(c, KEY_LEFT);
    ASSERT_EQ(c.cursor, 21);
    ASSERT_EQ(c.windowStart, 21);
    // The cursor lands before the window: the window follows it, and the
    // shown text is the line as it is after the deletion.
    Key(c, 8);
    EXPECT_EQ(c.cursor, 20);
    EXPECT_EQ(c.windowStart, 20);
    // The letter at position 20 is gone, which leaves 20 + 79 = 99 letters. From the new window
    // start 20, all of the second part is shown.
    EXPECT_EQ(S(c.line), Letters(20) + Letters(79, 21));
    EXPECT_EQ(S(c.visible), Letters(79, 21));
}

TEST_F(Screen, DeleteAtTheCursorShowsTheLineAfterTheDeletion)
{
    CursConsole c;
    Type(c, Letters(100));
    for (int i = 0; i < 100; ++i)
        Key(c, KEY_LEFT);
    ASSERT_EQ(c.windowStart, 0);
    Key(c, KEY_DC);
    // With the cursor at 0, Delete takes the first letter, so the remaining 99 start at letter 1.
    EXPECT_EQ(S(c.line), Letters(99, 1));
    EXPECT_EQ(S(c.visible), Letters(79, 1));
    // Once the line fits the width again the whole line shows from 0.
    for (int i = 0; i < 20; ++i)
        Key(c, KEY_DC);
    // Twenty more deletions leave 99 - 20 = 79 letters, exactly the width.
    EXPECT_EQ(S(c.visible), Letters(79, 21));
    EXPECT_EQ(c.windowStart, 0);
}

TEST_F(Screen, BackspaceAtTheEndOfALongLineKeepsTheEndInView)
{
    CursConsole c;
    Type(c, Letters(100));
    // Code 127 works as a backspace just as code 8 does. The line shrinks to 99 and the window
    // start follows to 99 - 79 = 20.
    Key(c, 127);
    EXPECT_EQ(S(c.line), Letters(99));
    EXPECT_EQ(c.windowStart, 20);
    EXPECT_EQ(S(c.visible), Letters(79, 20));
}

TEST_F(Screen, PagingStopsAtTheOldestPageAndTheNewest)
{
    CursConsole c;
    for (int i = 0; i < 60; ++i)
        c.AddLine(String(std::to_string(i).c_str()));
    Key(c, KEY_PPAGE);
    // Paging moves by the 24 rows of the screen and the newest position is 1, so one page back is
    // 25.
    EXPECT_EQ(c.scroll, 25);
    Key(c, KEY_PPAGE);
    EXPECT_EQ(c.scroll, 36); // 60 - 24: no further back
    Key(c, KEY_NPAGE);
    EXPECT_EQ(c.scroll, 12);
    Key(c, KEY_NPAGE);
    // A full page down from 12 would give -12; the scroll is held at 1, its lowest value.
    EXPECT_EQ(c.scroll, 1);
}

// Takes the script host's error text and prints it between "ALERT<" and ">", so that a death test
// can match the whole message on standard error. It returns no values to Lua.
int PrintAlert(lua_State* L)
{
    std::fprintf(stderr, "ALERT<%s>\n", lua_tostring(L, 1));
    return 0;
}

// Tab and an entered line go to the scripts' hooks; a hook the scripts do
// not define is a script error, which ends the server.
struct Hooks : Screen
{
    void SetUp() override
    {
        Screen::SetUp();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", PrintAlert);
    }
    void TearDown() override
    {
        GScript.Release();
        Screen::TearDown();
    }
    std::string Global(char const* name)
    {
        const ScriptObject v = GScript.Globals()[name];
        return v.IsString() ? v.GetString() : "<none>";
    }
};

TEST_F(Hooks, TabAndEnterHandTheLineToTheScripts)
{
    GScript.DoString("function Hud_OnConsoleTab(t) Tabbed = t end function Hud_OnConsoleCommand(t) Entered = t end");
    CursConsole c;
    Type(c, "sta");
    // Tab calls its hook at once, while Enter below just stores the line until ExecutePending.
    Key(c, 9);
    EXPECT_EQ("sta", Global("Tabbed"));
    Key(c, 10);
    EXPECT_EQ("<none>", Global("Entered")) << "the command waits for ExecutePending";
    c.ExecutePending();
    EXPECT_EQ("sta", Global("Entered"));
}

using HooksDeathTest = Hooks;

TEST_F(HooksDeathTest, AMissingHookIsAScriptErrorNamingIt)
{
    // In this style the child process starts the test program afresh instead of going on from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CursConsole c;
    Type(c, "sta");
    EXPECT_EXIT(Key(c, 9), testing::ExitedWithCode(1),
                "ALERT<the scripts do not define the function \"Hud_OnConsoleTab\">");
    // The tab ended a child process and not this one, so the console here still holds "sta". Enter
    // needs no child because it does not call the hook yet.
    Key(c, 10);
    EXPECT_EXIT(c.ExecutePending(), testing::ExitedWithCode(1),
                "ALERT<the scripts do not define the function \"Hud_OnConsoleCommand\">");
}

// The character after a "#" is dropped whatever it is, so in "##x" the second "#" goes with the
// first and x remains. A "#" at the very end is dropped alone, and a null text gives an empty
// string.
TEST(ColorCodes, AreStrippedWithTheirFollowingCharacter)
{
    EXPECT_EQ(S(StripColorCodes("#1Red#2Blue")), "RedBlue");
    EXPECT_EQ(S(StripColorCodes("abc#")), "abc");
    EXPECT_EQ(S(StripColorCodes("##x")), "x");
    EXPECT_EQ(S(StripColorCodes(nullptr)), "");
}

// The console's lists keep their text in tracked blocks: guard words on both
// sides, a fault at the first damaged guard, the owner named in memory.log.
struct TrackedBuffers : Screen
{
    void SetUp() override
    {
        Screen::SetUp();
        // The fault is checked in a forked child that keeps this folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        SetMessageBoxServerProcess(true);
        previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "consolememXXXXXX").string();
        // Needs writable text, since mkdtemp puts the chosen name in place of the X characters.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The log is looked for in this folder, so the console has to run with it as the working
        // directory.
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        Screen::TearDown();
    }
    // A log that does not exist reads as an empty string, so a search in it simply finds nothing.
    std::string Log() const
    {
        std::ifstream in(dir / "memory.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static uint32_t Word(char const* at)
    {
        uint32_t w;
        // Copied byte by byte because the guard behind a text may start at any address: after
        // "hello" and its final zero it begins 6 bytes in.
        std::memcpy(&w, at, sizeof(w));
        return w;
    }
    // Four guard words, 16 bytes, lie directly before the text, and four more follow its final
    // zero. This holds only if the block is exactly len + 1 bytes long, so the check also proves
    // the block's size.
    static void ExpectGuards(char const* text, int len)
    {
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Word(text - 16 + 4 * i), 0xBAADF00Du) << "prefix word " << i;
            EXPECT_EQ(Word(text + len + 1 + 4 * i), 0xDEADC0DEu) << "postfix word " << i;
        }
    }
    std::filesystem::path previous;
    std::filesystem::path dir;
};

TEST_F(TrackedBuffers, MessageLinesAndHistorySitBetweenGuardWords)
{
    CursConsole c;
    c.AddLine(String("hello"));
    c.AddHistory(String("a"));
    c.AddHistory(String(""));
    c.AddHistory(String("longer entry")); // takes the empty entry's block
    ASSERT_EQ(c.lines.Size(), 1);
    ASSERT_EQ(c.history.Size(), 2);
    ExpectGuards(c.lines.Text(0), 5);
    ExpectGuards(c.history.Text(0), 1);
    // The block taken over from the empty entry held a single byte; its rear guard must now lie
    // behind 12 letters and a zero.
    ExpectGuards(c.history.Text(1), 12);
    EXPECT_EQ(S(c.history[1]), "longer entry");
    EXPECT_FALSE(std::filesystem::exists(dir / "memory.log"));
}

TEST_F(TrackedBuffers, ADamagedGuardStopsTheServerAndTheLogNamesTheConsoleAsOwner)
{
    struct Case
    {
        char const* what;
        std::function<void(CursConsole&)> damage;
        // The box text is matched against the child's standard error, the finding and the owner
        // against memory.log.
        char const* box;
        char const* finding;
        char const* owner;
    };
    const Case cases[] = {
        {"a write past a message line, found when the line is dropped",
         [](CursConsole& c)
         {
             c.AddLine(String("abc"));
             // "abc" and its zero fill bytes 0 to 3, so byte 4 is the first of the rear guard.
             const_cast<char*>(c.lines.Text(0))[4] = 'x';
             // With "abc" already there, lineLimit more lines are one too many, so the oldest is
             // dropped and its damaged guard is found.
             for (int i = 0; i < c.lineLimit; ++i)
                 c.AddLine(String("more"));
         },
         "Memory Assert Failed!: 12", "because of an overrun:", "::ConsoleLines::Add"},
        {"a write before the empty history entry, found when a command takes it",
         [](CursConsole& c)
         {
             c.AddHistory(String("a"));
             c.AddHistory(String(""));
             // The byte just before the text is the last one of the front guard. The next
             // AddHistory takes over this empty entry and finds the damage.
             const_cast<char*>(c.history.Text(1))[-1] = 'x';
             c.AddHistory(String("b"));
         },
         "Memory Assert Failed!: 5", "because of an underrun:", "::ConsoleLines::Add"},
    };
    for (Case const& k : cases)
    {
        // Each case must read its own log and not the one left by the case before.
        std::filesystem::remove(dir / "memory.log");
        // The console lives and dies in the child process; the parent shares the folder and reads
        // the log the child left there.
        EXPECT_EXIT(
            {
                CursConsole c;
                k.damage(c);
            },
            ::testing::KilledBySignal(SIGTRAP), k.box)
            << k.what;
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("[!] A memory allocation unit was corrupt ") + k.finding), std::string::npos)
            << k.what << "\n" << log;
        const size_t owner = log.find("[I]   Owner             : ConsoleLines.h(");
        ASSERT_NE(owner, std::string::npos) << k.what << "\n" << log;
        // The search starts at the owner entry, so the name cannot be matched by text earlier in
        // the log.
        EXPECT_NE(log.find(k.owner, owner), std::string::npos) << k.what << "\n" << log;
    }
}
} // namespace

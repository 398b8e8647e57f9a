/*
 * Exercises the editor's text rules on plain strings and numbers, with no window, server or script
 * host running. What would depend on the machine is handed in by the test: a predicate says which
 * files or names exist, and lists give the levels, network addresses and resolutions. Several
 * tests walk a table of cases, pairing an input with the verdict and the exact text, or the start
 * of it, that the user would get. For the checks that return their reason as a string, an empty
 * string means accepted. The tests share no objects, so they can run in any order; the log buffer
 * is the one piece with state, and its test depends on the order of its calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Editor/EditorText.h"

using namespace EditorText;

namespace
{
auto Exists(std::set<std::string> files)
{
    // The set is captured by value because the parameter is gone once this returns, while the
    // predicate is called later.
    return [files](std::string const& f) { return files.count(f) > 0; };
}
} // namespace

// A quoted chunk name is taken as it stands, while the plain form gets a dot put in front, so
// "x.lua:7: y" leads to the file ".x.lua" and line "7".
TEST(ScriptErrorLocation, ReadsBothMessageFormsAndRefusesTheRest)
{
    // The predicate is asked about the finished name, so the second file is listed with its
    // leading dot; listed as "x.lua" it would not be found.
    const auto exists = Exists({"../Data/LScripts/Main/Cfg.lua", ".x.lua"});
    struct Case
    {
        std::string message;
        bool found;
        // Compared only in rows that are found. In the refused rows they just show which parts the
        // message would split into.
        std::string file, line;
    } const cases[] = {
        {"[string \"../Data/LScripts/Main/Cfg.lua\"]:123: x", true, "../Data/LScripts/Main/Cfg.lua", "123"},
        {"x.lua:7: y", true, ".x.lua", "7"},
        {":7: y", false, "", ""},                          // begins with its separator
        {"no colon at all", false, "", ""},                // names no file
        {"x.lua:seven: y", false, ".x.lua", "seven"},     // the line is no number
        {"x.lua:7;rm -rf /: y", false, ".x.lua", "7;rm -rf /"},
        {"missing.lua:3: y", false, ".missing.lua", "3"}, // no such file
        {"[s\"]:1: y", false, "", ""},                     // chunk name shorter than its prefix
    };
    for (Case const& c : cases)
    {
        const ScriptLocation at = LocateScriptError(c.message, exists);
        EXPECT_EQ(at.found, c.found) << c.message;
        // A refusal must carry a reason, since file and line are of no use to the caller then.
        if (c.found)
        {
            EXPECT_EQ(at.file, c.file) << c.message;
            EXPECT_EQ(at.line, c.line) << c.message;
            // File and line each travel inside an argument of their own, joined to their option.
            // That is why the line must be wholly numeric: "7;rm -rf /" is refused before it gets
            // here.
            EXPECT_EQ(ScriptEditorArguments(at),
                      (std::vector<std::string>{"scite", "-open:" + c.file, "-goto:" + c.line}));
        }
        else
            EXPECT_FALSE(at.why.empty()) << c.message;
    }
}

// The range is read out of the label itself: a square bracket includes its bound, a round one
// excludes it, and "inf" or "~" leaves a side open. So 10 fails "[0, 10)" while 5 passes "(-inf,
// 5]". The text before the bracket names the value in the message, with "Value" standing in when
// there is none. A range closed on both sides is quoted whole, a half-open-ended one is put into
// words, and a label without a readable range accepts the number.
TEST(RangeLabel, ValidatesAndWordsTheRefusal)
{
    struct Case
    {
        double x;
        std::string label;
        bool valid;
        std::string message;
    } const cases[] = {
        {10, "Speed [0, 10)", false, "Speed is out of range. The valid value range is [0, 10)."},
        {0, "Speed [0, 10)", true, ""},
        {5, "(-inf, 5]", true, ""},
        {6, "(-inf, 5]", false, "Value is out of range. The value should be less than or equal to 5"},
        {-1e30, "(-inf,inf)", true, ""},
        {1e30, "(-~,~)", true, ""},
        {2, "Size (2, ~)", false, "Size is out of range. The value should be greater than 2"},
        {2, "Size [2, inf)", true, ""},
        {3, "no brackets here", true, ""},
        {3, "odd ] order [ , (", true, ""}, // closing bracket before the comma: no range
    };
    for (Case const& c : cases)
    {
        // Fresh for each row, so a text left by an earlier refusal cannot show up under an
        // accepted value.
        std::string message;
        EXPECT_EQ(CheckRangeLabel(c.x, c.label, message), c.valid) << c.label << " " << c.x;
        EXPECT_EQ(message, c.message) << c.label << " " << c.x;
    }
}

TEST(NumberField, ReadsLeadingNumberAndRefusesNotFinite)
{
    float v = 1;
    EXPECT_EQ(ReadNumberField("  \t2.5abc", v), NumberRead::Number);
    EXPECT_FLOAT_EQ(v, 2.5f);
    // Text with no leading number counts as zero and is not refused. The variable still holds 2.5
    // from the read above, so the 0 shows that it was really written.
    EXPECT_EQ(ReadNumberField("abc", v), NumberRead::Number);
    EXPECT_EQ(v, 0.0f);
    // "1e999" is spelled as an ordinary number but is too large even for a double, so it has to be
    // caught by its converted value and not by its spelling.
    for (char const* bad : {"nan", "inf", "-INF", " infinity", "1e999"})
        EXPECT_EQ(ReadNumberField(bad, v), NumberRead::NotFinite) << bad;
}

// A name starts with an ASCII letter or underscore and goes on with letters, digits or
// underscores.
TEST(ScriptNames, KeepTheFirstCharacterTestAndCheckTheWholeName)
{
    for (char const* good : {"_x", "Level1", "a_b_c", "Z"})
        EXPECT_TRUE(IsValidScriptName(good)) << good;
    // "a'b" and "x')os.exit()--" begin with a good letter, so a test of the first character alone
    // would let them through into script text. The last entry is UTF-8 for accented letters, whose
    // bytes are refused too.
    for (char const* bad : {"", "1x", "a'b", " x", "[x", "{x", "x y", "x')os.exit()--", "\xc3\xa9t\xc3\xa9"})
        EXPECT_FALSE(IsValidScriptName(bad)) << bad;
    // The name check does not trim: " x" is refused above, so blanks typed around a name have to
    // be removed first.
    EXPECT_EQ(Trim("  name \t"), "name");
}

TEST(EditorOptions, ReadsTheOptionsOfTheCommandLine)
{
    EditorOptions o = ReadEditorOptions("-cfg my.ini");
    EXPECT_EQ(o.configFile, "my.ini");
    EXPECT_FALSE(o.dedicated);
    // A value without the expected extension is ignored and the default stays; the same goes for a
    // scripts pack that does not end in ".pak".
    o = ReadEditorOptions("-cfg my.txt");
    EXPECT_EQ(o.configFile, "config.ini");
    o = ReadEditorOptions("-lscripts other.pak -dedicated -start");
    EXPECT_EQ(o.scriptsPack, "other.pak");
    EXPECT_TRUE(o.dedicated);
    EXPECT_TRUE(o.start);
    EXPECT_EQ(ReadEditorOptions("-lscripts other").scriptsPack, "lscripts.pak");
    // The script takes the rest of the line with its inner blanks and quotes untouched, so options
    // that should count must stand before it.
    o = ReadEditorOptions("-script io.write( 'a b' )");
    EXPECT_TRUE(o.hasScript);
    EXPECT_EQ(o.script, "io.write( 'a b' )");
    EXPECT_EQ(ReadEditorOptions("-script").script, "");
    // The option has to be a word of its own; "-cfg.ini" is not "-cfg" followed by a value.
    EXPECT_EQ(ReadEditorOptions("-cfg.ini").configFile, "config.ini");
    char const* argv[] = {"KilnEditor", "-script", "x = 1"};
    // The program's own name is left out and the rest joined with single blanks, which gives the
    // single line that ReadEditorOptions takes.
    EXPECT_EQ(JoinArguments(3, argv), "-script x = 1");
}

TEST(ServerCommandLine, TakesOnlyExistingLevelsAndKnownInterfaces)
{
    const std::vector<std::string> levels = {"DM_Sacred", "DM_Other"};
    const std::vector<std::string> addresses = {"127.0.0.1", "10.1.2.3"};
    std::string line, why;
    ServerStart s;
    s.firstMap = "DM_Sacred";
    // A local server gets "+private" and no interface part. The port is not set here, so 3455 is
    // the default of ServerStart.
    s.local = true;
    ASSERT_TRUE(BuildServerCommandLine(s, levels, addresses, line, why));
    EXPECT_EQ(line, "+dedicatedserver +map DM_Sacred +port 3455 +private");
    s.local = false;
    s.networkInterface = "10.1.2.3";
    s.port = 4000;
    ASSERT_TRUE(BuildServerCommandLine(s, levels, addresses, line, why));
    EXPECT_EQ(line, "+dedicatedserver +map DM_Sacred +port 4000 +interface 10.1.2.3");
    s.networkInterface = "1.2.3"; // five characters or fewer: no interface part
    ASSERT_TRUE(BuildServerCommandLine(s, levels, addresses, line, why));
    EXPECT_EQ(line, "+dedicatedserver +map DM_Sacred +port 4000");
    // The map must equal a listed level as a whole. "DM_Sacred +rcon x" starts with a real level,
    // but pasted into the line it would add an option of its own.
    for (char const* refused : {"DM_Sacred +rcon x", "DM_Missing", "", "../x"})
    {
        ServerStart r;
        r.firstMap = refused;
        EXPECT_FALSE(BuildServerCommandLine(r, levels, addresses, line, why)) << refused;
        // The string still held the command of the last accepted start, so a refusal has to clear
        // it; otherwise a caller could launch the earlier server.
        EXPECT_TRUE(line.empty());
    }
    ServerStart r;
    r.firstMap = "DM_Sacred";
    // A text longer than five characters must match a listed address exactly; this one would
    // otherwise bring a second "+map" into the line.
    r.networkInterface = "192.168.9.9 +map x";
    EXPECT_FALSE(BuildServerCommandLine(r, levels, addresses, line, why));
}

TEST(ResolutionList, ConvertsBetweenEntriesAndSetting)
{
    const std::vector<std::string> entries = {"640x480", "800x600", "1024x768", "1280x720", "1280x768"};
    EXPECT_EQ(ResolutionSetting("1280x720"), "1280X720");
    EXPECT_EQ(FindResolutionEntry(entries, "1024X768"), 2);
    // An entry matches when it begins with the setting, the letter x in either case. "1280X7" fits
    // both "1280x720" and "1280x768", and the first one, index 3, wins.
    EXPECT_EQ(FindResolutionEntry(entries, "1280X7"), 3);
    EXPECT_EQ(FindResolutionEntry(entries, "999X1"), -1);
}

TEST(KeyHelpers, OverlayCycleAndDemoSpeedSteps)
{
    std::uint8_t v = 0;
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(v = NextOverlayByte(v));
    // The cycle is 0, 3, 9, 1 and back to 0, so the fifth step gives 3 again.
    EXPECT_EQ(seen, (std::vector<int>{3, 9, 1, 0, 3}));
    // 4.0 and 0.5 are the ends of the range: a step beyond either leaves the speed where it is.
    EXPECT_FLOAT_EQ(StepDemoSpeed(4.0f, true), 4.0f);
    EXPECT_FLOAT_EQ(StepDemoSpeed(0.5f, false), 0.5f);
    float s = 0.5f;
    for (int i = 0; i < 5; ++i)
        s = StepDemoSpeed(s, true);
    // Five steps cover the way from 0.5 to 1.0, a tenth each on average. At 1.0 the step depends
    // on the direction: up goes a whole 1.0 to 2.0, down goes a tenth to 0.9.
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(StepDemoSpeed(1.0f, true), 2.0f);
    EXPECT_NEAR(StepDemoSpeed(1.0f, false), 0.9f, 1e-5);
}

TEST(ProfilerLine, OneBarMarkForEachThousandBytes)
{
    // 2500 / 1000 gives two marks and the remainder is dropped; 999 gives none, but the blank
    // before the marks stays.
    EXPECT_EQ(ByteCounterLine("Bytes sent", 2500), "Bytes sent: 2500 OO\n");
    EXPECT_EQ(ByteCounterLine("Bytes received", 999), "Bytes received: 999 \n");
}

TEST(LogPendingText, ConvertsPostsOnceAndKeepsWhatArrivesDuringAFlush)
{
    LogPending p;
    // The text is kept all the same: "x" heads what is taken later.
    EXPECT_FALSE(p.Append("x", false, false)); // no window: nothing is posted
    // The result tells the caller to post a flush. The second argument asks for "\n" to become
    // "\r\n".
    EXPECT_TRUE(p.Append("a\nb", true, true));
    EXPECT_FALSE(p.Append("c", false, true)); // already posted
    const std::string taken = p.Take();
    EXPECT_EQ(taken, "xa\r\nbc");
    // Take ended the pending post, so this text asks for a new flush; if it returned false, "d"
    // could wait with no flush on its way.
    EXPECT_TRUE(p.Append("d", false, true)); // arrives while the flush runs
    // Drops just the six characters that were taken, from the front. Clearing the whole buffer
    // here would lose "d".
    p.Consume(taken.size());
    EXPECT_EQ(p.Take(), "d");
}

TEST(LogPendingText, AppendsFromManyThreadsLoseNothing)
{
    LogPending p;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&p] {
            for (int i = 0; i < 1000; ++i)
                p.Append("ab", false, true);
        });
    // All threads must have ended before the size is read, and before the buffer they hold by
    // reference goes away. The total is 4 * 1000 * 2 = 8000 characters.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(p.Size(), 8000u);
}

TEST(LogCaret, FullPositionsBeyondSixtyFourK)
{
    // The caret 65600 in a selection 100..70000 is nearer its end; taken
    // modulo 65535 it looked nearer the start.
    EXPECT_FALSE(CaretNearerStart(100, 70000, 65600));
    // The arguments are start, end and caret: 200 lies 100 from the start and 69800 from the end.
    EXPECT_TRUE(CaretNearerStart(100, 70000, 200));
    EXPECT_TRUE(CaretNearerStart(0, 10, 0));
}

TEST(NewNames, LevelAndObjectDialogsRefuseWithTheirTexts)
{
    // Serves both dialogs as the test for a name in use, so a taken name differs only in the
    // wording of its refusal.
    const auto existing = [](std::string const& n) { return n == "DM_Sacred"; };
    struct Case
    {
        std::string name, level, object;
    } const cases[] = {
        {"DM_Sacred", "Project already exist! Please change the name.", "This name is already in use."},
        {"_x", "", ""},
        {"1x", "Please enter a valid name.", "Please enter a valid name."},
        {"a'b", "Please enter a valid name.", "Please enter a valid name."},
        {"", "Please enter a valid name.", "Please enter a valid name."},
        {"[x", "Please enter a valid name.", "Please enter a valid name."},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(CheckNewLevelName(c.name, existing), c.level) << c.name;
        EXPECT_EQ(CheckNewObjectName(c.name, existing), c.object) << c.name;
    }
}

TEST(PaneHost, DraggedOffsetStaysInsideTheHost)
{
    EXPECT_EQ(ClampInnerOffset(-50, 200, 500), -50);
    // The lowest offset is host minus content plus one: 200 - 500 + 1 = -299.
    EXPECT_EQ(ClampInnerOffset(-400, 200, 500), -299); // the bottom reached
    EXPECT_EQ(ClampInnerOffset(30, 200, 500), -1);     // the top reached
    // Here the lower limit would be 200 - 100 + 1 = 101, above the upper limit of -1; the upper
    // one wins.
    EXPECT_EQ(ClampInnerOffset(-20, 200, 100), -1);    // shorter than its host
}

// The "CommandBars" section is read only when every entry is a known bar
// with what that bar keeps; the docking manager's records are checked
// field by field before the manager reads them.
// The "NormalLayout4" docking layout is read only when the docking manager
// can read every record and the engine's view stays shown in the middle.
TEST(DockingLayout, TakesTheManagersLayoutAndRefusesDamageAndAHiddenView)
{
    // The accepted form of the view: state 768 is shown and docked, dir 5 is the middle. The rows
    // below change it by one bit each, 770 (768 + 2) being hidden and 769 (768 + 1) floating.
    const std::string view = "name=views;caption=;state=768;dir=5;layer=0;row=0;pos=0;prop=100000;bestw=20;"
                             "besth=20;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1";
    const std::string objects = "name=247;caption=Game Objects;state=2099196;dir=2;layer=0;row=0;pos=0;prop=100000;"
                                "bestw=210;besth=140;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;"
                                "floath=-1";
    // The semicolon in the caption is escaped, so it must not end the field. This record also
    // leaves out the size fields, which are not required.
    const std::string output = "name=248;caption=Output\\; log;state=2099196;dir=3;layer=0;row=0;pos=0";
    // The first number in the brackets is the side, matching the dir of the three panes above; 0
    // is no side and is refused below.
    const std::string docks = "dock_size(5,0,0)=22|dock_size(2,0,0)=212|dock_size(3,0,0)=122|";
    // An empty part ends the reading, so a view that comes after "||" counts as absent.
    struct Case
    {
        char const* what;
        std::string layout;
        std::string why; // "" when taken; else the start of the refusal
    } const cases[] = {
        {"as the manager writes it", "layout2|" + view + "|" + objects + "|" + output + "|" + docks, ""},
        {"the view alone", "layout2|" + view + "|", ""},
        {"the view without a last bar", "layout2|" + objects + "|" + view, ""},
        {"no panes at all", "layout2|", "it would hide the engine's view"},
        {"the version alone", "layout2", "it would hide the engine's view"},
        {"only the Output pane", "layout2|" + output + "|" + docks, "it would hide the engine's view"},
        {"the view after an empty part", "layout2||" + view + "|", "it would hide the engine's view"},
        {"the view hidden", "layout2|name=views;state=770;dir=5;layer=0;row=0;pos=0|", "it would hide"},
        {"the view floating", "layout2|name=views;state=769;dir=5;layer=0;row=0;pos=0|", "it would take"},
        {"the view on a side", "layout2|name=views;state=768;dir=4;layer=0;row=0;pos=0|", "it would take"},
        {"another pane maximised over it",
         "layout2|" + view + "|name=248;state=" + std::to_string((1L << 16) | 4) + ";dir=3;layer=0;row=0;pos=0|",
         "it would cover the engine's view with the 248 pane"},
        {"another version", "layout1|" + view + "|", "it is not a docking layout"},
        {"plain text", "garbage", "it is not a docking layout"},
        {"an unknown field", "layout2|" + view + ";docked=1|", "the record of pane 1 has an unknown field"},
        {"a field twice", "layout2|" + view + "|" + objects + ";dir=1|", "the record of pane 2 has the field"},
        {"a side out of range", "layout2|" + view + "|name=247;state=1;dir=9;layer=0;row=0;pos=0|", "the record"},
        {"a number that is not one", "layout2|" + view + "|name=247;state=x;dir=2;layer=0;row=0;pos=0|", "the record"},
        {"a record with no place", "layout2|" + view + "|name=247;caption=Game Objects|", "the record of pane 2 has no"},
        {"a bad dock size", "layout2|" + view + "|dock_size(5,0)=22|", "it has a bad dock size"},
        {"a dock size that is not a number", "layout2|" + view + "|dock_size(2,0,0)=wide|", "it has a bad dock size"},
        {"a dock size on no side", "layout2|" + view + "|dock_size(0,0,0)=22|", "it has a bad dock size"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string why = CheckLayout(c.layout, "views");
        // The two kinds of row need separate checks: every string begins with an empty one, so the
        // prefix test alone would pass a refusal where the layout should be taken.
        if (c.why.empty())
            EXPECT_EQ("", why);
        else
            EXPECT_EQ(0u, why.rfind(c.why, 0)) << why;
    }
}

TEST(CommandBarsSection, TakesTheBarsRecordsAndRefusesDamageAndUnknownBars)
{
    // The name inside the record must equal the key of its entry. A bar can lie on side 1 or 4,
    // but the middle, dir 5, is refused for it.
    const std::string standard = "name=Standard Bar;caption=Standard Bar;state=2106108;dir=1;layer=10;row=0;pos=0;"
                                 "prop=100000;bestw=400;besth=25;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;"
                                 "floaty=-1;floatw=-1;floath=-1";
    // Ends in a semicolon, which is allowed, whereas an empty field between two others is not. The
    // negative floaty is valid as well.
    const std::string pathfinding = "name=Pathfinding Bar;caption=Pathfinding\\; Bar;state=2106109;dir=4;layer=10;"
                                    "row=1;pos=0;floatx=300;floaty=-20;floatw=200;floath=40;";
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        char const* what;
        // Key and value as stored in the section. The Standard Bar may hold a record or the older
        // "0" or "1", the Pathfinding Bar only a record, and the Status Bar only the flag.
        Entries entries;
        std::string why; // "" when taken; else the start of the refusal
    } const cases[] = {
        {"all three as the editor writes them",
         {{"Standard Bar", standard}, {"Pathfinding Bar", pathfinding}, {"Status Bar", "0"}},
         ""},
        {"the older shown flag of the Standard Bar", {{"Standard Bar", "0"}, {"Status Bar", "1"}}, ""},
        {"an empty section", {}, ""},
        {"a bar that does not exist", {{"Standard Bar", standard}, {"Menu Bar", "1"}}, "names a bar that does not"},
        {"a record under another bar's name", {{"Pathfinding Bar", standard}}, "the record of the Pathfinding Bar names"},
        {"an unknown field", {{"Standard Bar", standard + ";docked=1"}}, "the record of the Standard Bar has an unknown"},
        {"a field twice", {{"Standard Bar", standard + ";dir=2"}}, "the record of the Standard Bar has the field"},
        {"a side that is none", {{"Standard Bar", "name=Standard Bar;state=1;dir=5;layer=0;row=0;pos=0"}}, "the record"},
        {"a number that is not one", {{"Standard Bar", "name=Standard Bar;state=x;dir=1;layer=0;row=0;pos=0"}}, "the record"},
        {"a number too long for the manager",
         {{"Standard Bar", "name=Standard Bar;state=99999999999;dir=1;layer=0;row=0;pos=0"}},
         "the record"},
        {"no place", {{"Standard Bar", "name=Standard Bar;caption=Standard Bar"}}, "the record of the Standard Bar has no"},
        {"a field with no key", {{"Standard Bar", "=1;" + standard}}, "the record of the Standard Bar has a field"},
        {"an empty field inside", {{"Standard Bar", "name=Standard Bar;;state=1;dir=1;layer=0;row=0;pos=0"}}, "the record"},
        {"plain text", {{"Pathfinding Bar", "garbage"}}, "the record of the Pathfinding Bar"},
        {"a shown flag that is neither", {{"Status Bar", "yes"}}, "the Status Bar is neither"},
        {"the Pathfinding Bar as a flag", {{"Pathfinding Bar", "1"}}, "the record of the Pathfinding Bar"},
    };
    for (Case const& c : cases)
    {
        // Names the row in a failure, since several rows expect the same start of a refusal.
        SCOPED_TRACE(c.what);
        const std::string why = CheckCommandBars(c.entries);
        if (c.why.empty())
            EXPECT_EQ("", why);
        else
            EXPECT_EQ(0u, why.rfind(c.why, 0)) << why;
    }
}

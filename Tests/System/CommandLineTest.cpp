/*
 * Checks ParseEngineCommandLine, which fills two outputs from a line of switches: the fields of an
 * EngineCommandLine and a list of assignments to script tables. The main test runs once for each
 * row of kCases, which gives a line, a function that turns a default EngineCommandLine into the
 * wanted one, and the wanted assignments in order. ExpectSame then compares the fields. Two
 * smaller tests cover a null line and the number reading of CommandLineAtoi.
 */
#include "System/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Assignments = std::vector<ScriptFieldAssignment>;

// The table is fixed to KilnMenu because the text assignments expected below all go there; isText
// tells the value from a number.
ScriptFieldAssignment MenuText(char const* field, char const* text)
{
    ScriptFieldAssignment a;
    a.table = "KilnMenu";
    a.field = field;
    a.isText = true;
    a.text = text;
    return a;
}

// Leaves isText at its default. The table is a parameter because +dx10 writes to Cfg, while speed
// and port go to KilnMenu.
ScriptFieldAssignment Num(char const* table, char const* field, int32_t n)
{
    ScriptFieldAssignment a;
    a.table = table;
    a.field = field;
    a.number = n;
    return a;
}

// One row of the table. GoogleTest builds the test's name from name, so it must be unique and made
// of letters, digits or underscores.
struct Case
{
    char const* name;
    char const* line;
    std::function<void(EngineCommandLine&)> expect; // changes from the defaults
    Assignments assignments;
};

// Compares field by field, so that a failure names the field that differs. A field added to
// EngineCommandLine goes unchecked until it gets a line here.
void ExpectSame(const EngineCommandLine& want, const EngineCommandLine& got)
{
    EXPECT_EQ(want.connect, got.connect);
    EXPECT_EQ(want.dedicated, got.dedicated);
    EXPECT_EQ(want.playback, got.playback);
    EXPECT_EQ(want.privateServer, got.privateServer);
    EXPECT_EQ(want.host, got.host);
    EXPECT_EQ(want.playerName, got.playerName);
    EXPECT_EQ(want.password, got.password);
    EXPECT_EQ(want.interfaceAddress, got.interfaceAddress);
    EXPECT_EQ(want.recordingName, got.recordingName);
    EXPECT_EQ(want.recordingNameSet, got.recordingNameSet);
    EXPECT_EQ(want.mapName, got.mapName);
    EXPECT_EQ(want.connectionSpeed, got.connectionSpeed);
    EXPECT_EQ(want.port, got.port);
    EXPECT_DOUBLE_EQ(want.minFrameTime, got.minFrameTime);
    EXPECT_EQ(want.hardwareClass, got.hardwareClass);
}

// Port 70000 keeps its low 16 bits, 70000 - 65536 = 4464; the huge port first saturates at
// 2147483647, whose low 16 bits are 0xFFFF. Speeds 7 and -1 both become 255. A limit of 50 frames
// gives 1.0 / 50 = 0.02 seconds, and 0 means no limit. The shortest name is measured with its
// quotes: Al has two characters and is dropped, 'Al' has four, is taken and then stripped. A
// rejected value is still consumed, so the switch after it acts.
const Case kCases[] = {
    {"Empty", "", [](EngineCommandLine&) {}, {}},
    {"Blanks", "     ", [](EngineCommandLine&) {}, {}},
    {"ConnectWithHost", "+connect 10.0.0.1",
     [](EngineCommandLine& e) { e.host = "10.0.0.1"; e.connect = true; },
     {MenuText("host", "10.0.0.1")}},
    {"ConnectLastTokenIgnored", "+connect", [](EngineCommandLine&) {}, {}},
    {"UpperCaseIsNoSwitch", "+CONNECT host", [](EngineCommandLine&) {}, {}},
    {"Playrecording", "+playrecording demo1",
     [](EngineCommandLine& e) { e.recordingName = "demo1"; e.recordingNameSet = true; e.playback = true; }, {}},
    {"FlagsWithoutValue", "+dedicatedserver +private",
     [](EngineCommandLine& e) { e.dedicated = true; e.privateServer = true; }, {}},
    {"NamePlain", "+name Bob",
     [](EngineCommandLine& e) { e.playerName = "Bob"; }, {MenuText("playerName", "Bob")}},
    {"NameDoubleQuotedWithBlank", "+name \"Big Bob\"",
     [](EngineCommandLine& e) { e.playerName = "Big Bob"; }, {MenuText("playerName", "Big Bob")}},
    {"NameApostrophes", "+name 'Al'",
     [](EngineCommandLine& e) { e.playerName = "Al"; }, {MenuText("playerName", "Al")}},
    {"NameTooShortConsumed", "+name Al +private",
     [](EngineCommandLine& e) { e.privateServer = true; }, {}},
    {"NameTakesTheNextTokenWhateverItIs", "+name +private",
     [](EngineCommandLine& e) { e.playerName = "+private"; }, {MenuText("playerName", "+private")}},
    {"NameQuoteAtOneEndKept", "+name \"Bob",
     [](EngineCommandLine& e) { e.playerName = "\"Bob"; }, {MenuText("playerName", "\"Bob")}},
    {"NameMixedQuotesKept", "+name 'Bob\"",
     [](EngineCommandLine& e) { e.playerName = "'Bob\""; }, {MenuText("playerName", "'Bob\"")}},
    {"NameWithScriptLikeText", "+name x\\\"]]..os.exit()--",
     [](EngineCommandLine& e) { e.playerName = "x\\\"]]..os.exit()--"; },
     {MenuText("playerName", "x\\\"]]..os.exit()--")}},
    {"MapAndInterface", "+map level1 +interface 192.168.1.2",
     [](EngineCommandLine& e) { e.mapName = "level1"; e.interfaceAddress = "192.168.1.2"; }, {}},
    {"Speed2", "+speed 2",
     [](EngineCommandLine& e) { e.connectionSpeed = 2; }, {Num("KilnMenu", "speed", 2)}},
    {"Speed0", "+speed 0",
     [](EngineCommandLine& e) { e.connectionSpeed = 0; }, {Num("KilnMenu", "speed", 0)}},
    {"Speed7Is255", "+speed 7",
     [](EngineCommandLine& e) { e.connectionSpeed = 255; }, {Num("KilnMenu", "speed", 255)}},
    {"SpeedNegativeIs255", "+speed -1",
     [](EngineCommandLine& e) { e.connectionSpeed = 255; }, {Num("KilnMenu", "speed", 255)}},
    {"SpeedNoDigitsIs0", "+speed fast",
     [](EngineCommandLine& e) { e.connectionSpeed = 0; }, {Num("KilnMenu", "speed", 0)}},
    {"Port", "+port 4000",
     [](EngineCommandLine& e) { e.port = 4000; }, {Num("KilnMenu", "port", 4000)}},
    {"PortTruncatedTo16Bits", "+port 70000",
     [](EngineCommandLine& e) { e.port = 4464; }, {Num("KilnMenu", "port", 4464)}},
    {"PortNoDigitsIs0", "+port abc",
     [](EngineCommandLine& e) { e.port = 0; }, {Num("KilnMenu", "port", 0)}},
    {"PortHugeSaturates", "+port 99999999999999999999",
     [](EngineCommandLine& e) { e.port = 0xFFFF; }, {Num("KilnMenu", "port", 0xFFFF)}},
    {"MaxFps", "+maxfps 50", [](EngineCommandLine& e) { e.minFrameTime = 1.0 / 50; }, {}},
    {"MaxFpsZeroNoLimit", "+maxfps 0", [](EngineCommandLine& e) { e.minFrameTime = 0.0; }, {}},
    {"MaxFpsNoDigitsNoLimit", "+maxfps x", [](EngineCommandLine& e) { e.minFrameTime = 0.0; }, {}},
    {"Password", "+password se\"cr]]et",
     [](EngineCommandLine& e) { e.password = "se\"cr]]et"; }, {MenuText("passwd", "se\"cr]]et")}},
    {"HwClassEachName", "+hwclass nv20", [](EngineCommandLine& e) { e.hardwareClass = 2; }, {}},
    {"HwClassNoCase", "+hwclass NV25", [](EngineCommandLine& e) { e.hardwareClass = 3; }, {}},
    {"HwClassR200", "+hwclass r200", [](EngineCommandLine& e) { e.hardwareClass = 4; }, {}},
    {"HwClassNv30", "+hwclass nv30", [](EngineCommandLine& e) { e.hardwareClass = 5; }, {}},
    {"HwClassNv40", "+hwclass Nv40", [](EngineCommandLine& e) { e.hardwareClass = 6; }, {}},
    {"HwClassUnknownConsumed", "+hwclass nv35 +private",
     [](EngineCommandLine& e) { e.privateServer = true; }, {}},
    {"Dx10", "+dx10", [](EngineCommandLine&) {}, {Num("Cfg", "RenderDevice", 2)}},
    {"Dx10NextSwitchStillActs", "+dx10 +private",
     [](EngineCommandLine& e) { e.privateServer = true; }, {Num("Cfg", "RenderDevice", 2)}},
    {"RepeatedSwitchOverwrites", "+map a +map b", [](EngineCommandLine& e) { e.mapName = "b"; }, {}},
    {"DedicatedServerLine", "+dedicatedserver +map arena +port 3456 -game editorgame",
     [](EngineCommandLine& e) { e.dedicated = true; e.mapName = "arena"; e.port = 3456; },
     {Num("KilnMenu", "port", 3456)}},
    {"ValueTokenIsNotASwitch", "+map +private", [](EngineCommandLine& e) { e.mapName = "+private"; }, {}},
    {"QuotedStretchIsOneToken", "+connect \"a b\" +private",
     [](EngineCommandLine& e) { e.host = "\"a b\""; e.connect = true; e.privateServer = true; },
     {MenuText("host", "\"a b\"")}},
    {"UnclosedQuoteSwallowsRest", "+map \"x +private",
     [](EngineCommandLine& e) { e.mapName = "\"x +private"; }, {}},
    {"AssignmentsInLineOrder", "+password p +connect h",
     [](EngineCommandLine& e) { e.password = "p"; e.host = "h"; e.connect = true; },
     {MenuText("passwd", "p"), MenuText("host", "h")}},
};

class CommandLineTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(CommandLineTable, FieldsAndAssignments)
{
    const Case& c = GetParam();
    // Starts from the defaults, so a field that the row does not touch must come out of the parser
    // unchanged.
    EngineCommandLine want;
    c.expect(want);
    EngineCommandLine got;
    Assignments assignments;
    ParseEngineCommandLine(c.line, got, assignments);
    ExpectSame(want, got);
    // Order counts: "+password p +connect h" must give passwd before host.
    EXPECT_EQ(c.assignments, assignments);
}

// The lambda names each instance after its row, so a failure ends in a name such as Speed2 instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Switches, CommandLineTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandLine, NullLineSetsNothing)
{
    EngineCommandLine got;
    Assignments assignments;
    // A null line must act like an empty one: both outputs stay as they were made.
    ParseEngineCommandLine(nullptr, got, assignments);
    ExpectSame(EngineCommandLine{}, got);
    EXPECT_TRUE(assignments.empty());
}

TEST(CommandLine, AtoiFollowsTheRuntimeReading)
{
    // Leading blanks and tabs are skipped, one sign is allowed, and reading stops at the first
    // other character that is no digit: "  \t-7x" gives -7, "- 3" gives 0. Values out of range
    // stop at the int32_t limits, so 2147483648 becomes 2147483647. The lowest value is written as
    // -2147483647 - 1 because 2147483648 does not fit an int before the minus applies.
    struct { char const* text; int32_t value; } const cases[] = {
        {"", 0}, {"12", 12}, {"  \t-7x", -7}, {"+3", 3}, {"- 3", 0}, {"abc", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, CommandLineAtoi(c.text)) << c.text;
}
} // namespace

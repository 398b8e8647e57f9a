// The Properties pane's rows and the write-back over a real Lua state with
// a small fixture of script objects (PropertyFixture.lua).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Editor/PropertyItems.h"
#include "Editor/WriteBack.h"
#include "Script/LuaCompat.h"

using namespace PropertyItems;

namespace
{
// The errors reported while an object is read, kept at file level because the reporter handed to
// ReadObject is a plain function with no state of its own. SetUp empties the list, and a test that
// counts the errors of one read clears it again just before that read.
std::vector<std::string> gErrors;

// Passed to ReadObject as its error reporter; the text is copied into gErrors, so it stays
// readable after the Lua call that produced it has gone.
void CollectError(lua_State*, char const* message)
{
    gErrors.push_back(message);
}

// Gives each test its own Lua state with the fixture script loaded, so edits to Barrel1, ApplyLog
// or the script globals cannot reach another test. The helpers share L and must leave its stack
// level, which Write checks.
class PropertyObjects : public ::testing::Test
{
protected:
    lua_State* L = nullptr;

    void SetUp() override
    {
        gErrors.clear();
        L = luaL_newstate();
        luaL_openlibs(L);
        luaopen_compat50(L);
        const std::string file = std::string(GH_TEST_SOURCE_DIR) + "/Editor/PropertyFixture.lua";
        // The fixture runs last, once the libraries are open, so its top-level code can call them.
        // If it fails to load, the fatal assertion in SetUp keeps the test body from running, and
        // TearDown still closes the state.
        ASSERT_EQ(0, luaL_dofile(L, file.c_str())) << lua_tostring(L, -1);
    }
    void TearDown() override { lua_close(L); }

    // A fatal assertion in a helper returns from the helper alone: after a failed chunk the test
    // is marked as failed but goes on with its next line. The chunks passed here return no values,
    // so the stack stays level.
    void Run(char const* text) { ASSERT_EQ(0, luaL_dostring(L, text)) << lua_tostring(L, -1); }

    // The value of a Lua expression as text (tostring), for checks.
    std::string Eval(std::string const& expression)
    {
        // Going through tostring makes an absent field readable as "nil", which many checks rely
        // on. It also hides the type, so a test that cares about string against number has to ask
        // type() in the expression.
        const std::string text = "return tostring(" + expression + ")";
        // A failing expression comes back as text starting with "error: ", so the comparison in
        // the test fails and shows the Lua message instead of stopping the run.
        if (luaL_dostring(L, text.c_str()) != 0)
        {
            // The characters belong to the Lua value on the stack, so they are copied before the
            // pop lets the collector take it.
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    // Runs one edit on Barrel1 as the pane would. The keys lead from the object to the value; with
    // newRow they stop at the array that is to grow. Tests that need another object, colour
    // channels or a sibling lookup fill in an EditTarget themselves.
    WriteBackResult Write(KeyPath keys, std::string const& text, bool newRow = false, RowKind kind = RowKind::Plain,
                          ComboLabels const* labels = nullptr)
    {
        EditTarget t;
        t.objectName = "Barrel1";
        t.keys = std::move(keys);
        t.newRow = newRow;
        t.kind = kind;
        t.labels = labels;
        // The height is compared around the call whatever the outcome, so the refused and
        // script-error cases also prove that their early exits clean up the stack.
        const int top = lua_gettop(L);
        WriteBackResult r = WriteBack(L, t, text);
        EXPECT_EQ(top, lua_gettop(L)) << "the write-back left values on the stack";
        return r;
    }
};

// Looks at one level of rows only; children need another call on their parent's list. The result
// points into the given vector, so the ObjectView must outlive it, and null means that no row has
// the caption.
Row const* Find(std::vector<Row> const& rows, std::string const& caption)
{
    for (Row const& r : rows)
        if (r.caption == caption)
            return &r;
    return nullptr;
}

// Keeps the order of the rows, so comparing the whole list checks order, number and names at once.
std::vector<std::string> Captions(std::vector<Row> const& rows)
{
    std::vector<std::string> out;
    for (Row const& r : rows)
        out.push_back(r.caption);
    return out;
}

PropertyKey N(char const* s) { return PropertyKey::Name(s); }
PropertyKey I(double i) { return PropertyKey::Index(i); }
} // namespace

// ---------------------------------------------------------------- reading

TEST_F(PropertyObjects, ObjectRowsGoToTheirCategories)
{
    const ObjectView v = ReadObject(L, "Barrel1", CollectError);
    ASSERT_TRUE(v.exists);
    EXPECT_EQ((std::vector<std::string>{"_Class", "_Name"}), Captions(v.main));
    ASSERT_EQ(1u, v.temporaries.size()); // _timer; the table s_Cache makes no row
    EXPECT_EQ("_timer", v.temporaries[0].caption);
    EXPECT_EQ("0.5", v.temporaries[0].value);
    // A temporary is shown but cannot be edited.
    EXPECT_TRUE(v.temporaries[0].readOnly);
    ASSERT_NE(nullptr, Find(v.functions, "OnUse"));
    EXPECT_EQ("{lua func}", Find(v.functions, "OnUse")->value);
    Row const* speed = Find(v.properties, "Speed");
    ASSERT_NE(nullptr, speed);
    EXPECT_EQ(RowKind::Number, speed->kind);
    EXPECT_EQ("3", speed->value);
    EXPECT_EQ(RowKind::Bool, Find(v.properties, "Lit")->kind);
    // Sorted byte-wise.
    const std::vector<std::string> captions = Captions(v.properties);
    // std::string compares by character code, so digits come before capitals and capitals before
    // small letters: "3D", then "Volume", then a name such as "r_link".
    EXPECT_TRUE(std::is_sorted(captions.begin(), captions.end()));
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(PropertyObjects, MissingObjectGivesEmptyCategories)
{
    const ObjectView v = ReadObject(L, "NoSuchObject", CollectError);
    EXPECT_FALSE(v.exists);
    EXPECT_TRUE(v.main.empty() && v.properties.empty() && v.temporaries.empty() && v.functions.empty());
}

TEST_F(PropertyObjects, TableRowsByClassAndKind)
{
    // In this Quaternion W holds an angle in radians and X, Y, Z the axis, so pi/2 about Z must
    // read as 90.00 in the third number of the row.
    Run("Barrel1.Rot = {_Class='Quaternion', W=math.pi/2, X=0, Y=0, Z=1}; "
        "Barrel1.Meta = setmetatable({}, {}); Barrel1.r_link = {1}; "
        "Barrel1.Loop = {}; Barrel1.Loop.again = Barrel1.Loop");
    const ObjectView v = ReadObject(L, "Barrel1", CollectError);
    EXPECT_EQ("{Reference}", Find(v.properties, "ObjTarget")->value);
    // A reference row is a dead end: the object it points to is not opened up below it.
    EXPECT_TRUE(Find(v.properties, "ObjTarget")->children.empty());
    // The table {1} would pass for an ordinary array like Points by its shape, yet it must show as
    // a reference.
    EXPECT_EQ("{Reference}", Find(v.properties, "r_link")->value);
    // An empty table with a metatable makes no row at all, not even a blank one.
    EXPECT_EQ(nullptr, Find(v.properties, "Meta"));
    EXPECT_EQ("0.0000 0.0000 0.0000", Find(v.properties, "Pos")->value);
    EXPECT_EQ("0.00 0.00 90.00", Find(v.properties, "Rot")->value);
    Row const* tint = Find(v.properties, "Tint");
    EXPECT_EQ(RowKind::Colour, tint->kind);
    EXPECT_EQ(10, tint->red);
    EXPECT_EQ(30, tint->blue);
    // Tables shared over and over do not multiply the rows without end.
    Run("local t = {leaf = 'x'} for i = 1, 40 do t = {a = t, b = t} end Barrel1.Shared = t");
    // Forty levels with two links to the same table give 2^40, about a million million, paths down
    // to the leaf. A reader that followed each path would never get back here, so returning is the
    // real check; how much is shown below the row is left open.
    const ObjectView shared = ReadObject(L, "Barrel1", CollectError);
    EXPECT_NE(nullptr, Find(shared.properties, "Shared"));
    // A table that holds itself shows once, not without end.
    Row const* loop = Find(v.properties, "Loop");
    // This row comes from v, read before Shared was added; the second read went into its own view,
    // so pointers into v still hold.
    ASSERT_NE(nullptr, loop);
    ASSERT_EQ(1u, loop->children.size());
    // The one child is the field "again", which leads back to Loop itself; it gets a row but is
    // not opened.
    EXPECT_TRUE(loop->children[0].children.empty());
}

TEST_F(PropertyObjects, ArrayRowsAndTheNewRow)
{
    const ObjectView v = ReadObject(L, "Barrel1", CollectError);
    Row const* points = Find(v.properties, "Points");
    ASSERT_NE(nullptr, points);
    EXPECT_EQ((std::vector<std::string>{"01", "02", "[new]"}), Captions(points->children));
    EXPECT_EQ("y", points->children[1].value);
    // The caption is the padded text "02", while the key behind it is the number 2. Edits go by
    // the keys, so a key rebuilt from the caption would miss the element.
    EXPECT_TRUE(points->children[1].keys[1].isNumber);
    EXPECT_TRUE(points->children[2].isNewRow);
    EXPECT_EQ("", points->children[2].value);
    // A key that begins with a digit stays a string key.
    Row const* d3 = Find(v.properties, "3D");
    ASSERT_NE(nullptr, d3);
    ASSERT_EQ(1u, d3->keys.size());
    EXPECT_FALSE(d3->keys[0].isNumber);
    EXPECT_EQ("3D", d3->keys[0].text);
    // Unlike Points, this table is offered no row for appending.
    EXPECT_EQ(nullptr, Find(d3->children, "[new]"));
}

TEST_F(PropertyObjects, ComboRows)
{
    const ObjectView v = ReadObject(L, "Barrel1", CollectError);
    Row const* quality = Find(v.properties, "Quality");
    ASSERT_NE(nullptr, quality);
    EXPECT_EQ(RowKind::ComboBox, quality->kind);
    // The field holds a number and the row shows the label that belongs to it; writing takes the
    // opposite way through the same labels.
    EXPECT_EQ("High", quality->value);
    EXPECT_EQ((std::vector<std::string>{"High", "Low"}), quality->options);
    // The fallback of -99 differs from the expected 1, so a missing label cannot pass the check.
    EXPECT_EQ(1, quality->labels.Find("Low").value_or(-99));
    // Options from a function of the scripts; tmp_tab is nil afterwards.
    Row const* detail = Find(v.properties, "Detail");
    EXPECT_EQ((std::vector<std::string>{"Best", "High", "Low"}), detail->options);
    EXPECT_EQ("Low", detail->value);
    // tmp_tab is a script global, so a value left in it would still be there for the next read or
    // for the scripts.
    EXPECT_EQ("nil", Eval("tmp_tab"));
    // Labels only: the whole texts.
    Run("Barrel1.s_Editor.Quality[3] = true");
    const ObjectView w = ReadObject(L, "Barrel1", CollectError);
    // With the third template entry set to true the options are not cut at the bar, so "Low|1" is
    // itself the label, as SplitComboOption does when its flag is true.
    EXPECT_EQ((std::vector<std::string>{"High|5", "Low|1"}), Find(w.properties, "Quality")->options);
    // A nested table's template describes its values.
    Row const* enemy = Find(Find(v.properties, "Enemies")->children, "1");
    ASSERT_NE(nullptr, enemy);
    Row const* kind = Find(enemy->children, "Kind");
    ASSERT_NE(nullptr, kind);
    EXPECT_EQ(RowKind::ComboBox, kind->kind);
    EXPECT_EQ("Flyer", kind->value);
    // A missing option function is reported, and the row still made.
    Run("Barrel1.s_Editor.Detail = {'ComboBox', 'NoSuchFunction'}");
    gErrors.clear();
    const ObjectView x = ReadObject(L, "Barrel1", CollectError);
    EXPECT_NE(nullptr, Find(x.properties, "Detail"));
    // Exactly one message also shows that the other rows of Barrel1 were read without complaint.
    EXPECT_EQ(1u, gErrors.size());
}

TEST_F(PropertyObjects, SpinAndBrowseRows)
{
    const ObjectView v = ReadObject(L, "Barrel1", CollectError);
    Row const* volume = Find(v.properties, "Volume");
    EXPECT_EQ(RowKind::SpinEdit, volume->kind);
    // 0.1 has no exact binary form, so the limits and the step are compared with the small
    // tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(1.0f, volume->spin.maximum);
    EXPECT_FLOAT_EQ(0.1f, volume->spin.step);
    EXPECT_EQ(2, SpinPrecision(volume->spin));
    Row const* texture = Find(v.properties, "Texture");
    EXPECT_EQ(RowKind::BrowseEdit, texture->kind);
    EXPECT_EQ("Data/Textures/", texture->browse.folder);
    EXPECT_TRUE(texture->browse.stripExtension);
}

// ---------------------------------------------------------------- write-back

TEST_F(PropertyObjects, NumberStringVectorAndQuaternion)
{
    WriteBackResult r = Write({N("Health")}, "50");
    EXPECT_EQ(WriteOutcome::Written, r.outcome) << r.message;
    EXPECT_EQ("50", Eval("Barrel1.Health"));
    EXPECT_EQ("40", Eval("ApplyLog[1].Health")); // Apply saw the old value
    // The script global old must not outlive the edit; the error cases further down hold the
    // write-back to the same rule.
    EXPECT_EQ("nil", Eval("old"));

    Write({N("Sound"), N("Name")}, "boom");
    EXPECT_EQ("boom", Eval("Barrel1.Sound.Name"));
    EXPECT_EQ("string", Eval("type(Barrel1.Sound.Name)"));

    Write({N("Pos")}, "1 2 3");
    EXPECT_EQ("1 2 3", Eval("Barrel1.Pos.X .. ' ' .. Barrel1.Pos.Y .. ' ' .. Barrel1.Pos.Z"));

    // Angles are typed in degrees and reach the object in radians: 90 becomes about 1.5707963,
    // hence the tolerance. The first angle is zero and compares exactly.
    Write({N("Rot")}, "0 0 90");
    EXPECT_EQ("true", Eval("math.abs(Barrel1.Rot.Euler[3] - 1.5707963) < 1e-6 and Barrel1.Rot.Euler[1] == 0"));

    // Built by hand because the channels travel in the target's own red, green and blue fields,
    // which Write does not set. The check includes A, which the typed text does not mention.
    EditTarget tint;
    tint.objectName = "Barrel1";
    tint.keys = {N("Tint")};
    tint.kind = RowKind::Colour;
    tint.red = 1, tint.green = 2, tint.blue = 3;
    WriteBack(L, tint, "(1,2,3)");
    EXPECT_EQ("1 2 3 0", Eval("Barrel1.Tint.R .. ' ' .. Barrel1.Tint.G .. ' ' .. Barrel1.Tint.B .. ' ' .. Barrel1.Tint.A"));

    // The result must be the boolean: had the text been stored as a string, Eval would give
    // "False" with a capital.
    Write({N("Lit")}, "False");
    EXPECT_EQ("false", Eval("Barrel1.Lit"));

    // Typed text is never run.
    Write({N("Sound"), N("Name")}, "]] os.exit() --");
    // Pasted into a chunk between long brackets, this text would close the string and then call
    // os.exit. It has to come back character for character.
    EXPECT_EQ("]] os.exit() --", Eval("Barrel1.Sound.Name"));
}

TEST_F(PropertyObjects, RefusedValuesChangeNothing)
{
    struct Case
    {
        KeyPath keys;
        char const* text;
        // A Lua expression that must still be true after the refused edit.
        char const* check;
    };
    // A number must use up the whole text, so "50abc" fails despite its good start, and it must be
    // finite: 1e999 overflows to infinity and is refused like "inf". For a vector, all three parts
    // have to be good before one is stored, so "1 2" leaves X at 0. "&NoSuchTable" asks for a copy
    // of a table that does not exist.
    const Case cases[] = {
        {{N("Health")}, "abc", "Barrel1.Health == 40"},
        {{N("Health")}, "50abc", "Barrel1.Health == 40"},
        {{N("Health")}, "os.exit()", "Barrel1.Health == 40"},
        {{N("Health")}, "inf", "Barrel1.Health == 40"},
        {{N("Health")}, "nan", "Barrel1.Health == 40"},
        {{N("Health")}, "1e999", "Barrel1.Health == 40"},
        {{N("Health")}, "", "Barrel1.Health == 40"},
        {{N("Pos")}, "1 2", "Barrel1.Pos.X == 0"},
        {{N("Pos")}, "1 nan 3", "Barrel1.Pos.Y == 0"},
        {{N("Lit")}, "os", "Barrel1.Lit == true"},
        {{N("Points"), I(1)}, "&NoSuchTable", "Barrel1.Points[1] == 'x'"},
    };
    for (Case const& c : cases)
    {
        // One state serves all the cases, since none of them may change the object. Only the log
        // is emptied, so that its length counts the calls of this case alone.
        Run("ApplyLog = {}");
        const WriteBackResult r = Write(c.keys, c.text);
        EXPECT_EQ(WriteOutcome::Refused, r.outcome) << c.text;
        EXPECT_FALSE(r.message.empty()) << c.text;
        EXPECT_EQ("true", Eval(c.check)) << c.text;
        EXPECT_EQ("1", Eval("#ApplyLog")) << c.text; // Apply still ran, with nothing changed
    }
}

TEST_F(PropertyObjects, ComboWritesTheLabelsNumber)
{
    ComboLabels labels;
    labels.Add("Low", 1);
    labels.Add("High", 5);
    Write({N("Quality")}, "Low", false, RowKind::ComboBox, &labels);
    EXPECT_EQ("1", Eval("Barrel1.Quality"));
    // "Medium" has no number, so the field keeps the 1 from the write before.
    Write({N("Quality")}, "Medium", false, RowKind::ComboBox, &labels);
    EXPECT_EQ("1", Eval("Barrel1.Quality"));
}

TEST_F(PropertyObjects, ArrayEdits)
{
    // The path ends at the array itself, and the new element goes behind x and y, at index 3.
    WriteBackResult r = Write({N("Points")}, "a", true);
    EXPECT_EQ(WriteOutcome::Written, r.outcome) << r.message;
    EXPECT_EQ("a", Eval("Barrel1.Points[3]"));
    // Set when elements are added or taken away, since the rows below the array no longer match
    // it; container then names that array by its key path.
    EXPECT_TRUE(r.structural);
    ASSERT_EQ(1u, r.container.size());
    EXPECT_EQ("Points", r.container[0].text);

    // Removing y closes the gap: "a" moves from index 3 to 2 and index 3 becomes nil.
    r = Write({N("Points"), I(2)}, "-remove-");
    EXPECT_EQ("x a nil", Eval("Barrel1.Points[1] .. ' ' .. Barrel1.Points[2] .. ' ' .. tostring(Barrel1.Points[3])"));
    EXPECT_TRUE(r.structural);

    // The inserted element is an empty string and pushes "a" up to index 3. Joining a nil would
    // raise an error, so the text "3 " proves that there are three elements and that the second is
    // really a string.
    Write({N("Points"), I(2)}, "-insert-");
    EXPECT_EQ("3 ", Eval("table.getn(Barrel1.Points) .. ' ' .. Barrel1.Points[2]"));

    // A copy of Spark replaces row 03: another table with equal fields.
    Write({N("Points"), I(3)}, "&Spark");
    EXPECT_EQ("true", Eval("Barrel1.Points[3] ~= Spark and Barrel1.Points[3].Size == 2 and "
                           "Barrel1.Points[3].Parts ~= Spark.Parts and Barrel1.Points[3].Parts[2] == 2"));
    // Index 3 held "a" and was overwritten, so the count does not grow.
    EXPECT_EQ("3", Eval("table.getn(Barrel1.Points)"));

    // The new row appends a copy too.
    Write({N("Points")}, "&Spark", true);
    EXPECT_EQ("orange", Eval("Barrel1.Points[4].Colour"));

    // Nothing to add.
    for (char const* text : {"", "...", "?", "-remove-", "-r", "-insert-", "-i"})
        EXPECT_EQ(WriteOutcome::Ignored, Write({N("Points")}, text, true).outcome) << text;
    // Still x, the empty string and two copies of Spark: none of the seven texts added or removed
    // an element.
    EXPECT_EQ("4", Eval("table.getn(Barrel1.Points)"));
}

TEST_F(PropertyObjects, KeysKeepTheirType)
{
    // A key read as a number from its leading digit would end up at Barrel1[3], which must stay
    // nil.
    Write({N("3D"), N("Depth")}, "5");
    EXPECT_EQ("5", Eval("Barrel1['3D'].Depth"));
    EXPECT_EQ("nil", Eval("Barrel1[3]"));
    // A number key stays a number key (not the string "1").
    Write({N("Enemies"), I(1), N("Mode")}, "slow");
    EXPECT_EQ("slow", Eval("Barrel1.Enemies[1].Mode"));
    EXPECT_EQ("nil", Eval("Barrel1.Enemies['1']"));
}

TEST_F(PropertyObjects, ScriptErrorsStopTheWriteBack)
{
    struct Case
    {
        char const* setup;
        KeyPath keys;
        char const* text;
        char const* check;
        // The number of entries ApplyLog must hold afterwards.
        int applied;
    };
    // The cases break the steps in the order they run. A failing Clone stops the edit before the
    // value is stored, so Health stays 40, and a failing Set means Apply is not reached. With
    // Apply set to 5 the value is already stored when the call fails, so Health is 50 and yet the
    // outcome is ScriptError. "-insert-" fails because Sound.Name is a field and not an array
    // element.
    const Case cases[] = {
        {"Clone = function() error('no copy') end", {N("Health")}, "50", "Barrel1.Health == 40", 0},
        {"Clone = nil", {N("Health")}, "50", "Barrel1.Health == 40", 0},
        {"Barrel1.Pos.Set = function() error('bad set') end", {N("Pos")}, "1 2 3", "Barrel1.Pos.X == 0", 0},
        {"Barrel1.Apply = nil", {N("Health")}, "50", "old == nil", 0},
        {"Barrel1.Apply = function() error('bad apply') end", {N("Health")}, "50", "old == nil", 0},
        {"", {N("Sound"), N("Name")}, "-insert-", "Barrel1.Sound.Name == 'creak'", 0},
        {"Barrel1.Apply = 5", {N("Health")}, "50", "Barrel1.Health == 50", 0},
    };
    for (Case const& c : cases)
    {
        // SetUp overwrites L, so the old state has to be closed first. The state of the last round
        // is closed by the framework's own TearDown.
        TearDown(); // a fresh fixture for each case
        SetUp();
        Run(c.setup);
        const WriteBackResult r = Write(c.keys, c.text);
        EXPECT_EQ(WriteOutcome::ScriptError, r.outcome) << c.setup;
        EXPECT_FALSE(r.message.empty()) << c.setup;
        EXPECT_FALSE(r.structural) << c.setup;
        EXPECT_EQ("true", Eval(c.check)) << c.setup;
        EXPECT_EQ(std::to_string(c.applied), Eval("#ApplyLog")) << c.setup;
        EXPECT_EQ("nil", Eval("old")) << c.setup;
    }
}

TEST_F(PropertyObjects, MissingObjectIsReported)
{
    // Write is tied to Barrel1, so the target with the missing name is made here.
    EditTarget t;
    t.objectName = "Gone";
    t.keys = {N("Health")};
    const WriteBackResult r = WriteBack(L, t, "5");
    EXPECT_EQ(WriteOutcome::NotFound, r.outcome);
    EXPECT_EQ("Object 'Gone' not found! (Not exist or not selected?)", r.message);
}

TEST_F(PropertyObjects, DependentSiblingIsEmptied)
{
    ComboLabels labels;
    labels.Add("Low", 1);
    labels.Add("High", 5);
    EditTarget t;
    t.objectName = "Barrel1";
    t.keys = {N("Enemies"), I(1), N("Quality")};
    t.kind = RowKind::ComboBox;
    t.labels = &labels;
    // Answers whether a row with this caption is shown beside the edited one. Changing Quality
    // empties Mode only if that answer is yes.
    t.hasSibling = [](std::string const& caption) { return caption == "Mode"; };
    WriteBackResult r = WriteBack(L, t, "High");
    EXPECT_EQ("5", Eval("Barrel1.Enemies[1].Quality"));
    EXPECT_TRUE(r.dependent);
    // Emptied, not removed: a removed field would read "nil".
    EXPECT_EQ("", Eval("Barrel1.Enemies[1].Mode"));
    // The caller gets the emptied field both as dotted text and as keys. Only the keys can tell
    // that 1 is a number.
    EXPECT_EQ("Enemies.1.Mode", r.dependentPath);
    ASSERT_EQ(3u, r.dependentKeys.size());
    EXPECT_TRUE(r.dependentKeys[1].isNumber);
    // No sibling row shown: nothing touched.
    Run("Barrel1.Enemies[1].Mode = 'fast'");
    t.hasSibling = [](std::string const&) { return false; };
    // Quality is still written from the same target; only the lookup has changed, so Mode must
    // keep "fast".
    r = WriteBack(L, t, "Low");
    EXPECT_FALSE(r.dependent);
    EXPECT_EQ("fast", Eval("Barrel1.Enemies[1].Mode"));
}

// ---------------------------------------------------------------- text rules

TEST(PropertyText, TypedNumbers)
{
    // Blanks around a number, an exponent and hexadecimal are accepted. Trailing text, a second
    // number and values that are not finite are not.
    const struct
    {
        char const* text;
        bool ok;
        double value;
    } cases[] = {
        {"50", true, 50}, {" 2.5 ", true, 2.5}, {"-1e3", true, -1000}, {"0x10", true, 16},
        {"abc", false, 0}, {"50abc", false, 0}, {"inf", false, 0},  {"nan", false, 0},
        {"1e999", false, 0}, {"", false, 0},     {"1 2", false, 0},
    };
    for (auto const& c : cases)
    {
        // -7 is none of the expected values, so a call that reports success without storing a
        // number is caught.
        double v = -7;
        EXPECT_EQ(c.ok, ReadTypedNumber(c.text, v)) << c.text;
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ(c.value, v) << c.text;
        }
    }
    double three[3];
    EXPECT_TRUE(ReadThreeNumbers("1 2 3", three));
    EXPECT_FALSE(ReadThreeNumbers("1 2", three));
    EXPECT_FALSE(ReadThreeNumbers("1 inf 2", three));
}

TEST(PropertyText, PathsAndCombos)
{
    // The part equal to the given key is swapped for "[new]" and what follows it is kept, so that
    // the same place can be found again below the new row.
    EXPECT_EQ("Points.[new]", NewRowPath("Points.7", "7"));
    EXPECT_EQ("Points.[new].X", NewRowPath("Points.7.X", "7"));
    EXPECT_EQ("7.X", NewRowPath("7.X", "7")); // the object's own key stays
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), SplitPath("a..b"));
    std::string label, value;
    // Only the first bar divides the text: "Low|1|x" gives "Low" and "1|x". Without a bar the
    // value is the text "-1".
    SplitComboOption("Low|1|x", false, label, value);
    EXPECT_EQ("Low", label);
    EXPECT_EQ("1|x", value);
    SplitComboOption("Plain", false, label, value);
    EXPECT_EQ("-1", value);
    SplitComboOption("Low|1", true, label, value);
    EXPECT_EQ("Low|1", label);
    ComboLabels labels;
    // Adding a label twice keeps the later number, and the lookup minds upper and lower case.
    labels.Add("A", 1);
    labels.Add("A", 2);
    EXPECT_EQ(2, labels.Find("A").value_or(0));
    EXPECT_FALSE(labels.Find("a").has_value());
}

TEST(PropertyText, BrowsePaths)
{
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs that overlap from sharing, and deleting, one
    // folder.
    const fs::path root = fs::temp_directory_path() / ("browse_" + std::to_string(::getpid()));
    fs::create_directories(root / "Data/Textures/Wall");
    fs::create_directories(root / "Data/Sounds");
    fs::create_directories(root / "Bin");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a path to it is used.
    std::ofstream(root / "Data/Textures/Wall/brick.tga") << "x";
    const std::string r = root.string();
    // The folder is matched whatever the case and the slash style, and ".." is resolved first: one
    // path leaves Bin and is accepted, another starts in Textures, ends in Bin and is refused.
    // Stripping cuts the extension of the last part only, so the dot in "a.b/c" stays.
    const struct
    {
        std::string chosen;
        char const* folder;
        bool strip;
        bool ok;
        char const* result;
    } cases[] = {
        {r + "/Data/Textures/Wall/brick.tga", "Data/Textures/", true, true, "Wall/brick"},
        {r + "/Data/Textures/Wall/brick.tga", "data\\textures\\", false, true, "Wall/brick.tga"},
        {r + "/Bin/../Data/Textures/Wall/brick.tga", "Data/Textures/", true, true, "Wall/brick"},
        {r + "/Data/Sounds/a.wav", "Data/Textures/", false, false, ""},
        {r + "/Bin/x.tga", "Data/Textures/", false, false, ""},
        {r + "/Data/Textures/../../Bin/x.tga", "Data/Textures/", false, false, ""},
        {"/etc/passwd", "", false, false, ""},
        {r + "/Data/Textures/a.b/c", "Data/Textures/", true, true, "a.b/c"},
    };
    for (auto const& c : cases)
    {
        std::string result, why;
        EXPECT_EQ(c.ok, BrowseResult(c.chosen, r, BrowseParams{"*.tga", c.folder, c.strip}, result, why)) << c.chosen;
        if (c.ok)
        {
            EXPECT_EQ(c.result, result) << c.chosen;
        }
        else
        {
            // A refusal must come with a reason that can be shown.
            EXPECT_FALSE(why.empty()) << c.chosen;
        }
    }
    // The checks above do not return early, so the folder is removed even when a case fails.
    fs::remove_all(root);
}

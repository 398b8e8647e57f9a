/*
 * Drives the editor's object commands, such as rename, save, reset, delete and save as template,
 * over real scripts in a temporary tree. Each ObjectActions test starts with one unsaved object,
 * Barrel1, in level L1, and judges a command by its return value, the script state read through
 * Eval, the files on disk and the message boxes caught by RecordBox. GScript, the current folder
 * and the box hook belong to the whole process, so SetUp takes them over and TearDown gives them
 * back. The last two tests check plain functions and need none of this.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Editor/ObjectCommands.h"
#include "Editor/ObjectFile.h"
#include "Editor/ObjectFiles.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"

namespace fs = std::filesystem;

namespace
{
// Box texts in the order shown. Script alerts land here too, with "ALERT " in front, so an empty
// list means neither happened.
std::vector<std::string> gBoxes;
std::vector<int> gAnswers;
// Stands in for the real message box: hands out the queued answers from the front, one per box,
// and falls back to the default answer of the box's flags when none is left.
int RecordBox(char const* text, char const*, unsigned flags)
{
    gBoxes.push_back(text);
    if (!gAnswers.empty())
    {
        const int a = gAnswers.front();
        gAnswers.erase(gAnswers.begin());
        return a;
    }
    return MessageBoxDefaultAnswer(flags);
}

std::string ReadText(fs::path const& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The editor's script layer over a copy of the sample scripts in a
// temporary tree, the sample level's objects loaded by hand (no engine).
class ObjectActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; the removal clears
        // what an aborted run left under the same id.
        root = fs::temp_directory_path() / ("editor-commands-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Bin");
        fs::create_directories(root / "Data");
        fs::copy(fs::path(GH_TEST_SOURCE_DIR) / ".." / "Data" / "LScripts", root / "Data" / "LScripts",
                 fs::copy_options::recursive);
        before = fs::current_path();
        // The scripts and commands use paths that begin with "../Data", so this must come before
        // the first DoFile.
        fs::current_path(root / "Bin");
        ASSERT_TRUE(GScript.Init());
        ObjectFile::RegisterLibrary(GScript.GetState());
        GScript.RegisterFunction("DoFile", [](lua_State* L) -> int {
            GScript.DoFile(lua_tostring(L, 1), true);
            return 0;
        });
        // Errors of the scripts are counted, as the editor's handler does.
        GScript.RegisterFunction("_ALERT", [](lua_State* L) -> int {
            gBoxes.push_back(std::string("ALERT ") + (lua_tostring(L, 1) ? lua_tostring(L, 1) : ""));
            return 0;
        });
        ASSERT_TRUE(GScript.DoFile("../Data/LScripts/Game.lua", true));
        ASSERT_TRUE(GScript.DoFile("../Data/LScripts/Editor/Editor.lua", true));
        gBoxes.clear();
        gAnswers.clear();
        ::ObjectCommands::SetBox(RecordBox);
        // The object is entered twice, as a global under its own name and in GObjects. The
        // commands are given only the name, and the delete test expects it to vanish from both
        // places.
        Eval("Lev._Name = 'L1' o = CloneTemplate('Barrel.CItem') o._Name = 'Barrel1' _G.Barrel1 = o GObjects:Add(o)");
    }
    void TearDown() override
    {
        ::ObjectCommands::SetBox(nullptr);
        GScript.Release();
        // Leave the tree before deleting it; otherwise the process stands in a removed folder and
        // the next SetUp could not read its current path.
        fs::current_path(before);
        fs::remove_all(root);
    }
    // Gives the chunk's first result as text. Only strings and numbers convert; a boolean or table
    // comes back as "?", which is why callers wrap such values in tostring. A failure comes back
    // as text starting with "error: ", and the stack is left as it was.
    static std::string Eval(std::string const& code)
    {
        lua_State* L = GScript.GetState();
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0))
        {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        std::string r = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return r;
    }
    fs::path root, before;
};
} // namespace

TEST_F(ObjectActions, RenameRefusesBadNamesAndNamesInUse)
{
    using R = ::ObjectCommands::RenameResult;
    // "{" is the byte right after "z", just past the range allowed for a first character.
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "{x"), R::Refused);
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "1x"), R::Refused);
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", ""), R::Refused);
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "a/../../x"), R::Refused);
    // Malformed names are refused silently; only a name in use brings up a box.
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "Game"), R::InUse);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "This name is already used.");
    EXPECT_EQ(Eval("return Barrel1._Name"), "Barrel1");
    // A name with a quote is a value, never script text.
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "K')os.exit()--"), R::Renamed);
    // The trailing "nil" is the old global, which must be gone.
    EXPECT_EQ(Eval("return _G[\"K')os.exit()--\"]._Name .. tostring(Barrel1)"), "K')os.exit()--nil");
}

TEST_F(ObjectActions, RenameOfASavedObjectMovesItsFileToTheTrashKeepingAnOlderOne)
{
    ASSERT_TRUE(::ObjectCommands::SaveObject("Barrel1"));
    const fs::path levels = root / "Data/Levels";
    ASSERT_TRUE(fs::exists(levels / "L1/CItem/Barrel1.CItem"));
    fs::create_directories(levels / "_Trash_");
    // Takes the name the renamed object's old file would get in the trash, so that file has to
    // move to Barrel1.CItem.1 instead of overwriting this one.
    std::ofstream(levels / "_Trash_/Barrel1.CItem") << "older";
    EXPECT_EQ(::ObjectCommands::Rename("Barrel1", "CItem", "Keg"), ::ObjectCommands::RenameResult::Renamed);
    EXPECT_FALSE(fs::exists(levels / "L1/CItem/Barrel1.CItem"));
    EXPECT_TRUE(fs::exists(levels / "L1/CItem/Keg.CItem"));
    EXPECT_EQ(ReadText(levels / "_Trash_/Barrel1.CItem"), "older");
    EXPECT_TRUE(fs::exists(levels / "_Trash_/Barrel1.CItem.1"));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ObjectActions, SaveWithoutALevelAndFailedSavesAreReported)
{
    Eval("Lev._Name = 'NoName'");
    EXPECT_FALSE(::ObjectCommands::SaveObject("Barrel1"));
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "You must first create level.");
    gBoxes.clear();
    // The level's class folder is a file: nothing can be written there.
    Eval("Lev._Name = 'L2'");
    fs::create_directories(root / "Data/Levels/L2");
    // A plain file where the class folder belongs makes the save fail whatever rights the test
    // runs with, which a write-protected folder would not.
    std::ofstream(root / "Data/Levels/L2/CItem") << "x";
    EXPECT_FALSE(::ObjectCommands::SaveObject("Barrel1"));
    ASSERT_FALSE(gBoxes.empty());
    // Only the last box is compared, since script alerts may have been recorded before it.
    EXPECT_NE(gBoxes.back().find("was not saved"), std::string::npos);
    // Reset of an object without a file.
    gBoxes.clear();
    EXPECT_FALSE(::ObjectCommands::ResetObject("Barrel1", "CItem"));
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "Object is not saved!");
}

TEST_F(ObjectActions, DeleteMovesExactlyTheObjectsFilesWhenAsked)
{
    ASSERT_TRUE(::ObjectCommands::SaveObject("Barrel1"));
    const fs::path folder = root / "Data/Levels/L1/CItem";
    std::ofstream(folder / "Barrel1.lua") << "-- its script";
    // Matching by the start of the name would take this file and the next one along with
    // Barrel1.CItem and Barrel1.lua.
    std::ofstream(folder / "Barrel10.CItem") << "{}";
    std::ofstream(folder / "Barrel1.x.CItem") << "{}";
    gAnswers = {MessageBoxAnswerYes};
    ::ObjectCommands::DeleteObject("Barrel1", "CItem");
    EXPECT_EQ(Eval("return tostring(Barrel1) .. ' ' .. table.getn(GObjects.Elements)"), "nil 0");
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "Remove object files from the level?");
    EXPECT_FALSE(fs::exists(folder / "Barrel1.CItem"));
    EXPECT_FALSE(fs::exists(folder / "Barrel1.lua"));
    EXPECT_TRUE(fs::exists(folder / "Barrel10.CItem"));
    EXPECT_TRUE(fs::exists(folder / "Barrel1.x.CItem"));
    EXPECT_TRUE(fs::exists(root / "Data/Levels/_Trash_/Barrel1.lua"));
}

TEST_F(ObjectActions, TemplateSaveRestoresNameAndBaseEvenWhenTheSaveRaises)
{
    const std::string folder = (root / "Data/LScripts/Templates/Items").string();
    // Saved over its own base: the new template keeps the base's base, the
    // object keeps its own.
    gAnswers = {MessageBoxAnswerYes};
    // The file written is the very template Barrel1 derives from. Keeping the object's BaseObj in
    // it would make Barrel.CItem its own base, so the file must name Item.CItem, while the object
    // in memory goes on deriving from Barrel.CItem.
    ASSERT_TRUE(::ObjectCommands::SaveAsTemplate("Barrel1", folder + "/Barrel.CItem"));
    EXPECT_EQ(gBoxes.size(), 1u); // the "already used" question
    const std::string text = ReadText(root / "Data/LScripts/Templates/Items/Barrel.CItem");
    EXPECT_NE(text.find("BaseObj = \"Item.CItem\""), std::string::npos) << text;
    EXPECT_NE(text.find("_Name = \"Barrel\""), std::string::npos) << text;
    EXPECT_EQ(Eval("return Barrel1._Name .. ' ' .. Barrel1.BaseObj .. ' ' .. Templates['Barrel.CItem'].BaseObj"),
              "Barrel1 Barrel.CItem Item.CItem");

    // SaveObj raises: the object is as it was, and the user hears of it.
    gBoxes.clear();
    Eval("SaveObj = function() error('disk full') end");
    // The template would be named New, so the object's own name and base must be back in place
    // even though the save breaks off with an error.
    EXPECT_FALSE(::ObjectCommands::SaveAsTemplate("Barrel1", folder + "/New.CItem"));
    EXPECT_EQ(Eval("return Barrel1._Name .. ' ' .. Barrel1.BaseObj"), "Barrel1 Barrel.CItem");
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_NE(gBoxes.back().find("disk full"), std::string::npos);

    // Outside the data tree nothing is written.
    gBoxes.clear();
    EXPECT_FALSE(::ObjectCommands::SaveAsTemplate("Barrel1", (root / "x.CItem").string()));
    EXPECT_FALSE(fs::exists(root / "x.CItem"));
    // An absolute path inside the tree becomes one relative to Bin; a path outside it gives an
    // empty string.
    EXPECT_EQ(::ObjectCommands::DataTreePath(folder + "/A.CItem"), "../Data/LScripts/Templates/Items/A.CItem");
    EXPECT_EQ(::ObjectCommands::DataTreePath("/etc/A.CItem"), "");
}

TEST(ObjectFilesRules, FloorsFileBesideTheWalkMap)
{
    // The walk map's extension is matched without regard to case and the new one is in small
    // letters: .WPM gives .flm. With another ending, such as .bak, .fls is added behind the whole
    // name.
    EXPECT_EQ(ObjectFiles::FloorsFileOf("/m/x.wps"), "/m/x.fls");
    EXPECT_EQ(ObjectFiles::FloorsFileOf("/m/x.WPM"), "/m/x.flm");
    EXPECT_EQ(ObjectFiles::FloorsFileOf("/m/x.wps.bak"), "/m/x.wps.bak.fls");
}

TEST(ObjectFilesRules, EntityGroupsByKind)
{
    struct Case
    {
        int kind;
        bool mapMesh, body;
        const char* label;
    };
    // The two flags matter for kind 1, where body wins over mapMesh: both set gives EMeshPhysical,
    // mapMesh alone EMeshFixed. Kind 4 stays Model with both set, and kinds without a label, here
    // 12 and -3, show their number.
    const Case cases[] = {
        {1, false, false, "EMesh"}, {1, true, false, "EMeshFixed"}, {1, true, true, "EMeshPhysical"},
        {1, false, true, "EMeshPhysical"}, {0, false, false, "None"}, {4, true, true, "Model"},
        {11, false, false, "Sound"}, {12, false, false, "12"}, {-3, false, false, "-3"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(::ObjectCommands::EntityKindLabel(c.kind, c.mapMesh, c.body), c.label) << c.kind;
}

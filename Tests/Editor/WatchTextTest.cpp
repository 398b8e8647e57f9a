/*
 * Checks how the watch window's text is made from Lua values. Values are put on the Lua stack,
 * WatchText turns them into rows, and Show flattens those rows into one string that can be
 * compared whole.
 */
#include "EditorScriptFixture.h"
#include "Editor/WatchText.h"

namespace
{
using WatchTest = EditorScriptTest;

// Each level of children is indented by one more space, and a plus marks an expandable row.
std::string Show(std::vector<WatchText::Row> const& rows, std::string const& indent = "")
{
    std::string text;
    for (auto const& r : rows)
        text += indent + r.caption + "=" + r.value + (r.expandable ? "+" : "") + "\n" + Show(r.children, indent + " ");
    return text;
}

// Captions sort by character code, so 7 and Functions come before the lower-case names. Unexpanded
// tables hold one empty child, printed as " =".
TEST_F(WatchTest, RowsShowEachKindOfValueSortedWithFunctionsGathered)
{
    Run("W = {num = 1.5, yes = true, text = 'hi', lev = {_Class = 'CLevel', _Name = 'Yard'}, bare = {},"
        "     [7] = 'seven', go = function() end, stop = print, [true] = 'no row'}");
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "W");
    const std::string shown = Show(WatchText::ChildrenOf(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(shown,
              "7=\"seven\"\n"
              "Functions={...}\n"
              " go=function\n"
              " stop=function\n"
              "bare={...-...}+\n"
              " =\n"
              "lev={CLevel-Yard}+\n"
              " =\n"
              "num=1.500000\n"
              "text=\"hi\"\n"
              "yes=true\n");
}

TEST_F(WatchTest, AValueThatIsNoTableHasNoRows)
{
    lua_State* L = GScript.GetState();
    lua_pushnumber(L, 3);
    EXPECT_TRUE(WatchText::ChildrenOf(L, -1).empty());
    lua_pushlightuserdata(L, &L);
    std::string text;
    bool table = true;
    EXPECT_TRUE(WatchText::ValueText(L, -1, text, table));
    EXPECT_EQ(text, "???");
    EXPECT_FALSE(table);
    // Removes both the number and the userdata pushed above.
    lua_pop(L, 2);
}
} // namespace

/*
 * Checks the constant mark that scripts set with table.setconstant and C++ sets with
 * MarkTableConstant. Marking walks from a table to what it can reach at that moment, through
 * fields, metatables and closures, and what it reached outlives later collections. Most tests run
 * a Lua chunk and read its answers back from globals; one works on the Lua stack directly. The
 * last test covers the flag with which RegisterLibrary marks a library.
 */
#include "ScriptFixture.h"

#include "Script/ConstantTables.h"

using ConstantTables = ScriptTest;

TEST_F(ConstantTables, SetAndTest)
{
    // A table starts unmarked, and a value that is no table counts as not constant.
    Run("Fresh = {}; Marked = {}; table.setconstant(Marked); "
        "A = table.isconstant(Fresh); B = table.isconstant(Marked); "
        "C = table.isconstant(42); table.setconstant('not a table')");
    EXPECT_FALSE(GlobalBool("A"));
    EXPECT_TRUE(GlobalBool("B"));
    EXPECT_FALSE(GlobalBool("C"));
}

TEST_F(ConstantTables, EngineLibrariesAreConstant)
{
    Run("V = table.isconstant(VARRAY); G = table.isconstant(_G); T = table.isconstant(table)");
    EXPECT_TRUE(GlobalBool("V"));
    EXPECT_FALSE(GlobalBool("G"));
    EXPECT_FALSE(GlobalBool("T"));
}

// Left collects the labels of the probes still present after the collections. The 'unmarked'
// object is the control: its loss shows that the collector really ran.
TEST_F(ConstantTables, ReachableObjectsSurviveFullCollections)
{
    // Weak-keyed probes tell whether an object was collected.
    Run(R"(
        Probe = setmetatable({}, { __mode = 'k' })
        do
        local nested = {}
        local inMeta = {}
        local upvalueTable = {}
        local function f() return upvalueTable end
        local removedLater = {}
        local neverMarked = {}
        Probe[nested] = 'nested'; Probe[inMeta] = 'meta'; Probe[upvalueTable] = 'upvalue'
        Probe[removedLater] = 'removed'; Probe[neverMarked] = 'unmarked'
        Root = setmetatable({ nested, fn = f, removed = removedLater }, { inMeta })
        table.setconstant(Root)
        Root.added = neverMarked     -- stored after marking: not fixed
        Root.removed = nil           -- fixed objects stay even when dropped
        Root[1] = nil
        Root.fn = nil
        setmetatable(Root, nil)
        Root.added = nil
        end
        collectgarbage('collect'); collectgarbage('collect')
        Left = {}
        for k, v in pairs(Probe) do Left[v] = true end
    )");
    ScriptObject left = GScript.Globals()["Left"];
    for (char const* kept : {"nested", "meta", "upvalue", "removed"})
        EXPECT_TRUE(left[kept].GetBool()) << kept;
    EXPECT_FALSE(left["unmarked"].GetBool());
}

// The tables refer to each other and to themselves, also through a metatable, so a walk that did
// not stop at tables already marked would never end.
TEST_F(ConstantTables, CyclesAreMarkedOnce)
{
    Run(R"(
        local a, b = {}, {}
        a.b = b; b.a = a; a.self = a
        setmetatable(b, { __index = a, back = b })
        table.setconstant(a)
        Both = table.isconstant(a) and table.isconstant(b) and table.isconstant(getmetatable(b))
    )");
    EXPECT_TRUE(GlobalBool("Both"));
}

TEST_F(ConstantTables, NativeMarkingLeavesTheStack)
{
    lua_newtable(L);
    MarkTableConstant(L);
    // The native test answers with the mark bit itself, 0x10, not with 1.
    EXPECT_EQ(IsTableConstant(L), 0x10);
    lua_pushnumber(L, 1);
    MarkTableConstant(L);
    EXPECT_EQ(IsTableConstant(L), 0);
    // The table and the number are both still there, so neither function pops its argument or
    // leaves a result.
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

TEST_F(ConstantTables, RegisterLibraryExtendsAnExistingTable)
{
    static luaL_Reg const lib[] = {{"One", [](lua_State* s) { lua_pushnumber(s, 1); return 1; }}, {nullptr, nullptr}};
    Run("MYLIB = { Existing = 5 }");
    // R is 6, from 1 + 5, only if One joins the existing table instead of replacing it.
    GScript.RegisterLibrary("MYLIB", lib, true);
    GScript.RegisterLibrary("OTHERLIB", lib, false);
    Run("R = MYLIB.One() + MYLIB.Existing; K = table.isconstant(MYLIB); O = table.isconstant(OTHERLIB)");
    EXPECT_EQ(GlobalNumber("R"), 6);
    EXPECT_TRUE(GlobalBool("K"));
    EXPECT_FALSE(GlobalBool("O"));
}

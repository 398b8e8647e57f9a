/*
 * Tests the Script host from its life cycle to its helpers: opening and closing the state, running
 * text, reading tables through ScriptObject and ScriptTableIterator, and building values on the
 * stack. Most tests run a chunk that sets globals and then compare what the C++ side reads.
 * ScriptObject leaves the Lua stack as it was, while indexing a Script pushes values that the test
 * has to remove. The life cycle tests use no fixture and pair Init with Release themselves; the
 * last test only reads the library tables and needs no state.
 */
#include "ScriptFixture.h"

#include "Script/LuaCompat.h"

#include <cstring>

TEST(ScriptLife, EmptyHostDoesNothing)
{
    // Without Init there is no state behind the object, so each call has to return on its own:
    // DoFile with false, Globals with nil and the others without effect.
    Script empty;
    EXPECT_FALSE(empty.Initialized());
    EXPECT_FALSE(empty.DoFile("whatever.lua", false));
    empty.DoString("x = 1");
    empty.DoBuffer("x = 1", "c");
    empty.RegisterFunction("f", nullptr);
    empty.QueueMessage("EVENT", "");
    EXPECT_TRUE(empty.Globals().IsNil());
}

TEST(ScriptLife, ReleaseThenInitGivesAFreshState)
{
    ASSERT_TRUE(GScript.Init());
    GScript.DoString("Survivor = 1");
    GScript.Release();
    EXPECT_FALSE(GScript.Initialized());
    ASSERT_TRUE(GScript.Init());
    // A global set before Release must not be found in the state that the second Init made.
    EXPECT_TRUE(GScript.Globals()["Survivor"].IsNil());
    // The engine's functions are registered again into the new state.
    EXPECT_TRUE(GScript.Globals()["AddBitFlag"].IsFunction());
    GScript.Release();
}

TEST(ScriptLife, ViewsNeverCloseTheState)
{
    ASSERT_TRUE(GScript.Init());
    {
        // Built on a state that GScript owns. Neither the explicit Release of the copy nor the two
        // destructors at the end of the block may close it, or the DoString below would run on a
        // dead state.
        Script view(GScript.GetState(), 0);
        Script copy = view;
        copy.Release();
    }
    EXPECT_TRUE(GScript.Initialized());
    GScript.DoString("Alive = 2");
    EXPECT_EQ(GScript.Globals()["Alive"].GetInt(), 2);
    GScript.Release();
}

using ScriptHost = ScriptTest;

TEST_F(ScriptHost, StandardLibrariesAreOpenButNotDebug)
{
    // The checks are made in Lua and stored as booleans, so a single read tells whether all the
    // expected libraries are there.
    Run("HasTable = table ~= nil and string ~= nil and math ~= nil and io ~= nil and os ~= nil "
        "and coroutine ~= nil; HasDebug = debug ~= nil; HasPackage = package ~= nil");
    EXPECT_TRUE(GlobalBool("HasTable"));
    EXPECT_FALSE(GlobalBool("HasDebug"));
    EXPECT_FALSE(GlobalBool("HasPackage"));
}

TEST_F(ScriptHost, DoStringSetsGlobalAndKeepsTheStack)
{
    lua_pushnumber(L, 5); // something of the caller's on the stack
    // "%d" becomes 41 before the text is compiled. The chunk's three return values are dropped, so
    // only the caller's 5 remains on the stack.
    GScript.DoString("Value = %d; return 1, 2, 3", 41);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    EXPECT_EQ(GlobalNumber("Value"), 41);
}

TEST_F(ScriptHost, ErrorsReachAlertAndTheHostGoesOn)
{
    struct Case
    {
        char const* text;
        char const* expectedPart;
    } const cases[] = {
        {"x = = 1", "unexpected symbol"}, // syntax
        {"local t = nil; t.x = 1", "attempt to index"}, // run time
        {"error('plain failure')", "plain failure"},
    };
    for (auto const& c : cases)
    {
        Alerts().clear();
        // DoString treats its first argument as a format, so the text goes through "%s" to arrive
        // unchanged.
        GScript.DoString("%s", c.text);
        ASSERT_EQ(Alerts().size(), 1u) << c.text;
        EXPECT_NE(Alerts()[0].find(c.expectedPart), std::string::npos) << Alerts()[0];
        // A string chunk is named by its own text.
        EXPECT_NE(Alerts()[0].find("[string \""), std::string::npos) << Alerts()[0];
    }
    // Run compares the number of alerts before and after, so the one left by the last case does no
    // harm.
    Run("AfterErrors = true");
    EXPECT_TRUE(GlobalBool("AfterErrors"));
}

TEST_F(ScriptHost, WithoutAlertErrorsGoToStderr)
{
    // Takes away the fixture's recorder, which leaves standard error as the only place for the
    // message.
    Run("_ALERT = nil");
    testing::internal::CaptureStderr();
    GScript.DoString("error('to stderr')");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("to stderr\n"), std::string::npos) << err;
}

TEST_F(ScriptHost, LongTextsRunWhole)
{
    // Far beyond the engine's old 5000-byte statement buffer: the last
    // assignment must run, not be cut off.
    std::string text = "local s = 0\n";
    // The first line has 12 bytes and the others 10, so the loop ends at 20002 bytes after 1999
    // additions. LongDone is therefore 1999; if the end were cut off, it would be nil and read as
    // 0.
    while (text.size() < 20000)
        text += "s = s + 1\n";
    text += "LongDone = s";
    GScript.DoString("%s", text.c_str());
    EXPECT_EQ(Alerts().size(), 0u);
    EXPECT_GT(GlobalNumber("LongDone"), 1000);

    // The global DoString runs its text unchanged: no format expansion.
    GScript.SetGlobalString("Chunk", "Percent = '%d %s %n'");
    Run("DoString(Chunk)");
    EXPECT_EQ(GlobalString("Percent"), "%d %s %n");
}

TEST_F(ScriptHost, SetGlobalStringPassesAnyTextAsAValue)
{
    // The second text would end a long bracket string and run code if it were pasted into a chunk;
    // it must arrive as plain data.
    char const* texts[] = {"plain", "]] os.exit(3) --[[", "quote ' and \" and \\", "", "line\nbreak"};
    // The table has to exist first: a dotted name assigns into it and does not create it, as the
    // last check of this test shows.
    Run("KilnMenu = {}");
    for (char const* t : texts)
    {
        GScript.SetGlobalString("KilnMenu.host", t);
        GScript.SetGlobalString("CfgFile", t);
        EXPECT_EQ(GScript.Globals()["KilnMenu"]["host"].GetString(), std::string(t));
        EXPECT_EQ(GlobalString("CfgFile"), t);
    }
    // Assigning through a field that is not a table reports and changes
    // nothing.
    GScript.SetGlobalString("Missing.field", "x");
    EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(ScriptHost, GetCallStackInfo)
{
    GScript.DoBuffer("function Inner()\n  Info = GetCallStackInfo(1)\n  Native = GetCallStackInfo(0)\n  Far = "
                     "GetCallStackInfo(50)\nend\nInner()",
                     "=stack.lua");
    EXPECT_EQ(GlobalString("Info"), "stack.lua:2 - Inner");
    EXPECT_EQ(GlobalString("Native"), "");
    EXPECT_EQ(GlobalString("Far"), "");
}

TEST_F(ScriptHost, ScriptObjectReadsTables)
{
    Run("Cfg = { Language = 'polish', Volume = 0.5, Count = 3.9, Off = false, Items = {10, 20, n = 5}, "
        "Meta = setmetatable({}, { __index = function() return 1 end }) }");
    ScriptObject cfg = GScript.Globals()["Cfg"];
    ASSERT_TRUE(cfg.IsTable());
    EXPECT_STREQ(cfg["Language"].GetString(), "polish");
    EXPECT_FLOAT_EQ(cfg["Volume"].GetFloat(), 0.5f);
    // The fraction is cut off, not rounded: 3.9 gives 3.
    EXPECT_EQ(cfg["Count"].GetInt(), 3);
    EXPECT_TRUE(cfg["Off"].IsBool());
    EXPECT_FALSE(cfg["Off"].GetBool());
    // The list holds two elements, but its field n = 5 takes precedence.
    EXPECT_EQ(cfg["Items"].GetCount(), 5) << "the count honours n";
    EXPECT_EQ(cfg["Items"][2].GetInt(), 20);
    // Raw reads: the metatable's __index is not consulted.
    EXPECT_TRUE(cfg["Meta"]["anything"].IsNil());
    EXPECT_TRUE(cfg["Meta"].GetMetatable().IsTable());
    EXPECT_TRUE(cfg["Volume"].GetMetatable().IsNil());
    // No conversions in the typed getters.
    EXPECT_EQ(cfg["Language"].GetInt(), 0);
    EXPECT_EQ(cfg["Volume"].GetString(), nullptr);
    // Names no script ever used, and indexing what is no table, give nil.
    EXPECT_TRUE(GScript.Globals()["NeverSeenByAnyScript_x7"].IsNil());
    EXPECT_TRUE(cfg["Language"]["x"].IsNil());
    EXPECT_TRUE(ScriptObject()["x"][3].IsNil());
}

TEST_F(ScriptHost, ScriptObjectCopiesAreNotAnchored)
{
    Run("Holder = { t = {} }");
    ScriptObject t = GScript.Globals()["Holder"]["t"];
    ASSERT_TRUE(t.IsTable());
    // The object refers to the script's own table, so a change made by a script shows through it.
    Run("Holder.t.x = 7");
    EXPECT_EQ(t["x"].GetInt(), 7);
    // Holder was the only thing keeping the table alive, so the collector may now take it although
    // t still refers to it.
    Run("Holder = nil; collectgarbage('collect'); collectgarbage('collect')");
    // The table is gone: the copy now reads as nil rather than as garbage.
    EXPECT_TRUE(t["x"].IsNil());
}

TEST_F(ScriptHost, ScriptObjectSettersChangeOnlyTheCopy)
{
    Run("Value = 3");
    ScriptObject v = GScript.Globals()["Value"];
    v.SetString("changed");
    EXPECT_STREQ(v.GetString(), "changed");
    v.SetInteger(9);
    EXPECT_EQ(v.GetInt(), 9);
    // A null text turns the object into nil instead of an empty string.
    v.SetString(nullptr);
    EXPECT_TRUE(v.IsNil());
    EXPECT_EQ(GlobalNumber("Value"), 3);
}

TEST_F(ScriptHost, NewKeyUsesOrdinaryAssignment)
{
    // __newindex catches the assignment and stores it in Seen, so Proxy itself stays empty. A raw
    // write would do the reverse.
    Run("Seen = {}; Proxy = setmetatable({}, { __newindex = function(t, k, v) Seen[k] = v end }); Plain = { [3] = 1 }");
    GScript.Globals()["Proxy"].NewKey("speed");
    EXPECT_EQ(GScript.Globals()["Seen"]["speed"].GetFloat(), -2.0f);
    EXPECT_TRUE(GScript.Globals()["Proxy"]["speed"].IsNil());
    // The number form assigns nil, which removes the 1 at key 3, and the text form assigns -2. The
    // first call hands back the same table, so "a" lands in Plain as well.
    GScript.Globals()["Plain"].NewKey(3).NewKey("a");
    EXPECT_TRUE(GScript.Globals()["Plain"][3].IsNil());
    EXPECT_EQ(GScript.Globals()["Plain"]["a"].GetInt(), -2);
}

TEST_F(ScriptHost, IteratorWalksLikeNext)
{
    Run("Empty = {}; Mixed = { 10, 20, name = 'x' }");
    ScriptObject empty = GScript.Globals()["Empty"];
    // With true the iterator moves to the first pair at once, so over an empty table it has ended
    // from the start.
    ScriptTableIterator none(empty, true);
    EXPECT_FALSE(none.IsValid());

    ScriptObject mixed = GScript.Globals()["Mixed"];
    std::vector<std::string> keys;
    for (ScriptTableIterator it(mixed, true); it; ++it)
    {
        ScriptObject const& k = it.GetKey();
        // GetString does not convert numbers and would give a null pointer for the keys 1 and 2.
        keys.push_back(k.IsNumber() ? std::to_string(k.GetInt()) : std::string(k.GetString()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "name"}));

    // With false it waits before the first pair, so the loop's first Next reaches that pair and
    // all three are counted.
    ScriptTableIterator driven(mixed, false);
    int pairs = 0;
    while (driven.Next())
        ++pairs;
    EXPECT_EQ(pairs, 3);
    EXPECT_FALSE(driven);
    // Reset goes straight to the first pair, whose value is 10, without a call to Next.
    driven.Reset();
    EXPECT_TRUE(driven);
    EXPECT_EQ(driven.GetValue().GetInt(), 10);
    driven.Invalidate();
    EXPECT_TRUE(driven.GetKey().IsNil());
    EXPECT_TRUE(driven.IsValid()) << "Invalidate keeps the ended flag";

    ScriptObject notATable = GScript.Globals()["Mixed"]["name"];
    EXPECT_FALSE(ScriptTableIterator(notATable, true).IsValid());
}

TEST_F(ScriptHost, ViewsIndexTheGlobalsAndTables)
{
    Run("Game = { Name = 'g', List = { 'a' } }");
    int top = GScript.GetTop();
    // Each index pushes the value it finds and the view refers to that stack slot, so game stays
    // usable while further values are pushed above it.
    Script game = GScript["Game"];
    EXPECT_TRUE(game.IsTable());
    Script name = game["Name"];
    EXPECT_TRUE(name.IsString());
    EXPECT_FALSE(name.IsNumber());
    EXPECT_TRUE(game["List"][1].IsString());
    EXPECT_GT(GScript.GetTop(), top) << "views push and never pop";
    // Removes all the views' values at once; the views must not be used after this.
    GScript.SetTop(top);
}

TEST_F(ScriptHost, StackHelpersBuildLists)
{
    Script s(L, 0);
    int t = s.NewTable();
    for (int i = 1; i <= 3; ++i)
    {
        s.PushInt(i);
        s.PushInt(i * 10);
        // The value is at -1, the key at -2 and the table at -3. SetTable pops the key and value,
        // so the table is back on top and -3 fits in every round: 1 to 10, 2 to 20, 3 to 30.
        s.SetTable(-3);
    }
    EXPECT_EQ(s.GetCount(t), 3);
    EXPECT_EQ(s.GetType(t), LUA_TTABLE);
    // The slot above the top holds nothing and counts as nil.
    EXPECT_TRUE(s.IsNil(t + 1));
    s.PushString(nullptr);
    EXPECT_EQ(s.GetType(-1), LUA_TNIL);
    s.SetTop(0);
}

TEST_F(ScriptHost, GarbageCollectorThreshold)
{
    Run("Junk = {} for i = 1, 20000 do Junk[i] = { i } end");
    int before = GScript.GetGCCount();
    EXPECT_GT(before, 100);
    // Dropping the reference does not have to free the 20000 tables yet; the low threshold below
    // forces the collection.
    Run("Junk = nil");
    // A threshold below the use collects at once.
    GScript.SetGCThreshold(1);
    EXPECT_LT(GScript.GetGCCount(), before / 2);
    GScript.SetGCThreshold(30000);
    EXPECT_EQ(GScript.GetGCThreshold(), 30000);
    // The script functions work on the same threshold as the C++ methods, so 25000 replaces the
    // 30000 set above.
    Run("SetGCThreshold(25000); C = GetGCCount()");
    EXPECT_EQ(GScript.GetGCThreshold(), 25000);
    EXPECT_GT(GlobalNumber("C"), 0);
}

#include "Script/Libraries/Libraries.h"

#include <set>
#include <string>

// A library made of several parts names each function once: a stand-in in
// one part would be what scripts get whenever it is registered last.
TEST(ScriptLibraries, ThePartsOfALibraryNameEachFunctionOnce)
{
    // Each list must name every part of its library, as a repeated name is found only among the
    // parts listed here.
    const std::vector<std::pair<char const*, std::vector<luaL_Reg const*>>> libraries = {
        {"ENTITY",
         {GetENTITYLibrary(), GetENTITYPhysicsLibrary(), GetENTITYPawnsLibrary(), GetENTITYRenderLibrary(),
          GetENTITYDecalsLibrary(), GetENTITYRagdollLibrary(), GetENTITYSightLibrary()}},
        {"WORLD", {GetWORLDLibrary(), GetWORLDPhysicsLibrary(), GetWORLDSkyLibrary(), GetWORLDLookLibrary()}},
        {"R3D", {GetR3DLibrary(), GetR3DScreenLibrary(), GetR3DEffectsLibrary(), GetR3DSpritesLibrary()}},
        {"NET", {GetNETLibrary(), GetNETLocalLibrary()}},
    };
    for (const auto& [library, parts] : libraries)
    {
        // A new set for each library, so two libraries may use the same function name. insert
        // reports false in second when the name is already there, and an entry with a null name
        // ends each part.
        std::set<std::string> seen;
        for (luaL_Reg const* part : parts)
            for (luaL_Reg const* f = part; f->name; ++f)
                EXPECT_TRUE(seen.insert(f->name).second) << library << "." << f->name << " is registered twice";
    }
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Editor/ObjectFile.h"
#include "Script/Script.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadText(fs::path const& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Lua state with the object-file library, for the reader and writer.
struct State
{
    State()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        ObjectFile::RegisterLibrary(L);
    }
    ~State() { lua_close(L); }
    // Runs a chunk of the test's own text and gives its first result as text.
    std::string Eval(std::string const& code)
    {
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
    lua_State* L;
};
} // namespace

TEST(ObjectFile, ReadsTheLiteralsOfTheFormat)
{
    State s;
    const std::string text = "-- Barrel1.CItem\nreturn {\n  Health = 75, [\"3D\"] = true, [2] = 'two', 'one',\n"
                             "  Pos = {_Class = \"Vector\", X = -1.5e1, Y = 0, Z = .25},\n"
                             "  Name = \"a\\\"b\\\\c\\010d\", Off = false; }\n";
    std::string error;
    ASSERT_TRUE(ObjectFile::Read(s.L, text.data(), text.size(), error)) << error;
    lua_setglobal(s.L, "t");
    EXPECT_EQ(s.Eval("return tostring(t.Health)"), "75");
    EXPECT_EQ(s.Eval("return type(next({}, nil)) .. tostring(t['3D']) .. type(t[3])"), "niltruenil");
    // A positional value takes the next index counted over positional ones.
    EXPECT_EQ(s.Eval("return t[1] .. ',' .. t[2]"), "one,two");
    EXPECT_EQ(s.Eval("return tostring(t.Pos.X) .. ' ' .. tostring(t.Pos.Z) .. ' ' .. t.Pos._Class"), "-15 0.25 Vector");
    EXPECT_EQ(s.Eval("return t.Name"), "a\"b\\c\nd");
    EXPECT_EQ(s.Eval("return tostring(t.Off)"), "false");
}

TEST(ObjectFile, RefusesWhatIsNotData)
{
    const char* cases[] = {
        "",                                  // nothing
        "x = 1",                             // an assignment, not a table
        "{ a = os.exit() }",                 // a call
        "{ a = b }",                         // a name as a value
        "{ a = 1 } os.exit()",               // text after the table
        "{ a = 'unfinished }",               // string runs off
        "{ a = 0x10 }",                      // no hexadecimal
        "{ a = 1e999 }",                     // not finite
        "{ a = function() end }",            // no functions
        "{ [{}] = 1 }",                      // table keys
        "{ a = 1 b = 2 }",                   // separator missing
        "{ a = \"\\q\" }",                   // unknown escape
        "{ a = \"\\999\" }",                 // escape out of range
        "{ a = [[long]] }",                  // long strings are not part of it
        "{ a = nil }",                       // nil
    };
    for (const char* text : cases)
    {
        State s;
        std::string error;
        const int top = lua_gettop(s.L);
        EXPECT_FALSE(ObjectFile::Read(s.L, text, std::strlen(text), error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(lua_gettop(s.L), top) << text;
    }
    // Nesting is bounded.
    State s;
    std::string deep(ObjectFile::MaxDepth + 1, '{');
    deep += std::string(ObjectFile::MaxDepth + 1, '}');
    std::string error;
    EXPECT_FALSE(ObjectFile::Read(s.L, deep.data(), deep.size(), error));
    std::string fine(ObjectFile::MaxDepth - 1, '{');
    fine += std::string(ObjectFile::MaxDepth - 1, '}');
    EXPECT_TRUE(ObjectFile::Read(s.L, fine.data(), fine.size(), error)) << error;
}

TEST(ObjectFile, WritesWhatItReadsBackAndLeavesOutRunTimeFields)
{
    State s;
    ASSERT_EQ(s.Eval("t = { _Name = 'Barrel1', _Class = 'CItem', _Entity = 7, s_Editor = { Health = {'SpinEdit'} },"
                     " Health = 0.1, Big = 1e300, ['3D'] = 'x', ['a b'] = 1, ['end'] = 2, Points = {'x', ']] os.exit() --'},"
                     " Sparse = {[1] = 1, [3] = 3}, Mixed = {'a', [1.5] = 'h', [2] = 'b', [3] = 'c'}, Apply = function() end,"
                     " Off = false } return 'ok'"),
              "ok");
    lua_getglobal(s.L, "t");
    std::string text, error;
    ASSERT_TRUE(ObjectFile::Write(s.L, -1, text, error)) << error;
    lua_pop(s.L, 1);
    EXPECT_EQ(text.find("_Entity"), std::string::npos);
    EXPECT_EQ(text.find("Apply"), std::string::npos);
    ASSERT_TRUE(ObjectFile::Read(s.L, text.data(), text.size(), error)) << error << "\n" << text;
    lua_setglobal(s.L, "r");
    EXPECT_EQ(s.Eval("return r._Name .. r._Class .. tostring(r._Entity) .. r.s_Editor.Health[1]"), "Barrel1CItemnilSpinEdit");
    EXPECT_EQ(s.Eval("return tostring(r.Health == t.Health and r.Big == t.Big)"), "true");
    EXPECT_EQ(s.Eval("return r['3D'] .. r['a b'] .. r['end'] .. r.Points[2]"), "x12]] os.exit() --");
    EXPECT_EQ(s.Eval("return tostring(r.Sparse[2]) .. r.Sparse[3] .. tostring(r.Off)"), "nil3false");
    // A value written without a key after keyed numbers keeps its index.
    EXPECT_EQ(s.Eval("return r.Mixed[1] .. r.Mixed[1.5] .. r.Mixed[2] .. r.Mixed[3]"), "ahbc");

    // What cannot be written is refused, with the reason.
    for (const char* bad : {"t = {} t.self = t", "t = { x = 0/0 }", "t = { y = { x = 1/0 } }"})
    {
        State w;
        ASSERT_EQ(w.Eval(std::string(bad) + " return 'ok'"), "ok");
        lua_getglobal(w.L, "t");
        std::string out, why;
        EXPECT_FALSE(ObjectFile::Write(w.L, -1, out, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
        lua_pop(w.L, 1);
    }
}

TEST(ObjectFile, NamesFromScriptDataNeverLeaveTheirFolder)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"Barrel1", true}, {"3D", true},         {"a b", true},   {"", false},     {".", false},
        {"..", false},     {"a/../../x", false}, {"a\\b", false}, {"*", false},    {"a?", false},
        {"x..y", false},   {"c:x", false},       {"a\nb", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ObjectFile::IsSafeName(c.name), c.safe) << c.name;
    EXPECT_EQ(ObjectFile::ObjectPath("DM_Sacred", "CItem", "Barrel1"), "../Data/Levels/DM_Sacred/CItem/Barrel1.CItem");
    EXPECT_EQ(ObjectFile::ObjectPath("DM_Sacred", "CItem", "a/../../x"), "");
    EXPECT_EQ(ObjectFile::ObjectPath("..", "CItem", "x"), "");

    // The rename check: first byte "A" to "z", and a safe name.
    for (const char* ok : {"Barrel2", "x", "_x", "[x"})
        EXPECT_TRUE(ObjectFile::IsAcceptedObjectName(ok)) << ok;
    for (const char* refused : {"{x", "1x", "", " x", "a/b", "~"})
        EXPECT_FALSE(ObjectFile::IsAcceptedObjectName(refused)) << refused;

    for (const char* ok : {"../Data/Levels/L/CItem/x.CItem", "../data/LScripts/Templates/a.CItem", "Levels/x"})
        EXPECT_TRUE(ObjectFile::IsWritablePath(ok)) << ok;
    for (const char* refused : {"../x", "/etc/passwd", "../Data/../x", "../Data/Levels/", "../Data/a/*.CItem", "a//b", "c:/x"})
        EXPECT_FALSE(ObjectFile::IsWritablePath(refused)) << refused;
}

// The editor's script layer over a small data tree: templates derived
// across folders, an object saved, read back, reset and renamed.
TEST(EditorScripts, TemplatesChainsAndObjectFiles)
{
    const fs::path root = fs::temp_directory_path() / ("editor-scripts-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Bin");
    fs::create_directories(root / "Data");
    fs::copy(fs::path(GH_TEST_SOURCE_DIR) / ".." / "Data" / "LScripts", root / "Data" / "LScripts", fs::copy_options::recursive);
    // A chain that loops is cut, not followed for ever.
    std::ofstream(root / "Data/LScripts/Templates/Props/LoopA.CItem") << "{ BaseObj = \"LoopB.CItem\", A = 1 }\n";
    std::ofstream(root / "Data/LScripts/Templates/Props/LoopB.CItem") << "{ BaseObj = \"LoopA.CItem\", B = 2 }\n";
    const fs::path before = fs::current_path();
    fs::current_path(root / "Bin");
    ASSERT_TRUE(GScript.Init());
    ObjectFile::RegisterLibrary(GScript.GetState());
    GScript.RegisterFunction("DoFile", [](lua_State* L) -> int {
        GScript.DoFile(lua_tostring(L, 1), true);
        return 0;
    });
    ASSERT_TRUE(GScript.DoFile("../Data/LScripts/Game.lua", true));
    ASSERT_TRUE(GScript.DoFile("../Data/LScripts/Editor/Editor.lua", true));
    auto eval = [](char const* code) {
        lua_State* L = GScript.GetState();
        if (luaL_loadstring(L, code) || lua_pcall(L, 0, 1, 0))
        {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        std::string r = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return r;
    };
    // Three levels of derivation, the middle one in another folder; the
    // text file is no template.
    EXPECT_EQ(eval("local t = Templates['OilBarrel.CItem'] return t.Description .. ' ' .. t.Health .. ' ' .. "
                   "t.Quality .. ' ' .. t.Pos._Class .. ' ' .. type(t.Pos.Set) .. ' ' .. type(t.Apply)"),
              "An oil barrel 30 5 Vector function function");
    EXPECT_EQ(eval("return tostring(Templates['Notes.txt'])"), "nil");
    EXPECT_EQ(eval("return tostring(Templates['LoopA.CItem'] ~= nil and Templates['LoopB.CItem'] ~= nil)"), "true");

    // An object from a template, saved into a level and read back.
    EXPECT_EQ(eval("Lev._Name = 'T1' o = CloneTemplate('Barrel.CItem') o.Pos:Set(1, 2, 3) o.Health = 7 "
                   "_G[o._Name] = o GObjects:Add(o) GObjects:SaveToCurrentLevel(o, true) return o._Name"),
              "Barrel1");
    const fs::path file = root / "Data/Levels/T1/CItem/Barrel1.CItem";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(ReadText(file).find("BaseObj = \"Barrel.CItem\""), std::string::npos);
    EXPECT_EQ(eval("Barrel1.Health = 99 local r = GObjects:ResetObject(Barrel1) return r.Health .. ' ' .. r.Pos.Y .. "
                   "' ' .. type(r.Pos.Set) .. ' ' .. tostring(Barrel1 == r)"),
              "7 2 function true");

    // A name that would leave the level's folder writes nothing.
    EXPECT_EQ(eval("local o = CloneTemplate('Barrel.CItem') o._Name = 'a/../../x' "
                   "local ok, e = pcall(GObjects.SaveToCurrentLevel, GObjects, o, true) return tostring(ok)"),
              "false");
    EXPECT_FALSE(fs::exists(root / "Data/x.CItem"));
    EXPECT_FALSE(fs::exists(root / "Data/Levels/x.CItem"));
    // No level yet: the save says so.
    EXPECT_NE(eval("Lev._Name = 'NoName' local ok, e = pcall(GObjects.SaveToCurrentLevel, GObjects, Barrel1, true) "
                   "return e")
                  .find("You must first create level."),
              std::string::npos);

    // Rename moves the global and the layer entries.
    EXPECT_EQ(eval("Editor.Groups = { L = {'Barrel1'} } GObjects:Rename(Barrel1, 'Keg') "
                   "return tostring(Barrel1) .. ' ' .. Keg._Name .. ' ' .. Editor.Groups.L[1]"),
              "nil Keg Keg");
    // Kill and delete: the global and the layer entry go.
    EXPECT_EQ(eval("GObjects:ToKill(Keg) GObjects:DeleteKilled() return tostring(Keg) .. ' ' .. "
                   "table.getn(Editor.Groups.L) .. ' ' .. table.getn(GObjects.Elements)"),
              "nil 0 0");
    // Clone keeps shared functions and copies tables, also a table met twice.
    EXPECT_EQ(eval("local s = {1} local a = { x = s, y = s, f = print } local c = Clone(a) "
                   "return tostring(c.x == c.y and c.x ~= s and c.f == print)"),
              "true");
    // Rescale refuses a factor that is not finite.
    EXPECT_EQ(eval("return GObjects:Rescale(0/0, 'CItem')"), "0");
    GScript.Release();
    fs::current_path(before);
    fs::remove_all(root);
}

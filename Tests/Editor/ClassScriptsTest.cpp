#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Editor/ObjectFile.h"
#include "Script/Script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace fs = std::filesystem;

namespace
{
std::vector<std::string> gAlerts;

// The editor's script layer as the editor loads it, over a copy of the
// sample scripts, with the engine's ENTITY, MDL and MESH libraries replaced
// by script tables that record each call ("MDL.SetMaterial(7,Default/Wall,2)").
// Entity 7 is a model with the animation "walk" (number 3, 2 seconds long)
// and the submeshes "head" (0) and "body" (1); entity 9 is a world mesh.
class ClassScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("editor-classes-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Bin");
        fs::create_directories(root / "Data");
        fs::copy(fs::path(GH_TEST_SOURCE_DIR) / ".." / "Data" / "LScripts", root / "Data" / "LScripts",
                 fs::copy_options::recursive);
        fs::create_directories(root / "Data/Scripts/Materials/Default");
        std::ofstream(root / "Data/Scripts/Materials/Default/Wall.mat") << "_Class = Simple\nTexture = wall.tga\n";
        std::ofstream(root / "Data/Scripts/Materials/Default/Rust.mat") << "_Class = Simple\nTexture = rust.tga\n";
        before = fs::current_path();
        fs::current_path(root / "Bin");
        ASSERT_TRUE(GScript.Init());
        ObjectFile::RegisterLibrary(GScript.GetState());
        GScript.RegisterFunction("DoFile", [](lua_State* L) -> int {
            GScript.DoFile(lua_tostring(L, 1), true);
            return 0;
        });
        GScript.RegisterFunction("_ALERT", [](lua_State* L) -> int {
            gAlerts.push_back(lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
            return 0;
        });
        gAlerts.clear();
        ASSERT_TRUE(GScript.DoFile("../Data/LScripts/Game.lua", true));
        for (char const* f : {"Editor", "Surface", "EMesh", "Weapons"})
            ASSERT_TRUE(GScript.DoFile((std::string("../Data/LScripts/Editor/") + f + ".lua").c_str(), true));
        ASSERT_EQ(Eval(R"(
            Calls = {}
            local function Recorder(lib, results)
                return setmetatable({}, {__index = function(t, name)
                    return function(...)
                        local parts = {}
                        for i = 1, select('#', ...) do table.insert(parts, tostring((select(i, ...)))) end
                        table.insert(Calls, lib .. '.' .. name .. '(' .. table.concat(parts, ',') .. ')')
                        local r = results[name]
                        if type(r) == 'function' then return r(...) end
                        return r
                    end
                end})
            end
            local kinds = {[7] = 4, [9] = 1}
            ENTITY = Recorder('ENTITY', {Exist = function(e) return kinds[e] ~= nil end,
                                         GetType = function(e) return kinds[e] or 0 end})
            MDL = Recorder('MDL', {GetAnim = function(e, n) return n == 'walk' and 3 or -1 end,
                                   LoadAnim = -1, GetAnimLength = 2, SetAnim = 3,
                                   GetSubmeshIDByName = function(e, n) return ({head = 0, body = 1})[n] end})
            MESH = Recorder('MESH', {})
            Player = Player or {}
            return 'ok')"),
                  "ok");
    }
    void TearDown() override
    {
        GScript.Release();
        fs::current_path(before);
        fs::remove_all(root);
        EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();
    }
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
    // The calls of one statement that changed something (the look-ups
    // Exist, GetType, GetAnim, GetAnimLength and GetSubmeshIDByName left out).
    static std::string Changes(std::string const& statement)
    {
        const std::string r = Eval("Calls = {} " + statement +
                                   " local out = {} for _, c in ipairs(Calls) do"
                                   " if not string.find(c, '^%a+%.Get') and not string.find(c, '^ENTITY%.Exist') then"
                                   " table.insert(out, c) end end return table.concat(out, ' ')");
        return r;
    }
    fs::path root, before;
};

TEST_F(ClassScripts, AnActorsAnimationIsHeldScrubbedAndPlayed)
{
    Eval("A = Clone(CActor) A._Entity = 7 Bare = Clone(CActor)");
    const struct
    {
        char const* statement;
        char const* changes;
    } cases[] = {
        // Chosen: started, held still at its start.
        {"A:SetAnimTime('walk', -1)", "MDL.SetAnim(7,walk,false) MDL.SetAnimTimeScale(7,3,0) MDL.SetAnimTime(7,3,0)"},
        // Scrubbed: a fraction of its 2 seconds, clamped to the animation.
        {"A:SetAnimTime('walk', 0.25)", "MDL.SetAnimTimeScale(7,3,0) MDL.SetAnimTime(7,3,0.5)"},
        {"A:SetAnimTime('walk', 1.5)", "MDL.SetAnimTimeScale(7,3,0) MDL.SetAnimTime(7,3,2)"},
        {"A:SetAnim('walk', false)", "MDL.SetAnim(7,walk,false) MDL.SetAnimTimeScale(7,3,1) MDL.SetAnimTime(7,3,0)"},
        // Nothing for an animation the model cannot load, or an actor without a model.
        {"A:SetAnimTime('fly', 0.5) A:SetAnim('fly', true)", "MDL.LoadAnim(7,fly,false) MDL.LoadAnim(7,fly,false)"},
        {"Bare:SetAnimTime('walk', 0.5) Bare:SetAnim('walk', true)", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Changes(c.statement), c.changes) << c.statement;
    EXPECT_EQ(Eval("return A:SetAnimTime('walk', 0.5)"), "1");
    EXPECT_EQ(Eval("return tostring(A:SetAnimTime('fly', 0.5))"), "nil");
}

TEST_F(ClassScripts, AppliedMaterialsReachTheModelOrTheWorldMesh)
{
    Eval("M = SE_LoadMaterial('Default/Wall', 'body') Loose = Clone(Simple)"
         " A = Clone(CActor) A._Entity = 7 W = Clone(EMesh) W._Entity = 9 Gone = Clone(CActor) Gone._Entity = 5");
    const struct
    {
        char const* statement;
        char const* changes;
        char const* result;
    } cases[] = {
        {"r = M:Apply(A, 'body')", "MDL.SetMaterial(7,Default/Wall,1)", "true"},
        {"r = M:Apply(A, 0)", "MDL.SetMaterial(7,Default/Wall,0)", "true"},
        {"r = M:Apply(A)", "MDL.SetMaterial(7,Default/Wall,-1)", "true"},
        {"r = M:Apply(A, '_Whole_mesh')", "MDL.SetMaterial(7,Default/Wall,-1)", "true"},
        {"r = M:Apply(W, 2)", "MESH.SetMaterial(9,2,Default/Wall)", "true"},
        // Refused, the engine left alone: an unknown submesh, no entity, a
        // material that was not read from a file.
        {"r = M:Apply(A, 'tail')", "", "false"},
        {"r = M:Apply(Gone, 'body')", "", "false"},
        {"r = Loose:Apply(A, 'body')", "", "false"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(Changes(c.statement), c.changes) << c.statement;
        EXPECT_EQ(Eval("return tostring(r)"), c.result) << c.statement;
    }
    // The engine's name stays out of the saved file.
    ASSERT_EQ(Eval("return tostring(SE_SaveMaterial(M, 'Default/Copy'))"), "true");
    std::ifstream in(root / "Data/Scripts/Materials/Default/Copy.mat");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "_Class = Simple\nDiffuseColor = 255 255 255 255\nDoubleSided = false\nTexture = wall.tga\n");
}

TEST_F(ClassScripts, SubmeshMaterialsAreReappliedWholeFirstThenInSubmeshOrder)
{
    Eval("Wall = SE_Load('Default/Wall') Rust = SE_Load('Default/Rust')"
         " A = Clone(CActor) A._Entity = 7 I = Clone(CItem) I._Entity = 7 Marker = Clone(CItem) Marker._Entity = 9");
    Eval("Rust:ChangeMaterial(A, 1) Wall:ChangeMaterial(A, 0) Rust:ChangeMaterial(I, 1)");
    EXPECT_EQ(Changes("A:ApplySubMesh()"), "MDL.SetMaterial(7,Default/Wall,0) MDL.SetMaterial(7,Default/Rust,1)");
    EXPECT_EQ(Changes("I:ApplySurface()"), "MDL.SetMaterial(7,Default/Rust,1)");
    // A whole-model material replaces what each submesh had.
    Eval("Wall:ChangeMaterial(A)");
    EXPECT_EQ(Changes("A:ApplySubMesh()"), "MDL.SetMaterial(7,Default/Wall,-1)");
    // An item whose entity is no model is left alone.
    Eval("Rust:ChangeMaterial(Marker, 1)");
    EXPECT_EQ(Changes("n = Marker:ApplySurface()"), "");
    EXPECT_EQ(Eval("return n"), "0");
}

TEST_F(ClassScripts, ThePlayerIsArmedFromTheWeaponTemplatesWhenPlayStarts)
{
    // Both weapon templates of the data tree are among the templates.
    EXPECT_EQ(Eval("return Templates['Pistol.CWeapon'].SlotIndex .. Templates['Rifle.CWeapon'].SlotIndex"), "12");
    // A template without a slot is passed over.
    Eval("Templates['Odd.CWeapon'] = {_Class = 'CWeapon', PosInSlot = 1}");
    Eval("Player.Weapons = nil Player.EnabledWeapons = nil Game:SwitchPlayerToPhysics(true)");
    EXPECT_EQ(Eval("return Player.Weapons[1][1].Template .. ' ' .. Player.Weapons[2][1].Template"),
              "Pistol.CWeapon Rifle.CWeapon");
    EXPECT_EQ(Eval("return tostring(Player.Weapons[0])"), "nil");
    Eval("Player.Weapons = nil Game:OnPlay(true)");
    EXPECT_EQ(Eval("return Player.Weapons[1][1].Template"), "Pistol.CWeapon");
    // Leaving physics does not arm anyone.
    Eval("Player.Weapons = nil Game:SwitchPlayerToPhysics(false)");
    EXPECT_EQ(Eval("return tostring(Player.Weapons)"), "nil");
}
} // namespace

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
// and the submeshes "head" (0) and "body" (1) drawn with the engine
// materials "skin" and "skin_b"; entity 9 is a world mesh of four
// submeshes.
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
            -- A time scale holds only on an animation that plays (SetAnim
            -- starts one); any other reads back as 1.
            Playing, Scales = {}, {}
            MDL = Recorder('MDL', {GetAnim = function(e, n) return n == 'walk' and 3 or -1 end,
                                   LoadAnim = -1, GetAnimLength = 2,
                                   SetAnim = function(e, n) Playing[e .. n] = true return 3 end,
                                   SetAnimTimeScale = function(e, id, s) if Playing[e .. 'walk'] then Scales[e] = s end end,
                                   GetAnimTimeScale = function(e, id) return Playing[e .. 'walk'] and Scales[e] or 1 end,
                                   GetSubmeshIDByName = function(e, n) return ({head = 0, body = 1})[n] end,
                                   GetMaterials = {'skin', 'skin_b'}})
            MESH = Recorder('MESH', {GetMaterials = {'stone', 'default/rust@stone', 'stone', 'bad'}})
            -- The engine refuses to make a material from the template "bad".
            MATERIAL = Recorder('MATERIAL', {Define = function(name, template) return template ~= 'bad' end})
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

// A scrub with no choice before it: the animation is started, then held at
// the fraction; once it plays, a further scrub only moves its time.
TEST_F(ClassScripts, AScrubStartsAnAnimationThatIsNotPlaying)
{
    Eval("B = Clone(CActor) B._Entity = 7");
    EXPECT_EQ(Changes("B:SetAnimTime('walk', 0.25)"),
              "MDL.SetAnimTimeScale(7,3,0) MDL.SetAnim(7,walk,false) MDL.SetAnimTimeScale(7,3,0) MDL.SetAnimTime(7,3,0.5)");
    EXPECT_EQ(Eval("return MDL.GetAnimTimeScale(7, 3)"), "0") << "held still";
    EXPECT_EQ(Changes("B:SetAnimTime('walk', 0.75)"), "MDL.SetAnimTimeScale(7,3,0) MDL.SetAnimTime(7,3,1.5)");
}

// The submesh the surface editor picks is highlighted on the object's
// entity: a world mesh's by number, a model's by name; anything else, and
// the end of the selection, clears the highlight.
TEST_F(ClassScripts, ThePickedSubmeshIsHighlightedOnTheEntity)
{
    Eval("A = Clone(CActor) A._Entity = 7 I = Clone(CItem) I._Entity = 7 W = Clone(EMesh) W._Entity = 9"
         " Bare = Clone(EMesh)");
    const struct
    {
        char const* statement;
        char const* changes;
    } cases[] = {
        {"W:LitSubMesh(2)", "ENTITY.HighlightSubmesh(9,2)"},
        {"A:LitSubMesh('body')", "ENTITY.HighlightSubmesh(7,1)"},
        {"I:LitSubMesh('head')", "ENTITY.HighlightSubmesh(7,0)"},
        {"A:LitSubMesh('tail')", "ENTITY.HighlightSubmesh(nil)"},
        {"A:LitSubMesh('_Whole_mesh')", "ENTITY.HighlightSubmesh(nil)"},
        {"W:LitSubMesh(-1)", "ENTITY.HighlightSubmesh(nil)"},
        {"Bare:LitSubMesh(0)", "ENTITY.HighlightSubmesh(nil)"},
        {"SE_ClearSubmeshMaterialTable()", "ENTITY.HighlightSubmesh(nil)"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Changes(c.statement), c.changes) << c.statement;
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
        // The engine material: a copy of the submesh's own with the file's
        // textures, named after both.
        {"r = M:Apply(A, 'body')",
         "MATERIAL.Define(default/wall@skin_b,skin_b,wall.tga,) MDL.SetMaterial(7,default/wall@skin_b,1)", "true"},
        {"r = M:Apply(A, 0)", "MATERIAL.Define(default/wall@skin,skin,wall.tga,) MDL.SetMaterial(7,default/wall@skin,0)",
         "true"},
        {"r = M:Apply(A)",
         "MATERIAL.Define(default/wall@skin,skin,wall.tga,) MDL.SetMaterial(7,default/wall@skin,0)"
         " MATERIAL.Define(default/wall@skin_b,skin_b,wall.tga,) MDL.SetMaterial(7,default/wall@skin_b,1)",
         "true"},
        {"r = M:Apply(A, '_Whole_mesh')",
         "MATERIAL.Define(default/wall@skin,skin,wall.tga,) MDL.SetMaterial(7,default/wall@skin,0)"
         " MATERIAL.Define(default/wall@skin_b,skin_b,wall.tga,) MDL.SetMaterial(7,default/wall@skin_b,1)",
         "true"},
        {"r = M:Apply(W, 2)", "MATERIAL.Define(default/wall@stone,stone,wall.tga,) MESH.SetMaterial(9,2,default/wall@stone)",
         "true"},
        // A submesh that shows another file's material: made from what it
        // drew with before.
        {"r = M:Apply(W, 1)", "MATERIAL.Define(default/wall@stone,stone,wall.tga,) MESH.SetMaterial(9,1,default/wall@stone)",
         "true"},
        // Refused, the engine left alone: a material the engine cannot
        // make, an unknown submesh, no entity, a material that was not
        // read from a file.
        {"r = M:Apply(W, 3)", "MATERIAL.Define(default/wall@bad,bad,wall.tga,)", "false"},
        {"r = M:Apply(W, 7)", "", "false"},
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

// A ".mat" text is read field by field into its class; a text that is not
// one is refused with the line and the reason, never half read.
TEST_F(ClassScripts, AMaterialTextIsReadIntoItsClassOrRefusedWithItsReason)
{
    EXPECT_EQ(Eval("local m = SE_ParseMaterial('-- a comment\\n_Class = NormalMap\\r\\n\\nShininess = 12.5\\n"
                   "DoubleSided = true\\nDiffuseColor = 1 2 3\\nTexture = Levels/a b.tga\\nOther = 1', 'f')"
                   " return m._Class .. ' ' .. m.Shininess .. ' ' .. tostring(m.DoubleSided) .. ' '"
                   " .. m.DiffuseColor.R .. m.DiffuseColor.G .. m.DiffuseColor.B .. m.DiffuseColor.A .. ' '"
                   " .. m.Texture .. ' ' .. tostring(m.Other) .. ' ' .. m.Bumpiness"),
              "NormalMap 12.5 true 123255 Levels/a b.tga nil 1");
    const struct
    {
        char const* text;
        char const* reason;
    } cases[] = {
        {"Shininess = 1", "f: unknown material class nil"},
        {"_Class = Color", "f: unknown material class Color"},
        {"_Class = Simple\\nthis is not a field", "f line 2: not \"Name = value\""},
        {"_Class = NormalMap\\nShininess = soft", "f line 2: Shininess is not a number"},
        {"_Class = NormalMap\\nShininess = inf", "f line 2: Shininess is not a number"},
        {"_Class = NormalMap\\nShininess = nan", "f line 2: Shininess is not a number"},
        {"_Class = Simple\\n\\nDoubleSided = yes", "f line 3: DoubleSided is neither true nor false"},
        {"_Class = Simple\\nDiffuseColor = 256 0 0", "f line 2: DiffuseColor is not a colour (red green blue [alpha], 0 to 255)"},
        {"_Class = Simple\\nDiffuseColor = red", "f line 2: DiffuseColor is not a colour (red green blue [alpha], 0 to 255)"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Eval(std::string("local m, why = SE_ParseMaterial('") + c.text + "', 'f') return tostring(m) .. ' ' .. why"),
                  std::string("nil ") + c.reason)
            << c.text;
    // SE_Load names the file and its reason.
    std::ofstream(root / "Data/Scripts/Materials/Default/Bad.mat") << "_Class = Simple\nDoubleSided = maybe\n";
    EXPECT_EQ(Eval("local m, why = SE_Load('Default/Bad') return tostring(m) .. ' ' .. why"),
              "nil ../Data/Scripts/Materials/Default/Bad.mat line 2: DoubleSided is neither true nor false");
}

TEST_F(ClassScripts, SubmeshMaterialsAreReappliedWholeFirstThenInSubmeshOrder)
{
    Eval("Wall = SE_Load('Default/Wall') Rust = SE_Load('Default/Rust')"
         " A = Clone(CActor) A._Entity = 7 I = Clone(CItem) I._Entity = 7 Marker = Clone(CItem) Marker._Entity = 9");
    Eval("Rust:ChangeMaterial(A, 1) Wall:ChangeMaterial(A, 0) Rust:ChangeMaterial(I, 1)");
    EXPECT_EQ(Changes("A:ApplySubMesh()"),
              "MATERIAL.Define(default/wall@skin,skin,wall.tga,) MDL.SetMaterial(7,default/wall@skin,0)"
              " MATERIAL.Define(default/rust@skin_b,skin_b,rust.tga,) MDL.SetMaterial(7,default/rust@skin_b,1)");
    EXPECT_EQ(Changes("I:ApplySurface()"),
              "MATERIAL.Define(default/rust@skin_b,skin_b,rust.tga,) MDL.SetMaterial(7,default/rust@skin_b,1)");
    // A whole-model material replaces what each submesh had.
    Eval("Wall:ChangeMaterial(A)");
    EXPECT_EQ(Changes("A:ApplySubMesh()"),
              "MATERIAL.Define(default/wall@skin,skin,wall.tga,) MDL.SetMaterial(7,default/wall@skin,0)"
              " MATERIAL.Define(default/wall@skin_b,skin_b,wall.tga,) MDL.SetMaterial(7,default/wall@skin_b,1)");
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

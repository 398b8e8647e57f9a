/*
 * Checks the weapon parameter editor against the script side it drives. Select looks up a
 * template, gives the weapon to the player and reads its values into the WeaponParams fields;
 * Write sends those fields to the weapon's script table, and Save does the same and then has the
 * script store them. The first fixture replaces the game's scripts with stubs that record what
 * arrives, so the order of the sends can be compared. The second one loads the real weapon script
 * and looks at the template file that Save writes.
 */
#include "EditorScriptFixture.h"
#include "Editor/WeaponParams.h"

namespace
{
// A player whose weapon table records what the editor sends: every Set of a
// vector and every field assigned, in order, into Sent.
class WeaponParamsTest : public EditorScriptTest
{
protected:
    void SetUp() override
    {
        EditorScriptTest::SetUp();
        // Weapon23 stays empty and hands reads on to w. Lua calls __newindex only for keys absent
        // from the table itself, so the rawset goes into w; storing into Weapon23 would hide the
        // second assignment of the same field from Sent. Vectors log themselves through Set, under
        // the name given by the loop.
        Run(R"(
Sent = {}
local function Vec(x, y, z)
    return {X = x, Y = y, Z = z, Set = function(self, a, b, c)
        self.X, self.Y, self.Z = a, b, c
        table.insert(Sent, self.Name .. string.format(' %g %g %g', a, b, c)) end}
end
local w = {Pos = Vec(1, 2, 3), Ang = Vec(0, 90, 0), PosZoom = Vec(0, 1, 0), AngZoom = Vec(0, 0, 5),
           OrgPos = Vec(0, 0, 0), OrgAng = Vec(0, 0, 0), OrgPosZoom = Vec(0, 0, 0), OrgAngZoom = Vec(0, 0, 0),
           Zoom = true, CrossHairOnZoom = false, ZoomAnimation = 'aim',
           s_SubClass = {Animations = {aim = {}, fire = {}}}}
for k, v in pairs(w) do if type(v) == 'table' and v.Set then v.Name = k end end
Weapon23 = setmetatable({}, {__index = w, __newindex = function(t, k, v)
    table.insert(Sent, k .. ' = ' .. tostring(v)) rawset(w, k, v) end})
Player = {Weapons = {[2] = {[3] = Weapon23}}, EnabledWeapons = {[2] = {}},
          GetCurWeapon = function() return nil end,
          TryToChangeWeapon = function(self, s, p) Changed = s .. ',' .. p end}
Templates = {['Gun.CWeapon'] = {SlotIndex = 2, PosInSlot = 3}, ['Odd.CWeapon'] = {PosInSlot = 3}}
function SaveWeaponParams(s, p) Saved = s .. ',' .. p end
)");
    }
    // Copies the Lua list from index 1 up to the first entry that is no string, which also ends
    // the loop on an empty list.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> sent;
        for (int i = 1;; ++i)
        {
            ScriptObject v = GScript.Globals()["Sent"][i];
            if (!v.IsString())
                return sent;
            sent.emplace_back(v.GetString());
        }
    }
};

TEST_F(WeaponParamsTest, NothingIsSentBeforeAWeaponIsChosen)
{
    WeaponParams params;
    EXPECT_FALSE(params.Write());
    EXPECT_FALSE(params.Save());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Eval("Saved"), "nil");
    // A name that is not a template changes nothing either.
    EXPECT_FALSE(params.Select("Nothing"));
    EXPECT_EQ(params.slot, 0);
    EXPECT_EQ(Eval("Changed"), "nil");
}

TEST_F(WeaponParamsTest, ChoosingAWeaponGivesItToThePlayerAndReadsItsParameters)
{
    WeaponParams params;
    ASSERT_TRUE(params.Select("Gun"));
    EXPECT_EQ(params.slot, 2);
    EXPECT_EQ(params.position, 3);
    // Select fills position 3 of the slot's table, which the fixture leaves empty, with the
    // weapon's name.
    EXPECT_EQ(Eval("Player.EnabledWeapons[2][3]"), "Gun");
    EXPECT_EQ(Eval("Changed"), "2,3");
    EXPECT_FLOAT_EQ(params.pos[2], 3);
    EXPECT_FLOAT_EQ(params.ang[1], 90);
    EXPECT_FLOAT_EQ(params.zoomAng[2], 5);
    EXPECT_EQ(params.zoom, 1);
    EXPECT_EQ(params.crosshairOnZoom, 0);
    EXPECT_EQ(params.zoomAnimation, "aim");
    std::vector<std::string> anims = params.animations;
    // Lua's traversal of string keys has no fixed order, so the names are sorted before they are
    // compared.
    std::sort(anims.begin(), anims.end());
    EXPECT_EQ(anims, (std::vector<std::string>{"aim", "fire"}));
    // A template without a slot keeps the slot it had.
    ASSERT_TRUE(params.Select("Odd"));
    // Odd has a PosInSlot but no SlotIndex, and Select still succeeds with the slot left from Gun.
    EXPECT_EQ(params.slot, 2);
}

TEST_F(WeaponParamsTest, UpdateWithZoomOffSendsOnlyPositionAngleAndZoomOff)
{
    WeaponParams params;
    ASSERT_TRUE(params.Select("Gun"));
    params.zoom = 0;
    params.pos[0] = 0.5f;
    ASSERT_TRUE(params.Write());
    // The Org vectors are sent before the live ones. With zoom off, the zoom vectors, the
    // crosshair switch and the animation name are left out, so the weapon keeps its own.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"OrgPos 0.5 2 3", "OrgAng 0 90 0", "Pos 0.5 2 3", "Ang 0 90 0",
                                                "Zoom = false"}));
}

TEST_F(WeaponParamsTest, UpdateWithZoomOnSendsTheZoomAndTheAnimationNameAsItIs)
{
    WeaponParams params;
    ASSERT_TRUE(params.Select("Gun"));
    params.crosshairOnZoom = 1;
    // Pasted into script source, the quote would close the string and the rest would run. The name
    // must arrive as a plain value.
    params.zoomAnimation = "aim\" end Hacked = true --";
    ASSERT_TRUE(params.Save());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"OrgPos 1 2 3", "OrgAng 0 90 0", "Pos 1 2 3", "Ang 0 90 0",
                                                "CrossHairOnZoom = true", "Zoom = true", "OrgPosZoom 0 1 0",
                                                "PosZoom 0 1 0", "OrgAngZoom 0 0 5", "AngZoom 0 0 5",
                                                "ZoomAnimation = aim\" end Hacked = true --"}));
    EXPECT_EQ(Eval("Hacked"), "nil");
    // The slot and position found by Select are what the saving function receives.
    EXPECT_EQ(Eval("Saved"), "2,3");
}
} // namespace

namespace
{
// The weapon scripts of the data tree: the player's weapon table made from
// the templates, and saving the parameters back into the template's file.
class WeaponScriptsTest : public EditorScriptTest
{
protected:
    // The template file starts with the text old, so the contents found later must come from Save.
    // EditorWeapons_Equip builds the player's weapon table from Templates, which is why Templates
    // is set before it is called.
    void SetUp() override
    {
        EditorScriptTest::SetUp();
        GScript.DoFile(GH_TEST_SOURCE_DIR "/../Data/LScripts/Editor/Weapons.lua", true);
        Write("Data/LScripts/Templates/Weapons/Gun.CWeapon", "old");
        Run("Templates = {['Gun.CWeapon'] = {_Class = 'CWeapon', SlotIndex = 2, PosInSlot = 3,"
            "                                Pos = {X = 1, Y = 2, Z = 3}, Zoom = true}}"
            "Player = {} EditorWeapons_Equip(Player)");
    }
};

TEST_F(WeaponScriptsTest, TheEditorsChangesAreSavedIntoTheTemplatesFile)
{
    WeaponParams params;
    ASSERT_TRUE(params.Select("Gun"));
    // After Select, the player's current weapon is the very table held at slot 2, position 3.
    EXPECT_EQ(Eval("Player:GetCurWeapon() == Player.Weapons[2][3]"), "true");
    EXPECT_FLOAT_EQ(params.pos[1], 2);
    params.pos[1] = 7;
    params.zoomAnimation = "aim";
    ASSERT_TRUE(params.Save());
    const std::string saved = Read("Data/LScripts/Templates/Weapons/Gun.CWeapon");
    // X and Z keep the template's 1 and 3; only Y was edited, from 2 to 7.
    EXPECT_NE(saved.find("    Pos = {_Class = \"Vector\", X = 1, Y = 7, Z = 3},\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("    ZoomAnimation = \"aim\",\n"), std::string::npos) << saved;
    // A field the editor never shows must survive the save as well.
    EXPECT_NE(saved.find("    SlotIndex = 2,\n"), std::string::npos) << saved;
    // A name that is no plain animation name is not written at all.
    params.zoomAnimation = "aim\",\n    Hacked = true, --";
    ASSERT_TRUE(params.Save());
    // Save still returns true, but the file stays exactly as the earlier save left it.
    EXPECT_EQ(Read("Data/LScripts/Templates/Weapons/Gun.CWeapon"), saved);
}
} // namespace

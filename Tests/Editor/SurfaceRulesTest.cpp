/*
 * Checks how typed text becomes a material field's value, and how material scripts are loaded and
 * saved through Lua. The first tests build a small table M in the script state, let WriteField
 * change it by caption, and read the result back with Eval. The helpers for texture paths, submesh
 * names and number formats are called directly, without a script. The last tests run the editor's
 * own Lua functions on a material file they write first, passing results between calls through
 * script globals such as M, ok and why.
 */
#include "EditorScriptFixture.h"
#include "Editor/SurfaceRules.h"

namespace
{
using SurfaceRulesTest = EditorScriptTest;

// The field's present type decides how the text is read: a boolean takes TRUE or false, a number
// takes one finite number, and a string takes the text unchanged. Missing fields and whole tables
// are refused.
TEST_F(SurfaceRulesTest, ATypedValueIsWrittenByTheFieldsTypeAndNeverRunAsScript)
{
    const struct
    {
        char const* caption;
        char const* text;
        bool written;
        char const* after; // tostring of the field afterwards
    } cases[] = {
        {"Lit", "TRUE", true, "true"},
        {"Lit", "false", true, "false"},
        {"Lit", "os.exit()", false, "true"},
        {"Shininess", "2.5", true, "2.5"},
        {"Shininess", " 7", true, "7"},
        {"Shininess", "1; Hacked = true", false, "8"},
        {"Shininess", "nan", false, "8"},
        {"Shininess", "1e999", false, "8"},
        {"Shininess", "", false, "8"},
        {"Texture", "]] Hacked = true --[[", true, "]] Hacked = true --[["},
        {"Layers.1.Scale", "3", true, "3"},
        {"Layers.2.Scale", "3", false, "nil"},
        {"Missing", "3", false, "nil"},
        {"Layers", "3", false, "table"},
    };
    for (auto const& c : cases)
    {
        // M is built anew for each row, so a refused row must show the starting value, such as 8
        // for Shininess, and not what an earlier row wrote.
        Run("M = {Lit = true, Shininess = 8, Texture = 'a.tga', Layers = {{Scale = 1}}}");
        EXPECT_EQ(SurfaceRules::WriteField(GScript.GetState(), "M", c.caption, c.text, 0), c.written) << c.caption << " " << c.text;
        std::string path = std::string("M.") + c.caption;
        // A caption names a list element as Layers.1, but Lua source needs Layers[1], so the path
        // is rewritten before it is evaluated.
        if (path == "M.Layers.1.Scale")
            path = "M.Layers[1].Scale";
        // Layers has one element. Indexing the absent second one would raise a script error, so an
        // empty table stands in and the field reads as nil.
        if (path == "M.Layers.2.Scale")
            path = "(M.Layers[2] or {}).Scale";
        const std::string after = Eval(path);
        // Only the beginning is compared, because tostring of a table adds an address after the
        // word table.
        EXPECT_EQ(after.substr(0, std::string(c.after).size()), c.after) << c.caption << " " << c.text;
        // Two rows carry an assignment to Hacked inside their text; it would be set if the text
        // were ever run as a chunk.
        EXPECT_EQ(Eval("Hacked"), "nil");
    }
}

TEST_F(SurfaceRulesTest, AColourTakesItsBytesThroughItsSetMethod)
{
    Run("M = {DiffuseColor = {_Class = 'Color', Set = function(self, r, g, b, a) Got = r..' '..g..' '..b..' '..a end}}");
    // The colour comes from the last argument and the text is empty. The lowest byte goes first:
    // 0x99 = 153, 0x66 = 102, 0x33 = 51, then 0 from the top byte.
    EXPECT_TRUE(SurfaceRules::WriteField(GScript.GetState(), "M", "DiffuseColor", "", 0x336699));
    EXPECT_EQ(Eval("Got"), "153 102 51 0");
}

TEST(SurfaceRules, BrowsedTexturesSubmeshSearchAndNumberFormats)
{
    // The part after the Textures folder is kept, with forward slashes. A path without that folder
    // comes back whole.
    EXPECT_EQ(SurfaceRules::BrowsedTexture("C:\\Game\\Data\\Textures\\Levels\\wall.tga"), "Levels/wall.tga");
    EXPECT_EQ(SurfaceRules::BrowsedTexture("/home/x/other.tga"), "/home/x/other.tga");
    // The last name is searched too.
    EXPECT_EQ(SurfaceRules::FindSubmesh({"a", "b", "c"}, "c"), 2);
    // The comparison is case-sensitive, and -1 means not found.
    EXPECT_EQ(SurfaceRules::FindSubmesh({"a", "b", "c"}, "C"), -1);
    EXPECT_EQ(SurfaceRules::FindSubmesh({}, "a"), -1);
    // A format is kept when it holds a single floating-point conversion of modest width; text
    // around it is allowed. With a number as argument, %s or %n would make a printf-style call
    // treat it as a pointer, so those fall back to %0.2f.
    const struct
    {
        char const* given;
        char const* used;
    } formats[] = {{"%0.3f", "%0.3f"}, {"%g", "%g"}, {"v=%5.1f", "v=%5.1f"}, {"%s", "%0.2f"},
                   {"%n", "%0.2f"},    {"%f%f", "%0.2f"}, {"", "%0.2f"}, {"%999f", "%0.2f"}};
    for (auto const& f : formats)
        EXPECT_EQ(SurfaceRules::NumberFormat(f.given), f.used) << f.given;
}

// The material scripts of the data tree: ".mat" files are read as text,
// saved beside their old version and only inside the materials folder.
class MaterialScriptsTest : public EditorScriptTest
{
protected:
    void SetUp() override
    {
        EditorScriptTest::SetUp();
        // Loads the SE_ functions from the source tree, so the tests exercise the real script and
        // not a stub.
        GScript.DoFile(GH_TEST_SOURCE_DIR "/../Data/LScripts/Editor/Surface.lua", true);
        Write("Data/Scripts/Materials/Default/Wall.mat",
              "_Class = NormalMap\nShininess = 12\nDoubleSided = true\nDiffuseColor = 1 2 3 4\nTexture = a.tga\n"
              "Sneaky = os.exit()\n");
    }
};

TEST_F(MaterialScriptsTest, AMaterialReadsSavesAndReadsBackTheSame)
{
    // The name is given without its extension, yet the entry recorded for the submesh body carries
    // .mat.
    Run("M = SE_LoadMaterial('Default/Wall', 'body')");
    EXPECT_EQ(Eval("M.Shininess"), "12");
    EXPECT_EQ(Eval("M.DoubleSided"), "true");
    // The four numbers 1 2 3 4 are read as R, G, B and A, so B is 3.
    EXPECT_EQ(Eval("M.DiffuseColor.B"), "3");
    // Had the line been executed, os.exit() would have ended the test process.
    EXPECT_EQ(Eval("M.Sneaky"), "nil");
    EXPECT_EQ(Eval("SE_SubmeshMaterials.body"), "Default/Wall.mat");
    Run("M.Shininess = 20 M.Texture = 'b.tga' ok = SE_SaveMaterial(M, 'Default/Copy.mat')");
    EXPECT_EQ(Eval("ok"), "true");
    Run("N = SE_Load('Default/Copy.mat')");
    EXPECT_EQ(Eval("N.Shininess"), "20");
    EXPECT_EQ(Eval("N.Texture"), "b.tga");
    // The colour was not touched before saving, so this shows that unchanged fields are written as
    // well.
    EXPECT_EQ(Eval("N.DiffuseColor.A"), "4");
}

TEST_F(MaterialScriptsTest, SavesOutsideTheMaterialsFolderAreRefusedWithAReason)
{
    // M is a valid material, so in the first four calls only the path can be the reason for the
    // refusal; the last call passes nil instead.
    Run("M = SE_Load('Default/Wall.mat')");
    const struct
    {
        char const* call;
    } refused[] = {{"SE_SaveMaterial(M, '../../../x.mat')"},
                   {"SE_SaveMaterial(M, '/tmp/x.mat')"},
                   {"SE_SaveMaterialAs(M, '/tmp/elsewhere/x.mat')"},
                   {"SE_SaveMaterialAs(M, '/g/Data/Scripts/Materials/../../x.mat')"},
                   {"SE_SaveMaterial(nil, 'Default/x.mat')"}};
    for (auto const& r : refused)
    {
        // Both globals are assigned by each call, so neither can keep a value from the row before.
        Run(std::string("ok, why = ") + r.call);
        EXPECT_EQ(Eval("ok"), "nil") << r.call;
        EXPECT_NE(Eval("why"), "nil") << r.call;
    }
    EXPECT_FALSE(Exists("x.mat"));
    // The absolute path names another root, but the part from Data/Scripts/Materials on decides
    // where the copy lands in the test's own data tree.
    Run("ok = SE_SaveMaterialAs(M, 'C:/Game/Data/Scripts/Materials/Default/As.mat')");
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_TRUE(Exists("Data/Scripts/Materials/Default/As.mat"));
}
} // namespace

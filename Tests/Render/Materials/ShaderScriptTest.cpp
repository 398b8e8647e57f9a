/*
 * Feeds shader scripts and effect text to the tokenizer, the parser and a live material system,
 * and checks the materials, stages, shaders and reference counts that come out. The tokenizer and
 * stream-format tests work on plain strings. The others use the ShaderScript fixture, whose Parse
 * runs a text through the material system and looks up one material, and whose Statement wraps a
 * single statement in a shader with one pass. Tests of what Init reads write their files first,
 * drop the material system and initialise it again. Many expected values are raw numbers, so
 * renumbering an engine enumeration shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "Render/Materials/MaterialTestSupport.h"
#include "Render/Materials/ShaderScriptParser.h"
#include "Render/Materials/ShaderScriptTokenizer.h"

namespace
{
// Every token of a text as "word|delimiter" ("word|" without one; a token
// without a word of its own is marked with a leading '~').
std::vector<std::string> Tokens(std::string const& text)
{
    ShaderScriptTokenizer t(text.data(), int(text.size()));
    std::vector<std::string> out;
    // The limit of 64 tokens keeps a tokenizer that does not reach its end from hanging the test.
    while (t.Next() && out.size() < 64)
        out.push_back(std::string(t.HasWord() ? "" : "~") + t.Word() + "|" +
                      (t.Delimiter() ? std::string(1, t.Delimiter()) : ""));
    return out;
}

struct TokenCase
{
    char const* text;
    std::vector<std::string> tokens;
};

class TokenizerCases : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenizerCases, GivesTheTokens)
{
    EXPECT_EQ(Tokens(GetParam().text), GetParam().tokens) << GetParam().text;
}

// Words come out in lower case, quoted ones too, and quotes keep spaces and braces inside a word.
// In "map[0]=Foo" the bracket is seen twice, once carried by "map" and once alone, and so is the
// closing one after "0". The "=" follows a delimiter and not a word, so it comes just once.
INSTANTIATE_TEST_SUITE_P(
    ShaderScriptTokenizer, TokenizerCases,
    ::testing::Values(
        TokenCase{"Shader  Name\t\r\nX", {"shader|", "name|", "x|"}},
        // A word against a delimiter carries it, then the delimiter comes alone with the old word.
        TokenCase{"name{", {"name|{", "~name|{"}},
        TokenCase{"map[0]=Foo", {"map|[", "~map|[", "0|]", "~0|]", "~0|=", "foo|"}},
        TokenCase{"map [ 0 ] = foo", {"map|", "~map|[", "0|", "~0|]", "~0|=", "foo|"}},
        TokenCase{"\"A b{c}\" x", {"a b{c}|", "x|"}},
        // An empty quoted word ends the text.
        TokenCase{"a \"\" b", {"a|"}},
        // Two slashes: the word ends, a token without a word follows, the second slash starts a word.
        TokenCase{"abc//x", {"abc|", "~abc|", "/x|"}},
        TokenCase{"// blend add", {"~|", "/|", "blend|", "add|"}},
        TokenCase{"", {}},
        TokenCase{"   \n\t", {}}));

TEST(ShaderScriptTokenizer, PutBackReadsTheTokenAgainWithTheEarlierDelimiter)
{
    const std::string text = "a{ b";
    ShaderScriptTokenizer t(text.data(), int(text.size()));
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Delimiter(), '{');
    ASSERT_TRUE(t.Next()); // "{" alone
    ASSERT_TRUE(t.Next());
    EXPECT_STREQ(t.Word(), "b");
    EXPECT_EQ(t.Delimiter(), 0);
    // Putting "b" back also brings back the delimiter of the token before it, the lone "{". The
    // next call then reads "b" a second time.
    t.PutBack();
    EXPECT_EQ(t.Delimiter(), '{');
    ASSERT_TRUE(t.Next());
    EXPECT_STREQ(t.Word(), "b");
    EXPECT_FALSE(t.Next());
}

TEST(ShaderScriptTokenizer, LongWordsAreCutAndTextStopsAtAZeroByte)
{
    // The word is longer than MaxWord. What goes beyond the limit is dropped and does not come out
    // as a further token, so the text gives two tokens in all.
    std::string text(600, 'q');
    text += " next";
    auto tokens = Tokens(text);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], std::string(ShaderScriptTokenizer::MaxWord, 'q') + "|");
    // The length passed is 4, but the zero byte at index 2 ends the text, so "b" is not reached.
    const char withZero[] = {'a', ' ', 0, 'b'};
    ShaderScriptTokenizer t(withZero, 4);
    ASSERT_TRUE(t.Next());
    EXPECT_FALSE(t.Next());
}

TEST(ShaderScriptParser, StreamFormatCodes)
{
    // The code is built from the lowest hex digit up: "33c2" gives 3, 3, 5 and 2, so 0x2533. A
    // letter that is not known ends it, so "3x2" keeps just its first 3 and "33zz" stays 0x33.
    // Case does not matter, and an empty name gives 0.
    const std::pair<char const*, int> cases[] = {
        {"ntut", 0x3233}, {"NTUT", 0x3233}, {"tu2", 0x224},   {"pnt", 0x233},  {"ntu", 0x233},
        {"pnt4", 0x4233}, {"ntu7", 0x43233}, {"33c2", 0x2533}, {"33s2", 0x733}, {"33ub4n", 0xD33},
        {"33d3n", 0xF33}, {"33zz", 0x33},    {"3x2", 0x3},     {"c", 0x5},      {"", 0}};
    for (auto const& [name, code] : cases)
        EXPECT_EQ(ShaderScriptParser::StreamFormatCode(name), code) << name;
}

// Starts with an initialised material system over a data tree without scripts, so the materials a
// test looks up come from its own text.
class ShaderScript : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        Initialised();
    }
    // Parses the text and returns the named material, or null if it was not made. The text may
    // define other materials as well, and the name may be one that it does not define.
    Material* Parse(std::string const& text, char const* name)
    {
        graphics.materials->ParseScript(text.data(), int(text.size()));
        return graphics.materials->FindMaterial(name);
    }
    // The first pass of a material made of one statement.
    MaterialPass Statement(std::string const& statement)
    {
        // Each call needs a new name, because a second definition of an existing material is
        // dropped and the call would get the earlier pass back.
        static int n = 0;
        const std::string name = "m" + std::to_string(++n);
        // The blank before the closing brace keeps it apart from the last word. Set against that
        // word, the brace would be carried by it as a delimiter.
        Material* m = Parse("shader " + name + " { pass { " + statement + " \n} }", name.c_str());
        EXPECT_NE(m, nullptr) << statement;
        // The pass is returned by value, with a default one if parsing failed, so that the
        // caller's checks still have something to read.
        return m ? m->Passes[0] : MaterialPass();
    }
    // Looks a stage up by its unit, since the index in Stages need not equal the unit number.
    // Gives null if the pass has no stage for it.
    static TextureStage const* Unit(MaterialPass const& p, int unit)
    {
        for (int i = 0; i < p.StageCount; ++i)
            if (p.Stages[i].Unit == unit)
                return &p.Stages[i];
        return nullptr;
    }
};

struct StatementCase
{
    char const* statement;
    std::function<void(MaterialPass const&)> check;
};

TEST_F(ShaderScript, StatementsAndTheirEffect)
{
    const RenderStateBlock defaults;
    // Each entry is parsed as a pass of its own, so entries do not affect one another. In the
    // "color" entry the values are red, green, blue and alpha, while the word holds alpha on top:
    // 0.5 * 255 = 127.5 is cut to 127, so ( 1, 0.5, 0, 1 ) becomes 0xFFFF7F00.
    const StatementCase cases[] = {
        {"depthwrite false", [](auto& p) { EXPECT_EQ(p.States.Flags & 0x02, 0); }},
        // The value read is the "=" token: nothing changes.
        {"depthwrite = false", [](auto& p) { EXPECT_EQ(p.States.Flags & 0x02, 0x02); }},
        {"alphatest TRUE stenciltest 1 colorwrite 0 scissortest yes",
         [](auto& p) { EXPECT_EQ(p.States.Flags, 0x01 | 0x02 | 0x10 | 0x20); }},
        {"alphafunc greater alpharef 300 stencilfunc Equal stencilref 7 stencilmask 15",
         [](auto& p) {
             EXPECT_EQ(p.States.AlphaFunc, 4);
             // The reference value is kept to eight bits, so 300 becomes 44.
             EXPECT_EQ(p.States.AlphaRef, 300 & 0xFF);
             EXPECT_EQ(p.States.StencilFunc, 2);
             EXPECT_EQ(p.States.StencilRef, 7);
             EXPECT_EQ(p.States.StencilMask, 15);
         }},
        {"stencilfailop incrsat stencilzfailop decr stencilpassop replace",
         [](auto& p) {
             EXPECT_EQ(p.States.StencilFailOp, 3);
             EXPECT_EQ(p.States.StencilZFailOp, 7);
             EXPECT_EQ(p.States.StencilPassOp, 2);
         }},
        {"blend separate_translucent cull cw fill lines",
         [](auto& p) {
             EXPECT_EQ(p.States.Blend, 12);
             EXPECT_EQ(p.States.Cull, 2);
             EXPECT_EQ(p.States.Fill, 1);
         }},
        {"blend bogus alphafunc bogus", [&](auto& p) {
             // A name that is not known leaves the field at its default and does not end the file.
             EXPECT_EQ(p.States.Blend, defaults.Blend);
             EXPECT_EQ(p.States.AlphaFunc, defaults.AlphaFunc);
         }},
        // Two slashes are no comment.
        {"// blend add", [](auto& p) { EXPECT_EQ(p.States.Blend, 2); }},
        {"texop [0] = texture modulate diffuse",
         [](auto& p) {
             // ASSERT_NE leaves just this lambda, so the remaining entries are still checked.
             ASSERT_NE(Unit(p, 0), nullptr);
             EXPECT_EQ(Unit(p, 0)->ColorOp, 5);
             EXPECT_EQ(Unit(p, 0)->ColorArg, 2);
             EXPECT_EQ(Unit(p, 0)->CoordIndex, 1);
         }},
        {"texop[1].a=texture add previous_ar",
         [](auto& p) {
             ASSERT_NE(Unit(p, 1), nullptr);
             EXPECT_EQ(Unit(p, 1)->AlphaOp, 7);
             EXPECT_EQ(Unit(p, 1)->AlphaArg, 5);
             // The ".a" suffix limits the statement to the alpha operation. The colour operation
             // stays 1, the same value a closing stage has.
             EXPECT_EQ(Unit(p, 1)->ColorOp, 1);
         }},
        // "texture" alone: the next word is put back and read as a statement.
        {"texop [0] = texture blend add",
         [](auto& p) {
             EXPECT_EQ(Unit(p, 0)->ColorOp, 2);
             EXPECT_EQ(p.States.Blend, 2);
         }},
        {"texop [0] = texture modulate bogus", [](auto& p) { EXPECT_EQ(Unit(p, 0)->ColorOp, 1); }},
        {"texop [0] .alpha = diffuse texop [0] = color",
         [](auto& p) {
             // Two statements for the same unit work on one stage, the first on its alpha half and
             // the second on its colour half.
             EXPECT_EQ(Unit(p, 0)->AlphaOp, 3);
             EXPECT_EQ(Unit(p, 0)->ColorOp, 4);
         }},
        {"texenv [0] = clamp bilinear_nomips skiptexfiltering blend add",
         [](auto& p) {
             // The statement takes words for as long as it knows them, here three. "blend" is not
             // one of them and so starts the next statement.
             EXPECT_EQ(Unit(p, 0)->Address, 2);
             EXPECT_EQ(Unit(p, 0)->Filter, 2);
             EXPECT_EQ(Unit(p, 0)->SkipFilter, 1);
             EXPECT_EQ(p.States.Blend, 2);
         }},
        {"tile [0] = 2 3",
         [](auto& p) {
             EXPECT_EQ(Unit(p, 0)->TileU, 2.0f);
             EXPECT_EQ(Unit(p, 0)->TileV, 3.0f);
             EXPECT_EQ(Unit(p, 0)->XformKind, 2);
             EXPECT_EQ(Unit(p, 0)->XformFlags, 0) << "the low four bits are cleared at the end of the block";
         }},
        // Exactly two words: "blend" is read as the second value, "add" is no keyword.
        {"tile [0] = 2\n blend add",
         [](auto& p) {
             EXPECT_EQ(Unit(p, 0)->TileU, 2.0f);
             // Read as a number, "blend" gives 0.
             EXPECT_EQ(Unit(p, 0)->TileV, 0.0f);
             EXPECT_EQ(p.States.Blend, 0);
         }},
        {"tile [0] = 1 1", [](auto& p) { EXPECT_EQ(Unit(p, 0)->XformKind, 0); }},
        {"rot [0] = 0.5 pan [1] = 0.25",
         [](auto& p) {
             EXPECT_EQ(Unit(p, 0)->Rotation, 0.5f);
             EXPECT_EQ(Unit(p, 0)->XformKind, 2);
             EXPECT_EQ(Unit(p, 1)->PanU, 0.25f);
             EXPECT_EQ(Unit(p, 1)->PanV, 0.0f);
         }},
        {"mat [0] = 2 0 0 0 0 3 0 0.5",
         [](auto& p) {
             // The eight numbers fill two rows of four, "2 0 0 0" and "0 3 0 0.5", so the last one
             // lands in m[1][3]. The third row keeps its identity values.
             TextureStage const& s = *Unit(p, 0);
             EXPECT_EQ(s.BaseMatrix.m[0][0], 2.0f);
             EXPECT_EQ(s.BaseMatrix.m[1][1], 3.0f);
             EXPECT_EQ(s.BaseMatrix.m[1][3], 0.5f);
             EXPECT_EQ(s.BaseMatrix.m[2][2], 1.0f);
             EXPECT_EQ(s.StageFlags & 1, 1);
             EXPECT_EQ(s.XformKind, 2);
         }},
        {"xform [0] = $blendxform xform [1] = $proj xform [2] = $identity",
         [](auto& p) {
             EXPECT_EQ(Unit(p, 0)->XformKind, 3);
             EXPECT_EQ(Unit(p, 1)->XformFlags, 0x20);
             EXPECT_EQ(Unit(p, 2)->XformKind, 1);
         }},
        {"color = ( 1, 0.5, 0, 1 )", [](auto& p) { EXPECT_EQ(p.States.TextureFactor, 0xFFFF7F00u); }},
        {"map [0] = $lightmap map[2]=$fbtex map [3] = $bogus",
         [](auto& p) {
             // Sources runs parallel to Stages, so the stage's position in Stages is the index of
             // its source. The unit number itself would not do, as units may be skipped.
             EXPECT_EQ(p.Sources[&*Unit(p, 0) - p.Stages].Code, TextureSourceLightMap);
             EXPECT_EQ(p.Sources[&*Unit(p, 2) - p.Stages].Code, TextureSourceFrameCopy0);
             EXPECT_EQ(p.Sources[&*Unit(p, 3) - p.Stages].Code, TextureSourceNone);
         }},
        {"target = $fbtex1 target = $fb", [](auto& p) { EXPECT_EQ(p.TargetFlags, 0x30); }},
        {"coordindex [0] = 3", [](auto& p) { EXPECT_EQ(Unit(p, 0)->CoordIndex & 7, 3); }},
        {"bogus 1 2 3 blend add", [](auto& p) { EXPECT_EQ(p.States.Blend, 2); }},
    };
    for (StatementCase const& c : cases)
    {
        SCOPED_TRACE(c.statement);
        c.check(Statement(c.statement));
    }
}

TEST_F(ShaderScript, AStageListIsClosedWithADisableStage)
{
    // One stage is used, so a second one is added for the next unit with both operations set to 1.
    MaterialPass p = Statement("texop [0] = texture modulate diffuse");
    ASSERT_EQ(p.StageCount, 2);
    EXPECT_EQ(p.Stages[1].Unit, 1);
    EXPECT_EQ(p.Stages[1].ColorOp, 1);
    EXPECT_EQ(p.Stages[1].AlphaOp, 1);

    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "texop [" + std::to_string(i) + "] = diffuse ";
    // Eight stages fill the list. The statement for unit 8 adds nothing, and there is no place
    // left for a closing stage.
    p = Statement(eight + " texop [8] = diffuse");
    EXPECT_EQ(p.StageCount, 8) << "no ninth stage, no closing stage";
}

TEST_F(ShaderScript, FailuresEndTheFileButKeepEarlierMaterials)
{
    // In order: a special name without its "$", a colour without brackets, a colour with three
    // values, a colour without commas, "def" without a format, and a format list that ends in a
    // comma.
    const char* bad[] = {"xform [0] = blendxform", "color = 1, 2, 3, 4", "color = ( 1, 2, 3 )",
                         "color = ( 1 2 3 4 )",    "vshader = foo def",  "fx = foo def ntut ,"};
    int n = 0;
    for (char const* statement : bad)
    {
        SCOPED_TRACE(statement);
        const std::string id = std::to_string(++n);
        // The faulty material stands between two good ones. The one before it must be kept, while
        // the faulty one and the one after it must not exist. The number in the names keeps the
        // rounds apart, since they share one material system.
        const std::string text = "shader a" + id + " { pass { blend add } }\nshader b" + id + " { pass { " +
                                 statement + " } }\nshader c" + id + " { pass { } }";
        graphics.materials->ParseScript(text.data(), int(text.size()));
        EXPECT_NE(graphics.materials->FindMaterial(("a" + id).c_str()), nullptr);
        EXPECT_EQ(graphics.materials->FindMaterial(("b" + id).c_str()), nullptr);
        EXPECT_EQ(graphics.materials->FindMaterial(("c" + id).c_str()), nullptr);
    }
    // The end of the text inside a block.
    EXPECT_EQ(Parse("shader open { pass { blend add ", "open"), nullptr);
}

TEST_F(ShaderScript, HardwareClassBlocks)
{
    // Both blocks define the same name and the first definition wins. Where the class condition
    // holds, the material blends with "add" (2); where it fails, the first block is skipped and
    // the second gives "alpha" (1).
    const std::string text = "shader <nv30> m { pass { blend add } }\nshader m { pass { blend alpha } }";
    const std::pair<int, int> cases[] = {{HWClassNV30, 2}, {HWClassD3D10, 2}, {HWClassNV20, 1}, {0, 1}};
    for (auto const& [hw, blend] : cases)
    {
        // A new system is needed for each class, or the material of the previous round would still
        // be there and the new definitions would be dropped.
        DropMaterials();
        device.HWClass = hw;
        Initialised();
        Material* m = Parse(text, "m");
        ASSERT_NE(m, nullptr) << hw;
        EXPECT_EQ(m->Passes[0].States.Blend, blend) << hw;
    }
    // "nv40" without vertex textures ends the file.
    device.vertexTextures = false;
    // The second shader has no class condition, so its absence shows that the rest of the file is
    // given up and not just the block for "nv40".
    Parse("shader <nv40> x { pass { } } shader y { pass { } }", "x");
    EXPECT_EQ(graphics.materials->FindMaterial("x"), nullptr);
    EXPECT_EQ(graphics.materials->FindMaterial("y"), nullptr);
}

TEST_F(ShaderScript, NamesCopiesAndPasses)
{
    // A name against its brace never becomes the name.
    EXPECT_EQ(Parse("shader braced{ pass { blend add } }", "braced"), nullptr);

    // Flags add up over several "setflag" statements, and an unknown flag name is passed over.
    Material* base = Parse("shader base { pass { blend add } setflag trans setflag water setflag bogus }", "base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Flags, MaterialFlagTrans | MaterialFlagWater);
    EXPECT_EQ(base->Name, String("base"));

    // The copy is an object of its own with its own name, and it takes over passes and flags even
    // though its block is empty.
    Material* derived = Parse("shader derived copy base { }", "derived");
    ASSERT_NE(derived, nullptr);
    EXPECT_NE(derived, base);
    EXPECT_EQ(derived->Name, String("derived"));
    EXPECT_EQ(derived->PassCount, 1);
    EXPECT_EQ(derived->Passes[0].States.Blend, 2);
    EXPECT_EQ(derived->Flags, base->Flags);
    EXPECT_EQ(Parse("shader orphan copy nothing { pass { } }", "orphan"), nullptr);

    // The third pass is empty, so its blend and cull values can come just from the second. The
    // first has nothing before it to copy, yet its own "fill" still takes effect.
    Material* passes =
        Parse("shader passes { pass copy previous { fill lines } pass { blend add cull cw } pass copy previous { } }",
              "passes");
    ASSERT_NE(passes, nullptr);
    EXPECT_EQ(passes->PassCount, 3);
    EXPECT_EQ(passes->Passes[0].States.Fill, 1) << "copy previous in the first pass does nothing";
    EXPECT_EQ(passes->Passes[2].States.Blend, 2);
    EXPECT_EQ(passes->Passes[2].States.Cull, 2);

    // A second definition is dropped, and the existing material gets one
    // more reference for each.
    const int before = base->RefCount;
    // The look-up asks for "none", so it can't itself change the reference count of base that is
    // being compared.
    Parse("shader base { pass { blend alpha } }", "none");
    EXPECT_EQ(base->RefCount, before + 1);
    EXPECT_EQ(base->Passes[0].States.Blend, 2);
    Parse("shader <nv30> base { pass { blend alpha } }", "none");
    EXPECT_EQ(base->RefCount, before + 2);
    EXPECT_EQ(base->Passes[0].States.Blend, 2);

    // Five passes do not write outside the material.
    Material* many = Parse("shader many { pass { } pass { } pass { } pass { } pass { blend add } }", "many");
    ASSERT_NE(many, nullptr);
    // The number of passes stops at PassMax although the text has five.
    EXPECT_EQ(many->PassCount, Material::PassMax);
}

TEST_F(ShaderScript, ShaderFilesAndTextures)
{
    // The file is "Plain.vso" while the script word is "plain", so this also checks that shader
    // files are found without regard to case.
    Put("Data/Materials/Plain.vso", "void main() { /* vertex */ }");
    Put("Data/Materials/plain.pso", "void main() { /* pixel */ }");
    PutTexture("walls/Stone.tga");
    PutTexture("sky/cube_day.dds");
    MaterialPass p = Statement("vshader = plain def 33c2, tu2 fshader = plain map [0] = Walls/Stone.tga "
                               "map [1] = sky/cube_day");
    // A missing shader has the index -1, so this must hold before the value is used to index the
    // recorded shaders.
    ASSERT_GE(p.VertexShader, 0);
    MaterialDevice::Shader const& vs = device.shaders[size_t(p.VertexShader)];
    EXPECT_EQ(vs.kind, 1);
    EXPECT_EQ(vs.code, "void main() { /* vertex */ }");
    // The two formats after "def" stay in the order written: "33c2" is 0x2533 and "tu2" is 0x224.
    EXPECT_EQ(vs.formats, (std::vector<int>{0x2533, 0x224}));
    ASSERT_GE(p.PixelShader, 0);
    EXPECT_EQ(device.shaders[size_t(p.PixelShader)].kind, 2);
    ASSERT_NE(p.Sources[0].Tex, nullptr);
    EXPECT_EQ(p.Sources[0].Code, TextureSourceOwn);
    EXPECT_EQ(p.Sources[0].Tex->Name, String("walls/stone")) << "words reach the cache in lower case";
    ASSERT_NE(p.Sources[1].Tex, nullptr);
    // Neither the statement nor the file's content says that this is a cube map, so the kind comes
    // from the texture's name.
    EXPECT_EQ(p.Sources[1].Tex->Kind, TextureKindCube);

    // The code has to differ from plain.vso. For equal code the recording device returns the
    // earlier shader together with its earlier formats.
    Put("Data/Materials/other.vso", "void main() { /* other */ }");
    p = Statement("vshader = other fshader = 0");
    // Without "def" the shader gets 0x3233, the code that "ntut" stands for.
    EXPECT_EQ(device.shaders[size_t(p.VertexShader)].formats, std::vector<int>{0x3233});
    EXPECT_EQ(p.PixelShader, -1);
    // A shader file that is not there leaves -1 in the pass, but the material is still made.
    p = Statement("vshader = missing fshader = missing");
    EXPECT_EQ(p.VertexShader, -1);
    EXPECT_EQ(p.PixelShader, -1);
}

TEST_F(ShaderScript, ARollBackForgetsWhatParsingMadeSinceItsCheckpoint)
{
    MaterialSystem& ms = *graphics.materials;
    PutTexture("walls/stone.tga");
    PutTexture("sky/cube_day.dds");
    auto parse = [&](std::string const& text) { ms.ParseScript(text.data(), int(text.size())); };
    parse("shader base { pass { map [0] = walls/stone blend add } }");
    Material* base = ms.LookupMaterial("base");
    ASSERT_NE(base, nullptr);
    Texture* stone = ms.FindTexture("walls/stone");
    ASSERT_NE(stone, nullptr);
    // The counts are taken just before the checkpoint, as the values the roll-back has to bring
    // back.
    const int stoneRefs = stone->RefCount;
    const int baseRefs = base->RefCount;
    const int textures = ms.GetTextureCache()->TextureCount();
    int materials = 0;
    // The count covers whatever the system holds at this point, including materials made by Init,
    // so it is compared with a later count and not with a fixed number.
    ms.ForEachMaterial([&](Material const*) { ++materials; });
    const MaterialSystem::Checkpoint mark = ms.MakeCheckpoint();

    // Another material on the same texture, a copy, a new cube map and a
    // texture that is not on disk yet.
    const std::string text = "shader extra { pass { map [0] = walls/stone map [1] = sky/cube_day } }"
                             " shader derived copy base { } shader late { pass { map [0] = walls/late } }";
    parse(text);
    ASSERT_NE(ms.LookupMaterial("extra"), nullptr);
    ASSERT_NE(ms.FindMaterial("base"), nullptr); // one more reference of an older material
    EXPECT_GT(stone->RefCount, stoneRefs);
    ASSERT_NE(ms.FindTexture("sky/cube_day"), nullptr);
    // The device id is noted now, because after the roll-back the texture can no longer be looked
    // up.
    const int cubeId = ms.FindTexture("sky/cube_day")->DeviceId;
    // A texture that can't be found is replaced by the built-in one, and the material is still
    // made.
    EXPECT_EQ(ms.LookupMaterial("late")->Passes[0].Sources[0].Tex, ms.GetBuiltinTexture(MaterialSystem::BuiltinNoTex));

    ms.RollBack(mark);
    EXPECT_EQ(ms.LookupMaterial("extra"), nullptr);
    EXPECT_EQ(ms.LookupMaterial("derived"), nullptr);
    EXPECT_EQ(ms.LookupMaterial("late"), nullptr);
    // The older material must be the same object with its old count, not one that was made again.
    EXPECT_EQ(ms.LookupMaterial("base"), base);
    EXPECT_EQ(base->RefCount, baseRefs);
    EXPECT_EQ(base->Passes[0].Sources[0].Tex, stone);
    int after = 0;
    ms.ForEachMaterial([&](Material const*) { ++after; });
    EXPECT_EQ(after, materials);
    EXPECT_EQ(ms.GetTextureCache()->TextureCount(), textures);
    EXPECT_EQ(stone->RefCount, stoneRefs);
    EXPECT_EQ(ms.FindTexture("sky/cube_day"), nullptr);
    EXPECT_NE(std::find(device.releasedTextures.begin(), device.releasedTextures.end(), cubeId),
              device.releasedTextures.end())
        << "the new texture's device texture is given back";

    // The same text again comes to what it came to the first time, except
    // that the texture that arrived on disk meanwhile is found: the look-up
    // that missed it was forgotten too.
    PutTexture("walls/late.tga");
    parse(text);
    ASSERT_NE(ms.LookupMaterial("extra"), nullptr);
    EXPECT_EQ(ms.LookupMaterial("extra")->Passes[0].Sources[0].Tex, stone);
    ASSERT_NE(ms.LookupMaterial("derived"), nullptr);
    // Both extra and derived use this texture, yet its count goes up by one in total.
    EXPECT_EQ(stone->RefCount, stoneRefs + 1);
    ASSERT_NE(ms.LookupMaterial("late"), nullptr);
    EXPECT_NE(ms.LookupMaterial("late")->Passes[0].Sources[0].Tex, ms.GetBuiltinTexture(MaterialSystem::BuiltinNoTex));
    // The two new textures are the cube map and the one that has now arrived on disk.
    EXPECT_EQ(ms.GetTextureCache()->TextureCount(), textures + 2);
    // The same checkpoint serves a second time, so rolling back does not use it up.
    ms.RollBack(mark);
    EXPECT_EQ(ms.GetTextureCache()->TextureCount(), textures);
}

TEST_F(ShaderScript, DefaultScriptIsReadFirst)
{
    // "aaa" sorts before "default", so reading in name order would let this file define m first
    // and would leave n without the base it copies.
    Put("Data/Materials/Scripts/aaa.shader", "shader m { pass { blend add } } shader n copy base { }");
    Put("Data/Materials/Scripts/default.shader", "shader m { pass { blend alpha } } shader base { pass { cull cw } }");
    DropMaterials();
    MaterialSystem& ms = Initialised();
    Material* m = ms.FindMaterial("m");
    ASSERT_NE(m, nullptr);
    // The value 1 is "alpha", so the definition from default.shader was there first and the one
    // with "add" was dropped.
    EXPECT_EQ(m->Passes[0].States.Blend, 1);
    Material* n = ms.FindMaterial("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Passes[0].States.Cull, 2);
    // No script here defines "null"; the system provides it itself, with no passes.
    Material* null = ms.FindMaterial("null");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->PassCount, 0);
}

// Four techniques for four paths: Glow is used by a script's "fx" statement, Special makes a
// material from the base it names, Picky does the same but for a range of hardware classes, and
// Empty has no passes to take shaders from.
constexpr char kEffect[] = R"(
technique Glow
{
    pass P0
    {
        vertex <<<
void main() { /* glow vertex */ }
>>>
        pixel <<<
void main() { /* glow pixel */ }
>>>
    }
}
technique Special
{
    annotation Material "Base"
    annotation StreamDef "pnt"
    pass S0
    {
        vertex <<<
void main() { /* special vertex */ }
>>>
        pixel <<<
void main() { /* special pixel */ }
>>>
    }
}
technique Picky
{
    annotation Material "base"
    annotation HWClass "NV30-NV40"
    pass Q0
    {
        pixel <<<
void main() { /* picky pixel */ }
>>>
    }
}
technique Empty
{
}
)";

TEST_F(ShaderScript, EffectTechniquesGiveShadersAndMaterials)
{
    Put("Data/Materials/Effects/no_sh/test.fxo", kEffect);
    // The base has two passes with different blending, so that a copy can be checked pass by pass.
    // The other two materials take their shaders from a technique with passes and from one
    // without.
    Put("Data/Materials/Scripts/default.shader",
        "shader base { pass { blend add } pass { blend alpha } }\n"
        "shader user { pass { fx = glow def pnt } }\nshader stale { pass { fx = empty } }");
    DropMaterials();
    // Set before Init, because the class decides there whether Picky makes a material.
    device.HWClass = HWClassNV20;
    MaterialSystem& ms = Initialised();

    Material* user = ms.FindMaterial("user");
    ASSERT_NE(user, nullptr);
    ASSERT_GE(user->Passes[0].VertexShader, 0);
    EXPECT_NE(device.shaders[size_t(user->Passes[0].VertexShader)].code.find("glow vertex"), std::string::npos);
    EXPECT_EQ(device.shaders[size_t(user->Passes[0].VertexShader)].formats, std::vector<int>{0x233});
    EXPECT_EQ(device.shaders[size_t(user->Passes[0].VertexShader)].name, "P0");
    EXPECT_NE(device.shaders[size_t(user->Passes[0].PixelShader)].code.find("glow pixel"), std::string::npos);
    // The pass keeps the technique's name as the script gave it, in lower case, and that still
    // finds the technique "Glow".
    EXPECT_EQ(user->Passes[0].Technique, String("glow"));
    EXPECT_EQ(ms.FindMaterial("stale")->Passes[0].PixelShader, -1) << "a technique without passes gives nothing";

    DynamicArray<String> names;
    ms.GetMaterials(names);
    // The list has the techniques with passes in file order. Picky is in it although no material
    // was made for it, and Empty is left out.
    ASSERT_EQ(names.Size(), 3);
    EXPECT_EQ(names[0], String("Glow"));
    EXPECT_EQ(names[1], String("Special"));
    EXPECT_EQ(names[2], String("Picky"));

    Material* special = ms.FindMaterial("special");
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->Name, String("base")) << "the copy keeps the copied name";
    EXPECT_NE(device.shaders[size_t(special->Passes[0].VertexShader)].code.find("special vertex"), std::string::npos);
    // This format comes from the technique's StreamDef annotation, as no script statement names
    // one.
    EXPECT_EQ(device.shaders[size_t(special->Passes[0].VertexShader)].formats, std::vector<int>{0x233});
    // The blending of both passes is copied from the base, 2 for "add" and then 1 for "alpha",
    // while the first pass has the technique's own shaders.
    EXPECT_EQ(special->Passes[0].States.Blend, 2);
    EXPECT_EQ(special->Passes[1].States.Blend, 1);
    EXPECT_EQ(ms.FindMaterial("picky"), nullptr) << "class 2 is outside NV30-NV40";
    EXPECT_EQ(ms.FindEffect("glow"), nullptr) << "effects are released after Init";
    EXPECT_GE(device.rebuilds, 1);

    // A reload gives the passes that used "fx" the shaders of the new file.
    const int oldVertex = user->Passes[0].VertexShader;
    std::string changed = kEffect;
    // The replaced text is 11 characters long. The code has to change, because the recording
    // device gives equal code its old index and the reload could not be seen.
    changed.replace(changed.find("glow vertex"), 11, "glow vertex 2");
    Put("Data/Materials/Effects/no_sh/test.fxo", changed);
    ms.ReloadEffects();
    EXPECT_EQ(device.stateResets, 1);
    EXPECT_NE(user->Passes[0].VertexShader, oldVertex);
    EXPECT_NE(device.shaders[size_t(user->Passes[0].VertexShader)].code.find("glow vertex 2"), std::string::npos);
}

TEST_F(ShaderScript, EffectsFolderAndClassRanges)
{
    struct Case
    {
        int deviceType;
        char const* shadows;
        uint32_t caps;
        char const* folder;
    };
    // The device type picks the first part of the folder, Effects for 1 and Effects10 for 2.
    // Shadows set to 0 gives "no_sh" even though the device has CAPS_HW_SHADOW_DEPTH, and a Cfg
    // without the entry gives the same.
    const Case cases[] = {
        {1, "Cfg = { Shadows = 0 }", CAPS_HW_SHADOW_DEPTH, "../Data/Materials/Effects/no_sh/"},
        {2, "Cfg = { Shadows = 1 }", 0x1c, "../Data/Materials/Effects10/sh_hw/"},
        {1, "Cfg = { Shadows = 2 }", 0, "../Data/Materials/Effects/sh/"},
        {2, "Cfg = { }", 0x1c, "../Data/Materials/Effects10/no_sh/"},
    };
    for (Case const& c : cases)
    {
        graphics.DeviceType = c.deviceType;
        device.Caps = c.caps;
        // The script host stays up between the rounds and Cfg is replaced as a whole, so the last
        // case has no Shadows entry left over from the one before.
        Lua(c.shadows);
        EXPECT_EQ(graphics.materials->EffectsFolder(), String(c.folder)) << c.shadows;
    }
    // Classes are compared by number: for "NV30-NV40" class 2 lies below the range, 7 above it and
    // 5 within. Case does not matter, and the name that is not known does not shut out class 0.
    const std::tuple<char const*, int, bool> ranges[] = {
        {"NV30-NV40", 2, false}, {"NV30-NV40", 7, false}, {"nv30-nv40", 5, true}, {"NV25", 3, true},
        {"NV25", 2, false},      {"bogus", 0, true},      {"R200-NV30", 4, true}};
    for (auto const& [text, hw, inside] : ranges)
    {
        device.HWClass = hw;
        String range(text);
        EXPECT_EQ(graphics.materials->CheckHWClass(range), inside) << text << " on " << hw;
    }
}
} // namespace

// A material defined from a template: a copy of the template's passes whose
// colour-map and normal-map stages take the named textures (lower-case
// name); defined again it changes in place; a defined template stands for
// its own template; refused for an unknown template or a script
// material's name.
TEST_F(ShaderScript, ADefinedMaterialCopiesItsTemplateWithItsOwnTextures)
{
    PutTexture("Levels/wall.tga");
    PutTexture("Levels/wall_nm.tga");
    PutTexture("Levels/steel.tga");
    // The template has one stage for each outcome: the first two can be given textures, while the
    // light map has to pass through unchanged.
    Material* tmpl = Parse("shader tmpl { pass { map [0] = $colormap map [1] = $normalmap map [2] = $lightmap \n} }", "tmpl");
    ASSERT_NE(tmpl, nullptr);
    MaterialSystem& ms = *graphics.materials;

    Material* m = ms.DefineMaterial("Default/Wall@tmpl", "tmpl", "Levels/wall.tga", "Levels/wall_nm.tga");
    ASSERT_NE(m, nullptr);
    // The material was defined with capitals and is found in lower case, as the same object.
    EXPECT_EQ(m, ms.LookupMaterial("default/wall@tmpl"));
    ASSERT_EQ(1, m->PassCount);
    MaterialPass const& p = m->Passes[0];
    ASSERT_EQ(TextureSourceOwn, p.Sources[0].Code);
    EXPECT_STREQ("levels/wall", p.Sources[0].Tex->Name.LowerCase().AsChar());
    ASSERT_EQ(TextureSourceOwn, p.Sources[1].Code);
    EXPECT_STREQ("levels/wall_nm", p.Sources[1].Tex->Name.LowerCase().AsChar());
    EXPECT_EQ(TextureSourceLightMap, p.Sources[2].Code) << "other stages as the template has them";
    EXPECT_EQ(TextureSourceColorMap, tmpl->Passes[0].Sources[0].Code) << "the template is left alone";

    // Again: the same material, changed; a texture not on disk or no name
    // leaves the draw's own.
    EXPECT_EQ(m, ms.DefineMaterial("default/wall@tmpl", "tmpl", "Levels/steel.tga", ""));
    EXPECT_STREQ("levels/steel", m->Passes[0].Sources[0].Tex->Name.LowerCase().AsChar());
    // No normal map is named this time and the stage is back to the template's source. So the
    // passes are built from the template again, and wall_nm from the first definition does not
    // linger.
    EXPECT_EQ(TextureSourceNormalMap, m->Passes[0].Sources[1].Code);
    EXPECT_EQ(m, ms.DefineMaterial("default/wall@tmpl", "tmpl", "Levels/missing.tga", ""));
    EXPECT_EQ(TextureSourceColorMap, m->Passes[0].Sources[0].Code);

    // A defined material as the template: made from that one's template.
    Material* second = ms.DefineMaterial("Metal/Steel@tmpl", "default/wall@tmpl", "Levels/steel.tga", "");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TextureSourceNormalMap, second->Passes[0].Sources[1].Code);
    EXPECT_EQ(TextureSourceLightMap, second->Passes[0].Sources[2].Code);

    EXPECT_EQ(nullptr, ms.DefineMaterial("x@none", "none", "Levels/wall.tga", ""));
    // A refused definition leaves no half-made material under its name.
    EXPECT_EQ(nullptr, ms.LookupMaterial("x@none"));
    EXPECT_EQ(nullptr, ms.DefineMaterial("tmpl", "tmpl", "Levels/wall.tga", ""));
    // The refused call named the script's own material, which must still have the sources it was
    // parsed with.
    EXPECT_EQ(TextureSourceColorMap, tmpl->Passes[0].Sources[0].Code);
}

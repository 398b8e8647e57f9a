/*
 * Feeds effect texts to the parser and checks the techniques, passes, annotations and parameters
 * it leaves in the EffectSource. The good texts show how common code is joined to the code of each
 * pass and how quoting and repeated names are handled. The faulty ones check the exact message
 * with its line number, and that nothing of a failed or earlier parse remains. The text is always
 * given as a pointer and a size, so the parser must stop at the size and not look for a
 * terminator.
 */
#include "Render/Materials/EffectSource.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// For texts that must parse. A function that returns a value cannot use ASSERT, so a failure is
// reported with the parser's message and the test goes on with what was parsed.
EffectSource Parsed(std::string const& text)
{
    EffectSource e;
    std::string error;
    EXPECT_TRUE(e.Parse(text.data(), int(text.size()), &error)) << error;
    return e;
}
} // namespace

TEST(EffectSource, TechniquesPassesAnnotationsAndParameters)
{
    // The blanks behind one opening mark and around one closing mark are deliberate input: both
    // marks must still be recognised.
    const EffectSource e = Parsed(R"(// header comment
parameter vec4 Tint
parameter mat4 Bones[ 30 ]
technique Glow
{
    annotation Material "glow\"base\\"   // quoted: a string
    annotation Weight 3
    annotation Material "second"
    pass P0
    {
        vertex <<<
void main() { gl_Position = VC[0]; } // kept: comments inside code stay
>>>
        pixel <<<   
  void main() {}
   >>>   
    }
    pass P1 { pixel <<<
x
>>>
    }
}
technique Empty {}
common <<<
uniform vec4 Tint;
>>>
)");
    ASSERT_EQ(2u, e.Techniques.size());
    ASSERT_EQ(2u, e.Parameters.size());
    EXPECT_EQ("Bones", e.Parameters[1].Name);
    EXPECT_EQ(EffectParameterType::Mat4, e.Parameters[1].Type);
    EXPECT_EQ(30, e.Parameters[1].Count);
    // The size is for one element: 16 floats of 4 bytes make 64, whatever the array count of 30.
    EXPECT_EQ(64, e.Parameters[1].ElementBytes());
    EXPECT_EQ(1, e.FindParameter("Bones"));
    EXPECT_EQ(-1, e.FindParameter("bones")) << "names are case sensitive";

    EffectSourceTechnique const& glow = e.Techniques[0];
    EXPECT_EQ("Glow", glow.Name);
    ASSERT_EQ(2u, glow.Annotations.size()) << "a repeated annotation replaces the earlier one";
    // The replaced value was the one with escapes, so it is not seen here; the next test covers
    // escapes.
    EXPECT_EQ("second", glow.FindAnnotation("Material")->Value);
    EXPECT_TRUE(glow.FindAnnotation("Material")->IsString);
    // A value without quotes is kept as text too, and only IsString tells the two kinds apart.
    EXPECT_EQ("3", glow.FindAnnotation("Weight")->Value);
    EXPECT_FALSE(glow.FindAnnotation("Weight")->IsString);
    EXPECT_EQ(nullptr, glow.FindAnnotation("HWClass"));

    ASSERT_EQ(2u, glow.Passes.size());
    EXPECT_EQ("P0", glow.Passes[0].Name);
    // The common code comes first even when it is written after the technique.
    EXPECT_EQ("uniform vec4 Tint;\nvoid main() { gl_Position = VC[0]; } // kept: comments inside code stay\n",
              glow.Passes[0].VertexCode);
    // The blanks before the code are kept, while the line with the closing mark adds nothing, not
    // even its indent.
    EXPECT_EQ("uniform vec4 Tint;\n  void main() {}\n", glow.Passes[0].PixelCode);
    EXPECT_FALSE(glow.Passes[1].HasVertex);
    // The common code goes only into a stage the pass really has; a missing vertex block stays
    // empty.
    EXPECT_TRUE(glow.Passes[1].VertexCode.empty());
    EXPECT_EQ("uniform vec4 Tint;\nx\n", glow.Passes[1].PixelCode);
    EXPECT_TRUE(e.Techniques[1].Passes.empty());
}

TEST(EffectSource, EscapedQuoteInsideAnnotation)
{
    // After the C++ escapes the parser sees a\"b\\c between the quotes and must return the five
    // characters a"b\c.
    const EffectSource e = Parsed("technique T { annotation A \"a\\\"b\\\\c\" }");
    EXPECT_EQ("a\"b\\c", e.Techniques[0].FindAnnotation("A")->Value);
}

TEST(EffectSource, EmptyTextIsAnEmptyEffect)
{
    EffectSource e;
    EXPECT_TRUE(e.Parse(nullptr, 0));
    // 13 is the full length of the text, with the line break that ends the comment.
    EXPECT_TRUE(e.Parse("  // nothing\n", 13));
    EXPECT_TRUE(e.Techniques.empty());
}

TEST(EffectSource, FaultsNameTheLineAndLeaveNothing)
{
    struct Case
    {
        char const* name;
        // A std::string and not a plain pointer, because the "Nul" case holds a zero byte: its 15
        // characters are 14 of text and the zero, where a C string would end early.
        std::string text;
        char const* error;
    };
    const Case cases[] = {
        {"FifthPass", "technique T {\n pass A {} pass B {} pass C {} pass D {}\n pass E {} }", "line 3: more than four passes"},
        {"OpenString", "technique T {\n annotation A \"x\n\" }", "line 2: string not closed on its line"},
        {"OpenCode", "technique T { pass P { vertex <<<\nvoid main() {}\n", "line 3: code block not closed"},
        {"CodeOnOpeningLine", "common <<< int x;\n>>>", "line 1: code must start on the line after '<<<'"},
        {"OpenTechnique", "technique T {\n", "line 2: technique not closed"},
        {"UnknownType", "parameter double X", "line 1: unknown parameter type 'double'"},
        {"BadCount", "parameter vec4 X[0]", "line 1: array count 1 to 256 expected"},
        {"TwiceDeclared", "parameter vec4 X\nparameter float X", "line 2: parameter 'X' declared twice"},
        {"UnknownWord", "\n\nshader X", "line 3: unknown word 'shader'"},
        {"UnknownInPass", "technique T { pass P { geometry <<<\n>>>\n} }", "line 1: unknown word 'geometry' in pass"},
        {"Nul", std::string("technique T {}\0", 15), "line 1: NUL byte in effect text"},
        {"Stray", "{", "line 1: 'parameter', 'common' or 'technique' expected"},
    };
    for (Case const& c : cases)
    {
        EffectSource e;
        e.Techniques.emplace_back(); // an earlier parse's result is dropped
        std::string error;
        EXPECT_FALSE(e.Parse(c.text.data(), int(c.text.size()), &error)) << c.name;
        EXPECT_EQ(c.error, error) << c.name;
        EXPECT_TRUE(e.Techniques.empty()) << c.name;
        EXPECT_TRUE(e.Parameters.empty()) << c.name;
    }
}

TEST(EffectSource, TextWithoutTerminatorIsReadOnlyToItsSize)
{
    const std::string text = "technique T { pass P {} }garbage";
    EffectSource e;
    // The first 25 characters end with the technique's closing brace. One more would bring in the
    // word behind it, which is not a known one.
    EXPECT_TRUE(e.Parse(text.data(), 25));
    ASSERT_EQ(1u, e.Techniques.size());
    EXPECT_EQ(1u, e.Techniques[0].Passes.size());
}

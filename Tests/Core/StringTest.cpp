/*
 * Pins down the behaviour of String, a character array whose count includes the terminating zero,
 * from construction and comparison to path helpers, tokenising, hashing and the stored stream
 * format. A String of count 0 has no buffer and is kept apart from the empty text of count 1, and
 * many tests check which of the two an operation returns. Text and Texts turn results into
 * standard types for comparison, and ExpectExact checks that the buffer has no spare room. The
 * stream tests share a fixture that wraps a memory file, so bytes can be laid out by hand or
 * inspected after writing.
 */
#include "Core/Text/String.h"

#include "Core/Files/GFile.h"
#include "Core/Math/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A String of count 0 has a null buffer, so it gets a marker text. This keeps it distinct from ""
// in comparisons and failure messages.
std::string Text(String const& s)
{
    return s.AsChar() ? std::string(s.AsChar()) : std::string("<count 0>");
}

std::vector<std::string> Texts(DynamicArray<String> const& a)
{
    std::vector<std::string> r;
    for (int i = 0; i < a.Size(); ++i)
        r.push_back(Text(a[i]));
    return r;
}

// The count and capacity of every String operation's result agree: no spare room.
void ExpectExact(String const& s)
{
    EXPECT_EQ(s.capacity, s.count);
    if (s.count > 0)
    {
        // Stops the helper here on a null buffer, before the lines below read through it.
        ASSERT_NE(s.AsChar(), nullptr);
        EXPECT_EQ(s.AsChar()[s.count - 1], '\0');
        // strlen stops at the first zero, so this also fails for a String with a zero inside its
        // text.
        EXPECT_EQ(static_cast<int>(std::strlen(s.AsChar())), s.Len());
    }
    else
        EXPECT_EQ(s.AsChar(), nullptr);
}
} // namespace

// ---------------------------------------------------------------- construction and layout

TEST(String, IsExactlyADynamicArrayOfChar)
{
    static_assert(sizeof(String) == sizeof(DynamicArray<char>));
    // One pointer plus 8 bytes for count and capacity: String may add neither data members nor
    // virtual methods.
    static_assert(sizeof(String) == sizeof(char*) + 8);
    String s("ab");
    DynamicArray<char> const& base = s;
    // The base class counts the terminator as an element, so "ab" has size 3.
    EXPECT_EQ(base.Size(), 3);
    EXPECT_EQ(base.Elements(), s.AsChar());
}

TEST(String, DefaultAndEmptyTextDiffer)
{
    String none, empty(""), empty2("");
    EXPECT_EQ(none.Len(), 0);
    EXPECT_EQ(none.AsChar(), nullptr);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(empty.Len(), 0);
    EXPECT_EQ(empty.count, 1);
    ExpectExact(empty);
    // Both have length 0, yet they are unequal because only one of them has a buffer.
    EXPECT_FALSE(none == empty);
    EXPECT_TRUE(none != empty);
    EXPECT_TRUE(empty == empty2);
    EXPECT_TRUE(none == String());
    EXPECT_EQ(String(static_cast<char const*>(nullptr)).count, 0);
}

TEST(String, ConstructionAllocatesExactly)
{
    String a("hello");
    EXPECT_EQ(a.count, 6);
    ExpectExact(a);
    String b('x', 4);
    EXPECT_EQ(Text(b), "xxxx");
    ExpectExact(b);
    String c('x', 0);
    EXPECT_EQ(c.count, 1);
    // A negative length is treated like 0 and gives the empty text, not a String of count 0.
    EXPECT_EQ(String('x', -3).count, 1);
    String copy(a);
    EXPECT_NE(copy.AsChar(), a.AsChar());
    EXPECT_EQ(Text(copy), "hello");
    // Braces are needed: with round brackets this would declare a function.
    String copyNone{String()};
    EXPECT_EQ(copyNone.AsChar(), nullptr);
}

TEST(String, AssignmentReallocatesToSourceCount)
{
    String s("a much longer text");
    // The count falls from 19 to 3 and the capacity must follow, so the old larger buffer may not
    // simply be reused.
    s = String("ab");
    EXPECT_EQ(s.count, 3);
    ExpectExact(s);
    String const src("xyz");
    s = src;
    EXPECT_EQ(Text(s), "xyz");
    ExpectExact(s);
    // Goes through a reference so that the self-assignment is not obvious to the compiler. Freeing
    // the old buffer before copying would lose the text.
    String& self = s;
    s = self;
    EXPECT_EQ(Text(s), "xyz");
    s = String();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.AsChar(), nullptr);
}

// ---------------------------------------------------------------- comparison

TEST(String, Comparisons)
{
    // The fields eq and gt are the results that respect case, eqNoCase and gtNoCase those that
    // ignore it.
    struct Case
    {
        char const* a; // null means a String of count 0
        char const* b;
        bool eq, gt, eqNoCase, gtNoCase;
    };
    // A String of count 0 sorts before the empty text. For "abc" and "ABD" the two orders
    // disagree: by bytes 'a' (0x61) is greater than 'A' (0x41), but without case the first
    // difference is 'c' against 'd', so "abc" is the smaller.
    Case const cases[] = {
        {nullptr, nullptr, true, false, true, false},
        {nullptr, "", false, false, false, false},
        {"", nullptr, false, true, false, true},
        {"", "", true, false, true, false},
        {"abc", "abc", true, false, true, false},
        {"abd", "abc", false, true, false, true},
        {"abc", "abd", false, false, false, false},
        {"ABC", "abc", false, false, true, false},
        {"abc", "ABD", false, true, false, false},
        {"b", "ABC", false, true, false, true},
        {"abc", "ab", false, true, false, true},
        // Unsigned bytes: 0xE9 sorts after every ASCII letter, and only A-Z fold.
        {"\xE9", "z", false, true, false, true},
        {"\xC9", "\xE9", false, false, false, false},
        {"[", "a", false, false, false, false}, // '[' (0x5B) sorts before 'a', after 'A'
        {"[", "A", false, true, false, false},
        // Long texts: the case-free compares pass over equal words whole, so
        // differences and ends on either side of a word's edge must count.
        {"../data/models/model_1", "../data/models/model_1", true, false, true, false},
        {"../data/models/model_1", "../data/models/model_2", false, false, false, false},
        {"../data/models/model_2", "../DATA/models/model_1", false, true, false, true},
        {"../DATA/MODELS/MODEL_1", "../data/models/model_1", false, false, true, false},
        {"abcdefgh", "abcdefghi", false, false, false, false},
        {"abcdefghi", "ABCDEFGH", false, true, false, true},
        {"abcdefgH", "ABCDEFGh", false, true, true, false},
        {"abcdefghijklmnop", "abcdefghijklmnoP", false, true, true, false},
    };
    for (auto const& c : cases)
    {
        String const a = c.a ? String(c.a) : String();
        String const b = c.b ? String(c.b) : String();
        SCOPED_TRACE(std::string(c.a ? c.a : "<0>") + " vs " + (c.b ? c.b : "<0>"));
        EXPECT_EQ(a == b, c.eq);
        EXPECT_EQ(a != b, !c.eq);
        EXPECT_EQ(a > b, c.gt);
        EXPECT_EQ(a.EqualsNoCase(b), c.eqNoCase);
        EXPECT_EQ(a.GreaterNoCase(b), c.gtNoCase);
    }
}

// A zero byte inside a String ends every compare, as in a C text, even where
// the bytes after it differ.
TEST(String, ComparisonsStopAtAnInnerZero)
{
    // The zero goes to index 3 and the difference to index 12, so a compare that runs on past the
    // zero would find the texts unequal.
    String a("abcdefghijklmnop"), b("abcdefghijklmnop");
    a[3] = '\0';
    b[3] = '\0';
    b[12] = 'X';
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.EqualsNoCase(b));
    EXPECT_FALSE(a.GreaterNoCase(b));
    String c("abc");
    // The counts differ here, 17 against 4, so equality cannot be decided by comparing counts
    // first.
    EXPECT_TRUE(a.EqualsNoCase(c));
    EXPECT_TRUE(c.EqualsNoCase(a));
}

// ---------------------------------------------------------------- queries

TEST(String, FindIsAddressInsideBuffer)
{
    String s("one two two");
    // The result points into the String's own buffer, at the first of the two matches (offset 4,
    // not 8). Such a pointer is of no use once the buffer is replaced.
    EXPECT_EQ(s.Find("two"), s.AsChar() + 4);
    EXPECT_EQ(s.Find(String("two")), s.AsChar() + 4);
    EXPECT_EQ(s.Find("three"), nullptr);
    // The empty text is found at the very start, whereas a null pointer or a String of count 0 is
    // not found at all.
    EXPECT_EQ(s.Find(""), s.AsChar());
    EXPECT_EQ(s.Find(static_cast<char const*>(nullptr)), nullptr);
    EXPECT_EQ(s.Find(String()), nullptr);
    EXPECT_EQ(String().Find("a"), nullptr);
}

TEST(String, IsPrefix)
{
    // The argument is the prefix and the object is the text that is searched, so swapping them
    // changes the answer.
    EXPECT_TRUE(String("file").IsPrefix(String("fi")));
    EXPECT_FALSE(String("fi").IsPrefix(String("file")));
    EXPECT_TRUE(String("file").IsPrefix(String("file")));
    EXPECT_TRUE(String("file").IsPrefix(String("")));
    // Unlike in Find, a String of count 0 counts as a prefix here, just as the empty text does.
    EXPECT_TRUE(String("file").IsPrefix(String()));
    EXPECT_FALSE(String("file").IsPrefix(String("fix")));
    EXPECT_FALSE(String().IsPrefix(String("a")));
    EXPECT_TRUE(String().IsPrefix(String("")));
}

TEST(String, TestPrintable)
{
    EXPECT_TRUE(String().TestPrintable());
    EXPECT_TRUE(String("").TestPrintable());
    // Space (0x20) and '~' (0x7E) are the two ends of the accepted range; 0x7F and the bytes of a
    // UTF-8 letter fall outside it.
    EXPECT_TRUE(String(" ~Az09").TestPrintable());
    EXPECT_FALSE(String("a\tb").TestPrintable());
    EXPECT_FALSE(String("a\x7F").TestPrintable());
    EXPECT_FALSE(String("caf\xC3\xA9").TestPrintable());
}

// ---------------------------------------------------------------- modification

TEST(String, AppendingNothingChangesNothing)
{
    String s("abc");
    // Kept to show at the end that none of these appends moved the buffer.
    char const* before = s.AsChar();
    s += String();
    s += String("");
    s += static_cast<char const*>(nullptr);
    s += "";
    s += '\0';
    // Appending a String to itself with += adds nothing, although a + a doubles the text. Code
    // that wants the text twice has to use the operator +.
    s += s;
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.capacity, 4);
    EXPECT_EQ(s.AsChar(), before);
}

TEST(String, AppendWritesOverTerminator)
{
    String s("ab");
    // The first byte of the added text replaces the old terminator, so the counts 3 and 3 give 5,
    // not 6.
    s += String("cd");
    EXPECT_EQ(Text(s), "abcd");
    ExpectExact(s);
    s += "ef";
    s += 'g';
    EXPECT_EQ(Text(s), "abcdefg");
    EXPECT_EQ(s.count, 8);
    ExpectExact(s);

    String none;
    // With count 0 there is no terminator to write over, so the result takes the full count 3 of
    // "xy".
    none += String("xy");
    EXPECT_EQ(none.count, 3);
    String none2;
    none2 += 'q';
    EXPECT_EQ(Text(none2), "q");
    EXPECT_EQ(none2.count, 2);
    String none3;
    none3 += "pq";
    EXPECT_EQ(Text(none3), "pq");
    ExpectExact(none3);
}

TEST(String, AppendPointerIntoOwnBuffer)
{
    // The appended text is read after the buffer moved.
    String s("0123456789");
    // The argument points into the buffer that has to grow from 11 to 16 bytes. Were it used
    // unchanged after the old block is freed, it would dangle, so its place in the text must
    // survive the move.
    s += s.AsChar() + 5;
    EXPECT_EQ(Text(s), "0123456789" "56789");
    ExpectExact(s);
}

TEST(String, PlusBuildsNewStrings)
{
    String const a("ab");
    EXPECT_EQ(Text(a + a), "abab");
    EXPECT_EQ(Text(a + "cd"), "abcd");
    EXPECT_EQ(Text(a + 'c'), "abc");
    EXPECT_EQ(Text(a + String()), "ab");
    EXPECT_EQ(Text(a), "ab");
    ExpectExact(a + a);
    ExpectExact(a + "cd");
    ExpectExact(a + 'c');
    EXPECT_EQ(Text(String() + 'x'), "x");
    ExpectExact(String() + 'x');
    // Nothing added: the result is a copy, a count-0 String staying one and
    // the empty text staying the empty text.
    EXPECT_EQ(Text(a + ""), "ab");
    EXPECT_EQ(Text(a + static_cast<char const*>(nullptr)), "ab");
    EXPECT_EQ(Text(a + '\0'), "ab");
    ExpectExact(a + "");
    EXPECT_EQ((String() + String()).count, 0);
    // Adding "" does not turn a String of count 0 into the empty text, so the difference between
    // the two survives a +.
    EXPECT_EQ((String() + "").count, 0);
    EXPECT_EQ((String("") + "").count, 1);
    EXPECT_EQ((String("") + String()).count, 1);
    EXPECT_EQ((String() + String("xy")).count, 3);
}

TEST(String, CaseFolding)
{
    // '[' comes directly after 'Z' in ASCII and checks the upper end of the folded range. The byte
    // 0xC9 lies outside ASCII and must stay as it is.
    String s("MiXeD [Z] \xC9");
    String const low = s.LowerCase();
    EXPECT_EQ(Text(low), "mixed [z] \xC9");
    EXPECT_EQ(Text(s), "MiXeD [Z] \xC9");
    // ToLower changes the object itself, whereas LowerCase above left it alone and returned a new
    // String.
    s.ToLower();
    EXPECT_EQ(Text(s), "mixed [z] \xC9");
    String none;
    none.ToLower();
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(String().LowerCase().count, 0);
}

TEST(String, SubStr)
{
    struct Case
    {
        char const* text;
        int n, start;
        char const* result;
    };
    // The length comes first and the start second. A length that is too large is cut to what is
    // left: 10 characters from position 1 of "abc" give "bc". A negative length gives the empty
    // text.
    Case const cases[] = {
        {"abc", 10, 1, "bc"}, {"abc", 0, 0, ""},   {"abc", 2, 0, "ab"}, {"abc", 1, 2, "c"},
        {"abc", 5, 3, ""},    {"abc", -1, 0, ""},  {"", 3, 0, ""},      {"abcdef", 3, 2, "cde"},
        // Outside the contract: a start outside 0..Len gives the empty text.
        {"abc", 2, -1, ""},   {"abc", 2, 4, ""},   {"abc", 2, 1000, ""},
    };
    for (auto const& c : cases)
    {
        String const r = String(c.text).SubStr(c.n, c.start);
        EXPECT_EQ(Text(r), c.result) << c.text << " " << c.n << " " << c.start;
        EXPECT_EQ(r.count, static_cast<int>(std::strlen(c.result)) + 1);
        ExpectExact(r);
    }
    // Even a source of count 0 yields the empty text with its terminator, not another String of
    // count 0.
    EXPECT_EQ(String().SubStr(3, 0).count, 1);
}

// ---------------------------------------------------------------- Sprintf

TEST(String, Sprintf)
{
    String const s = String::Sprintf("ERROR: %s %d %.2f", "x", 42, 1.5);
    EXPECT_EQ(Text(s), "ERROR: x 42 1.50");
    ExpectExact(s);
    EXPECT_EQ(String::Sprintf("%s", "").count, 1);
}

TEST(String, SprintfLongerThanBufferIsCutOffSafely)
{
    std::string const big(10000, 'q');
    // The output is cut to 4095 characters plus the terminator, so the 10000 letters fill it and
    // nothing of "tail" appears.
    String const s = String::Sprintf("%s%s", big.c_str(), "tail");
    EXPECT_EQ(s.Len(), 4095);
    EXPECT_EQ(std::string(s.AsChar()), std::string(4095, 'q'));
    ExpectExact(s);
    // Checks both sides of the limit: 4095 characters fit completely, and 4096 lose just the last
    // one. The temporary std::string lives until the end of the statement, so its c_str pointer is
    // valid during the call.
    String const exact = String::Sprintf("%s", std::string(4095, 'r').c_str());
    EXPECT_EQ(exact.Len(), 4095);
    String const over = String::Sprintf("%s", std::string(4096, 'r').c_str());
    EXPECT_EQ(over.Len(), 4095);
}

// ---------------------------------------------------------------- path helpers

TEST(String, PathHelpers)
{
    struct Case
    {
        char const* path;
        char const* base, *dir, *stripped, *ext;
    };
    // Without a separator both the base name and the folder are the whole path, so "plain" gives
    // "plain" twice. The two extension helpers also differ: for "a.b/c" GetExtension takes
    // everything after the last dot, "b/c", while StripExtension does not cut at a dot that lies
    // before a separator and leaves the path unchanged.
    Case const cases[] = {
        {"a/b/c.txt", "c.txt", "a/b", "a/b/c", "txt"},
        {"dir/", "", "dir", "dir/", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
        {"a\\b/c", "b/c", "a", "a\\b/c", ""},          // a backslash wins over a later slash
        {"a.b/c", "c", "a.b", "a.b/c", "b/c"},         // the extension ignores separators
        {"x\\y.z", "y.z", "x", "x\\y", "z"},
        {".hidden", ".hidden", ".hidden", "", "hidden"},
        {"/root", "root", "", "/root", ""},
        {"plain", "plain", "plain", "plain", ""},
        {"", "", "", "", ""},
        {"name.", "name.", "name.", "name", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.path);
        String const p(c.path);
        EXPECT_EQ(Text(String::BaseName(p)), c.base);
        EXPECT_EQ(Text(String::GetPath(p)), c.dir);
        EXPECT_EQ(Text(String::StripExtension(p)), c.stripped);
        EXPECT_EQ(Text(String::GetExtension(p)), c.ext);
    }
}

TEST(String, PathHelpersOnCountZero)
{
    String const none;
    // The two separator helpers keep count 0, while the two extension helpers return the empty
    // text of count 1.
    EXPECT_EQ(String::BaseName(none).count, 0);
    EXPECT_EQ(String::GetPath(none).count, 0);
    EXPECT_EQ(String::StripExtension(none).count, 1);
    EXPECT_EQ(String::GetExtension(none).count, 1);
}

TEST(String, GetPathBeyondTheUsualLimit)
{
    // The folder part is 600 characters long and must come back whole, not cut to a fixed path
    // length.
    std::string const longPath = std::string(600, 'd') + "/file.txt";
    String const dir = String::GetPath(String(longPath.c_str()));
    EXPECT_EQ(dir.Len(), 600);
}

// ---------------------------------------------------------------- tokenising

TEST(String, Tokenize)
{
    struct Case
    {
        char const* text;
        char const* delims;
        std::vector<std::string> tokens;
    };
    // Runs of delimiters, also at the start and end, produce no empty tokens. An empty or null
    // delimiter list splits nowhere, so the whole text becomes one token.
    std::vector<Case> const cases = {
        {"  a   b  ", " ", {"a", "b"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"", " ", {}},
        {"   ", " ", {}},
        {"abc", "", {"abc"}},
        {"abc", nullptr, {"abc"}},
    };
    for (auto const& c : cases)
    {
        DynamicArray<String> out;
        String::Tokenize(c.text, c.delims, out);
        EXPECT_EQ(Texts(out), c.tokens) << c.text;
        for (int i = 0; i < out.Size(); ++i)
            ExpectExact(out[i]);
    }
}

TEST(String, TokenizeAppendsAndIgnoresNull)
{
    DynamicArray<String> out;
    out.Add(String("keep"));
    // A null text adds nothing, and the element already in the array stays: the output is appended
    // to, not cleared.
    String::Tokenize(nullptr, " ", out);
    String::Tokenize("x y", " ", out);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"keep", "x", "y"}));
}

TEST(String, TokenizeWithLiteral)
{
    struct Case
    {
        char const* text;
        char const* delims;
        std::vector<std::string> tokens;
    };
    // Delimiters between quotes do not split, and the quotes stay in the token, even when they
    // start in its middle as in k="v,w". A quote that is never closed runs to the end of the text,
    // and a bare pair of quotes is a token of its own.
    std::vector<Case> const cases = {
        {"a \"b c\"", " ", {"a", "\"b c\""}},
        {"  x  y ", " ", {"x", "y"}},
        {"k=\"v,w\",z", ",", {"k=\"v,w\"", "z"}},
        {"\"open, never closed", ",", {"\"open, never closed"}},
        {"", " ", {}},
        {"\"\"", " ", {"\"\""}},
    };
    for (auto const& c : cases)
    {
        DynamicArray<String> out;
        // Present beforehand to show that this method also appends to the array.
        out.Add(String("first"));
        String::TokenizeWithLiteral(c.text, c.delims, out, '"');
        std::vector<std::string> expected{"first"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(Texts(out), expected) << c.text;
    }
    DynamicArray<String> out;
    String::TokenizeWithLiteral(nullptr, " ", out, '"');
    EXPECT_EQ(out.Size(), 0);
}

TEST(String, CorrectLineEnds)
{
    struct Case
    {
        char const* text;
        char const* result;
    };
    // "a\\nb" in source is four characters: a, backslash, n, b. The backslash and the n become one
    // newline, leaving three. After an escaped backslash the n is ordinary text, and other escapes
    // such as \t are not converted.
    Case const cases[] = {
        {"a\\nb", "a\nb"},
        {"\\n", "\n"},
        {"a\\\\nb", "a\\\\nb"},   // escaped backslash: unchanged
        {"end\\", "end\\"},
        {"x\\n\\ny", "x\n\ny"},
        {"no escapes", "no escapes"},
        {"\\t", "\\t"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Text(String::CorrectLineEnds(c.text)), c.result) << c.text;
    // Empty input gives count 0 here, whereas constructing a String from "" gives count 1.
    EXPECT_EQ(String::CorrectLineEnds("").count, 0);
    EXPECT_EQ(String::CorrectLineEnds(nullptr).count, 0);
}

TEST(String, GenerateRandomDrawsFromGRand)
{
    // The generator is shared state, so it is seeded to make the text predictable.
    GSRand(1u);
    String const a = String::GenerateRandom();
    EXPECT_EQ(a.Len(), 10);
    ExpectExact(a);
    for (int i = 0; i < a.Len(); ++i)
    {
        char const c = a.AsChar()[i];
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
    }
    // Rand sequence from seed 1: 41, 18467, 6334, 26500, ... 41 % 62 = 41 (lower
    // case), 18467 % 26 = 7 -> 'h'; 6334 % 62 = 10 (upper case), 26500 % 26 = 6 -> 'G'.
    EXPECT_EQ(a.AsChar()[0], 'h');
    EXPECT_EQ(a.AsChar()[1], 'G');
    GSRand(1u);
    // Seeding again must restart the same text. Each character traced above takes two draws, so
    // one draw more or less would shift all the characters after it.
    EXPECT_EQ(Text(String::GenerateRandom()), Text(a));
}

// ---------------------------------------------------------------- hash

TEST(HashString, EqualsPosixCksum)
{
    // Values from the cksum command: printf '%s' TEXT | cksum.
    struct Case
    {
        std::string text;
        std::uint32_t sum;
    };
    // cksum also feeds the length of the text into the sum, low byte first and with no bytes for
    // leading zeros. 300 (0x12C) takes two such bytes and 70000 (0x11170) three, while the empty
    // text adds none and leaves 0, whose complement is 4294967295. The case with bytes above 0x7F
    // would fail if characters were used as signed values.
    std::vector<Case> const cases = {
        {"", 4294967295u},
        {"a", 1220704766u},
        {"abc", 1219131554u},
        {"hello world", 1135714720u},
        {"123456789", 930766865u},
        {"../data/textures/wall.dds", 34639462u},
        {"The quick brown fox jumps over the lazy dog", 2074844392u},
        {"Zone", 3581049021u},
        {"Portal", 4056891000u},
        {"AnimatedMesh", 965049751u},
        {"\xFF\x80\x01", 1133771521u},
        {std::string(300, 'x'), 3786917833u},   // two length bytes
        {std::string(70000, 'q'), 723089961u},  // three length bytes
    };
    for (auto const& c : cases)
        EXPECT_EQ(HashString(c.text.c_str()), c.sum) << c.text.size() << " bytes";
    // A null pointer hashes like the empty text.
    EXPECT_EQ(HashString(nullptr), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- stream layout

class StringStream : public ::testing::Test
{
protected:
    // A memory file over a block it owns, so writes may grow it.
    void OpenEmpty()
    {
        // One byte is allocated although the size passed is 0, because malloc(0) may return null.
        void* block = std::malloc(1);
        ASSERT_TRUE(file.Open(block, 0, true));
    }
    void OpenBytes(std::vector<unsigned char> const& bytes)
    {
        // The extra byte keeps the request above zero for an empty vector; the size given to the
        // file leaves it out.
        void* block = std::malloc(bytes.size() + 1);
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(file.Open(block, static_cast<std::int32_t>(bytes.size()), true));
    }
    std::vector<unsigned char> Contents()
    {
        // Copies the bytes out, as later writes may grow the block and move it.
        auto const* p = static_cast<unsigned char const*>(file.GetPtr());
        return std::vector<unsigned char>(p, p + file.GetSize());
    }
    GMemFile file;
};

TEST_F(StringStream, WritesCountWithTerminatorThenBytes)
{
    OpenEmpty();
    file << String("ab") << String() << String("");
    // The count is stored as four bytes, lowest first, and includes the terminator, so "ab" is
    // written as 3.
    std::vector<unsigned char> const expected = {
        0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00, // "ab"
        0x00, 0x00, 0x00, 0x00,                 // count 0: nothing follows
        0x01, 0x00, 0x00, 0x00, 0x00,           // the empty text
    };
    EXPECT_EQ(Contents(), expected);
}

TEST_F(StringStream, ReadsStoredLayout)
{
    std::vector<unsigned char> bytes = {0x04, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x00};
    std::vector<unsigned char> longBytes = {0x2D, 0x01, 0x00, 0x00}; // 301
    for (int i = 0; i < 300; ++i)
        longBytes.push_back('k');
    longBytes.push_back(0);
    bytes.insert(bytes.end(), longBytes.begin(), longBytes.end());
    OpenBytes(bytes);
    // Starts with a longer text, so reading must replace it and also shrink the buffer from 9
    // bytes to 4.
    String a("previous"), b;
    file >> a >> b;
    EXPECT_EQ(Text(a), "xyz");
    ExpectExact(a);
    EXPECT_EQ(b.Len(), 300);
    ExpectExact(b);
}

TEST_F(StringStream, NonPositiveCountLeavesTarget)
{
    // Three stored counts follow each other: 0, -1 and 2. The first two have no text after them,
    // so each read takes just four bytes and the next one starts at the right place. It follows
    // that a stored String of count 0 does not clear a target that already holds text.
    OpenBytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'q', 0x00});
    String s("keep");
    file >> s;
    EXPECT_EQ(Text(s), "keep");
    file >> s; // -1
    EXPECT_EQ(Text(s), "keep");
    file >> s;
    EXPECT_EQ(Text(s), "q");
}

TEST_F(StringStream, RoundTrip)
{
    OpenEmpty();
    // Covers a newline, bytes above 0x7F and a text of 5001 stored bytes, since the count and not
    // a character marks where each one ends.
    String const texts[] = {String("one"), String(""), String("with\nnewline and \xC3\xA9"), String('z', 5000)};
    for (auto const& t : texts)
        file << t;
    // Reading goes on from the current position, which is at the end after the writes.
    file.Seek(0, 0);
    for (auto const& t : texts)
    {
        String r;
        file >> r;
        EXPECT_TRUE(r == t);
        ExpectExact(r);
    }
}

TEST_F(StringStream, CorruptInputStaysTerminatedAndBounded)
{
    // A stored string without its terminator is closed on reading.
    OpenBytes({0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'});
    String s;
    file >> s;
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(Text(s), "ab");

    // A count beyond the end of the data reads nothing into the target.
    GMemFile other;
    void* block = std::malloc(8);
    // The first four bytes are 0x7FFFFFFF, the largest positive 32-bit count, with only four bytes
    // of data behind it. The count has to be checked against what is left before the target is
    // touched.
    unsigned char const huge[8] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 0};
    std::memcpy(block, huge, 8);
    ASSERT_TRUE(other.Open(block, 8, true));
    String t("keep");
    other >> t;
    EXPECT_EQ(Text(t), "keep");

    // A file too short for the count reads nothing.
    GMemFile shortFile;
    // Two bytes are less than the four of a count, so no part of them may be taken for one.
    void* block2 = std::malloc(2);
    std::memset(block2, 1, 2);
    ASSERT_TRUE(shortFile.Open(block2, 2, true));
    shortFile >> t;
    EXPECT_EQ(Text(t), "keep");
}

TEST_F(StringStream, ArrayOfStringsUsesElementLayout)
{
    OpenEmpty();
    DynamicArray<String> a;
    a.Add(String("x"));
    a.Add(String("yz"));
    file << a;
    // The array writes its own element count first and then each String in its usual layout.
    // Copying the elements as raw memory would store buffer pointers in place of the texts.
    std::vector<unsigned char> const expected = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'x', 0x00,
                                                 0x03, 0x00, 0x00, 0x00, 'y',  'z',  0x00};
    EXPECT_EQ(Contents(), expected);
}

/*
 * Turns effect text into the parameters, techniques and shader code that the render devices use. A
 * Reader moves through the text from front to back and hands out words, quoted strings and code
 * blocks; ParseTechnique and ParsePass each consume one block with it, and EffectSource::Parse
 * runs the top level. Errors travel as a false return: the Reader keeps the message, and Parse
 * copies it out and empties the effect. Passes are first collected as RawPass and joined with the
 * common code once the whole text has parsed.
 */
#include "Render/Materials/EffectSource.h"

#include <cstring>

namespace
{
// The cursor that the parse functions share by reference. It points into the caller's buffer,
// which needs no terminating zero because reads are bounded by end.
struct Reader
{
    Reader(char const* begin, char const* stop) : p(begin), end(stop) {}

    char const* p;
    char const* end;
    // Counted up by Skip and Code, the two places that step over newlines; in a quoted string a
    // newline is an error instead.
    int line = 1;
    std::string error;

    // Keeps the first message only. A caller may report a vaguer reason after an inner function
    // has failed, as Parse does for a parameter type, and the inner one stands.
    bool Fail(std::string const& why)
    {
        if (error.empty())
            error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // Skips whitespace and comments.
    void Skip()
    {
        while (p < end)
        {
            if (*p == '\n')
            {
                ++line;
                ++p;
            }
            else if (*p == ' ' || *p == '\t' || *p == '\r')
                ++p;
            else if (*p == '/' && p + 1 < end && p[1] == '/')
            {
                // Stops at the newline without taking it, so that the next turn of the outer loop
                // counts the line.
                while (p < end && *p != '\n')
                    ++p;
            }
            else
                break;
        }
    }

    bool AtEnd()
    {
        Skip();
        return p >= end;
    }

    // Signs and the dot let numbers such as -1.5 pass as bare words. A slash is not in the set, so
    // a word directly followed by a comment ends before it.
    static bool WordChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '+' || c == '-';
    }

    // A bare word; false (without consuming) when none is next.
    bool Word(std::string& out)
    {
        Skip();
        char const* start = p;
        while (p < end && WordChar(*p))
            ++p;
        if (p == start)
            return false;
        out.assign(start, p);
        return true;
    }

    bool Expect(char c)
    {
        Skip();
        if (p < end && *p == c)
        {
            ++p;
            return true;
        }
        return Fail(std::string("'") + c + "' expected");
    }

    // Does not consume c, though blanks and comments before it are gone afterwards. Callers that
    // want the character step over it themselves.
    bool Peek(char c)
    {
        Skip();
        return p < end && *p == c;
    }

    bool Name(std::string& out, char const* what)
    {
        if (Word(out))
            return true;
        return Fail(std::string(what) + " expected");
    }

    // Call this only after Peek has seen the opening quote, because the first step moves past it
    // without a test.
    bool QuotedString(std::string& out)
    {
        ++p; // the opening quote
        out.clear();
        while (p < end && *p != '"')
        {
            if (*p == '\n')
                return Fail("string not closed on its line");
            // Only the backslash is dropped; the character after it is added below without being
            // tested as a closing quote. A backslash before any other character is kept as text.
            if (*p == '\\' && p + 1 < end && (p[1] == '"' || p[1] == '\\'))
                ++p;
            out += *p++;
        }
        if (p >= end)
            return Fail("string not closed");
        ++p;
        return true;
    }

    // "<<<" then everything up to a line that holds only ">>>" (spaces
    // around it allowed). The text starts after the rest of the opening
    // line and ends with the newline before the closing line.
    bool Code(std::string& out)
    {
        Skip();
        if (end - p < 3 || std::memcmp(p, "<<<", 3) != 0)
            return Fail("'<<<' expected");
        p += 3;
        while (p < end && *p != '\n')
        {
            if (*p != ' ' && *p != '\t' && *p != '\r')
                return Fail("code must start on the line after '<<<'");
            ++p;
        }
        if (p >= end)
            return Fail("code block not closed");
        ++p;
        ++line;
        out.clear();
        while (p < end)
        {
            // The last line may lack a newline. stop is then the end of the text, and a closing
            // >>> there is still accepted.
            char const* lineEnd = static_cast<char const*>(std::memchr(p, '\n', size_t(end - p)));
            char const* stop = lineEnd ? lineEnd : end;
            char const* a = p;
            char const* b = stop;
            // Only the comparison uses the trimmed bounds a and b. A code line is added below as
            // it stands, with its indentation, so a line such as ">>> x" is kept as code.
            while (a < b && (*a == ' ' || *a == '\t'))
                ++a;
            while (b > a && (b[-1] == ' ' || b[-1] == '\t' || b[-1] == '\r'))
                --b;
            if (b - a == 3 && std::memcmp(a, ">>>", 3) == 0)
            {
                // Left on the newline, not past it, so that Skip counts this line.
                p = stop;
                return true;
            }
            out.append(p, stop);
            if (lineEnd)
                out += '\n';
            p = lineEnd ? lineEnd + 1 : end;
            ++line;
        }
        return Fail("code block not closed");
    }
};

// Case sensitive; t keeps its value when the name is unknown.
bool TypeFromName(std::string const& s, EffectParameterType& t)
{
    static const struct
    {
        char const* name;
        EffectParameterType type;
    } table[] = {
        {"float", EffectParameterType::Float}, {"vec2", EffectParameterType::Vec2},
        {"vec3", EffectParameterType::Vec3},   {"vec4", EffectParameterType::Vec4},
        {"mat4", EffectParameterType::Mat4},   {"int", EffectParameterType::Int},
        {"bool", EffectParameterType::Bool},
    };
    for (auto const& e : table)
        if (s == e.name)
        {
            t = e.type;
            return true;
        }
    return false;
}

// The length test bounds n before the range test: 256 passes, 0 and 257 fail on range, and 1000 is
// refused for its four digits. Words may hold signs and dots, which the digit test refuses.
bool ParseCount(std::string const& s, int32_t& n)
{
    if (s.empty() || s.size() > 3)
        return false;
    n = 0;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 256;
}

// One pass as written, before the common code is complete. The flags tell an empty program from an
// absent one.
struct RawPass
{
    std::string name, vertex, pixel;
    bool hasVertex = false, hasPixel = false;
};

bool ParsePass(Reader& r, RawPass& pass)
{
    if (!r.Name(pass.name, "pass name") || !r.Expect('{'))
        return false;
    for (;;)
    {
        if (r.AtEnd())
            return r.Fail("pass not closed");
        if (r.Peek('}'))
        {
            ++r.p;
            return true;
        }
        std::string word;
        if (!r.Word(word))
            return r.Fail("'vertex', 'pixel' or '}' expected");
        if (word == "vertex")
        {
            // Code clears its output once the opening line is accepted, so a second block replaces
            // the first instead of adding to it.
            if (!r.Code(pass.vertex))
                return false;
            pass.hasVertex = true;
        }
        else if (word == "pixel")
        {
            if (!r.Code(pass.pixel))
                return false;
            pass.hasPixel = true;
        }
        else
            return r.Fail("unknown word '" + word + "' in pass");
    }
}

// Starts after the word "technique" and consumes through the closing brace. The name and
// annotations go straight into t, while passes go into the separate list that Parse joins later.
bool ParseTechnique(Reader& r, EffectSourceTechnique& t, std::vector<RawPass>& passes)
{
    if (!r.Name(t.Name, "technique name") || !r.Expect('{'))
        return false;
    for (;;)
    {
        if (r.AtEnd())
            return r.Fail("technique not closed");
        if (r.Peek('}'))
        {
            ++r.p;
            return true;
        }
        std::string word;
        if (!r.Word(word))
            return r.Fail("'annotation', 'pass' or '}' expected");
        if (word == "annotation")
        {
            EffectSourceAnnotation a;
            if (!r.Name(a.Name, "annotation name"))
                return false;
            // The quote decides the kind: "12" in quotes is a string, while a bare 12 is stored as
            // the same text with IsString false.
            if (r.Peek('"'))
            {
                if (!r.QuotedString(a.Value))
                    return false;
                a.IsString = true;
            }
            else if (!r.Name(a.Value, "annotation value"))
                return false;
            // Overwriting in place keeps names unique, so FindAnnotation has one candidate at
            // most.
            bool replaced = false;
            for (EffectSourceAnnotation& old : t.Annotations)
                if (old.Name == a.Name)
                {
                    old = a;
                    replaced = true;
                }
            if (!replaced)
                t.Annotations.push_back(a);
        }
        else if (word == "pass")
        {
            // Tested before adding, so a fifth pass fails as soon as its keyword is read.
            if (int(passes.size()) == EffectSourceTechnique::MaxPasses)
                return r.Fail("more than four passes");
            passes.emplace_back();
            if (!ParsePass(r, passes.back()))
                return false;
        }
        else
            return r.Fail("unknown word '" + word + "' in technique");
    }
}
} // namespace

// Integer division drops a partial element: a vec3 array with Count 4 given 40 bytes takes 40 / 12
// = 3 elements, and given 100 bytes it takes 8, cut to 4.
int32_t EffectSourceParameter::ElementsIn(int32_t bytes) const
{
    const int32_t elements = bytes / ElementBytes();
    return elements > Count ? Count : elements;
}

// Elements are packed without padding, so a vec3 is 12 bytes and not 16. The default covers Float,
// Int and Bool.
int32_t EffectSourceParameter::ElementBytes() const
{
    switch (Type)
    {
    case EffectParameterType::Vec2:
        return 8;
    case EffectParameterType::Vec3:
        return 12;
    case EffectParameterType::Vec4:
        return 16;
    case EffectParameterType::Mat4:
        return 64;
    default:
        return 4;
    }
}

// The result points into Annotations and holds only until that vector changes.
EffectSourceAnnotation const* EffectSourceTechnique::FindAnnotation(char const* name) const
{
    if (!name)
        return nullptr;
    for (EffectSourceAnnotation const& a : Annotations)
        if (a.Name == name)
            return &a;
    return nullptr;
}

int EffectSource::FindParameter(char const* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < Parameters.size(); ++i)
        if (Parameters[i].Name == name)
            return int(i);
    return -1;
}

bool EffectSource::Parse(void const* text, int size, std::string* error)
{
    // Cleared first so that an object can be parsed into again; the duplicate test below must see
    // only this text's parameters.
    Common.clear();
    Parameters.clear();
    Techniques.clear();
    if (!text || size < 0)
        size = 0;
    char const* begin = static_cast<char const*>(text);
    Reader r(begin, begin + size);
    bool ok = size == 0 || !std::memchr(begin, 0, size_t(size)) || r.Fail("NUL byte in effect text");

    // Passes are kept raw until the end: the common code may come after
    // the techniques that use it.
    std::vector<std::vector<RawPass>> raw;
    while (ok && !r.AtEnd())
    {
        std::string word;
        if (!r.Word(word))
        {
            ok = r.Fail("'parameter', 'common' or 'technique' expected");
            break;
        }
        if (word == "parameter")
        {
            EffectSourceParameter prm;
            std::string type;
            // When no word follows, Name has already recorded its message, and the Fail below does
            // not replace it.
            if (!r.Name(type, "parameter type") || !TypeFromName(type, prm.Type))
            {
                ok = r.Fail("unknown parameter type '" + type + "'");
                break;
            }
            if (!r.Name(prm.Name, "parameter name"))
            {
                ok = false;
                break;
            }
            if (r.Peek('['))
            {
                ++r.p;
                std::string count;
                if (!r.Word(count) || !ParseCount(count, prm.Count))
                {
                    ok = r.Fail("array count 1 to 256 expected");
                    break;
                }
                if (!r.Expect(']'))
                {
                    ok = false;
                    break;
                }
            }
            if (FindParameter(prm.Name.c_str()) >= 0)
            {
                ok = r.Fail("parameter '" + prm.Name + "' declared twice");
                break;
            }
            if (int(Parameters.size()) == MaxParameters)
            {
                ok = r.Fail("too many parameters");
                break;
            }
            Parameters.push_back(prm);
        }
        else if (word == "common")
        {
            std::string code;
            if (!r.Code(code))
            {
                ok = false;
                break;
            }
            // Several common blocks are joined in file order.
            Common += code;
        }
        else if (word == "technique")
        {
            if (int(Techniques.size()) == MaxTechniques)
            {
                ok = r.Fail("too many techniques");
                break;
            }
            // Both vectors grow together, so raw[t] belongs to Techniques[t]; the joining loop at
            // the end relies on this.
            Techniques.emplace_back();
            raw.emplace_back();
            if (!ParseTechnique(r, Techniques.back(), raw.back()))
            {
                ok = false;
                break;
            }
        }
        else
        {
            ok = r.Fail("unknown word '" + word + "'");
            break;
        }
    }

    if (!ok)
    {
        Common.clear();
        Parameters.clear();
        Techniques.clear();
        if (error)
            *error = r.error;
        return false;
    }
    for (size_t t = 0; t < Techniques.size(); ++t)
        for (RawPass const& rp : raw[t])
        {
            EffectSourcePass pass;
            pass.Name = rp.name;
            pass.HasVertex = rp.hasVertex;
            pass.HasPixel = rp.hasPixel;
            // A pass without this program keeps an empty string even when there is common code, so
            // test the flag and not the text.
            if (rp.hasVertex)
                pass.VertexCode = Common + rp.vertex;
            if (rp.hasPixel)
                pass.PixelCode = Common + rp.pixel;
            Techniques[t].Passes.push_back(std::move(pass));
        }
    if (error)
        error->clear();
    return true;
}

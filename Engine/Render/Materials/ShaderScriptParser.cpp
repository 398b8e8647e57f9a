/*
 * Turns the text of a shader script into materials registered with the material system. Parse
 * looks for the word "shader" and hands each block to ParseMaterial, which tracks brace depth and
 * passes the words inside a pass to ParseStatement. They and the small readers share one token
 * stream in which only the latest token can be put back, so the order of reads matters. Names
 * become numeric codes through tables whose order is part of their meaning. A result of false
 * travels up to Parse and ends the script, while materials already entered stay.
 */
#include "Render/Materials/ShaderScriptParser.h"

#include <strings.h>

#include <cstring>

#include "Core/Math/Color.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Device/RenderDevice.h"

namespace
{
// Position of word in a table of names (compared without regard to case),
// or -1.
template <int N>
int Lookup(char const* word, char const* const (&names)[N])
{
    // Tables use "" for a code that has no name; skipping it keeps an empty word from matching
    // such a hole.
    for (int i = 0; i < N; ++i)
        if (names[i][0] && strcasecmp(word, names[i]) == 0)
            return i;
    return -1;
}

// In this table and the four after it the position is the code stored in the pass, so reordering
// changes what scripts mean. "greater", for example, is stored as 4.
constexpr char const* kCompare[] = {"never", "less", "equal", "lessequal",
                                    "greater", "notequal", "greaterequal", "always"};
constexpr char const* kStencilOp[] = {"keep", "zero", "replace", "incrsat", "decrsat", "invert", "incr", "decr"};
constexpr char const* kBlend[] = {"none", "alpha", "add", "modulate", "filter", "translucent", "invmodulate",
                                  "subtract", "revsubtract", "desttranslucent", "destalpha", "modulate2x",
                                  "separate_translucent"};
constexpr char const* kCull[] = {"none", "ccw", "cw"};
constexpr char const* kFill[] = {"solid", "lines", "points"};
// The position is a bit number in the state flags: "alphawrite" is entry 3 and so bit 0x08.
constexpr char const* kFlagKeywords[] = {"depthtest", "depthwrite", "colorwrite", "alphawrite",
                                         "stenciltest", "alphatest", "scissortest"};
// Texture operations after "texture", codes 5 to 15.
constexpr char const* kTexOps[] = {"modulate", "modulate2x", "add", "addsigned", "addsigned2x", "blenddiffuse",
                                   "blendtexture", "blendcolor", "blendprevious", "modulatealphaadd",
                                   "previousmodulate"};
// Arguments, codes 1 to 5.
constexpr char const* kTexArgs[] = {"previous", "diffuse", "color", "texture", "previous_ar"};
// Entry 0 stays empty so that codes start at 1 and the caller can test for a result above 0.
constexpr char const* kAddress[] = {"", "wrap", "clamp", "mirror", "border"};
constexpr char const* kFilter[] = {"", "point", "bilinear_nomips", "bilinear"};
// Texture sources after "$", by code; code 1 has no name of its own.
constexpr char const* kSources[] = {"notex", "", "colormap", "lightmap", "normalmap", "detailmap", "cubemap",
                                    "blendmap", "alphamap", "emissivemap", "glossmap", "envcubemap", "warpmap",
                                    "fbtex", "fbtex1", "fbtex2", "fbtex3", "depthmap1", "depthmap2", "depthmap3",
                                    "mrt0", "mrt1", "mrt2", "mrt3", "scenemap", "utilmap", "frametex",
                                    "depthmapx4", "fogturbulence"};
// The position is compared with the class number the device reports, so the order must match those
// numbers. An unknown class gives -1, which ParseMaterial turns into 0, no requirement.
constexpr char const* kClasses[] = {"", "", "nv20", "nv25", "r200", "nv30", "nv40"};
// Packed types of a stream-format name, from its third character.
constexpr struct
{
    // Compared with the whole rest of the format name, so nothing may follow a packed type.
    char const* name;
    // Fills one four-bit digit of the format code, so it must not exceed 15.
    int code;
} kPacked[] = {{"s2", 7},   {"s4", 8},    {"s2n", 9},  {"s4n", 10}, {"us2n", 11},
               {"us4n", 12}, {"ub4", 6}, {"ub4n", 13}, {"ud3", 14}, {"d3n", 15}};

bool Is(char const* word, char const* text)
{
    return std::strcmp(word, text) == 0;
}
} // namespace

// The tokenizer copies the text, so the caller's buffer is not needed after construction. The
// material system is only pointed to and must stay alive while Parse runs.
ShaderScriptParser::ShaderScriptParser(MaterialSystem* ms, char const* text, int size)
    : materials(ms), tokens(text, size)
{
}

// Builds a code with one four-bit digit per character, the first character in the lowest digit.
// "32c" gives 3, 2 << 4 and 5 << 8, together 0x523; "32ub4" gives 0x623, since "ub4" is packed
// type 6. An unknown character ends the scan and keeps the digits found so far, so the result is 0
// when the first character is already unknown.
int ShaderScriptParser::StreamFormatCode(char const* name)
{
    static constexpr struct
    {
        char const* name;
        int code;
    } named[] = {{"ntut", 0x3233}, {"tu2", 0x224}, {"pnt", 0x233}, {"ntu", 0x233}, {"pnt4", 0x4233}, {"ntu7", 0x43233}};
    // These names start with letters the digit scan does not know and would come out as 0, so they
    // are matched first.
    for (auto const& n : named)
        if (strcasecmp(name, n.name) == 0)
            return n.code;
    int code = 0;
    int shift = 0;
    // Eight digits fill the 32 bits; further characters are ignored.
    for (int i = 0; name[i] && shift < 32; ++i)
    {
        const char c = name[i];
        if (c >= '1' && c <= '4')
            code |= (c - '0') << shift;
        else if (c == 'c' || c == 'C')
            code |= 5 << shift;
        else
        {
            // A packed type counts only as the third component, and it ends the name.
            if (i == 2)
                for (auto const& p : kPacked)
                    if (strcasecmp(name + 2, p.name) == 0)
                        code |= p.code << 8;
            break;
        }
        shift += 4;
    }
    return code;
}

// Gives 0 without a device, so that only blocks without a class requirement pass the test in
// ParseMaterial.
int ShaderScriptParser::DeviceHWClass() const
{
    RenderDevice* device = MaterialSystem::Device();
    return device ? device->HWClass : 0;
}

bool ShaderScriptParser::Parse()
{
    // An empty text is no failure.
    if (!tokens.Next())
        return true;
    for (;;)
    {
        // ParseMaterial returns true with the closing brace as the current token, so the Next
        // below moves on to what follows the block.
        if (strcasecmp(tokens.Word(), "shader") == 0 && !ParseMaterial())
            return false;
        if (!tokens.Next())
            return true;
    }
}

// Reads one block, from the token after "shader" to its closing brace. Depth decides what a word
// means: 0 is the header with the name, 1 holds "pass" and "setflag", 2 holds the statements of a
// pass. The new material belongs to this method until EnterMaterial receives it; every other exit
// deletes it. A discarded block still returns true so that the script goes on.
bool ShaderScriptParser::ParseMaterial()
{
    Material* m = new Material;
    int requiredClass = 0;
    // Once set, PassCount stays that of the source material and "pass" no longer resets the
    // stages.
    bool copied = false;
    bool copyFailed = false;
    bool named = false;
    String name("");
    // Null before the first "pass" and for passes beyond PassMax, whose statements are then
    // skipped.
    MaterialPass* pass = nullptr;
    int passNumber = 0;
    int depth = 0;

    if (!tokens.Next())
    {
        delete m;
        return false;
    }
    // For "<nv20> name" the tokens are "<", then "nv20" carrying ">", then ">" alone, which is why
    // this branch ends with one more read.
    if (tokens.Delimiter() == '<' && tokens.Next())
    {
        const int c = Lookup(tokens.Word(), kClasses);
        requiredClass = c > 0 ? c : 0;
        // This class also needs vertex textures. Without them the result is false, which stops
        // Parse, while a class that is merely too high only discards the block at its closing
        // brace.
        if (requiredClass == HWClassNV40)
        {
            RenderDevice* device = MaterialSystem::Device();
            if (!device || !device->SupportsVertexTextures())
            {
                delete m;
                return false;
            }
        }
        tokens.Next(); // the closing ">"
    }
    else
        tokens.PutBack();

    while (tokens.Next())
    {
        const char d = tokens.Delimiter();
        if (d == '{')
        {
            ++depth;
            continue;
        }
        if (d == '}')
        {
            // The end of a pass takes depth from 2 to 1 and reading goes on; only the brace that
            // reaches 0 finishes the material.
            if (--depth != 0)
                continue;
            // The block is complete.
            if (!copied)
                m->PassCount = passNumber < Material::PassMax ? passNumber : Material::PassMax;
            // A second definition of a name is discarded, and the test
            // gives the existing material one more reference.
            const bool survives =
                !materials->FindMaterial(name.AsChar()) && requiredClass <= DeviceHWClass() && !copyFailed;
            // Nothing was entered under this name, or an earlier block already holds it. Because
            // the result is true, a later block of the same name with a lower class still gets its
            // chance.
            if (!survives)
            {
                delete m;
                return true;
            }
            for (int p = 0; p < m->PassCount; ++p)
            {
                MaterialPass& mp = m->Passes[p];
                if (mp.StageCount >= 1 && mp.StageCount <= 7)
                {
                    // Close the stage list with a "disable" stage.
                    const int last = mp.StageCount - 1;
                    // The last stage and the next unit are fixed before anything is added, so both
                    // tests below look at the final stage of the script. With that stage on unit
                    // 1, the closing stage is unit 2 for colour and alpha alike.
                    const int nextUnit = mp.Stages[last].Unit + 1;
                    if (mp.Stages[last].ColorOp != 1)
                        if (TextureStage* s = mp.FindOrAddStage(nextUnit))
                            s->ColorOp = 1;
                    if (mp.Stages[last].AlphaOp != 1)
                        if (TextureStage* s = mp.FindOrAddStage(nextUnit))
                            s->AlphaOp = 1;
                }
                // Keeps only the upper four bits: the 3 set by "tile" or "rot" becomes 0, while
                // the 0x20 of "$proj" stays. XformKind is not touched.
                for (int s = 0; s < mp.StageCount; ++s)
                    mp.Stages[s].XformFlags &= 0xF0;
            }
            // Assigned at the end because "copy" also brings along the name of the source
            // material.
            m->Name = name;
            materials->EnterMaterial(name, m);
            return true;
        }
        char const* word = tokens.Word();
        if (depth == 0)
        {
            // Words arrive in lower case, so materials are entered and looked up under lower-case
            // names.
            name = word;
            named = true;
            bool putBack = true;
            if (tokens.Next() && Is(tokens.Word(), "copy") && tokens.Next())
            {
                putBack = false;
                // Reads the table directly, as FindMaterial would add a reference to the source.
                // The source must have been entered before; an unknown one lets the block be read
                // to its end and then discarded.
                Material* const* source = materials->materials.Find(String(tokens.Word()));
                if (source && *source)
                {
                    *m = **source;
                    copied = true;
                }
                else
                    copyFailed = true;
            }
            if (putBack)
            {
                // This token was not part of a copy and may be the opening brace, which the loop
                // has to count.
                tokens.PutBack();
                m->PassCount = 0;
            }
        }
        else if (depth == 1 && named)
        {
            if (Is(word, "pass"))
            {
                // Passes beyond the limit are counted too; pass is null for them, and the count is
                // clamped when the block closes.
                const int index = passNumber++;
                pass = index < Material::PassMax ? &m->Passes[index] : nullptr;
                if (tokens.Next() && Is(tokens.Word(), "copy"))
                {
                    // The previous pass has been read completely by now, so the copy includes all
                    // its statements. The first pass has nothing to copy.
                    if (tokens.Next() && Is(tokens.Word(), "previous") && index > 0 && pass)
                        *pass = m->Passes[index - 1];
                }
                else
                {
                    tokens.PutBack();
                    if (!copied && pass)
                    {
                        // A new pass starts with both operations disabled (1), every stage at unit
                        // -1 and no pixel shader. In a copied material this is skipped, so the
                        // statements modify the inherited pass.
                        for (TextureStage& s : pass->Stages)
                        {
                            s.ColorOp = 1;
                            s.AlphaOp = 1;
                            s.Unit = -1;
                        }
                        pass->PixelShader = -1;
                    }
                }
            }
            else if (Is(word, "setflag"))
            {
                if (tokens.Next())
                {
                    // Flags are only added, so those of a copied material remain; an unknown name
                    // is ignored.
                    char const* f = tokens.Word();
                    if (Is(f, "trans"))
                        m->Flags |= MaterialFlagTrans;
                    else if (Is(f, "warp"))
                        m->Flags |= MaterialFlagWarp;
                    else if (Is(f, "reflect"))
                        m->Flags |= MaterialFlagReflect;
                    else if (Is(f, "refract"))
                        m->Flags |= MaterialFlagRefract;
                    else if (Is(f, "water"))
                        m->Flags |= MaterialFlagWater;
                }
            }
        }
        else if (depth == 2 && pass)
        {
            // Word points into the tokenizer's buffer, which the next completed word overwrites,
            // so the keyword is copied first.
            const String keyword(word);
            if (!ParseStatement(*pass, keyword.AsChar()))
            {
                delete m;
                return false;
            }
        }
    }
    delete m;
    return false;
}

// Consumes one token even when it is not "=", so after a failed statement reading resumes behind
// that token.
bool ShaderScriptParser::ReadEquals()
{
    return tokens.Next() && tokens.Delimiter() == '=';
}

// Reads "[n]" and gives the stage for unit n, or null when a bracket is missing or no stage is
// available. "[0]" arrives as "[", then "0" carrying "]", then "]" alone, hence three reads. A
// word that is no number counts as unit 0.
TextureStage* ShaderScriptParser::ReadUnit(MaterialPass& pass)
{
    if (!tokens.Next() || tokens.Delimiter() != '[')
        return nullptr;
    if (!tokens.Next())
        return nullptr;
    TextureStage* stage = pass.FindOrAddStage(tokens.WordInt());
    if (!tokens.Next() || tokens.Delimiter() != ']')
        return nullptr;
    return stage;
}

// Lets a statement give fewer numbers than it can take. In "tile [0] = 2 }" the second call meets
// the brace, puts it back and returns the default 1; further calls would meet the same brace
// again. A word that is no number is consumed and counts as 0.
float ShaderScriptParser::NextFloat(float whenMissing)
{
    if (!tokens.Next())
        return whenMissing;
    if (!tokens.HasWord())
    {
        // A delimiter alone (a closing brace) is no number; leave it to the block.
        tokens.PutBack();
        return whenMissing;
    }
    return tokens.WordFloat();
}

// Reads the optional "def" part after a shader or technique name; failed is always the opposite of
// the result. Without "def" there is one stream with code 0x3233, the same as "ntut". "def 32c, 2"
// gives two streams, 0x523 and 0x2.
bool ShaderScriptParser::ReadStreams(StreamDef& streams, bool& failed)
{
    failed = false;
    streams = StreamDef();
    streams.Formats[0] = 0x3233;
    streams.Count = 1;
    if (!tokens.Next())
        return true;
    // A delimiter read alone leaves Word unchanged, so after a shader named "def" a closing brace
    // would pass for the keyword; HasWord tells the two apart.
    if (!Is(tokens.Word(), "def") || !tokens.HasWord())
    {
        tokens.PutBack();
        return true;
    }
    if (!tokens.Next() || !tokens.HasWord())
    {
        failed = true;
        return false;
    }
    streams.Formats[0] = StreamFormatCode(tokens.Word());
    if (!tokens.Next())
        return true;
    // Only a comma leads to a second stream; another token belongs to what follows and goes back.
    if (tokens.Delimiter() != ',')
    {
        tokens.PutBack();
        return true;
    }
    if (!tokens.Next() || !tokens.HasWord())
    {
        failed = true;
        return false;
    }
    streams.Formats[1] = StreamFormatCode(tokens.Word());
    streams.Count = 2;
    return true;
}

// Carries out one statement and writes its result into the pass. True covers success as well as
// statements that are ignored; false is kept for errors that end the script. Each branch must
// consume its own operands, because ParseMaterial takes the next token as a new keyword.
bool ShaderScriptParser::ParseStatement(MaterialPass& pass, char const* keyword)
{
    RenderStateBlock& st = pass.States;

    // Render states: the value follows the keyword directly.
    const int flagIndex = Lookup(keyword, kFlagKeywords);
    if (flagIndex >= 0)
    {
        if (!tokens.Next())
            return true;
        char const* v = tokens.Word();
        // "stenciltest" has index 4 and so bit 0x10. A value other than the four accepted ones
        // leaves the flag as it was.
        const uint8_t bit = static_cast<uint8_t>(1u << flagIndex);
        if (strcasecmp(v, "true") == 0 || Is(v, "1"))
            st.Flags |= bit;
        else if (strcasecmp(v, "false") == 0 || Is(v, "0"))
            st.Flags &= static_cast<uint8_t>(~bit);
        return true;
    }
    struct Named
    {
        char const* keyword;
        // Points into the state block of this pass, so one loop can write all these fields.
        uint8_t* field;
        int kind; // 0 compare, 1 stencil op, 2 blend, 3 cull, 4 fill, 5 integer
    };
    const Named named[] = {
        {"alphafunc", &st.AlphaFunc, 0},         {"alpharef", &st.AlphaRef, 5},
        {"stencilfunc", &st.StencilFunc, 0},     {"stencilref", &st.StencilRef, 5},
        {"stencilmask", &st.StencilMask, 5},     {"stencilfailop", &st.StencilFailOp, 1},
        {"stencilzfailop", &st.StencilZFailOp, 1}, {"stencilpassop", &st.StencilPassOp, 1},
        {"blend", &st.Blend, 2},                 {"cull", &st.Cull, 3},
        {"fill", &st.Fill, 4},
    };
    for (Named const& n : named)
    {
        if (!Is(keyword, n.keyword))
            continue;
        if (!tokens.Next())
            return true;
        char const* v = tokens.Word();
        int code = -1;
        switch (n.kind)
        {
        case 0: code = Lookup(v, kCompare); break;
        case 1: code = Lookup(v, kStencilOp); break;
        case 2: code = Lookup(v, kBlend); break;
        case 3: code = Lookup(v, kCull); break;
        case 4: code = Lookup(v, kFill); break;
        // Keeps the low eight bits: 300 stores 44 and -1 stores 255. The result is never negative
        // and so passes the test below.
        default: code = tokens.WordInt() & 0xFF; break;
        }
        // Zero is a valid code, such as "never" or "none"; only -1, an unknown name, leaves the
        // field alone.
        if (code >= 0)
            *n.field = static_cast<uint8_t>(code);
        return true;
    }

    if (Is(keyword, "texop"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !tokens.Next())
            return true;
        // "[n] =" sets the colour operation, "[n] .a =" or "[n] .alpha =" the alpha one.
        bool alpha = false;
        if (tokens.HasWord())
        {
            if (!(Is(tokens.Word(), ".a") || Is(tokens.Word(), ".alpha")) || !ReadEquals())
                return true;
            alpha = true;
        }
        else if (tokens.Delimiter() != '=')
            return true;
        if (!tokens.Next())
            return true;
        uint8_t& op = alpha ? stage->AlphaOp : stage->ColorOp;
        uint8_t& arg = alpha ? stage->AlphaArg : stage->ColorArg;
        char const* v = tokens.Word();
        if (Is(v, "disable"))
            op = 1;
        else if (Is(v, "diffuse"))
            op = 3;
        else if (Is(v, "color"))
            op = 4;
        else if (Is(v, "texture"))
        {
            // The operation is optional, so one token is read ahead. A brace alone leaves Word as
            // "texture", which is not in the table, so it is put back just like a word that starts
            // the next statement.
            const bool more = tokens.Next();
            const int o = more ? Lookup(tokens.Word(), kTexOps) : -1;
            if (o >= 0)
            {
                if (tokens.Next())
                {
                    const int a = Lookup(tokens.Word(), kTexArgs);
                    if (a >= 0)
                    {
                        // For "texture add previous" the positions are 2 and 0, giving operation 7
                        // and argument 1. Both are written together, so an unknown argument
                        // changes neither.
                        op = static_cast<uint8_t>(5 + o);
                        arg = static_cast<uint8_t>(1 + a);
                    }
                }
            }
            else
            {
                if (more)
                    tokens.PutBack();
                op = 2;
            }
        }
        return true;
    }
    if (Is(keyword, "texenv"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals())
            return true;
        // Accepts settings in any order until a token is none of them, and puts that one back for
        // the next statement. "clamp bilinear" sets Address to 2 and Filter to 3.
        while (tokens.Next())
        {
            char const* v = tokens.Word();
            int code;
            if (!tokens.HasWord())
            {
                tokens.PutBack();
                break;
            }
            if ((code = Lookup(v, kAddress)) > 0)
                stage->Address = static_cast<uint8_t>(code);
            else if ((code = Lookup(v, kFilter)) > 0)
                stage->Filter = static_cast<uint8_t>(code);
            else if (Is(v, "skiptexfiltering"))
                stage->SkipFilter = 1;
            else
            {
                tokens.PutBack();
                break;
            }
        }
        return true;
    }
    if (Is(keyword, "tile") || Is(keyword, "pan"))
    {
        const bool tile = Is(keyword, "tile");
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals())
            return true;
        const float neutral = tile ? 1.0f : 0.0f;
        const float u = NextFloat(neutral);
        const float v = NextFloat(neutral);
        // Neutral values leave the stage as it was, including a transform it already had.
        // XformFlags is assigned, not combined, so a "tile" after "$proj" replaces 0x20 with 3.
        if (u != neutral || v != neutral)
        {
            (tile ? stage->TileU : stage->PanU) = u;
            (tile ? stage->TileV : stage->PanV) = v;
            stage->XformFlags = 3;
            stage->XformKind = 2;
        }
        return true;
    }
    if (Is(keyword, "rot"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals())
            return true;
        const float r = NextFloat(0.0f);
        if (r != 0.0f)
        {
            stage->Rotation = r;
            stage->XformFlags = 3;
            stage->XformKind = 2;
        }
        return true;
    }
    if (Is(keyword, "mat"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals())
            return true;
        // Missing values come from the identity, so "mat [0] = 2" scales only the first element.
        // Value i goes to row i / 4, column i % 4, which fills the first two rows; SetIdentity
        // supplies the rest.
        static constexpr float defaults[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        float values[8];
        for (int i = 0; i < 8; ++i)
            values[i] = NextFloat(defaults[i]);
        stage->BaseMatrix.SetIdentity();
        for (int i = 0; i < 8; ++i)
            stage->BaseMatrix.m[i / 4][i % 4] = values[i];
        stage->StageFlags |= 0x1;
        stage->XformFlags = 3;
        stage->XformKind = 2;
        return true;
    }
    if (Is(keyword, "xform"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals())
            return true;
        if (!tokens.Next() || tokens.Word()[0] != '$')
            return false;
        char const* v = tokens.Word() + 1;
        // "$identity" changes only the kind and "$proj" only the flags, so the other field keeps
        // what earlier statements gave it. An unknown name after "$" changes nothing.
        if (Is(v, "alphaxform"))
            stage->XformKind = 4, stage->XformFlags = 3;
        else if (Is(v, "blendxform"))
            stage->XformKind = 3, stage->XformFlags = 3;
        else if (Is(v, "detailxform"))
            stage->XformKind = 5, stage->XformFlags = 3;
        else if (Is(v, "identity"))
            stage->XformKind = 1;
        else if (Is(v, "proj"))
            stage->XformFlags = 0x20;
        else if (Is(v, "none"))
            stage->XformFlags = 1, stage->XformKind = 0;
        return true;
    }
    if (Is(keyword, "coordindex"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals() || !tokens.Next())
            return true;
        // Replaces the low three bits and keeps the upper ones; an index of 9 is stored as 1.
        stage->CoordIndex = static_cast<uint8_t>((stage->CoordIndex & ~7) | (tokens.WordInt() & 7));
        return true;
    }
    if (Is(keyword, "color"))
    {
        if (!ReadEquals())
            return true;
        if (!tokens.Next() || tokens.Delimiter() != '(')
            return false;
        float rgba[4];
        // Each number takes two reads. Even in "1,", where the word carries the comma, the comma
        // comes again as a token of its own, so spacing makes no difference.
        for (int i = 0; i < 4; ++i)
        {
            if (!tokens.Next())
                return false;
            rgba[i] = tokens.WordFloat();
            if (!tokens.Next() || tokens.Delimiter() != (i < 3 ? ',' : ')'))
                return false;
        }
        st.TextureFactor = Float4ToARGB(rgba);
        return true;
    }
    if (Is(keyword, "map"))
    {
        TextureStage* stage = ReadUnit(pass);
        if (!stage || !ReadEquals() || !tokens.Next())
            return true;
        // Sources runs parallel to Stages, so the stage's position in its array selects the
        // source.
        MaterialPass::Source& source = pass.Sources[stage - pass.Stages];
        char const* v = tokens.Word();
        if (v[0] == '$')
        {
            char const* rest = v + 1;
            if (Is(rest, "normcubemap") || Is(rest, "attenmap"))
            {
                source.Code = TextureSourceOwn;
                source.Tex = materials->GetBuiltinTexture(Is(rest, "attenmap") ? MaterialSystem::BuiltinAtten
                                                                               : MaterialSystem::BuiltinNormCubeMap);
            }
            else
            {
                const int code = Lookup(rest, kSources);
                if (code >= 0)
                {
                    source.Code = code;
                    // Codes from here on drop the stored texture; lower codes leave Tex as it was.
                    if (code >= TextureSourceFrameCopy0)
                        source.Tex = nullptr;
                }
            }
        }
        else
        {
            // The text "cube" anywhere in the word, folders included, selects a cube map. The word
            // is already in lower case, so the script's spelling of it does not matter.
            const String file(v);
            source.Code = TextureSourceOwn;
            source.Tex = std::strstr(v, "cube") ? materials->CreateCubeMap(file.AsChar(), 0, 0)
                                                : materials->CreateTexture(file.AsChar(), 0, 0, false);
        }
        return true;
    }
    if (Is(keyword, "vshader") || Is(keyword, "fx"))
    {
        const bool fx = Is(keyword, "fx");
        if (!ReadEquals() || !tokens.Next())
            return true;
        // Copied because ReadStreams moves the tokenizer on to other words.
        const String name(tokens.Word());
        StreamDef streams;
        bool failed = false;
        if (!ReadStreams(streams, failed))
            return false;
        if (!fx)
        {
            pass.VertexShader = materials->LoadShader((name + ".vso").AsChar(), ShaderKindVertex, &streams);
            return true;
        }
        // The same name selects both the effect and the technique inside it. If either is not
        // found the pass stays unchanged, though the "def" part has been consumed; the first
        // matching technique is used.
        FXEntry* entry = materials->FindEffect(name.AsChar());
        if (!entry)
            return true;
        for (int i = 0; i < entry->Techniques.Size(); ++i)
        {
            EffectTechnique const& t = entry->Techniques[i];
            if (!t.Name.EqualsNoCase(name))
                continue;
            pass.Streams = streams;
            materials->SetTechniqueShaders(pass, t, entry);
            pass.Technique = name;
            break;
        }
        return true;
    }
    if (Is(keyword, "fshader"))
    {
        if (!ReadEquals() || !tokens.Next())
            return true;
        const String name(tokens.Word());
        // Both spellings mean no pixel shader, stored as -1 just as in a new pass.
        if (Is(name.AsChar(), "0") || Is(name.AsChar(), "null"))
            pass.PixelShader = -1;
        else
            pass.PixelShader = materials->LoadShader((name + ".pso").AsChar(), ShaderKindPixel, nullptr);
        return true;
    }
    if (Is(keyword, "target"))
    {
        if (!ReadEquals() || !tokens.Next())
            return true;
        // Bits add up over several statements: "$fb" and "$fbtex1" together give 0x30.
        char const* v = tokens.Word();
        if (Is(v, "$fb"))
            pass.TargetFlags |= 0x10;
        else if (Is(v, "$fbtex1"))
            pass.TargetFlags |= 0x20;
        else if (Is(v, "$fbtex2"))
            pass.TargetFlags |= 0x40;
        return true;
    }
    // An unknown keyword is skipped alone; the words after it are tried as keywords in turn.
    return true;
}

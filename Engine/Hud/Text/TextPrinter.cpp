/*
 * Turns HUD strings into textured quads, once for byte text over an atlas font and once for UTF-8
 * text over a font page. Print cuts a text into runs of one colour and hands each to Draw, moving
 * the pen by the run's measured width in between. Draw works through a run in chunks: it locks
 * space in the HUD's vertex ring, writes two triangles for each visible glyph, unlocks and issues
 * one draw call. Measuring and drawing read the same glyph cells and skip the same control
 * characters, so a change to one side usually needs its twin in the other.
 */
#include "Hud/Text/TextPrinter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "Core/Text/Utf8Decoder.h"
#include "Hud/Fonts/FontManager.h"
#include "Hud/Fonts/ScalableFont.h"
#include "Hud/HUD.h"
#include "Render/Materials/Material.h"

// The lowest 24 bits are non-zero in every entry, even the darkest (0xFF080000), so a colour taken
// from here still passes Print's test for black and a later code can replace it.
const uint32_t ColorCodePalette[16] = {
    0xFFFFBA7A, 0xFFE6A161, 0xFFCD8848, 0xFF9B5616, 0xFFD1D1D1, 0xFFB8B8B8, 0xFF9F9F9F, 0xFF6D6D6D,
    0xFFD60017, 0xFFBD0000, 0xFFA40000, 0xFF720000, 0xFF6C483A, 0xFF532F21, 0xFF3A1608, 0xFF080000,
};

namespace
{
// A glyph's two triangles over the clip rectangle c = {l, r, t, b}, with its
// atlas cell g (u0, v0, u1, v1). Each vertex is two stores made in
// registers: its position with z 0 and its colour (16 bytes), then its
// texture coordinates (8 bytes).
void PutGlyphQuad(ScreenVertex* q, HUD::Float4 c, float const* g, uint32_t colour)
{
    typedef float Float4 __attribute__((vector_size(16)));
    typedef float Float2 __attribute__((vector_size(8)));
    // The two stores of each vertex rely on this layout: 12 bytes of position, 4 of colour, then 8
    // of texture coordinates. Another member or order in ScreenVertex must stop the build here.
    static_assert(sizeof(ScreenVertex) == 24 && offsetof(ScreenVertex, color) == 12 &&
                  offsetof(ScreenVertex, uv) == 16);
    // The colour's bits travel unchanged in a float lane, with no numeric conversion, so the store
    // writes the original 32-bit value.
    const Float4 tail = {0.0f, std::bit_cast<float>(colour), 0.0f, 0.0f};
    Float4 cell;
    std::memcpy(&cell, g, sizeof cell);
    // Shuffle indices 0 to 3 pick from c and 4 to 7 from tail, so 0, 3, 4, 5 gives {l, b, 0,
    // colour}. The other corners differ just in the first two.
    const Float4 lb = __builtin_shufflevector(c, tail, 0, 3, 4, 5);
    const Float4 lt = __builtin_shufflevector(c, tail, 0, 2, 4, 5);
    const Float4 rb = __builtin_shufflevector(c, tail, 1, 3, 4, 5);
    const Float4 rt = __builtin_shufflevector(c, tail, 1, 2, 4, 5);
    const Float2 uvlb = __builtin_shufflevector(cell, cell, 0, 3);
    const Float2 uvlt = __builtin_shufflevector(cell, cell, 0, 1);
    const Float2 uvrb = __builtin_shufflevector(cell, cell, 2, 3);
    const Float2 uvrt = __builtin_shufflevector(cell, cell, 2, 1);
    auto put = [](ScreenVertex& sv, Float4 const& head, Float2 const& uv) {
        unsigned char* at = reinterpret_cast<unsigned char*>(&sv);
        // memcpy asks for no alignment, which matters because vertices lie 24 bytes apart and a
        // 16-byte store cannot be aligned at each of them.
        std::memcpy(at, &head, sizeof head);
        std::memcpy(at + 16, &uv, sizeof uv);
    };
    // The triangles share the edge from right bottom to left top, and both wind the same way, so a
    // culling mode treats them alike.
    put(q[0], lb, uvlb);
    put(q[1], lt, uvlt);
    put(q[2], rb, uvrb);
    put(q[3], rt, uvrt);
    put(q[4], rb, uvrb);
    put(q[5], lt, uvlt);
}

// Draws the quads a chunk wrote into the HUD's ring from `first`, with the
// glyphs' atlas.
void DrawGlyphQuads(HUD* hud, Material* material, MaterialInput& input, Texture* atlas, int first, int quads)
{
    // The vertices are already in clip space, so the transform in the first four constants must
    // leave them as they are.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RenderDevice* device = hud->GetDevice();
    if (quads <= 0 || !device)
        return;
    hud->BindRing();
    device->SetVertexShaderConstantF(0, kIdentity, 4);
    // Without a material the draw still goes out, with whatever textures and render state the
    // device has at that moment.
    if (material)
    {
        input.Textures[0] = atlas;
        material->SetTextures(&input);
        material->SetRenderState();
    }
    // Two triangles a quad: 5 quads make 10 primitives, read from 30 vertices starting at `first`.
    device->Draw(PrimitiveTriangleList, first, quads * 2, -1, -1, 0);
}
} // namespace

// Both pointers are borrowed and must outlive the printer; glyphInput is the one object it owns.
HudTextPrinter::HudTextPrinter(FontManager* fonts, HUD* hud)
    : fonts(fonts), hud(hud), glyphInput(std::make_unique<MaterialInput>())
{
}

// Defaulted here because deleting through the unique_ptr needs the complete MaterialInput, which
// the header just declares.
HudTextPrinter::~HudTextPrinter() = default;

// '7' gives 7 and 'c' gives 12, while 'C' gives -1.
int ColorCodeIndex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return 10 + (c - 'a');
    return -1;
}

// Each glyph's width is cut to whole pixels before it is added, the same rounding Draw applies to
// its pen at scale 1.
int BitmapTextPrinter::GetTextWidth(char const* text)
{
    AtlasFont* font = fonts ? fonts->Current() : nullptr;
    if (!font || !text || !*text)
        return 0;
    int best = 0, line = 0;
    // Bytes are read as unsigned, so those above 127 reach Glyph as 128 to 255 and are not taken
    // for control characters below 32.
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p)
    {
        const unsigned char c = *p;
        if (c == '\n')
        {
            best = line > best ? line : best;
            line = 0;
            continue;
        }
        // Testing p[1] first keeps the extra step from jumping over the terminator.
        if (c == '#' && p[1])
        {
            ++p; // the code goes with its mark
            continue;
        }
        if (c < 32)
            continue;
        // A cell holds atlas fractions: u from 0.25 to 0.28125 in an atlas 256 wide is 8 pixels.
        float const* g = font->Glyph(c);
        line += int((g[2] - g[0]) * float(font->AtlasWidth));
    }
    // The last line has no newline to close it, so it is compared here.
    return line > best ? line : best;
}

// A null or empty text still counts as one line; "a\nb" with a text height of 16 gives 32.
int BitmapTextPrinter::GetTextHeight(char const* text)
{
    AtlasFont* font = fonts ? fonts->Current() : nullptr;
    if (!font)
        return 0;
    int lines = 1;
    for (char const* p = text; p && *p; ++p)
        lines += *p == '\n';
    return lines * font->TextHeight;
}

int BitmapTextPrinter::GetTextHeight()
{
    AtlasFont* font = fonts ? fonts->Current() : nullptr;
    return font ? font->TextHeight : 0;
}

void BitmapTextPrinter::Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale,
                              int refWidth, int refHeight)
{
    AtlasFont* font = fonts ? fonts->Current() : nullptr;
    if (!font || !text || !hud)
        return;
    // With scale 1 and sized true, refWidth 633 and refHeight 438 both give a factor of 0.5.
    const float hf = sized ? scale * float(refWidth) / 1266.0f : scale;
    const float vf = sized ? scale * float(refHeight) / 876.0f : scale;
    const uint32_t base = uint32_t(colour);
    // A text without "#" goes straight to Draw, uncopied and therefore not cut at WorkCopyBytes.
    if (!std::strchr(text, '#'))
    {
        Draw(x, y, text, int(std::strlen(text)), base, hf, vf);
        return;
    }

    // A colour code lasts up to the next space after it; black text and
    // texts printed with the multi-colour flag off keep their colour. The
    // work copy is cut at its size.
    std::string s(text, strnlen(text, WorkCopyBytes - 1));
    const size_t n = s.size();
    uint32_t col = base;
    int pen = x;
    size_t i = 0;
    // Draws one run and then moves the pen to where the next one starts. Empty runs, such as those
    // between two adjacent codes, are dropped.
    auto piece = [&](size_t from, size_t to, uint32_t c) {
        if (to <= from)
            return;
        const std::string part = s.substr(from, to - from);
        Draw(pen, y, part.c_str(), int(part.size()), c, hf, vf);
        pen += GetTextWidth(part.c_str());
    };
    bool coded = false; // a code is in force, up to the next space
    // For "ab #8cd ef" the runs are "ab " in the base colour, "cd" in palette entry 8, and " ef"
    // in the base colour again.
    while (i < n)
    {
        const size_t hash = s.find('#', i);
        if (coded)
        {
            // The coloured run ends at the first space, or at the next code.
            const size_t space = s.find(' ', i);
            if (space != std::string::npos && (hash == std::string::npos || space < hash))
            {
                piece(i, space, col);
                col = base;
                coded = false;
                // Resuming at the space, not after it, makes it part of the next run, so the gap
                // between the words is kept.
                i = space;
                continue;
            }
        }
        if (hash == std::string::npos)
        {
            piece(i, n, col);
            break;
        }
        piece(i, hash, col);
        if (hash + 1 >= n)
            break; // a final "#" draws nothing
        const int code = ColorCodeIndex(s[hash + 1]);
        // The mask leaves alpha out of the test for black. When the code is refused, col stays,
        // but the two code characters are skipped all the same.
        if ((col & 0xFFFFFFu) != 0 && hud->GetUseMultiColor() && code >= 0)
            col = ColorCodePalette[code];
        coded = true;
        i = hash + 2;
    }
}

// Print has already checked fonts and hud, which are used here without a test. The caller must
// have removed colour codes, since a "#" in the text would be drawn as a glyph.
void BitmapTextPrinter::Draw(int x, int y, char const* text, int n, uint32_t colour, float hf, float vf)
{
    AtlasFont* font = fonts->Current();
    Material* material = hud->GetDefaultShader();
    if (!font || n <= 0)
        return;
    // With a text height of 20 and a line height of 16, glyphs start 4 pixels below y.
    float top = float(y + font->TextHeight - font->LineHeight);
    int pen = x;
    const float aw = float(font->AtlasWidth), ah = float(font->AtlasHeight);
    const float lineStep = float(font->TextHeight);
    // Pen and top live outside this loop so that a chunk continues where the last one ended; 300
    // characters go out as 128, 128 and 44.
    for (int at = 0; at < n; at += ChunkChars)
    {
        const int end = at + ChunkChars < n ? at + ChunkChars : n;
        int first = 0;
        // Space is taken for the worst case, 128 quads or 768 vertices, before it is known how
        // many characters are visible. If the lock fails, the rest of the text is dropped.
        ScreenVertex* v = hud->LockVertices(ChunkChars * 6, &first);
        if (!v)
            return;
        // The view's size holds for the chunk: the glyphs' writes do not
        // change it.
        const HUD::Float4 clipSize = hud->ClipSize();
        int quads = 0;
        for (int k = at; k < end; ++k)
        {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            if (c == '\n')
            {
                pen = x;
                top += lineStep;
                continue;
            }
            if (c < 32)
                continue;
            float const* g = font->Glyph(c);
            const float advance = (g[2] - g[0]) * aw * hf;
            if (c != ' ')
            {
                const float height = (g[3] - g[1]) * ah * vf;
                PutGlyphQuad(v + quads * 6,
                             hud->ToClipRect(clipSize, float(pen), top, float(pen) + advance, top + height), g,
                             colour);
                ++quads;
            }
            // The pen stays on whole pixels while the quad keeps its fraction: 8 pixels at scale
            // 0.7 draw 5.6 wide and advance 5.
            pen += int(advance);
        }
        // The vertices must be unlocked before the device is told to read them.
        hud->UnlockVertices();
        DrawGlyphQuads(hud, material, *glyphInput, font->Atlas, first, quads);
    }
}

// ---------------------------------------------------------------- UTF-8 printer

namespace
{
// The limit counts bytes, not code points, so the number of decoded characters can be smaller.
void Decode(char const* text, size_t limit, DynamicArray<uint32_t>& out)
{
    Utf8Decoder decoder;
    decoder.DecodeUtf8(text, int(strnlen(text, limit)), out);
}

// The cell of a code point: u1 halved for Latin characters.
bool Cell(ScalableFontPage const* page, uint32_t cp, float g[4])
{
    // On false g is left unwritten, so callers must test the result before they read it.
    ScalableFontPage::Entry const* e = page->Find(cp);
    if (!e)
        return false;
    g[0] = e->u0;
    g[1] = e->v0;
    // For "A" with u0 0.5 and u1 0.75 the right edge becomes 0.625; code point 20013 keeps 0.75.
    g[2] = cp <= 255 ? e->u1 - (e->u1 - e->u0) / 2 : e->u1;
    g[3] = e->v1;
    return true;
}
} // namespace

// Null when the font manager is missing or is not a ScalableFont; the public methods then return 0
// or print nothing.
ScalableFontPage* TextPrinter::Page() const
{
    ScalableFont* sf = dynamic_cast<ScalableFont*>(fonts);
    return sf ? sf->CurrentPage() : nullptr;
}

// Takes a count instead of a terminator, so Print can measure a slice in the middle of its decoded
// text.
int TextPrinter::Width(uint32_t const* cps, int n)
{
    ScalableFontPage* page = Page();
    if (!page)
        return 0;
    int best = 0, line = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t c = cps[i];
        if (c == '\n')
        {
            best = std::max(best, line);
            line = 0;
            continue;
        }
        if (c == '#' && i + 1 < n)
        {
            ++i;
            continue;
        }
        if (c < 32)
            continue;
        float g[4];
        // A code point without a cell adds nothing here, and Draw passes over it without moving
        // the pen.
        if (Cell(page, c, g))
            line += int((g[2] - g[0]) * float(page->AtlasWidth));
    }
    return std::max(best, line);
}

int TextPrinter::GetTextWidth(char const* text)
{
    if (!text || !*text || !Page())
        return 0;
    DynamicArray<uint32_t> cps;
    Decode(text, std::string::npos, cps);
    return Width(cps.data, cps.Size());
}

int TextPrinter::GetTextHeight(char const* text)
{
    ScalableFontPage* page = Page();
    if (!page)
        return 0;
    int lines = 1;
    if (text)
    {
        DynamicArray<uint32_t> cps;
        Decode(text, std::string::npos, cps);
        for (int i = 0; i < cps.Size(); ++i)
            lines += cps[i] == '\n';
    }
    return lines * page->TextHeight;
}

int TextPrinter::GetTextHeight()
{
    ScalableFontPage* page = Page();
    return page ? page->TextHeight : 0;
}

void TextPrinter::Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
                        int refHeight)
{
    if (!Page() || !text || !hud)
        return;
    const float hf = sized ? scale * float(refWidth) / 1266.0f : scale;
    const float vf = sized ? scale * float(refHeight) / 876.0f : scale;
    DynamicArray<uint32_t> s;
    // Decoding comes before any search for codes, so the cut at 2047 bytes applies to each text
    // here, coded or not.
    Decode(text, WorkCopyBytes - 1, s);
    const int n = s.Size();
    const uint32_t base = uint32_t(colour);
    uint32_t col = base;
    int pen = x;
    int i = 0;
    bool coded = false;
    auto find = [&](uint32_t what, int from) {
        for (int k = from; k < n; ++k)
            if (s[k] == what)
                return k;
        return -1;
    };
    auto piece = [&](int from, int to, uint32_t c) {
        if (to <= from)
            return;
        Draw(pen, y, s.data + from, to - from, c, hf, vf);
        pen += Width(s.data + from, to - from);
    };
    while (i < n)
    {
        const int hash = find('#', i);
        if (coded)
        {
            const int space = find(' ', i);
            // find answers -1 for nothing found, which would compare as smaller than any position;
            // hence the sign tests before the comparison.
            if (space >= 0 && (hash < 0 || space < hash))
            {
                piece(i, space, col);
                col = base;
                coded = false;
                i = space;
                continue;
            }
        }
        if (hash < 0)
        {
            piece(i, n, col);
            break;
        }
        piece(i, hash, col);
        if (hash + 1 >= n)
            break;
        const uint32_t cc = s[hash + 1];
        // The range test comes before narrowing: code point 304 cut to 8 bits would be 48, the
        // character "0", and pass for a colour code.
        const int code = cc < 128 ? ColorCodeIndex(char(cc)) : -1;
        if ((col & 0xFFFFFFu) != 0 && hud->GetUseMultiColor() && code >= 0)
            col = ColorCodePalette[code];
        coded = true;
        i = hash + 2;
    }
}

// Reads the slice in place from Print's array, which must stay unchanged until this returns.
void TextPrinter::Draw(int x, int y, uint32_t const* cps, int n, uint32_t colour, float hf, float vf)
{
    ScalableFontPage* page = Page();
    Material* material = hud->GetDefaultShader();
    if (!page || n <= 0)
        return;
    float top = float(y + page->TextHeight - page->LineHeight);
    int pen = x;
    const float aw = float(page->AtlasWidth), ah = float(page->AtlasHeight);
    for (int at = 0; at < n; at += ChunkChars)
    {
        const int end = std::min(at + ChunkChars, n);
        int first = 0;
        ScreenVertex* v = hud->LockVertices(ChunkChars * 6, &first);
        if (!v)
            return;
        // The view's size holds for the chunk: the glyphs' writes do not
        // change it.
        const HUD::Float4 clipSize = hud->ClipSize();
        int quads = 0;
        for (int k = at; k < end; ++k)
        {
            const uint32_t c = cps[k];
            if (c == '\n')
            {
                pen = x;
                top += float(page->TextHeight);
                continue;
            }
            float g[4];
            // Cell has to succeed before g is read below; the order of this condition also spares
            // control characters the lookup.
            if (c < 32 || !Cell(page, c, g))
                continue;
            const float advance = (g[2] - g[0]) * aw * hf;
            if (c != ' ')
            {
                const float height = (g[3] - g[1]) * ah * vf;
                PutGlyphQuad(v + quads * 6,
                             hud->ToClipRect(clipSize, float(pen), top, float(pen) + advance, top + height), g,
                             colour);
                ++quads;
            }
            pen += int(advance);
        }
        hud->UnlockVertices();
        DrawGlyphQuads(hud, material, *glyphInput, page->Atlas, first, quads);
    }
}

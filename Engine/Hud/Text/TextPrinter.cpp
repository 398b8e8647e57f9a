#include "Hud/Text/TextPrinter.h"

#include <cstring>
#include <string>

#include "Hud/Fonts/FontManager.h"
#include "Hud/HUD.h"
#include "Render/Materials/Material.h"

const uint32_t ColorCodePalette[16] = {
    0xFFFFBA7A, 0xFFE6A161, 0xFFCD8848, 0xFF9B5616, 0xFFD1D1D1, 0xFFB8B8B8, 0xFF9F9F9F, 0xFF6D6D6D,
    0xFFD60017, 0xFFBD0000, 0xFFA40000, 0xFF720000, 0xFF6C483A, 0xFF532F21, 0xFF3A1608, 0xFF080000,
};

int ColorCodeIndex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return 10 + (c - 'a');
    return -1;
}

int BitmapTextPrinter::GetTextWidth(char const* text)
{
    AtlasFont* font = fonts ? fonts->Current() : nullptr;
    if (!font || !text || !*text)
        return 0;
    int best = 0, line = 0;
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p)
    {
        const unsigned char c = *p;
        if (c == '\n')
        {
            best = line > best ? line : best;
            line = 0;
            continue;
        }
        if (c == '#' && p[1])
        {
            ++p; // the code goes with its mark
            continue;
        }
        if (c < 32)
            continue;
        float const* g = font->Glyph(c);
        line += int((g[2] - g[0]) * float(font->AtlasWidth));
    }
    return line > best ? line : best;
}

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
    const float hf = sized ? scale * float(refWidth) / 1266.0f : scale;
    const float vf = sized ? scale * float(refHeight) / 876.0f : scale;
    const uint32_t base = uint32_t(colour);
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
    auto piece = [&](size_t from, size_t to, uint32_t c) {
        if (to <= from)
            return;
        const std::string part = s.substr(from, to - from);
        Draw(pen, y, part.c_str(), int(part.size()), c, hf, vf);
        pen += GetTextWidth(part.c_str());
    };
    bool coded = false; // a code is in force, up to the next space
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
        if ((col & 0xFFFFFFu) != 0 && hud->GetUseMultiColor() && code >= 0)
            col = ColorCodePalette[code];
        coded = true;
        i = hash + 2;
    }
}

void BitmapTextPrinter::Draw(int x, int y, char const* text, int n, uint32_t colour, float hf, float vf)
{
    AtlasFont* font = fonts->Current();
    Material* material = hud->GetDefaultShader();
    if (!font || n <= 0)
        return;
    float top = float(y + font->TextHeight - font->LineHeight);
    int pen = x;
    const float aw = float(font->AtlasWidth), ah = float(font->AtlasHeight);
    const float lineStep = float(font->TextHeight);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int at = 0; at < n; at += ChunkChars)
    {
        const int end = at + ChunkChars < n ? at + ChunkChars : n;
        int first = 0;
        ScreenVertex* v = hud->LockVertices(ChunkChars * 6, &first);
        if (!v)
            return;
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
                float l, t, r, b;
                hud->ToClip(float(pen), top, l, t);
                hud->ToClip(float(pen) + advance, top + height, r, b);
                ScreenVertex* q = v + quads * 6;
                auto put = [&](ScreenVertex& s, float px, float py, float u, float vv) {
                    s.pos = Vector(px, py, 0.0f);
                    s.color = colour;
                    s.uv = TexCoord(u, vv);
                };
                put(q[0], l, b, g[0], g[3]);
                put(q[1], l, t, g[0], g[1]);
                put(q[2], r, b, g[2], g[3]);
                put(q[3], r, t, g[2], g[1]);
                put(q[4], r, b, g[2], g[3]);
                put(q[5], l, t, g[0], g[1]);
                ++quads;
            }
            pen += int(advance);
        }
        hud->UnlockVertices();
        RenderDevice* device = hud->GetDevice();
        if (quads > 0 && device)
        {
            hud->BindRing();
            device->SetVertexShaderConstantF(0, kIdentity, 4);
            if (material)
            {
                MaterialInput input;
                input.Textures[0] = font->Atlas;
                material->SetTextures(&input);
                material->SetRenderState();
            }
            device->Draw(PrimitiveTriangleList, first, quads * 2, -1, -1, 0);
        }
    }
}

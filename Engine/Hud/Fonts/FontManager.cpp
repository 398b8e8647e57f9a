#include "Hud/Fonts/FontManager.h"
#include "Hud/Fonts/FontRaster.h"


#include <iconv.h>

#include <string>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
char const* Chars(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

// strcmp(a, b) == 0 for the short names of fonts, without the library call.
bool SameText(char const* a, char const* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}
} // namespace

namespace FontRaster
{
// Font files larger than this are refused before they are read whole.
constexpr int32_t kMaxFontFileBytes = 64 * 1024 * 1024;

// The text encoding the scripts name, empty when none.
std::string ScriptEncoding()
{
    if (!GScript.Initialized())
        return std::string();
    ScriptObject languages = GScript.Globals()["Languages"];
    ScriptObject encoding = languages["Encoding"];
    return encoding.IsString() ? std::string(encoding.GetString()) : std::string();
}

// The part of a path after its last "/".
std::string AfterLastSlash(char const* path)
{
    char const* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Opens the conversion of the game's encoding to UCS-4 (big-endian): the
// scripts' encoding, else ISO-8859-1. (iconv_t)-1 when neither opens or
// iconv cannot convert UCS-4 at all.
iconv_t OpenConversion()
{
    iconv_t probe = iconv_open("UCS-4", "UCS-4");
    if (probe == reinterpret_cast<iconv_t>(-1))
        return probe;
    iconv_close(probe);
    const std::string encoding = ScriptEncoding();
    iconv_t c = reinterpret_cast<iconv_t>(-1);
    if (!encoding.empty())
        c = iconv_open("UCS-4", encoding.c_str());
    if (c == reinterpret_cast<iconv_t>(-1))
        c = iconv_open("UCS-4", "ISO-8859-1");
    return c;
}

// One byte code as a code point; 0 when it converts to nothing or to a C1
// control (127 to 159).
uint32_t ConvertOnce(iconv_t conv, uint8_t code)
{
    char in[1] = {static_cast<char>(code)};
    unsigned char out[4] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = 4;
    iconv(conv, nullptr, nullptr, nullptr, nullptr);
    if (iconv(conv, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != 0)
        return 0;
    const uint32_t cp = (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];
    return cp >= 127 && cp <= 159 ? 0 : cp;
}

uint32_t ConvertCode(iconv_t conv, uint8_t code)
{
    const uint32_t cp = ConvertOnce(conv, code);
    return cp ? cp : ConvertOnce(conv, ' ');
}

// Loads and renders the glyph of a code point into the face's slot. An
// outline whose box, at the face's size, is wider or higher than the
// largest atlas is refused before it is rendered: its bitmap could never be
// placed, and a font can make that box as large as it likes, so that
// rendering it would clear and fill a bitmap of gigabytes.
bool RenderGlyph(FT_Face face, uint32_t cp)
{
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    // The outline, not a bitmap the face may carry for small sizes (those
    // come one bit a pixel), so that every glyph renders to 8-bit coverage.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 && FT_Load_Glyph(face, index, 0) != 0)
        return false;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        // 26.6 fixed point; one pixel more for the rounding out to whole pixels.
        const double limit = double(AtlasFont::MaxAtlasSide + 1) * 64.0;
        if (double(box.xMax) - double(box.xMin) > limit || double(box.yMax) - double(box.yMin) > limit)
            return false;
    }
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

// Whether glyphs of these advances fit the atlas, laid out in rows. A glyph
// wider than a row does not fit at all (its cell would reach past the
// atlas's edge).
bool GlyphsFit(std::vector<int> const& advances, int ascender, int lineHeight, int w, int h)
{
    int x = 0;
    long y = long(ascender) + lineHeight;
    for (int a : advances)
    {
        if (long(a) + 4 > w)
            return false;
        if (long(a) + x + 4 > w)
        {
            x = 0;
            y += lineHeight;
        }
        if (y > h)
            return false;
        x += a + 4;
    }
    return true;
}

// The atlas size: 128 x 128 upwards, the width first, at most 2048 a side.
bool ChooseAtlasSize(std::vector<int> const& advances, int ascender, int lineHeight, int& w, int& h)
{
    w = h = AtlasFont::MinAtlasSide;
    while (w <= AtlasFont::MaxAtlasSide && h <= AtlasFont::MaxAtlasSide)
    {
        if (GlyphsFit(advances, ascender, lineHeight, w, h))
            return true;
        if (w == h)
            w *= 2;
        else
            h *= 2;
    }
    return false;
}

// The whole font file through the file manager.
bool ReadFontFile(char const* path, std::vector<unsigned char>& out)
{
    GFile* file = GFileMan.CreateFileReader(path, "rb");
    if (!file)
        return false;
    const int32_t size = file->GetSize();
    bool ok = size > 0 && size <= kMaxFontFileBytes;
    if (ok)
    {
        out.resize(size_t(size));
        ok = file->Read(out.data(), size) == size;
    }
    GFileMan.Close(file);
    return ok;
}

void Blit(FT_GlyphSlot g, int x, int y, Target const& t)
{
    FT_Bitmap const& bm = g->bitmap;
    // Coverage one byte a pixel, or one bit (a face with bitmaps only); a
    // glyph in any other form is not drawn.
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    if (bm.pitch < 0 || (mono ? long(bm.pitch) * 8 < long(bm.width) : long(bm.pitch) < long(bm.width)))
        return;
    const int left = x + g->bitmap_left, top = y - g->bitmap_top;
    for (int r = 0; r < int(bm.rows); ++r)
    {
        const int py = top + r;
        if (py < 0 || py >= t.h)
            continue;
        unsigned char const* src = bm.buffer + long(r) * bm.pitch;
        for (int c = 0; c < int(bm.width); ++c)
        {
            const int px = left + c;
            if (px < 0 || px >= t.w)
                continue;
            int cov = mono ? ((src[c >> 3] >> (7 - (c & 7))) & 1) * 255 : src[c];
            uint8_t* p = t.pixels + long(py) * t.pitch + long(px) * 4;
            if (!t.fill)
            {
                if (t.threshold)
                    cov = cov >= 128 ? 255 : 0;
                p[0] = p[1] = p[2] = p[3] = uint8_t(cov);
                continue;
            }
            // A fill smaller than the atlas is stretched over each glyph:
            // the offsets from the glyph's top row and left column scaled.
            int sx = px, sy = py;
            if (t.fw < t.w || t.fh < t.h)
            {
                sy = int(long(r) * t.fh / t.h);
                sx = int(long(c) * t.fw / t.w);
            }
            if (sx < 0 || sy < 0 || sx >= t.fw || sy >= t.fh)
                continue;
            uint8_t const* f = t.fill + long(sy) * t.fillPitch + long(sx) * 4;
            p[0] = f[0];
            p[1] = f[1];
            p[2] = f[2];
            p[3] = t.fillAlpha ? uint8_t(int(f[3] / 255.0f * cov)) : uint8_t(cov);
        }
    }
}
FillPicture::FillPicture(MaterialSystem* ms, RenderDevice* d, char const* path, String& fillName)
    : materials(ms), device(d)
{
    if (fillName.Len() == 0)
        return;
    texture = materials->CreateTexture(path, 0x800A, 0, false);
    pixels = texture ? static_cast<uint8_t*>(device->LockTexture(texture, &pitch)) : nullptr;
    if (!pixels)
    {
        fillName = "";
        if (texture)
            materials->ReleaseTexture(texture, false);
        texture = nullptr;
    }
}

FillPicture::~FillPicture()
{
    if (!texture)
        return;
    device->UnlockTexture(texture);
    materials->ReleaseTexture(texture, false);
}

Target FillPicture::Around(uint8_t* atlas, int atlasPitch, int w, int h, bool threshold) const
{
    return Target{atlas, atlasPitch, w, h, threshold, pixels, pitch, texture ? texture->Width : 0,
                  texture ? texture->Height : 0, texture && texture->FileDataSize >= texture->MemoryBytes};
}
} // namespace FontRaster

using namespace FontRaster;

// ---------------------------------------------------------------- AtlasFont

AtlasFont::~AtlasFont() = default;

int AtlasFont::Load(RenderDevice* device, FT_Library library, char const* name, int pixels, char const* fill)
{
    PixelSize = 0;
    if (!name || !library || pixels <= 0)
        return 0;
    const std::string fillBase = fill && *fill ? AfterLastSlash(fill) : std::string();
    const std::string path = std::string("../Data/Fonts/") + name + ".ttf";

    iconv_t conv = OpenConversion();
    if (conv == reinterpret_cast<iconv_t>(-1))
    {
        GLog.Print("ERROR: font %s: no conversion of the text encoding to UCS-4\n", name);
        return 0;
    }
    std::vector<unsigned char> bytes;
    if (!ReadFontFile(path.c_str(), bytes))
    {
        ReportRefusal("ERROR: font %s: cannot read %s\n", name, path.c_str());
        iconv_close(conv);
        return 0;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0)
    {
        ReportRefusal("ERROR: font %s: FreeType refuses the face at %d pixels\n", name, pixels);
        if (face)
            FT_Done_Face(face);
        iconv_close(conv);
        return 0;
    }

    auto fail = [&](char const* why) {
        ReportRefusal("ERROR: font %s (%d pixels): %s\n", name, pixels, why);
        FT_Done_Face(face);
        iconv_close(conv);
        return 0;
    };

    // Measure: ascender and descender, the advances of all codes.
    int ascender = 0, descender = 0, textHeight = 0;
    std::vector<int> advances;
    advances.reserve(CodeCount);
    for (int code = FirstCode; code < FirstCode + CodeCount; ++code)
    {
        if (!RenderGlyph(face, ConvertCode(conv, uint8_t(code))))
            return fail("a glyph cannot be rendered");
        FT_GlyphSlot g = face->glyph;
        ascender = std::max(ascender, g->bitmap_top);
        descender = std::max(descender, int(g->bitmap.rows) - g->bitmap_top);
        advances.push_back(int(g->advance.x >> 6));
        if (code == 126)
            textHeight = ascender + descender;
    }
    const int lineHeight = ascender + descender;
    int w = 0, h = 0;
    if (lineHeight <= 0 || !ChooseAtlasSize(advances, ascender, lineHeight, w, h))
        return fail("the glyphs do not fit a 2048 x 2048 atlas");

    MaterialSystem* materials = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    if (!materials || !device)
        return fail("no material system");
    const String stripped = String::StripExtension(String(name));
    const std::string base = Chars(stripped);
    const String atlasName = fillBase.empty() ? String::Sprintf("%s_%d.tga", base.c_str(), pixels)
                                              : String::Sprintf("%s_%d_%s.tga", base.c_str(), pixels, fillBase.c_str());
    if (Atlas)
        materials->ReleaseTexture(Atlas, false);
    Atlas = materials->CreateEmptyTexture(atlasName.AsChar(), w, h, 32, 0x8002);
    if (!Atlas || Atlas == materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
    {
        Atlas = nullptr;
        return fail("the atlas texture cannot be made");
    }
    // The material system hands back a texture of that name as it is: when
    // the font file changed since that atlas was made, its size is another,
    // and the glyphs would be written past it.
    if (Atlas->Width != w || Atlas->Height != h)
    {
        materials->ReleaseTexture(Atlas, false);
        Atlas = nullptr;
        return fail("an atlas of that name exists at another size (the font file changed since it was loaded)");
    }

    Name = name;
    PixelSize = pixels;
    FillName = fill ? fill : "";
    TextHeight = textHeight;
    LineHeight = lineHeight;
    Ascender = ascender;
    AtlasWidth = w;
    AtlasHeight = h;
    std::memset(Glyphs, 0, sizeof(Glyphs));

    // The fill picture, when one is given and it can be locked.
    const FillPicture fillPicture(materials, device, fill, FillName);

    int pitch = 0;
    uint8_t* atlas = static_cast<uint8_t*>(device->LockTexture(Atlas, &pitch));
    if (atlas && pitch >= w * 4)
    {
        const Target target = fillPicture.Around(atlas, pitch, w, h, pixels <= 12);
        int x = 0, y = ascender;
        for (int code = FirstCode; code < FirstCode + CodeCount; ++code)
        {
            if (!RenderGlyph(face, ConvertCode(conv, uint8_t(code))))
                break;
            FT_GlyphSlot g = face->glyph;
            const int a = int(g->advance.x >> 6);
            if (x + a + 4 > w)
            {
                x = 0;
                y += lineHeight;
                if (y > h)
                    break;
            }
            Blit(g, x, y, target);
            float* e = Glyphs[code - FirstCode];
            e[0] = x == 0 ? 0.0f : float(x) / float(w);
            e[1] = float(y - ascender) / float(h);
            e[2] = float(x + a) / float(w);
            e[3] = float(y - ascender + lineHeight) / float(h);
            x += a + 4;
        }
        device->UnlockTexture(Atlas);
    }
    else if (atlas)
    {
        device->UnlockTexture(Atlas);
    }
    FT_Done_Face(face);
    iconv_close(conv);
    return 1;
}

// ---------------------------------------------------------------- FontManager

FontManager::FontManager() = default;

FontManager::~FontManager()
{
    fonts.Clear();
    if (library)
        FT_Done_FreeType(library);
    library = nullptr;
}

int FontManager::Init()
{
    fonts.Clear();
    current = -1;
    if (!library && FT_Init_FreeType(&library) != 0)
    {
        library = nullptr;
        GLog.Print("ERROR: FreeType cannot be started\n");
        return 0;
    }
    return LoadDefaultFont();
}

int FontManager::LoadDefaultFont()
{
    const int index = LoadFont("arial", 10);
    if (index < 0)
        return 0;
    current = index;
    return 1;
}

int FontManager::LoadFont(char const* name, int pixels, char const* fill)
{
    if (!name || !fill || pixels == 0 || !library)
        return -1;
    AtlasFont font;
    RenderDevice* device = GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr;
    if (!font.Load(device, library, name, pixels, *fill ? fill : nullptr))
        return -1;
    return fonts.Add(font);
}

int FontManager::LoadFont(char const* name, int pixels)
{
    return LoadFont(name, pixels, "");
}

int FontManager::PixelSizeFor(int size)
{
    float w = 0, h = 0;
    HUD::ViewSize(w, h);
    return int(float(size) * (h / 768.0f + w / 1024.0f) * 0.5f);
}

void FontManager::SetFont(char const* name, char const* fill, int size)
{
    if (!name)
        return;
    if (size == 0)
    {
        SetFont(name);
        return;
    }
    const char* wantFill = fill ? fill : "";
    const int p = PixelSizeFor(size);
    auto matches = [&](AtlasFont const& f) {
        return f.PixelSize == p && SameText(Chars(f.Name), name) && SameText(Chars(f.FillName), wantFill);
    };
    // A page selects the same font for item after item: the current one is
    // looked at first.
    if (current >= 0 && current < fonts.Size() && matches(fonts[current]))
        return;
    for (int i = 0; i < fonts.Size(); ++i)
        if (matches(fonts[i]))
        {
            current = i;
            return;
        }
    const int index = fill ? LoadFont(name, p, fill) : LoadFont(name, p);
    if (index != -1)
        SetFont(index);
}

void FontManager::SetFont(char const* name, int size)
{
    SetFont(name, nullptr, size);
}

void FontManager::SetFont(char const* name)
{
    if (!name)
        return;
    for (int i = 0; i < fonts.Size(); ++i)
        if (std::strcmp(Chars(fonts[i].Name), name) == 0)
        {
            current = i;
            return;
        }
}

void FontManager::SetFont(int index)
{
    if (index >= 0 && index < fonts.Size())
        current = index;
}

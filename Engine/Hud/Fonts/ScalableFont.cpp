/*
 * Builds and keeps the glyph pages, one texture atlas per pixel size plus a hash from code point
 * to texture coordinates. LoadDefaultFont reads the character map into the shared code list first,
 * because each page renders the characters that list holds when Load runs. Load takes the
 * coordinates from a cache file when a prepared picture goes with them; otherwise it measures the
 * glyphs in a first pass, sizes the atlas, copies them in a second pass and writes the cache. The
 * SetFont overloads only move the current page index, loading a page when no page has the wanted
 * pixel size.
 */
#include "Hud/Fonts/ScalableFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Hud/Fonts/FontRaster.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"

using namespace FontRaster;

namespace
{
constexpr char const* kFace = "MingLiu";
constexpr char const* kCharMap = "../Data/LScripts/Main/char_map.txt";
// A cache is a 16-byte header and 20 bytes a glyph, so the limit of 200000 glyphs comes to 4000016
// bytes.
constexpr int64_t kMaxCacheBytes = 16 + 20LL * 200000;

// Null until the engine and its graphics exist; Load tests for that before it uses the cache or
// makes an atlas.
MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }

// Assembles the bytes lowest first, in unsigned arithmetic so that the top byte can be shifted
// into the sign bit. The result does not depend on the machine's byte order.
int32_t I32(unsigned char const* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

float F32(unsigned char const* p)
{
    const uint32_t bits = uint32_t(I32(p));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void PutI32(DynamicArray<unsigned char>& out, int32_t v)
{
    // Lowest byte first, the order I32 reads: 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out.Add(static_cast<unsigned char>(uint32_t(v) >> (8 * i)));
}

void PutF32(DynamicArray<unsigned char>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutI32(out, int32_t(bits));
}

// Succeeds only when the whole file was read. An empty file is a success with no bytes, and the
// file is closed whether or not the read worked.
bool ReadAll(char const* path, std::vector<unsigned char>& out, int64_t limit)
{
    GFile* f = GFileMan.CreateFileReader(path, "rb");
    if (!f)
        return false;
    const int64_t size = f->GetSize();
    bool ok = size >= 0 && size <= limit;
    if (ok)
    {
        out.resize(size_t(size));
        ok = size == 0 || f->Read(out.data(), int(size)) == int(size);
    }
    GFileMan.Close(f);
    return ok;
}
} // namespace

// ---------------------------------------------------------------- the page

void ScalableFontPage::Clear()
{
    // -1 ends a chain, so each bucket must hold it before the first Insert; a 0 would point at the
    // first entry.
    for (int32_t& h : heads)
        h = -1;
    entries.Clear();
}

ScalableFontPage::Entry const* ScalableFontPage::Find(uint32_t cp) const
{
    // The low four bits choose the bucket: 20505 is 0x5019 and hangs in bucket 9. The second turn
    // looks for the question mark, so null comes back only when the page lacks both.
    for (uint32_t want : {cp, uint32_t('?')})
        for (int32_t i = heads[want & 15]; i >= 0; i = entries[i].next)
            if (uint32_t(entries[i].codePoint) == want)
                return &entries[i];
    return nullptr;
}

void ScalableFontPage::Insert(uint32_t cp, float u0, float v0, float u1, float v1)
{
    // The new entry takes the old head as its successor before the head is overwritten. Links are
    // indices, so they survive the array moving when it grows, and of two entries for one code
    // point the later one is found first.
    Entry e{int32_t(cp), u0, v0, u1, v1, heads[cp & 15]};
    heads[cp & 15] = entries.Add(e);
}

bool ScalableFontPage::ReadCache(unsigned char const* b, int64_t size)
{
    Clear();
    if (size < 16)
        return false;
    const int32_t n = I32(b);
    const int32_t textHeight = I32(b + 8), lineHeight = I32(b + 12);
    // The record count must account for the file's exact size: 2 records need 16 + 40 = 56 bytes.
    // The product is taken in 64 bits so that a huge count cannot wrap round to a matching size.
    // The bytes 4 to 7, where WriteCache puts the atlas width, are not read.
    if (n < 0 || 16 + 20 * int64_t(n) != size || textHeight < 0 || textHeight > 4096 || lineHeight < 0 ||
        lineHeight > 4096)
        return false;
    for (int32_t k = 0; k < n; ++k)
    {
        unsigned char const* r = b + 16 + 20 * int64_t(k);
        const int32_t cp = I32(r);
        const float u0 = F32(r + 4), v0 = F32(r + 8), u1 = F32(r + 12), v1 = F32(r + 16);
        if (cp < 0 || cp > 0x10FFFF || !std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) ||
            !std::isfinite(v1))
        {
            Clear();
            return false;
        }
        Insert(uint32_t(cp), u0, v0, u1, v1);
    }
    // The heights change only after the last record has passed, so a damaged cache leaves the
    // former ones in place.
    TextHeight = textHeight;
    LineHeight = lineHeight;
    return true;
}

void ScalableFontPage::WriteCache(DynamicArray<unsigned char>& out) const
{
    out.Clear();
    PutI32(out, entries.Size());
    PutI32(out, AtlasWidth);
    PutI32(out, TextHeight);
    PutI32(out, LineHeight);
    // Entries go out in the order they were inserted, so reading them back rebuilds the same
    // chains.
    for (int i = 0; i < entries.Size(); ++i)
    {
        PutI32(out, entries[i].codePoint);
        PutF32(out, entries[i].u0);
        PutF32(out, entries[i].v0);
        PutF32(out, entries[i].u1);
        PutF32(out, entries[i].v1);
    }
}

int ScalableFontPage::Load(RenderDevice* device, FT_Library library, int pixels, char const* fill,
                           DynamicArray<int>* codeList)
{
    PixelSize = 0;
    codes = codeList;
    if (pixels > MaxPixels)
        pixels = MaxPixels;
    if (pixels <= 0 || !library)
        return 0;
    // Only the part after the last slash goes into the atlas name: "a/b" gives "b".
    const std::string fillBase = fill && *fill ? (std::strrchr(fill, '/') ? std::strrchr(fill, '/') + 1 : fill) : "";
    PixelSize = pixels;
    Name = kFace;
    MaterialSystem* ms = Materials();

    // The cache with its prepared picture, when both are there and sound.
    const String cacheName = String::Sprintf("../Data/Fonts/%s_%d.uv", kFace, pixels);
    std::vector<unsigned char> cache;
    if (ms && ReadAll(cacheName.AsChar(), cache, kMaxCacheBytes))
    {
        if (!ReadCache(cache.data(), int64_t(cache.size())))
            ReportRefusal("ERROR: %s is damaged; the page is built again\n", cacheName.AsChar());
        else
        {
            const String picture = String::Sprintf("HUD/fonts/%s_%d", kFace, pixels);
            Texture* t = ms->CreateTexture(picture.AsChar(), 0x8002, 0, false);
            if (t && t != ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex) && t->Width > 0 && t->Height > 0 &&
                t->Width <= MaxAtlasSide && t->Height <= MaxAtlasSide)
            {
                Atlas = t;
                AtlasWidth = t->Width;
                AtlasHeight = t->Height;
                FillName = fill ? fill : "";
                return 1;
            }
            // Coordinates without a usable picture are worth nothing, so the map is emptied and
            // the page is rendered from the face below.
            if (t)
                ms->ReleaseTexture(t, false);
            Clear();
        }
    }

    iconv_t conv = OpenConversion(); // checked as the atlases do, though pages convert nothing
    if (conv == reinterpret_cast<iconv_t>(-1))
    {
        GLog.Print("ERROR: glyph page %d: no conversion of the text encoding\n", pixels);
        return 0;
    }
    iconv_close(conv);
    // FreeType does not copy a face opened from memory, so these bytes must outlive the face; each
    // path below closes the face before the function returns.
    std::vector<unsigned char> bytes;
    FT_Face face = nullptr;
    if (!ReadFontFile("../Data/Fonts/mingliu.ttc", bytes) ||
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0)
    {
        GLog.Print("ERROR: glyph page %d: the face mingliu.ttc cannot be used\n", pixels);
        if (face)
            FT_Done_Face(face);
        PixelSize = 0;
        return 0;
    }
    // The failure path once the face is open: it closes the face and sets the pixel size back to
    // 0.
    auto fail = [&](char const* why) {
        ReportRefusal("ERROR: glyph page %d: %s\n", pixels, why);
        FT_Done_Face(face);
        PixelSize = 0;
        return 0;
    };
    int ascender = 0, descender = 0, textHeight = 0;
    std::vector<int> advances;
    const int n = codes ? codes->Size() : 0;
    // Characters the face lacks draw as its own missing-glyph shape (glyph
    // 0); the page says so once.
    int missing = 0, firstMissing = 0;
    // The first pass only measures. A glyph of 10 rows whose top is 8 above the baseline asks for
    // an ascender of 8 and a descender of 2; the page keeps the largest of each. Glyphs without
    // pixels do not count.
    for (int i = 0; i < n; ++i)
    {
        const uint32_t cp = uint32_t((*codes)[i]);
        if (FT_Get_Char_Index(face, cp) == 0 && missing++ == 0)
            firstMissing = int(cp);
        if (!RenderGlyph(face, cp))
            return fail("a glyph cannot be rendered");
        FT_GlyphSlot g = face->glyph;
        if (g->bitmap.rows > 0 && g->bitmap.width > 0)
        {
            ascender = std::max(ascender, g->bitmap_top);
            descender = std::max(descender, int(g->bitmap.rows) - g->bitmap_top);
            // FreeType gives advances in 64ths of a pixel: 640 is 10 pixels.
            advances.push_back(int(g->advance.x >> 6));
        }
        // Takes the maxima reached so far, so characters listed after 20505 add to the line height
        // but not to the text height. A list without it uses the line height for both.
        if (cp == 20505)
            textHeight = ascender + descender;
    }
    if (missing > 0)
        ReportRefusal("WARNING: glyph page %d: %d characters of the character map (the first U+%04X) are not in the "
                      "face mingliu.ttc; they show its missing-glyph shape\n",
                      pixels, missing, unsigned(firstMissing));
    const int lineHeight = ascender + descender;
    if (textHeight == 0)
        textHeight = lineHeight;
    // With no visible glyph at all the atlas keeps this smallest size.
    int w = MinAtlasSide, h = MinAtlasSide;
    if (!advances.empty() && !ChooseAtlasSize(advances, ascender, lineHeight, w, h))
        return fail("the glyphs do not fit a 2048 x 2048 atlas");
    if (!ms || !device)
        return fail("no material system");
    const String atlasName = fillBase.empty() ? String::Sprintf("%s_%d.tga", kFace, pixels)
                                              : String::Sprintf("%s_%d_%s.tga", kFace, pixels, fillBase.c_str());
    // A page loaded a second time gives up its former atlas before it takes the new one.
    if (Atlas)
        ms->ReleaseTexture(Atlas, false);
    Atlas = ms->CreateEmptyTexture(atlasName.AsChar(), w, h, 32, 0x8002);
    if (!Atlas || Atlas == ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
    {
        Atlas = nullptr;
        return fail("the atlas texture cannot be made");
    }
    FillName = fill ? fill : "";
    TextHeight = textHeight;
    LineHeight = lineHeight;
    Ascender = ascender;
    AtlasWidth = w;
    AtlasHeight = h;
    Clear();

    // Made after FillName is set, because it takes that name by reference and clears it when the
    // picture cannot be used.
    const FillPicture fillPicture(ms, device, fill, FillName);
    int pitch = 0;
    uint8_t* atlas = static_cast<uint8_t*>(device->LockTexture(Atlas, &pitch));
    if (atlas && pitch >= w * 4)
    {
        const Target target = fillPicture.Around(atlas, pitch, w, h, pixels <= 12);
        // y is the baseline, so starting at the ascender puts the top of the first row at 0.
        int x = 0, y = ascender;
        for (int i = 0; i < n; ++i)
        {
            const uint32_t cp = uint32_t((*codes)[i]);
            if (!RenderGlyph(face, cp))
                break;
            FT_GlyphSlot g = face->glyph;
            const int a = int(g->advance.x >> 6);
            // A cell is the advance plus a gap of 4 pixels. At a width of 128 and an advance of
            // 10, cells start at 0, 14 and so on to 112; the next, at 126, would end at 140 and
            // opens a new row.
            if (x + a + 4 > w)
            {
                x = 0;
                y += lineHeight;
            }
            // A glyph without pixels gets neither a cell nor a map entry.
            if (g->bitmap.rows == 0 || g->bitmap.width == 0)
                continue;
            Blit(g, x, y, target);
            // The coordinates cover the advance and the full line height but not the gap: x 14
            // with advance 10 in a width of 128 gives u from 0.109375 to 0.1875.
            Insert(cp, x == 0 ? 0.0f : float(x) / float(w), float(y - ascender) / float(h), float(x + a) / float(w),
                   float(y - ascender + lineHeight) / float(h));
            x += a + 4;
        }
    }
    if (atlas)
        device->UnlockTexture(Atlas);
    FT_Done_Face(face);

    DynamicArray<unsigned char> out;
    WriteCache(out);
    // The page is complete without its cache, so a file that cannot be opened for writing is
    // passed over.
    if (GFile* f = GFileMan.CreateFileWriter(cacheName.AsChar(), "wb"))
    {
        f->Write(out.data, out.Size());
        GFileMan.Close(f);
    }
    return 1;
}

// ---------------------------------------------------------------- the manager

ScalableFont::~ScalableFont()
{
    // The list holds owned pointers, so pages stay at their address when the list grows.
    for (int i = 0; i < pages.Size(); ++i)
        delete pages[i];
    pages.Clear();
}

void ScalableFont::ParseCharMap(char const* text, size_t size, DynamicArray<int>& out)
{
    size_t at = 0;
    std::string line;
    while (at < size)
    {
        line.clear();
        // A line longer than 1023 characters is cut, and its rest is parsed as a line of its own.
        while (at < size && line.size() < 1023)
        {
            const char c = text[at++];
            line += c;
            if (c == '\n')
                break;
        }
        char const* p = line.c_str();
        char* end = nullptr;
        // The first number's value is not used; the parse only finds where it ends. "5:20505" adds
        // 20505, while "7" and "7:x" both add 0.
        const long first = std::strtol(p, &end, 10);
        (void)first;
        if (end == p)
            continue; // not a number
        long cp = 0;
        if (*end == ':')
        {
            char const* q = end + 1;
            char* qend = nullptr;
            const long v = std::strtol(q, &qend, 10);
            if (qend != q)
                cp = v;
        }
        if (cp < 0 || cp > 0x10FFFF)
        {
            ReportRefusal("ERROR: %s: the code point %ld is refused\n", kCharMap, cp);
            continue;
        }
        out.Add(int(cp));
    }
}

int ScalableFont::LoadDefaultFont()
{
    // The list is filled before LoadFont runs, because the page reads it while it is built.
    codes.Clear();
    std::vector<unsigned char> text;
    if (ReadAll(kCharMap, text, 64 * 1024 * 1024))
        ParseCharMap(reinterpret_cast<char const*>(text.data()), text.size(), codes);
    else
        ReportRefusal("WARNING: %s is missing: the glyph pages hold no characters\n", kCharMap);
    const int index = LoadFont("MingLiu", 10);
    if (index < 0)
        return 0;
    currentPage = index;
    return 1;
}

int ScalableFont::LoadFont(char const* name, int pixels, char const* fill)
{
    // The name must not be null but does not choose a face. Equal sizes are not looked for here,
    // so each successful call appends another page.
    if (!name || !fill || pixels == 0 || !library)
        return -1;
    RenderDevice* device = GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr;
    ScalableFontPage* page = new ScalableFontPage;
    if (!page->Load(device, library, pixels, *fill ? fill : nullptr, &codes))
    {
        delete page;
        return -1;
    }
    return pages.Add(page);
}

int ScalableFont::LoadFont(char const* name, int pixels)
{
    return LoadFont(name, pixels, "");
}

void ScalableFont::SetFont(char const* name, char const*, int size)
{
    SetFont(name, size);
}

void ScalableFont::SetFont(char const* name, int size)
{
    if (size == 0)
    {
        SetFont(name);
        return;
    }
    int p = PixelSizeFor(size);
    // Pages store the capped size, so the search must use it too: a size that comes out at 39 is
    // looked up as 36. Uncapped it would match no page, and each call would load another one.
    if (p > ScalableFontPage::MaxPixels)
        p = ScalableFontPage::MaxPixels;
    for (int i = 0; i < pages.Size(); ++i)
        if (pages[i]->PixelSize == p)
        {
            currentPage = i;
            return;
        }
    const int index = LoadFont(name ? name : "MingLiu", p);
    // When loading fails the current page stays selected.
    if (index != -1)
        SetFont(index);
}

void ScalableFont::SetFont(char const*)
{
    // The name is ignored and the first page taken, whatever its size.
    if (pages.Size() > 0)
        currentPage = 0;
}

void ScalableFont::SetFont(int index)
{
    if (index >= 0 && index < pages.Size())
        currentPage = index;
}

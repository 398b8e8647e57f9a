#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class RenderDevice;
class Texture;
struct FT_LibraryRec_;
typedef struct FT_LibraryRec_* FT_Library;

// One face at one pixel size: the glyphs of the 224 character codes 32 to
// 255, rasterised once with FreeType into one 32-bit atlas texture, and the
// texture coordinates of each glyph's cell.
//
// Character codes are bytes of the game's text encoding (the script value
// Languages.Encoding, else ISO-8859-1); each is converted with iconv to a
// code point before its glyph is looked up. Codes that convert to nothing,
// or to the C1 controls 127 to 159, draw the space.
class AtlasFont
{
public:
    static constexpr int FirstCode = 32;
    static constexpr int CodeCount = 224;
    static constexpr int MaxAtlasSide = 2048;
    static constexpr int MinAtlasSide = 128;

    AtlasFont() = default;
    // Copies share the atlas texture.
    AtlasFont(AtlasFont const&) = default;
    AtlasFont& operator=(AtlasFont const&) = default;
    virtual ~AtlasFont();

    // Loads "../Data/Fonts/<name>.ttf" at the pixel size and builds the
    // atlas (optionally filled with the colours of the picture `fill`); 1 on
    // success, 0 with a log line on failure.
    virtual int Load(RenderDevice* device, FT_Library library, char const* name, int pixels, char const* fill);

    // The glyph cell of a byte code (codes below 32 give the space's).
    float const* Glyph(uint8_t code) const { return Glyphs[code < FirstCode ? 0 : code - FirstCode]; }

    int32_t TextHeight = 0; // ascender + descender over the codes 32 to 126
    int32_t LineHeight = 0; // ascender + descender over all codes
    float Glyphs[CodeCount][4] = {}; // u0, v0, u1, v1
    int32_t AtlasHeight = 0;
    int32_t AtlasWidth = 0;
    Texture* Atlas = nullptr; // made by the material system, never released by the font
    String Name;
    String FillName;
    int32_t PixelSize = 0;
    int32_t Ascender = 0;
};

// The fonts of the HUD: the FreeType library, the loaded atlases (the index
// in the list is the font's number) and the current one, which the text
// printer draws with. Fonts are only added, never removed, until the manager
// goes.
class FontManager
{
public:
    FontManager();
    virtual ~FontManager();
    FontManager(FontManager const&) = delete;
    FontManager& operator=(FontManager const&) = delete;

    // Loads "arial" at 10 pixels, appends it and makes it current.
    virtual int LoadDefaultFont();
    // The index of the new font; -1 on failure, for a null name or fill, a
    // pixel size of 0 or without a FreeType library.
    virtual int LoadFont(char const* name, int pixels, char const* fill);
    virtual int LoadFont(char const* name, int pixels);
    // Selects (loading it when needed) the font of that name and fill at the
    // pixel size the point size gives on the active view: trunc(size x
    // (height / 768 + width / 1024) x 0.5). Size 0 selects by name only.
    virtual void SetFont(char const* name, char const* fill, int size);
    virtual void SetFont(char const* name, int size);
    // The first font of that name, any size and fill; nothing when none.
    virtual void SetFont(char const* name);
    // Font `index` when it exists; otherwise nothing.
    virtual void SetFont(int index);

    // Empties the list, starts FreeType and loads the default font; 0 when
    // either fails.
    int Init();

    // The current font, null until one is selected.
    AtlasFont* Current() { return current >= 0 && current < fonts.Size() ? &fonts[current] : nullptr; }
    int CurrentIndex() const { return current; }
    int Count() const { return fonts.Size(); }
    AtlasFont* Font(int index) { return index >= 0 && index < fonts.Size() ? &fonts[index] : nullptr; }

    // The pixel size a point size gives on the active view.
    static int PixelSizeFor(int size);

protected:
    FT_Library library = nullptr;
    DynamicArray<int> codes; // left empty here; the scalable fonts fill it
    DynamicArray<AtlasFont> fonts;
    // The current font by index: the list moves its elements when it grows,
    // so a pointer into it would not stay valid.
    int current = -1;
};

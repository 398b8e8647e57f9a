// What the glyph atlases and the scalable glyph pages share: the text
// encoding's conversion, reading font files, rendering glyphs, choosing the
// atlas size and copying a glyph into a locked atlas.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <iconv.h>

#include <cstdint>
#include <vector>

class MaterialSystem;
class RenderDevice;
class String;
class Texture;

namespace FontRaster
{
// The conversion of the game's encoding (Languages.Encoding, else
// ISO-8859-1) to UCS-4; (iconv_t)-1 when none opens.
iconv_t OpenConversion();
// A byte code's code point (the space's for none or a C1 control).
uint32_t ConvertCode(iconv_t conv, uint8_t code);
// Loads and renders the glyph of a code point into the face's slot; false
// when FreeType fails or the outline's box is larger than the largest atlas.
bool RenderGlyph(FT_Face face, uint32_t cp);
// The atlas size for glyphs of these advances: 128 x 128 upwards, the width
// first, at most 2048 a side.
bool ChooseAtlasSize(std::vector<int> const& advances, int ascender, int lineHeight, int& w, int& h);
// The whole font file through the file manager (at most 64 MB).
bool ReadFontFile(char const* path, std::vector<unsigned char>& out);

// A locked atlas and, optionally, the locked fill picture.
struct Target
{
    uint8_t* pixels;
    int pitch, w, h;
    bool threshold; // 12 pixels and less: coverage full or none
    uint8_t const* fill;
    int fillPitch, fw, fh;
    bool fillAlpha;
};
// Copies the rendered glyph with its origin at (x, y) (y the baseline);
// pixels outside the atlas are skipped. A fill picture smaller than the
// atlas either way is scaled over the glyph's own box (its offsets from the
// glyph's top-left pixel times fill size / atlas size); a larger one is
// read at the atlas pixel's place.
void Blit(FT_GlyphSlot glyph, int x, int y, Target const& target);

// A font's fill picture, made and locked while its glyphs are copied, then
// unlocked and released. A picture that cannot be made or locked clears
// the font's fill name, and the glyphs are copied without it.
class FillPicture
{
public:
    FillPicture(MaterialSystem* materials, RenderDevice* device, char const* path, String& fillName);
    ~FillPicture();
    FillPicture(FillPicture const&) = delete;
    FillPicture& operator=(FillPicture const&) = delete;

    // The copy target of a locked atlas, with this picture as its fill.
    Target Around(uint8_t* atlas, int pitch, int w, int h, bool threshold) const;

private:
    MaterialSystem* materials;
    RenderDevice* device;
    Texture* texture = nullptr;
    uint8_t* pixels = nullptr;
    int pitch = 0;
};
} // namespace FontRaster

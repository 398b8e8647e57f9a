#pragma once

#include <cstdint>
#include <memory>

class FontManager;
class HUD;
class MaterialInput;

// The 16 colours of the text colour codes: "#" followed by "0" to "9" or
// "a" to "f" (lower case only) selects an entry.
extern const uint32_t ColorCodePalette[16];
// The palette index of a code character, -1 when it names none.
int ColorCodeIndex(char c);

// What the HUD's text printers have in common: measuring and printing with
// the font manager's current font, into the HUD's vertex ring. Colour codes
// ("#" and one character) switch the colour of the following text up to the
// next space; black text (shadows) ignores them, and the code characters are
// never drawn.
class HudTextPrinter
{
public:
    HudTextPrinter(FontManager* fonts, HUD* hud);
    virtual ~HudTextPrinter();

    // The widest line of the text in pixels, unscaled; 0 without a font.
    virtual int GetTextWidth(char const* text) = 0;
    // (newlines + 1) x the font's text height; 0 without a font.
    virtual int GetTextHeight(char const* text) = 0;
    virtual int GetTextHeight() = 0;
    // Prints with the top of the line at (x, y). With sized false each glyph
    // is scaled by `scale`; with it true by scale x refWidth / 1266
    // horizontally and scale x refHeight / 876 vertically.
    virtual void Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
                       int refHeight) = 0;

    // Texts with colour codes are worked on in a copy of this many bytes;
    // longer ones are cut.
    static constexpr int WorkCopyBytes = 2048;
    // Characters a batch of the vertex ring holds.
    static constexpr int ChunkChars = 128;

protected:
    FontManager* fonts;
    HUD* hud;
    // The material input of every glyph draw: the atlas in slot 0, the
    // other slots empty (made once, not cleared for each draw).
    std::unique_ptr<MaterialInput> glyphInput;
};

// The printer over the glyph atlases of FontManager: one byte is one
// character.
class BitmapTextPrinter : public HudTextPrinter
{
public:
    using HudTextPrinter::HudTextPrinter;

    int GetTextWidth(char const* text) override;
    int GetTextHeight(char const* text) override;
    int GetTextHeight() override;
    void Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
               int refHeight) override;

private:
    // Draws a text without colour codes.
    void Draw(int x, int y, char const* text, int n, uint32_t colour, float hf, float vf);
};

class ScalableFontPage;

// The printer of the Chinese configuration, over the glyph pages of
// ScalableFont: texts are UTF-8. Latin characters (code points up to 255)
// use the left half of their cell; a character missing from the page draws
// as "?".
class TextPrinter : public HudTextPrinter
{
public:
    using HudTextPrinter::HudTextPrinter;

    int GetTextWidth(char const* text) override;
    int GetTextHeight(char const* text) override;
    int GetTextHeight() override;
    void Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
               int refHeight) override;

private:
    ScalableFontPage* Page() const;
    int Width(uint32_t const* cps, int n);
    void Draw(int x, int y, uint32_t const* cps, int n, uint32_t colour, float hf, float vf);
};

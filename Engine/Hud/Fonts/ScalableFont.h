#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Hud/Fonts/FontManager.h"

// A glyph page of the scalable fonts: exactly the characters of the
// character map, by code point, at one pixel size (at most 36), from the one
// face "mingliu" (".ttc"). A built page's glyph coordinates are written to
// "../Data/Fonts/MingLiu_<pixels>.uv" so that a later run can use a
// prepared picture "HUD/fonts/MingLiu_<pixels>.dds" instead.
class ScalableFontPage : public AtlasFont
{
public:
    static constexpr int MaxPixels = 36;
    static constexpr int Buckets = 16;

    struct Entry
    {
        int32_t codePoint;
        float u0, v0, u1, v1;
        int32_t next; // the next entry of the bucket, -1 at the end
    };

    ScalableFontPage() { Clear(); }
    // Not a page operation: pages are built from a code list.
    int Load(RenderDevice*, FT_Library, char const*, int, char const*) override { return 0; }
    int Load(RenderDevice* device, FT_Library library, int pixels, char const* fill, DynamicArray<int>* codes);

    // The glyph of a code point, else that of "?", else null.
    Entry const* Find(uint32_t codePoint) const;
    void Insert(uint32_t codePoint, float u0, float v0, float u1, float v1);
    int EntryCount() const { return entries.Size(); }
    Entry const& EntryAt(int i) const { return entries[i]; }

    // Reads a ".uv" cache text into the page's heights and map; false (with
    // the map empty) when it is damaged: a record count that does not fit
    // the file, a height out of range or a coordinate that is not finite.
    bool ReadCache(unsigned char const* bytes, int64_t size);
    // The cache bytes of the page.
    void WriteCache(DynamicArray<unsigned char>& out) const;

private:
    void Clear();

    int32_t heads[Buckets];
    DynamicArray<Entry> entries;
    DynamicArray<int>* codes = nullptr;
};

// The font manager of the Chinese configuration: one page per pixel size,
// every face name giving the same pages.
class ScalableFont : public FontManager
{
public:
    ScalableFont() = default;
    ~ScalableFont() override;

    int LoadDefaultFont() override;
    int LoadFont(char const* name, int pixels, char const* fill) override;
    int LoadFont(char const* name, int pixels) override;
    void SetFont(char const* name, char const* fill, int size) override;
    void SetFont(char const* name, int size) override;
    void SetFont(char const* name) override;
    void SetFont(int index) override;

    ScalableFontPage* CurrentPage() { return currentPage >= 0 && currentPage < pages.Size() ? pages[currentPage] : nullptr; }
    int PageCount() const { return pages.Size(); }
    ScalableFontPage* Page(int i) const { return i >= 0 && i < pages.Size() ? pages[i] : nullptr; }
    DynamicArray<int> const& Codes() const { return codes; }

    // Reads the character map text: lines "%d:%d" (up to 1023 characters)
    // whose second number is a code point; a line that does not begin with
    // a number is skipped, one with only the first number adds 0, and code
    // points beyond 0x10FFFF or below 0 are refused.
    static void ParseCharMap(char const* text, size_t size, DynamicArray<int>& out);

private:
    DynamicArray<ScalableFontPage*> pages;
    int currentPage = -1;
};

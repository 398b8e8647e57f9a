#pragma once

// A tiny TrueType face written from scratch: four glyphs (the missing-glyph
// box, space, 'A' a triangle, 'B' a box with a hole) at 1000 units to the
// em; 'B' advances by advanceB units. The font tests and the fuzz seed
// writer use it.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace fontwriter
{
struct Bytes
{
    std::vector<uint8_t> b;
    void U8(unsigned v) { b.push_back(uint8_t(v)); }
    void U16(unsigned v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void I16(int v) { U16(unsigned(uint16_t(int16_t(v)))); }
    void Pad()
    {
        while (b.size() % 4)
            U8(0);
    }
};

// One closed outline of points on the curve.
using Contour = std::vector<std::pair<int, int>>;

// A simple glyph: its outline box, contour ends, no instructions, every
// point on the curve with full 16-bit coordinate steps.
inline std::vector<uint8_t> Glyph(std::vector<Contour> const& contours)
{
    Bytes g;
    if (contours.empty())
        return g.b;
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768, points = 0;
    for (auto const& c : contours)
        for (auto [x, y] : c)
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    g.I16(int(contours.size()));
    g.I16(x0), g.I16(y0), g.I16(x1), g.I16(y1);
    for (auto const& c : contours)
        g.U16(unsigned(points += int(c.size())) - 1);
    g.U16(0); // instructions
    for (int i = 0; i < points; ++i)
        g.U8(0x01);
    int last = 0;
    for (auto const& c : contours)
        for (auto [x, y] : c)
            g.I16(x - last), last = x;
    last = 0;
    for (auto const& c : contours)
        for (auto [x, y] : c)
            g.I16(y - last), last = y;
    if (g.b.size() % 2)
        g.U8(0);
    return g.b;
}

inline std::vector<uint8_t> TinyFont(unsigned advanceB = 550)
{
    // Glyphs: 0 the missing-glyph box, 1 space, 2 'A' a triangle, 3 'B' a
    // box with a hole.
    const std::vector<std::vector<Contour>> outlines = {
        {{{50, 0}, {50, 700}, {450, 700}, {450, 0}}},
        {},
        {{{0, 0}, {250, 700}, {500, 0}}},
        {{{50, 0}, {50, 700}, {450, 700}, {450, 0}}, {{150, 100}, {350, 100}, {350, 600}, {150, 600}}},
    };
    const int glyphs = int(outlines.size());
    Bytes glyf, loca;
    int maxPoints = 0, maxContours = 0;
    for (auto const& o : outlines)
    {
        loca.U16(unsigned(glyf.b.size() / 2));
        std::vector<uint8_t> g = Glyph(o);
        glyf.b.insert(glyf.b.end(), g.begin(), g.end());
        int points = 0;
        for (auto const& c : o)
            points += int(c.size());
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, int(o.size()));
    }
    loca.U16(unsigned(glyf.b.size() / 2));

    Bytes head;
    head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
    head.U16(0x000B), head.U16(1000);
    for (int i = 0; i < 4; ++i)
        head.U32(0); // created, modified
    head.I16(0), head.I16(0), head.I16(500), head.I16(700);
    head.U16(0), head.U16(8), head.I16(2), head.I16(0), head.I16(0);

    Bytes hhea;
    hhea.U32(0x00010000), hhea.I16(800), hhea.I16(-200), hhea.I16(0), hhea.U16(std::max(600u, advanceB));
    hhea.I16(0), hhea.I16(0), hhea.I16(500), hhea.I16(1), hhea.I16(0), hhea.I16(0);
    for (int i = 0; i < 4; ++i)
        hhea.I16(0);
    hhea.I16(0), hhea.U16(unsigned(glyphs));

    Bytes maxp;
    maxp.U32(0x00010000), maxp.U16(unsigned(glyphs)), maxp.U16(unsigned(maxPoints)), maxp.U16(unsigned(maxContours));
    maxp.U16(0), maxp.U16(0), maxp.U16(2);
    for (int i = 0; i < 8; ++i)
        maxp.U16(0);

    Bytes hmtx;
    for (int i = 0; i < glyphs; ++i)
        hmtx.U16(i == 1 ? 300u : i == 3 ? advanceB : 550u), hmtx.I16(i == 1 ? 0 : 50);

    // Character map (Windows, Unicode BMP, format 4): space -> 1,
    // 'A'..'B' -> 2..3, and the closing segment.
    struct Segment
    {
        unsigned start, end;
        int delta;
    };
    const std::vector<Segment> segments = {{0x20, 0x20, 1 - 0x20}, {0x41, 0x42, 2 - 0x41}, {0xFFFF, 0xFFFF, 1}};
    const unsigned segX2 = unsigned(segments.size()) * 2;
    Bytes sub;
    sub.U16(4), sub.U16(16 + 4 * segX2), sub.U16(0), sub.U16(segX2);
    sub.U16(4), sub.U16(1), sub.U16(segX2 - 4); // search range, selector, shift for 3 segments
    for (auto const& s : segments)
        sub.U16(s.end);
    sub.U16(0);
    for (auto const& s : segments)
        sub.U16(s.start);
    for (auto const& s : segments)
        sub.U16(unsigned(uint16_t(s.delta)));
    for (size_t i = 0; i < segments.size(); ++i)
        sub.U16(0);
    Bytes cmap;
    cmap.U16(0), cmap.U16(1), cmap.U16(3), cmap.U16(1), cmap.U32(12);
    cmap.b.insert(cmap.b.end(), sub.b.begin(), sub.b.end());

    // Tables in tag order, each on a four-byte boundary.
    const std::vector<std::pair<char const*, Bytes*>> tables = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    Bytes font;
    const unsigned n = unsigned(tables.size());
    font.U32(0x00010000), font.U16(n), font.U16(64), font.U16(2), font.U16(n * 16 - 64);
    uint32_t offset = 12 + 16 * n;
    for (auto const& [tag, t] : tables)
    {
        uint32_t sum = 0;
        Bytes padded = *t;
        padded.Pad();
        for (size_t i = 0; i < padded.b.size(); i += 4)
            sum += uint32_t(padded.b[i]) << 24 | uint32_t(padded.b[i + 1]) << 16 | uint32_t(padded.b[i + 2]) << 8 |
                   padded.b[i + 3];
        for (int i = 0; i < 4; ++i)
            font.U8(unsigned(tag[i]));
        font.U32(sum), font.U32(offset), font.U32(uint32_t(t->b.size()));
        offset += uint32_t(padded.b.size());
    }
    for (auto const& [tag, t] : tables)
    {
        font.b.insert(font.b.end(), t->b.begin(), t->b.end());
        font.Pad();
    }
    return font.b;
}
} // namespace fontwriter

/*
 * Turns format codes, display modes, shader versions and light ranges into plain tables and
 * numbers, with no graphics calls and no state kept between calls. The three vertex decoders write
 * their elements through one small Builder, which holds the running count and checks the room
 * left. Two of them append to a caller's array and return the new count for the next call; the
 * format-only decoder starts from zero.
 */
#include "Lumen/LumenRules.h"

#include <cmath>

namespace lumen
{
namespace
{
constexpr int kTypeSizes[16] = {0, 4, 8, 12, 16, 4, 4, 4, 8, 4, 8, 4, 8, 4, 4, 4};

struct Builder
{
    DeclElement* out;
    int count;

    // Elements beyond MaxDeclElements are dropped without an error. Values are narrowed to bytes,
    // so offsets must stay below 256.
    void Add(int stream, int offset, int type, int usage, int index)
    {
        if (count >= MaxDeclElements)
            return;
        out[count++] = DeclElement{uint8_t(stream), uint8_t(offset), uint8_t(type), uint8_t(usage), uint8_t(index)};
    }

    // Position, normal and texture coordinate 0 (the "ntu" layout).
    void Ntu(int s)
    {
        Add(s, 0, 3, UsagePosition, 0);
        Add(s, 12, 3, UsageNormal, 0);
        Add(s, 24, 2, UsageTexCoord, 0);
    }
};
} // namespace

int AttributeLocation(DeclElement const& e)
{
    switch (e.Usage)
    {
    case UsagePosition:
        return 0;
    case UsageNormal:
        return 1;
    case UsageTangent:
        return 2;
    case UsageColor:
        return 3;
    case UsageTexCoord:
        // Texture coordinates 0..7 take locations 4..11, so index 3 gives 7. Index 8 would land on
        // the blend weights' 12 and is refused.
        return e.UsageIndex < 8 ? 4 + e.UsageIndex : -1;
    case UsageBlendWeight:
        return 12;
    case UsageBlendIndices:
        return 13;
    default:
        return -1;
    }
}

int ElementTypeSize(int type)
{
    return type >= 1 && type <= 15 ? kTypeSizes[type] : 0;
}

char const* ElementTypeName(int type)
{
    static char const* const names[] = {
        "ERROR",              "D3DDECLTYPE_FLOAT1",  "D3DDECLTYPE_FLOAT2",  "D3DDECLTYPE_FLOAT3",
        "D3DDECLTYPE_FLOAT4", "D3DDECLTYPE_D3DCOLOR", "D3DDECLTYPE_UBYTE4", "D3DDECLTYPE_SHORT2",
        "D3DDECLTYPE_SHORT4", "D3DDECLTYPE_SHORT2N", "D3DDECLTYPE_SHORT4N", "D3DDECLTYPE_USHORT2N",
        "D3DDECLTYPE_USHORT4N", "D3DDECLTYPE_UBYTE4N", "D3DDECLTYPE_UDEC3", "D3DDECLTYPE_DEC3N",
    };
    return type >= 1 && type <= 15 ? names[type] : names[0];
}

char const* ElementUsageName(int usage)
{
    static char const* const names[] = {"D3DDECLUSAGE_POSITION", "D3DDECLUSAGE_NORMAL",     "D3DDECLUSAGE_TANGENT",
                                        "D3DDECLUSAGE_COLOR",    "D3DDECLUSAGE_TEXCOORD",   "D3DDECLUSAGE_BLENDWEIGHT",
                                        "D3DDECLUSAGE_BLENDINDICES"};
    return usage >= 0 && usage <= 6 ? names[usage] : "ERROR";
}

// count is the number of elements already in out, so calls can be chained. The stream number
// normally rises by one for each code.
int DecodeStreamFormats(int const* formats, int formatCount, DeclElement* out, int count, bool* unknown)
{
    Builder b{out, count};
    int s = 0;
    for (int i = 0; i < formatCount; ++i, ++s)
    {
        const uint32_t code = uint32_t(formats[i]);
        if (unknown)
            unknown[i] = false;
        switch (code)
        {
        case 563:
            b.Ntu(s);
            break;
        case 51:
            b.Add(s, 0, 3, UsageNormal, 0);
            b.Add(s, 12, 3, UsageTangent, 0);
            break;
        case 548:
            b.Add(s, 0, 3, UsagePosition, 0);
            // The coordinate starts at 16, not 12: the code's lowest hex digit is the four-float
            // type, of which only three floats are read as position.
            b.Add(s, 16, 2, UsageTexCoord, 0);
            b.Add(s, 24, 2, UsageTexCoord, 1);
            break;
        case 12851:
            b.Ntu(s);
            b.Add(s + 1, 0, 3, UsageTangent, 0);
            // The tangents have a stream of their own, so this code uses two slots: from s = 0 it
            // fills streams 0 and 1, and the next code starts at 2.
            ++s;
            break;
        case 274995:
            b.Ntu(s);
            b.Add(s + 1, 0, 3, UsageTangent, 0);
            for (int t = 0; t < 6; ++t)
                b.Add(s + 2, 16 * t, 4, UsageTexCoord, 1 + t);
            ++s;
            break;
        case 16947:
            b.Ntu(0);
            for (int t = 0; t < 4; ++t)
                b.Add(s + 1, 16 * t, 4, UsageTexCoord, 1 + t);
            break;
        case 83:
            b.Add(s, 0, 3, UsageBlendWeight, 0);
            b.Add(s, 12, 5, UsageBlendIndices, 0);
            break;
        case 595:
            b.Add(s, 0, 3, UsagePosition, 0);
            b.Add(s, 12, 5, UsageColor, 0);
            b.Add(s, 16, 2, UsageTexCoord, 0);
            break;
        default:
        {
            if (unknown)
                unknown[i] = true;
            int offset = 0;
            int texIndex = 0;
            // Each hex digit, lowest first, is a type code, and a zero digit ends the list. Code
            // 0x23 gives a three-float position at 0, then a two-float texture coordinate at 12.
            for (int k = 0; k < 8; ++k)
            {
                const int v = int((code >> (4 * k)) & 0xF);
                if (v == 0)
                    break;
                // Three- and four-float types in the first three digits become position, normal or
                // tangent by their place, which relies on those usages being 0, 1 and 2.
                if (k < 3 && (v == 3 || v == 4))
                    b.Add(s, offset, v, UsagePosition + k, 0);
                else if (v == 5)
                    b.Add(s, offset, v, UsageColor, 0);
                else
                    b.Add(s, offset, v, UsageTexCoord, texIndex++);
                offset += kTypeSizes[v];
            }
            break;
        }
        }
    }
    return b.count;
}

// Offsets grow only for components that are present: position, colour and one texture set give 0,
// 12 and 16. Colour comes before normal here, unlike in DecodeFormatOnly.
int DecodeFvfStream(VertexFormat format, int stream, DeclElement* out, int count)
{
    Builder b{out, count};
    int offset = 0;
    if (format & VertexFormatPosition)
    {
        b.Add(stream, offset, 3, UsagePosition, 0);
        offset += 12;
    }
    if (format & VertexFormatColor)
    {
        b.Add(stream, offset, 5, UsageColor, 0);
        offset += 4;
    }
    if (format & VertexFormatNormal)
    {
        b.Add(stream, offset, 3, UsageNormal, 0);
        offset += 12;
    }
    if (format & VertexFormatTangent)
    {
        b.Add(stream, offset, 3, UsageTangent, 0);
        offset += 12;
    }
    const int sets = int((format & VertexFormatTexCountMask) >> VertexFormatTexCountShift);
    for (int t = 0; t < sets; ++t)
    {
        b.Add(stream, offset, 2, UsageTexCoord, t);
        offset += 8;
    }
    return b.count;
}

int DecodeFormatOnly(VertexFormat format, DeclElement* out)
{
    // The fixed-function order: position, normal, diffuse colour, textures.
    bool position = false, normal = false, color = false;
    int sets = 0;
    // These three whole values are matched before single bits are read. 266 gives position at 0,
    // normal at 12, colour at 24 and texture set 0 at 28.
    if (format == 262)
        position = color = true, sets = 1;
    else if (format == 266)
        position = normal = color = true, sets = 1;
    else if (format == 518)
        position = color = true, sets = 2;
    else
    {
        position = (format & VertexFormatPosition) != 0;
        color = (format & VertexFormatColor) != 0;
        normal = (format & VertexFormatNormal) != 0;
        sets = (format & 0x100) ? 1 : 0;
    }
    Builder b{out, 0};
    int offset = 0;
    if (position)
        b.Add(0, offset, 3, UsagePosition, 0), offset += 12;
    if (normal)
        b.Add(0, offset, 3, UsageNormal, 0), offset += 12;
    if (color)
        b.Add(0, offset, 5, UsageColor, 0), offset += 4;
    for (int t = 0; t < sets; ++t)
        b.Add(0, offset, 2, UsageTexCoord, t), offset += 8;
    return b.count;
}

// Groups modes of one size into an entry with up to eight refresh rates. last is the entry added
// most recently, so a run of equal sizes needs no search.
void BuildModeTable(PlatformDisplayMode const* modes, int modeCount, bool (*acceptable)(unsigned, unsigned),
                    DisplayMode table[32], int32_t& tableCount)
{
    tableCount = 0;
    DisplayMode* last = nullptr;
    auto addEntry = [&](PlatformDisplayMode const& m) {
        if (tableCount >= 32)
            return;
        DisplayMode& d = table[tableCount++];
        d = DisplayMode{};
        d.Width = m.Width;
        d.Height = m.Height;
        d.RefreshRates[0] = m.RefreshRate;
        d.RefreshCount = 1;
        last = &d;
    };
    for (int i = 0; i < modeCount; ++i)
    {
        PlatformDisplayMode const& m = modes[i];
        if (m.BitsPerPixel != 24 && m.BitsPerPixel != 32)
            continue;
        if (acceptable && !acceptable(unsigned(m.Width), unsigned(m.Height)))
            continue;
        // Exactly one matching dimension starts a new entry at once. Both matching adds the rate
        // to last; both differing leads to a search of the whole table.
        if (!last || (m.Width == last->Width) != (m.Height == last->Height))
        {
            addEntry(m);
            continue;
        }
        if (m.Width == last->Width && m.Height == last->Height)
        {
            if (last->RefreshCount < 8)
                last->RefreshRates[last->RefreshCount++] = m.RefreshRate;
            continue;
        }
        DisplayMode* same = nullptr;
        for (int k = 0; k < tableCount; ++k)
            if (table[k].Width == m.Width && table[k].Height == m.Height)
            {
                same = &table[k];
                break;
            }
        if (!same)
        {
            addEntry(m);
            continue;
        }
        if (same->RefreshCount >= 8)
            continue;
        // Finds the place after all rates not above the new one: 70 put into 60, 75 goes to index
        // 1, and 75 moves up.
        int at = 0;
        while (at < same->RefreshCount && same->RefreshRates[at] <= m.RefreshRate)
            ++at;
        for (int k = same->RefreshCount; k > at; --k)
            same->RefreshRates[k] = same->RefreshRates[k - 1];
        same->RefreshRates[at] = m.RefreshRate;
        ++same->RefreshCount;
    }
}

void BuildGammaRamp(float a, float b, float c, uint16_t ramp[256])
{
    for (int i = 0; i < 256; ++i)
    {
        // The sum can leave the 16-bit range. With a = 1, b = 1, c = 0.5, entry 0 comes to -16384
        // and is cut to 0, entry 128 gives 32960, and entry 255 is cut to 65535.
        const double v = std::pow(i / 255.0, 1.0 / double(b)) * (double(a) + 0.5) * 65535.0 +
                         (double(c) - 0.5) * 32768.0 - double(a) * 32768.0 + 16384.0;
        double r = std::floor(v + 0.5);
        if (!(r >= 0.0))
            r = 0.0; // also a NaN from b = 0
        if (r > 65535.0)
            r = 65535.0;
        ramp[i] = uint16_t(r);
    }
}

// Both versions must reach a step, and later tests overwrite earlier ones: vertex 30 with pixel 20
// gives NV30, vertex 20 with pixel 14 gives R200.
int32_t HardwareClass(int vs, int ps, int32_t override, bool* enforced)
{
    int32_t c = HWClassUnsupported;
    if (vs >= 11 && ps >= 11)
    {
        c = HWClassNV20;
        if (ps == 13)
            c = HWClassNV25;
        if (ps == 14)
            c = HWClassR200;
    }
    if (vs >= 20 && ps >= 20)
        c = HWClassNV30;
    if (vs >= 30 && ps >= 30)
        c = HWClassNV40;
    // Zero means no override, and enforced reports only an override that really lowered the class.
    const bool lower = override != 0 && override < c;
    if (enforced)
        *enforced = lower;
    return lower ? override : c;
}

char const* HardwareClassName(int32_t hwClass)
{
    switch (hwClass)
    {
    case HWClassNV20:
        return "NV20\n";
    case HWClassNV25:
        return "NV25\n";
    case HWClassR200:
        return "R200\n";
    case HWClassNV30:
        return "NV30 (yes, it's possible)\n";
    case HWClassNV40:
        return "NV40 (goddamn!)\n";
    default:
        return "Unsupported\n";
    }
}

void PointLightAttenuation(float range, float& a0, float& a1, float& a2)
{
    const float r = range;
    a0 = 0.0f;
    // Solves a1 * d + a2 * d * d for 1 at a fifth of the range and 16 at the range. For range 10,
    // a1 is 0.225 and a2 is 0.1375. The range must not be zero, as it is divided by.
    a2 = (1.0f / (0.0625f * r) - 1.0f / (0.2f * r)) / (r - 0.2f * r);
    a1 = 1.0f / (0.2f * r) - a2 * 0.2f * r;
}

int VerticesForPrimitives(int kind, int n)
{
    switch (kind)
    {
    case PrimitivePointList:
        return n;
    case PrimitiveTriangleList:
        return 3 * n;
    case PrimitiveTriangleStrip:
    case PrimitiveTriangleFan:
        // A strip needs two vertices before its first triangle, so 4 triangles take 6, against 12
        // in a list. Zero primitives must give 0, not 2.
        return n > 0 ? n + 2 : 0;
    case PrimitiveLineList:
        return 2 * n;
    case PrimitiveLineStrip:
        return n > 0 ? n + 1 : 0;
    default:
        return 0;
    }
}
} // namespace lumen

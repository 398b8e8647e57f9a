/*
 * Translates the integer codes of the vertex streams into a flat array of vertex elements that the
 * caller supplies. A small append helper fills the array and keeps the running count for one
 * build. Plain vertex formats are decoded bit by bit with a running offset, while shader stream
 * codes first try a set of fixed layouts and otherwise are read as packed four-bit types. The
 * count reaches the caller only when the build succeeds. A separate lookup gives the shader input
 * location for an element's semantic.
 */
#include "Lumen10/InputLayout.h"

#include "Lumen10/Lumen10Log.h"

namespace Lumen10
{

namespace
{

// Appends to an array it does not own. The array needs room for MaxLayoutElements entries, since
// that is the one bound Add checks.
struct Builder
{
    LayoutElement* elements;
    int count = 0;

    void Add(Semantic name, uint8_t index, ElementFormat format, int slot, int offset, bool perInstance = false)
    {
        // Layouts hold at most 16 elements; further ones are dropped.
        if (count >= MaxLayoutElements)
            return;
        LayoutElement& e = elements[count++];
        e.Name = name;
        e.Index = index;
        e.Format = format;
        e.Slot = static_cast<uint8_t>(slot);
        e.Offset = static_cast<uint16_t>(offset);
        e.PerInstance = perInstance ? 1 : 0;
        // Instance data moves on after every single instance; per-vertex elements leave the rate
        // at 0.
        e.StepRate = perInstance ? 1 : 0;
    }
};

constexpr ElementFormat F2 = ElementFormat::R32G32Float;
constexpr ElementFormat F3 = ElementFormat::R32G32B32Float;
constexpr ElementFormat F4 = ElementFormat::R32G32B32A32Float;

// Packed 4-bit element types 1..13.
ElementFormat const PackedFormats[14] = {
    ElementFormat::R32Float,          // 0 (unused)
    ElementFormat::R32Float,          // 1
    ElementFormat::R32G32Float,       // 2
    ElementFormat::R32G32B32Float,    // 3
    ElementFormat::R32G32B32A32Float, // 4
    ElementFormat::R8G8B8A8Unorm,     // 5
    ElementFormat::R8G8B8A8Uint,      // 6
    ElementFormat::R16G16Sint,        // 7
    ElementFormat::R16G16B16A16Sint,  // 8
    ElementFormat::R16G16Snorm,       // 9
    ElementFormat::R16G16B16A16Snorm, // 10
    ElementFormat::R16G16Unorm,       // 11
    ElementFormat::R16G16B16A16Unorm, // 12
    ElementFormat::R8G8B8A8Unorm,     // 13
};

} // namespace

int ElementFormatBytes(ElementFormat format)
{
    switch (format)
    {
    case ElementFormat::R32Float: return 4;
    case ElementFormat::R32G32Float: return 8;
    case ElementFormat::R32G32B32Float: return 12;
    case ElementFormat::R32G32B32A32Float: return 16;
    case ElementFormat::R8G8B8A8Unorm: return 4;
    case ElementFormat::R8G8B8A8Uint: return 4;
    case ElementFormat::R16G16Sint: return 4;
    case ElementFormat::R16G16B16A16Sint: return 8;
    case ElementFormat::R16G16Snorm: return 4;
    case ElementFormat::R16G16B16A16Snorm: return 8;
    case ElementFormat::R16G16Unorm: return 4;
    case ElementFormat::R16G16B16A16Unorm: return 8;
    }
    // Reached only by a value outside the enumeration, as the switch covers each named format.
    return 4;
}

int ElementLocation(LayoutElement const& element)
{
    switch (element.Name)
    {
    case Semantic::Position: return 0;
    case Semantic::Normal: return 1;
    case Semantic::Tangent: return 2;
    case Semantic::Color: return 3;
    // Sets 0 to 7 take locations 4 to 11. Set 8 would land on 12, which belongs to the blend
    // weights, so it gets -1.
    case Semantic::TexCoord: return element.Index < 8 ? 4 + element.Index : -1;
    case Semantic::BlendWeight: return 12;
    case Semantic::BlendIndices: return 13;
    }
    return -1;
}

// On a refused or bad-type result the array may already hold some elements while elementCount is
// still 0, so callers must go by the count and not by the array's contents.
int BuildInputLayout(int const* codes, int streamCount, bool fromShaderCode, LayoutElement* elements,
                     int& elementCount)
{
    Builder b{elements};
    elementCount = 0;

    if (!fromShaderCode)
    {
        // Plain vertex formats: position, colour, normal, tangent, then the
        // two-float texture sets, one stream each.
        for (int s = 0; s < streamCount; ++s)
        {
            uint32_t fvf = static_cast<uint32_t>(codes[s]);
            Lumen10Log.Print("\nWARNING! adding FVF Type: %08x\n", fvf);
            int offset = 0;
            // Fields lie in the vertex in the order of these tests, and each one present pushes
            // the offset on. 0x10A gives position at 0, normal at 12 and one texture set at 24, 32
            // bytes in total.
            if (fvf & 0x2)
            {
                b.Add(Semantic::Position, 0, F3, s, offset);
                offset += 12;
            }
            if (fvf & 0x4)
            {
                b.Add(Semantic::Color, 0, ElementFormat::R8G8B8A8Unorm, s, offset);
                offset += 4;
            }
            if (fvf & 0x8)
            {
                b.Add(Semantic::Normal, 0, F3, s, offset);
                offset += 12;
            }
            if (fvf & 0x10)
            {
                b.Add(Semantic::Tangent, 0, F3, s, offset);
                offset += 12;
            }
            int sets = static_cast<int>((fvf >> 8) & 0xF);
            for (int t = 0; t < sets; ++t)
            {
                b.Add(Semantic::TexCoord, static_cast<uint8_t>(t), F2, s, offset);
                offset += 8;
            }
        }
        // The refusal comes after decoding, so the stream's warning is logged first and the
        // elements are written but not counted.
        if (streamCount == 1)
        {
            Lumen10Log.Print("Creating shader from FVF - failed\n");
            return LayoutFvfRefused;
        }
        elementCount = b.count;
        return LayoutBuilt;
    }

    // Runs separately from s because one code can describe data spread over two slots.
    int slot = 0;
    for (int s = 0; s < streamCount; ++s)
    {
        uint32_t code = static_cast<uint32_t>(codes[s]);
        switch (code)
        {
        case 0x233:
            b.Add(Semantic::Position, 0, F3, slot, 0);
            b.Add(Semantic::Normal, 0, F3, slot, 12);
            b.Add(Semantic::TexCoord, 0, F2, slot, 24);
            ++slot;
            break;
        // Needs its own case: the packed reading would take these two vectors for position and
        // normal.
        case 0x33:
            b.Add(Semantic::Normal, 0, F3, slot, 0);
            b.Add(Semantic::Tangent, 0, F3, slot, 12);
            ++slot;
            break;
        case 0x224:
            b.Add(Semantic::Position, 0, F3, slot, 0);
            // The lowest digit, 4, stands for four floats, so the position occupies 16 bytes
            // although three floats are read.
            b.Add(Semantic::TexCoord, 0, F2, slot, 16);
            b.Add(Semantic::TexCoord, 1, F2, slot, 24);
            ++slot;
            break;
        case 0x253:
            b.Add(Semantic::Position, 0, F3, slot, 0);
            b.Add(Semantic::Color, 0, ElementFormat::R8G8B8A8Unorm, slot, 12);
            b.Add(Semantic::TexCoord, 0, F2, slot, 16);
            ++slot;
            break;
        // The packed reading would yield a position and a normalized colour here; bone indices
        // have to arrive as integers.
        case 0x53:
            b.Add(Semantic::BlendWeight, 0, F3, slot, 0);
            b.Add(Semantic::BlendIndices, 0, ElementFormat::R8G8B8A8Uint, slot, 12);
            ++slot;
            break;
        case 0x3233:
            b.Add(Semantic::Position, 0, F3, slot, 0);
            b.Add(Semantic::Normal, 0, F3, slot, 12);
            b.Add(Semantic::TexCoord, 0, F2, slot, 24);
            // The tangent comes from a second vertex stream and starts at its offset 0, hence the
            // advance by two slots.
            b.Add(Semantic::Tangent, 0, F3, slot + 1, 0);
            slot += 2;
            break;
        case 0x4233:
            // Geometry always in slot 0; the per-instance slot is not counted,
            // so a following stream shares it.
            b.Add(Semantic::Position, 0, F3, 0, 0);
            b.Add(Semantic::Normal, 0, F3, 0, 12);
            // Set 0 belongs to the mesh. The loop below adds sets 1 to 4 at offsets 0, 16, 32 and
            // 48, 64 bytes an instance, which feed locations 5 to 8.
            b.Add(Semantic::TexCoord, 0, F2, 0, 24);
            for (int k = 0; k < 4; ++k)
                b.Add(Semantic::TexCoord, static_cast<uint8_t>(1 + k), F4, slot + 1, 16 * k, true);
            ++slot;
            break;
        // Ten elements over three slots: mesh, tangent, and six four-float rows (96 bytes) an
        // instance. Two such streams would exceed the limit of 16.
        case 0x43233:
            b.Add(Semantic::Position, 0, F3, slot, 0);
            b.Add(Semantic::Normal, 0, F3, slot, 12);
            b.Add(Semantic::TexCoord, 0, F2, slot, 24);
            b.Add(Semantic::Tangent, 0, F3, slot + 1, 0);
            for (int k = 0; k < 6; ++k)
                b.Add(Semantic::TexCoord, static_cast<uint8_t>(1 + k), F4, slot + 2, 16 * k, true);
            slot += 2;
            break;
        // Reads one type per hex digit, lowest first. 0x2253 gives position (3) at 0, colour (5)
        // at 12, and texture sets 0 and 1 (2, 2) at 16 and 24.
        default:
        {
            Lumen10Log.Print("WARNING! UNKNOWN STREAM ( DECL stream: %08x ) \n", code);
            int offset = 0;
            uint8_t texIndex = 0;
            for (int n = 0; n < 8; ++n)
            {
                unsigned type = (code >> (4 * n)) & 0xF;
                // The first zero digit ends the stream even if higher digits are set; a code of 0
                // adds no elements yet still uses up a slot.
                if (type == 0)
                    break;
                // Also keeps the lookup below inside the 14 entries of PackedFormats.
                if (type >= 14)
                {
                    Lumen10Log.Print("\t\t\t!!!!!!!TODO!!!!!!!\nFile: %s\nFunction:%s[%d]\nMsg:%s\n", __FILE__,
                                     "D3D10RenderDevice::CreateShader", 1833, "zobaczyc o co tu chodzi!");
                    return LayoutBadType;
                }
                ElementFormat format = PackedFormats[type];
                // The role of a three- or four-float vector depends on its digit position, not on
                // what came before; from the fourth digit on it becomes a texture coordinate.
                bool wide = format == F3 || format == F4;
                if (n < 3 && wide)
                    b.Add(n == 0 ? Semantic::Position : n == 1 ? Semantic::Normal : Semantic::Tangent, 0, format, slot,
                          offset);
                else if (format == ElementFormat::R8G8B8A8Unorm)
                    b.Add(Semantic::Color, 0, format, slot, offset);
                else
                    b.Add(Semantic::TexCoord, texIndex++, format, slot, offset);
                offset += ElementFormatBytes(format);
            }
            ++slot;
            break;
        }
        }
    }
    elementCount = b.count;
    return LayoutBuilt;
}

} // namespace Lumen10

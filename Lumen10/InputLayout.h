// Vertex input layouts of the second render device, built from the stream
// codes that CreateShader receives (one code per vertex stream).
//
// Elements carry a semantic, an element format, an input slot and a byte
// offset within the slot's stream. The device feeds element (semantic, index)
// to the shader input at the fixed location of that semantic: 0 position,
// 1 normal, 2 tangent, 3 colour, 4 + n texture coordinate n, 12 blend
// weights, 13 blend indices. Integer formats (UINT, SINT) reach the shader as
// integer inputs, the others as floats.
#pragma once

#include <cstdint>

namespace Lumen10
{

enum class Semantic : uint8_t
{
    Position,
    Normal,
    Tangent,
    Color,
    TexCoord,
    BlendWeight,
    BlendIndices,
};

enum class ElementFormat : uint8_t
{
    R32Float,
    R32G32Float,
    R32G32B32Float,
    R32G32B32A32Float,
    R8G8B8A8Unorm,
    R8G8B8A8Uint,
    R16G16Sint,
    R16G16B16A16Sint,
    R16G16Snorm,
    R16G16B16A16Snorm,
    R16G16Unorm,
    R16G16B16A16Unorm,
};

struct LayoutElement
{
    Semantic Name = Semantic::Position;
    uint8_t Index = 0;        // semantic index
    ElementFormat Format = ElementFormat::R32Float;
    uint8_t Slot = 0;         // input slot (vertex stream)
    uint16_t Offset = 0;      // bytes into the slot's vertex
    uint8_t PerInstance = 0;  // advanced once an instance instead of once a vertex
    uint8_t StepRate = 0;     // instances a step for per-instance data
};

constexpr int MaxLayoutElements = 16;

// Results of BuildInputLayout.
enum : int
{
    LayoutBuilt = 1,
    LayoutFvfRefused = 0,   // one plain vertex-format stream: "Creating shader from FVF - failed"
    LayoutBadType = -1,     // a packed type code of 14 or 15
};

// Bytes an element of the format takes.
int ElementFormatBytes(ElementFormat format);

// The location of the shader input that an element feeds; -1 when the
// semantic index has no location.
int ElementLocation(LayoutElement const& element);

// Builds the elements of the streams: with fromShaderCode the values are
// stream-format codes (fixed layouts, else packed 4-bit types), otherwise
// plain vertex formats (position, colour, normal, tangent, texture sets).
// elementCount receives the number of elements built (only those reach the
// vertex array; a count padded up to the number of streams would hand on
// elements that were never filled in). Warnings go to the plug-in log.
int BuildInputLayout(int const* codes, int streamCount, bool fromShaderCode, LayoutElement* elements,
                     int& elementCount);

} // namespace Lumen10

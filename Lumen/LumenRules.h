// The rules of the first render device that need no graphics API: the
// display-mode table, the gamma ramp, the hardware class, the vertex layouts
// of the engine's stream-format codes, and a few small tables. The device
// and its unit tests both use them.
#pragma once

#include <cstdint>

#include "Platform/Window/PlatformGL.h"
#include "Render/Device/RenderDevice.h"

namespace lumen
{
// Element usages of a vertex layout; each has a fixed attribute location.
enum : uint8_t
{
    UsagePosition = 0,
    UsageNormal = 1,
    UsageTangent = 2,
    UsageColor = 3,
    UsageTexCoord = 4,
    UsageBlendWeight = 5,
    UsageBlendIndices = 6,
};

// One element of a vertex layout. Type is a StreamElement type code
// (1..15).
struct DeclElement
{
    uint8_t Stream;
    uint8_t Offset;
    uint8_t Type;
    uint8_t Usage;
    uint8_t UsageIndex;

    bool operator==(DeclElement const& o) const
    {
        return Stream == o.Stream && Offset == o.Offset && Type == o.Type && Usage == o.Usage &&
               UsageIndex == o.UsageIndex;
    }
};

// Room of a vertex-shader entry: 16 including the end marker.
constexpr int MaxDeclElements = 15;

// The attribute location the shaders declare for an element.
int AttributeLocation(DeclElement const& e);
// Bytes of a StreamElement type code 1..15; 0 for others.
int ElementTypeSize(int type);
// The API's name of a type code and of a usage, as the layout log prints
// them ("D3DDECLTYPE_FLOAT3", "D3DDECLUSAGE_TEXCOORD"); "ERROR" otherwise.
char const* ElementTypeName(int type);
char const* ElementUsageName(int usage);

// Appends the elements of the stream-format codes (one a stream, slot
// advancing as the codes say) to out, up to MaxDeclElements; returns the
// new count. unknown (when given) receives, for each code, whether it was
// decoded nibble by nibble.
int DecodeStreamFormats(int const* formats, int formatCount, DeclElement* out, int count, bool* unknown = nullptr);
// The elements of a fixed-function format (several streams of CreateShader
// without code): position, colour, normal, tangent, texture sets, in
// stream s.
int DecodeFvfStream(VertexFormat format, int stream, DeclElement* out, int count);
// The layout of a format-only vertex entry: 262, 266, 518 or the component
// bits; 0 elements when the format has no component.
int DecodeFormatOnly(VertexFormat format, DeclElement* out);

// Builds the mode table from the adapter's modes in the adapter's order;
// modes the filter refuses or that are not 24/32-bit are skipped.
void BuildModeTable(PlatformDisplayMode const* modes, int modeCount, bool (*acceptable)(unsigned, unsigned),
                    DisplayMode table[32], int32_t& tableCount);

// The 256-entry ramp of SetGamma (a, b, c); (0.5, 1, 0.5) is i * 257.
void BuildGammaRamp(float a, float b, float c, uint16_t ramp[256]);

// Hardware class from the vertex- and pixel-shader versions (major * 10 +
// minor), lowered (never raised) by a nonzero override.
int32_t HardwareClass(int vertexShader, int pixelShader, int32_t override, bool* enforced = nullptr);
char const* HardwareClassName(int32_t hwClass);

// Attenuation of a point light of the range: full strength at a fifth of
// the range, a sixteenth at the range.
void PointLightAttenuation(float range, float& a0, float& a1, float& a2);

// Index or vertex count of a draw of primitiveCount primitives of the kind.
int VerticesForPrimitives(int kind, int primitiveCount);
} // namespace lumen

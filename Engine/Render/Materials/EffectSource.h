// EffectSource: the text format of our effect files (".fxo"), parsed once
// here for both render devices.
//
// An effect holds named parameters, optional common code and techniques;
// each technique has string annotations and up to four passes, and each pass
// a vertex and a pixel program in GLSL 4.50 (without a #version line; the
// device adds its own, see RenderDevice.h). A pass's programs are the common
// code followed by the pass's own code, so shared declarations (the
// parameters' uniforms, helper functions) are written once.
//
// Grammar (whitespace separates tokens; "//" starts a comment that runs to
// the end of the line, outside code blocks):
//
//     effect      := item*
//     item        := parameter | common | technique
//     parameter   := "parameter" type name [ "[" count "]" ]
//     type        := "float" | "vec2" | "vec3" | "vec4" | "mat4" | "int" | "bool"
//     common      := "common" code
//     technique   := "technique" name "{" ( annotation | pass )* "}"
//     annotation  := "annotation" name value
//     value       := string | word
//     pass        := "pass" name "{" ( "vertex" code | "pixel" code )* "}"
//     code        := "<<<" any text up to a line that holds only ">>>"
//     name, word  := [A-Za-z0-9_.+-]+          count := 1 .. 256
//     string      := '"' characters, with \" and \\ as escapes, on one line '"'
//
// A parameter is a uniform of that name in the passes' programs; the device
// writes it when RenderEffect::SetValue is called with the parameter's
// handle. Annotations with a quoted value are strings (what
// GetAnnotationString reads); a bare word is a value that is not a string.
// A technique may have no passes (it is then listed with 0 passes). Names of
// techniques, passes, parameters and annotations are case sensitive; a
// repeated annotation name replaces the earlier value. A pass may give one
// program or both; a program given twice keeps the later text.
//
// Example:
//
//     parameter vec4 Tint
//     common <<<
//     uniform vec4 Tint;
//     >>>
//     technique Glow
//     {
//         annotation Material "glowbase"
//         annotation HWClass "NV30-NV40"
//         pass P0
//         {
//             vertex <<<
//             layout(location = 0) in vec3 Position;
//             void main() { gl_Position = vec4(Position, 1.0); }
//             >>>
//             pixel <<<
//             layout(location = 0) out vec4 Color;
//             void main() { Color = Tint; }
//             >>>
//         }
//     }
//
// Parsing fails (false, with the line and reason) on any other token, an
// unclosed block, string or code, a fifth pass, a NUL byte, a duplicate
// parameter, or more than 256 techniques or parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class EffectParameterType : uint8_t
{
    Float,
    Vec2,
    Vec3,
    Vec4,
    Mat4,
    Int,
    Bool,
};

struct EffectSourceParameter
{
    std::string Name;
    EffectParameterType Type = EffectParameterType::Float;
    int32_t Count = 1; // array elements
    // Bytes of one element as SetValue takes them (bool and int: 4 bytes).
    int32_t ElementBytes() const;
    // Whole elements in a value of that many bytes, at most Count.
    int32_t ElementsIn(int32_t bytes) const;
};

struct EffectSourceAnnotation
{
    std::string Name;
    std::string Value;
    bool IsString = false;
};

struct EffectSourcePass
{
    std::string Name;
    bool HasVertex = false;
    bool HasPixel = false;
    std::string VertexCode; // common code + the pass's vertex code
    std::string PixelCode;  // common code + the pass's pixel code
};

struct EffectSourceTechnique
{
    static constexpr int MaxPasses = 4;

    std::string Name;
    std::vector<EffectSourceAnnotation> Annotations;
    std::vector<EffectSourcePass> Passes;

    // The annotation of that name, or null.
    EffectSourceAnnotation const* FindAnnotation(char const* name) const;
};

class EffectSource
{
public:
    static constexpr int MaxTechniques = 256;
    static constexpr int MaxParameters = 256;

    // Parses size bytes of effect text; on failure the effect is empty and
    // *error (when given) says where and why.
    bool Parse(void const* text, int size, std::string* error = nullptr);

    // Index of the parameter of that name, or -1.
    int FindParameter(char const* name) const;

    std::string Common;
    std::vector<EffectSourceParameter> Parameters;
    std::vector<EffectSourceTechnique> Techniques;
};

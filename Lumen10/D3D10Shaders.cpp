// D3D10RenderDevice: streams, shaders with their input layouts, constant
// registers, effects and bone buffers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Lumen10/D3D10RenderDevice.h"
#include "Lumen10/GL.h"
#include "Lumen10/Lumen10Log.h"
#include "Platform/Window/PlatformGLEffect.h"
#include "Render/Materials/EffectSource.h"

namespace Lumen10
{

namespace
{

// Keeps the device's programs, constants, vertex and index streams, bone buffers and effects as
// OpenGL objects behind integer ids. The constant and stream setters only change CPU shadows and
// slot tables. UploadConstants then gives changed buffers a new version and copies them into the
// programs in use that hold another version, and ApplyVertexInputs writes the slots into the
// current vertex array, so both belong after the setters and before a draw. Shader records and
// effect passes share the two pipeline stages, and binding one displaces the other. Release and
// restore pairs drop the OpenGL objects but keep the records, so ids survive.
struct RangeSpec
{
    // Uniform array name in the shader. Ranges may share one: VC is split at registers 0, 24 and
    // 30, each part fed by its own buffer.
    char const* Name;
    int Start;     // first register of the uniform array the range fills
    int Buffer;    // index into the device's constant buffers, -1 bones
};

// Indexed by the same r as ProgramUniforms::Ranges and compared with RangeBools, so the order of
// entries must follow the range numbering. The second entry, for example, copies register 0 of
// constant buffer 1 to VC[24].
RangeSpec const RangeSpecs[RangeCount] = {
    {"VC", 0, 0}, {"VC", 24, 1}, {"VC", 30, 2}, {"PC", 0, 3}, {"PC", 8, 4}, {"PC", 30, 5}, {"PB", 0, 6}, {"BC", 0, -1},
};

// Version that marks a range as not yet copied. UploadBuffer skips this number, so no buffer ever
// carries it and a fresh range always compares as different.
constexpr uint32_t NeverUploaded = 0xFFFFFFFFu;

// The choice of call decides what the shader input must be. The AttribFormat calls deliver floats,
// scaled to 0..1 or -1..1 where the flag is GL_TRUE, while the AttribIFormat calls deliver raw
// integers and need an integer input. A format without a case leaves the attribute's format as it
// was.
void AttributeFormat(GLuint vao, GLuint location, ElementFormat format, GLuint offset)
{
    switch (format)
    {
    case ElementFormat::R32Float: glVertexArrayAttribFormat(vao, location, 1, GL_FLOAT, GL_FALSE, offset); break;
    case ElementFormat::R32G32Float: glVertexArrayAttribFormat(vao, location, 2, GL_FLOAT, GL_FALSE, offset); break;
    case ElementFormat::R32G32B32Float: glVertexArrayAttribFormat(vao, location, 3, GL_FLOAT, GL_FALSE, offset); break;
    case ElementFormat::R32G32B32A32Float:
        glVertexArrayAttribFormat(vao, location, 4, GL_FLOAT, GL_FALSE, offset);
        break;
    // Normalized: a byte of 255 arrives as 1.0 and 0 as 0.0.
    case ElementFormat::R8G8B8A8Unorm:
        glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_BYTE, GL_TRUE, offset);
        break;
    // Kept as integers, so a byte of 255 arrives as 255, which suits values used as indices.
    case ElementFormat::R8G8B8A8Uint: glVertexArrayAttribIFormat(vao, location, 4, GL_UNSIGNED_BYTE, offset); break;
    case ElementFormat::R16G16Sint: glVertexArrayAttribIFormat(vao, location, 2, GL_SHORT, offset); break;
    case ElementFormat::R16G16B16A16Sint: glVertexArrayAttribIFormat(vao, location, 4, GL_SHORT, offset); break;
    case ElementFormat::R16G16Snorm: glVertexArrayAttribFormat(vao, location, 2, GL_SHORT, GL_TRUE, offset); break;
    case ElementFormat::R16G16B16A16Snorm:
        glVertexArrayAttribFormat(vao, location, 4, GL_SHORT, GL_TRUE, offset);
        break;
    case ElementFormat::R16G16Unorm:
        glVertexArrayAttribFormat(vao, location, 2, GL_UNSIGNED_SHORT, GL_TRUE, offset);
        break;
    case ElementFormat::R16G16B16A16Unorm:
        glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_SHORT, GL_TRUE, offset);
        break;
    }
}

// A vertex array for the elements; 0 when OpenGL gives none.
GLuint MakeLayout(LayoutElement const* elements, int count)
{
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    if (!vao)
        return 0;
    for (int i = 0; i < count; ++i)
    {
        LayoutElement const& e = elements[i];
        int location = ElementLocation(e);
        // Elements without a shader location, or in a slot past the 16 that the device tracks, are
        // left out and the rest of the layout is still built.
        if (location < 0 || e.Slot >= 16)
            continue;
        GLuint loc = static_cast<GLuint>(location);
        glEnableVertexArrayAttrib(vao, loc);
        AttributeFormat(vao, loc, e.Format, e.Offset);
        glVertexArrayAttribBinding(vao, loc, e.Slot);
        // The divisor belongs to the binding slot and not to the attribute, so elements that share
        // a slot also share its step rate; the last per-instance one sets it.
        if (e.PerInstance)
            glVertexArrayBindingDivisor(vao, e.Slot, e.StepRate);
    }
    return vao;
}

// Makes a terminated copy that the shader record owns until ResetStateCache frees it. The copy
// serves the duplicate search in CreateShader and the recompile in RestoreShaders.
char* CopyCode(char const* code, int size)
{
    char* copy = static_cast<char*>(m_malloc(static_cast<unsigned>(size) + 1));
    std::memcpy(copy, code, static_cast<size_t>(size));
    copy[size] = 0;
    return copy;
}

// Location -1 makes UploadProgram pass over a range, and BoneSource 0 means that no bone buffer
// has been copied yet.
void ResetUniforms(ProgramUniforms& u)
{
    for (UniformRange& r : u.Ranges)
    {
        r.Location = -1;
        r.Size = 0;
        r.Version = NeverUploaded;
    }
    u.BoneSource = 0;
}

} // namespace

// ---------------------------------------------------------------- programs

GLName D3D10RenderDevice::CompileProgram(int kind, char const* code, int size, String* error)
{
    // Without code or context the result is 0 and error is left untouched, so a caller can't count
    // on a message for every failure.
    if (!code || !context)
        return 0;
    // The copy adds the terminator that glCreateShaderProgramv relies on, as no string lengths are
    // passed to it.
    std::string body(code, static_cast<size_t>(size));
    // The version directive has to come before everything else in GLSL, so it is the first string.
    // The define after it lets one source text hold both stages.
    char const* sources[3] = {"#version 450 core\n",
                              kind == ShaderKindVertex ? "#define GH_VERTEX\n" : "#define GH_PIXEL\n", body.c_str()};
    // Compiles and links in one step and yields a separable program, which is what
    // glUseProgramStages needs to combine vertex and pixel stages freely.
    GLuint program =
        glCreateShaderProgramv(kind == ShaderKindVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 3, sources);
    if (!program)
        return 0;
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        if (error)
        {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            // Holds at least one character, so that an empty log still gives a valid buffer and
            // ends up as an empty string.
            std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
            glGetProgramInfoLog(program, length, nullptr, log.data());
            *error = log.c_str();
        }
        glDeleteProgram(program);
        return 0;
    }
    // Samplers by name: S0..S7 pixel units, VS0..VS3 vertex units.
    char name[8];
    for (int i = 0; i < 8; ++i)
    {
        std::snprintf(name, sizeof(name), "S%d", i);
        GLint loc = glGetUniformLocation(program, name);
        if (loc >= 0)
            glProgramUniform1i(program, loc, i);
    }
    // Vertex samplers follow the eight pixel units: VS0 reads unit 8 and VS3 unit 11. Textures for
    // them must be bound at those units.
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(name, sizeof(name), "VS%d", i);
        GLint loc = glGetUniformLocation(program, name);
        if (loc >= 0)
            glProgramUniform1i(program, loc, 8 + i);
    }
    return program;
}

// Finds where each range starts in the program and how many registers are left from there. It also
// forgets all uploaded versions, so the next UploadProgram copies every range the program has.
// Program 0 just leaves all ranges absent.
void D3D10RenderDevice::QueryUniforms(GLName program, ProgramUniforms& u)
{
    ResetUniforms(u);
    if (!program)
        return;
    for (int r = 0; r < RangeCount; ++r)
    {
        RangeSpec const& spec = RangeSpecs[r];
        char name[16];
        std::snprintf(name, sizeof(name), "%s[0]", spec.Name);
        GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
        if (index == GL_INVALID_INDEX)
            continue;
        GLenum property = GL_ARRAY_SIZE;
        GLint size = 0;
        glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &property, 1, nullptr, &size);
        // The array ends before this range begins. With PC[20], the range at 0 gets size 20, the
        // one at 8 gets size 12, and the one at 30 stays absent.
        if (size <= spec.Start)
            continue;
        std::snprintf(name, sizeof(name), "%s[%d]", spec.Name, spec.Start);
        u.Ranges[r].Location = glGetUniformLocation(program, name);
        u.Ranges[r].Size = size - spec.Start;
    }
}

// Copies into the program the buffers whose version differs from the one it last received. Uniform
// values live in the program object, so each program keeps its own versions and an unchanged
// buffer costs nothing when programs are switched back and forth.
void D3D10RenderDevice::UploadProgram(GLName program, ProgramUniforms& u)
{
    for (int r = 0; r < RangeCount; ++r)
    {
        UniformRange& range = u.Ranges[r];
        if (range.Location < 0)
            continue;
        ShaderConstantBuffer* b = nullptr;
        if (RangeSpecs[r].Buffer >= 0)
            b = &constants[RangeSpecs[r].Buffer];
        else if (boundBoneBuffer >= 0 && boundBoneBuffer < boneBuffers.Count())
            b = &boneBuffers[boundBoneBuffer].Buffer;
        // A range whose buffer is missing, or a bone range with no bone buffer bound, keeps the
        // values already in the program.
        if (!b || !b->Exists)
            continue;
        // The bone buffer id plus one, so that 0 can stand for none.
        uint32_t source = RangeSpecs[r].Buffer >= 0 ? 0 : static_cast<uint32_t>(boundBoneBuffer + 1);
        // Two bone buffers can have equal versions and different contents, so for bones the source
        // has to match as well. Going from buffer 0 to buffer 1, both at version 5, still uploads,
        // because the source changes from 1 to 2.
        if (range.Version == b->Version && (RangeSpecs[r].Buffer >= 0 || u.BoneSource == source))
            continue;
        // The smaller of both sizes keeps the copy inside the shadow and the uniform array. It
        // also stops a range short of the next one: the first VC range has the size of the whole
        // array.
        int registers = b->Registers < range.Size ? b->Registers : range.Size;
        if (r == RangeBools)
        {
            // Boolean register k is the first float of register k.
            GLint values[8];
            for (int k = 0; k < registers && k < 8; ++k)
                values[k] = b->Shadow[4 * k] != 0.0f ? 1 : 0;
            glProgramUniform1iv(program, range.Location, registers < 8 ? registers : 8, values);
        }
        else
            glProgramUniform4fv(program, range.Location, registers, b->Shadow);
        range.Version = b->Version;
        if (RangeSpecs[r].Buffer < 0)
            u.BoneSource = source;
    }
}

// ---------------------------------------------------------------- constant buffers

bool D3D10RenderDevice::CreateConstantBuffer(ShaderConstantBuffer& b, int registers, bool vertex)
{
    if (b.Exists)
        return true;
    b.Registers = registers;
    // Sixteen bytes for each register of four floats, plus two spare registers. The spare ones can
    // be written but never uploaded, since UploadProgram stops at Registers.
    b.Shadow = static_cast<float*>(m_calloc(static_cast<unsigned>((registers + 2) * 16)));
    b.Changed = 0;
    b.Vertex = vertex ? 1 : 0;
    b.Exists = 1;
    b.Version = 0;
    return true;
}

// Exists is cleared with the shadow, which makes later writes and uploads pass over the buffer and
// lets CreateConstantBuffer build it anew.
void D3D10RenderDevice::FreeConstantBuffer(ShaderConstantBuffer& b)
{
    if (b.Shadow)
        m_free(b.Shadow);
    b.Shadow = nullptr;
    b.Exists = 0;
    b.Changed = 0;
}

// Changes the shadow only; at and floats count floats, not registers. The program sees the data
// after UploadBuffer has raised the version and UploadProgram has run.
void D3D10RenderDevice::WriteConstants(ShaderConstantBuffer& b, int at, float const* data, int floats)
{
    if (!b.Exists || !data || at < 0 || floats <= 0)
        return;
    // Writes stop at the end of the shadow copy (its registers and the two
    // spare ones).
    int capacity = (b.Registers + 2) * 4;
    if (at >= capacity)
        return;
    // With 24 registers the capacity is 104 floats, so 16 floats written at 92 are cut to 12.
    if (floats > capacity - at)
        floats = capacity - at;
    size_t bytes = static_cast<size_t>(floats) * sizeof(float);
    // Equal data leaves the version alone and so saves the upload. Once the buffer is marked as
    // changed it will be uploaded anyway, and the comparison is skipped.
    if (!b.Changed && std::memcmp(b.Shadow + at, data, bytes) == 0)
        return;
    std::memcpy(b.Shadow + at, data, bytes);
    b.Changed = 1;
}

// Turns any number of writes since the last call into a single new version. The copying itself is
// left to UploadProgram.
void D3D10RenderDevice::UploadBuffer(ShaderConstantBuffer& b)
{
    if (!b.Changed)
        return;
    ++b.Version;
    // After 0xFFFFFFFE the next number would be the mark for a range never uploaded, so counting
    // goes on at 0.
    if (b.Version == NeverUploaded)
        b.Version = 0;
    b.Changed = 0;
}

// Versions have to be raised first, because UploadProgram decides by them what to copy. For each
// stage a bound shader record comes before a pass program; a stage with neither is skipped.
void D3D10RenderDevice::UploadConstants()
{
    for (ShaderConstantBuffer& b : constants)
        UploadBuffer(b);
    if (boundBoneBuffer >= 0 && boundBoneBuffer < boneBuffers.Count())
        UploadBuffer(boneBuffers[boundBoneBuffer].Buffer);
    if (boundVertexShader >= 0 && boundVertexShader < vertexShaders.Count())
        UploadProgram(vertexShaders[boundVertexShader].Program, vertexShaders[boundVertexShader].Uniforms);
    else if (passVertexProgram)
        UploadProgram(passVertexProgram, passVertexUniforms);
    if (boundPixelShader >= 0 && boundPixelShader < pixelShaders.Count())
        UploadProgram(pixelShaders[boundPixelShader].Program, pixelShaders[boundPixelShader].Uniforms);
    else if (passPixelProgram)
        UploadProgram(passPixelProgram, passPixelUniforms);
}

// The first register alone picks the buffer, and the write is not split at 24 or 30. Register 26,
// for example, becomes register 2 of the second buffer and starts at float 8. Ignored calls return
// 0 as well.
int32_t D3D10RenderDevice::SetVertexShaderConstantF(int first, float const* data, int count)
{
    if (first < 0 || count <= 0)
        return 0;
    if (first < 24)
        WriteConstants(constants[0], first * 4, data, count * 4);
    else if (first < 30)
        WriteConstants(constants[1], (first - 24) * 4, data, count * 4);
    else
        WriteConstants(constants[2], (first - 30) * 4, data, count * 4);
    return 0;
}

// Registers 28, 29 and those from 32 up have no buffer here, and writes that start there are
// dropped without an error. Register 31 becomes register 1 of the last float buffer.
int32_t D3D10RenderDevice::SetPixelShaderConstantF(int first, float const* data, int count)
{
    if (first < 0 || count <= 0)
        return 0;
    if (first < 8)
        WriteConstants(constants[3], first * 4, data, count * 4);
    else if (first < 28)
        WriteConstants(constants[4], (first - 8) * 4, data, count * 4);
    else if (first == 30 || first == 31)
        WriteConstants(constants[5], (first - 30) * 4, data, count * 4);
    return 0;
}

int32_t D3D10RenderDevice::SetPixelShaderConstantB(int first, int const* data, int count)
{
    if (first < 0 || count <= 0 || !data)
        return 0;
    // One boolean a register, in its first float, as the interface (and the
    // first device) numbers them: value i is boolean register first + i,
    // which the upload reads from the first float of register first + i.
    // Registers past the buffer's (its two spare ones included) are dropped.
    ShaderConstantBuffer& b = constants[6];
    const int registers = b.Registers + 2;
    for (int i = 0; i < count && first + i < registers; ++i)
    {
        const float value = data[i] != 0 ? 1.0f : 0.0f;
        // Only one float is written, so the other three of the register stay as they are. With
        // first 2 and data {0, 5}, register 3 gets 1.0 at float 12, and UploadProgram reads it
        // there as values[3].
        WriteConstants(b, (first + i) * 4, &value, 1);
    }
    return 0;
}

// ---------------------------------------------------------------- shaders

ShaderId D3D10RenderDevice::CreateVertexShaderFromDecl(char const*, StreamElement const*)
{
    // Declarations are not accepted on this path; vertex shaders get their layout from the stream
    // formats given to CreateShader.
    return -1;
}

// Returns the index of a record in the table of its kind, so a vertex and a pixel shader can have
// the same number. Code seen before gives back the existing id, and only new code is compiled.
ShaderId D3D10RenderDevice::CreateShader(int kind, char const* code, int const* streamFormats, int streamCount,
                                         char const*)
{
    if (!context)
        return -1;
    if (kind == ShaderKindVertex)
    {
        LayoutElement elements[MaxLayoutElements];
        int elementCount = 0;
        // Runs before the check for missing code, so that a refused FVF can be told apart: it
        // returns 0, while the other failures return -1.
        int built = BuildInputLayout(streamFormats, streamFormats ? streamCount : 0, code != nullptr, elements,
                                     elementCount);
        if (built != LayoutBuilt)
            return built == LayoutFvfRefused ? 0 : -1;
        if (!code)
            return -1;
        int size = static_cast<int>(std::strlen(code));
        // Only the code is compared, not the stream formats, so a record found here keeps the
        // layout it was first created with.
        for (int i = 0; i < vertexShaders.Count(); ++i)
            if (vertexShaders[i].CodeSize == size && std::memcmp(vertexShaders[i].Code, code, size_t(size)) == 0)
                return i;
        GLuint layout = MakeLayout(elements, elementCount);
        GLuint program = CompileProgram(ShaderKindVertex, code, size, nullptr);
        // A record needs both objects. Whichever one was made is deleted, so a failure leaves
        // nothing behind.
        if (!layout || !program)
        {
            if (layout)
                glDeleteVertexArrays(1, &layout);
            if (program)
                glDeleteProgram(program);
            return -1;
        }
        VertexShaderRecord r{};
        // The elements are kept because RestoreShaders builds the vertex array from them again.
        std::memcpy(r.Elements, elements, sizeof(elements));
        r.ElementCount = elementCount;
        r.Code = CopyCode(code, size);
        r.CodeSize = size;
        r.Program = program;
        r.Layout = layout;
        QueryUniforms(program, r.Uniforms);
        return vertexShaders.Add(r);
    }
    if (kind == ShaderKindPixel)
    {
        if (!code)
            return -1;
        int size = static_cast<int>(std::strlen(code));
        for (int i = 0; i < pixelShaders.Count(); ++i)
            if (pixelShaders[i].CodeSize == size && std::memcmp(pixelShaders[i].Code, code, size_t(size)) == 0)
                return i;
        GLuint program = CompileProgram(ShaderKindPixel, code, size, nullptr);
        if (!program)
            return -1;
        PixelShaderRecord r;
        // Clears the record before its fields are filled; QueryUniforms then sets the absent
        // ranges to -1, which zero would not express.
        std::memset(&r, 0, sizeof(r));
        r.Code = CopyCode(code, size);
        r.CodeSize = size;
        r.Program = program;
        QueryUniforms(program, r.Uniforms);
        return pixelShaders.Add(r);
    }
    return -1;
}

// Binds one stage of the pipeline. An id that is out of range or has no program empties the stage,
// and that still counts as success.
int32_t D3D10RenderDevice::SetShader(ShaderId id, int kind)
{
    if (!context)
        return -1;
    if (kind == ShaderKindVertex)
    {
        // An id of -1 must not return early: after BindPassPrograms the bound id is -1 too, yet a
        // pass program is still on the stage and has to be taken off.
        if (id == boundVertexShader && id >= 0)
            return 0;
        if (id >= 0 && id < vertexShaders.Count() && vertexShaders[id].Program)
        {
            glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertexShaders[id].Program);
            boundVertexShader = id;
            // Remembered apart from boundVertexShader, because the layout stays in use when a pass
            // or an empty stage replaces the program. ApplyVertexInputs goes by this one.
            boundVertexRecord = id;
            passVertexProgram = 0;
            if (boundLayout != vertexShaders[id].Layout)
            {
                glBindVertexArray(vertexShaders[id].Layout);
                boundLayout = vertexShaders[id].Layout;
            }
        }
        else
        {
            glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, 0);
            boundVertexShader = -1;
            passVertexProgram = 0;
        }
        return 0;
    }
    if (kind == ShaderKindPixel)
    {
        if (id == boundPixelShader && id >= 0)
            return 0;
        if (id >= 0 && id < pixelShaders.Count() && pixelShaders[id].Program)
        {
            glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixelShaders[id].Program);
            boundPixelShader = id;
            passPixelProgram = 0;
        }
        else
        {
            glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, 0);
            boundPixelShader = -1;
            passPixelProgram = 0;
        }
    }
    return 0;
}

// Puts an effect pass on both stages; a program of 0 empties its stage. The vertex layout has to
// come from an earlier SetShader call.
void D3D10RenderDevice::BindPassPrograms(GLName vertexProgram, GLName pixelProgram)
{
    if (!context)
        return;
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertexProgram);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixelProgram);
    passVertexProgram = vertexProgram;
    passPixelProgram = pixelProgram;
    // The two uniform tables are shared by all passes, so they are read again for each one. This
    // also resets the versions, and the next UploadConstants sends all constants to the new
    // programs.
    QueryUniforms(vertexProgram, passVertexUniforms);
    QueryUniforms(pixelProgram, passPixelUniforms);
    // The pass replaces whatever shader records were bound; their input
    // layout stays.
    boundVertexShader = boundPixelShader = -1;
}

// Deletes programs and vertex arrays but keeps the records with their code and elements, from
// which RestoreShaders rebuilds them under the same ids.
void D3D10RenderDevice::ReleaseShaders()
{
    Lumen10Log.Print("************RELEASING SHADERS*******\n");
    if (!context)
        return;
    for (int i = 0; i < pixelShaders.Count(); ++i)
    {
        if (pixelShaders[i].Program)
            glDeleteProgram(pixelShaders[i].Program);
        pixelShaders[i].Program = 0;
    }
    for (int i = 0; i < vertexShaders.Count(); ++i)
    {
        VertexShaderRecord& r = vertexShaders[i];
        if (r.Program)
            glDeleteProgram(r.Program);
        if (r.Layout)
        {
            // The vertex array in use is replaced by the empty one before it is deleted, and
            // boundLayout 0 makes the next SetShader with a layout bind again.
            if (boundLayout == r.Layout)
            {
                glBindVertexArray(emptyLayout);
                boundLayout = 0;
            }
            glDeleteVertexArrays(1, &r.Layout);
        }
        r.Program = r.Layout = 0;
    }
}

// Rebuilds only what is absent, so records that still have their objects are left alone and a
// second call does no harm to them.
void D3D10RenderDevice::RestoreShaders()
{
    if (!context)
        return;
    for (int i = 0; i < vertexShaders.Count(); ++i)
    {
        VertexShaderRecord& r = vertexShaders[i];
        if (!r.Layout)
        {
            r.Layout = MakeLayout(r.Elements, r.ElementCount);
            if (!r.Layout)
                Lumen10Log.Print("FAILED to restore vertex declaration\n");
            // The new vertex array has no buffers attached. The record of applied streams must say
            // so, or ApplyVertexInputs would take the old entries as still valid and skip them.
            for (int s = 0; s < 16; ++s)
            {
                r.AppliedBuffer[s] = 0;
                r.AppliedOffset[s] = r.AppliedStride[s] = 0;
            }
            r.AppliedIndex = 0;
        }
        if (!r.Program)
        {
            r.Program = CompileProgram(ShaderKindVertex, r.Code, r.CodeSize, nullptr);
            if (!r.Program)
            {
                Lumen10Log.Print("FAILED to restore vertex shader\n");
                // The first failed compile ends this loop, and later vertex records stay without a
                // program. The pixel shaders are still tried.
                break;
            }
            QueryUniforms(r.Program, r.Uniforms);
        }
    }
    for (int i = 0; i < pixelShaders.Count(); ++i)
    {
        PixelShaderRecord& r = pixelShaders[i];
        if (r.Program)
            continue;
        r.Program = CompileProgram(ShaderKindPixel, r.Code, r.CodeSize, nullptr);
        if (!r.Program)
        {
            Lumen10Log.Print("FAILED to restore pixel shader\n");
            break;
        }
        QueryUniforms(r.Program, r.Uniforms);
    }
}

// Empties both shader tables, after which all ids given out before are invalid. The stages are
// unbound and the OpenGL objects deleted while the records still name them; then the code copies
// go, and the tables last.
void D3D10RenderDevice::ResetStateCache()
{
    if (context)
    {
        glUseProgramStages(pipeline, GL_ALL_SHADER_BITS, 0);
        glBindVertexArray(emptyLayout);
    }
    boundVertexShader = boundPixelShader = boundVertexRecord = -1;
    boundLayout = 0;
    passVertexProgram = passPixelProgram = 0;
    ReleaseShaders();
    for (int i = 0; i < vertexShaders.Count(); ++i)
        m_free(vertexShaders[i].Code);
    for (int i = 0; i < pixelShaders.Count(); ++i)
        m_free(pixelShaders[i].Code);
    vertexShaders.Free();
    pixelShaders.Free();
}

// ---------------------------------------------------------------- streams

bool D3D10RenderDevice::CreateStreamBuffer(DeviceStream& s)
{
    // Takes an error left by an earlier call, so that the check below reports on the allocation.
    glGetError();
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    if (!buffer)
        return false;
    // A dynamic buffer gets storage with undefined contents, to be filled through LockStream. A
    // static one is filled at once from the caller's data.
    glNamedBufferData(buffer, static_cast<GLsizeiptr>(s.ByteWidth), s.Dynamic ? nullptr : s.Data,
                      s.Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &buffer);
        return false;
    }
    s.Buffer = buffer;
    s.Mapped = 0;
    return true;
}

// The format bits choose the kind: 1 for indices, whose size comes from the format and not from
// stride, and 2 for vertices. Kind 0 marks a free slot in the table.
StreamId D3D10RenderDevice::CreateStream(void const* data, VertexFormat format, int count, int stride)
{
    if (format == VertexFormatSoftware)
        Lumen10Log.Print("Creating SVP\n");
    DeviceStream s;
    std::memset(&s, 0, sizeof(s));
    if (format & VertexFormatIndex16)
    {
        s.Kind = 1;
        s.ElementSize = 2;
        s.IndexType = GL_UNSIGNED_SHORT;
    }
    else if (format & VertexFormatIndex32)
    {
        s.Kind = 1;
        s.ElementSize = 4;
        s.IndexType = GL_UNSIGNED_INT;
    }
    else
    {
        s.Kind = 2;
        s.ElementSize = stride;
    }
    s.Count = count;
    // Only the pointer is kept. RestoreStreamBuffers reads a static stream from it again, so the
    // memory must stay valid as long as that can happen. A null pointer makes the stream dynamic.
    s.Data = data;
    s.Dynamic = data ? 0 : 1;
    // Multiplied in 64 bits, so that a large count can't wrap around and pass the size check.
    int64_t bytes = static_cast<int64_t>(count) * s.ElementSize;
    if (!context || count <= 0 || s.ElementSize <= 0 || bytes > INT32_MAX)
    {
        Lumen10Log.Print("ERROR:\tCreateBuffer failed (%s)\n", "E_INVALIDARG");
        return -1;
    }
    s.ByteWidth = static_cast<uint32_t>(bytes);
    if (!CreateStreamBuffer(s))
    {
        Lumen10Log.Print("ERROR:\tCreateBuffer failed (%s)\n", "E_OUTOFMEMORY");
        return -1;
    }
    int id = -1;
    // Takes the first free slot before the table grows; the ids of other streams don't move.
    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].Kind == 0)
        {
            id = i;
            break;
        }
    if (id < 0)
        id = streams.Add(s);
    else
        streams[id] = s;
    // Counted in units of 1048576 bytes: 65536 vertices of 32 bytes add 2.0. Entry 13 sums index
    // streams and entry 12 vertex streams.
    MemStats[s.Kind == 1 ? 13 : 12] += static_cast<float>(s.ByteWidth) / 1048576.0f;
    return id;
}

// Maps a dynamic stream for writing and returns the address of element first. The whole buffer is
// mapped whatever the third argument says, and UnlockStream must follow before the stream is
// drawn.
void* D3D10RenderDevice::LockStream(StreamId id, int first, int)
{
    if (id < 0 || id >= streams.Count() || streams[id].Kind == 0 || !streams[id].Dynamic || !streams[id].Buffer ||
        first < 0 || first >= streams[id].Count)
    {
        Lumen10Log.Print("LockStream failed[%d]\n", id);
        return nullptr;
    }
    DeviceStream& s = streams[id];
    // A stream locked twice in a row is unmapped first, since OpenGL refuses to map a buffer that
    // is already mapped. The earlier pointer is invalid from here on.
    if (s.Mapped)
        glUnmapNamedBuffer(s.Buffer);
    // Locking from 0 discards the old contents, so the driver need not wait for draws that still
    // read them. Any other start keeps the contents and doesn't wait either, so the caller must
    // write only to elements that no pending draw uses.
    GLbitfield access = GL_MAP_WRITE_BIT | (first == 0 ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    void* p = glMapNamedBufferRange(s.Buffer, 0, static_cast<GLsizeiptr>(s.ByteWidth), access);
    if (!p)
    {
        Lumen10Log.Print("LockStream failed[%d]\n", id);
        return nullptr;
    }
    s.Mapped = 1;
    // For element 100 of size 32 the pointer lies 3200 bytes into the mapping.
    return static_cast<uint8_t*>(p) + static_cast<size_t>(first) * static_cast<size_t>(s.ElementSize);
}

void D3D10RenderDevice::UnlockStream(StreamId id)
{
    if (id < 0 || id >= streams.Count() || !streams[id].Mapped)
        return;
    glUnmapNamedBuffer(streams[id].Buffer);
    streams[id].Mapped = 0;
}

// Kind, size and data pointer stay in each record, so the ids remain valid and
// RestoreStreamBuffers can create the buffers again.
void D3D10RenderDevice::ReleaseStreamBuffers()
{
    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].Buffer)
        {
            glDeleteBuffers(1, &streams[i].Buffer);
            streams[i].Buffer = 0;
            streams[i].Mapped = 0;
        }
    // The slots held names of buffers that are now deleted. SetStreams has to be called again
    // after a restore to fill them.
    for (int i = 0; i < 16; ++i)
        slotBuffer[i] = 0;
}

// Static streams get their data back from the kept pointer. Dynamic ones return with undefined
// contents and must be written again. A failure is logged and the loop goes on.
void D3D10RenderDevice::RestoreStreamBuffers()
{
    for (int i = 0; i < streams.Count(); ++i)
    {
        DeviceStream& s = streams[i];
        if (s.Kind == 0 || s.Buffer)
            continue;
        if (!CreateStreamBuffer(s))
            Lumen10Log.Print(s.Kind == 1 ? "Restore IBuffer - failed\n" : "Restore VBuffer - failed\n");
    }
}

// Records the slots for ApplyVertexInputs. The one byte offset applies to every slot given, and
// slots from count up keep what they had.
void D3D10RenderDevice::SetStreams(StreamId const* ids, int count, StreamId index, int offset)
{
    if (count > 16)
        count = 16;
    for (int i = 0; i < count && ids; ++i)
    {
        int id = ids[i];
        GLuint buffer = 0;
        int stride = 0;
        // An id that is invalid or names an index stream clears the slot instead of leaving the
        // previous buffer in it.
        if (id >= 0 && id < streams.Count() && streams[id].Kind == 2)
        {
            buffer = streams[id].Buffer;
            stride = streams[id].ElementSize;
        }
        if (slotBuffer[i] == buffer && slotOffset[i] == offset && slotStride[i] == stride)
            continue;
        slotBuffer[i] = buffer;
        slotOffset[i] = offset;
        slotStride[i] = stride;
    }
    // Without a valid index stream only the flag is cleared; indexStream keeps its last value.
    if (index >= 0 && index < streams.Count() && streams[index].Kind == 1)
    {
        indexStream = index;
        indexed = true;
    }
    else
        indexed = false;
}

// Kind 0 ends instancing whatever the stream. Kind 1 takes the divider as the number of instances,
// but only from stream 0 or 1; other combinations change nothing.
void D3D10RenderDevice::SetStreamFrequency(int stream, int divider, int kind)
{
    if (kind == 0)
    {
        instancing = false;
        instanceCount = 0;
    }
    else if (kind == 1 && (stream == 0 || stream == 1))
    {
        instancing = true;
        instanceCount = divider;
    }
}

// The bound layout's vertex array gets the streams and the index buffer.
void D3D10RenderDevice::ApplyVertexInputs()
{
    // The streams go to the input layout last bound, which stays bound when
    // an effect pass replaces the programs.
    if (boundVertexRecord < 0 || boundVertexRecord >= vertexShaders.Count())
        return;
    VertexShaderRecord& r = vertexShaders[boundVertexRecord];
    if (!r.Layout)
        return;
    for (GLuint slot = 0; slot < 16; ++slot)
    {
        // Buffer bindings are part of the vertex array, so each layout remembers what it was
        // given. Only slots that differ are written, even after other layouts were used in
        // between.
        if (r.AppliedBuffer[slot] == slotBuffer[slot] && r.AppliedOffset[slot] == slotOffset[slot] &&
            r.AppliedStride[slot] == slotStride[slot])
            continue;
        glVertexArrayVertexBuffer(r.Layout, slot, slotBuffer[slot], slotOffset[slot], slotStride[slot]);
        r.AppliedBuffer[slot] = slotBuffer[slot];
        r.AppliedOffset[slot] = slotOffset[slot];
        r.AppliedStride[slot] = slotStride[slot];
    }
    // The index buffer is vertex array state too and is compared with the layout's own record in
    // the same way.
    GLuint indexBuffer = indexStream >= 0 && indexStream < streams.Count() ? streams[indexStream].Buffer : 0;
    if (r.AppliedIndex != indexBuffer)
    {
        glVertexArrayElementBuffer(r.Layout, indexBuffer);
        r.AppliedIndex = indexBuffer;
    }
}

// ---------------------------------------------------------------- bone buffers

BoneBufferId D3D10RenderDevice::CreateBoneBuffer(int registers)
{
    // A count of zero or less is refused, and -1 tells the caller that there is no buffer.
    if (registers <= 0)
    {
        Lumen10Log.Print("Cannot create buffer for bones\n");
        return -1;
    }
    int id = -1;
    // Takes the first slot that is free or whose live buffer has exactly this many registers. In
    // the second case CreateConstantBuffer returns at once, and the caller gets an id that is
    // already in use, contents included.
    for (int i = 0; i < boneBuffers.Count(); ++i)
        if (!boneBuffers[i].Buffer.Exists || boneBuffers[i].Buffer.Registers == registers)
        {
            id = i;
            break;
        }
    if (id < 0)
    {
        BoneBuffer empty;
        std::memset(&empty, 0, sizeof(empty));
        id = boneBuffers.Add(empty);
    }
    if (!CreateConstantBuffer(boneBuffers[id].Buffer, registers, true))
    {
        Lumen10Log.Print("Cannot create buffer for bones\n");
        return -1;
    }
    return id;
}

// The slot stays in the table for CreateBoneBuffer to use again, so other ids don't move. A bound
// buffer is unbound, which makes UploadProgram leave the bone range alone.
void D3D10RenderDevice::ReleaseBoneBuffer(BoneBufferId id)
{
    if (id < 0 || id >= boneBuffers.Count())
    {
        Lumen10Log.Print("D3D10RenderDevice::ReleaseBoneBuffer error idx = %d\n", id);
        return;
    }
    FreeConstantBuffer(boneBuffers[id].Buffer);
    if (boundBoneBuffer == id)
        boundBoneBuffer = -1;
}

// The caller must supply one matrix for every four registers of the buffer: 16 registers read 4
// matrices and fill registers 0 to 11.
void D3D10RenderDevice::FillBoneBuffer(BoneBufferId id, Matrix const* matrices)
{
    if (id < 0 || id >= boneBuffers.Count() || !boneBuffers[id].Buffer.Exists)
    {
        Lumen10Log.Print("D3D10RenderDevice::FillBoneBuffer error idx = %d\n", id);
        return;
    }
    if (!matrices)
        return;
    ShaderConstantBuffer& b = boneBuffers[id].Buffer;
    // Four registers were asked for each bone; a bone uses three of them,
    // from register 3 i: the first three columns of its matrix as rows.
    int bones = b.Registers / 4;
    for (int i = 0; i < bones; ++i)
    {
        // Row k of the output is column k of the matrix, so m[3][k] ends up in the fourth
        // component. The fourth column is not stored.
        float rows[12];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 4; ++j)
                rows[k * 4 + j] = matrices[i].m[j][k];
        WriteConstants(b, 12 * i, rows, 12);
    }
    // Raised here and not left to UploadConstants, which looks only at the bound bone buffer; this
    // one may be bound later.
    UploadBuffer(b);
}

// Only notes the id. UploadProgram sees at the next UploadConstants that the source differs and
// copies the registers then.
int D3D10RenderDevice::SetBoneBuffer(BoneBufferId id)
{
    if (id < 0 || id >= boneBuffers.Count())
    {
        Lumen10Log.Print("D3D10RenderDevice::SetBoneBuffer error idx = %d\n", id);
        return -1;
    }
    boundBoneBuffer = id;
    return 1;
}

// ---------------------------------------------------------------- effects

// An effect of our effect format: its techniques' passes are compiled once
// into separable programs; parameters are uniforms of their name.
class D3D10Effect : public RenderEffect
{
public:
    struct Pass
    {
        // Program 0 means that the pass has no shader for the stage, and BindPassPrograms then
        // empties it.
        GLName Vertex = 0;
        GLName Pixel = 0;
    };

    D3D10Effect(D3D10RenderDevice* device) : device(device) {}
    ~D3D10Effect() override
    {
        for (auto& technique : passes)
            for (Pass& p : technique)
            {
                if (p.Vertex)
                    glDeleteProgram(p.Vertex);
                if (p.Pixel)
                    glDeleteProgram(p.Pixel);
            }
    }

    // Parses the text and compiles every pass, stopping at the first failure with the reason in
    // error. Programs made up to then stay in passes, and the destructor deletes them, so a failed
    // effect only has to be deleted.
    bool Build(void const* text, int size, String& error)
    {
        std::string why;
        if (!source.Parse(text, size, &why))
        {
            error = why.c_str();
            return false;
        }
        passes.resize(source.Techniques.size());
        for (size_t t = 0; t < source.Techniques.size(); ++t)
        {
            auto const& technique = source.Techniques[t];
            passes[t].resize(technique.Passes.size());
            for (size_t p = 0; p < technique.Passes.size(); ++p)
            {
                auto const& pass = technique.Passes[p];
                if (pass.HasVertex &&
                    !(passes[t][p].Vertex = device->CompileProgram(ShaderKindVertex, pass.VertexCode.c_str(),
                                                                   static_cast<int>(pass.VertexCode.size()), &error)))
                    return false;
                if (pass.HasPixel &&
                    !(passes[t][p].Pixel = device->CompileProgram(ShaderKindPixel, pass.PixelCode.c_str(),
                                                                  static_cast<int>(pass.PixelCode.size()), &error)))
                    return false;
            }
        }
        return true;
    }

    bool EnumerateTechniques(DynamicArray<EffectTechnique>* list) override
    {
        if (!list)
            return false;
        for (size_t t = 0; t < source.Techniques.size(); ++t)
        {
            auto const& technique = source.Techniques[t];
            EffectTechnique record;
            record.Name = technique.Name.c_str();
            record.PassCount = static_cast<int32_t>(technique.Passes.size());
            // The handle is the technique's index, as SetTechnique and the annotation lookups
            // expect it.
            record.Handle = t;
            // Passes is filled up to MaxPasses entries, while PassCount gives the technique's full
            // number.
            for (size_t p = 0; p < technique.Passes.size() && p < EffectTechnique::MaxPasses; ++p)
            {
                auto const& pass = technique.Passes[p];
                EffectPass& out = record.Passes[p];
                out.Name = pass.Name.c_str();
                if (pass.HasVertex)
                {
                    out.VertexCode = pass.VertexCode.c_str();
                    out.VertexCodeSize = static_cast<int32_t>(pass.VertexCode.size());
                    // The program name travels in a pointer-sized field and is not an address; it
                    // must not be dereferenced. The effect still owns the program.
                    out.VertexShaderObject = reinterpret_cast<void*>(static_cast<uintptr_t>(passes[t][p].Vertex));
                }
                if (pass.HasPixel)
                {
                    out.PixelCode = pass.PixelCode.c_str();
                    out.PixelCodeSize = static_cast<int32_t>(pass.PixelCode.size());
                    out.PixelShaderObject = reinterpret_cast<void*>(static_cast<uintptr_t>(passes[t][p].Pixel));
                }
            }
            list->Add(record);
        }
        return true;
    }

    EffectHandle FindParameter(char const*) override { return 0; }
    int ReservedA() override { return 0; }

    // The handle is a technique index. A missing annotation, or one that isn't a string, gives
    // false and leaves out unchanged.
    bool GetAnnotationString(EffectHandle handle, char const* annotation, String* out) override
    {
        if (handle >= source.Techniques.size() || !annotation || !out)
            return false;
        EffectSourceAnnotation const* a = source.Techniques[handle].FindAnnotation(annotation);
        if (!a || !a->IsString)
            return false;
        *out = a->Value.c_str();
        return true;
    }

    // The handle is an index into the parsed parameters. The value goes straight into the
    // programs, so none has to be bound, and it holds for later passes until it is set again.
    bool SetValue(EffectHandle handle, void const* data, int bytes) override
    {
        if (handle >= source.Parameters.size() || !data || bytes <= 0)
            return false;
        EffectSourceParameter const& parameter = source.Parameters[handle];
        // The byte count is turned into whole elements of the parameter's type; data that yields
        // none is refused.
        const int elements = parameter.ElementsIn(bytes);
        if (elements <= 0)
            return false;
        for (auto& technique : passes)
            for (Pass& p : technique)
                for (GLName program : {p.Vertex, p.Pixel})
                    if (program)
                        SetEffectUniform(program, parameter, data, elements);
        return true;
    }

    int ReservedB() override { return 1; }
    int ReservedC() override { return 1; }
    int ReservedD() override { return 1; }

    // Accepts any handle. The range is checked in Begin and BeginPass, where a bad one gives no
    // passes and false.
    bool SetTechnique(EffectHandle technique) override
    {
        selected = technique;
        return true;
    }

    // Returns how many passes the caller should go through with BeginPass; it binds nothing
    // itself.
    int Begin() override
    {
        if (selected >= source.Techniques.size())
            return 0;
        return static_cast<int>(source.Techniques[selected].Passes.size());
    }

    bool BeginPass(int pass) override
    {
        if (selected >= passes.size() || pass < 0 || static_cast<size_t>(pass) >= passes[selected].size())
            return false;
        device->BindPassPrograms(passes[selected][static_cast<size_t>(pass)].Vertex,
                                 passes[selected][static_cast<size_t>(pass)].Pixel);
        return true;
    }

    // Nothing is unbound here: the pass programs stay on the pipeline until another pass or
    // SetShader replaces them.
    bool EndPass() override { return true; }
    bool End() override { return true; }

    // The string annotation of a technique by its position.
    virtual bool GetAnnotationStringByIndex(EffectHandle technique, int index, String* out)
    {
        if (technique >= source.Techniques.size() || index < 0 || !out)
            return false;
        auto const& annotations = source.Techniques[technique].Annotations;
        // The index counts all annotations of the technique, not just strings, so a false result
        // does not mean that the list has ended.
        if (static_cast<size_t>(index) >= annotations.size() || !annotations[static_cast<size_t>(index)].IsString)
            return false;
        *out = annotations[static_cast<size_t>(index)].Value.c_str();
        return true;
    }

private:
    D3D10RenderDevice* device;
    EffectSource source;
    std::vector<std::vector<Pass>> passes;
    EffectHandle selected = 0;
};

// The caller owns the result and hands it back through ReleaseEffect. The effect keeps a pointer
// to this device, so the device must outlive its use.
RenderEffect* D3D10RenderDevice::CreateEffect(int, void const* source, int size)
{
    if (!context || !source || size <= 0)
    {
        Lumen10Log.Print("Cannot create effect\n");
        return nullptr;
    }
    D3D10Effect* effect = new D3D10Effect(this);
    String error;
    if (!effect->Build(source, size, error))
    {
        if (error.Len() > 0)
            Lumen10Log.Print("Cannot create effect %s\n", error.AsChar());
        else
            Lumen10Log.Print("Cannot create effect\n");
        delete effect;
        return nullptr;
    }
    return effect;
}

void D3D10RenderDevice::ReleaseEffect(RenderEffect* effect)
{
    // Also deletes the programs of all passes, through the virtual destructor; a null pointer is
    // harmless.
    delete effect;
}

void D3D10RenderDevice::ReleaseEffectTechniques(DynamicArray<EffectTechnique>* list)
{
    // Drops only the list's records. The programs they name belong to the effect and stay alive.
    if (list)
        list->Clear();
}

} // namespace Lumen10

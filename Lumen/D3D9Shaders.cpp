// D3D9RenderDevice: vertex and index streams, shaders with their vertex
// layouts and register arrays, and effects of our effect format.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lumen/D3D9RenderDevice.h"
#include "Lumen/LumenLog.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/PlatformGLEffect.h"
#include "Render/Materials/EffectSource.h"

namespace
{
// Bytes in a megabyte, the unit MemStats counts in: a stream of 524288 bytes adds 0.5.
constexpr float MB = 1048576.0f;

// The copy is made with malloc, so ResetStateCache gives it back with std::free. Null comes back
// for null text and when the allocation fails.
char* CopyText(char const* code)
{
    if (!code)
        return nullptr;
    const size_t n = std::strlen(code) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, code, n);
    return copy;
}

// Null equals only null, so an entry that kept no source does not match a real text and strcmp is
// not handed a null pointer.
bool SameText(char const* a, char const* b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void AttributeFormat(GLuint vao, GLuint location, int type, GLuint offset)
{
    switch (type)
    {
    // For these four the code is itself the number of float components.
    case 1:
    case 2:
    case 3:
    case 4: glVertexArrayAttribFormat(vao, location, type, GL_FLOAT, GL_FALSE, offset); break;
    case 5:
    case 13: glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_BYTE, GL_TRUE, offset); break;
    // Codes 6 to 8 stay integers: a byte of 255 arrives as 255, where code 5 would give 1.0.
    case 6: glVertexArrayAttribIFormat(vao, location, 4, GL_UNSIGNED_BYTE, offset); break;
    case 7: glVertexArrayAttribIFormat(vao, location, 2, GL_SHORT, offset); break;
    case 8: glVertexArrayAttribIFormat(vao, location, 4, GL_SHORT, offset); break;
    case 9: glVertexArrayAttribFormat(vao, location, 2, GL_SHORT, GL_TRUE, offset); break;
    case 10: glVertexArrayAttribFormat(vao, location, 4, GL_SHORT, GL_TRUE, offset); break;
    case 11: glVertexArrayAttribFormat(vao, location, 2, GL_UNSIGNED_SHORT, GL_TRUE, offset); break;
    case 12: glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_SHORT, GL_TRUE, offset); break;
    // The packed types keep four components in 32 bits. Code 14 is not normalised, so a ten-bit
    // field reads as 0 to 1023; code 15 is signed and normalised to -1..1.
    case 14: glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, offset); break;
    case 15: glVertexArrayAttribFormat(vao, location, 4, GL_INT_2_10_10_10_REV, GL_TRUE, offset); break;
    default: break;
    }
}

// Looks up a register array by its first element, the name under which GL lists an active uniform
// array. If the linker dropped the array, location stays -1 and count 0, which makes
// UploadRegisters pass over it.
void QueryArray(GLuint program, char const* name, GLint& location, GLint& count)
{
    location = -1;
    count = 0;
    char full[16];
    std::snprintf(full, sizeof(full), "%s[0]", name);
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, full);
    if (index == GL_INVALID_INDEX)
        return;
    const GLenum property = GL_ARRAY_SIZE;
    // This is the active size, which may be smaller than the declared one when the shader does not
    // reach the last elements.
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &property, 1, nullptr, &count);
    location = glGetUniformLocation(program, full);
}
} // namespace

// ---------------------------------------------------------------- streams

namespace
{
// Makes a buffer with its storage, filled from data, or with undefined contents when data is null.
// Returns 0 on failure, with no buffer left behind.
GLuint MakeBuffer(int bytes, void const* data, bool dynamic)
{
    // Errors left by earlier calls are emptied out first, or the check below would blame this
    // allocation for them.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, bytes, data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR)
    {
        // The name exists even though its storage could not be made, so it has to be deleted.
        glDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}
} // namespace

// Makes an index or vertex buffer and returns its table index as the handle. With data the entry
// keeps the caller's pointer, which must stay valid as long as the stream lives, because
// RestoreStreamObjects fills the new buffer from it. Index formats fix the element size
// themselves; stride counts only for vertices.
StreamId D3D9RenderDevice::CreateStream(void const* data, VertexFormat format, int count, int stride)
{
    if (!deviceReady || count <= 0)
        return -1;
    MakePlatformGLContextCurrent(context);
    if (format & VertexFormatSoftware)
        LumenLog.Print("DX9 ERROR !!! Using Soft. Vertex Proc. \n");
    StreamEntry s{};
    if (format & VertexFormatIndex16)
        s.kind = 1, s.elementSize = 2;
    else if (format & VertexFormatIndex32)
        s.kind = 1, s.elementSize = 4;
    else
        s.kind = 2, s.elementSize = stride;
    if (s.elementSize <= 0)
        return -1;
    s.count = count;
    s.data = data;
    // The product is formed in 64 bits so that it cannot wrap: 70000000 vertices of 32 bytes are
    // 2240000000, above 0x7FFFFFFF, and are refused. RestoreStreamObjects relies on this limit
    // when it multiplies in int.
    const int64_t bytes64 = int64_t(count) * s.elementSize;
    if (bytes64 > 0x7FFFFFFF)
        return -1;
    const int bytes = int(bytes64);
    // A stream without data is meant to be written through LockStream, so it gets the dynamic
    // usage hint.
    s.buffer = MakeBuffer(bytes, data, data == nullptr);
    if (!s.buffer)
    {
        LumenLog.Print("ERROR:\tCreateBuffer failed (%s), falling back to SYSTEMMEM!\n", "D3DERR_OUTOFVIDEOMEMORY");
        // The second attempt makes the same request again. If it fails too, the process ends, so a
        // caller does not get -1 for lack of memory.
        s.buffer = MakeBuffer(bytes, data, data == nullptr);
        if (!s.buffer)
        {
            LumenLog.Print("ERROR:\tCreateBuffer in SYSTEMMEM failed (%s), bailing out!\n", "E_OUTOFMEMORY");
            std::exit(1);
        }
    }
    s.filled = data != nullptr;
    int id = -1;
    // A free slot is reused before the table grows; the handles of other streams do not move.
    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].kind == 0)
        {
            id = i;
            break;
        }
    if (id < 0)
        id = streams.Add(s);
    else
        streams[id] = s;
    // Entry 13 counts index buffers and entry 12 vertex buffers.
    MemStats[s.kind == 1 ? 13 : 12] += float(bytes) / MB;
    return id;
}

// Maps elements first to first + count for writing and returns the address of the first one.
// Streams with static data are refused, as are free entries, entries without a buffer and those
// still mapped.
void* D3D9RenderDevice::LockStream(StreamId id, int first, int count)
{
    if (!streams.Contains(id))
        return nullptr;
    StreamEntry& s = streams[id];
    if (s.data || (s.kind != 1 && s.kind != 2) || !s.buffer || s.mapped)
        return nullptr;
    if (first < 0 || first >= s.count)
        return nullptr;
    if (count == 0 && first > 0)
        count = s.count - first;
    // A count of zero, below zero or past the end means the rest of the buffer: with 100 elements,
    // first 90 and count 20 map the last 10.
    if (count <= 0 || count > s.count - first)
        count = s.count - first;
    // A lock at element 0 throws away the whole old content, even if count covers only part of it,
    // so the driver need not wait for draws still reading it. A lock further on does not wait
    // either and keeps the content, so the caller must write only elements that no pending draw
    // reads. This suits filling a buffer from the start and then appending.
    const GLbitfield access =
        GL_MAP_WRITE_BIT | (first == 0 ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    void* p =
        glMapNamedBufferRange(s.buffer, GLintptr(first) * s.elementSize, GLsizeiptr(count) * s.elementSize, access);
    // A failed map leaves the stream unlocked, so a later lock can try again.
    s.mapped = p != nullptr;
    return p;
}

// Ends the mapping that LockStream began; GL must not draw from the buffer before that. A stream
// that is not mapped is left as it is.
void D3D9RenderDevice::UnlockStream(StreamId id)
{
    if (!streams.Contains(id))
        return;
    StreamEntry& s = streams[id];
    if ((s.kind == 1 || s.kind == 2) && s.buffer && s.mapped)
        glUnmapNamedBuffer(s.buffer);
    s.mapped = false;
}

// Only records the streams; ApplyDrawState binds them at the next draw, since the bindings belong
// to whichever layout is in use then. A null ids leaves the slots as they were.
void D3D9RenderDevice::SetStreams(StreamId const* ids, int count, StreamId index, int offset)
{
    if (count > StreamSlots)
        count = StreamSlots;
    for (int i = 0; i < count && ids; ++i)
    {
        slotStreams[i] = ids[i];
        // One offset, in bytes, serves all slots of the call.
        slotOffsets[i] = offset;
    }
    // The count only grows here: after a call with 3 streams, a call with 1 replaces slot 0 and
    // leaves slots 1 and 2 bound as before.
    if (count > slotCount)
        slotCount = count;
    if (index == -1)
        indexStream = -1;
    else
    {
        indexStream = index;
        // The length of the first stream, or 0 when that stream does not exist. Clearing the index
        // stream leaves this number alone.
        indexedVertexCount = ids && count > 0 && streams.Contains(ids[0]) ? streams[ids[0]].count : 0;
    }
}

void D3D9RenderDevice::SetStreamFrequency(int stream, int divider, int kind)
{
    // Instance data advances once per instance; indexed data per vertex.
    if (stream < 0 || stream >= StreamSlots)
        return;
    // Kind 2 with divider 3 moves on once every three instances, and a divider below 1 counts as
    // 1. Other kinds give 0, which in GL means one step per vertex.
    streamDivisors[stream] = kind == 2 ? (divider > 0 ? divider : 1) : 0;
}

// Deletes the GL buffers but keeps the entries, so the handles stay good and RestoreStreamObjects
// can make the buffers again from kind, count, element size and data. Deleting a mapped buffer
// also ends its mapping, hence the cleared flag.
void D3D9RenderDevice::ReleaseStreamObjects()
{
    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].buffer)
        {
            glDeleteBuffers(1, &streams[i].buffer);
            streams[i].buffer = 0;
            streams[i].mapped = false;
        }
}

// Makes the buffers that ReleaseStreamObjects deleted. Streams with static data are filled again
// from the caller's pointer; the others come back with undefined contents and must be written anew
// through LockStream.
void D3D9RenderDevice::RestoreStreamObjects()
{
    for (int i = 0; i < streams.Count(); ++i)
    {
        StreamEntry& s = streams[i];
        // Entries that still have a buffer are skipped, so a second call makes nothing twice.
        if (s.kind == 0 || s.buffer)
            continue;
        // CreateStream sets filled exactly when there is data, so this state means the entry was
        // changed elsewhere. It is reported and left without a buffer.
        if (s.data && !s.filled)
        {
            if (s.kind == 1)
            {
                LumenLog.Print(
                    "SERIOUS DX9 ERROR !!! INDEX BUFFER has static data pointer but has not proper flag id: %d\n", i);
                ShowMessageBox("There is serious problem with INDEX BUFFER, look at the log for details\n",
                               "DIRECTX9 ERROR", 0);
            }
            else
            {
                LumenLog.Print(
                    "SERIOUS DX9 ERROR !!! VERTEX BUFFER has static data pointer but has not proper flag id: %d\n", i);
                ShowMessageBox("There is serious problem with VERTEX BUFFER, look at the log for details\n",
                               "DIRECTX9 ERROR", 0);
            }
            continue;
        }
        const int bytes = s.count * s.elementSize;
        s.buffer = MakeBuffer(bytes, s.data, s.data == nullptr);
        if (!s.buffer)
        {
            LumenLog.Print(s.kind == 1 ? "WARNING ! Placing INDEX BUFFER into SYSTEMMEM id: %d\n"
                                       : "WARNING ! Placing VERTEX BUFFER into SYSTEMMEM id: %d\n",
                           i);
            // If this fails as well, the entry stays with buffer 0: LockStream then returns null
            // and ApplyDrawState binds no buffer for it.
            s.buffer = MakeBuffer(bytes, s.data, s.data == nullptr);
        }
    }
}

// ---------------------------------------------------------------- programs

bool D3D9RenderDevice::BuildProgram(int kind, char const* code, GLuint& program, ProgramInfo& info)
{
    // The results are reset before anything can fail, so a failed build leaves program 0 and
    // locations of -1. The versions start at 0 while the device's start at 1, which makes the
    // first draw upload the registers.
    program = 0;
    info = ProgramInfo{-1, 0, -1, 0, -1, 0, 0, 0, 0};
    if (!code)
        return false;
    // GLSL wants the version line before everything else, so the shader code must not bring its
    // own. The define tells the code which stage it is compiled for, so one text can hold both.
    char const* sources[3] = {"#version 450 compatibility\n",
                              kind == ShaderKindVertex ? "#define GH_VERTEX\n" : "#define GH_PIXEL\n", code};
    // Compiles and links a separable program in one call, as the pipeline needs. A compile error
    // usually still yields a program, only an unlinked one, so the link status below is checked
    // too.
    program = glCreateShaderProgramv(kind == ShaderKindVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 3, sources);
    if (!program)
        return false;
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        // At least one character, so that an empty log still has a buffer.
        std::string log(size_t(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        LumenLog.Print("%s\n", log.c_str());
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    char name[8];
    // Sampler uniforms start at unit 0, so without this each of them would read the first texture.
    // S0 to S7 get units 0 to 7; a name the shader does not use has location -1.
    for (int i = 0; i < PixelUnits; ++i)
    {
        std::snprintf(name, sizeof(name), "S%d", i);
        const GLint loc = glGetUniformLocation(program, name);
        if (loc >= 0)
            glProgramUniform1i(program, loc, i);
    }
    // VS0 to VS3 follow the pixel units, on units 8 to 11.
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(name, sizeof(name), "VS%d", i);
        const GLint loc = glGetUniformLocation(program, name);
        if (loc >= 0)
            glProgramUniform1i(program, loc, PixelUnits + i);
    }
    QueryArray(program, "VC", info.vc, info.vcCount);
    QueryArray(program, "PC", info.pc, info.pcCount);
    QueryArray(program, "PB", info.pb, info.pbCount);
    return true;
}

// Makes a vertex array with formats only; the buffers are attached by ApplyDrawState. The caller
// owns the result.
GLuint D3D9RenderDevice::BuildLayout(lumen::DeclElement const* elements, int count)
{
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    for (int i = 0; i < count; ++i)
    {
        const int location = lumen::AttributeLocation(elements[i]);
        // An element without an attribute location has no input to feed and is left out.
        if (location < 0)
            continue;
        glEnableVertexArrayAttrib(vao, GLuint(location));
        AttributeFormat(vao, GLuint(location), elements[i].Type, elements[i].Offset);
        // The binding index is the stream number, so slot i of SetStreams feeds the elements of
        // stream i.
        glVertexArrayAttribBinding(vao, GLuint(location), elements[i].Stream);
    }
    return vao;
}

void D3D9RenderDevice::LogLayout(lumen::DeclElement const* elements, int count)
{
    for (int i = 0; i < count; ++i)
        LumenLog.Print("[%d]: %d %d %s %s %d\n", i, elements[i].Stream, elements[i].Offset,
                       lumen::ElementTypeName(elements[i].Type), lumen::ElementUsageName(elements[i].Usage),
                       elements[i].UsageIndex);
    LumenLog.Print("END\n");
}

// Makes a vertex shader from a declaration list. Each call adds an entry, with no search for an
// equal one. After ReleaseShaders such an entry cannot be rebuilt by RestoreShaders, which logs it
// and goes on.
ShaderId D3D9RenderDevice::CreateVertexShaderFromDecl(char const* code, StreamElement const* elements)
{
    if (!deviceReady || !code || !elements)
        return -1;
    lumen::DeclElement decl[lumen::MaxDeclElements];
    int n = 0;
    // The list ends at the first element of type 0; elements beyond MaxDeclElements are ignored.
    for (; n < lumen::MaxDeclElements && elements[n].Type != 0; ++n)
    {
        const int sem = elements[n].Semantic;
        uint8_t usage = sem == 0   ? lumen::UsagePosition
                        : sem == 1 ? lumen::UsageNormal
                        : sem == 2 ? lumen::UsageTangent
                        : sem == 3 ? lumen::UsageColor
                                   : lumen::UsageTexCoord;
        // Texture coordinates count downwards from semantic 11: 11 is index 0, 10 is index 1 and 4
        // is index 7. Above 11 the result is negative and is set to 0 below.
        const int index = sem >= 4 ? 11 - sem : 0;
        decl[n] = lumen::DeclElement{elements[n].Stream, elements[n].Offset, elements[n].Type, usage,
                                     uint8_t(index >= 0 ? index : 0)};
    }
    VertexShaderEntry e{};
    if (!BuildProgram(ShaderKindVertex, code, e.program, e.info))
    {
        LumenLog.Print("FAILED to create vertex shader (%s)\n", "D3DERR_INVALIDCALL");
        return -1;
    }
    e.layout = BuildLayout(decl, n);
    e.elementCount = 0; // neither elements nor code are kept
    return vertexShaders.Add(e);
}

// Returns the handle of an equal shader if there is one, otherwise builds a new one. Vertex
// shaders are compared by layout and source, pixel shaders by source alone. A vertex call without
// code either makes a layout-only entry, from a single format, or finds an existing shader with
// the same layout.
ShaderId D3D9RenderDevice::CreateShader(int kind, char const* code, int const* formats, int formatCount, char const*)
{
    if (!deviceReady)
        return -1;
    MakePlatformGLContextCurrent(context);
    if (kind == ShaderKindVertex)
    {
        lumen::DeclElement decl[lumen::MaxDeclElements];
        int n = 0;
        if (code)
        {
            for (int i = 0; i < formatCount && formats; ++i)
                LumenLog.Print("OK adding DECL stream: %08x\n", unsigned(formats[i]));
            bool unknown[64] = {};
            // The flag array holds 64 formats, so later ones are not decoded.
            const int shown = formatCount < 64 ? formatCount : 64;
            n = formats ? lumen::DecodeStreamFormats(formats, shown, decl, 0, unknown) : 0;
            bool any = false;
            for (int i = 0; i < shown; ++i)
                if (unknown[i])
                {
                    LumenLog.Print("WARNING! UNKNOWN STREAM ( DECL stream: %08x ) \n", unsigned(formats[i]));
                    any = true;
                }
            if (any)
                LogLayout(decl, n);
        }
        else if (formatCount == 1 && formats)
        {
            // A single format without code gives an entry with a layout and program 0. Each call
            // adds a new one, and its nonzero format keeps it out of the search further down.
            n = lumen::DecodeFormatOnly(VertexFormat(formats[0]), decl);
            if (n == 0)
                return -1;
            VertexShaderEntry e{};
            e.layout = BuildLayout(decl, n);
            e.elementCount = n;
            std::memcpy(e.elements, decl, sizeof(decl[0]) * size_t(n));
            e.format = VertexFormat(formats[0]);
            const int id = vertexShaders.Add(e);
            LumenLog.Print("\nERROR!!!! FVF shader[%d]\n", id);
            return id;
        }
        else if (formats)
        {
            for (int i = 0; i < formatCount; ++i)
            {
                LumenLog.Print("\nWARNING! adding FVF Type: %08x\n", unsigned(formats[i]));
                // Each format adds its elements after those already in decl, with its position in
                // the list as the stream number.
                n = lumen::DecodeFvfStream(VertexFormat(formats[i]), i, decl, n);
            }
        }
        // Layout first, then source. Without code the source is not compared, so the first entry
        // with the same layout is the answer, whatever its program does.
        for (int i = 0; i < vertexShaders.Count(); ++i)
        {
            VertexShaderEntry const& v = vertexShaders[i];
            if (v.elementCount != n || v.format != 0 ||
                (n > 0 && std::memcmp(v.elements, decl, sizeof(decl[0]) * size_t(n)) != 0))
                continue;
            if (v.elementCount == 0 && !v.code)
                continue; // made from a declaration: nothing kept to compare
            if (code && !SameText(v.code, code))
                continue;
            LumenLog.Print("ShaderVertexCached[%d]\n", i);
            return i;
        }
        if (!code)
            return -1; // a shader needs code
        LumenLog.Print("Creating vertex shader( IDX: %d )\n", vertexShaders.Count());
        VertexShaderEntry e{};
        if (!BuildProgram(ShaderKindVertex, code, e.program, e.info))
        {
            LumenLog.Print("FAILED to create vertex shader (%s)\n", "D3DERR_INVALIDCALL");
            return -1;
        }
        // The layout is made only after the program has been built, so the failure return above
        // has no vertex array to delete.
        e.layout = BuildLayout(decl, n);
        e.elementCount = n;
        std::memcpy(e.elements, decl, sizeof(decl[0]) * size_t(n));
        // The copy serves the search for equal shaders and lets RestoreShaders compile again after
        // a reset.
        e.code = CopyText(code);
        return vertexShaders.Add(e);
    }
    if (kind == ShaderKindPixel)
    {
        if (!code)
            return -1;
        for (int i = 0; i < pixelShaders.Count(); ++i)
            if (SameText(pixelShaders[i].code, code))
            {
                LumenLog.Print("ShaderPixelCached[%d]\n", i);
                return i;
            }
        LumenLog.Print("Creating pixel shader( IDX: %d )\n", pixelShaders.Count());
        PixelShaderEntry e{};
        if (!BuildProgram(ShaderKindPixel, code, e.program, e.info))
        {
            LumenLog.Print("FAILED to create pixel shader (%s)\n", "D3DERR_INVALIDCALL");
            return -1;
        }
        e.code = CopyText(code);
        return pixelShaders.Add(e);
    }
    return -1;
}

// Gives 0 for an unknown handle and for a layout-only entry; glUseProgramStages takes 0 as an
// empty stage.
GLuint D3D9RenderDevice::ProgramOf(ShaderId id, int kind) const
{
    if (kind == ShaderKindVertex)
        return vertexShaders.Contains(id) ? vertexShaders[id].program : 0;
    return pixelShaders.Contains(id) ? pixelShaders[id].program : 0;
}

// Puts a shader's program into its pipeline stage; a handle not in the table empties the stage.
// The result is 0 in every case.
int32_t D3D9RenderDevice::SetShader(ShaderId id, int kind)
{
    if (kind != ShaderKindVertex && kind != ShaderKindPixel)
        return 0;
    const GLuint program = ProgramOf(id, kind);
    if (kind == ShaderKindVertex)
    {
        // Both values are compared because layout-only entries share program 0: switching between
        // two of them must still change the layout.
        if (program == boundVertexProgram && id == boundVertexShader)
            return 0;
        boundVertexShader = vertexShaders.Contains(id) ? id : -1;
        boundVertexProgram = program;
        // Unbinding the vertex shader leaves layoutShader alone, so later draws keep the last
        // valid layout.
        if (boundVertexShader >= 0)
            layoutShader = boundVertexShader;
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, program);
    }
    else
    {
        if (program == boundPixelProgram && id == boundPixelShader)
            return 0;
        boundPixelShader = pixelShaders.Contains(id) ? id : -1;
        boundPixelProgram = program;
        glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, program);
    }
    return 0;
}

// Empties both stages and clears the records of what is bound. The records must go together with
// the stages, or SetShader would take a shader for bound and return early. layoutShader is kept on
// purpose, as the draws of an effect pass need it.
void D3D9RenderDevice::ForgetBoundShaders()
{
    boundVertexShader = boundPixelShader = -1;
    boundVertexProgram = boundPixelProgram = 0;
    effectVertexProgram = effectPixelProgram = 0;
    effectVertexInfo = effectPixelInfo = nullptr;
    if (pipeline)
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, 0);
}

// ---------------------------------------------------------------- registers

int32_t D3D9RenderDevice::SetVertexShaderConstantF(int first, float const* data, int count)
{
    // A range that does not fit is refused whole: first 250 with count 6 ends exactly at 256 and
    // passes, count 7 writes nothing.
    if (!data || first < 0 || count < 0 || first + count > VertexRegisters)
        return -1;
    std::memcpy(vertexRegisters[first], data, sizeof(float) * 4 * size_t(count));
    // The new version marks the copy in every program as old; the upload waits for the next draw
    // that uses the program.
    ++vcVersion;
    return 0;
}

int32_t D3D9RenderDevice::SetPixelShaderConstantF(int first, float const* data, int count)
{
    if (!data || first < 0 || count < 0 || first + count > PixelRegisters)
        return -1;
    std::memcpy(pixelRegisters[first], data, sizeof(float) * 4 * size_t(count));
    ++pcVersion;
    return 0;
}

int32_t D3D9RenderDevice::SetPixelShaderConstantB(int first, int const* data, int count)
{
    if (!data || first < 0 || count < 0 || first + count > BoolRegisters)
        return -1;
    // One int per register, unlike the four floats of the other arrays; any nonzero value becomes
    // 1.
    for (int i = 0; i < count; ++i)
        boolRegisters[first + i] = data[i] ? 1 : 0;
    ++pbVersion;
    return 0;
}

// Each program remembers the versions it was last given, so a program unused for a while catches
// up in one upload. With vcVersion at 7 and the program at 5, the current array is sent once and 7
// is noted.
void D3D9RenderDevice::UploadRegisters(GLuint program, ProgramInfo& info)
{
    if (!program)
        return;
    if (info.vc >= 0 && info.vcVersion != vcVersion)
    {
        // The smaller of the two sizes is sent: a program with 20 active registers gets 20, and
        // one declaring 300 gets 256, so the shadow copy is not read past its end.
        glProgramUniform4fv(program, info.vc, info.vcCount < VertexRegisters ? info.vcCount : VertexRegisters,
                            vertexRegisters[0]);
        info.vcVersion = vcVersion;
    }
    if (info.pc >= 0 && info.pcVersion != pcVersion)
    {
        glProgramUniform4fv(program, info.pc, info.pcCount < PixelRegisters ? info.pcCount : PixelRegisters,
                            pixelRegisters[0]);
        info.pcVersion = pcVersion;
    }
    if (info.pb >= 0 && info.pbVersion != pbVersion)
    {
        glProgramUniform1iv(program, info.pb, info.pbCount < BoolRegisters ? info.pbCount : BoolRegisters,
                            boolRegisters);
        info.pbVersion = pbVersion;
    }
}

// The layout of the bound vertex shader gets the bound streams, and the
// bound programs get the registers written since their last draw.
void D3D9RenderDevice::ApplyDrawState()
{
    ApplyTargets();
    // Used when no vertex shader has been set yet or when its layout has been released.
    GLuint vao = defaultLayout;
    if (vertexShaders.Contains(layoutShader) && vertexShaders[layoutShader].layout)
        vao = vertexShaders[layoutShader].layout;
    glBindVertexArray(vao);
    // Buffers and divisors are stored in the vertex array, and each shader has its own, so the
    // slots are written again for each draw.
    for (int i = 0; i < slotCount; ++i)
    {
        const int id = slotStreams[i];
        // A slot whose stream is gone or is no vertex buffer gets buffer 0, so that the layout
        // does not keep the buffer of an earlier draw.
        if (streams.Contains(id) && streams[id].kind == 2 && streams[id].buffer)
            glVertexArrayVertexBuffer(vao, GLuint(i), streams[id].buffer, slotOffsets[i], streams[id].elementSize);
        else
            glVertexArrayVertexBuffer(vao, GLuint(i), 0, 0, 16);
        glVertexArrayBindingDivisor(vao, GLuint(i), GLuint(streamDivisors[i]));
    }
    // The index buffer is part of the vertex array as well and has to follow the layout.
    if (indexStream >= 0 && streams.Contains(indexStream) && streams[indexStream].kind == 1)
        glVertexArrayElementBuffer(vao, streams[indexStream].buffer);
    // Without any program the fixed function draws; a pipeline without
    // stages would draw nothing.
    const bool programs = effectVertexProgram || effectPixelProgram || boundVertexProgram || boundPixelProgram;
    glBindProgramPipeline(programs ? pipeline : 0);
    // An effect pass takes precedence: its programs get the registers, and shaders set by
    // SetShader are not looked at. A pass with only one stage has program 0 for the other, which
    // UploadRegisters skips.
    if (effectVertexProgram || effectPixelProgram)
    {
        // Effect passes read the shader registers too.
        if (effectVertexInfo)
            UploadRegisters(effectVertexProgram, *effectVertexInfo);
        if (effectPixelInfo)
            UploadRegisters(effectPixelProgram, *effectPixelInfo);
        return;
    }
    if (boundVertexShader >= 0 && vertexShaders.Contains(boundVertexShader))
        UploadRegisters(vertexShaders[boundVertexShader].program, vertexShaders[boundVertexShader].info);
    if (boundPixelShader >= 0 && pixelShaders.Contains(boundPixelShader))
        UploadRegisters(pixelShaders[boundPixelShader].program, pixelShaders[boundPixelShader].info);
}

// ---------------------------------------------------------------- release, restore

void D3D9RenderDevice::ReleaseShaders()
{
    // Deletes the GL objects but keeps elements and source text, so RestoreShaders can build them
    // again under the same handles.
    for (int i = 0; i < vertexShaders.Count(); ++i)
    {
        VertexShaderEntry& v = vertexShaders[i];
        if (v.program)
            glDeleteProgram(v.program);
        if (v.layout)
            glDeleteVertexArrays(1, &v.layout);
        v.program = v.layout = 0;
    }
    for (int i = 0; i < pixelShaders.Count(); ++i)
    {
        if (pixelShaders[i].program)
            glDeleteProgram(pixelShaders[i].program);
        pixelShaders[i].program = 0;
    }
    // GL keeps a deleted program alive while a pipeline still uses it, so the stages are emptied
    // too.
    ForgetBoundShaders();
}

void D3D9RenderDevice::RestoreShaders()
{
    for (int i = 0; i < vertexShaders.Count(); ++i)
    {
        VertexShaderEntry& v = vertexShaders[i];
        // Entries that still have an object are passed over, so calling this twice builds nothing
        // twice.
        if (v.program || v.layout)
            continue;
        // Without kept elements there is nothing to make a layout from, so the entry stays empty
        // and its handle draws with the default layout.
        if (v.elementCount == 0)
        {
            LumenLog.Print("ERROR: VertexShader[%d] does'nt have Decl[0]\n", i);
            continue;
        }
        v.layout = BuildLayout(v.elements, v.elementCount);
        // BuildProgram also sets the versions back to 0, so the new program gets all registers at
        // its first draw. Layout-only entries have no code and need just the layout.
        if (v.code && !BuildProgram(ShaderKindVertex, v.code, v.program, v.info))
            LumenLog.Print("FAILED to restore vertex shader (%s)\n", "D3DERR_INVALIDCALL");
    }
    for (int i = 0; i < pixelShaders.Count(); ++i)
    {
        PixelShaderEntry& p = pixelShaders[i];
        if (!p.program && p.code && !BuildProgram(ShaderKindPixel, p.code, p.program, p.info))
            LumenLog.Print("FAILED to restore pixel shader(id:%d) (%s)\n", i, "D3DERR_INVALIDCALL");
    }
}

// Goes further than ReleaseShaders: the tables themselves are emptied, so every shader handle
// given out before is void.
void D3D9RenderDevice::ResetStateCache()
{
    if (!context)
        return;
    // This has to come first, since it finds the GL objects through the tables; the source copies
    // must likewise be freed before the entries go.
    ReleaseShaders();
    for (int i = 0; i < vertexShaders.Count(); ++i)
        std::free(vertexShaders[i].code);
    for (int i = 0; i < pixelShaders.Count(); ++i)
        std::free(pixelShaders[i].code);
    vertexShaders.Free();
    pixelShaders.Free();
    // The tables hand out indices again, so an old value could point at an unrelated new shader.
    layoutShader = -1;
}

// ---------------------------------------------------------------- effects

// An effect of our effect format: each technique's passes are compiled once
// into separable programs; parameters are uniforms of their name. Handles:
// parameter p is p + 1, technique t is (t + 1) << 16.
class LumenEffect : public RenderEffect
{
public:
    // The programs of one pass, owned by the effect; 0 stands for a stage the pass does not have.
    struct Pass
    {
        GLuint vertex = 0, pixel = 0;
        D3D9RenderDevice::ProgramInfo vertexInfo{}, pixelInfo{};
    };

    explicit LumenEffect(D3D9RenderDevice* d) : device(d) {}
    ~LumenEffect() override
    {
        for (auto& technique : passes)
            for (Pass& p : technique)
            {
                if (p.vertex)
                    glDeleteProgram(p.vertex);
                if (p.pixel)
                    glDeleteProgram(p.pixel);
            }
    }

    // Parses the text and compiles each pass. It stops at the first failure; programs built until
    // then are already in passes, where the destructor finds and deletes them.
    bool Build(void const* text, int size)
    {
        std::string why;
        if (!source.Parse(text, size, &why))
        {
            LumenLog.Print("%s\n", why.c_str());
            return false;
        }
        passes.resize(source.Techniques.size());
        for (size_t t = 0; t < source.Techniques.size(); ++t)
        {
            auto const& technique = source.Techniques[t];
            // The vectors get their full size before passes are filled and are not resized later,
            // so the info pointers that BeginPass gives the device hold as long as the effect
            // lives.
            passes[t].resize(technique.Passes.size());
            for (size_t p = 0; p < technique.Passes.size(); ++p)
            {
                auto const& pass = technique.Passes[p];
                Pass& out = passes[t][p];
                if (pass.HasVertex &&
                    !device->BuildProgram(ShaderKindVertex, pass.VertexCode.c_str(), out.vertex, out.vertexInfo))
                    return false;
                if (pass.HasPixel &&
                    !device->BuildProgram(ShaderKindPixel, pass.PixelCode.c_str(), out.pixel, out.pixelInfo))
                    return false;
            }
        }
        return true;
    }

    // Technique 0 is 0x10000 and technique 2 is 0x30000; this keeps them apart from the small
    // parameter handles.
    static EffectHandle TechniqueHandle(size_t t) { return EffectHandle(t + 1) << 16; }
    bool TechniqueIndex(EffectHandle h, size_t& t) const
    {
        // Turns away parameter handles, which lie below 0x10000, and values with any of the low 16
        // bits set.
        if (h < (EffectHandle(1) << 16) || (h & 0xFFFF) != 0)
            return false;
        t = size_t(h >> 16) - 1;
        return t < source.Techniques.size();
    }

    // Adds one record per technique to the end of the list, without clearing it first.
    bool EnumerateTechniques(DynamicArray<EffectTechnique>* list) override
    {
        if (!list)
            return false;
        for (size_t t = 0; t < source.Techniques.size(); ++t)
        {
            auto const& technique = source.Techniques[t];
            EffectTechnique record;
            record.Name = technique.Name.c_str();
            record.PassCount = int32_t(technique.Passes.size());
            record.Handle = TechniqueHandle(t);
            LumenLog.Print("TECH DESC: %s, passes: %d\n", technique.Name.c_str(), record.PassCount);
            // PassCount gives the true number of passes, but only the first MaxPasses are
            // described, as the record has no room for more.
            for (size_t p = 0; p < technique.Passes.size() && p < size_t(EffectTechnique::MaxPasses); ++p)
            {
                auto const& pass = technique.Passes[p];
                EffectPass& out = record.Passes[p];
                out.Name = pass.Name.c_str();
                out.VertexCode = pass.HasVertex ? pass.VertexCode.c_str() : nullptr;
                out.PixelCode = pass.HasPixel ? pass.PixelCode.c_str() : nullptr;
            }
            list->Add(record);
        }
        return true;
    }

    EffectHandle FindParameter(char const* name) override
    {
        if (!name)
            return 0;
        // Names must match exactly, case included. Handles start at 1 so that 0 can mean not
        // found.
        for (size_t p = 0; p < source.Parameters.size(); ++p)
            if (source.Parameters[p].Name == name)
                return EffectHandle(p + 1);
        return 0;
    }

    int ReservedA() override { return 0; }

    // Works for techniques only; a parameter handle fails in TechniqueIndex. On failure out is not
    // touched.
    bool GetAnnotationString(EffectHandle handle, char const* annotation, String* out) override
    {
        size_t t = 0;
        if (!annotation || !out || !TechniqueIndex(handle, t))
            return false;
        EffectSourceAnnotation const* a = source.Techniques[t].FindAnnotation(annotation);
        if (!a || !a->IsString)
            return false;
        *out = a->Value.c_str();
        return true;
    }

    // Writes the value at once into the programs of every pass of every technique. Uniforms belong
    // to their program and keep their values, so this may come before SetTechnique and need not be
    // repeated for each pass.
    bool SetValue(EffectHandle handle, void const* data, int bytes) override
    {
        if (handle == 0 || handle > source.Parameters.size() || !data || bytes <= 0)
            return false;
        EffectSourceParameter const& parameter = source.Parameters[handle - 1];
        // The byte count decides how many elements are set; too few bytes for a single one fail
        // the call.
        const int elements = parameter.ElementsIn(bytes);
        if (elements <= 0)
            return false;
        for (auto& technique : passes)
            for (Pass& p : technique)
                for (GLuint program : {p.vertex, p.pixel})
                    if (program)
                        SetEffectUniform(program, parameter, data, elements);
        return true;
    }

    int ReservedB() override { return 0; }
    int ReservedC() override { return 0; }
    int ReservedD() override { return 0; }

    bool SetTechnique(EffectHandle technique) override
    {
        size_t t = 0;
        if (!TechniqueIndex(technique, t))
            return false;
        selected = t;
        return true;
    }

    // Returns the number of passes to run with BeginPass. Before a successful SetTechnique it is
    // 0, so a loop over the passes does nothing.
    int Begin() override
    {
        return selected < source.Techniques.size() ? int(source.Techniques[selected].Passes.size()) : 0;
    }

    bool BeginPass(int pass) override
    {
        if (selected >= passes.size() || pass < 0 || size_t(pass) >= passes[selected].size())
            return false;
        Pass& p = passes[selected][size_t(pass)];
        // This must come before the assignments below, because it clears those same fields and
        // both stages.
        device->ForgetBoundShaders();
        device->effectVertexProgram = p.vertex;
        device->effectPixelProgram = p.pixel;
        device->effectVertexInfo = &p.vertexInfo;
        device->effectPixelInfo = &p.pixelInfo;
        // A missing stage is set to 0. The vertex layout is still that of the vertex shader last
        // given to SetShader.
        glUseProgramStages(device->pipeline, GL_VERTEX_SHADER_BIT, p.vertex);
        glUseProgramStages(device->pipeline, GL_FRAGMENT_SHADER_BIT, p.pixel);
        return true;
    }

    bool EndPass() override
    {
        // Shaders bound before the pass do not come back; the caller has to call SetShader again
        // before drawing with them.
        device->ForgetBoundShaders();
        return true;
    }
    bool End() override { return true; }

private:
    D3D9RenderDevice* device;
    EffectSource source;
    // Indexed by technique and pass, in the same order as in source.
    std::vector<std::vector<Pass>> passes;
    // The largest size_t fails every range check, so it stands for no technique selected.
    size_t selected = size_t(-1);
};

// The caller owns the effect and gives it back through ReleaseEffect. The effect keeps a pointer
// to this device, which must outlive it.
RenderEffect* D3D9RenderDevice::CreateEffect(int, void const* text, int size)
{
    if (!deviceReady || !text || size <= 0)
    {
        LumenLog.Print("ERROR WHILE CREATING D3D EFFECT !!!!!\n");
        return nullptr;
    }
    MakePlatformGLContextCurrent(context);
    LumenEffect* effect = new LumenEffect(this);
    if (!effect->Build(text, size))
    {
        LumenLog.Print("ERROR WHILE CREATING D3D EFFECT !!!!!\n");
        delete effect;
        return nullptr;
    }
    return effect;
}

void D3D9RenderDevice::ReleaseEffect(RenderEffect* effect)
{
    // The device's info pointers may lead into this effect, so they are dropped before the delete.
    // The test does not ask whose pass is begun, so releasing another effect also unbinds the
    // current one.
    if (effect && (effectVertexProgram || effectPixelProgram))
        ForgetBoundShaders(); // its programs may be the ones bound
    delete effect;
}

void D3D9RenderDevice::ReleaseEffectTechniques(DynamicArray<EffectTechnique>* list)
{
    if (list)
        list->Clear();
}

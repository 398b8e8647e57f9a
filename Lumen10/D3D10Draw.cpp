// D3D10RenderDevice: viewport and scissor, clears, drawing with the debug
// tint, and occlusion queries kept as pairs.
#include "Lumen10/D3D10RenderDevice.h"
#include "Lumen10/GL.h"
#include "Lumen10/Lumen10Log.h"

namespace Lumen10
{

namespace
{

// Limits how far the query table grows; once it is full, an id can still be handed out if an
// earlier one was released.
constexpr int MaxQuerySlots = 4096;

// Alpha sits in the top byte but goes out last, in the red, green, blue, alpha order GL expects:
// 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void ArgbToFloats(uint32_t argb, float out[4])
{
    out[0] = static_cast<float>((argb >> 16) & 0xFF) * (1.0f / 255.0f);
    out[1] = static_cast<float>((argb >> 8) & 0xFF) * (1.0f / 255.0f);
    out[2] = static_cast<float>(argb & 0xFF) * (1.0f / 255.0f);
    out[3] = static_cast<float>((argb >> 24) & 0xFF) * (1.0f / 255.0f);
}

} // namespace

// ---------------------------------------------------------------- viewport, scissor

bool D3D10RenderDevice::SetViewport(int x, int y, int width, int height, float minZ, float maxZ)
{
    if (!context)
        return true;
    if (maxZ > 1.0f)
        maxZ = 1.0f;
    glViewportIndexedf(0, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                       static_cast<float>(height));
    glDepthRangeIndexed(0, minZ, maxZ);
    // OpenGL refuses a negative size and keeps the old rectangle; clear the
    // error so that it does not surface elsewhere.
    glGetError();
    return true;
}

bool D3D10RenderDevice::SetScissorRect(int left, int top, int right, int bottom)
{
    if (!context)
        return true;
    // A negative size would be refused by GL and leave the old scissor in force. Clamped to zero
    // it gives an empty rectangle instead: left 200 and right 150 make w -50, so nothing passes.
    int w = right - left, h = bottom - top;
    glScissorIndexed(0, left, top, w > 0 ? w : 0, h > 0 ? h : 0);
    return true;
}

// ---------------------------------------------------------------- clears
// Clears ignore the scissor rectangle and the write masks, so both are
// lifted for the clear and the cached states are applied again afterwards.

bool D3D10RenderDevice::ClearDepthStencil(float depth)
{
    if (!deviceCreated || currentDepth.IsNone())
        return true;
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearNamedFramebufferfi(drawFramebuffer, GL_DEPTH_STENCIL, 0, depth, 0);
    // The masks and scissor test were changed behind the state cache. -1 stands for no bound
    // state, so the old indices cannot be mistaken for what GL now holds.
    boundDepthStencil = boundRaster = -1;
    return true;
}

bool D3D10RenderDevice::ClearStencil()
{
    if (!deviceCreated || currentDepth.IsNone())
        return true;
    glDisable(GL_SCISSOR_TEST);
    // The depth mask stays as it is, because this clear writes stencil only.
    glStencilMask(0xFF);
    GLint zero = 0;
    glClearNamedFramebufferiv(drawFramebuffer, GL_STENCIL, 0, &zero);
    boundDepthStencil = boundRaster = -1;
    return true;
}

bool D3D10RenderDevice::ClearColor(uint32_t argb)
{
    if (!deviceCreated || currentTargets[0].IsNone())
        return true;
    float color[4];
    ArgbToFloats(argb, color);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(drawFramebuffer, GL_COLOR, 0, color);
    // The colour mask belongs with the blend state and the scissor test with the rasterizer, so
    // these two are invalidated and the depth-stencil index stays valid.
    boundBlend = boundRaster = -1;
    return true;
}

bool D3D10RenderDevice::Clear(uint32_t argb, float depth, bool stencil)
{
    // ClearColor checks for its own target, so a missing colour target does not stop the depth
    // clear below, and a missing depth target does not stop the colour clear.
    ClearColor(argb);
    if (!deviceCreated || currentDepth.IsNone())
        return true;
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    // Depth and stencil share one buffer; without the flag only the depth part is written and the
    // stencil values survive.
    if (stencil)
    {
        glStencilMask(0xFF);
        glClearNamedFramebufferfi(drawFramebuffer, GL_DEPTH_STENCIL, 0, depth, 0);
    }
    else
        glClearNamedFramebufferfv(drawFramebuffer, GL_DEPTH, 0, &depth);
    boundDepthStencil = boundRaster = -1;
    return true;
}

// ---------------------------------------------------------------- drawing

void D3D10RenderDevice::SetDrawDebugMode(bool on)
{
    drawDebug = on;
}

// Here n counts primitives, not vertices. The two unnamed parameters, the vertex range, are not
// needed by the GL calls used.
void D3D10RenderDevice::Draw(int kind, int start, int n, int, int, int baseVertex)
{
    if (drawDebug)
    {
        float tint[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float f = static_cast<float>(n);
        // The hue shows the size band and the brightness rises from at least 0.5 towards 1 within
        // it: 150 primitives give red 0.75, 400 give orange (0.9, 0.45), 800 give yellow (0.9,
        // 0.9) and 8000 give green 0.75. From 16000 on the colour is a fixed cyan.
        if (n < 300)
            tint[0] = f * 0.0016666667f + 0.5f;
        else if (n < 500)
        {
            tint[0] = f * 0.001f + 0.5f;
            tint[1] = tint[0] * 0.5f;
        }
        else if (n < 1000)
        {
            tint[0] = f * 0.0005f + 0.5f;
            tint[1] = tint[0];
        }
        else if (n < 16000)
            tint[1] = f * 0.00003125f + 0.5f;
        else
        {
            tint[1] = 0.75f;
            tint[2] = 0.75f;
        }
        // Must come before UploadConstants, or this draw would show the tint of an earlier one.
        SetPixelShaderConstantF(30, tint, 1);
    }
    // A stage can be filled by a shader set through the device or by an effect pass. Shader index
    // 0 is valid, hence the >= 0 test, while program name 0 means none.
    bool vertexBound = boundVertexShader >= 0 || passVertexProgram;
    bool pixelBound = boundPixelShader >= 0 || passPixelProgram;
    if (!vertexBound || !pixelBound || !deviceCreated)
    {
        Lumen10Log.Print("Invalid draw\n");
        return;
    }
    // Indexed by kind. The entry for kind 3 only keeps the later ones in place, since the switch
    // returns before it is used.
    static GLenum const Topologies[6] = {GL_POINTS, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                         GL_TRIANGLES, GL_LINES, GL_LINE_STRIP};
    if (kind < 0 || kind > 5)
        return;
    currentKind = kind;
    framePrimitives += n;
    frameDrawCalls += 1;
    UploadConstants();

    int count = 0;
    // Turns primitives into vertices or indices: 10 separate triangles need 30, 10 separate lines
    // need 20, and a line strip of 10 segments needs 11.
    switch (kind)
    {
    case 0: count = n; break;
    case 1: count = 3 * n; break;
    case 2: count = 2 * n; break;
    case 3: return; // fans are not drawn
    case 4: count = 2 * n; break;
    case 5: count = n + 1; break;
    }
    if (count <= 0)
        return;
    ApplyVertexInputs();
    GLenum mode = Topologies[kind];
    // Without a usable index buffer the draw falls back to plain vertices; start is then the first
    // vertex rather than the first index, and baseVertex and instancing play no part.
    if (indexed && indexStream >= 0 && indexStream < streams.Count() && streams[indexStream].Buffer)
    {
        DeviceStream const& s = streams[indexStream];
        // With an index buffer bound, GL reads this pointer as a byte offset into it: start 300
        // with 2-byte indices gives 600.
        void const* first = reinterpret_cast<void const*>(static_cast<uintptr_t>(start) *
                                                          static_cast<uintptr_t>(s.ElementSize));
        if (instancing && instanceCount != 0)
            glDrawElementsInstancedBaseVertex(mode, count, s.IndexType, first, instanceCount, baseVertex);
        else
            glDrawElementsBaseVertex(mode, count, s.IndexType, first, baseVertex);
    }
    else
        glDrawArrays(mode, start, count);
}

// ---------------------------------------------------------------- occlusion queries

bool D3D10RenderDevice::MakeQueryPair(QueryPair*& pair)
{
    // An existing pair object is kept and only gets new GL queries, so the caller's pointer stays
    // valid.
    if (!pair)
        pair = new QueryPair();
    glCreateQueries(GL_SAMPLES_PASSED, 2, pair->Query);
    pair->State[0] = pair->State[1] = 0;
    return pair->Query[0] && pair->Query[1];
}

void D3D10RenderDevice::DestroyQueryPair(QueryPair*& pair)
{
    if (!pair)
        return;
    // GL names can only be deleted while there is a context; without one they are just forgotten.
    // The pair object itself stays allocated, and ReleaseOcclusionQuery deletes it.
    if (context)
        glDeleteQueries(2, pair->Query);
    pair->Query[0] = pair->Query[1] = 0;
    pair->State[0] = pair->State[1] = 0;
}

QueryId D3D10RenderDevice::CreateOcclusionQuery(int kind)
{
    if (queries.Count() >= MaxQuerySlots && freeQueryIds.Empty())
    {
        Lumen10Log.Print("!!!!!! LUMEN10 ERROR - NO SPACE FOR OCCLUSION QUERY, Queries: %d\n", queries.Count());
        return -1;
    }
    if (kind != 1 || !context)
        return -1;
    // A released slot is used again before the table grows; a negative id means none was free.
    QueryId id = freeQueryIds.Take();
    if (id < 0)
        id = queries.Add(nullptr);
    QueryPair* pair = nullptr;
    MakeQueryPair(pair);
    queries[id] = pair;
    return id;
}

void D3D10RenderDevice::ReleaseOcclusionQuery(QueryId id)
{
    // A released slot holds null, so releasing an id twice stops here and cannot put it on the
    // free list twice.
    if (id < 0 || id >= queries.Count() || !queries[id])
        return;
    DestroyQueryPair(queries[id]);
    delete queries[id];
    queries[id] = nullptr;
    freeQueryIds.Release(id);
}

int D3D10RenderDevice::BeginOcclusionQuery(QueryId id)
{
    if (id < 0 || id >= queries.Count() || !queries[id])
        return 1;
    QueryPair& pair = *queries[id];
    // Each query goes from idle (0) to begun (1) to ended (2), and back to idle when its result is
    // read. Having two lets a new count start while the other still awaits its result; if neither
    // is idle, nothing begins and 1 is returned.
    for (int i = 0; i < 2; ++i)
        if (pair.State[i] == 0)
        {
            pair.State[i] = 1;
            glBeginQuery(GL_SAMPLES_PASSED, pair.Query[i]);
            ++FrameQueries;
            return 0;
        }
    return 1;
}

int D3D10RenderDevice::EndOcclusionQuery(QueryId id)
{
    if (id < 0 || id >= queries.Count() || !queries[id])
        return 1;
    QueryPair& pair = *queries[id];
    // glEndQuery takes only the target, not a query name, so the state is what tells which of the
    // two was running.
    for (int i = 0; i < 2; ++i)
        if (pair.State[i] == 1)
        {
            pair.State[i] = 2;
            glEndQuery(GL_SAMPLES_PASSED);
            return 0;
        }
    return 1;
}

int D3D10RenderDevice::GetOcclusionQueryResult(QueryId id, unsigned* pixels, int)
{
    if (id < 0 || id >= queries.Count() || !queries[id])
        return 1;
    QueryPair& pair = *queries[id];
    bool read = false;
    unsigned last = 0;
    // Reads the slots in order and stops at the first without a finished result. If both are
    // ready, both become idle and the second one's count is reported: 120 then 45 gives 45.
    for (int i = 0; i < 2; ++i)
    {
        if (pair.State[i] != 2)
            break;
        GLint available = 0;
        // Asking first keeps the call from blocking, since fetching the result of an unfinished
        // query waits for the GPU.
        glGetQueryObjectiv(pair.Query[i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
        {
            // Not ready: let the work reach the driver, as a data request
            // without the no-flush flag does.
            glFlush();
            break;
        }
        GLuint64 count = 0;
        glGetQueryObjectui64v(pair.Query[i], GL_QUERY_RESULT, &count);
        last = static_cast<unsigned>(count & 0xFFFFFFFFu);
        pair.State[i] = 0;
        read = true;
    }
    // No result yet: the caller's value is left untouched and the call can be repeated later.
    if (!read)
        return 1;
    if (pixels)
        *pixels = last;
    // Counted once per successful read, on the reported value only, even when two results were
    // collected.
    if (last == 0)
        ++FrameOccluded;
    return 0;
}

} // namespace Lumen10

// D3D9RenderDevice: construction, Init with the capability log and the
// hardware class, the mode table, SetMode with the release and restore of
// every device object, the frame bracket, gamma, screenshots, observers and
// the small getters.
#include "Lumen/D3D9RenderDevice.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/VyxSystem.h"
#include "Lumen/LumenLog.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"

namespace
{
// A plain function wrapper, so that Init can hand GraphicsDevice's rule to lumen::BuildModeTable
// as the filter for its mode list.
bool AcceptableResolution(unsigned width, unsigned height)
{
    return GraphicsDevice::IsResolutionAcceptable(width, height);
}

// The pointers are tested from the outside in, so a mode set before the engine, its graphics
// device or its material system exists gives false. FinishReset uses the answer only to choose its
// log lines.
bool MaterialSystemExists()
{
    return GEngine && GEngine->graphics && GEngine->graphics->materials;
}

// Splits 0xAARRGGBB into the four floats GL wants: 0x80FF0000 becomes red 1.0, green 0, blue 0,
// alpha 128/255, about 0.5. It only sets the clear colour; the caller still has to clear.
void ClearColorOf(uint32_t argb)
{
    glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                 float(argb >> 24) / 255.0f);
}
} // namespace

D3D9RenderDevice::D3D9RenderDevice()
{
    for (int i = 0; i < StreamSlots; ++i)
        slotStreams[i] = -1;
    for (StageCache& s : stages)
    {
        s.textureId = -1;
        std::memset(s.bytes, 0, sizeof(s.bytes));
    }
    // An empty entry takes the first place in the table before a texture can be added. In
    // colorTargets and depthTarget the value 0 stands for the default target.
    TextureEntry empty{};
    textures.Add(empty);
    viewMatrix.SetIdentity();
    WorldMatrix.SetIdentity();
}

D3D9RenderDevice::~D3D9RenderDevice()
{
    // The ramp goes out while the window and the device flags still stand: after Close deviceReady
    // is false, and SetGamma would leave out its first, altered write.
    SetGamma(0.5f, 1.0f, 0.5f);
    // Close comes before the lists are freed, because it releases GL objects whose names are held
    // in them.
    Close();
    textures.Free();
    freeTextureIds.Clear();
    restoreList.Free();
    streams.Free();
    vertexShaders.Free();
    pixelShaders.Free();
    queries.Free();
    freeQueryIds.Clear();
    observers.Free();
}

bool D3D9RenderDevice::EditorMode() const
{
    return GEngine && GEngine->IsEditorMode();
}

bool D3D9RenderDevice::IsFullscreen()
{
    return fullscreen;
}

// ---------------------------------------------------------------- Init, Close

bool D3D9RenderDevice::Init(WindowHandle handle)
{
    window = handle;
    // Drops whatever an earlier Init left, so a second call starts without a context. On the first
    // call there is none and only the flags are cleared.
    Close();
    char const* error = nullptr;
    // The compatibility profile is needed because SetDefaultStates uses fixed-function calls such
    // as glTexEnv, glAlphaFunc and glMatrixMode. The GL queries below count on the new context
    // being current already, as nothing here makes it so.
    if (!window || !(context = CreatePlatformGLContext(window, GLProfile::Compatibility, &error)))
    {
        Close();
        return false;
    }
    // Close shuts DevIL down and clears this flag, so the library is started again by each Init
    // that gets this far.
    if (!devilReady)
    {
        ilInit();
        iluInit();
        // Images load in their files' row order and are flipped, once
        // checked, so that row 0 of each texture is the top.
        ilDisable(IL_ORIGIN_SET);
        devilReady = true;
    }

    char const* renderer = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    char const* vendor = reinterpret_cast<char const*>(glGetString(GL_VENDOR));
    char const* version = reinterpret_cast<char const*>(glGetString(GL_VERSION));
    // Parts the driver's text does not give stay 0: "4.6.0 Mesa" gives 4, 6, 0 and "4.5
    // (Compatibility)" gives 4, 5, 0. The scan reads three numbers, so the fourth is 0 in the log.
    int v[4] = {};
    if (version)
        std::sscanf(version, "%d.%d.%d", &v[0], &v[1], &v[2]);
    LumenLog.Print("Driver: %s\n", vendor ? vendor : "");
    LumenLog.Print("Description: %s\n", renderer ? renderer : "");
    LumenLog.Print("Version: %d.%d.%d.%d\n", v[0], v[1], v[2], v[3]);
    vendorId = PlatformGLVendorId(vendor);
    deviceId = 0;
    // glGetString returns null when the context cannot answer. The log lines above put an empty
    // text in place of null, so the failure can wait until they are written.
    if (!renderer)
    {
        Close();
        return false;
    }

    // Shader model of a 4.5 context: vertex and pixel programs of 3.0 and
    // beyond; transform and lighting always in hardware.
    const int vs = 30, ps = 30;
    GLint maxSize = 0, units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    maxTextureSize = maxSize;
    // Held between 1 and PixelUnits, since SetDefaultStates walks the combiners and texture units
    // by this count. The log below prints the driver's own number, which may be larger.
    blendStages = units < 1 ? 1 : units > PixelUnits ? PixelUnits : units;
    LumenLog.Print("Successfully opened DirectX 9.0 Renderer\n");
    LumenLog.Print("MaxTextureSize: %dx%d\n", maxSize, maxSize);
    LumenLog.Print("VertexShaderVersion: %d.%d\n", vs / 10, vs % 10);
    LumenLog.Print("PixelShaderVersion: %d.%d\n", ps / 10, ps % 10);
    LumenLog.Print("MaxTextureBlendStages: %d\n", units);
    LumenLog.Print("MaxSimultaneousTextures: %d\n", units);

    bool enforced = false;
    // Without an engine the override is 0. HardwareClass reports through enforced whether the
    // override decided the class, which here only adds a prefix to the log line.
    const int32_t override = GEngine ? GEngine->hardwareClass : 0;
    HWClass = lumen::HardwareClass(vs, ps, override, &enforced);
    if (enforced)
        LumenLog.Print("HWClass enforced by command line param ");
    LumenLog.Print("HWClass: %s", lumen::HardwareClassName(HWClass));

    Caps |= CAPS_VOLUME_NONPOW2;
    LumenLog.Print("3D Textures NONPOW2 supported!\n");
    // Projected texture coordinates work with every texture stage: the
    // stages are sampled by shaders.
    Caps |= CAPS_PROJECTED_BUMPENV;

    // Stays false when the platform gives no desktop mode. Init then still logs the capabilities
    // and the mode table, and fails only at its end.
    bool ok = false;
    if (GetPlatformDesktopMode(desktop))
    {
        LumenLog.Print("Desktop Mode: %dx%d @ %d\n", desktop.Width, desktop.Height, desktop.RefreshRate);
        ok = true;
    }
    // The choice rests on the renderer text alone, with case respected: without the word "NVIDIA"
    // in it the else branch is taken, whatever the vendor text says.
    if (renderer && std::strstr(renderer, "NVIDIA"))
    {
        Caps |= CAPS_HW_SHADOW_DEPTH;
        LumenLog.Print("NVIDIA hardware shadow depth textures supported\n");
    }
    else
        LumenLog.Print("No shadow depth texture(prob. ATI) using R32F !\n");

    // These figures go to the log and steer nothing. They start at 0 so that a query the driver
    // refuses logs 0. The primitive count is the index limit in whole triangles: 1048576 indices
    // give 349525.
    GLint maxVertices = 0, maxIndices = 0, maxStride = 0, maxUniforms = 0;
    glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &maxVertices);
    glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &maxIndices);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &maxStride);
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &maxUniforms);
    LumenLog.Print("Caps::MaxPrimitiveCount[%d]\n", maxIndices / 3);
    LumenLog.Print("Caps::MaxVertexIndex[%d]\n", maxVertices);
    LumenLog.Print("Caps::MaxStreamStride[%d]\n", maxStride);
    LumenLog.Print("Caps::MaxVertexShaderConst[%d]\n", maxUniforms);
    // The four instruction figures from here on are fixed numbers, not asked of the driver.
    LumenLog.Print("Caps::MaxVShaderInstructionsExecuted[%d]\n", 65535);
    LumenLog.Print("Caps::MaxPShaderInstructionsExecuted[%d]\n", 65535);
    LumenLog.Print("Caps::MaxVertexShader30InstructionSlots[%d]\n", 32768);
    LumenLog.Print("Caps::MaxPixelShader30InstructionSlots[%d]\n", 32768);

    // The driver reports no memory sizes: a shared-memory adapter may use
    // half of the system's memory.
    struct sysinfo info;
    // 256 MB (268435456 bytes) stands if sysinfo fails.
    textureMemory = 256u << 20;
    if (sysinfo(&info) == 0)
    {
        // Reckoned in 64 bits, as totalram counts units of mem_unit bytes. The cap of 0xFFF00000
        // (4095 MB) keeps the result within the 32-bit textureMemory: 4 GB of memory gives 2048
        // MB, while 16 GB would give 8192 MB and is cut to 4095.
        uint64_t half = uint64_t(info.totalram) * info.mem_unit / 2;
        if (half > 0xFFF00000ull)
            half = 0xFFF00000ull;
        textureMemory = unsigned(half);
    }

    PlatformDisplayMode listed[256];
    const int listedCount = GetPlatformDisplayModes(listed, 256);
    // Fills Modes and ModeCount with the listed modes that pass the filter. SetMode looks its
    // sizes up here and takes the last refresh rate of an entry.
    lumen::BuildModeTable(listed, listedCount, AcceptableResolution, Modes, ModeCount);
    for (int i = 0; i < ModeCount; ++i)
    {
        LumenLog.Print("mode[%02d]: %dx%d @ ", i, Modes[i].Width, Modes[i].Height);
        for (int r = 0; r < Modes[i].RefreshCount; ++r)
            LumenLog.Print("%d ", Modes[i].RefreshRates[r]);
        LumenLog.Print("\n");
    }
    if (!ok)
    {
        Close();
        return false;
    }
    // From here SetMode may run. There is no back buffer yet: deviceReady, which guards drawing,
    // is set only once SetMode has made one.
    apiReady = true;
    return true;
}

// Undoes Init and SetMode from any stage they reached: each object is tested before it is deleted,
// so a half-finished Init and a second call both pass through.
void D3D9RenderDevice::Close()
{
    if (context)
    {
        // The names deleted below belong to this context, and another one may be current when
        // Close is called.
        MakePlatformGLContextCurrent(context);
        if (deviceReady)
        {
            LumenLog.Print("ResTex: %d, Textures: %d, \n", restoreList.Count(), textures.Count());
            LumenLog.Print("Closing DirectX 9 Render Device\n");
            LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
        }
        // Runs even when deviceReady is false, because a failed mode switch leaves the context and
        // objects outside the back buffer alive.
        ReleaseAll();
        ResetStateCache();
        DestroyBackBuffer();
        for (GLuint& s : samplers)
            if (s)
                glDeleteSamplers(1, &s), s = 0;
        if (frameBuffer)
            glDeleteFramebuffers(1, &frameBuffer);
        if (copyBuffer)
            glDeleteFramebuffers(1, &copyBuffer);
        if (pipeline)
            glDeleteProgramPipelines(1, &pipeline);
        if (defaultLayout)
            glDeleteVertexArrays(1, &defaultLayout);
        // SetMode tests frameBuffer to decide whether to make this whole group, samplers included,
        // so the names must go back to 0 together.
        frameBuffer = copyBuffer = pipeline = defaultLayout = 0;
        if (fullscreen)
            SetPlatformWindowFullscreen(window, false, 0, 0);
        // Last of the GL steps, since every delete above needs a living context.
        DestroyPlatformGLContext(context);
        context = nullptr;
    }
    if (devilReady)
    {
        ilShutDown();
        devilReady = false;
    }
    deviceReady = false;
    apiReady = false;
}

// ---------------------------------------------------------------- modes

bool D3D9RenderDevice::CreateBackBuffer(int width, int height)
{
    // Storage made with glTextureStorage2D cannot change its size, so a new size means a new pair
    // of textures.
    DestroyBackBuffer();
    glCreateTextures(GL_TEXTURE_2D, 1, &backColor);
    glTextureStorage2D(backColor, 1, GL_RGBA8, width, height);
    glCreateTextures(GL_TEXTURE_2D, 1, &backDepth);
    glTextureStorage2D(backDepth, 1, GL_DEPTH24_STENCIL8, width, height);
    // One test covers both textures: if either fails, neither is kept. backWidth and backHeight
    // are written only on success.
    if (glGetError() != GL_NO_ERROR)
    {
        DestroyBackBuffer();
        return false;
    }
    backWidth = width;
    backHeight = height;
    return true;
}

// The names return to 0, so a second call does nothing. The recorded size stays as it was, and
// users of the back buffer go by deviceReady instead.
void D3D9RenderDevice::DestroyBackBuffer()
{
    if (backColor)
        glDeleteTextures(1, &backColor);
    if (backDepth)
        glDeleteTextures(1, &backDepth);
    backColor = backDepth = 0;
}

// Settles the size, releases the size-dependent objects, switches the window, makes the back
// buffer and restores everything. A return before the release leaves the old mode working; a
// failure to make the back buffer leaves the device unready with the size kept for a retry. The
// last parameter is ignored.
bool D3D9RenderDevice::SetMode(int width, int height, bool full, int)
{
    if (!apiReady || !context)
        return false;
    MakePlatformGLContextCurrent(context);
    // Only the log line at the end uses this; the window is switched by width and height alone.
    int refresh = 0;
    // Outside the editor a windowed size must be in the mode table too: an unlisted 1000x700
    // window becomes 640x480, just as in full screen.
    if (full || !EditorMode())
    {
        if (width == 0 || height == 0)
        {
            LumenLog.Print("SetMode(): invalid W,H passed (%d,%d) for fullscreen\n", width, height);
            return false;
        }
        // The search runs to the end, so of several entries with the same size the last one
        // counts.
        int found = -1;
        for (int i = 0; i < ModeCount; ++i)
            if (Modes[i].Width == width && Modes[i].Height == height)
                found = i;
        if (found >= 0)
            refresh = Modes[found].RefreshRates[Modes[found].RefreshCount - 1];
        else
        {
            LumenLog.Print("WARNING: fullscreen mode (%d,%d) INVALID, falling back to safe mode\n", width, height);
            width = 640;
            height = 480;
        }
    }
    else
    {
        // In the editor the back buffer is as large as the desktop, so views of different sizes
        // can share it without a reset. Present then copies only the part a view covers.
        width = desktop.Width > 0 ? desktop.Width : width;
        height = desktop.Height > 0 ? desktop.Height : height;
    }
    if (width <= 0 || height <= 0)
        return false;

    if (full)
        LumenLog.Print("SWITCHING TO FULLSCREN\n");
    // On the first SetMode there is nothing to release. Later ones release while deviceReady is
    // still true, because ReleaseDeviceObjects returns at once without it.
    if (deviceReady)
    {
        LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
        ReleaseDeviceObjects();
        LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
        LumenLog.Print("Reset device\n");
    }
    else
        LumenLog.Print("Create device\n");

    // These objects do not depend on the size and live through mode switches until Close.
    // frameBuffer being 0 stands for the whole group being absent.
    if (!frameBuffer)
    {
        glCreateFramebuffers(1, &frameBuffer);
        glCreateFramebuffers(1, &copyBuffer);
        glCreateProgramPipelines(1, &pipeline);
        glCreateVertexArrays(1, &defaultLayout);
        for (int i = 0; i < UnitCount; ++i)
            glCreateSamplers(1, &samplers[i]);
    }
    if (full)
        SetPlatformWindowFullscreen(window, true, width, height);
    else
    {
        if (fullscreen)
            SetPlatformWindowFullscreen(window, false, 0, 0);
        if (!EditorMode())
            SetPlatformWindowSize(window, width, height);
    }
    // Recorded before the back buffer is tried: the window has already switched, and Lock must
    // know its state even if the next step fails.
    fullscreen = full;
    if (full)
    {
        // The back buffer takes the size the full-screen window came out
        // at: a display that cannot switch to the mode keeps its own, and
        // a back buffer of the mode's size would fill only part of it.
        int w = 0, h = 0;
        GetPlatformGLDrawableSize(window, w, h);
        if (w > 0 && h > 0)
            width = w, height = h;
    }
    if (!frameBuffer || !CreateBackBuffer(width, height))
    {
        // The objects stay released; the next SetMode or Lock tries again.
        deviceReady = false;
        // Lock may retry only if the framebuffer exists, as it makes just the back buffer. Without
        // one, SetMode has to be called again.
        resetPending = frameBuffer != 0;
        pendingWidth = width;
        pendingHeight = height;
        return false;
    }
    // Set before FinishReset, so that observers told of the new device can already call methods
    // that refuse to work without it.
    deviceReady = true;
    resetPending = false;
    // An interval of 0 makes buffer swaps not wait for the display's refresh.
    SetPlatformGLSwapInterval(0);
    LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
    FinishReset(true);
    LumenLog.Print("SetMode: %d,%d@%dHz (%s) (fmt:%d, req:%d)", width, height, refresh,
                   full ? "Fullscreen" : "Windowed", 21, 21);
    LumenLog.Print("\n");
    RestoreDefaultTargets();
    // Observers hear twice: DeviceEventCreated from FinishReset, before textures and shaders are
    // back, and DeviceEventRestored here, once the default targets are set again too.
    NotifyObservers(DeviceEventRestored);
    LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
    return true;
}

// The device objects come back after the back buffer was made again.
void D3D9RenderDevice::FinishReset(bool logMemory)
{
    NotifyObservers(DeviceEventCreated);
    // SetMode passes true and Lock's retry false. The retry writes these lines even without a
    // material system, with no line break and no memory figures.
    if (MaterialSystemExists() || !logMemory)
        LumenLog.Print(logMemory ? "Reloading texture data.....\n" : "Reloading texture data.....");
    RestoreDeviceObjects();
    if (MaterialSystemExists() || !logMemory)
        LumenLog.Print(logMemory ? "Freeing texture data.....\n" : "Freeing texture data.....");
    if (logMemory)
        LumenLog.Print("Available texmem %d MB\n", int(FreeTextureMegabytes()));
}

// ---------------------------------------------------------------- release and restore

void D3D9RenderDevice::ReleaseDeviceObjects()
{
    // Makes a repeated release harmless to the lists: callers clear deviceReady after a release,
    // and this test then stops a second one.
    if (!deviceReady)
        return;
    LumenLog.Print("------------------- RELEASE DEVICE -------------------------\n");
    ResetTextureStages();
    ReleaseStreamObjects();
    for (int i = 0; i < restoreList.Count(); ++i)
    {
        const int id = restoreList[i];
        // The restore list holds ids, and a texture may have left the table since its id was
        // entered.
        if (!textures.Contains(id))
            continue;
        TextureEntry& e = textures[id];
        if (!e.object)
            continue;
        // Records may be gone by now (Close at shut-down): use the entry.
        const uint8_t kind = e.kind;
        // RestoreDeviceObjects makes these same four kinds again through CreateTarget. The two
        // lists must match, or a target released here would not come back there.
        const bool target = kind == 19 || kind == 20 || kind == 21 || kind == 23;
        // Besides the targets, only textures that are unmanaged and not dynamic lose their object;
        // the rest keep theirs through the reset.
        if (target || (e.unmanaged && !e.dynamic))
            ReleaseTextureObject(e);
    }
    ReleaseShaders();
    for (int i = 0; i < queries.Count(); ++i)
        if (queries[i].query)
        {
            // The state is left alone, since RestoreDeviceObjects reads it to tell which entries
            // need a new query.
            glDeleteQueries(1, &queries[i].query);
            queries[i].query = 0;
        }
    // Bound targets other than the defaults are only references here.
    colorTargets[0] = 0;
    for (int i = 1; i < 4; ++i)
        colorTargets[i] = -1;
    depthTarget = 0;
    // The framebuffer's attachments may name textures deleted here, so they have to be set again
    // before the next draw or clear.
    targetsDirty = true;
    DestroyBackBuffer();
}

// Brings GL to a known start, which ResetCaches then writes down without asking GL. The two must
// be changed together, or the cache would describe a state that GL is not in.
void D3D9RenderDevice::SetDefaultStates()
{
    // Puts row 0 at the top and depth in 0 to 1, as Direct3D has it. Viewports and scissor boxes
    // can therefore be passed on without turning them over; only Present has to flip the picture.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glBindProgramPipeline(pipeline);
    // A program set with glUseProgram takes precedence over a bound pipeline, so there must be
    // none.
    glUseProgram(0);
    glBindVertexArray(defaultLayout);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    for (int i = 0; i < blendStages; ++i)
    {
        combiners[i] = i == 0 ? Combiner{5, 4, 2, 5, 4, 2} : Combiner{1, 4, 1, 1, 4, 1};
        ApplyCombiner(i);
    }
    for (int i = 0; i < UnitCount; ++i)
    {
        // A bound sampler object overrides the texture's own filter and wrap settings, so these
        // values hold for whichever texture is put on the unit. Unit 0 blends between mip levels;
        // the others take the nearest level.
        GLuint s = samplers[i];
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, i == 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_REPEAT);
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, 0.0f);
        const float border[4] = {9999.0f, 9999.0f, 9999.0f, 9999.0f}; // the float pattern 0x461C3C00
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        glBindSampler(GLuint(i), s);
    }
    const float white[4] = {1, 1, 1, 1};
    for (int i = 0; i < blendStages; ++i)
    {
        // glTexEnv acts on the active unit, so each is selected in turn; unit 0 is made active
        // again afterwards.
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    }
    glActiveTexture(GL_TEXTURE0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    fogSwitchedOn = false;
    fogMode = 0;
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    const float ambient[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glDisable(GL_NORMALIZE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    viewMatrix.SetIdentity();
    WorldMatrix.SetIdentity();
    // The scissor switch is the one setting here that survives a reset; ResetCaches carries the
    // same scissorOn into its flags.
    if (scissorOn)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

// Writes the state left by SetDefaultStates into the cache and makes no GL calls itself, so it is
// right only when GL really is in that state.
void D3D9RenderDevice::ResetCaches()
{
    stateCache = RenderStateBlock();
    stateCache.Flags =
        StateDepthTest | StateDepthWrite | StateColorWrite | StateAlphaWrite | (scissorOn ? StateScissorTest : 0);
    // Pairs with SetDefaultStates: depth function 3 goes with GL_LEQUAL there, and 7, for alpha
    // and stencil below, with GL_ALWAYS.
    stateCache.DepthFunc = 3;
    stateCache.AlphaFunc = 7;
    stateCache.AlphaRef = 0;
    stateCache.StencilFunc = 7;
    stateCache.StencilMask = 255;
    stateCache.Blend = BlendNone;
    stateCache.Cull = 1;
    stateCache.Fill = 0;
    // Opaque white, the same colour SetDefaultStates gives to the texture environment.
    stateCache.TextureFactor = 0xFFFFFFFFu;
    stateCache.Ambient = 0;
    cullValid = true;
    for (StageCache& s : stages)
    {
        // The value -1 means that no texture is known to be on the stage; the stream slots and the
        // index stream below use it the same way.
        s.textureId = -1;
        std::memset(s.bytes, 0, sizeof(s.bytes));
    }
    for (int i = 0; i < StreamSlots; ++i)
    {
        slotStreams[i] = -1;
        slotOffsets[i] = 0;
    }
    slotCount = 0;
    indexStream = -1;
}

void D3D9RenderDevice::RestoreDeviceObjects()
{
    LumenLog.Print("*************  RESTORE DEVICE ***************************\n");
    SetDefaultStates();
    for (int i = 0; i < restoreList.Count(); ++i)
    {
        const int id = restoreList[i];
        // An entry that still has its object was not released and is left alone. One without a
        // record cannot be made again, since the kind is read from the record.
        if (textures.Contains(id) && textures[id].record && !textures[id].object)
        {
            const uint8_t kind = textures[id].record->Kind;
            if (kind == 19 || kind == 20 || kind == 21 || kind == 23)
                CreateTarget(textures[id].record, id, true);
        }
    }
    RestoreStreamObjects();
    RestoreTextures();
    // Shader bindings remembered from before the reset no longer hold and are dropped before the
    // shaders are made again.
    ForgetBoundShaders();
    fogColor = fogColorSet = 0;
    RestoreShaders();
    LumenLog.Print("RESTORING QUERIES\n");
    for (int i = 0; i < queries.Count(); ++i)
        if (queries[i].state != -1)
        {
            glGenQueries(1, &queries[i].query);
            queries[i].state = queries[i].query ? 0 : 3;
        }
    // Last of the restoring steps, so whatever they noted in the cache on the way is overwritten
    // by the defaults.
    ResetCaches();
    LumenLog.Print("END OF RESTORE DEVICE\n");
}

float D3D9RenderDevice::FreeTextureMegabytes() const
{
    return float(FreeTextureBytes()) / 1048576.0f;
}

unsigned D3D9RenderDevice::FreeTextureBytes() const
{
    // The difference is taken in signed 64 bits because textureMemory is only an estimate that use
    // may exceed: 256 MB with 300 MB used gives -44 MB, returned as 0 rather than a huge unsigned
    // number.
    const int64_t free = int64_t(textureMemory) - usedTextureBytes;
    return free > 0 ? unsigned(free) : 0;
}

// ---------------------------------------------------------------- frame

bool D3D9RenderDevice::Lock(Viewport const* viewport)
{
    if (deviceReady && context && fullscreen)
    {
        // The full-screen frame follows the window: one the desktop resized
        // since the mode was set gets a back buffer of its new size, made
        // below like after a failed switch.
        int w = 0, h = 0;
        GetPlatformGLDrawableSize(window, w, h);
        // A window that reports no size, such as 0x0, does not trigger a reset.
        if (w > 0 && h > 0 && (w != backWidth || h != backHeight))
        {
            MakePlatformGLContextCurrent(context);
            // Has to come before deviceReady is cleared, since the release does nothing on a
            // device that is not ready.
            ReleaseDeviceObjects();
            deviceReady = false;
            resetPending = true;
            pendingWidth = w;
            pendingHeight = h;
        }
    }
    if (resetPending && apiReady && context)
    {
        // A mode switch failed: try its size again, and draw from the next
        // frame on.
        MakePlatformGLContextCurrent(context);
        LumenLog.Print("D3DERR_DEVICENOTRESET...\n");
        LumenLog.Print("Trying to reset device.....");
        // On failure resetPending stays set, so each later Lock tries again.
        if (!CreateBackBuffer(pendingWidth, pendingHeight))
        {
            LumenLog.Print("FAILED!\n");
            return false;
        }
        deviceReady = true;
        resetPending = false;
        FinishReset(false);
        RestoreDefaultTargets();
        NotifyObservers(DeviceEventRestored);
        LumenLog.Print("OK\n");
        return false;
    }
    if (!deviceReady || !viewport)
        return false;
    MakePlatformGLContextCurrent(context);
    // After a GPU reset the frame is skipped. The pause of 200000 microseconds, a fifth of a
    // second, keeps a caller that tries every frame from spinning.
    if (glGetGraphicsResetStatus() != GL_NO_ERROR)
    {
        LumenLog.Print("D3DERR_DEVICELOST...\n");
        usleep(200 * 1000);
        return false;
    }
    lockedViewport = *viewport;
    if (!SetViewport(viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinDepth,
                     viewport->MaxDepth))
    {
        LumenLog.Print("Lock->SetViewport() FAILED\n");
        return false;
    }
    // Only the value 7 clears colour, depth and stencil together. Otherwise the lowest set bit
    // decides alone: 3 clears just the colour and 6 just the depth.
    const int flags = viewport->ClearFlags;
    if (flags == 7)
        Clear(viewport->ClearColor, 1.0f, true);
    else if (flags & 1)
        ClearColor(viewport->ClearColor);
    else if (flags & 2)
    {
        ApplyTargets();
        // glClear obeys the depth mask and the scissor, so both are opened to clear the whole
        // target. The mask afterwards comes from stateCache, which keeps cache and GL in
        // agreement.
        glDepthMask(GL_TRUE);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glDepthMask((stateCache.Flags & StateDepthWrite) ? GL_TRUE : GL_FALSE);
    }
    else if (flags & 4)
        ClearStencil();
    // Clears the memory of bound shaders at the start of a frame, so the first draw does not rely
    // on a binding from the last one.
    ForgetBoundShaders();
    FrameCounter = 0;
    FrameQueries = 0;
    FrameOccluded = 0;
    return true;
}

int32_t D3D9RenderDevice::Unlock()
{
    if (!deviceReady)
        return -1;
    // The totals are published only when the default targets are bound. Passes into other targets
    // keep adding up: 100 primitives drawn to a texture and then 500 to the back buffer are
    // reported as 600.
    if (colorTargets[0] == 0 && depthTarget == 0)
    {
        FramePrimitives = framePrimitiveCount;
        FrameDrawCalls = frameDrawCount;
        framePrimitiveCount = frameDrawCount = 0;
    }
    glFlush();
    return 0;
}

int32_t D3D9RenderDevice::Present(WindowHandle target)
{
    if (!deviceReady)
        return -1;
    MakePlatformGLContextCurrent(context);
    int w = 0, h = 0;
    GetPlatformGLDrawableSize(window, w, h);
    int srcW = backWidth, srcH = backHeight;
    if (!fullscreen && EditorMode() && target)
    {
        // The view's client rectangle of the back buffer.
        int cw = 0, ch = 0;
        GetPlatformWindowClientSize(target, cw, ch);
        if (cw > 0 && ch > 0)
        {
            // Never more than the back buffer holds: an 800x600 view in a 1920x1080 buffer gives
            // an 800x600 source, and a wider view is cut to 1920.
            srcW = cw < backWidth ? cw : backWidth;
            srcH = ch < backHeight ? ch : backHeight;
        }
    }
    // Row 0 of the back buffer is the top; the window's row 0 the bottom.
    glNamedFramebufferTexture(copyBuffer, GL_COLOR_ATTACHMENT0, backColor, 0);
    glNamedFramebufferReadBuffer(copyBuffer, GL_COLOR_ATTACHMENT0);
    // A blit is cut by the scissor test of the target framebuffer, so the test is off for the copy
    // and put back afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Setting the window framebuffer's viewport makes the driver look at
    // the window's present size (a window made full screen after the
    // context kept its first size there otherwise, and the frame came out
    // cut); the device's own viewport comes back after the copy.
    GLint kept[4];
    glGetIntegerv(GL_VIEWPORT, kept);
    glViewport(0, 0, w, h);
    // A copy texel for texel needs no filtering.
    const GLenum filter = srcW == w && srcH == h ? GL_NEAREST : GL_LINEAR;
    // The target's rows run from h down to 0, which turns the picture over for the window. If the
    // sizes differ, it is also stretched to fill the window.
    glBlitNamedFramebuffer(copyBuffer, 0, 0, 0, srcW, srcH, 0, h, w, 0, GL_COLOR_BUFFER_BIT, filter);
    glViewport(kept[0], kept[1], kept[2], kept[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    SwapPlatformGLWindow(window);
    // The window's framebuffer was bound for drawing above; later draws expect the device's own.
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// ---------------------------------------------------------------- gamma, screenshots, stats

bool D3D9RenderDevice::SetGamma(float a, float b, float c)
{
    uint16_t ramp[256];
    lumen::BuildGammaRamp(a, b, c, ramp);
    if (fullscreen && deviceReady)
    {
        // Twice, the first time changed, so the display sees a change.
        uint16_t raised[256];
        std::memcpy(raised, ramp, sizeof(raised));
        // A first entry of 65535 wraps to 0, which still differs from the real ramp.
        raised[0] = uint16_t(raised[0] + 1);
        SetPlatformGammaRamp(window, raised, raised, raised);
    }
    SetPlatformGammaRamp(window, ramp, ramp, ramp);
    return true;
}

int32_t D3D9RenderDevice::SaveScreenshot(char const* path)
{
    // DevIL writes the file, so it must be running as well as the device.
    if (!deviceReady || !path || !devilReady)
        return -1;
    MakePlatformGLContextCurrent(context);
    int x = 0, y = 0, w = backWidth, h = backHeight;
    View* view = OurView ? OurView() : nullptr;
    WindowHandle active = view ? view->GetActiveWindow() : nullptr;
    // Cuts the picture to the active window's client area where that is smaller than the back
    // buffer. Without a window, or with an empty one, the whole buffer is saved.
    if (active)
    {
        int cw = 0, ch = 0;
        GetPlatformWindowClientSize(active, cw, ch);
        if (cw > 0 && ch > 0)
        {
            w = cw < w ? cw : w;
            h = ch < h ? ch : h;
        }
    }
    // Four bytes a pixel, multiplied as size_t: 1920x1080 takes 8294400 bytes.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels)
        return -1;
    glNamedFramebufferTexture(copyBuffer, GL_COLOR_ATTACHMENT0, backColor, 0);
    glNamedFramebufferReadBuffer(copyBuffer, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copyBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The software rasteriser can hand back a read made while queued
    // rendering into the source is still running: wait for it first.
    glFinish();
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Only the read binding was changed above; this sets both bindings to the device's framebuffer
    // again.
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // The rows read are top first.
    ILboolean ok = ilTexImage(ILuint(w), ILuint(h), 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels);
    // ilTexImage has made its own copy of the pixels, so the buffer can go whether or not the call
    // succeeded.
    std::free(pixels);
    if (ok)
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
    if (ok)
    {
        // With this on, ilSave replaces an existing file of the same name. The format is BMP
        // whatever the path's extension says.
        ilEnable(IL_FILE_OVERWRITE);
        ok = ilSave(IL_BMP, path);
    }
    ilDeleteImages(1, &image);
    return ok ? 0 : -1;
}

unsigned D3D9RenderDevice::UpdateStats()
{
    // Entries 0 to 9 are summed into entry 10. Entry 11 holds the free memory in megabytes, while
    // the return value gives it in bytes.
    float sum = 0.0f;
    for (int i = 0; i < 10; ++i)
        sum += MemStats[i];
    MemStats[10] = sum;
    MemStats[11] = FreeTextureMegabytes();
    return FreeTextureBytes();
}

// ---------------------------------------------------------------- observers

int D3D9RenderDevice::AddObserver(RenderDeviceObserver* observer)
{
    // An observer already in the list keeps its place and its index is returned, so adding it
    // twice does not make it hear each event twice.
    const int at = observers.Find(observer);
    return at >= 0 ? at : observers.Add(observer);
}

void D3D9RenderDevice::RemoveObserver(RenderDeviceObserver* observer)
{
    // The list holds plain pointers, so an observer has to be removed before it is destroyed, or
    // the next event would call through a dead pointer. Removing one that is not listed does
    // nothing.
    const int at = observers.Find(observer);
    if (at >= 0)
        observers.RemoveAt(at);
}

void D3D9RenderDevice::NotifyObservers(int event)
{
    // The loop goes by index over the live list, so ProcessEvent should not remove observers while
    // an event is being sent.
    for (int i = 0; i < observers.Count(); ++i)
        observers[i]->ProcessEvent(event);
}

// ---------------------------------------------------------------- small operations

bool D3D9RenderDevice::SetViewport(int x, int y, int width, int height, float minZ, float maxZ)
{
    // An empty viewport is refused and the one set stays.
    if (!deviceReady || width <= 0 || height <= 0)
    {
        LumenLog.Print("SetViewport() FAILED\n");
        return false;
    }
    glViewport(x, y, width, height);
    glDepthRange(double(minZ), double(maxZ));
    // Recorded only after the checks, so the stored size is that of the last viewport accepted.
    viewportWidth = width;
    viewportHeight = height;
    return true;
}

bool D3D9RenderDevice::SetScissorRect(int left, int top, int right, int bottom)
{
    // Turns edges into a corner and a size: 10, 20, 110, 70 becomes a box of 100x50 at 10, 20.
    // This sets the box only; whether it cuts is a separate switch.
    glScissor(left, top, right - left, bottom - top);
    return true;
}

namespace
{
// Clears with the write masks opened and the scissor as it stands.
void ClearBuffers(GLbitfield mask)
{
    // glClear leaves out whatever the write masks close, so a clear after drawing with depth
    // writes off would keep the old depth. The masks are read from GL and put back, and stateCache
    // therefore stays true.
    GLboolean color[4], depth;
    GLint stencil = 0;
    glGetBooleanv(GL_COLOR_WRITEMASK, color);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClear(mask);
    glColorMask(color[0], color[1], color[2], color[3]);
    glDepthMask(depth);
    glStencilMask(GLuint(stencil));
}
} // namespace

bool D3D9RenderDevice::ClearDepthStencil(float depth)
{
    if (!deviceReady)
        return false;
    // A newly chosen target may not be attached to the framebuffer yet; without this step the
    // clear could land in the previous one.
    ApplyTargets();
    glClearDepth(double(depth));
    glClearStencil(0);
    ClearBuffers(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

bool D3D9RenderDevice::ClearStencil()
{
    if (!deviceReady)
        return false;
    ApplyTargets();
    glClearStencil(0);
    ClearBuffers(GL_STENCIL_BUFFER_BIT);
    return true;
}

bool D3D9RenderDevice::ClearColor(uint32_t argb)
{
    if (!deviceReady)
        return false;
    ApplyTargets();
    ClearColorOf(argb);
    ClearBuffers(GL_COLOR_BUFFER_BIT);
    return true;
}

bool D3D9RenderDevice::Clear(uint32_t argb, float depth, bool stencil)
{
    if (!deviceReady)
        return false;
    // Colour and depth, and stencil if asked for, go in a single glClear on the targets now
    // chosen.
    ApplyTargets();
    ClearColorOf(argb);
    glClearDepth(double(depth));
    glClearStencil(0);
    ClearBuffers(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0));
    return true;
}

void D3D9RenderDevice::GetBackBufferSize(int* width, int* height)
{
    // Either pointer may be null when the caller wants just one side. After a failed mode switch
    // these are still the sizes of the last back buffer that was made.
    if (width)
        *width = backWidth;
    if (height)
        *height = backHeight;
}

void D3D9RenderDevice::SetDrawDebugMode(bool on)
{
    drawDebug = on;
}

bool D3D9RenderDevice::IsDeviceOK()
{
    // The readiness test comes first, so GL is asked about a reset only after a mode was set.
    return deviceReady && glGetGraphicsResetStatus() == GL_NO_ERROR;
}

unsigned D3D9RenderDevice::GetTextureMemory()
{
    // The whole estimate made in Init, half of the system's memory or the 256 MB fallback, not
    // what is still free.
    return textureMemory;
}

unsigned D3D9RenderDevice::GetVendorId()
{
    return vendorId;
}

unsigned D3D9RenderDevice::GetDeviceId()
{
    // Init sets this to 0, whatever the adapter, so it cannot tell two models apart.
    return deviceId;
}

// D3D10RenderDevice: construction, adapter and modes, the swap chain and its
// default targets, mode switches, the frame bracket, window messages, gamma,
// screenshots and observers.
#include "Lumen10/D3D10RenderDevice.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <SDL.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "System/VyxSystem.h"
#include "Lumen10/GL.h"
#include "Lumen10/Lumen10Log.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderWindow.h"

namespace Lumen10
{

namespace
{

bool AcceptableResolution(unsigned width, unsigned height)
{
    return GraphicsDevice::IsResolutionAcceptable(width, height);
}

} // namespace

// Sets up only what lives in memory. The device has no GL context until Init, so no GL call may be
// made here. The value -1 stands for nothing bound.
D3D10RenderDevice::D3D10RenderDevice()
{
    for (int i = 0; i < 12; ++i)
    {
        boundSampler[i] = -1;
        boundTexture[i] = -1;
    }
    // Cached states start from the defaults a material pass starts from.
    ResetPreparedDescriptions(currentRaster, currentDepthStencil, currentBlend);
    ResetTextureTable();
    // The desktop's ramp is kept to be written back when the device goes.
    GetPlatformGammaRamp(nullptr, desktopGamma[0], desktopGamma[1], desktopGamma[2]);
}

// Puts the desktop's gamma back first, then lets Close delete the GL objects while it can still
// walk the arrays that name them. Only after that are the arrays freed.
D3D10RenderDevice::~D3D10RenderDevice()
{
    SetPlatformGammaRamp(deviceWindow, desktopGamma[0], desktopGamma[1], desktopGamma[2]);
    Close();
    for (int i = 0; i < textures.Count(); ++i)
        ReleaseTextureEntry(textures[i]);
    textures.Free();
    freeTextureIds.Clear();
    streams.Free();
    observers.Free();
    // Close released the queries of every pair; the pairs themselves are
    // the device's to delete.
    for (int i = 0; i < queries.Count(); ++i)
        delete queries[i];
    queries.Free();
    freeQueryIds.Clear();
    boneBuffers.Free();
}

bool D3D10RenderDevice::EditorMode() const
{
    return GEngine && GEngine->IsEditorMode();
}

bool D3D10RenderDevice::IsFullscreen()
{
    return fullscreen;
}

// ---------------------------------------------------------------- Init, Close

bool D3D10RenderDevice::Init(WindowHandle window)
{
    // A second Init starts from nothing: the earlier context, its objects and the image library's
    // setup all go first.
    Close();

    if (!devilReady)
    {
        ilInit();
        iluInit();
        // Images keep the row order of their file while they load (the
        // library's own flip on load would run before the decoded image can
        // be checked); the texture code turns them top row first.
        ilDisable(IL_ORIGIN_SET);
        devilReady = true;
    }

    deviceWindow = window;
    PlatformDisplayMode desktop;
    if (!GetPlatformDesktopMode(desktop))
        desktop = PlatformDisplayMode();
    Lumen10Log.Print("Desktop Mode: %dx%d @ %d\n", desktop.Width, desktop.Height, 0);

    char const* error = nullptr;
    // A null window fails before a context is tried. context stays null on failure, which is what
    // makes a later SetMode refuse to run.
    if (!window || !(context = CreatePlatformGLContext(window, GLProfile::Core, &error)))
    {
        Lumen10Log.Print("Cannot create IDXGIFactory\n");
        return false;
    }

    char const* renderer = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    char const* vendor = reinterpret_cast<char const*>(glGetString(GL_VENDOR));
    if (!renderer)
    {
        Lumen10Log.Print("ERROR: No selected adapter found\n");
        Close();
        return false;
    }
    vendorId = PlatformGLVendorId(vendor);
    deviceId = 0;
    // The driver reports no memory sizes of its own; a shared-memory adapter
    // may use half of the system's memory, as such adapters report it.
    uint64_t dedicatedVideo = 0, dedicatedSystem = 0, sharedSystem = 0;
    // totalram counts units of mem_unit bytes. With 16 GB in all, half is 8 GB, so textureMemoryMB
    // becomes 8192; if sysinfo fails it becomes 0.
    struct sysinfo info;
    if (sysinfo(&info) == 0)
        sharedSystem = static_cast<uint64_t>(info.totalram) * info.mem_unit / 2;
    Lumen10Log.Print("Adapter: %d\n", 0);
    Lumen10Log.Print("Desctiption: %s\n", renderer);
    Lumen10Log.Print("VendorId: %d\n", vendorId);
    Lumen10Log.Print("DeviceId: %d\n", deviceId);
    Lumen10Log.Print("SubSysId: %d\n", 0);
    Lumen10Log.Print("DedicatedSystemMemory: %d MB\n", static_cast<int>(dedicatedSystem >> 20));
    Lumen10Log.Print("DedicatedVideoMemory: %d MB\n", static_cast<int>(dedicatedVideo >> 20));
    Lumen10Log.Print("SharedSystemMemory: %d MB\n", static_cast<int>(sharedSystem >> 20));
    textureMemoryMB = static_cast<unsigned>((dedicatedVideo + sharedSystem) >> 20);

    // Output 0: the display's modes in its order.
    PlatformDisplayMode listed[256];
    int listedCount = GetPlatformDisplayModes(listed, 256);
    ModeDescription descriptions[256];
    for (int i = 0; i < listedCount; ++i)
    {
        descriptions[i].Width = listed[i].Width;
        descriptions[i].Height = listed[i].Height;
        descriptions[i].RefreshNumerator = static_cast<uint32_t>(listed[i].RefreshRate);
        descriptions[i].RefreshDenominator = 1;
    }
    BuildModeTable(descriptions, listedCount, AcceptableResolution, Modes, modeRecords, ModeCount);
    for (int i = 0; i < ModeCount; ++i)
    {
        Lumen10Log.Print("mode[%02d]: %dx%d @ ", i, Modes[i].Width, Modes[i].Height);
        for (int r = 0; r < Modes[i].RefreshCount; ++r)
            Lumen10Log.Print("%d ", Modes[i].RefreshRates[r]);
        Lumen10Log.Print("\n");
    }

    Caps |= CAPS_VOLUME_NONPOW2 | CAPS_PROJECTED_BUMPENV | CAPS_HW_SHADOW_DEPTH;
    HWClass = HWClassD3D10;
    return true;
}

// Undoes Init and SetMode, and may be called when there is nothing to undo. GL objects go before
// the context that owns them.
void D3D10RenderDevice::Close()
{
    // Comes before the context check because Init starts the image library even when it then fails
    // to make a context.
    if (devilReady)
    {
        ilShutDown();
        devilReady = false;
    }
    if (!context)
        return;
    // GL deletes act on the current context, which may be another one when Close is called.
    MakePlatformGLContextCurrent(context);
    ReleaseAll();

    glBindProgramPipeline(0);
    glUseProgram(0);
    glBindVertexArray(0);
    for (int i = 0; i < 12; ++i)
        glBindSampler(static_cast<GLuint>(i), 0);
    ReleaseStateObjects();
    for (ShaderConstantBuffer& b : constants)
        FreeConstantBuffer(b);
    for (int i = 0; i < boneBuffers.Count(); ++i)
        FreeConstantBuffer(boneBuffers[i].Buffer);
    boneBuffers.Free();
    boundBoneBuffer = -1;
    if (depthBuffer)
        glDeleteTextures(1, &depthBuffer);
    if (backBuffer)
        glDeleteTextures(1, &backBuffer);
    depthBuffer = backBuffer = 0;
    if (swapChain && swapChainFullscreen)
        SetPlatformWindowFullscreen(deviceWindow, false, 0, 0);
    swapChain = swapChainFullscreen = false;
    // These names are checked one by one because CreateDeviceObjects can fail with only some of
    // them made, before deviceCreated is set.
    if (drawFramebuffer)
        glDeleteFramebuffers(1, &drawFramebuffer);
    if (presentFramebuffer)
        glDeleteFramebuffers(1, &presentFramebuffer);
    if (pipeline)
        glDeleteProgramPipelines(1, &pipeline);
    if (emptyLayout)
        glDeleteVertexArrays(1, &emptyLayout);
    drawFramebuffer = presentFramebuffer = pipeline = emptyLayout = 0;
    for (TargetView& v : currentTargets)
        v = TargetView();
    currentDepth = TargetView();
    deviceCreated = false;

    // Comes last, since the GL calls above needed the context. The null pointer then tells
    // SetMode, Close and ReleaseAll that the device is not initialised.
    DestroyPlatformGLContext(context);
    context = nullptr;
}

// Goes further than ReleaseDeviceObjects, which keeps the records that RestoreDeviceObjects
// rebuilds from. Here shader code, streams and textures go for good, so indices into them are no
// longer valid.
void D3D10RenderDevice::ReleaseAll()
{
    ReleaseDeviceObjects();
    if (!context)
        return;
    // Shaders: the records go as well.
    ReleaseShaders();
    for (int i = 0; i < vertexShaders.Count(); ++i)
        m_free(vertexShaders[i].Code);
    for (int i = 0; i < pixelShaders.Count(); ++i)
        m_free(pixelShaders[i].Code);
    vertexShaders.Free();
    pixelShaders.Free();
    boundVertexShader = boundPixelShader = boundVertexRecord = -1;

    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].Buffer)
            glDeleteBuffers(1, &streams[i].Buffer);
    streams.Free();
    indexStream = -1;
    // GL may give a deleted buffer's name to a new one, so remembered names are cleared together
    // with the buffers.
    for (int i = 0; i < 16; ++i)
        slotBuffer[i] = 0;
    MemStats[12] = MemStats[13] = 0.0f;
    Lumen10Log.Print("All vertex buffers released\n");

    for (int i = 0; i < textures.Count(); ++i)
        ReleaseTextureEntry(textures[i]);
    ResetTextureTable();
    textureBytes = 0;
    Lumen10Log.Print("All textures released\n");
}

// ---------------------------------------------------------------- modes

void D3D10RenderDevice::FindMode(int width, int height, int depth)
{
    // An exact match wins. Otherwise the display's closest mode is tried once by calling FindMode
    // again with depth 1, and a failure there leaves the earlier selection as it was.
    int found = FindModeIndex(Modes, ModeCount, width, height);
    if (found >= 0)
    {
        selectedMode = found;
        selectedWidth = width;
        selectedHeight = height;
        selectedRefresh = Modes[found].RefreshRates[Modes[found].RefreshCount - 1];
        haveSelection = true;
        return;
    }
    // The output's closest mode; the search ends when that one is not in
    // the table either (it was refused or the table was full).
    SDL_DisplayMode want{}, closest{};
    want.w = width;
    want.h = height;
    // Any depth above 0 stops here, so a closest mode that is missing from the table cannot start
    // an endless search.
    if (depth > 0 || ModeCount == 0 || !SDL_GetClosestDisplayMode(0, &want, &closest))
    {
        if (depth == 0 && ModeCount > 0)
            Lumen10Log.Print("Cannot find closest math DXGI_RENDERMODE\n");
        return;
    }
    FindMode(closest.w, closest.h, depth + 1);
}

// Gives the size to build buffers for. The editor uses the size SetMode recorded, the game the
// mode that FindMode chose, which can differ from the request.
void D3D10RenderDevice::SelectedSize(int& width, int& height) const
{
    if (EditorMode())
    {
        width = editorMode.Description.Width;
        height = editorMode.Description.Height;
    }
    else
    {
        width = selectedWidth;
        height = selectedHeight;
    }
}

// Chooses a size, then builds the device objects the first time or rebuilds those that a mode
// switch replaces. Init must have succeeded before. The last parameter is not used.
bool D3D10RenderDevice::SetMode(int width, int height, bool fullscreenFlag, int)
{
    fullscreen = fullscreenFlag;
    Lumen10Log.Print("INFO, SET_MODE, requested size: %d, %d\n", width, height);
    if (!context)
    {
        Lumen10Log.Print("SetMode failed - becouse we haven't DXGIFactory\n");
        return false;
    }
    if (width == 0 || height == 0)
    {
        Lumen10Log.Print("SetMode(): invalid W,H passed (%d,%d) for fullscreen\n", width, height);
        return false;
    }
    // If either side is below the first mode, both are replaced: with 640x480 first, a request for
    // 800x400 becomes 640x480.
    if (ModeCount > 0 && (width < Modes[0].Width || height < Modes[0].Height))
    {
        width = Modes[0].Width;
        height = Modes[0].Height;
    }
    MakePlatformGLContextCurrent(context);

    if (!EditorMode())
    {
        FindMode(width, height);
        // A display that lists no usable mode (a virtual display) leaves
        // nothing to select; the swap chain then takes the requested size.
        if (!haveSelection || FindModeIndex(Modes, ModeCount, width, height) < 0)
        {
            // The request itself becomes the size only if nothing was ever selected or the table
            // is empty. Otherwise the selection that FindMode left stays, even if its size differs
            // from the request.
            if (!haveSelection || ModeCount == 0)
            {
                selectedWidth = width;
                selectedHeight = height;
                selectedRefresh = 0;
                haveSelection = true;
            }
        }
    }
    else
    {
        // The editor's size is not looked up in the table, only raised to the first mode above.
        // Scan-line order and scaling are borrowed from that first mode.
        editorMode = ModeRecord();
        editorMode.Description.Width = width;
        editorMode.Description.Height = height;
        if (ModeCount > 0)
        {
            editorMode.Description.ScanlineOrdering = modeRecords[0].Description.ScanlineOrdering;
            editorMode.Description.Scaling = modeRecords[0].Description.Scaling;
        }
        editorMode.Description.RefreshNumerator = 0;
        editorMode.Description.RefreshDenominator = 1;
    }

    // Observers hear DeviceEventCreated before this call builds or releases device objects, and
    // DeviceEventRestored after the restore. A failure in between returns without the second
    // event.
    NotifyObservers(DeviceEventCreated);

    if (deviceCreated)
    {
        // On a later call the context, framebuffers and pipeline stay. The game keeps its swap
        // chain and only resizes it; the editor makes a new one.
        ReleaseDeviceObjects();
        int w = 0, h = 0;
        if (!EditorMode())
        {
            SelectedSize(w, h);
            if (!fullscreen)
                SetPlatformWindowSize(deviceWindow, w, h);
            if (!SetPlatformWindowFullscreen(deviceWindow, fullscreen, w, h))
                Lumen10Log.Print(fullscreen ? "Error:SwapChain->SetFullscreenState true\n"
                                            : "Error:SwapChain->SetFullscreenState false\n");
            swapChainFullscreen = fullscreen;
            HandleSize(w, h);
        }
        else
        {
            if (!CreateSwapChain())
            {
                Lumen10Log.Print("Error:Cannot recreate SwapChain");
                return false;
            }
            SelectedSize(w, h);
            HandleSize(w, h);
        }
    }
    else if (!CreateDeviceObjects())
        return false;

    RestoreDeviceObjects();
    NotifyObservers(DeviceEventRestored);
    // Depth textures can always be sampled with comparison here.
    Lumen10Log.Print("\nSystem supports COMPARISON SAMPLING for R32_FLOAT\n");
    return true;
}

// ---------------------------------------------------------------- swap chain

bool D3D10RenderDevice::CreateSwapChain()
{
    // There is no swap-chain object: the flags, the buffer size and the window's state stand for
    // it, and AcquireBackBuffer makes the texture.
    if (swapChain)
    {
        // The window is told to leave full screen in each case but one: in the editor, when it was
        // not full screen.
        if (!(swapChainFullscreen == false && EditorMode()))
            SetPlatformWindowFullscreen(deviceWindow, false, 0, 0);
        swapChain = swapChainFullscreen = false;
    }
    int w = 0, h = 0;
    SelectedSize(w, h);
    if (EditorMode())
    {
        if (fullscreen)
            ShowPlatformWindow(deviceWindow, true);
        else if (outputWindow && outputWindow != deviceWindow)
            ShowPlatformWindow(deviceWindow, false);
    }
    // Returns with swapChain still false, so Lock and the window messages treat the device as
    // having no output.
    if (w <= 0 || h <= 0)
        return false;
    bufferWidth = w;
    bufferHeight = h;
    swapChain = true;
    // A refused switch to full screen does not fail the call; swapChainFullscreen then stays
    // false, and SetGamma and Lock go by that flag.
    if (!fullscreen)
        SetPlatformWindowSize(deviceWindow, w, h);
    else if (SetPlatformWindowFullscreen(deviceWindow, true, w, h))
        swapChainFullscreen = true;
    return true;
}

bool D3D10RenderDevice::AcquireBackBuffer()
{
    if (!swapChain)
    {
        Lumen10Log.Print("Cannot obtain back buffer, couse we dont have SWAPCHAIN\n");
        return false;
    }
    if (bufferWidth <= 0 || bufferHeight <= 0)
    {
        Lumen10Log.Print("Can't obtain back buffer\n");
        return false;
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &backBuffer);
    // Storage made this way cannot be resized, which is why HandleSize deletes the texture and
    // comes here again.
    glTextureStorage2D(backBuffer, 1, GL_RGBA8, bufferWidth, bufferHeight);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &backBuffer);
        backBuffer = 0;
        Lumen10Log.Print("Can't create render target view\n");
        return false;
    }
    Lumen10Log.Print("INFO: back buffer size: %d, %d\n", bufferWidth, bufferHeight);
    // Layer -1 means the whole texture; BindOutputTargets attaches a single layer only for values
    // from 0 up.
    currentTargets[0] = TargetView{backBuffer, -1};
    return true;
}

// Also empties target 0, whatever it held, so that no deleted name stays recorded there.
void D3D10RenderDevice::ReleaseBackBuffer()
{
    if (backBuffer)
        glDeleteTextures(1, &backBuffer);
    backBuffer = 0;
    currentTargets[0] = TargetView();
}

// The old buffer goes first in any case. A negative width or height asks for the selected size,
// while zero is an error.
bool D3D10RenderDevice::CreateDepthBuffer(int width, int height)
{
    if (depthBuffer)
        glDeleteTextures(1, &depthBuffer);
    depthBuffer = 0;
    if (width < 0 || height < 0)
        SelectedSize(width, height);
    if (width <= 0 || height <= 0)
    {
        Lumen10Log.Print("Cannot create surface for depth stencil\n");
        return false;
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &depthBuffer);
    glTextureStorage2D(depthBuffer, 1, GL_DEPTH24_STENCIL8, width, height);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &depthBuffer);
        depthBuffer = 0;
        Lumen10Log.Print("Cannot create surface for depth stencil\n");
        return false;
    }
    currentDepth = TargetView{depthBuffer, -1};
    return true;
}

// Runs when SetMode finds no device yet. Framebuffers and pipeline come first, then the swap
// chain, back buffer and depth buffer, because the binding step needs both textures.
bool D3D10RenderDevice::CreateDeviceObjects()
{
    glCreateFramebuffers(1, &drawFramebuffer);
    glCreateFramebuffers(1, &presentFramebuffer);
    glCreateProgramPipelines(1, &pipeline);
    glCreateVertexArrays(1, &emptyLayout);
    if (!drawFramebuffer || !presentFramebuffer || !pipeline)
    {
        Lumen10Log.Print("Cannot create device\n");
        return false;
    }
    // The engine's projections give depth 0..1 and y up in clip space with
    // row 0 at the top of the screen.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glBindProgramPipeline(pipeline);
    // The core profile needs some vertex array bound for a draw, even an empty one.
    glBindVertexArray(emptyLayout);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    // Set before the steps that can still fail, because ReleaseDeviceObjects does nothing without
    // it and has to clean up after them.
    deviceCreated = true;

    if (!CreateSwapChain())
    {
        Lumen10Log.Print("Cannot create SwapChain\n");
        return false;
    }
    if (!AcquireBackBuffer())
        return false;
    if (!CreateDepthBuffer())
        return false;
    BindOutputTargets(1, currentDepth);
    int w = 0, h = 0;
    SelectedSize(w, h);
    glViewportIndexedf(0, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    glDepthRangeIndexed(0, 0.0, 1.0);

    // The eight register buffers: vertex 0..23, 24..29, 30..; pixel 0..7,
    // 8..26, 30..31, the booleans, and one that nothing writes.
    CreateConstantBuffer(constants[0], 24, true);
    CreateConstantBuffer(constants[1], 6, true);
    // Sizes are in registers: 20 from register 30 reach 49, and the pixel buffer of 19 below
    // covers 8..26.
    CreateConstantBuffer(constants[2], 20, true);
    CreateConstantBuffer(constants[3], 8, false);
    CreateConstantBuffer(constants[4], 19, false);
    CreateConstantBuffer(constants[5], 2, false);
    CreateConstantBuffer(constants[6], 8, false);
    CreateConstantBuffer(constants[7], 3, false);

    glUseProgramStages(pipeline, GL_ALL_SHADER_BITS, 0);
    return true;
}

// Drops what a mode switch rebuilds and keeps deviceCreated set, so that RestoreDeviceObjects can
// follow. Targets are cleared and detached before the textures behind them are deleted.
void D3D10RenderDevice::ReleaseDeviceObjects()
{
    if (!deviceCreated)
        return;
    Lumen10Log.Print("------------------- RELEASE DEVICE -------------------------\n");
    for (TargetView& v : currentTargets)
        v = TargetView();
    currentDepth = TargetView();
    BindOutputTargets(8, TargetView());
    ResetTextureStages();
    ReleaseStreamBuffers();
    ReleaseShaders();
    // No slot is removed from the array, so query indices stay valid over a mode switch. Null
    // entries are skipped.
    for (int i = 0; i < queries.Count(); ++i)
        if (queries[i])
            DestroyQueryPair(queries[i]);
    // The slots stay in use: mark them with a placeholder pair that holds
    // no queries until the restore gives them fresh ones.
    ReleaseBackBuffer();
    if (depthBuffer)
        glDeleteTextures(1, &depthBuffer);
    depthBuffer = 0;
}

// Rebuilds from the records that ReleaseDeviceObjects kept. Remembered shader and stream bindings
// are forgotten, since the objects behind them are new, and the default states come last.
void D3D10RenderDevice::RestoreDeviceObjects()
{
    if (!deviceCreated)
        return;
    Lumen10Log.Print("*************  RESTORE DEVICE ***************************\n");
    RestoreStreamBuffers();
    boundVertexShader = boundPixelShader = boundVertexRecord = -1;
    Lumen10Log.Print("RESTORING SHADERS\n");
    RestoreShaders();
    Lumen10Log.Print("RESTORING QUERIES\n");
    for (int i = 0; i < queries.Count(); ++i)
        if (queries[i])
            MakeQueryPair(queries[i]);
    Lumen10Log.Print("QUERIES restored\n");
    for (int i = 0; i < 8; ++i)
        boundTexture[i] = -1;
    for (int i = 0; i < 16; ++i)
    {
        slotBuffer[i] = 0;
        slotOffset[i] = slotStride[i] = 0;
    }

    currentRaster.DepthBias = DepthBiasUnits(2.0f);
    currentRaster.SlopeScaledDepthBias = 0.002f;
    RenderStateBlock defaults;
    defaults.Flags = StateDepthTest | StateDepthWrite | StateColorWrite | StateAlphaWrite;
    if (currentRaster.Scissor)
        defaults.Flags |= StateScissorTest;
    defaults.DepthFunc = 3;
    defaults.AlphaFunc = 7;
    defaults.AlphaRef = 0;
    defaults.StencilFunc = 7;
    defaults.StencilRef = 0;
    defaults.StencilMask = 255;
    defaults.StencilFailOp = defaults.StencilZFailOp = defaults.StencilPassOp = 0;
    defaults.Blend = 0;
    defaults.Cull = 1;
    defaults.Fill = 0;
    defaults.TextureFactor = defaults.Ambient = 0;
    SetRenderState(&defaults);
    Lumen10Log.Print("END OF RESTORE DEVICE\n");
}

// Makes new back and depth buffers and binds them, for SetMode, Lock and window messages. A size
// with a zero side is logged, and the buffers are then rebuilt at the last good size.
void D3D10RenderDevice::HandleSize(int width, int height)
{
    ReleaseBackBuffer();
    if (width > 0 && height > 0)
    {
        bufferWidth = width;
        bufferHeight = height;
    }
    else
        Lumen10Log.Print("Error:SetMode SwapChain->ResizeBuffers\n");
    AcquireBackBuffer();
    CreateDepthBuffer(bufferWidth, bufferHeight);
    // Another render target set in slot 0 is replaced here. Slots 1 to 7 keep their records but
    // are detached, as only one slot is bound.
    currentTargets[0] = TargetView{backBuffer, -1};
    currentDepth = TargetView{depthBuffer, -1};
    BindOutputTargets(1, currentDepth);
}

// The recorded targets 0..slots-1 with the given depth view become the
// framebuffer's attachments; the others are detached.
void D3D10RenderDevice::BindOutputTargets(int slots, TargetView const& depth)
{
    if (!drawFramebuffer)
        return;
    GLenum drawBuffers[8];
    for (int i = 0; i < 8; ++i)
    {
        // Slots past the count are treated as empty, so targets of an earlier pass do not stay
        // attached. One slot gives at most colour attachment 0, with GL_NONE for the other seven.
        TargetView v = i < slots ? currentTargets[i] : TargetView();
        GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        if (v.IsNone())
            glNamedFramebufferTexture(drawFramebuffer, attachment, 0, 0);
        else if (v.Layer >= 0)
            glNamedFramebufferTextureLayer(drawFramebuffer, attachment, v.Texture, 0, v.Layer);
        else
            glNamedFramebufferTexture(drawFramebuffer, attachment, v.Texture, 0);
        drawBuffers[i] = v.IsNone() ? GL_NONE : attachment;
    }
    glNamedFramebufferDrawBuffers(drawFramebuffer, 8, drawBuffers);
    glNamedFramebufferReadBuffer(drawFramebuffer, GL_COLOR_ATTACHMENT0);

    GLenum depthAttachment = GL_DEPTH_STENCIL_ATTACHMENT;
    // Both points are emptied first: a depth-only texture fills just the depth point, and a
    // stencil left from the previous buffer would stay beside it and could make the framebuffer
    // incomplete.
    glNamedFramebufferTexture(drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    glNamedFramebufferTexture(drawFramebuffer, GL_DEPTH_ATTACHMENT, 0, 0);
    if (!depth.IsNone())
    {
        GLint format = 0;
        glGetTextureLevelParameteriv(depth.Texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // These formats have no stencil part, so they may not go to the combined attachment. The
        // device's own depth buffer has one and does.
        if (format == GL_DEPTH_COMPONENT32F || format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32)
            depthAttachment = GL_DEPTH_ATTACHMENT;
        if (depth.Layer >= 0)
            glNamedFramebufferTextureLayer(drawFramebuffer, depthAttachment, depth.Texture, 0, depth.Layer);
        else
            glNamedFramebufferTexture(drawFramebuffer, depthAttachment, depth.Texture, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
}

void D3D10RenderDevice::SetDefaultViewport()
{
    SetViewport(0, 0, viewportCopy.FullWidth, viewportCopy.FullHeight, viewportCopy.MinDepth, viewportCopy.MaxDepth);
}

// ---------------------------------------------------------------- frame

bool D3D10RenderDevice::Lock(Viewport const* viewport)
{
    // Starts a frame; on false the frame is to be skipped. The order matters: the buffers are
    // fitted before the viewport is set and the targets are cleared.
    if (!deviceCreated || !swapChain || !viewport)
        return false;
    MakePlatformGLContextCurrent(context);

    // A minimised window shows nothing: skip the frame quietly.
    SDL_Window* native = static_cast<SDL_Window*>(GetNativeWindow(deviceWindow));
    if (native && (SDL_GetWindowFlags(native) & SDL_WINDOW_MINIMIZED))
        return false;
    // Only contexts made with reset notification report anything here. A reset that this context
    // did not cause logs just the first line.
    GLenum reset = glGetGraphicsResetStatus();
    if (reset != GL_NO_ERROR)
    {
        Lumen10Log.Print("ERROR: D3D10RenderDevice::Lock DXGI_ERROR_DEVICE_REMOVED\n");
        if (reset == GL_GUILTY_CONTEXT_RESET)
            Lumen10Log.Print("ERROR: D3D10RenderDevice::Lock DXGI_ERROR_DEVICE_HUNG\n");
        else if (reset == GL_UNKNOWN_CONTEXT_RESET)
            Lumen10Log.Print("ERROR: D3D10RenderDevice::Lock DXGI_ERROR_DRIVER_INTERNAL_ERROR\n");
        return false;
    }

    // In a windowed editor the buffers follow the viewport, which is compared with the one from
    // the last Lock.
    if (EditorMode() && !swapChainFullscreen &&
        (viewport->Width != viewportCopy.Width || viewport->Height != viewportCopy.Height))
    {
        Lumen10Log.Print("INFO, LOCK MUST RESIZE BUFFERS, current size: %d, %d  -  requested size: %d, %d\n",
                         viewportCopy.Width, viewportCopy.Height, viewport->Width, viewport->Height);
        // A viewport 256 wide or 256 high keeps the old buffers: 800x256 does not resize them,
        // 800x600 does.
        if (viewport->Width != 256 && viewport->Height != 256)
            HandleSize(viewport->Width, viewport->Height);
    }

    viewportCopy = *viewport;
    SetViewport(viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinDepth, viewport->MaxDepth);

    // The values 1, 2 and 4 stand for colour, depth and stencil: 7 clears all three, 6 depth and
    // stencil, 2 depth alone.
    uint32_t flags = viewport->ClearFlags;
    if ((flags & 7) == 7)
        Clear(viewport->ClearColor, 1.0f, true);
    else if (flags & 1)
        ClearColor(viewport->ClearColor);
    else if ((flags & 2) && !currentDepth.IsNone())
    {
        if (flags & 4)
            ClearDepthStencil(1.0f);
        else
        {
            // A GL clear obeys the scissor rectangle and the depth mask, so both are opened to
            // reach the whole buffer.
            glDisable(GL_SCISSOR_TEST);
            glDepthMask(GL_TRUE);
            float one = 1.0f;
            glClearNamedFramebufferfv(drawFramebuffer, GL_DEPTH, 0, &one);
            // The calls above changed GL state behind the caches, so depth and raster states must
            // be applied again.
            haveAppliedDepth = haveAppliedRaster = false;
            boundDepthStencil = boundRaster = -1;
        }
    }

    FrameCounter = 0;
    FrameQueries = 0;
    FrameOccluded = 0;
    boundVertexShader = boundPixelShader = boundVertexRecord = -1;
    passVertexProgram = passPixelProgram = 0;
    boundLayout = 0;
    return true;
}

int32_t D3D10RenderDevice::Unlock()
{
    if (!deviceCreated)
        return -1;
    // Totals are published and reset only when the frame ends on the device's own buffers. After a
    // frame that ends on other targets, the counts carry on into the next.
    if (currentTargets[0] == TargetView{backBuffer, -1} && currentDepth == TargetView{depthBuffer, -1})
    {
        FramePrimitives = framePrimitives;
        FrameDrawCalls = frameDrawCalls;
        framePrimitives = frameDrawCalls = 0;
    }
    // Present: the back buffer (row 0 at the top) goes into the window's
    // framebuffer (row 0 at the bottom), flipped.
    int w = 0, h = 0;
    GetPlatformGLDrawableSize(deviceWindow, w, h);
    glNamedFramebufferTexture(presentFramebuffer, GL_COLOR_ATTACHMENT0, backBuffer, 0);
    glNamedFramebufferReadBuffer(presentFramebuffer, GL_COLOR_ATTACHMENT0);
    // A blit into the window is cut by the scissor too, so the test is off for the copy and put
    // back after.
    GLboolean scissor = glIsEnabledi(GL_SCISSOR_TEST, 0);
    glDisable(GL_SCISSOR_TEST);
    // The window's framebuffer takes the window's present size: setting its
    // viewport makes the driver look at the window again (a window made
    // full screen after the context, larger than the mode, kept its first
    // size there, and the frame came out shifted and cut).
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // A copy texel for texel needs no filtering.
    const GLenum filter = bufferWidth == w && bufferHeight == h ? GL_NEAREST : GL_LINEAR;
    // The target rectangle runs from h down to 0, which turns the picture over while copying.
    glBlitNamedFramebuffer(presentFramebuffer, 0, 0, 0, bufferWidth, bufferHeight, 0, h, w, 0,
                           GL_COLOR_BUFFER_BIT, filter);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    SwapPlatformGLWindow(deviceWindow);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    // Reports any GL error still unread, whichever call raised it, not just the swap.
    return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// Does nothing, as Unlock has already shown the frame.
int32_t D3D10RenderDevice::Present(WindowHandle)
{
    return 0;
}

// ---------------------------------------------------------------- window messages

int D3D10RenderDevice::HandleWindowMessage(RenderWindow* window, WindowHandle hwnd, uint32_t message, uint32_t wParam,
                                           int32_t lParam)
{
    if (!swapChain)
        return 0;
    if (message == WindowMessageActivateApp)
    {
        // Coming back to the application restores full screen, but only while the window still
        // counts itself as inactive.
        if (hwnd == deviceWindow && window && window->ApplicationActive == 0 && wParam != 0 && fullscreen)
        {
            ShowPlatformWindow(deviceWindow, true);
            if (SetPlatformWindowFullscreen(deviceWindow, true, bufferWidth, bufferHeight))
                swapChainFullscreen = true;
        }
    }
    else if (message == WindowMessageSize)
    {
        // Width is in the low 16 bits and height in the high: 0x02580320 is 800 by 600. The
        // unsigned type keeps a large height from turning negative in the shift.
        uint32_t size = static_cast<uint32_t>(lParam);
        HandleSize(static_cast<int>(size & 0xFFFF), static_cast<int>(size >> 16));
    }
    return 0;
}

// Takes effect at the next CreateSwapChain in the editor; the second argument is ignored.
void D3D10RenderDevice::SetOption(WindowHandle window, int)
{
    outputWindow = window;
}

// ---------------------------------------------------------------- gamma, screenshots, stats

bool D3D10RenderDevice::SetGamma(float contrast, float gamma, float brightness)
{
    // Without a swap chain nothing is set, yet the result is true. With one, the result tells full
    // screen (true) from windowed (false), not success.
    if (!swapChain)
        return true;
    uint16_t ramp[256];
    if (swapChainFullscreen)
    {
        // The output's control points lie at i / N, the last just below 1.
        for (int i = 0; i < 256; ++i)
            ramp[i] = GammaValue(contrast, gamma, brightness, static_cast<float>(i) / 256.0f);
        SetPlatformGammaRamp(deviceWindow, ramp, ramp, ramp);
        return true;
    }
    BuildGammaRamp(contrast, gamma, brightness, ramp);
    SetPlatformGammaRamp(deviceWindow, ramp, ramp, ramp);
    return false;
}

int32_t D3D10RenderDevice::SaveScreenshot(char const* path)
{
    if (!backBuffer || !path)
        return -1;
    int w = bufferWidth, h = bufferHeight;
    if (w <= 0 || h <= 0)
        return -1;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels need 15 and take 16.
    int rowBytes = (w * 3 + 3) & ~3;
    // Counted in size_t so that large buffers do not overflow, then checked against GLsizei, the
    // type in which glGetTextureImage takes the size.
    size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // The copy of the buffer and the row of the file: memory that cannot be
    // had fails the screenshot as a failed write does.
    uint8_t* rgba = pixels <= size_t(std::numeric_limits<GLsizei>::max())
                        ? static_cast<uint8_t*>(std::malloc(pixels))
                        : nullptr;
    // Zeroed memory keeps the padding bytes of the row at 0.
    uint8_t* row = rgba ? static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(rowBytes))) : nullptr;
    if (!rgba || !row)
    {
        std::free(rgba);
        std::free(row);
        Lumen10Log.Print("Can't grab screenshot\n");
        return -1;
    }
    // Rendering still queued for the back buffer must land before it is read:
    // the software rasteriser's read-back does not always wait for it (a
    // clear made just before a render target was bound was read as missing).
    glFinish();
    glGetTextureImage(backBuffer, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels), rgba);
    FILE* f = std::fopen(path, "wb");
    if (!f)
    {
        std::free(rgba);
        std::free(row);
        Lumen10Log.Print("Can't grab screenshot\n");
        return -1;
    }
    // A 24-bit BMP, bottom row first.
    uint32_t imageBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(h);
    uint8_t header[54] = {'B', 'M'};
    // Writes the number lowest byte first, as BMP needs, on any host.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // For 800x600 a row is 2400 bytes, the image 1440000 and the file 1440054, counting the 54
    // bytes of header.
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    bool ok = std::fwrite(header, 1, 54, f) == 54;
    // A positive height in the header means bottom row first, so the loop starts at the last row;
    // it stops at the first failed write.
    for (int y = h - 1; y >= 0 && ok; --y)
    {
        uint8_t const* src = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x)
        {
            row[x * 3 + 0] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 0];
        }
        ok = std::fwrite(row, 1, static_cast<size_t>(rowBytes), f) == static_cast<size_t>(rowBytes);
    }
    std::free(row);
    std::free(rgba);
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
    {
        Lumen10Log.Print("Can't grab screenshot\n");
        return -1;
    }
    return 0;
}

// Slot 10 is the sum of slots 0 to 9 and slot 11 the free megabytes. Slots 12 and 13 are not part
// of the sum.
unsigned D3D10RenderDevice::UpdateStats()
{
    float sum = 0.0f;
    for (int i = 0; i < 10; ++i)
        sum += MemStats[i];
    MemStats[10] = sum;
    MemStats[11] = FreeTextureMegabytes();
    return textureMemoryMB;
}

// An estimate from the device's own byte count: 8192 MB with 256 MB used gives 7936. Floats let it
// go below zero when textures exceed the reported memory.
float D3D10RenderDevice::FreeTextureMegabytes() const
{
    return static_cast<float>(textureMemoryMB) - static_cast<float>(textureBytes) / 1048576.0f;
}

// ---------------------------------------------------------------- observers

int D3D10RenderDevice::AddObserver(RenderDeviceObserver* observer)
{
    // Adding an observer twice keeps one entry and returns its place. The device does not own
    // observers and never deletes them.
    int at = observers.Find(observer);
    if (at >= 0)
        return at;
    return observers.Add(observer);
}

void D3D10RenderDevice::RemoveObserver(RenderDeviceObserver* observer)
{
    int at = observers.Find(observer);
    if (at >= 0)
        observers.RemoveAt(at);
}

void D3D10RenderDevice::NotifyObservers(int event)
{
    for (int i = 0; i < observers.Count(); ++i)
        observers[i]->ProcessEvent(event);
}

// ---------------------------------------------------------------- small operations

int D3D10RenderDevice::QueryFeature(int)
{
    return -1;
}

bool D3D10RenderDevice::SupportsVertexTextures()
{
    return true;
}

bool D3D10RenderDevice::IsDeviceOK()
{
    return false;
}

// Nothing is reloaded: a mode switch does not release the texture table, so only the log line is
// left to do.
void D3D10RenderDevice::RestoreTextures()
{
    if (deviceCreated)
        Lumen10Log.Print("Restored non managed textures: %d / all: %d\n", 0, 0);
}

void D3D10RenderDevice::RestoreTexture(Texture*) {}
void D3D10RenderDevice::SetTexturePriority(Texture*, unsigned) {}
void D3D10RenderDevice::PreloadTexture(Texture*) {}
void D3D10RenderDevice::GenerateMipSubLevels(Texture*) {}

unsigned D3D10RenderDevice::GetTextureMemory()
{
    return textureMemoryMB;
}

unsigned D3D10RenderDevice::GetVendorId()
{
    return vendorId;
}

unsigned D3D10RenderDevice::GetDeviceId()
{
    return deviceId;
}

void D3D10RenderDevice::SetWorldMatrix(Matrix const* m)
{
    if (m)
        WorldMatrix = *m;
}

// View, projection, fog and light settings are ignored; of these calls only SetWorldMatrix keeps
// its value.
void D3D10RenderDevice::SetViewMatrix(Matrix const*) {}
void D3D10RenderDevice::SetProjectionMatrix(Matrix const*) {}
void D3D10RenderDevice::SetFog(FogParams const*) {}
void D3D10RenderDevice::EnableFog(bool) {}
void D3D10RenderDevice::SetLight(int, LightParams const*) {}

} // namespace Lumen10

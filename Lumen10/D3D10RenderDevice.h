// D3D10RenderDevice: the render device of the Lumen10 plug-in, over the
// OpenGL 4.5 core profile.
//
// The device keeps the behaviour of the engine's second device type: a swap
// chain whose back buffer and depth buffer are the only screen-dependent
// objects, immutable state objects cached by their whole description, eight
// constant-register buffers with fixed register ranges, two occlusion
// queries per query id, and a debug tint of every draw by its primitive
// count.
//
// How it sits on OpenGL:
// - Init makes the core 4.5 context on the device window (the context is the
//   adapter here: without one there is no adapter 0); the first SetMode makes
//   the "device": the back buffer (an RGBA8 texture), the default depth
//   buffer (D24S8), the framebuffer all drawing goes through, the program
//   pipeline and the constant buffers.
// - Clip control is upper-left with depth 0..1, so the engine's projections
//   work unchanged and framebuffer row 0 is the top row of every target;
//   viewport and scissor rectangles keep their top-left origin. Unlock copies
//   the back buffer, flipped, into the window and swaps.
// - Shader code is GLSL 4.50 text without a #version line; each shader is a
//   separable program bound into the one program pipeline. Constant
//   registers reach the programs as "uniform vec4 VC[]" (vertex registers
//   0..49: buffers at 0..23, 24..29 and 30..49), "uniform vec4 PC[]" (pixel
//   registers 0..7, 8..26 and 30..31), "uniform bool PB[]" (PB[r] is the
//   first float of boolean register r) and "uniform vec4 BC[]" (the bound
//   bone buffer, three registers a bone). Samplers S0..S7 are pixel units
//   0..7, VS0..VS3 the vertex units 257..260.
#pragma once

#include <cstdint>
#include <cstddef>

#include "Platform/Image/DdsImage.h"
#include "Lumen10/InputLayout.h"
#include "Lumen10/ModeTable.h"
#include "Lumen10/StateDescriptions.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Device/DeviceTable.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/Viewport.h"

namespace Lumen10
{

typedef unsigned int GLName;

// Texel formats of device textures.
enum class TexelFormat : uint8_t
{
    R8G8B8A8Unorm,
    R8Unorm,
    A8Unorm,
    R16G16B16A16Unorm,
    R16G16Unorm,
    R16G16B16A16Float,
    R16Float,
    R16G16Float,
    R32G32B32A32Float,
    R32Float,
    R32G32Float,
    R32Typeless,
    D24UnormS8Uint,
    Bc1Unorm, // 4x4 blocks of 8 bytes, one bit of alpha
    Bc3Unorm, // 4x4 blocks of 16 bytes, interpolated alpha
    Bc2Unorm, // 4x4 blocks of 16 bytes, 4-bit alpha of each texel
    // The 16- and 8-bit layouts of DDS files, kept as the file has them.
    B5G6R5Unorm,
    B5G5R5A1Unorm,
    B4G4R4A4Unorm,
    L8Unorm,   // one channel sampled as (l, l, l, 1)
    L8A8Unorm, // two channels sampled as (l, l, l, a)
};

int TexelBits(TexelFormat format);
// The render-target format of a Texture's Format code.
TexelFormat RenderTargetFormat(uint8_t code);
// Bytes of a chain of levels from width x height, each level halving the
// sides (rounding down).
int32_t TextureBytes(TexelFormat format, int width, int height, int levels);

// One output view: a texture (and layer of an array or cube) bound as colour
// or depth target. A zero texture is "none".
struct TargetView
{
    GLName Texture = 0;
    int32_t Layer = -1;

    bool operator==(TargetView const&) const = default;
    bool IsNone() const { return Texture == 0; }
};

// One entry of the texture table.
struct DeviceTexture
{
    ::Texture* Owner;
    int32_t Bytes;
    uint8_t* Staging;       // CPU copy of level 0, made on the first lock
    int32_t StagingPitch;
    GLName Name;            // the texture object
    uint32_t Target;        // GL_TEXTURE_2D, _CUBE_MAP or _3D
    TexelFormat Format;
    int32_t Width, Height, Levels;
    uint8_t ShaderView;     // can be sampled
    uint8_t RenderView;     // can be a colour target
    uint8_t DepthView;      // can be a depth target
    uint8_t CubeFaces;      // six colour face views (cube render target)
    int8_t StatsCategory;   // MemStats element the entry was counted in, -1 none
    float StatsMegabytes;
    uint8_t FileLayout;     // texels in a DDS file's own layout: not handed out by LockTexture
};

// One vertex or index buffer.
struct DeviceStream
{
    int32_t Kind;           // 0 free, 1 index, 2 vertex
    int32_t Count;
    int32_t ElementSize;
    void const* Data;       // the caller's initial data, kept for recreation
    uint32_t IndexType;     // GL_UNSIGNED_SHORT / GL_UNSIGNED_INT
    uint32_t ByteWidth;
    uint8_t Dynamic;
    uint8_t Mapped;
    GLName Buffer;
};

// The register ranges of one separable program: uniform location of the
// range's first register and how many registers the program declares from
// there, with the version of the source last uploaded.
struct UniformRange
{
    int32_t Location;
    int32_t Size;
    uint32_t Version;
};

enum : int
{
    RangeVertex0,
    RangeVertex1,
    RangeVertex2,
    RangePixel0,
    RangePixel1,
    RangePixel2,
    RangeBools,
    RangeBones,
    RangeCount,
};

struct ProgramUniforms
{
    UniformRange Ranges[RangeCount];
    uint32_t BoneSource; // bone buffer id + 1 last uploaded, 0 none
};

struct VertexShaderRecord
{
    LayoutElement Elements[MaxLayoutElements];
    int32_t ElementCount;
    char* Code;             // copy of the GLSL text
    int32_t CodeSize;
    GLName Program;
    GLName Layout;          // vertex array of the elements
    ProgramUniforms Uniforms;
    // What the vertex array holds now, so that unchanged slots are not sent
    // again.
    GLName AppliedBuffer[16];
    int32_t AppliedOffset[16];
    int32_t AppliedStride[16];
    GLName AppliedIndex;
};

struct PixelShaderRecord
{
    char* Code;
    int32_t CodeSize;
    GLName Program;
    ProgramUniforms Uniforms;
};

// Registers written register by register, uploaded before a draw when
// changed. Shadow holds Registers + 2 registers.
struct ShaderConstantBuffer
{
    float* Shadow;
    int32_t Registers;
    uint8_t Changed;
    uint8_t Vertex;         // stage: vertex (1) or pixel (0)
    uint8_t Exists;
    uint32_t Version;       // bumped at every upload of a change
};

// A cached state object: its description and, for samplers, the GL object.
template <class D>
struct StateEntry
{
    D Description;
    GLName Object;
};

// Prepared material-pass states by the address of their RenderStateBlock or
// TextureStage: buckets of chains through an entry array.
template <class V, int Buckets>
class AddressMap
{
public:
    struct Entry
    {
        void const* Key;
        V Value;
        int32_t Next;
    };

    AddressMap() { Clear(); }
    void Clear()
    {
        for (int i = 0; i < Buckets; ++i)
            heads[i] = -1;
        entries.Free();
    }
    V const* Find(void const* key) const { return const_cast<AddressMap*>(this)->FindMutable(key); }
    V* FindMutable(void const* key)
    {
        for (int i = heads[Bucket(key)]; i >= 0; i = entries[i].Next)
            if (entries[i].Key == key)
                return &entries[i].Value;
        return nullptr;
    }
    void Add(void const* key, V const& value)
    {
        int b = Bucket(key);
        Entry e{key, value, heads[b]};
        heads[b] = entries.Add(e);
    }
    int Count() const { return entries.Count(); }

private:
    static int Bucket(void const* key)
    {
        uintptr_t k = reinterpret_cast<uintptr_t>(key);
        return static_cast<int>(((k >> 4) ^ (k >> 12)) % Buckets);
    }
    int32_t heads[Buckets];
    DeviceTable<Entry> entries;
};

struct PreparedState
{
    int32_t DepthStencil;
    int32_t Blend;
    int32_t Rasterizer;
    uint8_t StencilRef;
    uint8_t Cull; // the block's cull mode the rasterizer was made for
    // The same rasterizer with the culled winding swapped, for mirrored
    // drawing (SetCullInvert); -1 until first needed.
    int32_t InvertedRasterizer = -1;
};

struct QueryPair
{
    GLName Query[2];
    uint8_t State[2]; // 0 idle, 1 begun, 2 ended
};

struct BoneBuffer
{
    ShaderConstantBuffer Buffer;
};

class D3D10Effect;

class D3D10RenderDevice : public RenderDevice
{
public:
    D3D10RenderDevice();
    ~D3D10RenderDevice() override;

    bool IsFullscreen() override;
    bool Init(WindowHandle window) override;
    void Close() override;
    bool SetMode(int width, int height, bool fullscreen, int extra) override;
    bool SetGamma(float a, float b, float c) override;
    bool Lock(Viewport const* viewport) override;
    int32_t Unlock() override;
    int32_t Present(WindowHandle window) override;
    void ReleaseAll() override;
    int32_t SaveScreenshot(char const* path) override;
    unsigned UpdateStats() override;
    int AddObserver(RenderDeviceObserver* observer) override;
    void RemoveObserver(RenderDeviceObserver* observer) override;
    void NotifyObservers(int event) override;
    bool SetViewport(int x, int y, int width, int height, float minZ, float maxZ) override;
    bool SetScissorRect(int left, int top, int right, int bottom) override;
    bool ClearDepthStencil(float depth) override;
    bool ClearStencil() override;
    bool ClearColor(uint32_t argb) override;
    bool Clear(uint32_t argb, float depth, bool stencil) override;
    QueryId CreateOcclusionQuery(int kind) override;
    void ReleaseOcclusionQuery(QueryId id) override;
    int BeginOcclusionQuery(QueryId id) override;
    int EndOcclusionQuery(QueryId id) override;
    int GetOcclusionQueryResult(QueryId id, unsigned* pixels, int flags) override;
    int QueryFeature(int what) override;
    void SetDrawDebugMode(bool on) override;
    void CreateTexture(Texture* texture) override;
    Texture* GetTexture(TextureId id) override;
    bool SetRenderTarget(int index, Texture* target, int face) override;
    void SetRenderTargetAndDepth(Texture* color, Texture* depth, int face) override;
    bool SetDepthTarget(Texture* depth) override;
    bool RestoreDefaultTargets() override;
    bool RestoreDefaultRenderTarget() override;
    bool CopyBackBufferToTexture(Texture* target, WindowHandle window) override;
    bool CopyDepthBufferToTexture(Texture* target) override;
    void GetBackBufferSize(int* width, int* height) override;
    void* LockTexture(Texture* texture, int* pitch) override;
    void UnlockTexture(Texture* texture) override;
    void SetTexturePriority(Texture* texture, unsigned priority) override;
    void PreloadTexture(Texture* texture) override;
    void GenerateMipSubLevels(Texture* texture) override;
    bool CheckTextureMipmaps(Texture* texture, bool warn) override;
    StreamId CreateStream(void const* data, VertexFormat format, int count, int stride) override;
    void* LockStream(StreamId id, int first, int count) override;
    void UnlockStream(StreamId id) override;
    void SetStreamFrequency(int stream, int divider, int kind) override;
    ShaderId CreateVertexShaderFromDecl(char const* code, StreamElement const* elements) override;
    ShaderId CreateShader(int kind, char const* code, int const* streamFormats, int streamCount,
                          char const* name) override;
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override;
    int32_t SetPixelShaderConstantF(int first, float const* data, int count) override;
    int32_t SetPixelShaderConstantB(int first, int const* data, int count) override;
    int32_t SetShader(ShaderId id, int kind) override;
    RenderEffect* CreateEffect(int flags, void const* source, int size) override;
    void ReleaseEffect(RenderEffect* effect) override;
    void ReleaseEffectTechniques(DynamicArray<EffectTechnique>* list) override;
    void SetDepthBias(float bias, float slopeScale) override;
    void SetRenderState(RenderStateBlock const* block) override;
    void SetStreams(StreamId const* streams, int count, StreamId indexStream, int offset) override;
    void SetTextures(TextureStage const* stages, int count) override;
    void ResetTextureStages() override;
    void SetFog(FogParams const* fog) override;
    void EnableFog(bool on) override;
    void SetLight(int index, LightParams const* light) override;
    void Draw(int kind, int start, int primitiveCount, int minVertex, int vertexCount, int baseVertex) override;
    void ReleaseResources(int kind, int const* ids, int count) override;
    void SetWorldMatrix(Matrix const* m) override;
    void SetViewMatrix(Matrix const* m) override;
    void SetProjectionMatrix(Matrix const* m) override;
    void SetColorWrite(bool rgb, bool alpha) override;
    void SetCullInvert(bool invert) override;
    bool SupportsVertexTextures() override;
    bool IsDeviceOK() override;
    void RestoreTextures() override;
    void RestoreTexture(Texture* texture) override;
    void RestoreShaders() override;
    void ReleaseShaders() override;
    void ResetStateCache() override;
    BoneBufferId CreateBoneBuffer(int registers) override;
    void ReleaseBoneBuffer(BoneBufferId id) override;
    void FillBoneBuffer(BoneBufferId id, Matrix const* matrices) override;
    int SetBoneBuffer(BoneBufferId id) override;
    void RebuildStateObjects(int ignored) override;
    unsigned GetTextureMemory() override;
    unsigned GetVendorId() override;
    unsigned GetDeviceId() override;
    int HandleWindowMessage(RenderWindow* window, WindowHandle hwnd, uint32_t message, uint32_t wParam,
                            int32_t lParam) override;
    void SetOption(WindowHandle window, int ignored) override;

    // Effects compile their pass programs through the device and bind them
    // with it.
    GLName CompileProgram(int kind, char const* code, int size, String* error);
    void BindPassPrograms(GLName vertexProgram, GLName pixelProgram);

private:
    // Set-up and the swap chain.
    bool EditorMode() const;
    bool CreateDeviceObjects();
    bool CreateSwapChain();
    bool AcquireBackBuffer();
    void ReleaseBackBuffer();
    bool CreateDepthBuffer(int width = -1, int height = -1);
    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();
    void FindMode(int width, int height, int depth = 0);
    void HandleSize(int width, int height);
    void SelectedSize(int& width, int& height) const;
    void BindOutputTargets(int slots, TargetView const& depth);
    void SetDefaultViewport();

    // States.
    int FindOrCreateBlend(BlendDescription const& d);
    int FindOrCreateDepthStencil(DepthStencilDescription const& d);
    int FindOrCreateRasterizer(RasterizerDescription const& d);
    int FindOrCreateSampler(SamplerDescription const& d, bool prepared);
    void BindBlend(int index);
    void BindDepthStencil(int index, uint8_t stencilRef);
    void BindRasterizer(int index);
    void ApplyRasterizer(RasterizerDescription const& d);
    void ReleaseStateObjects();

    // Textures.
    int32_t RegisterTexture(DeviceTexture const& entry, bool append);
    void ReleaseTextureEntry(DeviceTexture& entry);
    void ResetTextureTable();
    bool CreateFromImage(Texture* texture, bool renderTarget, bool reduced, bool append);
    // A DDS file in a block format the GL takes, kept in its blocks.
    // A DDS file in a layout the GL takes, kept in that layout from level
    // `first` of the file on (the reduced size), `levels` levels.
    bool CreateFromDds(Texture* texture, DdsImage const& dds, int first, int levels, bool reduced, bool append);
    bool CreateCubeFromDds(Texture* texture, DdsImage const& dds);
    bool DdsFormatTaken(DdsFormat format);
    int8_t ddsFormatsTaken[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // by DdsFormat: -1 until asked
    bool CreateCubeFromFile(Texture* texture);
    bool CreateRawTexture(Texture* texture, bool dynamic);
    bool CreateVolumeTexture(Texture* texture);
    bool CreateRenderTarget(Texture* texture);
    bool CreateCubeRenderTarget(Texture* texture);
    bool CreateDepthTexture(Texture* texture);
    bool CreateDepthSurface(Texture* texture, bool cube);
    bool CreateNormalizationCubeMap(Texture* texture);
    TargetView ColorView(Texture* texture, int face);
    TargetView DepthViewOf(Texture* texture);
    float FreeTextureMegabytes() const;

    // Streams, shaders and constants.
    bool CreateStreamBuffer(DeviceStream& s);
    void ReleaseStreamBuffers();
    void RestoreStreamBuffers();
    void QueryUniforms(GLName program, ProgramUniforms& u);
    void UploadConstants();
    void UploadProgram(GLName program, ProgramUniforms& u);
    void ApplyVertexInputs();
    bool CreateConstantBuffer(ShaderConstantBuffer& b, int registers, bool vertex);
    void FreeConstantBuffer(ShaderConstantBuffer& b);
    void WriteConstants(ShaderConstantBuffer& b, int at, float const* data, int floats);
    void UploadBuffer(ShaderConstantBuffer& b);

    // Queries.
    bool MakeQueryPair(QueryPair*& pair);
    void DestroyQueryPair(QueryPair*& pair);

    // ---------------------------------------------------------------- data
    GLContextHandle context = nullptr; // the adapter and, once SetMode ran, the device
    bool deviceCreated = false;
    bool swapChain = false;
    bool swapChainFullscreen = false;
    bool devilReady = false;
    WindowHandle deviceWindow = nullptr;
    WindowHandle outputWindow = nullptr;
    bool fullscreen = false;
    unsigned vendorId = 0, deviceId = 0, textureMemoryMB = 0;

    ModeRecord modeRecords[MaxModes] = {};
    int selectedMode = -1;
    ModeRecord editorMode = {};
    int selectedWidth = 0, selectedHeight = 0, selectedRefresh = 0;
    bool haveSelection = false;

    uint16_t desktopGamma[3][256] = {};

    Viewport viewportCopy;
    int framePrimitives = 0, frameDrawCalls = 0;
    DeviceTable<RenderDeviceObserver*> observers;

    // Swap chain and default targets.
    int bufferWidth = 0, bufferHeight = 0;
    GLName backBuffer = 0;
    GLName depthBuffer = 0;
    GLName drawFramebuffer = 0;
    GLName presentFramebuffer = 0;
    GLName pipeline = 0;
    GLName emptyLayout = 0;
    TargetView currentTargets[8];
    TargetView currentDepth;

    // States.
    DeviceTable<StateEntry<BlendDescription>> blendStates;
    DeviceTable<StateEntry<DepthStencilDescription>> depthStates;
    DeviceTable<StateEntry<RasterizerDescription>> rasterStates;
    DeviceTable<StateEntry<SamplerDescription>> samplerStates;
    BlendDescription currentBlend;
    DepthStencilDescription currentDepthStencil;
    RasterizerDescription currentRaster;
    AddressMap<PreparedState, 256> renderStateMap;
    AddressMap<int32_t, 512> samplerMap;
    int boundBlend = -1, boundDepthStencil = -1, boundRaster = -1;
    uint8_t boundStencilRef = 0;
    int boundSampler[12];
    int32_t boundTexture[12];
    bool colorWriteRgb = true, colorWriteAlpha = true;
    bool cullInvert = false;
    bool haveAppliedBlend = false, haveAppliedDepth = false, haveAppliedRaster = false;

    // Textures.
    DeviceTable<DeviceTexture> textures;
    FreeIdList freeTextureIds;
    int64_t textureBytes = 0;

    // Streams and shaders.
    DeviceTable<DeviceStream> streams;
    DeviceTable<VertexShaderRecord> vertexShaders;
    DeviceTable<PixelShaderRecord> pixelShaders;
    int boundVertexShader = -1, boundPixelShader = -1;
    GLName boundLayout = 0;
    int boundVertexRecord = -1;
    GLName passVertexProgram = 0, passPixelProgram = 0; // bound by an effect pass
    ProgramUniforms passVertexUniforms = {}, passPixelUniforms = {};
    StreamId indexStream = -1;
    bool indexed = false;
    GLName slotBuffer[16] = {};
    int32_t slotOffset[16] = {};
    int32_t slotStride[16] = {};
    bool instancing = false;
    int instanceCount = 0;
    ShaderConstantBuffer constants[8] = {};
    DeviceTable<BoneBuffer> boneBuffers;
    int boundBoneBuffer = -1;

    // Drawing and queries.
    bool drawDebug = false;
    int currentKind = -1;
    DeviceTable<QueryPair*> queries;
    FreeIdList freeQueryIds;
};

} // namespace Lumen10

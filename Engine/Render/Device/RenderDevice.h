// The render-device interface: the one abstract class through which the
// engine draws. A plug-in (Lumen.so or Lumen10.so) exports CreateDevice and
// DestroyDevice with C linkage; the engine keeps the object it gets in
// GraphicsDevice and calls nothing of the plug-in but the virtual operations
// below (in this slot order) and the public members of the base class.
//
// Textures, streams, shaders and queries are named by small integer handles
// into tables of the device (-1 for none); only effects cross as objects.
//
// Shader code is zero-terminated GLSL 4.50 source text without a #version
// line: the device prefixes its own version line and "#define GH_VERTEX" or
// "#define GH_PIXEL", and compiles it as a separable program. Vertex inputs
// have fixed locations by semantic (0 position, 1 normal, 2 tangent,
// 3 colour, 4 + n texture coordinate n, 12 blend weights, 13 blend indices);
// constants are "uniform vec4 VC[256]" (vertex registers), "uniform vec4
// PC[224]" (pixel registers) and "uniform bool PB[16]", each declared only
// when used; samplers are S0..S7 (pixel units 0..7) and VS0..VS3 (vertex
// units 257..260); render target k is "layout(location = k) out vec4".
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Platform/Window/PlatformWindow.h"

class Texture;
class Viewport;
class RenderWindow;

// ---------------------------------------------------------------- handles
// Entry of the texture table; entry 0 is a permanent empty entry, so a valid
// id is at least 1. Also declared (identically) beside the Texture record.
typedef int32_t TextureId;
// One vertex or one index buffer.
typedef int32_t StreamId;
// An entry of the vertex-shader table (kind 1) or the pixel-shader table
// (kind 2).
typedef int32_t ShaderId;
// One hardware occlusion query.
typedef int32_t QueryId;
// One buffer of bone matrices (the first device returns 0 and ignores it).
typedef int32_t BoneBufferId;

// A technique or parameter of an effect, as the device names it; 0 is none.
typedef uintptr_t EffectHandle;

// ---------------------------------------------------------------- codes
// Stream format of CreateStream, or a stream-format code of CreateShader.
typedef uint32_t VertexFormat;

enum : VertexFormat
{
    VertexFormatPosition = 0x2,        // three floats
    VertexFormatColor = 0x4,           // 32-bit colour
    VertexFormatNormal = 0x8,          // three floats
    VertexFormatTangent = 0x10,        // three floats
    VertexFormatTexCountShift = 8,     // bits 8..11: two-float coordinate sets
    VertexFormatTexCountMask = 0xF00,
    VertexFormatIndex16 = 0x1000000,   // a 16-bit index buffer
    VertexFormatIndex32 = 0x2000000,   // a 32-bit index buffer
    VertexFormatSoftware = 0x80000000, // software vertex processing (only warned about)
};

// Bits of RenderDevice::Caps.
enum : uint32_t
{
    CAPS_VOLUME_NONPOW2 = 0x4,
    CAPS_PROJECTED_BUMPENV = 0x8,
    CAPS_HW_SHADOW_DEPTH = 0x10,
};

// Values of RenderDevice::HWClass (1 is never set).
enum : int32_t
{
    HWClassUnsupported = 0,
    HWClassNV20 = 2,
    HWClassNV25 = 3,
    HWClassR200 = 4,
    HWClassNV30 = 5,
    HWClassNV40 = 6,
    HWClassD3D10 = 7,
};

// Kinds of RenderDevice::ReleaseResources.
enum : int
{
    RenderResourceTextures = 1,
    RenderResourceStreams = 2,
};

// Primitive kinds of RenderDevice::Draw.
enum : int
{
    PrimitivePointList = 0,
    PrimitiveTriangleList = 1,
    PrimitiveTriangleStrip = 2,
    PrimitiveTriangleFan = 3,
    PrimitiveLineList = 4,
    PrimitiveLineStrip = 5,
};

// Shader kinds of CreateShader and SetShader.
enum : int
{
    ShaderKindVertex = 1,
    ShaderKindPixel = 2,
};

// Observer events.
enum : int
{
    DeviceEventCreated = 1, // created or reset; the device is about to rebuild its objects
    DeviceEventRestored = 2, // every device object exists again, default targets bound
};

// Bits of RenderStateBlock::Flags.
enum : uint8_t
{
    StateDepthTest = 0x01,
    StateDepthWrite = 0x02,
    StateColorWrite = 0x04,
    StateAlphaWrite = 0x08,
    StateStencilTest = 0x10,
    StateAlphaTest = 0x20,
    StateScissorTest = 0x40,
};

// Compare codes: 0 never, 1 less, 2 equal, 3 lessequal, 4 greater,
// 5 notequal, 6 greaterequal, 7 always. Stencil operations: 0 keep, 1 zero,
// 2 replace, 3 incrsat, 4 decrsat, 5 invert, 6 incr, 7 decr.
//
// Blend codes: 0 none, 1 alpha (src alpha, one), 2 add (one, one),
// 3 modulate (dest colour, zero), 4 filter (zero, src colour),
// 5 translucent (src alpha, inverse src alpha), 6 invmodulate (zero,
// inverse src colour), 7 subtract (src - dest, one, one), 8 revsubtract
// (dest - src, one, one), 9 desttranslucent (dest alpha, inverse dest
// alpha), 10 destalpha (dest alpha, one), 11 modulate2x (zero, src colour),
// 12 separate_translucent (left as it was by the first device).
enum : uint8_t
{
    BlendNone = 0,
    BlendAlpha = 1,
    BlendAdd = 2,
    BlendModulate = 3,
    BlendFilter = 4,
    BlendTranslucent = 5,
    BlendInvModulate = 6,
    BlendSubtract = 7,
    BlendRevSubtract = 8,
    BlendDestTranslucent = 9,
    BlendDestAlpha = 10,
    BlendModulate2x = 11,
    BlendSeparateTranslucent = 12,
};

// ---------------------------------------------------------------- records
// A full-screen mode of the adapter.
struct DisplayMode
{
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RefreshRates[8] = {}; // ascending
    int32_t RefreshCount = 0;
};

// One texture stage; SetTextures takes an array of them. The fields after
// BumpMatrix belong to the material system and are never read by a device.
struct TextureStage
{
    // 0 unchanged; 1 disable, 2 texture, 3 diffuse, 4 color, 5 modulate,
    // 6 modulate2x, 7 add, 8 addsigned, 9 addsigned2x, 10 blenddiffuse,
    // 11 blendtexture, 12 blendcolor, 13 blendprevious, 14 modulatealphaadd,
    // 15 previousmodulate.
    uint8_t ColorOp = 0;
    // 0 unchanged, 1 previous, 2 diffuse, 3 color (texture factor),
    // 4 texture, 5 previous_ar.
    uint8_t ColorArg = 0;
    uint8_t AlphaOp = 0;
    uint8_t AlphaArg = 0;
    // 0 unchanged, 1 point, 2 bilinear_nomips, 3 bilinear, 4 trilinear,
    // 5 anisotropic.
    uint8_t Filter = 0;
    // 0 unchanged, 1 wrap, 2 clamp, 3 mirror, 4 border.
    uint8_t Address = 0;
    uint8_t XformFlags = 0; // 0x20: projected coordinates
    uint8_t CoordIndex = 0;
    int32_t Unit = 0;       // 0..7 pixel samplers, 257..260 vertex samplers
    // 0 leaves the binding; a negative id or one beyond the table unbinds.
    int32_t TextureId = 0;
    Matrix const* BumpMatrix = nullptr; // elements 0, 1, 4, 5: bump-environment matrix
    float TileU = 1.0f;
    float TileV = 1.0f;
    float PanU = 0.0f;
    float PanV = 0.0f;
    Matrix BaseMatrix;
    float Rotation = 0.0f;
    Matrix FinalMatrix;
    int32_t XformKind = 0;
    int32_t StageFlags = 0;
    uint8_t SkipFilter = 0;
    uint32_t BorderColor = 9999; // ARGB for address mode 4
};

// The fixed-function state of one material pass.
struct RenderStateBlock
{
    uint8_t Flags = StateDepthTest | StateDepthWrite | StateColorWrite;
    uint8_t DepthFunc = 3; // kept, not applied: depth always tests less-or-equal
    uint8_t AlphaFunc = 7;
    uint8_t AlphaRef = 0;
    uint8_t StencilFunc = 7;
    uint8_t StencilRef = 0;
    uint8_t StencilMask = 255;
    uint8_t StencilFailOp = 0;
    uint8_t StencilZFailOp = 0;
    uint8_t StencilPassOp = 0;
    uint8_t Blend = BlendNone;
    uint8_t Cull = 1; // 0 none, 1 ccw, 2 cw
    uint8_t Fill = 0; // 0 solid, 1 lines, 2 points
    uint32_t TextureFactor = 0;
    uint32_t Ambient = 0;
};

// Fixed-function fog, 52 bytes. Mode: 0 none, 1 exponential, 2 exponential
// squared, 3 linear; any other mode leaves the device's fog unchanged. The
// words after Color are the engine's own and never read by a device.
struct FogParams
{
    uint8_t Mode = 0;
    float Start = 0.0f;
    float End = 0.0f;
    float Density = 0.0f;
    uint32_t Color = 0;
    uint32_t Kept[4] = {};
    float Further[4] = {};

    // A copy with only the mode replaced.
    FogParams WithMode(uint8_t mode) const
    {
        FogParams f = *this;
        f.Mode = mode;
        return f;
    }
};
static_assert(sizeof(FogParams) == 52);

// A fixed-function light. Type: 0 off, 1 point, 2 directional.
struct LightParams
{
    uint8_t Type = 0;
    Vector Position;
    Vector Direction;
    float Specular[3] = {};
    float Diffuse[3] = {};
    float Ambient[3] = {};
    float Range = 0.0f;
};

// One element of CreateVertexShaderFromDecl's list; the list ends at the
// first element of Type 0. Types: 1..4 floats, 5 colour, 6 four unsigned
// bytes, 7 two shorts, 8 four shorts, 9/10 two/four normalised shorts,
// 11/12 two/four normalised unsigned shorts, 13 four normalised unsigned
// bytes, 14 three unsigned 10-bit, 15 three normalised signed 10-bit.
// Semantics: 0 position, 1 normal, 2 tangent, 3 colour, n >= 4 texture
// coordinate 11 - n.
struct StreamElement
{
    uint8_t Stream;
    uint8_t Offset;
    uint8_t Type;
    uint8_t Semantic;
};
static_assert(sizeof(StreamElement) == 4);

// One pass of an effect technique. VertexCode and PixelCode are what
// CreateShader takes as code (GLSL text here, owned by the effect). The
// fields after them are filled by the second device only.
struct EffectPass
{
    String Name;
    char const* VertexCode = nullptr;
    char const* PixelCode = nullptr;
    void* VertexShaderObject = nullptr;
    void* PixelShaderObject = nullptr;
    int32_t VertexCodeSize = 0;
    int32_t PixelCodeSize = 0;
    void const* Signature = nullptr;
    int32_t SignatureSize = 0;
};

// One technique of an effect, filled by RenderEffect::EnumerateTechniques.
struct EffectTechnique
{
    static constexpr int MaxPasses = 4;

    String Name;
    int32_t PassCount = 0;
    EffectHandle Handle = 0;
    EffectPass Passes[MaxPasses];
};

// A compiled effect made by RenderDevice::CreateEffect.
class RenderEffect
{
public:
    virtual ~RenderEffect() = default;
    // Appends one record a technique.
    virtual bool EnumerateTechniques(DynamicArray<EffectTechnique>* list) = 0;
    virtual EffectHandle FindParameter(char const* name) = 0;
    virtual int ReservedA() = 0;
    virtual bool GetAnnotationString(EffectHandle handle, char const* annotation, String* out) = 0;
    virtual bool SetValue(EffectHandle handle, void const* data, int bytes) = 0;
    virtual int ReservedB() = 0;
    virtual int ReservedC() = 0;
    virtual int ReservedD() = 0;
    virtual bool SetTechnique(EffectHandle technique) = 0;
    // The number of passes; 0 on failure.
    virtual int Begin() = 0;
    virtual bool BeginPass(int pass) = 0;
    virtual bool EndPass() = 0;
    virtual bool End() = 0;
};

// Something told of device creation, reset and restoration.
class RenderDeviceObserver
{
public:
    virtual ~RenderDeviceObserver() = default;
    virtual void ProcessEvent(int event) = 0;
};

// ---------------------------------------------------------------- the device
class RenderDevice
{
public:
    RenderDevice();

    // 0. DestroyDevice deletes through it.
    virtual ~RenderDevice();
    virtual bool IsFullscreen() = 0;                                          // 1
    virtual bool Init(WindowHandle window) = 0;                               // 2
    virtual void Close() = 0;                                                 // 3
    virtual bool SetMode(int width, int height, bool fullscreen, int extra) = 0; // 4
    virtual bool SetGamma(float a, float b, float c) = 0;                     // 5
    // Begins a frame; false: nothing is drawn this frame.
    virtual bool Lock(Viewport const* viewport) = 0;                          // 6
    virtual int32_t Unlock() = 0;                                             // 7
    virtual int32_t Present(WindowHandle window) = 0;                         // 8
    virtual void ReleaseAll() = 0;                                            // 9
    virtual int32_t SaveScreenshot(char const* path) = 0;                     // 10
    virtual unsigned UpdateStats() = 0;                                       // 11
    virtual int AddObserver(RenderDeviceObserver* observer) = 0;              // 12
    virtual void RemoveObserver(RenderDeviceObserver* observer) = 0;          // 13
    virtual void NotifyObservers(int event) = 0;                              // 14
    virtual bool SetViewport(int x, int y, int width, int height, float minZ, float maxZ) = 0; // 15
    virtual bool SetScissorRect(int left, int top, int right, int bottom) = 0; // 16
    virtual bool ClearDepthStencil(float depth) = 0;                          // 17
    virtual bool ClearStencil() = 0;                                          // 18
    virtual bool ClearColor(uint32_t argb) = 0;                               // 19
    virtual bool Clear(uint32_t argb, float depth, bool stencil) = 0;         // 20
    virtual QueryId CreateOcclusionQuery(int kind) = 0;                       // 21
    virtual void ReleaseOcclusionQuery(QueryId id) = 0;                       // 22
    virtual int BeginOcclusionQuery(QueryId id) = 0;                          // 23
    virtual int EndOcclusionQuery(QueryId id) = 0;                            // 24
    virtual int GetOcclusionQueryResult(QueryId id, unsigned* pixels, int flags) = 0; // 25
    virtual int QueryFeature(int what) = 0;                                   // 26
    virtual void SetDrawDebugMode(bool on) = 0;                               // 27
    virtual void CreateTexture(Texture* texture) = 0;                         // 28
    virtual Texture* GetTexture(TextureId id) = 0;                            // 29
    virtual bool SetRenderTarget(int index, Texture* target, int face) = 0;   // 30
    virtual void SetRenderTargetAndDepth(Texture* color, Texture* depth, int face) = 0; // 31
    virtual bool SetDepthTarget(Texture* depth) = 0;                          // 32
    virtual bool RestoreDefaultTargets() = 0;                                 // 33
    virtual bool RestoreDefaultRenderTarget() = 0;                            // 34
    virtual bool CopyBackBufferToTexture(Texture* target, WindowHandle window) = 0; // 35
    virtual bool CopyDepthBufferToTexture(Texture* target) = 0;               // 36
    virtual void GetBackBufferSize(int* width, int* height) = 0;              // 37
    virtual void* LockTexture(Texture* texture, int* pitch) = 0;              // 38
    virtual void UnlockTexture(Texture* texture) = 0;                         // 39
    virtual void SetTexturePriority(Texture* texture, unsigned priority) = 0; // 40
    virtual void PreloadTexture(Texture* texture) = 0;                        // 41
    virtual void GenerateMipSubLevels(Texture* texture) = 0;                  // 42
    virtual bool CheckTextureMipmaps(Texture* texture, bool warn) = 0;        // 43
    // With data the stream is static and the caller keeps data alive until
    // the stream is released; without it the stream is dynamic.
    virtual StreamId CreateStream(void const* data, VertexFormat format, int count, int stride) = 0; // 44
    virtual void* LockStream(StreamId id, int first, int count) = 0;          // 45
    virtual void UnlockStream(StreamId id) = 0;                               // 46
    virtual void SetStreamFrequency(int stream, int divider, int kind) = 0;   // 47
    virtual ShaderId CreateVertexShaderFromDecl(char const* code, StreamElement const* elements) = 0; // 48
    virtual ShaderId CreateShader(int kind, char const* code, int const* streamFormats, int streamCount,
                                  char const* name) = 0;                      // 49
    virtual int32_t SetVertexShaderConstantF(int first, float const* data, int count) = 0; // 50
    virtual int32_t SetPixelShaderConstantF(int first, float const* data, int count) = 0;  // 51
    virtual int32_t SetPixelShaderConstantB(int first, int const* data, int count) = 0;    // 52
    virtual int32_t SetShader(ShaderId id, int kind) = 0;                     // 53
    virtual RenderEffect* CreateEffect(int flags, void const* source, int size) = 0; // 54
    virtual void ReleaseEffect(RenderEffect* effect) = 0;                     // 55
    virtual void ReleaseEffectTechniques(DynamicArray<EffectTechnique>* list) = 0; // 56
    virtual void SetDepthBias(float bias, float slopeScale) = 0;              // 57
    virtual void SetRenderState(RenderStateBlock const* block) = 0;           // 58
    virtual void SetStreams(StreamId const* streams, int count, StreamId indexStream, int offset) = 0; // 59
    virtual void SetTextures(TextureStage const* stages, int count) = 0;      // 60
    virtual void ResetTextureStages() = 0;                                    // 61
    virtual void SetFog(FogParams const* fog) = 0;                            // 62
    virtual void EnableFog(bool on) = 0;                                      // 63
    virtual void SetLight(int index, LightParams const* light) = 0;           // 64
    // With an index stream bound, start is the first index, baseVertex is
    // added to every index and the vertices used run from minVertex over
    // vertexCount (minVertex -1: from 0 over the element count of the first
    // bound vertex stream); without one, start is the first vertex.
    virtual void Draw(int kind, int start, int primitiveCount, int minVertex, int vertexCount, int baseVertex) = 0; // 65
    virtual void ReleaseResources(int kind, int const* ids, int count) = 0;   // 66
    virtual void SetWorldMatrix(Matrix const* m) = 0;                         // 67
    virtual void SetViewMatrix(Matrix const* m) = 0;                          // 68
    virtual void SetProjectionMatrix(Matrix const* m) = 0;                    // 69
    virtual void SetColorWrite(bool rgb, bool alpha) = 0;                     // 70
    virtual void SetCullInvert(bool invert) = 0;                              // 71
    virtual bool SupportsVertexTextures() = 0;                                // 72
    virtual bool IsDeviceOK() = 0;                                            // 73
    virtual void RestoreTextures() = 0;                                       // 74
    virtual void RestoreTexture(Texture* texture) = 0;                        // 75
    virtual void RestoreShaders() = 0;                                        // 76
    virtual void ReleaseShaders() = 0;                                        // 77
    virtual void ResetStateCache() = 0;                                       // 78
    virtual BoneBufferId CreateBoneBuffer(int boneCount) = 0;                 // 79
    virtual void ReleaseBoneBuffer(BoneBufferId id) = 0;                      // 80
    virtual void FillBoneBuffer(BoneBufferId id, Matrix const* matrices) = 0; // 81
    virtual int SetBoneBuffer(BoneBufferId id) = 0;                           // 82
    virtual void RebuildStateObjects(int ignored) = 0;                        // 83
    virtual unsigned GetTextureMemory() = 0;                                  // 84
    virtual unsigned GetVendorId() = 0;                                       // 85
    virtual unsigned GetDeviceId() = 0;                                       // 86
    // Window messages of the second device's render window; 0 here.
    virtual int HandleWindowMessage(RenderWindow* window, WindowHandle hwnd, uint32_t message, uint32_t wParam,
                                    int32_t lParam);                          // 87
    // Called once by EngineGame::Initialize with the view's window and 0;
    // does nothing here.
    virtual void SetOption(WindowHandle window, int ignored);                 // 88

    // Public members, in this order; the engine reads and writes some of
    // them directly.
    uint32_t Caps;                 // CAPS_* bits
    int32_t HWClass;               // HWClass* values
    int32_t FramePrimitives;       // primitives of the last finished frame
    int32_t FrameDrawCalls;        // draw calls of the last finished frame
    // Megabytes: [0] render targets and uncategorised textures, [1]..[9]
    // textures by Category, [10] sum of [0]..[9], [11] free texture memory,
    // [12] vertex buffers, [13] index buffers.
    float MemStats[14];
    int32_t TextureQuality[4];     // per quality group 1..3: 0 full, 1 medium, 2 low
    int32_t FrameCounter;          // reset by Lock; the engine's dynamic buffers count appends into it
    int32_t FrameQueries;          // occlusion queries begun since Lock
    int32_t FrameOccluded;         // results of zero pixels since Lock (plus hidden point lights)
    DisplayMode Modes[32];
    int32_t ModeCount;
    Matrix WorldMatrix;            // the last SetWorldMatrix
    bool SSAOEnabled;
};

// Sets texture->Category from its Name: each of "decals", "hud", "items",
// "levels", "models", "particles", "skies", "special" (in this order, case
// sensitive) that occurs sets it to its position 1..8, so the last match
// wins; "models" with QualityGroup 2 gives 9. No match keeps the value.
void TextureCategoryFromPath(Texture* texture);

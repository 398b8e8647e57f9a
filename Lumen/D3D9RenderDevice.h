// D3D9RenderDevice: the render device of the plug-in Lumen.so (device type
// 1), written over the OpenGL 4.5 compatibility profile.
//
// Init makes the GL context on the window and reads what the driver offers;
// SetMode makes the back buffer, an off-screen colour texture and depth-
// stencil renderbuffer of the mode's size, in which row 0 is the top row
// (glClipControl upper-left, depth 0..1), so the engine's matrices,
// viewports, scissor rectangles and texture coordinates work unchanged;
// Present copies it, flipped, into the window. A later SetMode runs the
// release and restore of every device object that a reset needs: GL loses
// nothing on its own, so there is no other device loss.
//
// Textures, streams, shaders and queries live in handle tables (DeviceTable)
// whose index is the handle. Shaders are separable GLSL programs bound in
// one program pipeline; a vertex shader's layout is a vertex array object
// whose attribute formats come from the engine's stream-format codes and
// whose buffer bindings are made at draw time from the streams bound last.
// Shader registers are device state: shadow copies are uploaded to the
// bound programs' "VC", "PC" and "PB" arrays before each draw.
#pragma once

#include <cstdint>

#include "Lumen/GL.h"
#include "Platform/Image/DdsImage.h"
#include "Lumen/LumenRules.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Device/DeviceTable.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/Viewport.h"

class LumenEffect;

class D3D9RenderDevice : public RenderDevice
{
public:
    D3D9RenderDevice();
    ~D3D9RenderDevice() override;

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
    BoneBufferId CreateBoneBuffer(int boneCount) override;
    void ReleaseBoneBuffer(BoneBufferId id) override;
    void FillBoneBuffer(BoneBufferId id, Matrix const* matrices) override;
    int SetBoneBuffer(BoneBufferId id) override;
    void RebuildStateObjects(int ignored) override;
    unsigned GetTextureMemory() override;
    unsigned GetVendorId() override;
    unsigned GetDeviceId() override;

    // ---------------------------------------------------------------- records
    // Pixel units 0..7, vertex samplers 257..260 on GL units 8..11.
    static constexpr int PixelUnits = 8;
    static constexpr int VertexUnitBase = 257;
    static constexpr int UnitCount = 12;
    static constexpr int StreamSlots = 16;
    static constexpr int VertexRegisters = 256;
    static constexpr int PixelRegisters = 224;
    static constexpr int BoolRegisters = 16;

    struct TextureEntry
    {
        Texture* record;
        GLuint object;       // texture, or renderbuffer for depth surfaces
        GLenum target;       // GL_TEXTURE_2D, _CUBE_MAP, _3D, or GL_RENDERBUFFER
        GLenum format;       // internal format
        int32_t levels;
        int32_t bytes;       // memory of all levels
        void* lockBuffer;    // LockTexture's buffer while locked
        int32_t width, height, depth;
        bool dynamic;
        uint8_t kind;        // of the record when it was made
        bool unmanaged;      // its flags asked for the default pool
        bool fileLayout;     // texels in a DDS file's own layout: not handed out by LockTexture
    };

    struct StreamEntry
    {
        int32_t kind;        // 0 free, 1 index buffer, 2 vertex buffer
        bool filled;         // filled from data
        int32_t count;
        int32_t elementSize;
        void const* data;    // the caller's static data, not copied
        GLuint buffer;
        bool mapped;
    };

    // Locations of the register arrays in a program and how many registers
    // each holds; the versions of the shadow copies last uploaded.
    struct ProgramInfo
    {
        GLint vc, vcCount, pc, pcCount, pb, pbCount;
        uint32_t vcVersion, pcVersion, pbVersion;
    };

    struct VertexShaderEntry
    {
        GLuint program;
        GLuint layout;       // vertex array object
        int32_t elementCount; // 0: no layout kept
        lumen::DeclElement elements[lumen::MaxDeclElements];
        char* code;          // copy of the source, null for none
        uint32_t format;     // of format-only entries
        ProgramInfo info;
        GLuint boundBuffers[StreamSlots]; // what the layout's bindings hold
        int32_t boundOffsets[StreamSlots];
        int32_t boundStrides[StreamSlots];
        GLuint boundIndex;
    };

    struct PixelShaderEntry
    {
        GLuint program;
        char* code;
        ProgramInfo info;
    };

    struct QueryEntry
    {
        GLuint query;
        int32_t state; // 0 idle, 1 begun, 2 ended, 3 lost, -1 released
    };

    struct StageCache
    {
        int32_t textureId;
        uint8_t bytes[8];
    };

    // The combiner of a pixel stage: operation and argument sources as the
    // stage codes set them, applied together.
    struct Combiner
    {
        uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    };

    // ---------------------------------------------------------------- used by the effect
    GLuint ProgramOf(ShaderId id, int kind) const;

private:
    friend class LumenEffect;

    // Device life
    bool CreateBackBuffer(int width, int height);
    void DestroyBackBuffer();
    void ReleaseDeviceObjects();
    void FinishReset(bool logMemory);
    void RestoreDeviceObjects();
    void SetDefaultStates();
    void ResetCaches();
    float FreeTextureMegabytes() const;
    unsigned FreeTextureBytes() const;

    // Targets
    void ApplyTargets();
    bool AttachColor(int index, int textureId, int face);
    void SetDefaultViewport();

    // Textures
    int TakeTextureId(bool append);
    int StoreTexture(Texture* t, GLuint object, GLenum target, GLenum format, int levels, int bytes, bool append);
    bool CreateFromFile(Texture* t, int id, bool dynamic, bool renderTarget, bool restoring);
    // A DDS file in a layout the GL takes, kept in that layout.
    bool CreateFromDds(Texture* t, int id, DdsImage const& dds, bool restoring);
    bool CreateCubeFromDds(Texture* t, DdsImage const& dds);
    bool DdsFormatTaken(DdsFormat format);
    bool CreateRaw(Texture* t, bool dynamic);
    bool CreateCubeFromFile(Texture* t);
    bool CreateVolume(Texture* t);
    bool CreateTarget(Texture* t, int id, bool restoring);
    void ReleaseTextureObject(TextureEntry& e);
    void AddTextureMemory(Texture* t, int bytes, int sign);
    void BindUnit(int unit, int textureId);
    void OnRestoreList(int id, bool on);

    // Streams and shaders
    void ReleaseStreamObjects();
    void RestoreStreamObjects();
    bool BuildProgram(int kind, char const* code, GLuint& program, ProgramInfo& info);
    GLuint BuildLayout(lumen::DeclElement const* elements, int count);
    void LogLayout(lumen::DeclElement const* elements, int count);
    void ApplyDrawState();
    void UploadRegisters(GLuint program, ProgramInfo& info);
    void ForgetBoundShaders();

    // States
    void ApplyCull();
    void ApplyBlend(uint8_t code);
    void ApplyFogColor(uint32_t color);
    void ApplyStage(int cacheIndex, int glUnit, bool pixelStage, TextureStage const& s);
    void ApplyCombiner(int unit);
    bool EditorMode() const;
    int ColorTextureOf(Texture* t) const;

public:
    // Device state, public for the plug-in's tests.
    WindowHandle window = nullptr;
    GLContextHandle context = nullptr;
    bool apiReady = false;      // Init succeeded
    bool devilReady = false;
    int32_t blendStages = 8;    // fixed-function texture units
    int64_t usedTextureBytes = 0;
    Combiner combiners[PixelUnits] = {};
    Matrix viewMatrix;
    int32_t streamDivisors[StreamSlots] = {};
    GLuint effectVertexProgram = 0, effectPixelProgram = 0; // of the effect pass begun
    ProgramInfo* effectVertexInfo = nullptr;
    ProgramInfo* effectPixelInfo = nullptr;
    bool deviceReady = false;   // SetMode made the back buffer
    int8_t ddsFormatsTaken[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // by DdsFormat: -1 until asked
    bool fullscreen = false;
    bool resetPending = false;  // a mode switch failed: Lock retries it
    int32_t pendingWidth = 0, pendingHeight = 0;
    PlatformDisplayMode desktop;
    unsigned vendorId = 0, deviceId = 0;
    unsigned textureMemory = 0; // bytes
    int32_t maxTextureSize = 0;
    int32_t backWidth = 0, backHeight = 0;
    GLuint backColor = 0, backDepth = 0, frameBuffer = 0, copyBuffer = 0, pipeline = 0;
    GLuint samplers[UnitCount] = {};

    int32_t framePrimitiveCount = 0, frameDrawCount = 0;
    bool drawDebug = false;
    Viewport lockedViewport;
    int32_t viewportWidth = 0, viewportHeight = 0;

    DeviceTable<RenderDeviceObserver*> observers;

    DeviceTable<TextureEntry> textures;
    FreeIdList freeTextureIds;
    DeviceTable<int32_t> restoreList;

    // Bound targets: texture ids, 0 for the back buffer (colour 0) or the
    // default depth buffer, -1 for none.
    int32_t colorTargets[4] = {0, -1, -1, -1};
    int32_t colorFaces[4] = {};
    int32_t depthTarget = 0;
    bool targetsDirty = true;

    DeviceTable<StreamEntry> streams;
    DeviceTable<VertexShaderEntry> vertexShaders;
    DeviceTable<PixelShaderEntry> pixelShaders;
    ShaderId boundVertexShader = -1, boundPixelShader = -1;
    // The entry whose layout draws use: the vertex shader set last. Like a
    // vertex declaration it stays through Lock and effect passes.
    ShaderId layoutShader = -1;
    GLuint boundVertexProgram = 0, boundPixelProgram = 0;
    GLuint defaultLayout = 0;
    StreamId slotStreams[StreamSlots];
    int32_t slotOffsets[StreamSlots] = {};
    int32_t slotCount = 0;
    StreamId indexStream = -1;
    int32_t indexedVertexCount = 0;

    float vertexRegisters[VertexRegisters][4] = {};
    float pixelRegisters[PixelRegisters][4] = {};
    GLint boolRegisters[BoolRegisters] = {};
    uint32_t vcVersion = 1, pcVersion = 1, pbVersion = 1;

    RenderStateBlock stateCache;
    bool cullValid = true;
    bool cullInvert = false;
    uint32_t fogColor = 0;        // of SetFog
    uint32_t fogColorSet = 0;     // set now (the blend may have changed it)
    // The fog switch of EnableFog and the mode of SetFog: GL has no fog
    // mode that leaves the colour alone, so mode 0 (no fog) keeps GL's fog
    // off while the switch is on.
    bool fogSwitchedOn = false;
    uint8_t fogMode = 0;
    void ApplyFogSwitch();
    bool scissorOn = false;
    StageCache stages[UnitCount];

    DeviceTable<QueryEntry> queries;
    FreeIdList freeQueryIds;
};

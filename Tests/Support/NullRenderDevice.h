// A render device that does nothing: every operation succeeds trivially or
// makes nothing (-1 handles, null pointers). Tests derive from it and
// override the operations they watch.
#pragma once

#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"

// Lets code that draws through RenderDevice run without graphics hardware. The overrides give
// fixed answers and ignore their arguments, with a few exceptions that keep state or clean up:
// CreateTexture numbers the textures it is given, SetWorldMatrix stores the matrix,
// GetBackBufferSize writes zeros, and the two effect releases dispose of what they are handed. No
// order of calls is enforced: Present before Init answers the same as after it.
struct NullRenderDevice : RenderDevice
{
    bool IsFullscreen() override { return false; }
    bool Init(WindowHandle) override { return true; }
    void Close() override {}
    bool SetMode(int, int, bool, int) override { return true; }
    bool SetGamma(float, float, float) override { return true; }
    bool Lock(Viewport const*) override { return true; }
    int32_t Unlock() override { return 0; }
    int32_t Present(WindowHandle) override { return 0; }
    void ReleaseAll() override {}
    int32_t SaveScreenshot(char const*) override { return 0; }
    unsigned UpdateStats() override { return 0; }
    int AddObserver(RenderDeviceObserver*) override { return 0; }
    void RemoveObserver(RenderDeviceObserver*) override {}
    void NotifyObservers(int) override {}
    bool SetViewport(int, int, int, int, float, float) override { return true; }
    bool SetScissorRect(int, int, int, int) override { return true; }
    bool ClearDepthStencil(float) override { return true; }
    bool ClearStencil() override { return true; }
    bool ClearColor(uint32_t) override { return true; }
    bool Clear(uint32_t, float, bool) override { return true; }
    QueryId CreateOcclusionQuery(int) override { return -1; }
    void ReleaseOcclusionQuery(QueryId) override {}
    int BeginOcclusionQuery(QueryId) override { return 1; }
    int EndOcclusionQuery(QueryId) override { return 1; }
    // Returns 1 but leaves the result pointer unwritten, so a test whose code reads the count has
    // to override this.
    int GetOcclusionQueryResult(QueryId, unsigned*, int) override { return 1; }
    int QueryFeature(int) override { return 0; }
    void SetDrawDebugMode(bool) override {}
    // Every texture gets an id of its own, as a device that made it would.
    void CreateTexture(Texture* t) override
    {
        // The counter is raised before it is used, so the first texture gets 1 and the starting
        // value 0 is not handed out. A null texture uses up no number.
        if (t)
            t->DeviceId = ++lastTextureId;
    }
    // Finds nothing even for an id that CreateTexture gave out, since the device keeps no list of
    // textures.
    Texture* GetTexture(TextureId) override { return nullptr; }
    bool SetRenderTarget(int, Texture*, int) override { return true; }
    void SetRenderTargetAndDepth(Texture*, Texture*, int) override {}
    bool SetDepthTarget(Texture*) override { return true; }
    bool RestoreDefaultTargets() override { return true; }
    bool RestoreDefaultRenderTarget() override { return true; }
    bool CopyBackBufferToTexture(Texture*, WindowHandle) override { return true; }
    bool CopyDepthBufferToTexture(Texture*) override { return true; }
    void GetBackBufferSize(int* width, int* height) override
    {
        // Either pointer may be null, for a caller that wants one dimension alone. The size is 0
        // by 0, so code that divides by it needs an override with real numbers.
        if (width)
            *width = 0;
        if (height)
            *height = 0;
    }
    // The int behind the second parameter stays untouched, so callers must test the returned
    // pointer before they use either.
    void* LockTexture(Texture*, int*) override { return nullptr; }
    void UnlockTexture(Texture*) override {}
    void SetTexturePriority(Texture*, unsigned) override {}
    void PreloadTexture(Texture*) override {}
    void GenerateMipSubLevels(Texture*) override {}
    bool CheckTextureMipmaps(Texture*, bool) override { return false; }
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return -1; }
    void* LockStream(StreamId, int, int) override { return nullptr; }
    void UnlockStream(StreamId) override {}
    void SetStreamFrequency(int, int, int) override {}
    ShaderId CreateVertexShaderFromDecl(char const*, StreamElement const*) override { return -1; }
    ShaderId CreateShader(int, char const*, int const*, int, char const*) override { return -1; }
    int32_t SetVertexShaderConstantF(int, float const*, int) override { return 0; }
    int32_t SetPixelShaderConstantF(int, float const*, int) override { return 0; }
    int32_t SetPixelShaderConstantB(int, int const*, int) override { return 0; }
    int32_t SetShader(ShaderId, int) override { return 0; }
    RenderEffect* CreateEffect(int, void const*, int) override { return nullptr; }
    // Takes ownership, so the effect must come from new. CreateEffect here returns null, and
    // deleting null does nothing; this matters for effects made by a test or an override.
    void ReleaseEffect(RenderEffect* effect) override { delete effect; }
    void ReleaseEffectTechniques(DynamicArray<EffectTechnique>* list) override
    {
        if (list)
            list->Clear(0);
    }
    void SetDepthBias(float, float) override {}
    void SetRenderState(RenderStateBlock const*) override {}
    void SetStreams(StreamId const*, int, StreamId, int) override {}
    void SetTextures(TextureStage const*, int) override {}
    void ResetTextureStages() override {}
    void SetFog(FogParams const*) override {}
    void EnableFog(bool) override {}
    void SetLight(int, LightParams const*) override {}
    void Draw(int, int, int, int, int, int) override {}
    void ReleaseResources(int, int const*, int) override {}
    void SetWorldMatrix(Matrix const* m) override
    {
        // WorldMatrix belongs to the base class, and code that reads it back sees the last matrix
        // set; null leaves the former one in place. The view and projection matrices are dropped.
        if (m)
            WorldMatrix = *m;
    }
    void SetViewMatrix(Matrix const*) override {}
    void SetProjectionMatrix(Matrix const*) override {}
    void SetColorWrite(bool, bool) override {}
    void SetCullInvert(bool) override {}
    bool SupportsVertexTextures() override { return false; }
    bool IsDeviceOK() override { return true; }
    void RestoreTextures() override {}
    void RestoreTexture(Texture*) override {}
    void RestoreShaders() override {}
    void ReleaseShaders() override {}
    void ResetStateCache() override {}
    // Answers 0 where the stream, shader and query makers answer -1, so a caller that takes
    // negative handles for failure goes on with this one.
    BoneBufferId CreateBoneBuffer(int) override { return 0; }
    void ReleaseBoneBuffer(BoneBufferId) override {}
    void FillBoneBuffer(BoneBufferId, Matrix const*) override {}
    int SetBoneBuffer(BoneBufferId) override { return 0; }
    void RebuildStateObjects(int) override {}
    unsigned GetTextureMemory() override { return 0; }
    unsigned GetVendorId() override { return 0; }
    unsigned GetDeviceId() override { return 0; }

    TextureId lastTextureId = 0;
};

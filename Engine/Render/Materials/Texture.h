#pragma once

#include <cstdint>

#include "Core/Text/String.h"

// Handle of a texture in the render device's texture table; -1 is invalid and
// entry 0 is never handed out (a stage with id 0 keeps its binding).
typedef int32_t TextureId;

// Texture kinds across the device interface.
enum : uint8_t
{
    TextureKind2D = 0,
    TextureKindCube = 1,
    TextureKindVolume = 2,
    TextureKindCubeTarget = 19,
    TextureKindRenderTarget = 20,
    TextureKindDepthSurface = 21,
    TextureKindTarget22 = 22,
    TextureKindDepthTexture = 23,
};

// Texture flag bits that the cache and its callers use; the device reads all
// bits by its own rules.
enum : uint32_t
{
    TextureFlagNoDeviceTexture = 0x00001, // CreateEmptyTexture leaves the device texture to the caller
    TextureFlagOption2 = 0x00002,
    TextureFlagOption8 = 0x00008,
    TextureFlagRaw32 = 0x00800,           // raw 32-bit pixels in FileData
    TextureFlagRawOther = 0x01000,        // raw pixels of another depth in FileData
    TextureFlagMultiFrame = 0x02000,      // ask for a multi-frame texture
    TextureFlagResident = 0x04000,        // the cache never releases it
    TextureFlagRawAlpha = 0x08000,        // raw pixels with alpha
    TextureFlagNoBuffer = 0x10000,        // empty texture without a CPU-side buffer
    TextureFlagNotManaged = 0x80000,      // cleared by the device when it uses the managed pool
};

// DataEvent codes the device sends around re-creating a non-managed texture.
enum : int
{
    TextureEventReloadData = 1,
    TextureEventFreeData = 2,
};

// The engine's description of one texture: what the device needs to create it
// (kind, format, flags, the file's bytes while it is being made) and what the
// device writes back (its TextureId, sizes, memory). Render targets and depth
// targets are Texture records too. Members keep this order; the devices read
// and write them directly.
class Texture
{
public:
    static constexpr int MaxFrames = 32;

    Texture() : Texture(0, 0) {}
    Texture(uint8_t kind, uint32_t flags) : Kind(kind), Flags(flags) {}
    Texture(Texture const&) = delete;
    Texture& operator=(Texture const&) = delete;
    // Frees the name; the owner frees FileData first (the destructor frees
    // what is left so that nothing leaks).
    virtual ~Texture();

    // Called by the device: 1 reads FileData again from the texture's file,
    // 2 frees it; other values do nothing.
    virtual void DataEvent(int event);

    // Reads the whole file at path (through GFileMan, "rb") into FileData and
    // sets Name to the path. False when it cannot be opened. An empty file
    // leaves FileData null.
    bool LoadFile(char const* path);
    // Frees FileData; FileDataSize becomes 0.
    void FreeFileData();
    // Replaces own data by a copy of from's bytes, size and name; false when
    // from is null or holds no data.
    bool CopyFileData(Texture const* from);
    // Finds the file of Name again (with QualityGroup) and reads it; Name
    // keeps its value. False when not found or not read.
    bool ReloadFileData();

    uint8_t Kind = 0;          // 0 2D, 1 cube, 2 volume, 19..23 targets
    uint8_t Format = 0;        // pixel format code of targets; 0 for files
    uint32_t Flags = 0;
    int32_t AnimMode = 0;      // 1: frames advance with the material clock
    uint8_t SampleCount = 0;   // multisampling of raw textures and targets
    int32_t SampleQuality = 0;
    float AnimFps = 0.0f;
    int32_t RefCount = 0;      // references handed out by the cache
    uint8_t* FileData = nullptr; // owned; the file's bytes or raw pixels
    int32_t FileDataSize = 0;
    TextureId DeviceId = 0;    // written by RenderDevice::CreateTexture
    int32_t FrameCount = 0;    // frames of a multi-frame texture; 0 single
    TextureId FrameIds[MaxFrames] = {};
    int32_t FileWidth = 0;     // image size in the file (device writes)
    int32_t FileHeight = 0;
    int32_t Width = 0;         // requested / created size
    int32_t Height = 0;
    int32_t Depth = 0;         // volume depth
    int32_t MemoryBytes = 0;   // device memory (device writes)
    int32_t QualityGroup = 0;  // 0 none, 1 architecture, 2 weapons, 3 characters
    int32_t Category = 0;      // memory-statistics category (device writes)
    uint8_t Locked = 0;        // set while the device has it locked
    String Name;               // cache key: name without extension
};

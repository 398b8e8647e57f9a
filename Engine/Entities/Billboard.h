#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Entities/Entity.h"

class Texture;

// A camera-facing textured sprite placed in the world (entity kind 8). A
// plain billboard is drawn at its maximum alpha; a corona fades in while a
// ray from the camera reaches it (cast at most every 0.1 s) and out
// otherwise, grows from its near size to its far size with distance and is
// not seen beyond its maximum distance. It may carry a line of screen text
// drawn above it.
//
// Drawing: the sprite is a quad of the particle system's sprite ring in the
// billboard material, coloured by its colour and current alpha; a texture id
// the device does not know (a textureless billboard has -1) draws the
// default texture.
//
// Records: the save record (magic 0x5E90) and the demo full record carry
// the flags, mode, texture name, colour and the fade and size values. The
// readers refuse numbers that are not finite and a texture name that could
// leave the data tree; a refused record changes nothing after the entity's
// common part.
class Billboard : public Entity
{
public:
    static constexpr uint16_t EntityMagic = 0x5E90;
    static constexpr uint32_t DrawFlag = 0x40000000u;
    static constexpr uint32_t FlagCorona = 0x1;

    Billboard();
    ~Billboard() override;

    void SetCorona(bool on);
    bool IsCorona() const { return (billboardFlags & FlagCorona) != 0; }
    void SetTexture(char const* name, int textureFlags);
    // Replaces the screen text: a "#" followed by a digit is dropped with
    // the digit.
    void SetScreenText(const String& text, int colour);
    void FadeTick(int visible, float step);
    void UpdateBBox();
    void CalculateSpriteColor();
    // The size for the camera distance: near size up to the near distance,
    // far size from the far distance on, linear between.
    float SizeAt(float distance) const;

    void RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const*) override;
    void RenderCleanup(RenderDevice* device, MaterialSystem* materials) override;
    void Draw(RenderDevice* device, int flags) override;
    void DrawScreenText(RenderDevice* device) override;
    void Tick(float step) override { lastStep = step; }

    bool SaveEntity(GFile* file) override;
    bool LoadEntity(GFile* file) override;
    bool DemoWriteEntity(GFile* file) override { return Entity::DemoWriteEntity(file), true; }
    bool DemoReadEntity(GFile* file) override { return Entity::DemoReadEntity(file), true; }
    bool DemoWriteFull(GFile* file) override;
    bool DemoReadFull(GFile* file) override;
    // The billboard's part of the full demo record (after the entity's).
    bool DemoWriteFields(GFile* file);

    // The text's alpha at the camera distance: 255 e^(-d / 30), truncated.
    static int TextAlpha(float distance);

    uint32_t billboardFlags = 0;
    int32_t mode = 1;
    String textureName;
    Texture* texture = nullptr;
    uint32_t color = 0xFFFFFFFFu; // 0xAARRGGBB
    float fadeTime = 0.0f;
    float fadeInTime = 0.5f;
    float fadeOutTime = 0.5f;
    float alpha = 0.0f;
    float maxAlpha = 0.4f;
    float cameraDistance = 1.0f;
    float farDistance = 10.0f;
    float nearDistance = 1.0f;
    float farSize = 4.0f;
    float nearSize = 0.5f;
    float maxDistance = 80.0f;
    float traceEndOffset = 1.0f;
    float cameraOffset = 0.75f;
    int32_t lastVisible = 0;
    int32_t occluded = 1;
    Vector drawnPosition{0, 0, 0};
    uint32_t packedColor = 0;
    float size = 4.0f;
    int32_t drawnTextureId = -1;
    float lastStep = 0.0f;
    float traceTimer = 0.1f;
    Vector rightAxis{0, 0, 0};
    Vector upAxis{0, 0, 0};
    String screenText;
    uint32_t textColor = 0;
    float spriteColor[4] = {1, 1, 1, 1};
    // Rays cast for the corona's visibility, for callers that check the
    // 0.1 s rhythm.
    int32_t raysCast = 0;

private:
    bool WriteFields(GFile* file);
    bool ReadFields(GFile* file);
};

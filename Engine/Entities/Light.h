#pragma once

#include <cstdint>

#include "Core/Geometry/ConvexVolume.h"
#include "Core/Math/Color.h"
#include "Core/Math/Plane.h"
#include "Entities/Entity.h"

class Texture;
class OclQuery;

// A directional (type 1), point (2) or spot (3) light; type 0 lights nothing.
// It scores how strongly it lights an entity, hands direction and attenuated
// colour to the shaders, tests boxes for influence and flickers. Lights
// placed in the world are entities of kind 2; environments and the blender
// hold directional lights of their own.
class Light : public Entity
{
public:
    static constexpr uint16_t EntityMagic = 0x5EA0;

    enum : int32_t
    {
        TypeNone = 0,
        TypeDirectional = 1,
        TypePoint = 2,
        TypeSpot = 3,
    };

    enum : uint32_t
    {
        FlagDynamic = 0x400000,
        FlagLitParent = 0x800000,
        FlagFakeSpecular = 0x1000000,
    };

    Light();
    ~Light() override;

    // Copies every setting (environments and the blender copy their lights);
    // the copy is in no world and no dynamic-light list.
    void CopySettings(const Light& other);

    void SetType(int type);
    int GetType() const { return type; }
    void SetRadius(float r);
    float GetRadius() const { return radius; }
    void SetFalloff(float start) { startFalloff = start; }
    float GetStartFalloff() const { return startFalloff; }
    void SetConeAngleCos(float c) { coneAngleCos = c; }
    float GetConeAngleCos() const { return coneAngleCos; }
    void SetInnerConeCos(float c) { innerConeCos = c; }
    void SetDirection(const Vector& d) { direction = d; }
    const Vector& GetDirection() const { return direction; }
    void SetPriority(float p) { priority = p; }
    float GetPriority() const { return priority; }
    void SetWeights(float a, float b)
    {
        weights[0] = a;
        weights[1] = b;
    }
    // Index 0 or 1; other indices read 0.
    float GetWeight(int index) const { return index == 0 || index == 1 ? weights[index] : 0.0f; }
    void SetCastShadow(bool on) { lightCastShadow = on; }
    bool GetCastShadow() const { return lightCastShadow; }
    void SetImportantDynamic(bool on) { importantDynamic = on; }
    void EnableFakeSpecular(bool on);
    // Registers the light in (or takes it out of) its world's dynamic-light
    // list; needs the light to be in a world to register.
    void EnableDynamic(bool on);
    // Takes the slot in the world's dynamic-light list that a dynamic light
    // made outside a world (a loaded record) still lacks.
    void JoinWorld();
    void SetBlinkParams(float min, float max, float speed, bool sine, bool enabled, float amplitude, float offset);
    void SetProjectorTexture(const String& name);
    // Spot lights: the projector frustum, matrix and local box.
    void UpdateProj();
    Matrix GetProjMatrix() const { return projMatrix; }
    // With the flag 0x40000000 (the translucent step) a spot light draws
    // its projector's light volume: the world box of its frustum, lit by
    // the projected texture and fading along the light's reach.
    void Draw(RenderDevice* device, int flags) override;
    static constexpr uint32_t DrawVolumeFlag = 0x40000000u;

    // How strongly the light lights the entity (0 for none).
    float GetAttIntensity(const Entity* entity) const;
    // The direction towards the light and the attenuated colour for the
    // vertex shaders; nothing is written for a light of no type.
    void GetDirAndAttCol(const Entity* entity, Plane& dir, Plane& attCol) const;
    // 0 when the box is out of reach, 1 (or 2, inside a spot's frustum) else.
    int Intersect(const BoundingBox& box) const;

    void Tick(float dt) override;
    void UpdateTransform(bool notifyWorld) override;
    bool LoadEntity(GFile* file) override;
    bool SaveEntity(GFile* file) override;
    bool DemoReadEntity(GFile* file) override;
    bool DemoWriteEntity(GFile* file) override;
    bool DemoReadFull(GFile* file) override;
    bool DemoWriteFull(GFile* file) override;
    // The light's part of the demo full record (after the base part).
    bool ReadLightPart(GFile* file);
    bool WriteLightPart(GFile* file) const;

    bool importantDynamic = false;
    Color color{0xFFFFFFFFu};
    float intensity = 1.0f;
    float innerConeCos = 0.0f;
    int32_t environmentLight = 0; // how many environments list the light
    int32_t dynamicIndex = -1;
    ConvexVolume frustum;
    Matrix projMatrix = GIdentityMatrix;
    Texture* projectorTexture = nullptr;
    String projectorTextureName;
    Vector direction{0, -1, 0};
    float coneAngleCos = 0.0f;
    float weights[2] = {1.0f, 1.0f};
    float priority = 0.0f;
    int32_t type = TypeNone;
    float radius = 8.0f;
    float startFalloff = 4.0f;
    Vector sphereCenter{0, 0, 0};
    float radiusSq = 64.0f;
    bool lightCastShadow = false;
    // The occlusion query the point-light pass makes when it first draws
    // the light; released with the light.
    OclQuery* query = nullptr;
    float blinkMin = 0.0f, blinkMax = 0.0f;
    float blinkSpeed = 0.0f;
    float blinkBaseIntensity = 1.0f;
    float blinkPhase = 0.0f;
    bool blinkSine = false;
    bool blinkEnabled = false;
    float blinkAmplitude = 1.0f;
    float blinkOffset = 0.0f;

private:
    // The spot cone factor for cosine c: 0 outside, 1 inside the inner cone.
    float ConeFactor(float c) const;
    // The distance factor for distance d: 0 beyond the radius, a linear
    // fall from the start of the falloff.
    float DistanceFactor(float d) const;
};

#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/Vertex.h"
#include "Core/Math/Vector.h"
#include "Render/Device/RenderDevice.h"

class Material;
class Matrix;
class ParticleEmitter;

// A ribbon through points, width wide. Facing modes: 0 spread across the
// line of sight, 1 along the camera's right axis, 2 (or any other value)
// along its up axis; 10, 11 and 12 spread the same way with the texture
// repeated once a segment instead of stretched over the whole ribbon.
// Blend: 1 alpha, 2 add, 5 translucent, anything else opaque.
struct Sprite1DOF
{
    DynamicArray<Vector> points;
    float width = 0.0f;
    uint32_t color = 0; // ARGB
    int32_t mode = 0;
    int32_t blend = 0;
    TextureId texture = -1;
};

// A stream of SimpleVertex triangles drawn in one call with an emitter's
// material and texture (see ParticleSystem::StartBatchers).
struct ParticleBatcher
{
    RenderDevice* device = nullptr;
    Material* material = nullptr;
    TextureStage stage;
    Matrix const* viewProjection = nullptr;
    StreamId stream = -1;
    void* write = nullptr; // the locked SimpleVertex records
    int32_t capacity = 0;
    int32_t count = 0;
    ParticleEmitter* key = nullptr;
};

#pragma once

#include <cstdint>

class Texture;

// The per-draw input record of a material: the textures of its input slots
// (null = the slot is empty, the material's own texture is used).
class MaterialInput
{
public:
    static constexpr int SlotCount = 8;
    Texture* Textures[SlotCount] = {};
};

// A material found by name in the MaterialSystem: a texture-stage setup, a
// shader pair and a render-state block.
class Material
{
public:
    virtual ~Material() = default;

    // Binds the texture stages for the next draw; a stage takes its texture
    // from the material itself or from the given input.
    virtual void SetTextures(MaterialInput const* input);
    // Binds the shaders and applies the render-state block.
    virtual void SetRenderState();
};

#pragma once

class Material;

// The graphics device's material system: every part that draws finds its
// materials here by name.
class MaterialSystem
{
public:
    virtual ~MaterialSystem() = default;

    // The material of that name, or null.
    virtual Material* FindMaterial(char const* name);
    // Advances material animation by dt seconds.
    virtual void Tick(float dt);
};

#pragma once

#include "Core/Math/Vector.h"
#include "Entities/Light.h"
#include "Render/Device/RenderDevice.h"

class Environment;
class World;

// Fades the scene's directional lights, ambient colour and fog from the
// environment the camera left to the one it entered. Each of the three
// channels runs its own timer from 1 down to 0; a blended value is
// from + (to - from) · f with the smoothstep f of 1 - timer. The steps are
// per blend call: the fog falls by 0.011 a call, lights and ambient by
// 1 / the target's blend time.
//
// The world holds the one blender (a single world exists at a time);
// GetInstance reaches it through the engine's world.
class EnvironmentBlender
{
public:
    enum Channel
    {
        ChannelLights = 0,
        ChannelAmbient = 1,
        ChannelFog = 2,
    };

    static EnvironmentBlender* GetInstance();

    // Every channel at rest on the world's default environment.
    void Reset();
    // Chooses each channel's target from the camera position (needs a
    // graphics device; the step is not used).
    void Tick(float step);
    // The same from a given point: the last environment of the world's list
    // holding it that has the channel's flag, else the default environment.
    void UpdateFromPoint(const Vector& point);
    void BlendFog();
    void BlendDirLights();

    // The smoothstep factor of a channel.
    float Factor(int channel) const;

    World* world = nullptr;
    Light lights[2];
    Plane lightDirection[2] = {Plane(0, 1, 0, 0), Plane(0, 1, 0, 0)};
    Plane lightColor[2] = {Plane(1, 0, 0, 0), Plane(1, 0, 0, 0)};
    Plane lightWeights[2] = {Plane(1, 1, 0, 0), Plane(1, 1, 0, 0)};
    float ambient[4] = {0, 0, 0, 1};
    FogParams fog = DefaultFogParams();
    float step[3] = {0, 0, 0};
    float timer[3] = {0, 0, 0};
    Environment* from[3] = {nullptr, nullptr, nullptr};
    Environment* to[3] = {nullptr, nullptr, nullptr};

private:
    static FogParams DefaultFogParams();
};

// A unit axis that is not near the vector, for building perpendiculars.
Vector MinorAxis(const Vector& v);
// A random unit direction (the engine's rand()).
Vector RandomDirection();

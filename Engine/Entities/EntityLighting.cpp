// The entity's side of lighting: the four lights it keeps each frame, their
// shader values, its ambient colour and its directional lights.
#include <cstring>

#include "Entities/Entity.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

// Must run before a frame's lights are offered through AddLight. AddLight only accepts scores
// above zero, so a score of -1 marks a slot that any accepted light can take.
void Entity::ResetLights()
{
    lightCount = 0;
    for (int i = 0; i < 4; ++i)
    {
        lights[i] = nullptr;
        lightScores[i] = -1.0f;
    }
}

void Entity::AddLight(Light* light)
{
    if (!light || light->intensity <= 0.0f)
        return;
    if (Kind == EntityKindWorldMesh)
    {
        const WorldMesh* m = static_cast<const WorldMesh*>(this);
        if (m->specularLights[0] == light && m->specularLights[1] == light)
            return;
    }
    float score;
    // A dynamic light is ranked by priority alone, so distance does not matter: priority 2 scores
    // 21 and priority 0 still scores 1. It is dropped unless the lighting mode is 1 or 2.
    if (light->Flags & Light::FlagDynamic)
    {
        if (lightingMode != 1 && lightingMode != 2)
            return;
        score = 10.0f * light->priority + 1.0f;
    }
    else
    {
        if (lightingMode == 2)
            return;
        // A static light is ranked by its attenuated intensity at this entity plus its priority.
        // The 500 added below puts directional and spot lights ahead of ordinary static ones.
        score = light->GetAttIntensity(this) + light->priority;
        if (light->type == Light::TypeDirectional || light->type == Light::TypeSpot)
            score += 500.0f;
    }
    if (score <= 0.0f)
        return;
    // A light listed by some environment lights only entities whose own environment lists it.
    // Environment::AddLight and RemoveLight keep the count tested here.
    if (light->environmentLight != 0 && (!environment || environment->lightList.Find(light) < 0))
        return;
    // Keeps the slots sorted from strongest to weakest. With scores 9, 5, -1, -1 a new 7 gives 9,
    // 7, 5, -1. Equal scores leave the earlier light in front, and once four are held the weakest
    // drops out.
    for (int i = 0; i < 4; ++i)
        if (lightScores[i] < score)
        {
            for (int j = 3; j > i; --j)
            {
                lights[j] = lights[j - 1];
                lightScores[j] = lightScores[j - 1];
            }
            lights[i] = light;
            lightScores[i] = score;
            if (lightCount < 4)
                ++lightCount;
            return;
        }
}

// Fills the first count shader slots and returns how many of them hold a real light. With count 3
// and one light kept, slots 1 and 2 become black and the result is 1.
int Entity::ComputeVSLights(int count)
{
    if (count > 4)
        count = 4;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; ++i)
    {
        VSLight& v = vsLights[i];
        Light* l = i < lightCount ? lights[i] : nullptr;
        if (!l)
        {
            const float colour[4] = {0, 0, 0, 0}, direction[4] = {1, 0, 0, 0}, extra[4] = {1, 1, 0, 0};
            std::memcpy(v.colour, colour, sizeof colour);
            std::memcpy(v.direction, direction, sizeof direction);
            std::memcpy(v.extra, extra, sizeof extra);
            continue;
        }
        Plane a(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        Plane b(v.direction[0], v.direction[1], v.direction[2], v.direction[3]);
        l->GetDirAndAttCol(this, b, a);
        const float av[4] = {a.a, a.b, a.c, a.d}, bv[4] = {b.a, b.b, b.c, b.d};
        std::memcpy(v.colour, av, sizeof av);
        std::memcpy(v.direction, bv, sizeof bv);
        v.extra[0] = l->weights[0];
        v.extra[1] = l->weights[1];
        // The inverse of the radius, so 20 gives 0.05. Zero stands for no range and also avoids
        // dividing by a zero radius.
        v.extra[2] = l->type == Light::TypeDirectional || l->radius == 0.0f ? 0.0f : 1.0f / l->radius;
        v.extra[3] = 0.0f;
    }
    return count < lightCount ? count : lightCount;
}

void Entity::SetEnvironmentAmbient(bool own, uint32_t argb)
{
    ownAmbient = own;
    const Color c(argb);
    ambientColor[0] = c.R() / 255.0f;
    ambientColor[1] = c.G() / 255.0f;
    ambientColor[2] = c.B() / 255.0f;
}

namespace
{
uint32_t Pack(const float* rgb)
{
    // Clamps before the cast, which then truncates: 0.5 becomes 127.
    auto byte = [](float v) {
        const float b = v * 255.0f;
        return b <= 0.0f ? 0u : (b >= 255.0f ? 255u : static_cast<uint32_t>(b));
    };
    return 0xFF000000u | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
}
} // namespace

uint32_t Entity::GetEnvironmentAmbient()
{
    if (ownAmbient)
        return Pack(ambientColor);
    Color target(0u);
    if (environment && (environment->envFlags & Environment::FlagOwnAmbient))
        target = environment->ambient;
    else if (world)
        target = world->defaultEnvironment.ambient;
    const float t[3] = {target.R() / 255.0f, target.G() / 255.0f, target.B() / 255.0f};
    if (ambientBlend < 1.0f)
    {
        // The step is divided by the part of the blend still to go, which makes the fade linear.
        // At blend 0.5 with step 0.1, f is 0.2 of the remaining difference. When f reaches 1 the
        // target is taken outright.
        const float f = ambientStep / (1.0f - ambientBlend);
        if (f < 1.0f)
        {
            for (int i = 0; i < 3; ++i)
                ambientColor[i] = (1.0f - f) * ambientColor[i] + f * t[i];
            return Pack(ambientColor);
        }
    }
    for (int i = 0; i < 3; ++i)
        ambientColor[i] = t[i];
    return target.argb;
}

Light* Entity::GetEnvironmentDirLight(int index) const
{
    if (index < 0)
        index = 0;
    if (index >= Environment::NUM_ENV_LIGHTS)
        return nullptr; // an environment holds three
    if (environment && (environment->envFlags & Environment::FlagOwnLights))
        return &environment->dirLights[index];
    // The fallback lights belong to the world's default environment and are shared, so a change
    // made through the returned pointer reaches every entity that falls back to them.
    const World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    return w ? const_cast<Light*>(&w->defaultEnvironment.dirLights[index]) : nullptr;
}

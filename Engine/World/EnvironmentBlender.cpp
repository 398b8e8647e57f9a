// Blending the camera's environment settings.
#include "World/EnvironmentBlender.h"

#include <bit>
#include <cmath>

#include "Core/Math/Random.h"
#include "Entities/Environment.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Indexed by EnvironmentBlender::Channel, so the order must stay lights, ambient, fog.
constexpr uint32_t ChannelFlag[3] = {Environment::FlagOwnLights, Environment::FlagOwnAmbient,
                                     Environment::FlagOwnFog};

// A null environment counts as one without the channel, so the blends can run before any target is
// chosen.
bool Has(const Environment* e, int channel) { return e && (e->envFlags & ChannelFlag[channel]); }

float Mix(float a, float b, float f) { return a + (b - a) * f; }

// A channel of 0 to 1 as a byte, truncated.
uint32_t Byte(float v)
{
    // An intensity above 1 can push a colour past 1.0, so both ends are clamped before the cast:
    // 0.5 gives 127, and 1.5 gives 255 instead of 382.
    const float b = v * 255.0f;
    return b <= 0.0f ? 0u : (b >= 255.0f ? 255u : static_cast<uint32_t>(b));
}
} // namespace

FogParams EnvironmentBlender::DefaultFogParams() { return DefaultFog(); }

EnvironmentBlender* EnvironmentBlender::GetInstance()
{
    return GEngine && GEngine->world ? &GEngine->world->blender : nullptr;
}

// A timer of 0 makes Factor return 1, so the target counts in full, and with from equal to to
// there is nothing to fade. Without a world both ends become null.
void EnvironmentBlender::Reset()
{
    Environment* d = world ? &world->defaultEnvironment : nullptr;
    for (int c = 0; c < 3; ++c)
    {
        timer[c] = 0.0f;
        from[c] = to[c] = d;
    }
}

void EnvironmentBlender::Tick(float)
{
    if (!GEngine || !GEngine->graphics || !GEngine->graphics->GetActiveView())
        return;
    UpdateFromPoint(GEngine->graphics->GetActiveView()->camera.GetPosition());
}

void EnvironmentBlender::UpdateFromPoint(const Vector& p)
{
    if (!world)
        return;
    // Each channel has its own candidate, and a later environment replaces an earlier one. With A
    // owning lights and fog and B after it owning only fog, a point in both takes its lights from
    // A and its fog from B.
    Environment* candidate[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < world->environments.count; ++i)
    {
        Environment* e = world->environments.data[i];
        if (!e || !e->PointTest(p))
            continue;
        for (int c = 0; c < 3; ++c)
            if (Has(e, c))
                candidate[c] = e;
    }
    for (int c = 0; c < 3; ++c)
    {
        Environment* next = candidate[c] ? candidate[c] : &world->defaultEnvironment;
        // An unchanged target must not touch the timer, or the fade would start again on every
        // call while the camera stays inside.
        if (next == to[c])
            continue;
        // A fade starts from the previous target. The first target has nothing to fade from, so it
        // is taken on both sides at once.
        if (to[c])
        {
            timer[c] = 1.0f;
            from[c] = to[c];
        }
        else
            from[c] = next;
        to[c] = next;
    }
}

float EnvironmentBlender::Factor(int channel) const
{
    // The last step can take the timer below 0, hence the clamp. A timer of 0.75 gives t = 0.25
    // and a factor of 2.5 · 0.0625 = 0.156.
    float t = 1.0f - timer[channel];
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return (3.0f - 2.0f * t) * t * t;
}

void EnvironmentBlender::BlendFog()
{
    const Environment* a = from[ChannelFog];
    const Environment* b = to[ChannelFog];
    const float f = Factor(ChannelFog);
    if (Has(a, ChannelFog) && Has(b, ChannelFog))
    {
        const FogParams &x = a->fog, &y = b->fog;
        fog.Mode = y.Mode;
        fog.Start = Mix(x.Start, y.Start, f);
        fog.End = Mix(x.End, y.End, f);
        fog.Density = Mix(x.Density, y.Density, f);
        uint32_t colour = 0xFF000000u;
        // Each byte is mixed apart, since mixing the packed number would carry between colours.
        // 0x40 to 0x80 at a factor of 0.5 gives 0x60.
        for (int shift = 0; shift <= 16; shift += 8)
        {
            const float cx = static_cast<float>((x.Color >> shift) & 0xFF);
            const float cy = static_cast<float>((y.Color >> shift) & 0xFF);
            colour |= (static_cast<uint32_t>(Mix(cx, cy, f)) & 0xFF) << shift;
        }
        fog.Color = colour;
        for (int i = 0; i < 4; ++i)
            fog.Further[i] = Mix(x.Further[i], y.Further[i], f);
    }
    else if (!Has(a, ChannelFog) && Has(b, ChannelFog))
        fog = b->fog;
    else if (Has(a, ChannelFog) && !Has(b, ChannelFog))
        fog = a->fog;
    // At 0.011 a call a fade takes 91 calls. The factor was read before the timer falls, so the
    // first call uses 0.
    if (Has(b, ChannelFog))
        step[ChannelFog] = 0.011f;
    if (timer[ChannelFog] > 0.0f)
        timer[ChannelFog] -= step[ChannelFog];
}

void EnvironmentBlender::BlendDirLights()
{
    const Environment* a = from[ChannelLights];
    const Environment* b = to[ChannelLights];
    const float f = Factor(ChannelLights);
    const bool ha = Has(a, ChannelLights), hb = Has(b, ChannelLights);
    for (int i = 0; i < 2; ++i)
    {
        // With the flag on neither side nothing is written here, and the values of the last call
        // stay in use.
        if (ha && hb)
        {
            const Light &x = a->dirLights[i], &y = b->dirLights[i];
            const float in = Mix(x.intensity, y.intensity, f);
            lightColor[i] = Plane(Mix(x.color.R() / 255.0f, y.color.R() / 255.0f, f) * in,
                                  Mix(x.color.G() / 255.0f, y.color.G() / 255.0f, f) * in,
                                  Mix(x.color.B() / 255.0f, y.color.B() / 255.0f, f) * in, 0.0f);
            lightWeights[i] = Plane(Mix(x.weights[0], y.weights[0], f), Mix(x.weights[1], y.weights[1], f), 0, 0);
            Vector d(-Mix(x.direction.x, y.direction.x, f), -Mix(x.direction.y, y.direction.y, f),
                     -Mix(x.direction.z, y.direction.z, f));
            // Opposite directions cancel halfway: (0, 1, 0) and (0, -1, 0) at 0.5 give a zero
            // vector, which cannot be normalised and is kept as it is.
            if (d.Length() > 1e-7f)
                d.Normalize();
            lightDirection[i] = Plane(d, 1.0f);
        }
        else if (ha || hb)
        {
            // One side only: its lights as they are, the colour scaled by
            // the intensity as in a blend, so that the brightness does not
            // depend on where the camera came from.
            const Light& l = (ha ? a : b)->dirLights[i];
            lightColor[i] = Plane(l.color.R() / 255.0f * l.intensity, l.color.G() / 255.0f * l.intensity,
                                  l.color.B() / 255.0f * l.intensity, l.color.A() / 255.0f);
            lightWeights[i] = Plane(l.weights[0], l.weights[1], 0, 0);
            lightDirection[i] = Plane(-l.direction.x, -l.direction.y, -l.direction.z, 1.0f);
        }
    }
    for (int i = 0; i < 2; ++i)
    {
        lights[i].SetDirection(Vector(lightDirection[i].a, lightDirection[i].b, lightDirection[i].c));
        lights[i].color = Color(0xFF000000u | (Byte(lightColor[i].a) << 16) |
                                (Byte(lightColor[i].b) << 8) | Byte(lightColor[i].c));
        lights[i].SetWeights(lightWeights[i].a, lightWeights[i].b);
    }

    const Environment* aa = from[ChannelAmbient];
    const Environment* ab = to[ChannelAmbient];
    const float g = Factor(ChannelAmbient);
    if (Has(aa, ChannelAmbient) && Has(ab, ChannelAmbient))
    {
        ambient[0] = Mix(aa->ambient.R() / 255.0f, ab->ambient.R() / 255.0f, g);
        ambient[1] = Mix(aa->ambient.G() / 255.0f, ab->ambient.G() / 255.0f, g);
        ambient[2] = Mix(aa->ambient.B() / 255.0f, ab->ambient.B() / 255.0f, g);
        ambient[3] = 1.0f;
    }
    else if (Has(aa, ChannelAmbient) || Has(ab, ChannelAmbient))
    {
        const Color c = (Has(aa, ChannelAmbient) ? aa : ab)->ambient;
        ambient[0] = c.R() / 255.0f;
        ambient[1] = c.G() / 255.0f;
        ambient[2] = c.B() / 255.0f;
        ambient[3] = c.A() / 255.0f;
    }
    // A blend time of 60 lowers the timer by 1/60 a call. A blend time of 0 would divide by zero,
    // so the step then keeps its last value.
    if (hb && b->blendTime > 0.0f)
        step[ChannelLights] = 1.0f / b->blendTime;
    if (Has(ab, ChannelAmbient) && ab->blendTime > 0.0f)
        step[ChannelAmbient] = 1.0f / ab->blendTime;
    if (timer[ChannelLights] > 0.0f)
        timer[ChannelLights] -= step[ChannelLights];
    if (timer[ChannelAmbient] > 0.0f)
        timer[ChannelAmbient] -= step[ChannelAmbient];
}

// Picks the axis of the smallest absolute component: (2, 1.5, 0.1) gives (0, 0, 1). On a tie y
// wins over x and z over both, so a zero vector also gives (0, 0, 1).
Vector MinorAxis(const Vector& v)
{
    const float x = std::fabs(v.x), y = std::fabs(v.y), z = std::fabs(v.z);
    if (y > x && x < z)
        return Vector(1, 0, 0);
    if (y <= x && y < z)
        return Vector(0, 1, 0);
    return Vector(0, 0, 1);
}

Vector RandomDirection()
{
    auto draw = [] {
        auto one = [] { return static_cast<float>(GRand()) * 2.0f / static_cast<float>(GRAND_MAX) - 1.0f; };
        // Drawn into named values because the evaluation order of constructor arguments is not
        // fixed.
        const float x = one(), y = one(), z = one();
        return Vector(x, y, z);
    };
    Vector v = draw();
    // There is one redraw only; a second point outside the sphere is kept and normalised too.
    if (!(v.Length() < 1.0f))
        v = draw();
    if (v.Length() > 1e-7f)
        v.Normalize();
    return v;
}

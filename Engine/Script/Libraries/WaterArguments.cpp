/*
 * Turns the arguments of a script call into a TWater record. Small helpers copy runs of
 * consecutive arguments into consecutive slots of `value`, and the two readers hold the map from
 * argument position to slot. An omitted number inside that map still overwrites its slot with a
 * default, so only unmapped slots and unloaded textures keep their old contents. ReflectedMesh
 * stands apart and looks up an entity by name.
 */
#include "Script/Libraries/WaterArguments.h"

#include <cstdint>
#include <cstring>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldSettings.h"

namespace
{
float Component(Script& s, int position)
{
    // Going through int64_t lets negative values wrap: -1 gives 255 / 255 = 1.0, and 256 gives 0.
    const double v = s.GetFloat(position, 0.0f);
    return float(uint32_t(int64_t(v)) & 0xFF) / 255.0f;
}

void Floats(Script& s, TWater& w, int slot, int position, int count)
{
    for (int i = 0; i < count; ++i)
        w.value[slot + i] = s.GetFloat(position + i, 0.0f);
}

void Colours(Script& s, TWater& w, int slot, int position)
{
    for (int i = 0; i < 3; ++i)
        w.value[slot + i] = Component(s, position + i);
}

void Flags(Script& s, TWater& w, int position)
{
    // The whole word is assigned, so bits other than 1 and 4 are cleared.
    w.flags = (s.GetBool(position, false) ? 1u : 0u) | (s.GetBool(position + 1, false) ? 4u : 0u);
}

// A texture for a water slot; null when there is none to load.
Texture* LoadTexture(char const* name)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!name || std::strlen(name) < 2 || !g || !g->materials)
        return nullptr;
    Texture* t = g->materials->CreateTexture(name, 0, 1, false);
    return t == g->materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex) ? nullptr : t;
}
} // namespace

void ReadWorldWater(Script& s, TWater& w)
{
    Floats(s, w, 2, 1, 2);
    Floats(s, w, 10, 3, 3);
    Colours(s, w, 4, 6);
    Colours(s, w, 7, 9);
    Floats(s, w, 13, 12, 4);
    Flags(s, w, 16);
    // Wave groups 0 to 2: first pair, then second pair.
    for (int k = 0; k < 3; ++k)
    {
        // Each group takes four arguments: k = 1 reads 22 and 23, then 24 and 25. The last group
        // ends at 29, just before the run at 30.
        Floats(s, w, TWater::FirstWaveSlot + 2 * k, 18 + 4 * k, 2);
        Floats(s, w, TWater::SecondWaveSlot + 2 * k, 20 + 4 * k, 2);
    }
    Floats(s, w, 24, 30, 4);
}

void ReadSurfaceWater(Script& s, TWater& w, bool environmentForm)
{
    Floats(s, w, 2, 2, 2);
    Floats(s, w, 10, 4, 3);
    Colours(s, w, 4, 7);
    Colours(s, w, 7, 10);
    Floats(s, w, 13, 13, 4);
    Flags(s, w, 17);
    Floats(s, w, 18, 19, 5);
    w.swtch = s.GetBool(24, false);
    for (int k = 0; k < 4; ++k)
    {
        Floats(s, w, TWater::FirstWaveSlot + 2 * k, 25 + 4 * k, 2);
        Floats(s, w, TWater::SecondWaveSlot + 2 * k, 27 + 4 * k, 2);
    }
    for (int i = 0; i < 2; ++i)
        if (Texture* t = LoadTexture(s.GetString(41 + i, nullptr)))
            w.textures[i] = t;
    // Omitting argument 43 stores 0.1 here rather than keeping the old value.
    if (environmentForm)
        w.value[24] = s.GetFloat(43, 0.1f);
}

WorldMesh* ReflectedMesh(lua_State* L, int position)
{
    Script s(L, 0);
    char const* name = s.GetString(position, nullptr);
    World* world = GEngine ? GEngine->world : nullptr;
    Entity* e = world && name ? world->GetEntityByName(name) : nullptr;
    // The kind is checked first because static_cast does no check of its own.
    return e && e->Kind == EntityKindWorldMesh ? static_cast<WorldMesh*>(e) : nullptr;
}

// WORLD, sky part: loading the level's sky, switching its drawing, its
// layers' textures and transforms, and the lightning flash.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Sky.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
View* ActiveView() { return Graphics() ? Graphics()->activeView : nullptr; }

void SetSkyFlag(bool on)
{
    if (View* v = ActiveView())
        v->Flags = on ? (v->Flags | View::FlagSkyDrawn) : (v->Flags & ~uint32_t(View::FlagSkyDrawn));
}

// The package name, the height and the rotation in degrees; the number of
// layers found (0 without a graphics device or a world).
int LoadSky(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (!world || !Graphics())
    {
        s.PushInt(0);
        return 1;
    }
    const int layers = world->sky.Load(s.GetString(1, ""));
    world->sky.height = s.GetFloat(2, 0.0f);
    world->sky.rotation = s.GetFloat(3, 0.0f) * 0.017453292f;
    SetSkyFlag(layers != 0);
    s.PushInt(layers);
    return 1;
}

int SetupSky(lua_State* L)
{
    Script s(L, 0);
    SetSkyFlag(s.GetInt(1, 0) != 0);
    return 0;
}

int InitSky(lua_State*)
{
    GraphicsDevice* g = Graphics();
    if (World* world = TheWorld(); world && g)
        world->sky.RenderInitialize(g->device, g->materials);
    return 0;
}

int SetupSkyLayer(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    SkyLayer* layer = world ? world->sky.GetLayer(s.GetInt(1, 0)) : nullptr;
    if (!layer)
        return 0;
    layer->textureA = s.GetString(2, "");
    layer->textureB = s.GetString(3, "");
    layer->textureC = s.GetString(4, "");
    layer->rotation0 = s.GetFloat(5, 0.0f);
    layer->panU0 = s.GetFloat(6, 0.0f);
    layer->panV0 = s.GetFloat(7, 0.0f);
    layer->tileU0 = s.GetFloat(8, 1.0f);
    layer->tileV0 = s.GetFloat(9, 1.0f);
    layer->textureD = s.GetString(10, "");
    layer->rotation1 = s.GetFloat(11, 0.0f);
    layer->panU1 = s.GetFloat(12, 0.0f);
    layer->panV1 = s.GetFloat(13, 0.0f);
    layer->tileU1 = s.GetFloat(14, 1.0f);
    layer->tileV1 = s.GetFloat(15, 1.0f);
    layer->Rebuild();
    return 0;
}

int FlashSkyTexture(lua_State* L)
{
    Script s(L, 0);
    if (World* world = TheWorld())
        world->sky.FlashTexture(s.GetFloat(1, 0.0f), s.GetInt(2, 0));
    return 0;
}

// While set, world meshes made ready for drawing wait for their device
// buffers; the end makes them.
int LateVBsBegin(lua_State*)
{
    if (World* world = TheWorld())
        world->lateVBs = true;
    return 0;
}

int LateVBsEnd(lua_State*)
{
    if (World* world = TheWorld())
    {
        world->lateVBs = false;
        world->ProcessLateVBs();
    }
    return 0;
}

luaL_Reg const kWORLDSky[] = {
    {"LoadSky", LoadSky},
    {"LoadLowQualitySky", LoadSky},
    {"SetupSky", SetupSky},
    {"InitSky", InitSky},
    {"SetupSkyLayer", SetupSkyLayer},
    {"FlashSkyTexture", FlashSkyTexture},
    {"LateVBsBegin", LateVBsBegin},
    {"LateVBsEnd", LateVBsEnd},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWORLDSkyLibrary() { return kWORLDSky; }

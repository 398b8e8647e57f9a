// R3D sprites, ribbons and scrolling wires: drawn at once through the
// graphics device's particle system with the active view's camera, so
// scripts call them from the render hooks. A ribbon made with Spr_Create is
// a userdata the collector frees; Spr_Render and Wire_Render draw and free
// it, and a script that hands it in again gets an error.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

using Arg::Float;
using Arg::Int;
using Arg::Vec;

namespace
{
constexpr char const* kSpriteType = "R3D.Sprite1DOF";

struct SpriteBox
{
    Sprite1DOF* sprite;
};

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// What the drawing needs: the particle system and the active view.
bool Drawable(ParticleSystem*& particles, View*& view)
{
    GraphicsDevice* g = Graphics();
    particles = g ? g->particles : nullptr;
    view = g ? g->GetActiveView() : nullptr;
    return particles && view;
}

// The device id of the named texture, or -1 when there is none.
TextureId TextureIdOf(char const* name)
{
    GraphicsDevice* g = Graphics();
    if (!g || !g->materials || !name || !*name)
        return -1;
    Texture* t = g->materials->CreateTexture(name, 0, 0, false);
    return t ? t->DeviceId : -1;
}

int CollectSprite(lua_State* L)
{
    auto* box = static_cast<SpriteBox*>(luaL_checkudata(L, 1, kSpriteType));
    delete box->sprite;
    box->sprite = nullptr;
    return 0;
}

// The box at position 1; null when none was given. A spent box is an error.
SpriteBox* SpriteArg(lua_State* L, char const* function)
{
    if (lua_isnoneornil(L, 1))
        return nullptr;
    auto* box = static_cast<SpriteBox*>(luaL_checkudata(L, 1, kSpriteType));
    if (!box->sprite)
        luaL_error(L, "R3D.%s: the sprite was drawn and freed by an earlier Spr_Render or Wire_Render", function);
    return box;
}

int DrawSprite(lua_State* L)
{
    auto [p, size, angle, colour, texture, oriented, rotation] =
        ReadArgs<Vec<>, Float<>, Float<>, Arg::Word<>, Arg::Name, Arg::Bool<false>, Arg::Quat<>>(L);
    ParticleSystem* particles;
    View* view;
    if (!Drawable(particles, view))
        return 0;
    Sprite s;
    s.pos = p;
    s.color = colour;
    s.size = size;
    s.angle = angle;
    s.rotation = rotation;
    s.blendMode = 0;
    s.texture = TextureIdOf(texture);
    particles->RenderSprites(view->camera, s, oriented);
    return 0;
}

int DrawSprite1DOF(lua_State* L)
{
    auto [from, to, size, colour, texture, mode] =
        ReadArgs<Vec<>, Vec<>, Float<>, Arg::Word<>, Arg::Name, Int<>>(L);
    ParticleSystem* particles;
    View* view;
    if (!Drawable(particles, view))
        return 0;
    Sprite1DOF r;
    r.points.Add(from);
    r.points.Add(to);
    r.width = size;
    r.color = colour;
    r.mode = mode;
    r.blend = 1;
    r.texture = TextureIdOf(texture);
    particles->RenderSprites(view->camera, r);
    return 0;
}

int Spr_Create(lua_State* L)
{
    auto [size, colour, texture, mode, blend] = ReadArgs<Float<>, Arg::Word<>, Arg::Name, Int<>, Int<1>>(L);
    auto* box = static_cast<SpriteBox*>(lua_newuserdata(L, sizeof(SpriteBox)));
    box->sprite = nullptr;
    if (luaL_newmetatable(L, kSpriteType))
    {
        lua_pushcfunction(L, CollectSprite);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    auto* r = new Sprite1DOF;
    r->width = size;
    r->color = colour;
    r->mode = mode;
    r->blend = blend;
    r->texture = TextureIdOf(texture);
    box->sprite = r;
    return 1;
}

int Spr_AddPoint(lua_State* L)
{
    SpriteBox* box = SpriteArg(L, "Spr_AddPoint");
    const Vector p(float(luaL_optnumber(L, 2, 0)), float(luaL_optnumber(L, 3, 0)), float(luaL_optnumber(L, 4, 0)));
    if (box)
        box->sprite->points.Add(p);
    return 0;
}

// Draws the box's ribbon (a wire with the time), then frees it.
int Consume(lua_State* L, char const* function, bool wire)
{
    SpriteBox* box = SpriteArg(L, function);
    const float time = float(luaL_optnumber(L, 2, 0));
    if (!box)
        return 0;
    ParticleSystem* particles;
    View* view;
    if (Drawable(particles, view))
    {
        if (wire)
            particles->RenderAnimatedWires(view->camera, *box->sprite, time);
        else
            particles->RenderSprites(view->camera, *box->sprite);
    }
    delete box->sprite;
    box->sprite = nullptr;
    return 0;
}

int Spr_Render(lua_State* L) { return Consume(L, "Spr_Render", false); }
int Wire_Render(lua_State* L) { return Consume(L, "Wire_Render", true); }

luaL_Reg const kR3DSprites[] = {
    {"DrawSprite", DrawSprite},
    {"DrawSprite1DOF", DrawSprite1DOF},
    {"Spr_Create", Spr_Create},
    {"Spr_AddPoint", Spr_AddPoint},
    {"Spr_Render", Spr_Render},
    {"Wire_Render", Wire_Render},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetR3DSpritesLibrary() { return kR3DSprites; }

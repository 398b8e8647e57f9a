// R3D conversions between world, screen and colour: distances to the
// camera and to segments, projecting points to the screen and back through
// the active view's viewport, 3D text, and packed colour words. Without a
// graphics device or an active view the conversions give zeros and 3D text
// draws nothing.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"

#include "Core/Math/MathRoutines.h"
#include "Core/Math/Matrix.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

#include <cmath>
#include <cstdint>

using Arg::Float;
using Arg::Int;
using Arg::Vec;

namespace
{
View* ActiveView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->activeView : nullptr;
}

// A point through the viewport's world-to-screen matrix (row vectors):
// normalised x and y, and the depth; false when w is 0 or not a number,
// or, with inFront, when the point is not in front of the camera (w <= 0).
bool Project(const Viewport& vp, const Vector& p, float& nx, float& ny, float& depth, bool inFront = false)
{
    const Matrix& M = vp.WorldToScreen;
    const float w = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + M.m[3][3];
    if (!(w != 0.0f) || !std::isfinite(w) || (inFront && !(w > 0.0f)))
        return false;
    nx = (p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0]) / w;
    ny = (p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1]) / w;
    depth = (p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2]) / w;
    return true;
}

int DistToCamera(lua_State* L)
{
    auto [p] = ReadArgs<Vec<>>(L);
    View* view = ActiveView();
    return PushArgs(L, view ? (p - view->camera.GetPosition()).Length() : 0.0f);
}

int DistToLine(lua_State* L)
{
    auto [p, a, b] = ReadArgs<Vec<>, Vec<>, Vec<>>(L);
    return PushArgs(L, DistanceToSegment(p, a, b));
}

int DistToLine2D(lua_State* L)
{
    auto [px, py, ax, ay, bx, by] = ReadArgs<Float<>, Float<>, Float<>, Float<>, Float<>, Float<>>(L);
    return PushArgs(L, DistanceToSegment(Vector(px, py, 0), Vector(ax, ay, 0), Vector(bx, by, 0)));
}

int ClosestPointOnLine(lua_State* L)
{
    auto [p, a, b] = ReadArgs<Vec<>, Vec<>, Vec<>>(L);
    return PushArgs(L, ClosestPointOnSegment(p, a, b));
}

int VectorToScreen(lua_State* L)
{
    auto [p] = ReadArgs<Vec<>>(L);
    View* view = ActiveView();
    float nx, ny, depth;
    if (!view || !Project(view->MainViewport, p, nx, ny, depth))
        return PushArgs(L, 0.0f, 0.0f, 0.0f);
    const Viewport& vp = view->MainViewport;
    return PushArgs(L, (nx + 1.0f) * float(vp.Width) / 2.0f, (1.0f - ny) * float(vp.Height) / 2.0f, depth);
}

int ComputeSZ(lua_State* L)
{
    auto [p] = ReadArgs<Vec<>>(L);
    View* view = ActiveView();
    float nx, ny, depth;
    if (!view || !Project(view->MainViewport, p, nx, ny, depth))
        return PushArgs(L, 0.0f);
    return PushArgs(L, depth);
}

int ScreenTo3D(lua_State* L)
{
    auto [sx, sy, depth] = ReadArgs<Float<>, Float<>, Float<1, 2>>(L);
    View* view = ActiveView();
    const Viewport* vp = view ? &view->MainViewport : nullptr;
    if (!vp || vp->Width <= 0 || vp->Height <= 0)
        return PushArgs(L, Vector(0, 0, 0));
    const float nx = sx * 2.0f / float(vp->Width) - 1.0f;
    const float ny = -(sy * 2.0f / float(vp->Height) - 1.0f);
    const Matrix I = vp->WorldToScreen.Inverse();
    const float in[4] = {nx, ny, depth, 1.0f};
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * I.m[0][c] + in[1] * I.m[1][c] + in[2] * I.m[2][c] + in[3] * I.m[3][c];
    if (!(out[3] != 0.0f))
        return PushArgs(L, Vector(0, 0, 0));
    return PushArgs(L, Vector(out[0] / out[3], out[1] / out[3], out[2] / out[3]));
}

// 3D text goes where VectorToScreen puts the point (rows counted down from
// the top); a point behind the camera draws nothing.
int Text3D(lua_State* L)
{
    auto [p, text, colour] = ReadArgs<Vec<>, Arg::Name, Arg::Word<16777215>>(L);
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = ActiveView();
    float nx, ny, depth;
    if (!*text || !g || !g->hud || !view || !Project(view->MainViewport, p, nx, ny, depth, true))
        return 0;
    const Viewport& vp = view->MainViewport;
    const float x = (nx + 1.0f) * float(vp.Width) / 2.0f, y = (1.0f - ny) * float(vp.Height) / 2.0f;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f)
        return 0;
    g->hud->Print(int(x), int(y), text, colour, false, 1.0f, 800, 600);
    return 0;
}

// Colour words: components are not clipped, so one above 255 runs into
// the next byte; the word is handed back as a signed 32-bit number.
int Word(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return int32_t(a << 24 | r << 16 | g << 8 | b); }

int RGB(lua_State* L)
{
    auto [r, g, b] = ReadArgs<Int<>, Int<>, Int<>>(L);
    return PushArgs(L, Word(255, uint32_t(r), uint32_t(g), uint32_t(b)));
}

int RGBA(lua_State* L)
{
    auto [r, g, b, a] = ReadArgs<Int<>, Int<>, Int<>, Int<>>(L);
    return PushArgs(L, Word(uint32_t(a), uint32_t(r), uint32_t(g), uint32_t(b)));
}

int FromRGBA(lua_State* L)
{
    auto [c] = ReadArgs<Arg::Word<>>(L);
    auto unit = [](uint32_t byte) { return float(byte & 0xFFu) * 0.003921569f; };
    return PushArgs(L, unit(c >> 16), unit(c >> 8), unit(c), unit(c >> 24));
}

luaL_Reg const kR3DScreen[] = {
    {"DistToCamera", DistToCamera},
    {"DistToLine", DistToLine},
    {"DistToLine2D", DistToLine2D},
    {"ClosestPointOnLine", ClosestPointOnLine},
    {"VectorToScreen", VectorToScreen},
    {"ComputeSZ", ComputeSZ},
    {"ScreenTo3D", ScreenTo3D},
    {"Text3D", Text3D},
    {"RGB", RGB},
    {"RGBA", RGBA},
    {"FromRGBA", FromRGBA},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetR3DScreenLibrary() { return kR3DScreen; }

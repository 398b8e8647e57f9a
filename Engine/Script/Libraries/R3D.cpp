// R3D: the video settings and render switches of the graphics device for
// scripts: resolution and full screen, gamma, screen facts, the camera's
// field of view, shadow level, particle and decal detail and a few render
// switches; and immediate debug lines, boxes, spheres and light symbols
// drawn through the graphics device's line renderer. Without a graphics device (the dedicated server, or before the
// video starts) every function does nothing, and the readers give their
// neutral answers.
//
// Texts from scripts (a resolution such as "1024x768") are read natively:
// they never become Lua source.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/WaypointGlue.h"
#include "Script/LuaCompat.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"

#include "System/VyxSystem.h"
#include "Input/InputSystem.h"
#include "Platform/Window/PlatformWindow.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Quaternion.h"
#include "Render/Lines/LineRender.h"
#include "Render/Scene/Camera.h"
#include "World/EnvironmentBlender.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderWindow.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Shadows/ShadowSystem.h"
#include "Render/Materials/MaterialSystem.h"
#include "World/World.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

View* ActiveView()
{
    GraphicsDevice* g = Graphics();
    return g ? g->GetActiveView() : nullptr;
}

// A size token read as atoi reads it (leading number, 0 for none), but
// saturated to the int range instead of overflowing.
int SizeNumber(std::string const& token)
{
    const long long n = std::strtoll(token.c_str(), nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// The tokens of a text split at 'x' and 'X'; empty tokens are skipped.
std::vector<std::string> SplitResolution(char const* text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char const* p = text ? text : ""; *p; ++p)
    {
        if (*p == 'x' || *p == 'X')
        {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        }
        else
        {
            current += *p;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

ScriptObject CfgKey(char const* key) { return GScript.Globals()["Cfg"][key]; }

// A Cfg value by Lua truth: nil and false are false.
bool CfgTruth(char const* key)
{
    const ScriptObject v = CfgKey(key);
    if (v.IsNil())
        return false;
    if (v.IsBool())
        return v.GetBool();
    return true;
}

float CfgFloat(char const* key, float whenNil)
{
    const ScriptObject v = CfgKey(key);
    return v.IsNumber() ? v.GetFloat() : whenNil;
}

void SetSwitch(GraphicsDevice* g, uint32_t bit, bool on)
{
    if (on)
        g->RenderSwitches |= bit;
    else
        g->RenderSwitches &= ~bit;
}

// In editor mode the render window is shown only while full screen.
void ShowRenderWindowForEditor(GraphicsDevice* g)
{
    if (!GEngine->IsEditorMode() || !g->window)
        return;
    if (g->RenderSwitches & GraphicsDevice::SwitchFullScreen)
        g->window->Show();
    else
        g->window->Hide();
}

// Reports an error of a script function called from here the way script
// chunks report theirs: through "_ALERT", else on stderr.
void ReportError(lua_State* L)
{
    char const* message = lua_tostring(L, -1);
    const std::string text = message ? message : "(error object is not a string)";
    lua_pop(L, 1);
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1))
    {
        lua_pushstring(L, text.c_str());
        if (lua_pcall(L, 1, 0, 0) != 0)
            lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    std::fprintf(stderr, "%s\n", text.c_str());
}

// ---------------------------------------------------------------- video settings

// Sets the mode through whatever R3D.SetResolution is now, with the text
// and the flag as arguments; an error there does not stop the caller.
void CallSetResolution(lua_State* L, char const* text, bool fullscreen)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "R3D");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "SetResolution");
        if (lua_isfunction(L, -1))
        {
            lua_pushstring(L, text);
            lua_pushboolean(L, fullscreen ? 1 : 0);
            if (lua_pcall(L, 2, 0, 0) != 0)
                ReportError(L);
        }
    }
    lua_settop(L, top);
}

int ApplyVideoSettings(lua_State* L)
{
    Script s(L, 0);
    char const* text = s.GetString(1, "");
    const bool fullscreen = s.GetBool(2, false);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    const bool setMode = text && std::strlen(text) > 2;
    const std::string resolution = text ? text : "";
    if (setMode)
        CallSetResolution(L, resolution.c_str(), fullscreen);

    View* view = g->GetActiveView();
    const WindowHandle window = view ? view->GetActiveWindow() : nullptr;
    if (window)
        FocusPlatformWindow(window);
    if (GEngine->input)
    {
        // The mouse is read again and put in the middle of the window the
        // mode change left, so the look does not jump by the old centre.
        GEngine->input->SetWindow(window);
        GEngine->input->Reset();
        GEngine->input->UpdateMousePosition();
        GEngine->input->CenterMouse();
    }

    RenderDevice* device = g->device;
    if (view)
    {
        Viewport& viewport = view->MainViewport;
        if (setMode)
        {
            // A text with one number only has no height: the size stays.
            const std::vector<std::string> tokens = SplitResolution(resolution.c_str());
            if (tokens.size() >= 2)
            {
                int width = SizeNumber(tokens[0]);
                int height = SizeNumber(tokens[1]);
                viewport.Resize(width < 640 ? 640 : width, height < 480 ? 480 : height);
            }
        }
        viewport.SetCameraToScreen(1.0f, false);
        if (device && device->Lock(&viewport))
        {
            device->ClearColor(0);
            device->Unlock();
            if (GEngine->IsEditorMode())
                device->Present(window);
        }
    }

    if (device)
        device->SetGamma(CfgFloat("Contrast", 0.5f), CfgFloat("Gamma", 1.0f), CfgFloat("Brightness", 0.5f));

    g->SetParticlesDetail(CfgInt("ParticlesDetail"));
    g->DecalsStayTime = CfgFloat("DecalsStayTime", 0.0f);
    SetSwitch(g, GraphicsDevice::SwitchBloom, CfgTruth("Bloom"));
    SetWarpEffects(g, CfgTruth("WarpEffects"));
    SetSwitch(g, GraphicsDevice::SwitchMotionBlur, CfgTruth("MotionBlur"));
    // The world's water level: Cfg.WaterFX, forced to 0 without the
    // device's projected-bump capability; between the two the material
    // system re-reads the texture quality keys (reloading what changed).
    World* world = GEngine->world;
    if (world)
        world->WaterFX = CfgInt("WaterFX");
    if (g->materials)
        g->materials->SetTextureLOD();
    if (world && !(device && (device->Caps & CAPS_PROJECTED_BUMPENV)))
        world->WaterFX = 0;

    if (device && view)
    {
        const Matrix t = view->MainViewport.WorldToScreen.Transpose();
        device->SetVertexShaderConstantF(4, &t.m[0][0], 4);
        const float constants[4] = {27.5f, 765.0f, 1.0f, 0.5f};
        device->SetVertexShaderConstantF(8, constants, 1);
    }
    if (device)
        device->EnableFog(false);
    // The world's settings hook: its environments' shadow grids are drawn
    // again with the new settings.
    if (world)
        world->OnSettingsChanged();
    return 0;
}

int SetResolution(lua_State* L)
{
    Script s(L, 0);
    const std::string text = s.GetString(1, "800X600");
    const bool fullscreen = s.GetBool(2, false);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    const std::vector<std::string> tokens = SplitResolution(text.c_str());
    int width = tokens.size() > 0 ? SizeNumber(tokens[0]) : 0;
    int height = tokens.size() > 1 ? SizeNumber(tokens[1]) : 0;
    if (width == 0 || height == 0)
    {
        width = 800;
        height = 600;
    }
    int multisample = 0;
    const ScriptObject ms = CfgKey("Multisample");
    if (ms.IsString() && std::sscanf(ms.GetString(), "x%d", &multisample) != 1)
        multisample = 0;
    const ScriptObject coronas = CfgKey("Coronas");
    if (!coronas.IsNil())
        g->Coronas = CfgTruth("Coronas") ? 1 : 0;
    g->SetRes(g->DeviceType, width, height, fullscreen ? 1 : 0, multisample);
    ShowRenderWindowForEditor(g);
    return 0;
}

int GetAvailableResolutions(lua_State* L)
{
    Script s(L, 0);
    const int table = s.NewTable();
    RenderDevice* device = Device();
    if (!device)
        return 1;
    const int count = device->ModeCount < 0 ? 0 : (device->ModeCount > 32 ? 32 : device->ModeCount);
    for (int i = 0; i < count; ++i)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%dx%d", device->Modes[i].Width, device->Modes[i].Height);
        s.PushInt(i + 1);
        s.PushString(text);
        s.SetTable(table);
    }
    return 1;
}

int SetContrastGammaAndBrightness(lua_State* L)
{
    Script s(L, 0);
    const float contrast = s.GetFloat(1, 1.0f);
    const float gamma = s.GetFloat(2, 0.2f);
    const float brightness = s.GetFloat(3, 1.0f);
    if (RenderDevice* device = Device())
        device->SetGamma(contrast, gamma, brightness);
    return 0;
}

int IsFullscreen(lua_State* L)
{
    Script s(L, 0);
    GraphicsDevice* g = Graphics();
    s.PushBool(g && (g->RenderSwitches & GraphicsDevice::SwitchFullScreen) != 0);
    return 1;
}

int ScreenSize(lua_State* L)
{
    Script s(L, 0);
    int width = 640, height = 480;
    if (Graphics())
    {
        View* view = ActiveView();
        width = view ? view->MainViewport.Width : 0;
        height = view ? view->MainViewport.Height : 0;
    }
    s.PushInt(width);
    s.PushInt(height);
    return 2;
}

int GetHWClass(lua_State* L)
{
    Script s(L, 0);
    RenderDevice* device = Device();
    s.PushInt(device ? device->HWClass : 0);
    return 1;
}

int GetFPS(lua_State* L)
{
    Script s(L, 0);
    s.PushInt(GEngine ? GEngine->framesPerSecond : 0);
    return 1;
}

int Flip(lua_State*)
{
    RenderDevice* device = Device();
    View* view = ActiveView();
    if (device)
        device->Present(view ? view->GetActiveWindow() : nullptr);
    return 0;
}

int ClearZBuffer(lua_State*)
{
    if (RenderDevice* device = Device())
        device->ClearDepthStencil(1.0f);
    return 0;
}

int ClearScreen(lua_State*)
{
    if (RenderDevice* device = Device())
        device->ClearColor(0);
    return 0;
}

int SetCameraFOV(lua_State* L)
{
    Script s(L, 0);
    float degrees = s.GetFloat(1, 90.0f);
    if (degrees < 1.0f)
        degrees = 1.0f;
    if (degrees > 179.0f)
        degrees = 179.0f;
    if (View* view = ActiveView())
        view->camera.SetFOV(degrees);
    return 0;
}

int GetCameraFOV(lua_State* L)
{
    Script s(L, 0);
    View* view = ActiveView();
    s.PushFloat(view ? view->camera.GetFOV() : 90.0f);
    return 1;
}

// Only with an entity shadow renderer (the graphics device makes one after
// the shadow system) is there a shadow level to change. A new level remakes
// the sun's shadow map at its size (none below level 1), sets up the entity
// shadows again, reloads the effects when shadows go on or off, and sets
// the mode again without multisampling.
int EnableShadows(lua_State* L)
{
    Script s(L, 0);
    const int level = s.GetInt(1, 0);
    GraphicsDevice* g = Graphics();
    if (!g || level == g->ShadowLevel || !g->entityShadows)
        return 0;
    const int old = g->ShadowLevel;
    g->ShadowLevel = level;
    // The renderer's passes follow the level in play.
    if (g->deferred)
        g->deferred->shadows = level;
    if (const int size = ShadowMapSizeOfLevel(level); size > 0 && g->shadowSystem)
        g->shadowSystem->CreateShadowMap(size, size);
    else if (g->shadowSystem)
        g->shadowSystem->RenderCleanup();
    g->entityShadows->Init();
    if ((old < 1 || level < 1) && g->materials)
        g->materials->ReloadEffects();
    g->SetRes(g->DeviceType, g->ScreenWidth, g->ScreenHeight, int(g->RenderSwitches & GraphicsDevice::SwitchFullScreen),
              0);
    ShowRenderWindowForEditor(g);
    return 0;
}

int EnableQueries(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (Graphics())
        OcclusionSystem::QueriesEnabled = on;
    return 0;
}

int QueriesEnabled(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(Graphics() && OcclusionSystem::QueriesEnabled);
    return 1;
}

int ShowNormalMaps(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (View* view = ActiveView())
        view->NormalMaps = on;
    return 0;
}

MaterialSystem* Materials()
{
    GraphicsDevice* g = Graphics();
    return g ? g->materials : nullptr;
}

int ReloadEffects(lua_State*)
{
    if (MaterialSystem* m = Materials())
        m->ReloadEffects();
    return 0;
}

int SetTexFiltering(lua_State*)
{
    if (MaterialSystem* m = Materials())
        m->SetTexFiltering();
    return 0;
}

// A message level: 3 when on, 0 when off; on with a level of 0 to 3 gives
// that level.
int MessageLevel(Script& s)
{
    const bool on = s.GetBool(1, false);
    const int level = s.GetInt(2, -1);
    if (!on)
        return 0;
    return level >= 0 && level <= 3 ? level : 3;
}

int EnableMipMapMessages(lua_State* L)
{
    Script s(L, 0);
    const int level = MessageLevel(s);
    if (MaterialSystem* m = Materials())
        m->SetMipMapTestingMode(level);
    return 0;
}

int EnableCacheMessages(lua_State* L)
{
    Script s(L, 0);
    const int level = MessageLevel(s);
    if (MaterialSystem* m = Materials())
        m->SetCacheTestingMode(level);
    return 0;
}

int AreMipMapMessagesEnabled(lua_State* L)
{
    MaterialSystem* m = Materials();
    if (!m)
        return 0;
    Script s(L, 0);
    s.PushBool(m->MipMapTestingEnabled());
    return 1;
}

int AreCacheMessagesEnabled(lua_State* L)
{
    MaterialSystem* m = Materials();
    if (!m)
        return 0;
    Script s(L, 0);
    s.PushBool(m->CacheTestingEnabled());
    return 1;
}

int SetParticlesDetail(lua_State* L)
{
    Script s(L, 0);
    const int level = s.GetInt(1, 0);
    if (GraphicsDevice* g = Graphics())
        g->SetParticlesDetail(level);
    return 0;
}

// The world's level of water effects (0 off; from 1 the mirrors also show
// what moves near the eye).
int SetWaterQuality(lua_State* L)
{
    Script s(L, 0);
    const int level = s.GetInt(1, 0);
    if (Graphics() && GEngine->world)
        GEngine->world->WaterFX = level;
    return 0;
}

int SetRenderingQuality(lua_State* L)
{
    Script s(L, 0);
    int percent = s.GetInt(1, 0);
    if (percent < 25)
        percent = 25;
    if (percent > 100)
        percent = 100;
    if (GraphicsDevice* g = Graphics())
        g->RenderingQuality = percent;
    return 0;
}

int KeepDecals(lua_State* L)
{
    Script s(L, 0);
    const bool keep = s.GetBool(1, false);
    if (GraphicsDevice* g = Graphics())
        g->KeepDecals = keep;
    return 0;
}

int ToggleSuperFast(lua_State*)
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    g->RenderSwitches ^= GraphicsDevice::SwitchSuperFast;
    const bool on = (g->RenderSwitches & GraphicsDevice::SwitchSuperFast) != 0;
    g->SetParticlesDetail(on ? 1 : 0);
    if (World* world = GEngine->world)
        world->WaterFX = on ? 1 : 0;
    return 0;
}

int ToggleToonMode(lua_State*)
{
    if (GraphicsDevice* g = Graphics())
        g->RenderSwitches ^= GraphicsDevice::SwitchToon;
    return 0;
}

int EnableBloom(lua_State* L)
{
    Script s(L, 0);
    if (GraphicsDevice* g = Graphics())
        SetSwitch(g, GraphicsDevice::SwitchBloom, s.GetBool(1, false));
    return 0;
}

// The SSAO switch and the deferred renderer's seven occlusion parameters:
// the second argument goes to the first, the fifth to the second, the third
// and fourth to the third and fourth, the sixth to eighth to the fifth to
// seventh.
int EnableSSAO(lua_State* L)
{
    Script s(L, 0);
    GraphicsDevice* g = Graphics();
    if (!g || !g->deferred)
        return 0;
    const bool on = s.GetBool(1, false);
    SetSwitch(g, GraphicsDevice::SwitchSSAO, on);
    float* p = g->deferred->ssaoParams;
    p[0] = s.GetFloat(2, 10.0f);
    p[1] = s.GetFloat(5, 0.001f);
    p[2] = s.GetFloat(3, 1.5f);
    p[3] = s.GetFloat(4, 2.0f);
    p[4] = s.GetFloat(6, 4.0f);
    p[5] = s.GetFloat(7, 4.0f);
    p[6] = s.GetFloat(8, 4.0f);
    if (g->device)
        g->device->SSAOEnabled = on;
    return 0;
}

int ToggleDSSAO(lua_State*)
{
    GraphicsDevice* g = Graphics();
    if (g && g->deferred)
        g->deferred->showAO = !g->deferred->showAO;
    return 0;
}

// ---------------------------------------------------------------- debug drawing
// Drawn at once into the frame being rendered (scripts call them from the
// render hooks). Arguments of the wrong type raise the script's argument
// error; absent ones take their defaults.

// World matrix identity, view and projection from the active view.
void SetDrawMatrices(GraphicsDevice* g)
{
    RenderDevice* device = g->device;
    View* view = g->GetActiveView();
    if (!device || !view)
        return;
    device->SetWorldMatrix(&GIdentityMatrix);
    device->SetViewMatrix(&view->MainViewport.ViewMatrix);
    device->SetProjectionMatrix(&view->MainViewport.ProjectionMatrix);
}

// The state of lines (cull 0) and light symbols (cull 1, always depth).
void SetLineState(GraphicsDevice* g, bool depth, bool gizmo)
{
    if (!g->device)
        return;
    RenderStateBlock state;
    state.Flags = StateColorWrite | (depth || gizmo ? StateDepthTest | StateDepthWrite : 0);
    state.Blend = BlendNone;
    state.Cull = gizmo ? 1 : 0;
    g->device->SetRenderState(&state);
}

Vector GetVector(Script& s, int first)
{
    const float x = s.GetFloat(first, 0.0f), y = s.GetFloat(first + 1, 0.0f), z = s.GetFloat(first + 2, 0.0f);
    return Vector(x, y, z);
}

uint32_t GetColour(Script& s, int position) { return uint32_t(s.GetInt(position, 0)); }

int RenderLine(lua_State* L)
{
    Script s(L, 0);
    const Vector from = GetVector(s, 1), to = GetVector(s, 4);
    const uint32_t colour = GetColour(s, 7);
    const bool depth = s.GetBool(8, true);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    SetDrawMatrices(g);
    SetLineState(g, depth, false);
    g->lineRender.DrawLine(from, to, colour, depth);
    return 0;
}

int RenderBox(lua_State* L)
{
    Script s(L, 0);
    const BoundingBox box(GetVector(s, 1), GetVector(s, 4));
    const uint32_t colour = GetColour(s, 7);
    const bool flag = s.GetBool(8, true);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    SetDrawMatrices(g);
    g->lineRender.DrawFilledBox(box, colour, flag);
    return 0;
}

int RenderTranslucentBox(lua_State* L)
{
    Script s(L, 0);
    const BoundingBox box(GetVector(s, 1), GetVector(s, 4));
    const int red = s.GetInt(7, 0), green = s.GetInt(8, 0), blue = s.GetInt(9, 0);
    const Vector position = GetVector(s, 10);
    const Quaternion rotation(s.GetFloat(13, 0.0f), s.GetFloat(14, 0.0f), s.GetFloat(15, 0.0f),
                              s.GetFloat(16, 0.0f));
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    // Alpha 50; a red above 255 runs into the alpha byte.
    const uint32_t colour =
        uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16 | 0x32000000u;
    View* view = g->GetActiveView();
    if (g->device && view)
    {
        Matrix move;
        move.SetTranslation(position);
        const Matrix world = rotation.ToMatrix() * move;
        g->device->SetWorldMatrix(&world);
        g->device->SetViewMatrix(&view->MainViewport.ViewMatrix);
        g->device->SetProjectionMatrix(&view->MainViewport.ProjectionMatrix);
    }
    g->lineRender.DrawTranslucentBox(box, colour);
    if (g->device)
        g->device->SetWorldMatrix(&GIdentityMatrix);
    return 0;
}

int DrawSphere(lua_State* L)
{
    Script s(L, 0);
    const float radius = s.GetFloat(1, 0.0f);
    const uint32_t colour = GetColour(s, 2);
    const Vector centre = GetVector(s, 3);
    const bool flag = s.GetBool(6, true);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    SetDrawMatrices(g);
    g->lineRender.DrawSphere(radius, colour, &centre, flag);
    return 0;
}

int DrawDirLight(lua_State* L)
{
    Script s(L, 0);
    const uint32_t colour = GetColour(s, 1);
    const Vector position = GetVector(s, 2), direction = GetVector(s, 5);
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    SetDrawMatrices(g);
    SetLineState(g, true, true);
    g->lineRender.DrawDirLight(colour, position, direction);
    return 0;
}

int DrawSpotLight(lua_State* L)
{
    Script s(L, 0);
    const uint32_t colour = GetColour(s, 1);
    const Vector p = GetVector(s, 2);
    Vector d = GetVector(s, 5);
    const float range = s.GetFloat(8, 0.0f), nearDistance = s.GetFloat(9, 0.0f);
    const float angle = s.GetFloat(10, 0.0f) * 0.017453292f;
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    SetDrawMatrices(g);
    SetLineState(g, true, true);
    LineRender& lines = g->lineRender;
    d.Normalize();
    Vector side = Cross(MinorAxis(d), d);
    side.Normalize();
    const float sinA = std::sin(angle), cosA = std::cos(angle);
    const Vector t = Cross(d, side) * sinA;
    const Vector sideA = side * sinA;
    const Vector farCentre = p + d * (range * cosA);
    lines.DrawEllipse(colour, farCentre, sideA * range, t * range);
    lines.DrawEllipse(colour, p + d * (nearDistance * cosA), sideA * nearDistance, t * nearDistance);
    for (Vector const& edge : {sideA * range, sideA * -range, t * range, t * -range})
        lines.DrawLine(p, farCentre + edge, colour, true);
    // The cone is placed at the light, its local z along the direction.
    Matrix placement;
    placement.SetPlacement(p, p + d, t);
    lines.DrawSphereCone(range, colour, 2.0f * angle, &placement);
    return 0;
}

// A first-generation path follower's route; nothing for a light user data
// the PATH library did not hand out (or released), or without one.
int DrawPath(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TLIGHTUSERDATA)
        return 0;
    WaypointGPath* path = WaypointGlue::FirstGenerationFollower(lua_touserdata(L, 1));
    GraphicsDevice* g = Graphics();
    if (!path || !g)
        return 0;
    SetDrawMatrices(g);
    g->lineRender.DrawGlobalWaypointPath(*path);
    return 0;
}

luaL_Reg const kR3D[] = {
    {"ApplyVideoSettings", ApplyVideoSettings},
    {"SetResolution", SetResolution},
    {"GetAvailableResolutions", GetAvailableResolutions},
    {"SetContrastGammaAndBrightness", SetContrastGammaAndBrightness},
    {"IsFullscreen", IsFullscreen},
    {"ScreenSize", ScreenSize},
    {"GetHWClass", GetHWClass},
    {"GetFPS", GetFPS},
    {"Flip", Flip},
    {"ClearZBuffer", ClearZBuffer},
    {"ClearScreen", ClearScreen},
    {"SetCameraFOV", SetCameraFOV},
    {"GetCameraFOV", GetCameraFOV},
    {"EnableShadows", EnableShadows},
    {"EnableQueries", EnableQueries},
    {"QueriesEnabled", QueriesEnabled},
    {"EnableMipMapMessages", EnableMipMapMessages},
    {"EnableCacheMessages", EnableCacheMessages},
    {"AreMipMapMessagesEnabled", AreMipMapMessagesEnabled},
    {"AreCacheMessagesEnabled", AreCacheMessagesEnabled},
    {"ShowNormalMaps", ShowNormalMaps},
    {"ReloadEffects", ReloadEffects},
    {"SetTexFiltering", SetTexFiltering},
    {"SetParticlesDetail", SetParticlesDetail},
    {"SetWaterQuality", SetWaterQuality},
    {"SetRenderingQuality", SetRenderingQuality},
    {"KeepDecals", KeepDecals},
    {"ToggleSuperFast", ToggleSuperFast},
    {"ToggleToonMode", ToggleToonMode},
    {"EnableBloom", EnableBloom},
    {"EnableSSAO", EnableSSAO},
    {"ToggleDSSAO", ToggleDSSAO},
    {"RenderLine", RenderLine},
    {"RenderBox", RenderBox},
    {"RenderTranslucentBox", RenderTranslucentBox},
    {"DrawSphere", DrawSphere},
    {"DrawDirLight", DrawDirLight},
    {"DrawSpotLight", DrawSpotLight},
    {"DrawPath", DrawPath},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetR3DLibrary() { return kR3D; }

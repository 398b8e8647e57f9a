#pragma once

#include <cstdint>

#include "Core/Geometry/Vertex.h"
#include "Core/Text/String.h"
#include "Hud/Overlays/ClassSelector.h"
#include "Hud/Overlays/Console.h"
#include "Hud/Overlays/MPStats.h"
#include "Hud/Overlays/VoiceMessageMenu.h"
#include "Render/Device/RenderDevice.h"

class FontManager;
class HudTextPrinter;
class Material;
class MaterialInput;
class MaterialSystem;
class MenuItemBorder;
class Texture;

struct HudPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

struct HudRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The engine's 2D drawing service: quads (plain, alpha-tested, with a
// material, rotated), outlines, tiles, framed panels and all on-screen text,
// drawn in screen pixels (x right, y down, (0, 0) the top-left of the active
// viewport) through one ring of 8192 screen vertices. It also holds the
// in-game overlays: the console, the scoreboard, the class selector and the
// voice-message menu. One per graphics device.
class HUD
{
public:
    static constexpr int RingVertices = 8192;
    static constexpr int RingStride = 24;
    static constexpr VertexFormat RingFormat = 262; // position, colour, one texture set

    struct QuadDef
    {
        Material* material = nullptr; // null: the default material
        Texture* texture = nullptr;
        uint32_t color = 0xFFFFFFFF;
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    HUD();
    virtual ~HUD();
    HUD(HUD const&) = delete;
    HUD& operator=(HUD const&) = delete;

    // Takes the graphics device's render device, starts the fonts (the
    // default font must load), makes the vertex ring, the materials, the
    // console and the gauge textures. 1 on success, 0 on failure.
    int Init();
    void CreateMaterials();
    // Releases the vertex ring.
    void RenderCleanup();
    void Destroy();

    // ---------------------------------------------------------------- quads
    void DrawQuad(Texture* tex, float x, float y, float w, float h, uint32_t colour, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1);
    void DrawQuadOverlay(Texture* tex, float x, float y, float w, float h, uint32_t colour, float u0 = 0,
                         float v0 = 0, float u1 = 1, float v1 = 1);
    void DrawQuadAlphaTest(Texture* tex, float x, float y, float w, float h, uint8_t alpha, float u0 = 0,
                           float v0 = 0, float u1 = 1, float v1 = 1);
    void DrawProgressWires(Texture* const pair[2], float x, float y, float w, float h, uint8_t alpha, float u0,
                           float v0, float u1, float v1, float level, float extra);
    void DrawQuadShader(Material* m, float x, float y, float w, float h, MaterialInput* input, uint32_t colour,
                        float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
    void DrawQuad(QuadDef const& q);
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour);
    void DrawTiles(Texture* tex, float x, float y, float w, float h, bool scaled);
    void DrawBorder(int x, int y, int w, int h);
    void DrawQuadRotated(Texture* tex, float x, float y, float w, float h, float angle, HudPoint const& pivot,
                         uint32_t colour);
    void DrawQuadRotatedShader(Material* m, float x, float y, float w, float h, float angle, HudPoint const& pivot,
                               MaterialInput* input, uint32_t colour, float u0 = 0, float v0 = 0, float u1 = 1,
                               float v1 = 1);
    // Shows a picture full screen for ms milliseconds, handling window
    // messages meanwhile so that the window stays responsive.
    void DrawImageAndWait(char const* file, long ms);
    // Binds the ring, sets the world matrix to identity and applies the
    // untextured material.
    void SetRenderState();
    void DrawBossHealth(int health);
    void DrawComboTimer(float remaining, float x, float y, float w, float h);

    // ---------------------------------------------------------------- fonts and text
    int LoadFont(char const* name, int size);
    int LoadFont(char const* name, int size, char const* fill);
    void SetFont(int index);
    void SetFont(char const* name);
    void SetFont(char const* name, int size);
    void SetFont(char const* name, char const* fill, int size);
    int GetTextWidth(char const* text);
    int GetTextHeight();
    int GetTextHeight(char const* text);
    void Print(int x, int y, char const* text, unsigned long colour, bool sized = false, float scale = 1.0f,
               int refWidth = 800, int refHeight = 600);
    // Prints into a rectangle of the 1024 x 768 virtual screen: centred when
    // it fits, else word-wrapped from the left edge.
    void Print(HudRect const& rect, char const* text, unsigned long colour, bool sized = false, float scale = 1.0f,
               int refWidth = 800, int refHeight = 600);
    // The text without colour codes (a work copy of at most 2047 characters).
    static String StripColorInfo(String const& text);
    // The first n + 1 visible characters with the colour codes among them
    // (at most 255 characters).
    static String ColorSubstr(String const& text, int n);
    // Every backslash-n pair becomes a space and a newline; at most 255
    // characters.
    static String PrepareString(String const& text);

    // ---------------------------------------------------------------- state
    Material* GetDefaultShader() const { return material; }
    float GetMod() const { return offset; }
    uint8_t GetTransparency() const { return transparency; }
    void SetTransparency(uint8_t value) { transparency = value; }
    bool GetUseMultiColor() const { return useMultiColor; }
    bool UseMultiColor(bool on)
    {
        const bool was = useMultiColor;
        useMultiColor = on;
        return was;
    }
    FontManager* GetFontManager() const { return fonts; }
    HudTextPrinter* GetPrinter() const { return printer; }
    RenderDevice* GetDevice() const { return device; }

    // ---------------------------------------------------------------- the ring
    // Reserves n vertices: the batch starts at the next free index, which
    // grows by n; past the end the batch starts at 0 instead. Returns the
    // batch start.
    int Reserve(int n);
    // Reserve, then the locked range of the ring (null when it cannot be
    // locked).
    ScreenVertex* LockVertices(int n, int* first);
    void UnlockVertices();
    void BindRing();
    int NextFree() const { return nextFree; }
    int BatchStart() const { return batchStart; }
    StreamId Stream() const { return stream; }
    // For tests: puts the next free index where the test wants it.
    void SetNextFree(int index) { nextFree = index; }

    // One quad corner in clip space from pixels, with the pixel offset.
    void ToClip(float px, float py, float& x, float& y) const
    {
        float w = ScreenVertex::FX, h = ScreenVertex::FY;
        if (w <= 0 || h <= 0)
            ViewSize(w, h);
        x = (px - offset) * 2.0f / w - 1.0f;
        y = -((py - offset) * 2.0f / h - 1.0f);
    }
    // ToClip of a rectangle's two corners (px0, py0) and (px1, py1), the
    // four coordinates worked out side by side, as {l, r, t, b}: each is the
    // same sequence of single-precision steps as ToClip's, so the results
    // are the same to the bit.
    // ClipSize gives the size ToClip divides by, {w, w, h, h}, for many
    // rectangles in a row while it stays the same.
    typedef float Float4 __attribute__((vector_size(16)));
    Float4 ClipSize() const
    {
        float w = ScreenVertex::FX, h = ScreenVertex::FY;
        if (w <= 0 || h <= 0)
            ViewSize(w, h);
        return Float4{w, w, h, h};
    }
    Float4 ToClipRect(float px0, float py0, float px1, float py1) const
    {
        return ToClipRect(ClipSize(), px0, py0, px1, py1);
    }
    Float4 ToClipRect(Float4 size, float px0, float py0, float px1, float py1) const
    {
        const Float4 p = {px0, px1, py0, py1};
        const Float4 q = (p - offset) * 2.0f / size - 1.0f;
        // y runs up in clip space: t and b change sign, as ToClip's do.
        typedef uint32_t Bits4 __attribute__((vector_size(16)));
        const Bits4 sign = {0, 0, 0x80000000u, 0x80000000u};
        return reinterpret_cast<Float4>(reinterpret_cast<Bits4>(q) ^ sign);
    }
    void ToClipRect(float px0, float py0, float px1, float py1, float& l, float& t, float& r, float& b) const
    {
        const Float4 q = ToClipRect(px0, py0, px1, py1);
        l = q[0];
        r = q[1];
        t = q[2];
        b = q[3];
    }

    // The active view's size in pixels (the viewport the HUD draws into):
    // the view's viewport, else the screen-vertex size, else 1024 x 768.
    static void ViewSize(float& width, float& height);

    // The overlays, embedded.
    Console console;
    MPStats mpStats; // Active: the scoreboard is visible
    ClassSelector classSelector;
    VoiceMessageMenu voiceMessageMenu;

private:
    void WriteQuad(ScreenVertex* v, float x, float y, float w, float h, uint32_t colour, float u0, float v0,
                   float u1, float v1) const;
    void SetIdentityConstants();
    void DrawTriangles(int first, int count);
    MaterialSystem* Materials() const;
    // The ring on the graphics device's current device (made again there
    // when the device was swapped); false when there is none.
    bool EnsureRing();

    // The vertex ring.
    RenderDevice* ringDevice = nullptr;
    StreamId stream = -1;
    int nextFree = 0;
    int batchStart = 0;

    RenderDevice* device = nullptr;
    FontManager* fonts = nullptr;
    HudTextPrinter* printer = nullptr;
    Material* material = nullptr;        // "def_emufvf_hud"
    Material* materialNoTex = nullptr;   // "def_emufvf_hud_notex"
    Material* materialAlpha = nullptr;   // "def_emufvf_hud_alphatest"
    uint8_t transparency = 255;
    bool useMultiColor = true;
    Texture* bossHealth = nullptr;
    Texture* comboTimer = nullptr;
    MenuItemBorder* frame = nullptr;
    float offset = 0.0f;
};

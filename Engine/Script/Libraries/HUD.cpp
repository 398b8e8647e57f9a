// HUD: the scripts' 2D overlay: text with colour codes, rectangles, quads
// (plain, alpha, tinted, rotated, with the screen-warp material), the
// border, the gauges, text measurement, font choice, the overlay
// transparency, and small text helpers. Drawing happens at once through the
// graphics device's HUD; without a graphics device every function does
// nothing, except the text helpers.

#include <cstring>

#include "Core/Text/Utf8Decoder.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptHandles.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

// Reads script arguments by position, fills in defaults, packs colours as 0xAARRGGBB and passes
// the result to the HUD. The HUD is looked up anew on each call, so no pointer outlives a change
// of engine or device. The warp quads also borrow a material and must keep the order WarpMaterial,
// draw, ReleaseWarp. StripColorInfo, ColorSubstr and the IsUTF tests work on the given string
// alone.
String HudStripColorInfo255(String const& text);

namespace
{
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }

Texture* TextureArg(Script& s, int position) { return CachedTextureArg(s, position); }

// Keeps a channel within its eight bits so that it cannot spill into its neighbour: 256 becomes 0
// and -1 becomes 255.
uint32_t Byte(int v) { return uint32_t(v) & 0xFFu; }

int PrintXY(lua_State* L)
{
    Script s(L, 0);
    HUD* hud = Hud();
    if (!hud)
        return 0;
    int x = s.GetInt(1, 0), y = s.GetInt(2, 0);
    char const* text = s.GetString(3, nullptr);
    char const* font = s.GetString(4, nullptr);
    // Without colour arguments the text is opaque green.
    const int r = s.GetInt(5, 0), g = s.GetInt(6, 255), b = s.GetInt(7, 0);
    const int size = s.GetInt(8, 0), alpha = s.GetInt(9, 255);
    const bool flag = s.GetBool(10, false);
    const float scale = s.GetFloat(11, 1.0f);
    hud->SetRenderState();
    // The font is set before the text is measured for centring below.
    if (font)
        hud->SetFont(font, size);
    else
        hud->SetFont(0);
    // Tested only now, so a call without text still sets the render state and the font.
    if (!text)
        return 0;
    float vw, vh;
    HUD::ViewSize(vw, vh);
    // A negative x asks for centring. A text 200 wide at scale 1.5 counts as 300, and in a view
    // 1024 wide it starts at (1024 - 300) / 2 = 362.
    if (x < 0)
    {
        int w = hud->GetTextWidth(text);
        if (scale != 1.0f)
            w = int(float(w) * scale);
        x = (int(vw) - w) >> 1;
    }
    if (y < 0)
        y = (int(vh) - hud->GetTextHeight(text)) >> 1;
    // Red is shifted first and masked afterwards, which cuts it to eight bits just as Byte does
    // and keeps it out of alpha.
    const uint32_t colour = (Byte(alpha) << 24) | ((uint32_t(r) << 16) & 0xFFFFFFu) | (Byte(g) << 8) | Byte(b);
    hud->Print(x, y, text, colour, flag, scale, 800, 600);
    return 0;
}

int DrawRect(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
    {
        const float x = s.GetFloat(1, 0), y = s.GetFloat(2, 0), w = s.GetFloat(3, 0), h = s.GetFloat(4, 0);
        // Scripts give width and height, the HUD takes the far corner: x = 10 and w = 50 end at
        // 60.
        hud->DrawRect(x, y, x + w, y + h, uint32_t(s.GetInt(5, 0)));
    }
    return 0;
}

// The default colour -1 becomes 0xFFFFFFFF, opaque white. The Get calls may run in any order,
// which is harmless because each names its own position.
int DrawQuad(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
        hud->DrawQuad(TextureArg(s, 1), s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0),
                      uint32_t(s.GetInt(6, -1)), s.GetFloat(7, 0), s.GetFloat(8, 0), s.GetFloat(9, 1),
                      s.GetFloat(10, 1));
    return 0;
}

int DrawQuadA(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
    {
        // Argument 6 is just the alpha here, over fixed white: 128 gives 0x80FFFFFF.
        const uint32_t colour = (Byte(s.GetInt(6, 255)) << 24) | 0xFFFFFFu;
        hud->DrawQuad(TextureArg(s, 1), s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0),
                      colour, s.GetFloat(7, 0), s.GetFloat(8, 0), s.GetFloat(9, 1), s.GetFloat(10, 1));
    }
    return 0;
}

int DrawQuadRGBA(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
    {
        // Scripts pass red, green, blue, alpha at 6 to 9, while the packed value has alpha on top:
        // 255, 128, 0, 64 gives 0x40FF8000. The last four numbers default to 0.01 and 0.99, not to
        // 0 and 1 as in DrawQuad.
        const uint32_t colour = (Byte(s.GetInt(9, 255)) << 24) | (Byte(s.GetInt(6, 255)) << 16) |
                                (Byte(s.GetInt(7, 255)) << 8) | Byte(s.GetInt(8, 255));
        hud->DrawQuad(TextureArg(s, 1), s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0),
                      colour, s.GetFloat(10, 0.01f), s.GetFloat(11, 0.01f), s.GetFloat(12, 0.99f),
                      s.GetFloat(13, 0.99f));
    }
    return 0;
}

int DrawQuadRotated(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
    {
        HudPoint pivot;
        // The cast drops the fraction towards zero, so 10.9 becomes 10 and -10.9 becomes -10.
        pivot.x = int(s.GetFloat(7, 0));
        pivot.y = int(s.GetFloat(8, 0));
        const uint32_t colour = (Byte(s.GetInt(12, 255)) << 24) | (Byte(s.GetInt(9, 255)) << 16) |
                                (Byte(s.GetInt(10, 255)) << 8) | Byte(s.GetInt(11, 255));
        hud->DrawQuadRotated(TextureArg(s, 1), s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0),
                             s.GetFloat(5, 0), s.GetFloat(6, 0), pivot, colour);
    }
    return 0;
}

// The warp material with its strength set, or null.
Material* WarpMaterial(float strength)
{
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    RenderDevice* device = GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr;
    Material* m = ms ? ms->LookupMaterial("screen_warp") : nullptr;
    if (m && device)
    {
        const float c[4] = {strength, 0, 0, 0};
        // Writes one register of four floats on the device, not in the material, so it has to
        // happen before the draw and holds until something overwrites it.
        device->SetVertexShaderConstantF(8, c, 1);
    }
    return m;
}

// The script's own texture wins; otherwise the built-in one is used, or null without a material
// system.
Texture* WarpTexture(Texture* given)
{
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    return given ? given : ms ? ms->GetBuiltinTexture(MaterialSystem::BuiltinWarp) : nullptr;
}

// The counterpart of the lookup in WarpMaterial, to be called once for each material obtained
// there.
void ReleaseWarp(Material* m)
{
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    if (m && ms)
        ms->ReleaseMaterial(m, false);
}

int DrawWarpQuad(lua_State* L)
{
    Script s(L, 0);
    HUD* hud = Hud();
    if (!hud)
        return 0;
    Material* m = WarpMaterial(s.GetFloat(11, 0.25f));
    // Without the material nothing is drawn, and there is nothing to release.
    if (!m)
        return 0;
    MaterialInput input;
    input.Textures[0] = TextureArg(s, 1);
    input.Textures[10] = WarpTexture(TextureArg(s, 12));
    hud->DrawQuadShader(m, s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0), &input,
                        uint32_t(s.GetInt(6, -1)), s.GetFloat(7, 0), s.GetFloat(8, 0), s.GetFloat(9, 1),
                        s.GetFloat(10, 1));
    // Released after the draw, which still uses the material.
    ReleaseWarp(m);
    return 0;
}

int DrawWarpQuadRotated(lua_State* L)
{
    Script s(L, 0);
    HUD* hud = Hud();
    if (!hud)
        return 0;
    // The three extra arguments at 6 to 8 move the later ones up by three against DrawWarpQuad:
    // the colour is at 9, the strength at 14 and the warp texture at 15.
    Material* m = WarpMaterial(s.GetFloat(14, 0.25f));
    if (!m)
        return 0;
    MaterialInput input;
    input.Textures[0] = TextureArg(s, 1);
    input.Textures[10] = WarpTexture(TextureArg(s, 15));
    HudPoint pivot;
    pivot.x = int(s.GetFloat(7, 0));
    pivot.y = int(s.GetFloat(8, 0));
    hud->DrawQuadRotatedShader(m, s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0),
                               s.GetFloat(6, 0), pivot, &input, uint32_t(s.GetInt(9, -1)), s.GetFloat(10, 0),
                               s.GetFloat(11, 0), s.GetFloat(12, 1), s.GetFloat(13, 1));
    ReleaseWarp(m);
    return 0;
}

int DrawBorder(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
        hud->DrawBorder(s.GetInt(1, 0), s.GetInt(2, 0), s.GetInt(3, 1024), s.GetInt(4, 768));
    return 0;
}

int DrawBossHealth(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
        hud->DrawBossHealth(s.GetInt(1, 0));
    return 0;
}

int DrawComboTimer(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
        hud->DrawComboTimer(s.GetFloat(1, 0), s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0),
                            s.GetFloat(5, 0));
    return 0;
}

int GetTextWidth(lua_State* L)
{
    Script s(L, 0);
    HUD* hud = Hud();
    if (!hud)
        return 0;
    // A missing text is measured as "". Without a HUD no value is returned at all, which a script
    // sees as nil.
    s.PushInt(hud->GetTextWidth(s.GetString(1, "")));
    return 1;
}

int GetTextHeight(lua_State* L)
{
    Script s(L, 0);
    HUD* hud = Hud();
    if (!hud)
        return 0;
    char const* text = s.GetString(1, nullptr);
    // Without a text the height comes from the overload that takes none, so nil and "" go
    // different ways here.
    s.PushInt(text ? hud->GetTextHeight(text) : hud->GetTextHeight());
    return 1;
}

int SetFont(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
        hud->SetFont(s.GetString(1, ""), s.GetInt(2, 0));
    return 0;
}

int GetTransparency(lua_State* L)
{
    Script s(L, 0);
    // Without a graphics device the HUD's default: opaque.
    HUD* hud = Hud();
    s.PushInt(hud ? hud->GetTransparency() : 255);
    return 1;
}

int SetTransparency(lua_State* L)
{
    Script s(L, 0);
    if (HUD* hud = Hud())
    {
        // Turns percent into a byte: 100 gives 255, and 50 gives 127.5, cut to 127. Scripts must
        // stay within 0 to 100, since 101 gives 257 and wraps to 1. GetTransparency answers in the
        // byte scale, not in percent.
        const float product = float(s.GetInt(1, 100)) * 2.55f;
        hud->SetTransparency(uint8_t(int(product)));
    }
    return 0;
}

int SetHotThreshold(lua_State*) { return 0; }

int PrepareString(lua_State* L)
{
    Script s(L, 0);
    // Needs a HUD although the conversion itself is a static function; without one the script gets
    // no value.
    if (!Hud())
        return 0;
    const String out = HUD::PrepareString(String(s.GetString(1, "")));
    s.PushString(out.AsChar() ? out.AsChar() : "");
    return 1;
}

int StripColorInfo(lua_State* L)
{
    Script s(L, 0);
    const String out = HudStripColorInfo255(String(s.GetString(1, "")));
    // A null text pointer becomes "", so the script gets a string in every case.
    s.PushString(out.AsChar() ? out.AsChar() : "");
    return 1;
}

int ColorSubstr(lua_State* L)
{
    Script s(L, 0);
    const String out = HUD::ColorSubstr(String(s.GetString(1, "")), s.GetInt(2, 100));
    s.PushString(out.AsChar() ? out.AsChar() : "");
    return 1;
}

// A missing or empty string gives 0, its terminator. The cast makes lead bytes positive: "é" is
// stored as C3 A9 in UTF-8, so this returns 0xC3 and IsUTFTwoByte answers true. Later bytes are
// not examined.
uint8_t FirstByte(Script& s) { return static_cast<uint8_t>(s.GetString(1, "")[0]); }

int IsUTFOneByte(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(IsUtf8OneByte(FirstByte(s)));
    return 1;
}

int IsUTFTwoByte(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(IsUtf8TwoByteLead(FirstByte(s)));
    return 1;
}

int IsUTFThreeByte(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(IsUtf8ThreeByteLead(FirstByte(s)));
    return 1;
}

int IsUTFFourByte(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(IsUtf8FourByteLead(FirstByte(s)));
    return 1;
}

// The null row ends the table and must stay last; new functions go above it.
const luaL_Reg kHUD[] = {
    {"PrintXY", PrintXY},
    {"DrawRect", DrawRect},
    {"DrawQuad", DrawQuad},
    {"DrawQuadA", DrawQuadA},
    {"DrawQuadRGBA", DrawQuadRGBA},
    {"DrawQuadRotated", DrawQuadRotated},
    {"DrawWarpQuad", DrawWarpQuad},
    {"DrawWarpQuadRotated", DrawWarpQuadRotated},
    {"DrawBorder", DrawBorder},
    {"DrawBossHealth", DrawBossHealth},
    {"DrawComboTimer", DrawComboTimer},
    {"GetTextWidth", GetTextWidth},
    {"GetTextHeight", GetTextHeight},
    {"SetFont", SetFont},
    {"GetTransparency", GetTransparency},
    {"SetTransparency", SetTransparency},
    {"SetHotThreshold", SetHotThreshold},
    {"PrepareString", PrepareString},
    {"StripColorInfo", StripColorInfo},
    {"ColorSubstr", ColorSubstr},
    {"IsUTFOneByte", IsUTFOneByte},
    {"IsUTFTwoByte", IsUTFTwoByte},
    {"IsUTFThreeByte", IsUTFThreeByte},
    {"IsUTFFourByte", IsUTFFourByte},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetHUDLibrary() { return kHUD; }

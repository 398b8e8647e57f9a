// The boss-health and combo-timer gauges: a pie-shaped wedge is cut out of
// a picture by lowering the alpha of the pixels on lines from its centre to
// its edge, in the locked texture itself. The picture is reloaded from its
// file when the value goes back up.

#include <algorithm>
#include <cstdlib>

#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// The values last applied, one per gauge for the whole program.
int GBossHealth = 100;
// Share of the time left, from 1 (uncut picture) down to 0.
float GComboRemaining = 1.0f;

// A view of a locked texture with four bytes per pixel, alpha in the last. The pointer holds only
// between the lock and the unlock in Wipe.
struct Surface
{
    uint8_t* pixels;
    int rowPixels; // pitch / 4
    int w, h;

    // Pixels outside the picture are skipped, so line code may pass any coordinates.
    void Clear(int x, int y) const
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            pixels[(long(y) * rowPixels + x) * 4 + 3] = 1;
    }
};

// Bresenham from (x0, y0) to (x1, y1), both ends included.
void ClearAlphaLine(Surface const& s, int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    // The error term's sign tells when to step along the minor axis. From (0, 0) to (5, 2) it
    // starts at 2 * 2 - 5 = -1, and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2), (5,2). With
    // equal ends, major is 0 and one pixel is set.
    int err = 2 * minor - major;
    int x = x0, y = y0;
    for (int i = 0; i <= major; ++i)
    {
        s.Clear(x, y);
        if (err >= 0)
        {
            if (xMajor)
                y += sy;
            else
                x += sx;
            err -= 2 * major;
        }
        if (xMajor)
            x += sx;
        else
            y += sy;
        err += 2 * minor;
    }
}

// Both corners are included and may come in any order. Clipping comes after the swap, so a
// rectangle wholly outside leaves the loops empty.
void ClearAlphaQuad(Surface const& s, int x0, int y0, int x1, int y1)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.w - 1);
    y1 = std::min(y1, s.h - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            uint8_t& a = s.pixels[(long(y) * s.rowPixels + x) * 4 + 3];
            // Alpha that is already 0 stays 0 here, whereas Clear sets it to 1.
            if (a > 1)
                a = 1;
        }
}

void Line(Surface const& s, int x, int y)
{
    // Clamping lets the wipes overshoot a side: the extra lines just repeat the one to the corner.
    ClearAlphaLine(s, s.w / 2, s.h / 2, std::clamp(x, 0, s.w - 1), std::clamp(y, 0, s.h - 1));
}

// Cuts clockwise from the top centre for L points of lost health, 0 to 100. One point moves the
// edge by 0.04 of a side, so about 25 points cover a full side. With W = 100 and L = 10, the lines
// go to x = 50 to 89 on the top row; L = 0 draws none.
void BossWipe(Surface const& s, int L)
{
    const float f = 0.04f;
    const int W = s.w, H = s.h, cx = W / 2, cy = H / 2;
    auto T = [](float v) { return int(v); };
    if (L <= 13)
    {
        for (int x = cx; x <= cx + T(f * W * L) - 1; ++x)
            Line(s, x, 0);
    }
    else if (L <= 24)
    {
        for (int x = cx; x <= W - 1; ++x)
            Line(s, x, 0);
        for (int y = 0; y <= T(f * H * (L - 13)) - 1; ++y)
            Line(s, W - 1, y);
    }
    else if (L <= 38)
    {
        // Each band redoes everything before it, with solid rectangles for finished quarters, so a
        // big drop in one call, or a freshly loaded picture, still gets the whole wedge.
        ClearAlphaQuad(s, cx, 0, W - 1, cy - 1);
        for (int y = cy; y <= cy + T(f * H * (L - 25)) - 1; ++y)
            Line(s, W - 1, y);
    }
    else if (L <= 49)
    {
        ClearAlphaQuad(s, cx, 0, W - 1, cy - 1);
        for (int y = cy; y <= H - 1; ++y)
            Line(s, W - 1, y);
        for (int x = W - 1; x >= W - T(f * W * (L - 38)) + 1; --x)
            Line(s, x, H - 1);
    }
    else if (L <= 63)
    {
        ClearAlphaQuad(s, cx, 0, W - 1, H - 1);
        for (int x = cx; x >= cx - T(f * W * (L - 50)); --x)
            Line(s, x, H - 1);
    }
    else if (L <= 74)
    {
        ClearAlphaQuad(s, cx, 0, W - 1, H - 1);
        for (int x = cx; x >= 0; --x)
            Line(s, x, H - 1);
        for (int y = H - 1; y >= H - T(f * H * (L - 63)) + 1; --y)
            Line(s, 0, y);
    }
    else
    {
        ClearAlphaQuad(s, cx, 0, W - 1, H - 1);
        ClearAlphaQuad(s, 0, cy, cx - 1, H - 1);
        if (L <= 88)
        {
            for (int y = cy; y >= cy - T(f * H * (L - 75)) + 1; --y)
                Line(s, 0, y);
        }
        else
        {
            for (int y = cy; y >= 0; --y)
                Line(s, 0, y);
            for (int x = 0; x <= T(f * W * (L - 88)) - 1; ++x)
                Line(s, x, 0);
        }
    }
}

// Number of edge pixels for the share a of the time: a quarter covers half a side. For side 64, a
// = 0.125 gives 15. A tiny share gives -1, which leaves the callers' loops empty.
int Fan(float a, int side) { return int(2.0f * float(side) * a) - 1; }

// Cuts both ways at once from the top centre, mirrored left and right, for the elapsed share t.
// Each quarter of t has its own stretch: top edge, upper sides, lower sides, then the bottom edge
// from the corners inwards.
void ComboWipe(Surface const& s, float t)
{
    const int W = s.w, H = s.h, cx = W / 2, cy = H / 2;
    if (t < 0.5f)
    {
        for (int i = 0; i < std::min(Fan(t, W), cx - 1); ++i)
        {
            Line(s, cx - i, 0);
            Line(s, cx + i, 0);
        }
        if (t > 0.25f)
            for (int i = 0; i < std::min(Fan(t - 0.25f, H), cy - 1); ++i)
            {
                Line(s, 0, i);
                Line(s, W - 1, i);
            }
        return;
    }
    ClearAlphaQuad(s, 0, 0, W - 1, cy);
    // With t = 0.6 and H = 64, Fan gives 11, so rows 32 to 42 are cut on both sides. The cap holds
    // the count once this stretch is complete.
    for (int i = 0; i < std::min(Fan(t - 0.5f, H), cy - 1); ++i)
    {
        Line(s, 0, cy + i);
        Line(s, W - 1, cy + i);
    }
    if (t > 0.75f)
        for (int i = 0; i < std::min(Fan(t - 0.75f, W), cx - 1); ++i)
        {
            Line(s, i, H - 1);
            Line(s, W - 1 - i, H - 1);
        }
}


// Runs f on the locked pixels. Once the lock has succeeded, the unlock is reached whether or not f
// was called.
template <class F>
void Wipe(RenderDevice* device, Texture* tex, F&& f)
{
    if (!device || !tex || tex->Width <= 0 || tex->Height <= 0)
        return;
    int pitch = 0;
    uint8_t* p = static_cast<uint8_t*>(device->LockTexture(tex, &pitch));
    if (!p)
        return;
    // A shorter pitch means under four bytes per pixel, where Surface's indexing would run outside
    // the rows.
    if (pitch >= tex->Width * 4)
        f(Surface{p, pitch / 4, tex->Width, tex->Height});
    device->UnlockTexture(tex);
}

float CfgHudSize()
{
    if (!GScript.Initialized())
        return 1.0f;
    ScriptObject v = GScript.Globals()["Cfg"]["HUDSize"];
    return v.IsNumber() ? v.GetFloat() : 1.0f;
}
} // namespace

// Resets only the remembered values, not the pixels, so it belongs with freshly loaded pictures:
// cuts in an old one would remain.
void HudResetGaugeMemory()
{
    GBossHealth = 100;
    GComboRemaining = 1.0f;
}

void HUD::DrawBossHealth(int health)
{
    if (!bossHealth || health == 0)
        return;
    MaterialSystem* ms = Materials();
    // Wipes only add cuts, so a rise needs a new picture. Going from 40 to 70 reloads, sets the
    // memory to 100, and the next test then cuts L = 30 afresh.
    if (health > GBossHealth && ms)
    {
        ms->ReleaseTexture(bossHealth, false);
        bossHealth = ms->CreateTexture("HUD/boss_health", 10, 0, false);
        if (!bossHealth)
            return;
        GBossHealth = 100;
    }
    // An unchanged value skips the lock and draws the picture as it was last cut.
    if (health != GBossHealth)
    {
        const int L = std::clamp(100 - health, 0, 100);
        Wipe(device, bossHealth, [&](Surface const& s) { BossWipe(s, L); });
        GBossHealth = health;
    }
    float vw, vh;
    ViewSize(vw, vh);
    const float sx = vw / 1024.0f, sy = vh / 768.0f, S = CfgHudSize();
    const float pw = float(bossHealth->FileWidth ? bossHealth->FileWidth : bossHealth->Width);
    const float ph = float(bossHealth->FileHeight ? bossHealth->FileHeight : bossHealth->Height);
    // Laid out on a 1024 x 768 screen and scaled to the view: at S = 1 in a view 2048 wide, the
    // left edge is (512 - 57) * 2 = 910. The top offset of -2 is in real pixels.
    DrawQuad(bossHealth, (512 - 57 * S) * sx, -2, S * pw * sx, S * ph * sy, 0xFFFFFFFF, 0, 0, 1, 1);
}

void HUD::DrawComboTimer(float remaining, float x, float y, float w, float h)
{
    MaterialSystem* ms = Materials();
    if (remaining >= GComboRemaining && ms && comboTimer)
    {
        ms->ReleaseTexture(comboTimer, false);
        comboTimer = ms->CreateTexture("HUD/combo_timer_clock", 10, 0, false);
        GComboRemaining = 1.0f;
    }
    if (remaining != GComboRemaining)
    {
        const float t = 1.0f - remaining;
        Wipe(device, comboTimer, [&](Surface const& s) { ComboWipe(s, t); });
        GComboRemaining = remaining;
    }
    // The reload above may have returned null; Wipe accepts that, but drawing is skipped.
    if (comboTimer)
        DrawQuad(comboTimer, x, y, w, h, 0xFFFFFFFF, 0, 0, 1, 1);
}

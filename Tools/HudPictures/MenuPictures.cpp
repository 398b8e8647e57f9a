// The front-end menus' sample pictures, written beside the HUD's: the menu
// cursor, the small and large scroll-bar and slider pieces, the checkbox
// pair, a plate set, a background, two switch pictures with their masks and
// three crosshairs.
#include "MenuPictures.h"

#include <algorithm>
#include <cmath>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;
constexpr auto Write = tools::WriteTarga;

// A downward-pointing arrow (the scroller draws the up arrow upside down).
uint32_t Arrow(int x, int y, int w, int h)
{
    const float fx = (x + 0.5f) / w - 0.5f, fy = (y + 0.5f) / h;
    const bool inside = fy > 0.2f && fy < 0.8f && std::fabs(fx) < (0.8f - fy) * 0.7f;
    return inside ? Argb(255, 230, 190, 90) : Argb(0, 0, 0, 0);
}

uint32_t Thumb(int x, int y, int w, int h)
{
    const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
    return edge ? Argb(255, 90, 60, 20) : Argb(255, 210, 160, 70);
}

uint32_t Track(int x, int, int w, int)
{
    const float d = std::fabs((x + 0.5f) - w / 2.0f) / (w / 2.0f);
    return d < 0.25f ? Argb(255, 120, 90, 40) : Argb(0, 0, 0, 0);
}

uint32_t HorizontalTrack(int, int y, int, int h)
{
    const float d = std::fabs((y + 0.5f) - h / 2.0f) / (h / 2.0f);
    return d < 0.25f ? Argb(255, 120, 90, 40) : Argb(0, 0, 0, 0);
}
} // namespace

bool WriteMenuPictures(std::string const& root)
{
    bool ok = true;
    // The cursor: a solid light-green arrow with a black rim, hot spot at its
    // top left corner.
    ok &= Write(root + "kursor.tga", 24, 24, [](int x, int y, int, int) {
        if (x > y || y > 20 || x > 14)
            return Argb(0, 0, 0, 0);
        const bool rim = x == 0 || x == y || y == 20 || x == 14;
        return rim ? Argb(255, 0, 0, 0) : Argb(255, 80, 255, 120);
    });
    ok &= Write(root + "border/strzalka_mala.tga", 16, 16, Arrow);
    ok &= Write(root + "border/dzwigienka_mala.tga", 16, 16, Thumb);
    ok &= Write(root + "border/kreska_mala.tga", 16, 16, Track);
    ok &= Write(root + "border/strzalka_duza.tga", 32, 32, [](int x, int y, int w, int h) {
        // Pointing left; the slider mirrors it for the right arrow.
        return Arrow(y, w - 1 - x, h, w);
    });
    ok &= Write(root + "border/dzwigienka_duza.tga", 32, 32, Thumb);
    ok &= Write(root + "border/kreska_duza.tga", 32, 32, HorizontalTrack);
    // The checkbox pair: an empty box, and the box filled in bright red.
    ok &= Write(root + "ikonki/checkbox_pusty.tga", 32, 32, [](int x, int y, int w, int h) {
        const bool rim = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        return rim ? Argb(255, 230, 220, 200) : Argb(160, 20, 20, 20);
    });
    ok &= Write(root + "ikonki/checkbox_zaznaczony.tga", 32, 32, [](int x, int y, int w, int h) {
        const bool rim = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        return rim ? Argb(255, 230, 220, 200) : Argb(255, 230, 30, 30);
    });
    for (char const* part : {"lewa", "centrum", "prawa"})
        ok &= Write(root + "blachy_menu/1_" + part + ".tga", 32, 64, [](int, int y, int, int h) {
            const int k = 60 + 60 * y / h;
            return Argb(220, k + 40, k + 20, k);
        });
    ok &= Write(root + "menu_tlo.tga", 64, 64, [](int x, int y, int w, int h) {
        const int k = 20 + 40 * (x + y) / (w + h);
        return Argb(255, k, k / 2 + 10, k + 30);
    });
    for (int n = 1; n <= 2; ++n)
    {
        const std::string name = root + "przejscie/" + std::to_string(n);
        ok &= Write(name + ".tga", 64, 64, [n](int, int, int, int) {
            return n == 1 ? Argb(255, 40, 30, 60) : Argb(255, 60, 40, 30);
        });
        ok &= Write(name + "_a.tga", 64, 64, [](int x, int y, int w, int h) {
            const int v = 255 * (x + y) / (w + h - 2);
            return Argb(255, v, v, v);
        });
    }
    for (int n = 1; n <= 3; ++n)
        ok &= Write(root + "celowniki/" + std::to_string(n) + ".tga", 32, 32, [n](int x, int y, int w, int h) {
            const int dx = std::abs(2 * x + 1 - w), dy = std::abs(2 * y + 1 - h);
            const bool on = n == 1 ? (dx < 3 || dy < 3) : n == 2 ? std::abs(dx - dy) < 3 : dx * dx + dy * dy < 64;
            return on ? Argb(255, 255, 255, 255) : Argb(0, 0, 0, 0);
        });
    return ok;
}

// Writes the HUD's sample pictures as 32-bit Targa files into a data tree:
// the framed panel's edges, corners and stripes (HUD/border/...) and the two
// gauges (HUD/boss_health, HUD/combo_timer_clock). Usage:
//     HudPictures <Data/Textures folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../Common/TargaWriter.h"
#include "MenuPictures.h"

namespace
{
using tools::Argb;
using tools::Shader;
constexpr auto Write = tools::WriteTarga;

// A bronze frame line across the picture, brighter in its middle.
uint32_t Frame(float d)
{
    const float k = 1.0f - std::fabs(d);
    if (k <= 0)
        return 0;
    return Argb(int(255 * std::min(1.0f, k * 1.6f)), int(120 + 110 * k), int(80 + 80 * k), int(30 + 30 * k));
}
} // namespace

// OverlayPictures.cpp: the cursor, map-select and card-board pictures.
bool WriteOverlayPictures(std::string const& root);
// LoadingPictures.cpp: the loading screen's bottom bar and its mask.
bool WriteLoadingPictures(std::string const& root);

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: HudPictures <textures folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/HUD/";
    bool ok = true;
    auto horizontal = [](int, int y, int, int h) { return Frame((float(y) + 0.5f - h / 2.0f) / (h / 2.0f)); };
    auto vertical = [](int x, int, int w, int) { return Frame((float(x) + 0.5f - w / 2.0f) / (w / 2.0f)); };
    auto corner = [](int x, int y, int w, int h) {
        const float d = std::hypot(float(x) - w / 2.0f + 0.5f, float(y) - h / 2.0f + 0.5f) / (w / 2.0f);
        return d < 0.7f ? Argb(255, 200, 150, 60) : Frame((d - 0.8f) * 5);
    };
    ok &= Write(root + "border/ramka_gorna_srodek.tga", 32, 11, horizontal);
    ok &= Write(root + "border/ramka_dolna_srodek.tga", 32, 11, horizontal);
    ok &= Write(root + "border/ramka_lewa.tga", 11, 32, vertical);
    ok &= Write(root + "border/ramka_prawa.tga", 11, 32, vertical);
    for (char const* name : {"naroznik_lewy_dol", "naroznik_lewy_gora", "naroznik_prawy_dol", "naroznik_prawy_gora"})
        ok &= Write(root + "border/" + name + ".tga", 24, 24, corner);
    ok &= Write(root + "border/tlo_paski.tga", 64, 64,
                [](int, int y, int, int) { return (y / 2) % 2 ? Argb(150, 30, 24, 18) : Argb(150, 40, 32, 24); });
    ok &= Write(root + "border/tlo_paski_ciemne.tga", 64, 64,
                [](int, int y, int, int) { return (y / 2) % 2 ? Argb(190, 14, 10, 8) : Argb(190, 22, 16, 12); });
    ok &= Write(root + "boss_health.tga", 128, 64, [](int x, int y, int w, int h) {
        const float dx = (x - w / 2.0f) / (w / 2.0f), dy = (y - h / 2.0f) / (h / 2.0f);
        return dx * dx + dy * dy <= 1.0f ? Argb(255, 190, 20, 20) : Argb(0, 0, 0, 0);
    });
    ok &= Write(root + "combo_timer_clock.tga", 64, 64, [](int x, int y, int w, int h) {
        const float d = std::hypot(x - w / 2.0f, y - h / 2.0f) / (w / 2.0f);
        return d <= 1.0f ? Argb(255, 230, 200, 90) : Argb(0, 0, 0, 0);
    });
    ok &= WriteMenuPictures(root);
    ok &= WriteOverlayPictures(root);
    ok &= WriteLoadingPictures(root);
    return ok ? 0 : 1;
}

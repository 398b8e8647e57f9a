// The loading screen's pictures: the bottom bar and its mask (the bar fills
// from the left as the mask's grey rises above the progress threshold), the
// two full-screen pictures of the cycle (a torch-lit hall and the yard at
// night), the bronze progress band drawn over the pictures with its mask,
// and the letter that fades in over the second picture.
#include <algorithm>
#include <cmath>
#include <string>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;

int Clamp(double v) { return std::clamp(int(v), 0, 255); }

// A stone hall seen from its door: a torch-lit arch over flagstones.
uint32_t Hall(int x, int y, int w, int h)
{
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    const double ax = (u - 0.5) / 0.28, ay = (v - 0.62) / 0.5;
    const bool arch = v > 0.62 ? std::fabs(ax) < 1.0 : ax * ax + ay * ay < 1.0;
    if (v > 0.78)
    {
        // Flagstones: joints every few rows and columns.
        const int row = int((v - 0.78) * 60), col = int(u * 14 + row * 0.5);
        const bool joint = std::fmod((v - 0.78) * 60, 1.0) < 0.12 || std::fmod(u * 14 + row * 0.5, 1.0) < 0.05;
        const int shade = joint ? 40 : 90 + (col * 37 + row * 11) % 30;
        return Argb(255, shade, shade * 4 / 5, shade * 3 / 5);
    }
    if (arch)
    {
        // The glow of the torches inside.
        const double glow = std::exp(-((u - 0.5) * (u - 0.5) * 18 + (v - 0.55) * (v - 0.55) * 10));
        return Argb(255, Clamp(60 + 190 * glow), Clamp(30 + 120 * glow), Clamp(10 + 40 * glow));
    }
    // Blocks of the wall.
    const int course = int(v * 16);
    const bool mortar = std::fmod(v * 16, 1.0) < 0.1 || std::fmod(u * 8 + (course % 2) * 0.5, 1.0) < 0.04;
    const int shade = mortar ? 35 : 70 + (course * 13 + int(u * 8) * 7) % 25;
    return Argb(255, shade, shade * 9 / 10, shade * 8 / 10);
}

// The yard at night: a blue sky with a moon over a dark wall.
uint32_t Yard(int x, int y, int w, int h)
{
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    const double moon = std::hypot(u - 0.72, (v - 0.22) * h / w);
    if (moon < 0.06)
        return Argb(255, 235, 235, 210);
    const double wall = 0.7 + 0.04 * std::sin(u * 40) * (std::fmod(u * 10, 1.0) < 0.5 ? 1 : 0);
    if (v > wall)
        return Argb(255, 18, 20, 28);
    const double halo = std::exp(-moon * 12);
    return Argb(255, Clamp(20 + 60 * halo), Clamp(30 + 70 * halo + 40 * v), Clamp(70 + 80 * halo + 60 * v));
}

// The bronze band with rivets.
uint32_t Band(int x, int y, int w, int h)
{
    const double v = (y + 0.5) / h;
    const double rx = std::fmod(x + 0.5, 32.0) - 16.0, ry = y + 0.5 - h / 2.0;
    if (rx * rx + ry * ry < 9)
        return Argb(255, 250, 220, 150);
    const double shine = 1.0 - std::fabs(v - 0.35) * 1.4;
    (void)w;
    return Argb(255, Clamp(120 + 110 * shine), Clamp(80 + 70 * shine), Clamp(30 + 30 * shine));
}

// A sheet of parchment with lines of ink, its edge a little ragged.
uint32_t Letter(int x, int y, int w, int h)
{
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    const double edge = 0.03 + 0.01 * std::sin(u * 50) + 0.01 * std::sin(v * 37);
    if (u < edge || u > 1 - edge || v < edge || v > 1 - edge)
        return Argb(0, 0, 0, 0);
    const double line = std::fmod(v * 12, 1.0);
    const bool written = v > 0.15 && v < 0.85 && u > 0.1 && u < 0.9 && line > 0.45 && line < 0.6 &&
                         std::fmod(u * 23 + int(v * 12) * 0.37, 1.0) < 0.8;
    if (written)
        return Argb(255, 40, 25, 15);
    const int shade = 215 - int(30 * std::hypot(u - 0.5, v - 0.5));
    return Argb(255, shade, shade * 9 / 10, shade * 7 / 10);
}
} // namespace

bool WriteLoadingPictures(std::string const& root)
{
    bool ok = tools::WriteTarga(root + "progress_bar.tga", 256, 16, [](int, int y, int, int h) {
        const int shade = 150 + 80 * (h - y) / h;
        return Argb(255, shade, shade * 3 / 4, 60);
    });
    // Revealed from the left: the mask's level falls from 255 to 1.
    auto fromTheLeft = [](int x, int, int w, int) {
        const int level = 255 - 254 * x / (w - 1);
        return Argb(level, level, level, level);
    };
    ok &= tools::WriteTarga(root + "progress_bar_a.tga", 256, 16, fromTheLeft);
    ok &= tools::WriteTarga(root + "loading/loading_screen_1.tga", 512, 384, Hall);
    ok &= tools::WriteTarga(root + "loading/loading_screen_2.tga", 512, 384, Yard);
    ok &= tools::WriteTarga(root + "loading/loading_screen_pasek.tga", 512, 24, Band);
    ok &= tools::WriteTarga(root + "loading/loading_screen_pasek_a.tga", 512, 24, fromTheLeft);
    ok &= tools::WriteTarga(root + "loading/letter_1.tga", 256, 192, Letter);
    return ok;
}

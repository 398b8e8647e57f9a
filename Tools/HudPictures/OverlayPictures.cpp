// The full-screen overlays' pictures: the cursor, the map-select screen's
// background, dial, numbered level digits, chapter keys, card, pentagram
// and crystal buttons, the loading fade, the card board with its counter
// digits, bar and shadow, two card faces and the class pictures. Digits are
// drawn as seven segments, so that each is told from the others.
#include <cmath>
#include <string>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;
// Writes the overlay pictures by handing Write a path, a size and a shader that gives the colour
// of the pixel at (x, y) in a w x h picture. Digit, Disc and Plain build such shaders from a few
// colours, while the cursor, map and board backgrounds use lambdas of their own.
// WriteOverlayPictures runs through the list once and folds the results into one bool. The shaders
// keep no state between pixels, so the pictures don't depend on each other.
constexpr auto Write = tools::WriteTarga;

// Segments a to g of each digit (bit 0 = a, the top bar, clockwise, g the
// middle).
constexpr int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Whether (x, y) of a w x h cell lies on one of the digit's segments.
bool OnDigit(int digit, int x, int y, int w, int h)
{
    // The double remainder keeps the index within 0 to 9 even for a negative digit, as % takes the
    // sign of its left side: 10 gives 0, and -3 gives 7.
    const int bits = kSegments[((digit % 10) + 10) % 10];
    // Sampling at pixel centres in fractions of the cell lets the same layout serve the 24 x 32,
    // 32 x 32 and 40 x 40 digits.
    const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
    // The stroke t is a fraction too, half on either side of the segment's line: about 2.9 columns
    // for an upright in a cell 24 wide.
    const float t = 0.12f, l = 0.2f, r = 0.8f;
    auto horizontal = [&](float at) { return u > l && u < r && std::fabs(v - at) < t / 2; };
    auto vertical = [&](float at, float from, float to) { return std::fabs(u - at) < t / 2 && v > from && v < to; };
    // The order must match the bits of kSegments. Digit 1 is 0x06, bits 1 and 2, which picks the
    // two uprights on the right.
    const bool seg[7] = {horizontal(0.15f),           vertical(r, 0.15f, 0.5f), vertical(r, 0.5f, 0.85f),
                         horizontal(0.85f),           vertical(l, 0.5f, 0.85f), vertical(l, 0.15f, 0.5f),
                         horizontal(0.5f)};
    for (int i = 0; i < 7; ++i)
        if ((bits >> i & 1) && seg[i])
            return true;
    return false;
}

tools::Shader Digit(int digit, uint32_t ink, uint32_t paper)
{
    // Captures by value, because the shader outlives this call's parameters.
    return [=](int x, int y, int w, int h) { return OnDigit(digit, x, y, w, h) ? ink : paper; };
}

tools::Shader Disc(uint32_t inside, uint32_t ring)
{
    return [=](int x, int y, int w, int h) {
        // Both axes are divided by half the width, so the disc stays round in a picture that isn't
        // square.
        const float d = std::hypot(x + 0.5f - w / 2.0f, y + 0.5f - h / 2.0f) / (w / 2.0f);
        return d < 0.8f ? inside : d < 1.0f ? ring : 0u;
    };
}

tools::Shader Plain(uint32_t c)
{
    return [=](int, int, int, int) { return c; };
}
} // namespace

// The paths are joined without a separator, so root must end in a slash, as the one main passes
// does.
bool WriteOverlayPictures(std::string const& root)
{
    // &= doesn't short-circuit: after a failed write the remaining pictures are still tried, and
    // the result stays false.
    bool ok = true;
    ok &= Write(root + "kursor.tga", 16, 16, [](int x, int y, int, int) {
        // The arrow widens by a pixel a row to 12 at row 11, then x + y < 24 trims it to 9 at row
        // 15.
        return x <= y && x + y < 24 ? (x == 0 || x == y ? Argb(255, 20, 20, 20) : Argb(255, 250, 240, 200))
                                    : 0u;
    });
    // The map screen.
    for (char const* name : {"Map/Map", "Map/Map_onyx", "Map/MapAddOn", "Map/MapAddOn_onyx"})
        ok &= Write(root + name + ".tga", 64, 48, [](int x, int y, int, int) {
            // Leaves a clear window over columns 3 to 33 and rows 3 to 39.
            const bool panel = x > 2 && x < 34 && y > 2 && y < 40;
            return panel ? Argb(0, 0, 0, 0) : Argb(255, 40 + y, 28 + y / 2, 18);
        });
    ok &= Write(root + "Map/okienko.tga", 64, 64, Disc(Argb(60, 200, 170, 120), Argb(255, 150, 110, 60)));
    ok &= Write(root + "Map/okienko_addon.tga", 64, 64, Disc(Argb(60, 200, 170, 120), Argb(255, 120, 90, 160)));
    // Number 10 keeps its own file name but is drawn as 0, since OnDigit shows only the last
    // digit.
    for (int i = 1; i <= 10; ++i)
    {
        const std::string n = root + "Map/cyferka" + std::to_string(i);
        ok &= Write(n + "_normalna.tga", 32, 32, Digit(i, Argb(255, 230, 190, 120), Argb(0, 0, 0, 0)));
        ok &= Write(n + "_swiec.tga", 32, 32, Digit(i, Argb(255, 255, 240, 120), Argb(90, 255, 200, 60)));
        ok &= Write(n + "_czysta.tga", 32, 32, Digit(i, Argb(255, 200, 200, 200), Argb(0, 0, 0, 0)));
    }
    ok &= Write(root + "Map/question.tga", 32, 32, Digit(7, Argb(255, 110, 110, 110), Argb(0, 0, 0, 0)));
    for (int i = 1; i <= 5; ++i)
    {
        const std::string n = root + "Map/klawisz" + std::to_string(i);
        ok &= Write(n + "_czysty.tga", 40, 40, Digit(i, Argb(255, 200, 180, 150), Argb(200, 60, 50, 40)));
        // The red variants change only the ink and keep the paper of their state.
        ok &= Write(n + "_czysty_czerwony.tga", 40, 40, Digit(i, Argb(255, 255, 90, 70), Argb(200, 60, 50, 40)));
        ok &= Write(n + "_wcisniety.tga", 40, 40, Digit(i, Argb(255, 250, 230, 200), Argb(230, 90, 70, 50)));
        ok &= Write(n + "_wcisniety_czerwony.tga", 40, 40,
                    Digit(i, Argb(255, 255, 120, 90), Argb(230, 90, 70, 50)));
        ok &= Write(n + "_swiec.tga", 40, 40, Digit(i, Argb(255, 255, 240, 150), Argb(220, 120, 90, 40)));
    }
    ok &= Write(root + "Map/karta_czysta.tga", 48, 64, Plain(Argb(255, 150, 130, 100)));
    ok &= Write(root + "Map/karta_swiec.tga", 48, 64, Plain(Argb(255, 230, 210, 140)));
    ok &= Write(root + "Map/karta_wcisnieta.tga", 48, 64, Plain(Argb(255, 110, 90, 60)));
    ok &= Write(root + "Map/pentagra_czysty.tga", 56, 56, Disc(Argb(255, 120, 30, 30), Argb(255, 60, 10, 10)));
    ok &= Write(root + "Map/pentagra_swiec.tga", 56, 56, Disc(Argb(255, 220, 60, 60), Argb(255, 120, 20, 20)));
    ok &= Write(root + "Map/pentagra_wcisniety.tga", 56, 56, Disc(Argb(255, 90, 20, 20), Argb(255, 40, 5, 5)));
    ok &= Write(root + "Map/krysztal_zgaszony.tga", 128, 128, Disc(Argb(255, 60, 70, 110), Argb(255, 30, 30, 60)));
    ok &= Write(root + "Map/krysztal_swiecacy.tga", 128, 128,
                Disc(Argb(255, 150, 190, 255), Argb(255, 80, 110, 200)));
    ok &= Write(root + "Map/krysztal_wcisniety.tga", 128, 128,
                Disc(Argb(255, 40, 50, 90), Argb(255, 20, 20, 40)));
    ok &= Write(root + "loading/loading.tga", 32, 32, Plain(Argb(255, 10, 8, 6)));
    // The card board.
    for (char const* name : {"Board/board", "Board/board_onyx", "Board/board_addon", "Board/board_addon_onyx"})
        ok &= Write(root + name + ".tga", 64, 48, [](int x, int y, int, int) { return Argb(255, 30 + x, 40, 20 + y); });
    for (int d = 0; d <= 9; ++d)
        ok &= Write(root + "Board/cyferki/" + std::to_string(d) + ".tga", 24, 32,
                    Digit(d, Argb(255, 250, 230, 160), Argb(255, 20, 16, 12)));
    ok &= Write(root + "Board/pasek_szary_bez_alfy.tga", 180, 8, Plain(Argb(255, 120, 120, 120)));
    ok &= Write(root + "Board/prostokat_cienie.tga", 180, 36, Plain(Argb(60, 0, 0, 0)));
    ok &= Write(root + "Board/card1.tga", 32, 48, Plain(Argb(255, 190, 190, 200)));
    ok &= Write(root + "Board/card2.tga", 32, 48, Plain(Argb(255, 220, 180, 60)));
    // Class pictures.
    ok &= Write(root + "Classes/knight.tga", 64, 48, Disc(Argb(255, 160, 160, 180), Argb(255, 80, 80, 100)));
    // With a radius of 32 and a half height of 24, the disc is cut off above and below; the top
    // middle lies at about 0.73, so the ring shows only towards the sides.
    ok &= Write(root + "Classes/archer.tga", 64, 48, Disc(Argb(255, 90, 150, 70), Argb(255, 40, 80, 30)));
    return ok;
}

// The loading screen's bottom bar and its mask: the bar fills from the left
// as the mask's grey rises above the progress threshold.
#include <string>

#include "../Common/TargaWriter.h"

bool WriteLoadingPictures(std::string const& root)
{
    using tools::Argb;
    bool ok = tools::WriteTarga(root + "progress_bar.tga", 256, 16, [](int, int y, int, int h) {
        const int shade = 150 + 80 * (h - y) / h;
        return Argb(255, shade, shade * 3 / 4, 60);
    });
    ok &= tools::WriteTarga(root + "progress_bar_a.tga", 256, 16, [](int x, int, int w, int) {
        const int level = 255 - 254 * x / (w - 1);
        return Argb(level, level, level, level);
    });
    return ok;
}

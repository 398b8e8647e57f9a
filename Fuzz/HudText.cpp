// Text through the HUD's printers: bytes through the atlas printer and UTF-8
// through the glyph-page printer, measured, printed (also into a rectangle)
// and run through the colour-code helpers. Every vertex lands inside the
// ring (the device aborts otherwise) and the helpers keep their limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HudFuzzSupport.h"
#include "Hud/Fonts/ScalableFont.h"
#include "Hud/Text/TextPrinter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HUD* hud = fuzz::FuzzHud();
    if (!hud || size > (1 << 16))
        return 0;
    static ScalableFont* pages = [] {
        ScalableFont* sf = new ScalableFont;
        return sf->Init() ? sf : nullptr;
    }();
    static TextPrinter utf8(pages, hud);
    const std::string text(reinterpret_cast<char const*>(data), size);
    char const* s = text.c_str(); // cut at the first zero byte, as a C string is
    const uint8_t how = size ? data[0] : 0;
    hud->UseMultiColor((how & 1) != 0);
    hud->SetNextFree(how * 32);
    hud->GetTextWidth(s);
    hud->GetTextHeight(s);
    hud->Print(int(how) - 128, 10, s, how & 2 ? 0xFF000000u : 0xFFFFFFFFu, (how & 4) != 0, 0.5f + (how & 7), 800, 600);
    HudRect r;
    r.left = how;
    r.top = 0;
    r.right = how + 200;
    r.bottom = 100;
    hud->Print(r, s, 0xFFFFFFFFu);
    if (pages)
    {
        utf8.GetTextWidth(s);
        utf8.GetTextHeight(s);
        utf8.Print(5, 5, s, 0xFFFFFFFFu, (how & 8) != 0, 1.0f, 800, 600);
    }
    if (HUD::StripColorInfo(String(s)).Len() > 2047 || HUD::ColorSubstr(String(s), how).Len() > 255 ||
        HUD::PrepareString(String(s)).Len() > 255)
        std::abort();
    return 0;
}

// A font file (".ttf") as the HUD loads one: the face at two pixel sizes
// rasterised into its glyph atlas. A font that loads must have its atlas
// within 2048 x 2048 and every glyph cell inside it.
#include <cstdint>
#include <cstdlib>

#include "HudFuzzSupport.h"
#include "Hud/Fonts/FontManager.h"
#include "Platform/Files/PlatformFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HUD* hud = fuzz::FuzzHud();
    if (!hud || size > (1 << 20))
        return 0;
    if (fuzz::WriteInput("Data/Fonts/fuzzed.ttf", data, size).empty())
        return 0;
    // The file system keeps folder listings and sees a folder change only
    // when the folder's clock tick moves on: inputs come faster than that.
    PlatformFlushListingCache();
    FontManager* fonts = hud->GetFontManager();
    for (int pixels : {9, 20})
    {
        const int index = fonts->LoadFont("fuzzed", pixels);
        AtlasFont* font = fonts->Font(index);
        if (!font)
            continue;
        if (font->AtlasWidth < 128 || font->AtlasWidth > 2048 || font->AtlasHeight < 128 || font->AtlasHeight > 2048)
            std::abort();
        for (auto const& g : font->Glyphs)
            for (float c : g)
                if (!(c >= 0.0f && c <= 1.5f))
                    std::abort();
        fonts->SetFont(index);
        hud->Print(0, 0, "The quick brown fox \xe9\xfc", 0xFFFFFFFF);
    }
    // Fonts are only added; start each input from the default one.
    fonts->SetFont(0);
    return 0;
}

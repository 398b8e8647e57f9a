#include "Hud/HUD.h"

String HUD::StripColorInfo(String const& text)
{
    String out("");
    char const* s = text.AsChar();
    if (!s)
        return out;
    const int n = text.Len();
    for (int i = 0; i < n; ++i)
    {
        if (s[i] == '#')
        {
            ++i; // the colour character goes with its mark
            continue;
        }
        out += s[i];
    }
    return out;
}

// The HUD's text operations that work on whole strings: the rectangle form of
// Print, and the colour-code and line-break helpers.

#include <cstring>
#include <string>

#include "Hud/HUD.h"
#include "Hud/Text/TextPrinter.h"

namespace
{
// Copies at most limit bytes and reads no further than that. Null gives an empty string.
std::string Cut(char const* text, size_t limit)
{
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}
} // namespace

void HUD::Print(HudRect const& rect, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
                int refHeight)
{
    if (!text)
        return;
    float vw, vh;
    ViewSize(vw, vh);
    const float sx = vw / 1024.0f, sy = vh / 768.0f;
    const int left = int(float(rect.left) * sx), top = int(float(rect.top) * sy);
    const int width = int(float(rect.right - rect.left) * sx);
    const int height = int(float(rect.bottom - rect.top) * sy);
    const int w = GetTextWidth(text);
    // Text that fits goes on one line, centred both ways: a width of 100 in a rectangle 300 wide
    // starts 100 pixels in.
    if (w < width)
    {
        Print(left + (width - w) / 2, top + (height - GetTextHeight()) / 2, text, colour, sized, scale, refWidth,
              refHeight);
        return;
    }
    // Word-wrapped, left-aligned lines. Words lie between single spaces; a
    // newline also ends a word and starts a new line for the next.
    const std::string s = Cut(text, HudTextPrinter::WorkCopyBytes - 1);
    const int space = GetTextWidth(" ");
    // room is the width left on the current line, so the next word starts at left + width - room.
    // With a width of 200, a word of 50 and a space of 5, room becomes 145 and the next word
    // starts at left + 55.
    int y = top, room = width;
    size_t pos = 0;
    while (pos <= s.size())
    {
        const size_t end = s.find_first_of(" \n", pos);
        const size_t stop = end == std::string::npos ? s.size() : end;
        const std::string word = s.substr(pos, stop - pos);
        const int ww = GetTextWidth(word.c_str());
        if (ww < room)
        {
            Print(left + width - room, y, word.c_str(), colour, sized, scale, refWidth, refHeight);
            room -= ww + space;
        }
        else
        {
            y += GetTextHeight();
            Print(left, y, word.c_str(), colour, sized, scale, refWidth, refHeight);
            // A word wider than the rectangle is printed whole, not split. room then goes
            // negative, which sends the following word to a new line.
            room = width - ww - space;
        }
        if (end == std::string::npos)
            break;
        // No word is narrower than zero, so the next one must wrap. This holds for an empty word
        // too, so two newlines in a row leave a blank line.
        if (s[end] == '\n')
            room = 0;
        pos = end + 1;
    }
}

namespace
{
// The limit applies before the codes are removed, so they count towards it. "#1Hi" becomes "Hi",
// and "##" vanishes entirely.
String Strip(String const& text, size_t limit)
{
    const std::string s = Cut(text.AsChar(), limit);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '#')
        {
            ++i; // the code goes with its mark; a final "#" ends the copy
            continue;
        }
        out += s[i];
    }
    return String(out.c_str());
}
} // namespace

String HUD::StripColorInfo(String const& text)
{
    return Strip(text, 2047);
}

// The script library's form keeps a copy of 255 characters.
String HudStripColorInfo255(String const& text)
{
    return Strip(text, 255);
}

// Returns the start of the text up to and including the visible character with zero-based index n.
// Colour codes are copied but not counted: "#1abc" with n = 1 gives "#1ab". The 255-byte cap does
// include the codes.
String HUD::ColorSubstr(String const& text, int n)
{
    const std::string s = Cut(text.AsChar(), std::string::npos);
    std::string out;
    int count = 0;
    size_t i = 0;
    const size_t limit = 255;
    while (i < s.size() && out.size() < limit)
    {
        if (s[i] == '#')
        {
            out += s[i++];
            if (i < s.size() && out.size() < limit)
                out += s[i++];
        }
        if (i >= s.size() || out.size() >= limit)
            break;
        out += s[i++];
        if (++count > n)
            break;
    }
    return String(out.c_str());
}

String HUD::PrepareString(String const& text)
{
    std::string s = Cut(text.AsChar(), 255);
    // Turns a typed backslash and n into a space and a real newline, two characters for two, so
    // the length and later positions stay valid. Writing the test as i + 1 < size avoids unsigned
    // wrap-around on an empty string.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\\' && s[i + 1] == 'n')
        {
            s[i] = ' ';
            s[i + 1] = '\n';
        }
    return String(s.c_str());
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Text/String.h"

// One line of the credits roll. A drawn line's first two characters are
// its codes: the first picks the size (1: 40, 2: 32, 3: 24, 4: 20), the
// second the colour (1 white, 2 0xFFBA7A, 3 0xD1D1D1, 4 0xD60017); the text
// is from the third character on. Any other line is a blank line.
struct CreditLine
{
    String text; // the whole prepared line
    bool drawn = false;
    int size = 0;
    uint32_t colour = 0; // RGB
    char const* Shown() const { return drawn && text.AsChar() ? text.AsChar() + 2 : ""; }
};

namespace credits
{
// The most lines a credits file gives (its empty lines around titles
// included); the rest of a longer file is not read.
constexpr size_t MaxLines = 20000;

// Reads a credits file's bytes into lines: at most 1023 characters a line
// (a longer one goes on as the next line), the line feed taken off, every
// "#" a space, and a line that starts with "1" or "2" between two blank
// lines.
void ReadLines(char const* bytes, size_t n, std::vector<CreditLine>& out);

// The alpha of a slot of the text window: the top two and the bottom two
// slots fade with the scroll.
int SlotAlpha(int slot, int visibleLines, int scroll, int lineHeight);

// The roll's scrolling: a pixel every step seconds; a full line height
// moves the first shown line by one.
struct Scroll
{
    double stepTime = 0.02;
    double lastStep = 0.0;
    int scroll = 0;
    int first = 0;
    int lineHeight = 1;
    void Advance(double now);
};
} // namespace credits

// Draws the level editor's tool-bar strips, pane and tree icons, its drag
// cursor and its program icon, and writes them as C++ source for the
// editor (Editor/EditorArt.h declares what it defines).
//   EditorArt OUTPUT.cpp

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Paints small pictures in memory and prints them as C++ arrays, together with tables of the
// commands, tips and pane numbers they belong to. Each Picture starts filled with its mask colour,
// the drawing functions paint over it, and Emit writes out the result. The order of a table's rows
// is also the order of its icons, so a table and its strip must come from the same list. main
// writes to a temporary name and renames it once the output is closed.
struct Colour
{
    unsigned char r, g, b;
};
// Background colours. Emit writes a picture's mask after its pixels, so anything drawn in exactly
// the mask colour cannot be told from the background.
constexpr Colour kToolMask{192, 192, 192};
constexpr Colour kPaneMask{0, 128, 128};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};

// Pixels are stored row by row from the top, so (x, y) is at y * width + x; in a picture 32 wide,
// (3, 2) is element 67. The vector is sized once in the constructor and drawing never resizes it.
struct Picture
{
    int width, height;
    Colour mask;
    std::vector<Colour> pixels;
    Picture(int w, int h, Colour m) : width(w), height(h), mask(m), pixels(size_t(w) * size_t(h), m) {}
    // The other drawing functions all end here, so this one test clips them. It clips to the whole
    // picture, not to a 16-pixel cell: in a strip, a shape that is too wide runs into the
    // neighbouring icon.
    void Set(int x, int y, Colour c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = c;
    }
    // Covers w columns and h rows from (x0, y0), the far edges excluded. A width or height of zero
    // or less draws nothing.
    void Fill(int x0, int y0, int w, int h, Colour c)
    {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                Set(x, y, c);
    }
    // Bresenham's line with both end points drawn; equal end points give one pixel. dy is kept
    // negative so that e can balance both axes. From (0,0) to (3,1), e starts at 3 - 1 = 2 and the
    // pixels are (0,0), (1,0), (2,1), (3,1).
    void Line(int x0, int y0, int x1, int y1, Colour c)
    {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int e = dx + dy;
        for (;;)
        {
            Set(x0, y0, c);
            if (x0 == x1 && y0 == y1)
                break;
            // Both tests must use the error from before either step, so it is saved first. When
            // both pass, the line moves diagonally.
            const int e2 = 2 * e;
            if (e2 >= dy)
                e += dy, x0 += sx;
            if (e2 <= dx)
                e += dx, y0 += sy;
        }
    }
    // The centre pixel is counted, so a disc is 2r + 1 pixels across. Radius 2 gives rows of 1, 3,
    // 5, 3 and 1 pixels.
    void Disc(int cx, int cy, int r, Colour c)
    {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r)
                    Set(cx + x, cy + y, c);
    }
};

// A 3 x 5 pixel font: each glyph five rows of three bits, the top row
// first, the left column the highest bit.
struct Glyph
{
    char c;
    unsigned char rows[5];
};
// For example, A is 2, 5, 7, 5, 5, which in bits is 010, 101, 111, 101, 101. There are capitals,
// the digits 0 to 3 and a few signs; a label that needs another character needs a new row here.
constexpr Glyph kFont[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}}, {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}},
    {'<', {1, 2, 4, 2, 1}}, {'>', {4, 2, 1, 2, 4}}, {'?', {6, 1, 2, 0, 2}},
};

// A character without a glyph draws nothing, but Button still leaves its place empty. The mask 4
// >> col runs 4, 2, 1 from the left column to the right.
void Letter(Picture& p, int x0, int y0, char c, Colour colour)
{
    for (Glyph const& g : kFont)
        if (g.c == c)
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g.rows[row] & (4 >> col))
                        p.Set(x0 + col, y0 + row, colour);
}

// One 16 x 16 icon at x0 of a strip: a plate of the group's colour with a
// dark edge and up to three letters.
void Button(Picture& strip, int x0, Colour plate, char const* label)
{
    // Half of each channel: a plate of 60, 90, 160 gets an edge of 30, 45, 80.
    const Colour edge{Colour{static_cast<unsigned char>(plate.r / 2), static_cast<unsigned char>(plate.g / 2),
                             static_cast<unsigned char>(plate.b / 2)}};
    strip.Fill(x0 + 1, 1, 14, 14, plate);
    // Runs from 1 to 14, so the four corner pixels keep the mask colour and the button looks
    // rounded.
    for (int i = 1; i < 15; ++i)
    {
        strip.Set(x0 + i, 0, edge);
        strip.Set(x0 + i, 15, edge);
        strip.Set(x0, i, edge);
        strip.Set(x0 + 15, i, edge);
    }
    const int n = int(std::strlen(label));
    // Each letter takes three columns and a gap, without a gap after the last. Two letters are 7
    // wide and start at (16 - 7) / 2 = 4; three are 11 wide and start at 2. An empty label draws
    // no letters.
    const int width = n * 4 - 1;
    const int left = x0 + (16 - width) / 2;
    for (int i = 0; i < n; ++i)
        Letter(strip, left + i * 4, 5, label[i], kWhite);
}

// Only a command above zero gets an icon, and only then are label and plate read, so such a row
// must have a label that is not null. The tip may be null.
struct Tool
{
    int command;     // 0 separator, -1 a control
    char const* tip; // as the tool bar shows it
    char const* label;
    Colour plate;
};

// Plate colours that tell groups of buttons apart.
constexpr Colour kView{60, 90, 160}, kEdit{40, 130, 70}, kPlay{170, 90, 30}, kSwitch{120, 60, 130},
    kWalk{30, 120, 130}, kSet{150, 40, 60}, kFloor{110, 100, 40};

// 26 rows but 22 icons, as the separators and the Resolution control have none. View Modes is
// therefore the third icon though it is the fourth row. Inserting or moving a row shifts the icons
// after it.
const std::vector<Tool> kStandardBar = {
    {32826, "New View", "NV", kView},
    {32771, "Switch to Fullscreen", "FS", kView},
    {-1, "Resolution", "", kView},
    {127, "View Modes", "VM", kView},
    {32779, "Show or Hide Joints", "JT", kView},
    {0, nullptr, "", kView},
    {32827, "Edit Areas", "AR", kEdit},
    {32829, "Edit Lights", "LI", kEdit},
    {32830, "Edit Sounds", "SN", kEdit},
    {32931, "Edit Billboards and Decals", "BD", kEdit},
    {32967, "Edit Acoustic Environments", "AE", kEdit},
    {33029, "Edit Barriers", "BA", kEdit},
    {107, "Enable Groups", "GR", kEdit},
    {0, nullptr, "", kView},
    {32927, "Play Level", "PL", kPlay},
    {32824, "Pause Level", "PA", kPlay},
    {32964, "Reload Level Objects", "R1", kPlay},
    {32966, "Reload Level Objects and All Scripts", "R2", kPlay},
    {32963, "Reload Level Objects, All Scripts and Map", "R3", kPlay},
    {0, nullptr, "", kView},
    {32925, "Disable Scripts", "DS", kSwitch},
    {33002, "Disable Audio", "DA", kSwitch},
    {33001, "Disable Data Cache", "DC", kSwitch},
    {32962, "Reload Textures", "RT", kSwitch},
    {32968, "File System Monitor", "FM", kSwitch},
    {33015, "Turn on/off portals", "PO", kSwitch},
};

// 31 rows with three separators, so the strip holds 28 icons and is 448 pixels wide.
const std::vector<Tool> kPathfindingBar = {
    {131, "Show or hide way points", "WP", kWalk},
    {32798, "Show or hide floors", "FL", kWalk},
    {135, "If selected, new waypoints are shown", "N2", kWalk},
    {0, nullptr, "", kWalk},
    {32817, "Select/Unselect Floors Higher or Lower then ...", "FA", kFloor},
    {32807, "Select Waypoints on Selected Floors", "S+", kFloor},
    {32808, "Unselect Waypoints on Selected Floors", "S-", kFloor},
    {0, nullptr, "", kWalk},
    {32942, "Set current set from selected waypoints", "CS", kSet},
    {32943, "Make new set from selected waypoints", "NS", kSet},
    {32944, "Expand current set", "E+", kSet},
    {32950, "Contract current set", "E-", kSet},
    {32945, "Validate sets consistency and divide if needed", "VS", kSet},
    {32946, "Merge sets with selected waypoints", "MS", kSet},
    {32947, "Move selected waypoints to current set", "MV", kSet},
    {32948, "Select all in current set", "A+", kSet},
    {32949, "Unselect all in current set", "A-", kSet},
    {32951, "View more waypoints/floors", "V+", kSet},
    {32953, "View less waypoints/floors", "V-", kSet},
    {32954, "Undo Last Displacement", "UN", kSet},
    {32956, "Draw Disabled Waypoint Sets", "DD", kSet},
    {32957, "Enable All Sets", "EA", kSet},
    {32958, "Disable All Sets", "DI", kSet},
    {32955, "Generate Automatic Structures", "GA", kSet},
    {32959, "Merge Close Waypoints", "MC", kSet},
    {32960, "Randomize Sets", "RS", kSet},
    {0, nullptr, "", kWalk},
    {32814, "Copy Selected Waypoints", "CP", kWalk},
    {32815, "Disconnect Selected Waypoints", "DW", kWalk},
    {32818, "Remove Connections Coliding with Geometry in Selected Waypoints", "RC", kWalk},
    {157, "Connect/Disconnect Selected Waypoints in Distance ...", "CD", kWalk},
};

// Counts the icons first so that the picture has exactly the right width. The position moves on
// only when a button is drawn, which closes the gaps left by separators and controls.
Picture Strip(std::vector<Tool> const& tools)
{
    int n = 0;
    for (Tool const& t : tools)
        n += t.command > 0;
    Picture p(16 * n, 16, kToolMask);
    int at = 0;
    for (Tool const& t : tools)
        if (t.command > 0)
            Button(p, 16 * at++, t.plate, t.label);
    return p;
}

struct Labelled
{
    int number;
    char const* label;
    Colour plate;
};

// Icon i belongs to panes[i]. main prints the pane numbers from the same list in the same order,
// so the index links the two.
Picture PaneIcons(std::vector<Labelled> const& panes)
{
    Picture p(16 * int(panes.size()), 16, kPaneMask);
    for (size_t i = 0; i < panes.size(); ++i)
        Button(p, 16 * int(i), panes[i].plate, panes[i].label);
    return p;
}

// Ten cells in a fixed order: closed folder, seven lettered plates, open folder, script page.
// Changing the order changes the index of each moved icon.
Picture TreeIcons()
{
    Picture p(16 * 10, 16, kPaneMask);
    // A folder: a tab and a body.
    const Colour folder{220, 180, 60}, dark{150, 110, 30};
    p.Fill(1, 3, 6, 2, folder);
    p.Fill(1, 5, 14, 9, folder);
    p.Line(1, 13, 14, 13, dark);
    p.Line(14, 5, 14, 13, dark);
    static constexpr char const* labels[] = {"OB", "TP", "EN", "ZN", "PT", "TX", "LY"};
    static constexpr Colour plates[] = {{40, 110, 170}, {40, 140, 80}, {160, 80, 40}, {100, 70, 150},
                                        {140, 130, 40}, {150, 60, 90}, {60, 120, 120}};
    // labels and plates are read by the same index; cell 0 already holds the folder, hence i + 1.
    for (int i = 0; i < 7; ++i)
        Button(p, 16 * (i + 1), plates[i], labels[i]);
    // An open folder: the back and its tab, the front tilted open over it.
    const int open = 16 * 8;
    p.Fill(open + 1, 3, 6, 2, dark);
    p.Fill(open + 1, 5, 12, 8, dark);
    // Each row is a little wider than the one above, which gives the tilt. Row 7 runs from column
    // 4 to 12 of the cell, row 13 from column 1 to 14.
    for (int y = 7; y <= 13; ++y)
    {
        const int shift = (13 - y) / 2;
        p.Line(open + 1 + shift, y, open + 14 - (13 - y) / 3, y, folder);
    }
    // Drawn after the front, since it darkens the front's lowest row.
    p.Line(open + 1, 13, open + 14, 13, dark);
    // A script: a white page with a folded corner and lines of text.
    const int page = 16 * 9;
    const Colour paper{250, 250, 245}, ink{40, 60, 150}, rim{110, 110, 110};
    p.Fill(page + 3, 1, 10, 14, paper);
    p.Line(page + 3, 1, page + 9, 1, rim);
    p.Line(page + 3, 1, page + 3, 14, rim);
    p.Line(page + 3, 14, page + 12, 14, rim);
    p.Line(page + 12, 4, page + 12, 14, rim);
    p.Line(page + 9, 1, page + 12, 4, rim);
    p.Line(page + 9, 1, page + 9, 4, rim);
    p.Line(page + 9, 4, page + 12, 4, rim);
    // Rows 6 and 10 end at column 10, rows 8 and 12 at column 8, so the text lines alternate in
    // length.
    for (int y = 6; y <= 12; y += 2)
        p.Line(page + 5, y, page + (y % 4 ? 10 : 8), y, ink);
    return p;
}

// A vertical double arrow with a bar: the pane follows the pointer up and
// down.
Picture Cursor()
{
    Picture p(32, 32, kPaneMask);
    // Starts two pixels wide at the tip and gains one on each side per row; dir 1 grows downward,
    // -1 upward. The black tips lie two rows further out than the white ones, which leaves two
    // black pixels on each side of the white in rows 3 to 7.
    auto arrow = [&p](int tipY, int dir, Colour c, int grow) {
        for (int i = 0; i < 6 + grow; ++i)
            for (int x = 15 - i; x <= 16 + i; ++x)
                p.Set(x, tipY + dir * i, c);
    };
    // Black outline first, white body over it.
    p.Fill(13, 7, 6, 18, kBlack);
    arrow(1, 1, kBlack, 1);
    arrow(30, -1, kBlack, 1);
    p.Fill(14, 8, 4, 16, kWhite);
    arrow(3, 1, kWhite, 0);
    arrow(28, -1, kWhite, 0);
    // Comes last to cross the white shaft. Its rows 15 and 16 include the hot spot at (15, 15)
    // that main prints.
    p.Fill(9, 15, 14, 2, kBlack);
    return p;
}

// A kiln: a brick dome on a base with a glowing mouth.
Picture ProgramIcon()
{
    Picture p(32, 32, kPaneMask);
    const Colour brick{150, 60, 40}, mortar{90, 35, 25}, glow{250, 170, 40}, core{255, 240, 150};
    p.Disc(16, 16, 12, brick);
    p.Fill(4, 16, 25, 12, brick);
    p.Fill(2, 27, 29, 3, mortar);
    for (int y = 8; y < 27; y += 4)
        p.Line(5, y, 27, y, mortar);
    // The mouth is painted after the mortar lines, which would otherwise cross the glow, and the
    // core after the glow.
    p.Disc(16, 22, 5, glow);
    p.Fill(11, 22, 11, 5, glow);
    p.Disc(16, 23, 2, core);
    p.Fill(14, 23, 5, 4, core);
    return p;
}

// Prints three numbers a pixel, eight pixels a line; the trailing comma is legal in an
// initialiser. The name is pasted into both identifiers, so it must be unique among the pictures
// and valid in C++.
void Emit(std::FILE* out, char const* name, Picture const& p)
{
    std::fprintf(out, "static unsigned char const k%sPixels[] = {", name);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        std::fprintf(out, "%s%u,%u,%u,", i % 8 ? "" : "\n    ", p.pixels[i].r, p.pixels[i].g, p.pixels[i].b);
    std::fprintf(out, "\n};\nArtImage const g%s = {%d, %d, k%sPixels, %u, %u, %u};\n\n", name, p.width, p.height,
                 name, p.mask.r, p.mask.g, p.mask.b);
}

// Escapes quotes and backslashes only, so a tip must not contain a line break.
std::string Quoted(char const* text)
{
    std::string q = "\"";
    for (char const* c = text; *c; ++c)
    {
        if (*c == '"' || *c == '\\')
            q += '\\';
        q += *c;
    }
    return q + "\"";
}

// Writes the separators and controls too, unlike Strip. A reader of the table has to advance its
// icon index only on rows whose command is above zero.
void EmitTools(std::FILE* out, char const* name, std::vector<Tool> const& tools)
{
    std::fprintf(out, "ArtTool const g%sTools[] = {\n", name);
    for (Tool const& t : tools)
        std::fprintf(out, "    {%d, %s},\n", t.command, t.tip ? Quoted(t.tip).c_str() : "nullptr");
    std::fprintf(out, "};\nint const g%sToolCount = %d;\n\n", name, int(tools.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: EditorArt OUTPUT.cpp\n");
        return 2;
    }
    // Written beside the target under another name, so a run that fails halfway does not leave a
    // partial source file under the real name.
    const std::string temporary = std::string(argv[1]) + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
    {
        std::perror(argv[1]);
        return 1;
    }
    // The header goes first in the output: a const object at namespace scope is private to its
    // source file unless an extern declaration comes before it.
    std::fprintf(out, "// Written by Tools/EditorArt: the editor's pictures.\n#include \"Editor/EditorArt.h\"\n\n");
    Emit(out, "ArtToolBar128", Strip(kStandardBar));
    EmitTools(out, "ArtToolBar128", kStandardBar);
    Emit(out, "ArtToolBar129", Strip(kPathfindingBar));
    EmitTools(out, "ArtToolBar129", kPathfindingBar);
    const std::vector<Labelled> panes = {
        {246, "EN", {160, 80, 40}},    {247, "GO", {40, 110, 170}},  {245, "TP", {40, 140, 80}},
        {244, "PR", {90, 90, 90}},     {249, "EM", {170, 100, 30}},  {250, "FX", {190, 60, 60}},
        {33005, "WE", {110, 60, 140}}, {33021, "LY", {60, 120, 120}}, {33061, "SF", {140, 130, 40}},
    };
    Emit(out, "ArtPaneIcons", PaneIcons(panes));
    std::fprintf(out, "int const gArtPaneNumbers[] = {");
    for (Labelled const& p : panes)
        std::fprintf(out, "%d, ", p.number);
    std::fprintf(out, "};\nint const gArtPaneCount = %d;\n\n", int(panes.size()));
    Emit(out, "ArtTreeIcons", TreeIcons());
    Emit(out, "ArtCursor174", Cursor());
    std::fprintf(out, "int const gArtCursor174HotX = 15, gArtCursor174HotY = 15;\n\n");
    Emit(out, "ArtProgramIcon", ProgramIcon());
    // The last buffered output is written by fclose, so its result counts as part of the write.
    // The file must be closed before it is renamed.
    const bool written = std::fclose(out) == 0;
    if (!written || std::rename(temporary.c_str(), argv[1]) != 0)
    {
        std::perror(argv[1]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

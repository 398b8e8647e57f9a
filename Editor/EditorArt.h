#pragma once

// The editor's pictures: made at build time by Tools/EditorArt and compiled
// into the program. Each picture is 8-bit RGB, rows top first; the pixels
// of its mask colour are transparent.

struct ArtImage
{
    int width, height;
    unsigned char const* rgb;
    unsigned char maskRed, maskGreen, maskBlue;
};

// A tool-bar button: its command number and tip; command 0 is a separator
// and -1 the place of a control (the standard bar's resolution list).
// Every button with a command has one 16 x 16 picture in the bar's strip,
// in button order.
struct ArtTool
{
    int command;
    char const* tip;
};

// Tool bars 128 ("Standard Bar") and 129 ("Pathfinding Bar").
extern ArtImage const gArtToolBar128;
extern ArtTool const gArtToolBar128Tools[];
extern int const gArtToolBar128ToolCount;
extern ArtImage const gArtToolBar129;
extern ArtTool const gArtToolBar129Tools[];
extern int const gArtToolBar129ToolCount;

// Bitmap 231: the pane icons, 16 x 16 each, for the panes gArtPaneNumbers
// in that order.
extern ArtImage const gArtPaneIcons;
extern int const gArtPaneNumbers[];
extern int const gArtPaneCount;

// The trees' item icons, 16 x 16 each, in the order of ArtTreeIcon.
extern ArtImage const gArtTreeIcons;
enum ArtTreeIcon
{
    ArtTreeFolder,
    ArtTreeObject,
    ArtTreeTemplate,
    ArtTreeEntity,
    ArtTreeZone,
    ArtTreePortal,
    ArtTreeTexture,
    ArtTreeLayer,
    ArtTreeOpenFolder,
    ArtTreeScript,
    ArtTreeIconCount
};

// Cursor 174 (dragging a tall pane), 32 x 32, with its hot spot.
extern ArtImage const gArtCursor174;
extern int const gArtCursor174HotX, gArtCursor174HotY;

// Icon 128: the program's icon, 32 x 32.
extern ArtImage const gArtProgramIcon;

#pragma once

// The dedicated server's text console.
//
// On a terminal it draws with curses: the bottom row is a one-line editor
// behind the prompt ">", the rows above show the newest message lines. Keys
// are read without waiting, one per Update, so the console never holds up
// the server's frame. A line entered with Enter becomes the pending command,
// handed to the scripts ("Hud_OnConsoleCommand") by ExecutePending between
// two engine ticks; Tab asks the scripts to complete the line
// ("Hud_OnConsoleTab").
//
// When standard input or standard output is not a terminal (a pipe, a file,
// a CI job) the console runs in plain-line mode instead: every complete line
// read from standard input is entered as if typed and followed by Enter, and
// every message line is written to standard output as it arrives. The end of
// standard input stops the reading; the server keeps running.

#include <cstdio>

#include "Core/Text/String.h"
#include "Server/ConsoleLines.h"

class CursConsole
{
public:
    CursConsole();
    ~CursConsole();
    CursConsole(CursConsole const&) = delete;
    CursConsole& operator=(CursConsole const&) = delete;

    // Starts curses on a terminal, plain-line mode otherwise.
    void Init();
    // Gives the terminal back (curses mode only); safe to call more than
    // once and before Init.
    void Shutdown();
    bool IsCursesMode() const { return cursesMode; }

    // One key step and a redraw; always true.
    bool Update();
    // Hands a pending command to the scripts.
    void ExecutePending();

    // Adds a message to the message area. Without curses the lines are
    // written to plainStream (standard output when null).
    void AddLine(String const& text, std::FILE* plainStream = nullptr);
    // A message box of the engine or the scripts: on the curses screen a
    // framed window over the message lines until the next key, which it
    // takes; in plain-line mode "caption: text" on standard error. It never
    // waits: the caller goes on with the box's default answer. On the
    // screen the box is also kept among the message lines as
    // "caption: text". A box raised while one is being put up (a fault in
    // the console's own blocks, met on the way) goes to standard error.
    void ShowBox(String const& caption, String const& text);
    // The server's message-box handler: the box on GCursConsole, never
    // waiting; the box's default answer.
    static int BoxHandler(char const* text, char const* caption, unsigned flags);
    bool BoxShown() const { return boxShown; }
    void SetCurrText(String const& text);
    void AddHistory(String const& text);

    // One key code in curses numbering (also used by the plain mode).
    void HandleKey(int code);
    // After a key: the visible part cut to the width.
    void FitVisible();

    // W: the columns behind the prompt.
    int Width() const;
    // LINES: the screen's rows.
    int Rows() const;

    String line{""};
    String visible{""};
    int windowStart = 0;
    String prompt{">"};
    int cursor = 0;
    int historyLimit = 200;
    int historyIndex = -1;
    int lineLimit = 100;
    int scroll = 1;
    // The message lines, the history and the box's lines keep their text
    // in blocks of the tracking allocator.
    ConsoleLines history;
    ConsoleLines lines;
    String pending{""};
    bool changed = false;
    double lastDraw = 0.0;

private:
    void Draw();
    void DrawBox();
    void Insert(int c);
    void CursorLeft();
    void CursorRight();
    void DeleteBefore();
    void DeleteAt();
    void AfterDeletion(bool deleted);
    void HistoryBack();
    void HistoryForward();
    void AfterHistoryMove();
    void Enter();
    void PageUp();
    void PageDown();
    void Complete();
    void ReadPlainInput();
    double Now() const;
    void AddOneLine(String const& text, std::FILE* plainStream);

    bool cursesMode = false;
    bool cursesActive = false;
    bool inputEnded = false;
    String plainBuffer{""};
    bool boxShown = false;
    bool puttingUpBox = false;
    String boxCaption{""};
    ConsoleLines boxLines;
};

// The server's one console.
extern CursConsole GCursConsole;

// The text with every "#" and the character after it removed (colour codes
// of the HUD's texts).
String StripColorCodes(char const* text);

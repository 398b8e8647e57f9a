// The curses side of the server console: start and end of the screen, the
// key read and the drawing. The editing rules are in Console.cpp.
#include <curses.h>
#include <unistd.h>

#include <cstdlib>

#include "Server/Console.h"

namespace
{
// Width behind the prompt in plain-line mode: messages go to standard
// output whole, so only very long texts are split.
constexpr int kPlainWidth = 4095;
constexpr int kPlainRows = 25;
constexpr double kDrawInterval = 0.2;
} // namespace

void CursConsole::Init()
{
    cursesMode = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (!cursesMode)
        return;
    // newterm, unlike initscr, gives an unknown terminal back to us instead
    // of ending the process: the console then uses plain lines.
    const char* term = std::getenv("TERM");
    if (!term || !*term || !newterm(term, stdout, stdin))
    {
        cursesMode = false;
        return;
    }
    cursesActive = true;
    nodelay(stdscr, TRUE);
    keypad(stdscr, TRUE);
    noecho();
    if (has_colors())
        start_color();
}

void CursConsole::Shutdown()
{
    if (cursesActive)
    {
        endwin();
        cursesActive = false;
    }
}

int CursConsole::Width() const
{
    if (!cursesActive)
        return kPlainWidth;
    return COLS > 1 ? COLS - 1 : 1;
}

int CursConsole::Rows() const { return cursesActive ? LINES : kPlainRows; }

bool CursConsole::Update()
{
    if (cursesActive)
    {
        HandleKey(getch());
    }
    else
    {
        ReadPlainInput();
        return true;
    }

    FitVisible();
    Draw();
    return true;
}

void CursConsole::Draw()
{
    if (!cursesActive)
        return;
    const double now = Now();
    if (now - lastDraw <= kDrawInterval && now >= lastDraw)
        return;
    const int rows = LINES;
    clearok(stdscr, TRUE);
    move(0, 0);
    clrtobot();
    mvaddnstr(rows - 1, 0, prompt.AsChar(), prompt.Len());
    mvaddnstr(rows - 1, 1, visible.AsChar(), visible.Len());
    int row = rows - 2;
    for (int i = lines.Size() - scroll; i >= 0 && row >= 0; --i, --row)
        mvaddnstr(row, 0, lines[i].AsChar(), lines[i].Len());
    move(rows - 1, 1 + cursor - windowStart);
    refresh();
    lastDraw = now;
}

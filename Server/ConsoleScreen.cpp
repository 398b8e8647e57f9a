// The curses side of the server console: start and end of the screen, the
// key read and the drawing. The editing rules are in Console.cpp.
#include <curses.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Window/MessageBox.h"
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
        const int key = getch();
        // A key while a box is shown closes the box and goes no further.
        if (boxShown && key != ERR)
        {
            boxShown = false;
            changed = true;
            lastDraw = -1.0;
        }
        else
            HandleKey(key);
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
        mvaddnstr(row, 0, lines.Text(i), lines.Len(i));
    move(rows - 1, 1 + cursor - windowStart);
    refresh();
    DrawBox();
    lastDraw = now;
}

int CursConsole::BoxHandler(char const* text, char const* caption, unsigned flags)
{
    GCursConsole.ShowBox(String(caption), String(text));
    return MessageBoxDefaultAnswer(flags);
}

void CursConsole::ShowBox(String const& caption, String const& text)
{
    // A box raised while one is being put up (a fault found in the
    // console's own blocks on the way) goes to standard error: putting it
    // on the screen would take the same way again.
    if (!cursesActive || puttingUpBox)
    {
        std::fprintf(stderr, "%s: %s\n", caption.AsChar() ? caption.AsChar() : "", text.AsChar() ? text.AsChar() : "");
        std::fflush(stderr);
        return;
    }
    puttingUpBox = true;
    AddLine(caption + ": " + text);
    boxCaption = caption;
    boxLines.Clear();
    // The text's own lines, each cut to what the box can hold.
    const std::string all = text.AsChar() ? text.AsChar() : "";
    const std::size_t inner = COLS > 8 ? std::size_t(COLS - 8) : 1;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = all.find('\n', start);
        const std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t at = 0;
        do
        {
            boxLines.Add(String(one.substr(at, inner).c_str()));
            at += inner;
        } while (at < one.size());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    boxShown = true;
    changed = true;
    lastDraw = -1.0;
    Draw();
    puttingUpBox = false;
}

void CursConsole::DrawBox()
{
    if (!boxShown || !cursesActive)
        return;
    // Room for the frame, the caption row, the text and the hint, inside
    // the rows above the edit line.
    const char* hint = "[any key]";
    const int maxText = LINES - 6 > 1 ? LINES - 6 : 1;
    const int shown = boxLines.Size() < maxText ? boxLines.Size() : maxText;
    int width = boxCaption.Len() + 4;
    for (int i = 0; i < shown; ++i)
        width = boxLines.Len(i) + 4 > width ? boxLines.Len(i) + 4 : width;
    width = width < 13 ? 13 : width;
    width = width > COLS - 2 ? COLS - 2 : width;
    const int height = shown + 4;
    const int top = (LINES - 1 - height) / 2 > 0 ? (LINES - 1 - height) / 2 : 0;
    const int left = (COLS - width) / 2 > 0 ? (COLS - width) / 2 : 0;
    WINDOW* w = newwin(height, width, top, left);
    if (!w)
        return;
    werase(w);
    box(w, 0, 0);
    mvwaddnstr(w, 0, 2, boxCaption.AsChar(), width - 4);
    for (int i = 0; i < shown; ++i)
        mvwaddnstr(w, 1 + i, 2, boxLines.Text(i), width - 4);
    mvwaddnstr(w, height - 2, width - 2 - int(std::strlen(hint)), hint, width - 4);
    wrefresh(w);
    delwin(w);
    move(LINES - 1, 1 + cursor - windowStart);
    refresh();
}

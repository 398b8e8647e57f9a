#include "Server/Console.h"

#include <curses.h> // key codes only: the screen is in ConsoleScreen.cpp
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "System/VyxSystem.h"
#include "Script/Script.h"

CursConsole GCursConsole;

namespace
{

// The characters of s from index i to its end ("" past the end).
String From(String const& s, int i)
{
    const int n = s.Len();
    if (i < 0)
        i = 0;
    if (i >= n)
        return String("");
    return s.SubStr(n - i, i);
}

String Head(String const& s, int n)
{
    if (n <= 0)
        return String("");
    return s.SubStr(n, 0);
}
} // namespace

String StripColorCodes(char const* text)
{
    String out("");
    if (!text)
        return out;
    for (char const* p = text; *p; ++p)
    {
        if (*p == '#')
        {
            if (!p[1])
                break;
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

CursConsole::CursConsole() = default;

CursConsole::~CursConsole() { Shutdown(); }

double CursConsole::Now() const
{
    if (GEngine)
        return GEngine->driver.GetTickCount();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void CursConsole::ReadPlainInput()
{
    // At most one line is entered a step, so that each command reaches the
    // scripts through ExecutePending before the next is read.
    if (!inputEnded && !std::strchr(plainBuffer.AsChar(), '\n'))
    {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)))
        {
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
            {
                inputEnded = true;
                if (plainBuffer.Len() > 0)
                    plainBuffer += '\n';
            }
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] != '\r')
                    plainBuffer += buffer[i];
        }
    }
    char const* br = std::strchr(plainBuffer.AsChar(), '\n');
    if (!br)
        return;
    const int at = static_cast<int>(br - plainBuffer.AsChar());
    const String typed = Head(plainBuffer, at);
    plainBuffer = From(plainBuffer, at + 1);
    // The whole line is typed, then entered: the same filtering of
    // characters as at the keyboard.
    line = String("");
    cursor = windowStart = 0;
    for (int k = 0; k < typed.Len(); ++k)
        Insert(static_cast<unsigned char>(typed[k]));
    Enter();
}

void CursConsole::HandleKey(int code)
{
    switch (code)
    {
    case 8:
    case 127: // the erase character most terminals send for Backspace
    case KEY_BACKSPACE:
        DeleteBefore();
        break;
    case 10:
        Enter();
        break;
    case KEY_DOWN:
        HistoryForward();
        break;
    case KEY_UP:
        HistoryBack();
        break;
    case KEY_LEFT:
        CursorLeft();
        break;
    case KEY_RIGHT:
        CursorRight();
        break;
    case KEY_NPAGE:
        PageDown();
        break;
    case KEY_PPAGE:
        PageUp();
        break;
    case KEY_DC:
        DeleteAt();
        break;
    case 9:
        Complete();
        break;
    default:
        if (code != 0 && code < 257)
            Insert(code);
        break;
    }
}

void CursConsole::FitVisible()
{
    if (!changed)
        return;
    const int W = Width();
    if (line.Len() <= W)
        visible = From(line, windowStart);
    if (visible.Len() > W)
        visible = Head(visible, W);
}

void CursConsole::Insert(int c)
{
    const signed char s = static_cast<signed char>(c);
    if (c == '#' || s < 32)
        return;
    changed = true;
    line = Head(line, cursor) + static_cast<char>(c) + From(line, cursor);
    ++cursor;
    const int n = line.Len();
    if (n > Width())
    {
        if (cursor < windowStart + visible.Len())
        {
            visible = From(line, windowStart);
        }
        else
        {
            ++windowStart;
            visible = From(line, windowStart);
        }
    }
}

void CursConsole::CursorLeft()
{
    changed = true;
    if (cursor > 0)
    {
        --cursor;
        if (cursor < windowStart)
        {
            --windowStart;
            visible = From(line, windowStart);
        }
    }
}

void CursConsole::CursorRight()
{
    changed = true;
    const int n = line.Len();
    if (cursor < n)
    {
        ++cursor;
        if (n > Width() && cursor - windowStart > visible.Len())
        {
            ++windowStart;
            visible = From(line, windowStart);
        }
    }
}

void CursConsole::AfterDeletion(bool deleted)
{
    if (!deleted)
    {
        visible = From(line, windowStart);
        return;
    }
    const int n = line.Len();
    if (n <= Width())
    {
        windowStart = 0;
        visible = line;
    }
    else if (cursor == n)
    {
        if (windowStart > 0)
            --windowStart;
        visible = From(line, windowStart);
    }
    else
    {
        // A cursor now before the window pulls the window back to it, so
        // that the shown text is never the one from before the deletion.
        if (cursor < windowStart)
            windowStart = cursor;
        visible = From(line, windowStart);
    }
}

void CursConsole::DeleteBefore()
{
    changed = true;
    bool deleted = false;
    if (cursor > 0)
    {
        line = Head(line, cursor - 1) + From(line, cursor);
        --cursor;
        deleted = true;
    }
    AfterDeletion(deleted);
}

void CursConsole::DeleteAt()
{
    changed = true;
    bool deleted = false;
    if (cursor < line.Len())
    {
        line = Head(line, cursor) + From(line, cursor + 1);
        deleted = true;
    }
    AfterDeletion(deleted);
}

void CursConsole::HistoryBack()
{
    changed = true;
    if (history.Size() == 0)
        return;
    if (historyIndex == -1 || historyIndex == -2)
    {
        if (historyIndex == -2)
            history.Remove(history.Size() - 1);
        AddHistory(line);
        historyIndex = history.Size() - 2;
        // A history whose only entry took the edited line has nothing older
        // to show; stay on that entry.
        if (historyIndex < 0)
            historyIndex = 0;
    }
    else if (historyIndex > 0)
    {
        --historyIndex;
    }
    line = history[historyIndex];
    cursor = line.Len();
    AfterHistoryMove();
}

void CursConsole::HistoryForward()
{
    changed = true;
    const int count = history.Size();
    if (historyIndex >= 0 && historyIndex <= count - 2)
        ++historyIndex;
    if (historyIndex >= 0 && historyIndex < count)
        line = history[historyIndex];
    else if (historyIndex == -1)
        line = String("");
    if (historyIndex + 1 == count)
        historyIndex = -2;
    cursor = line.Len();
    AfterHistoryMove();
}

void CursConsole::AfterHistoryMove()
{
    const int W = Width();
    const int n = line.Len();
    if (n <= W)
    {
        windowStart = 0;
        visible = line;
    }
    else
    {
        const int shown = W - 11 > 1 ? W - 11 : 1;
        windowStart = n - shown;
        visible = From(line, windowStart);
    }
}

void CursConsole::Enter()
{
    changed = true;
    AddLine(line);
    if (line.Len() > 0)
    {
        AddHistory(line);
        historyIndex = -1;
        pending = line;
    }
    line = String("");
    visible = String("");
    cursor = 0;
    windowStart = 0;
    scroll = 1;
}

void CursConsole::PageUp()
{
    changed = true;
    const int rows = Rows();
    const int t = scroll + rows;
    const int m = lines.Size() - rows;
    if (t < m)
        scroll = t;
    else if (lines.Size() > rows)
        scroll = m;
}

void CursConsole::PageDown()
{
    changed = true;
    const int rows = Rows();
    if (scroll > rows + 1)
        scroll -= rows;
    else
        scroll = 1;
}

void CursConsole::Complete()
{
    changed = true;
    // A hook the scripts do not define is a script error, as any call is.
    GScript.Call("Hud_OnConsoleTab", 0, "%s", line.AsChar());
}

void CursConsole::ExecutePending()
{
    if (pending.Len() == 0)
        return;
    // Cleared first: the command may end the process or enter new lines.
    const String command = pending;
    pending = String("");
    GScript.Call("Hud_OnConsoleCommand", 0, "%s", command.AsChar());
}

void CursConsole::AddLine(String const& text, std::FILE* plainStream)
{
    // A text longer than the width loses its first W characters to a part
    // of their own (a line break among them counts as a character), and the
    // rest follows by the same rule; a part no longer than the width is then
    // split at each line break, and empty pieces are dropped. A loop, so a
    // long text of any length costs no stack.
    const int W = Width();
    char const* p = text.AsChar();
    const int n = text.Len();
    for (int start = 0; start < n; start += W)
    {
        const int stop = std::min(n, start + W);
        int at = start;
        while (at < stop)
        {
            char const* br = static_cast<char const*>(std::memchr(p + at, '\n', size_t(stop - at)));
            const int end = br ? static_cast<int>(br - p) : stop;
            if (end > at)
                AddOneLine(text.SubStr(end - at, at), plainStream);
            at = end + 1;
        }
    }
}

void CursConsole::AddOneLine(String const& text, std::FILE* plainStream)
{
    changed = true;
    lines.Add(text);
    if (lines.Size() > lineLimit)
        lines.Remove(0);
    if (!cursesActive)
    {
        std::FILE* out = plainStream ? plainStream : stdout;
        std::fputs(text.AsChar(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
}

void CursConsole::AddHistory(String const& text)
{
    if (char const* br = text.Len() ? std::strchr(text.AsChar(), '\n') : nullptr)
    {
        const int at = static_cast<int>(br - text.AsChar());
        AddHistory(Head(text, at));
        AddHistory(From(text, at + 1));
        return;
    }
    changed = true;
    const String stored = text.Len() ? text : String("");
    if (history.Size() > 0 && history.Len(history.Size() - 1) == 0)
        history.Set(history.Size() - 1, stored);
    else
        history.Add(stored);
    if (history.Size() > historyLimit)
        history.Remove(0);
}

void CursConsole::SetCurrText(String const& text)
{
    line = text.Len() ? text : String("");
    cursor = line.Len();
    if (line.Len() <= Width())
    {
        // The window goes back to the start: a window start kept from a
        // longer line would lie beyond the end of this one.
        windowStart = 0;
        visible = line;
    }
    else
    {
        changed = true;
        AfterHistoryMove();
    }
}
